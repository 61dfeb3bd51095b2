// Tool paths given by a point function: the tool point runs along the curve at constant speed
// per unit s (s is the travelled fraction of the arc length) and the tool keeps its start
// orientation. Derivatives with respect to s come from central differences, which lets any
// closed-form or composed curve be followed and time-scaled alike.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "planning/joint_follower.h"
#include "planning/move.h"
#include "planning/path_segment.h"

namespace zemo {
namespace planning {

// p, dp/ds and d2p/ds2 of `point` at s by central differences with step h.
void differentiate(const std::function<Eigen::Vector3d(double)>& point, double s, double h,
                   Eigen::Vector3d& p, Eigen::Vector3d& dp, Eigen::Vector3d& ddp);

class ArcLengthCurve : public Segment {
 public:
  bool cartesian() const override { return true; }
  void poseAt(double s, PoseSample& out) const override;
  // Translation rates sampled along the curve (orientation is constant).
  PathRates rates() const override;
  double arcLength() const { return arc_length_; }
  // The point at the travelled fraction s (extrapolated along the end tangents outside [0, 1]).
  Eigen::Vector3d pointAtFraction(double s) const;

 protected:
  // The curve at u relative to its origin (any u; the path runs over u in [0, 1]). Small offsets
  // from a near origin keep the differences free of rounding.
  virtual Eigen::Vector3d pointAt(double u) const = 0;
  // Tabulates the arc length; call once the shape is set. `features` is the number of turns or
  // loops, which sets the table's density and the differentiation step.
  void finish(const Eigen::Vector3d& origin, const Eigen::Matrix3d& R, double features);

 private:
  double paramAt(double s) const;

  double speedAt(double u) const;  // |dp/du|
  double lengthBetween(double u0, double u1) const;

  Eigen::Vector3d origin_ = Eigen::Vector3d::Zero();
  Eigen::Matrix3d R_ = Eigen::Matrix3d::Identity();
  PathVector<double> u_, len_;  // arc length [m] at u_k
  double arc_length_ = 0.0;
  double h_ = 1e-4;  // differentiation step in s
  double features_ = 1.0;
};

// Joint rates of a tool path up to the third order, sampled by following it from q_start at
// `samples` points (finite differences of dq/ds), together with its translation rates; the
// joints at the end go into q_end. False when some sample cannot be reached.
// `local`, when given, receives the rates at each sample (unscaled by margins).
bool sampleCurveRates(const Chain& chain, const Segment& segment, const JointVector& q_start,
                      int samples, PathRates& rates, JointVector& q_end,
                      PathVector<PathRates>* local = nullptr);

// Joint rates of a joint path up to the third order at `samples` points, as above.
PathRates sampleJointPathRates(const Segment& segment, int samples,
                               PathVector<PathRates>* local = nullptr);

// Translation and rotation rates of a tool path up to the third order, sampled at `samples`
// points (the third order by differences of the second).
PathRates sampleToolRates(const Segment& segment, int samples);

// Samples for a path of that many turns, loops or weave periods.
int curveSamples(double features);

// Makes a tool path from the pose where its move starts, and tells its number of turns, loops
// or weave swings (`features`, which sets the sampling). Null: no usable path from there.
using MakeToolPath =
    std::function<std::unique_ptr<Segment>(const Eigen::Isometry3d& T_start, double& features)>;

// The planner's builder of such a path: made from the tool pose at the move's start, its rates
// sampled along it by following it from the start joints. With `pace`, the path is taken at the
// speed those limits allow along it (paced_path.h) rather than at one speed set by its tightest
// point.
PathBuilder toolPathBuilder(MakeToolPath make, std::optional<AxisLimits> pace = std::nullopt);

// The planner's builder of a joint spline from the move's start through `points`, paced as above.
PathBuilder jointSplineBuilder(std::vector<JointVector> points,
                               std::optional<AxisLimits> pace = std::nullopt);

}  // namespace planning
}  // namespace zemo
