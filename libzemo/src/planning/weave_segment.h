// A weave laid over a tool path: the tool point swings across the path in a periodic pattern
// while it travels along it; the orientation stays that of the path.
//
// Directions at each point of the path: t the tangent, up = -(tool z axis) (from the work
// towards the tool; the base z axis where the tool points along the path), left = up x t. The
// swing runs along  d = cos(belta) (cos(angle) left + sin(angle) t x left) + sin(belta) t:
// `angle` turns the weave plane about the path, `belta` leans it along the path.
//
// One period covers `step` of path length; the path holds a whole number of periods (the step
// is adjusted to the nearest such value, holds in proportion), so the woven path starts and
// ends on the path. Within a period the phase psi runs 0 -> pi/2, rests there for hold[0],
// runs pi/2 -> 3 pi/2, rests for hold[1], runs on to 2 pi; each quarter eases in and out (zero
// first and second derivatives at its ends), so the woven path is twice continuously
// differentiable. The side of the first swing is left for `direction` 0, right otherwise;
// amplitude[0] is the first side's, amplitude[1] the other's. Offsets by type:
//   SINE         amplitude * sin(psi) across;
//   TRIANGLE     straight swings between the sides, no rest at the turning points;
//   TRAPEZOIDAL  straight swings with rests (flat tops) at the turning points;
//   SPIRAL       a loop: amplitude * sin(psi) across and (a0 + a1)/2 (cos(psi) - 1) along t.
// Straight swings ease in and out over a fifth of their length at either end.
#pragma once

#include <memory>

#include "planning/path_segment.h"

namespace zemo {
namespace planning {

enum class WeaveShape { Sine = 0, Spiral = 1, Triangle = 2, Trapezoidal = 3 };

struct WeaveParameters {
  WeaveShape shape = WeaveShape::Sine;
  double step = 0.0;                                    // [m] path length per period, > 0
  Eigen::Vector2d amplitude = Eigen::Vector2d::Zero();  // [m] >= 0
  Eigen::Vector2d hold = Eigen::Vector2d::Zero();       // [m] >= 0, together below the step
  double angle = 0.0;                                   // [rad]
  double belta = 0.0;                                   // [rad]
  int direction = 0;
};

enum class WeaveStatus { Ok, BadParameters, NoTravel };

class WeaveSegment final : public Segment {
 public:
  // The base travels along its path at a constant rate per unit s (lines, arcs, curves).
  WeaveSegment(std::unique_ptr<Segment> base, const WeaveParameters& parameters,
               WeaveStatus& status);
  bool cartesian() const override { return true; }
  void poseAt(double s, PoseSample& out) const override;
  PathRates rates() const override;

  int periods() const { return periods_; }
  const Segment& base() const { return *base_; }
  // Offset of the woven path from the base at s: across (along d) and along the tangent.
  void offsetAt(double s, double& across, double& along) const;
  // Unit swing direction d and tangent t at s.
  void directionsAt(double s, Eigen::Vector3d& d, Eigen::Vector3d& t) const;

 private:
  Eigen::Vector3d pointAt(double s) const;
  // Phase at `x` metres into a period, and the fraction of the quarter run for straight swings.
  void phaseAt(double x, double& psi, int& quarter, double& f) const;

  std::unique_ptr<Segment> base_;
  WeaveParameters par_;
  double travel_ = 0.0;   // [m] path length of the base
  double period_ = 0.0;   // [m]
  double quarter_ = 0.0;  // [m] of one running quarter
  Eigen::Vector2d hold_ = Eigen::Vector2d::Zero();
  int periods_ = 0;
  double h_ = 1e-4;  // differentiation step in s
};

}  // namespace planning
}  // namespace zemo
