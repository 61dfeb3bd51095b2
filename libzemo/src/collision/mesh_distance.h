// Distance between the surfaces of two meshes from the hulls of their parts: the hulls bound it
// from below, the triangles around the hulls' nearest points from above. Where the two bounds
// meet the answer is settled without a search of the whole meshes.
#pragma once

#include <limits>
#include <vector>

#include <Eigen/Geometry>

#include "collision/mesh_pieces.h"

namespace zemo {
namespace collision {

// Largest gap between the bounds taken as settled [m].
constexpr double kSettledGap = 1e-9;

struct MeshDistance {
  // False: the bounds do not settle the distance (the hulls overlap or leave a gap wider than
  // kSettledGap); the other fields are then meaningless.
  bool settled = false;
  bool hulls_overlap = false;  // the hulls of a part pair touch: the surfaces may well intersect
  // [m] infinity when no part pair can come closer than the limit given.
  double distance = std::numeric_limits<double>::infinity();
  Eigen::Vector3d point_a = Eigen::Vector3d::Zero();  // [m] base frame
  Eigen::Vector3d point_b = Eigen::Vector3d::Zero();
};

// Meshes a and b placed at T_a and T_b; part pairs that are certainly farther apart than limit
// are skipped.
MeshDistance meshDistance(const std::vector<MeshPiece>& a, const Eigen::Isometry3d& T_a,
                          const std::vector<MeshPiece>& b, const Eigen::Isometry3d& T_b,
                          double limit);

}  // namespace collision
}  // namespace zemo
