/*
 * Splits a triangle mesh into parts joined by shared vertices. A union-find over each triangle's
 * vertices groups them first; a second pass renumbers each part's vertices locally, copies its
 * triangles and records the triangles around each vertex. Last, each part gets a bounding sphere.
 */
#include "collision/mesh_pieces.h"

#include <algorithm>
#include <numeric>

namespace zemo {
namespace collision {

namespace {

// Finds the set's representative, halving the path on the way to keep later lookups short.
int root(std::vector<int>& parent, int v) {
  while (parent[v] != v) v = parent[v] = parent[parent[v]];
  return v;
}

}  // namespace

std::vector<MeshPiece> meshPieces(const TriangleMesh& mesh) {
  const int n = static_cast<int>(mesh.vertices.size());
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (const auto& t : mesh.triangles)
    for (int k = 1; k < 3; ++k) parent[root(parent, t[k])] = root(parent, t[0]);

  // A vertex lies in exactly one part, so one local-index table serves all parts.
  std::vector<int> piece_of_root(n, -1), local(n, -1);
  std::vector<MeshPiece> pieces;
  for (const auto& t : mesh.triangles) {
    const int r = root(parent, t[0]);
    if (piece_of_root[r] < 0) {
      piece_of_root[r] = static_cast<int>(pieces.size());
      pieces.emplace_back();
    }
    MeshPiece& piece = pieces[piece_of_root[r]];
    Eigen::Vector3i lt;
    for (int k = 0; k < 3; ++k) {
      if (local[t[k]] < 0) {
        local[t[k]] = static_cast<int>(piece.vertices.size());
        piece.vertices.push_back(mesh.vertices[t[k]]);
        piece.vertex_triangles.emplace_back();
      }
      lt[k] = local[t[k]];
    }
    for (int k = 0; k < 3; ++k)
      piece.vertex_triangles[lt[k]].push_back(static_cast<int>(piece.triangles.size()));
    piece.triangles.push_back(lt);
  }
  for (MeshPiece& piece : pieces) {
    // Each part was created for a triangle, so it holds at least three vertices.
    Eigen::Vector3d lo = piece.vertices.front(), hi = lo;
    for (const auto& v : piece.vertices) lo = lo.cwiseMin(v), hi = hi.cwiseMax(v);
    // The centre is the bounding box's centre, e.g. vertices (0,0,0), (2,0,0), (0,2,0) give
    // (1,1,0) and radius √2.
    piece.centre = 0.5 * (lo + hi);
    for (const auto& v : piece.vertices)
      piece.radius = std::max(piece.radius, (v - piece.centre).norm());
  }
  return pieces;
}

}  // namespace collision
}  // namespace zemo
