// A triangle mesh split into its connected parts, each with what the distance query needs to bound
// its surface from below (its vertices, whose hull holds the part) and from above (its
// triangles, reached from any vertex).
#pragma once

#include <vector>

#include <Eigen/Core>

#include "collision/stl_reader.h"

namespace zemo {
namespace collision {

struct MeshPiece {
  std::vector<Eigen::Vector3d> vertices;             // [m] mesh frame
  std::vector<Eigen::Vector3i> triangles;            // into vertices
  std::vector<std::vector<int>> vertex_triangles;    // triangles around each vertex
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();  // of a sphere holding the part
  double radius = 0.0;                               // [m]
};

// Parts joined by shared vertices; vertices used by no triangle are left out.
std::vector<MeshPiece> meshPieces(const TriangleMesh& mesh);

}  // namespace collision
}  // namespace zemo
