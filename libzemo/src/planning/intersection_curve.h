// The saddle curve where a branch pipe (cylinder of radius r) meets a main pipe (radius R):
// the seam welded around a pipe branch, travelled once around from its start point.
//
// Placement by three points:
//   c  (first)  a point on the branch axis;
//   p0 (second) the start point, on both pipes; it must lie r from the branch axis;
//   a  (third)  a - p0 points along the branch axis, away from the main pipe.
// In the frame of e_n (branch axis, unit a - p0), e_u (from the axis to p0, perpendicular to
// e_n) and e_t = e_n x e_u, with origin o = p0 - r e_u on the branch axis:
//   the main axis runs along  m = cos(alpha) e_n + sin(alpha) e_t  (alpha: angle between the
//   axes), through  o + D e_u - H e_n  (D: offset between the axes along e_u);
//   the curve is  p(theta) = o + r cos(theta) e_u + r sin(theta) e_t + h(theta) e_n  with
//   h(theta) = (r sin(theta) cos(alpha) + sqrt(R^2 - (r cos(theta) - D)^2)) / sin(alpha) - H,
//   theta from 0 to 2 pi, H = sqrt(R^2 - (r - D)^2) / sin(alpha), so that p(0) = p0.
// Every point then lies r from the branch axis and R from the main axis. The curve exists all
// the way round when r + |D| < R; alpha lies in (0, pi), not too grazing (sin(alpha) >= 0.05).
#pragma once

#include "planning/curve_segment.h"

namespace zemo {
namespace planning {

struct IntersectionParameters {
  double r = 0.0;      // [m] branch radius
  double R = 0.0;      // [m] main radius
  double alpha = 0.0;  // [rad] angle between the axes
  double D = 0.0;      // [m] offset between the axes
};

enum class IntersectionStatus { Ok, BadParameters, PointsCollinear, RadiusMismatch };

class IntersectionCurve final : public ArcLengthCurve {
 public:
  // The curve keeps the orientation of T_start and starts at p0.
  IntersectionCurve(const Eigen::Isometry3d& T_start, const Eigen::Vector3d& c,
                    const Eigen::Vector3d& p0, const Eigen::Vector3d& a,
                    const IntersectionParameters& parameters, IntersectionStatus& status);

  // The two axes: a point and a unit direction each.
  Eigen::Vector3d branchPoint() const { return o_; }
  const Eigen::Vector3d& branchAxis() const { return en_; }
  Eigen::Vector3d mainPoint() const;
  Eigen::Vector3d mainAxis() const;

 protected:
  Eigen::Vector3d pointAt(double u) const override;

 private:
  Eigen::Vector3d o_, eu_, et_, en_;
  double H_ = 0.0;
  IntersectionParameters par_;
};

}  // namespace planning
}  // namespace zemo
