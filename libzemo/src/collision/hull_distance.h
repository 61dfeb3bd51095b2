// Distance between the convex hulls of two point sets placed in the base frame, by the
// Gilbert-Johnson-Keerthi iteration on their Minkowski difference.
#pragma once

#include <array>
#include <vector>

#include <Eigen/Geometry>

namespace zemo {
namespace collision {

struct HullDistance {
  bool overlap = false;  // the hulls touch or overlap, or the iteration could not tell them apart
  double lower = 0.0;    // [m] the hulls are at least this far apart
  double upper = 0.0;    // [m] length of a segment joining the hulls
  // Indices of the points of a and of b whose hulls hold the segment's ends.
  std::array<int, 4> witness_a{}, witness_b{};
  int witnesses = 0;
};

// a and b in their own frames, placed at T_a and T_b; neither may be empty. The search starts
// along the line between the given inner points of the hulls (their centres serve well).
HullDistance hullDistance(const std::vector<Eigen::Vector3d>& a, const Eigen::Vector3d& inner_a,
                          const Eigen::Isometry3d& T_a, const std::vector<Eigen::Vector3d>& b,
                          const Eigen::Vector3d& inner_b, const Eigen::Isometry3d& T_b);

}  // namespace collision
}  // namespace zemo
