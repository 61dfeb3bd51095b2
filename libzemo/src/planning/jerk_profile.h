#pragma once

#include <array>

namespace zemo {
namespace planning {

// Limits of one scalar motion (a path parameter or one axis); each must be > 0.
struct MotionLimits {
  double v = 0.0;  // [unit/s]
  double a = 0.0;  // [unit/s^2]
  double j = 0.0;  // [unit/s^3]
};

// State of one scalar motion.
struct MotionState {
  double p = 0.0;  // [unit]
  double v = 0.0;  // [unit/s]
  double a = 0.0;  // [unit/s^2]
};

// A jerk-limited motion: up to seven phases of constant jerk, run one after another from a start
// state. Unused phases have zero duration. Plain data: copying it is the way to keep a plan.
struct JerkProfile {
  static constexpr int kMaxPhases = 7;
  MotionState start;
  std::array<double, kMaxPhases> duration{};  // [s], each >= 0
  std::array<double, kMaxPhases> jerk{};      // [unit/s^3]

  double totalDuration() const;
  // State at time t after the start; t is clamped to [0, totalDuration()].
  MotionState at(double t) const;
  MotionState end() const { return at(totalDuration()); }
};

}  // namespace planning
}  // namespace zemo
