// Interpolating cubic spline in joint space: from the start joints through every given point
// in order, twice continuously differentiable (velocity and acceleration continuous along the
// path). The knots sit at the cumulative joint-space chord lengths, scaled so that s runs over
// [0, 1]; the ends are natural (no curvature). A point equal to the one before it (such as a
// first point at the start) adds nothing.
#pragma once

#include <vector>

#include "planning/path_segment.h"

namespace zemo {
namespace planning {

class JointSpline final : public Segment {
 public:
  JointSpline(const JointVector& q_start, const std::vector<JointVector>& points);
  bool cartesian() const override { return false; }
  void jointAt(double s, JointSample& out) const override;
  // Exact maxima of the first three derivatives over every piece.
  PathRates rates() const override;

  // Path parameter of each knot (the start first).
  const PathVector<double>& knots() const { return s_; }
  const JointVector& end() const { return q_.back(); }

 private:
  PathVector<double> s_;
  PathVector<JointVector> q_;  // joints at the knots
  PathVector<JointVector> m_;  // second derivatives at the knots
};

}  // namespace planning
}  // namespace zemo
