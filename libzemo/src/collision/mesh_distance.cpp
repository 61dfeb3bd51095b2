#include "collision/mesh_distance.h"

#include <algorithm>

#include <fcl/narrowphase/detail/primitive_shape_algorithm/triangle_distance.h>

#include "collision/hull_distance.h"

namespace zemo {
namespace collision {

namespace {

// Triangles of a piece that hold the hull's nearest point, spanned by the given vertices: the one
// triangle with all of them when the mesh has it, else every triangle around them.
void trianglesHolding(const MeshPiece& piece, const std::array<int, 4>& witness, int count,
                      std::vector<int>& out) {
  int vertices[4], n = 0;
  for (int i = 0; i < count; ++i)
    if (std::find(vertices, vertices + n, witness[i]) == vertices + n) vertices[n++] = witness[i];
  out.clear();
  for (int t : piece.vertex_triangles[vertices[0]]) {
    const Eigen::Vector3i& tri = piece.triangles[t];
    bool all = true;
    for (int i = 1; i < n; ++i) all = all && (tri.array() == vertices[i]).any();
    if (all) {
      out.push_back(t);
      return;
    }
  }
  for (int i = 0; i < n; ++i)
    for (int t : piece.vertex_triangles[vertices[i]])
      if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
}

}  // namespace

MeshDistance meshDistance(const std::vector<MeshPiece>& a, const Eigen::Isometry3d& T_a,
                          const std::vector<MeshPiece>& b, const Eigen::Isometry3d& T_b,
                          double limit) {
  MeshDistance out;
  double lowest = std::numeric_limits<double>::infinity();
  // Triangles of b in a's frame, as the mesh traversal of the tree distance takes them.
  const Eigen::Matrix3d R = T_a.linear().transpose() * T_b.linear();
  const Eigen::Vector3d t = T_a.linear().transpose() * (T_b.translation() - T_a.translation());
  std::vector<int> near_a, near_b;
  for (const MeshPiece& pa : a)
    for (const MeshPiece& pb : b) {
      const double apart = (T_a * pa.centre - T_b * pb.centre).norm() - pa.radius - pb.radius;
      if (apart > limit) continue;
      const HullDistance hull =
          hullDistance(pa.vertices, pa.centre, T_a, pb.vertices, pb.centre, T_b);
      if (hull.overlap || !(hull.lower > 0.0)) {
        out = MeshDistance{};
        out.hulls_overlap = true;
        return out;
      }
      if (hull.lower > limit) continue;
      lowest = std::min(lowest, hull.lower);
      trianglesHolding(pa, hull.witness_a, hull.witnesses, near_a);
      trianglesHolding(pb, hull.witness_b, hull.witnesses, near_b);
      for (int ta : near_a) {
        const Eigen::Vector3i& ia = pa.triangles[ta];
        const Eigen::Vector3d sa[3] = {pa.vertices[ia[0]], pa.vertices[ia[1]], pa.vertices[ia[2]]};
        for (int tb : near_b) {
          const Eigen::Vector3i& ib = pb.triangles[tb];
          const Eigen::Vector3d sb[3] = {pb.vertices[ib[0]], pb.vertices[ib[1]],
                                         pb.vertices[ib[2]]};
          Eigen::Vector3d p, q;
          const double d = fcl::detail::TriangleDistance<double>::triDistance(sa, sb, R, t, p, q);
          if (d < out.distance) {
            out.distance = d;
            out.point_a = T_a * p;
            out.point_b = T_a * q;
          }
        }
      }
    }
  // The surfaces lie inside the hulls: the distance is at least the lowest hull distance and at
  // most the nearest triangle pair found.
  out.settled =
      lowest == std::numeric_limits<double>::infinity() || out.distance - lowest <= kSettledGap;
  return out;
}

}  // namespace collision
}  // namespace zemo
