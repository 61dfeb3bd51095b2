#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace zemo {
namespace planning {

// Instants closer than this are one [s]: where a profile ends, a move is over.
constexpr double kTimeEpsilon = 1e-9;

// Why a profile builder planned no profile.
enum class ProfileStatus {
  Ok,
  InvalidInput,  // a limit not finite and > 0, a state, target, length or duration out of range
  NoProfile,     // no motion within the limits meets the request: an end state out of reach, a
                 // duration it cannot take
};

// What a profile builder returns: true when it wrote its profile; otherwise the profile is
// untouched and status() says why. Callers that only need whether take it as a bool.
class ProfileResult {
 public:
  ProfileResult(ProfileStatus status) : status_(status) {}        // NOLINT(runtime/explicit)
  operator bool() const { return status_ == ProfileStatus::Ok; }  // NOLINT(runtime/explicit)
  ProfileStatus status() const { return status_; }

 private:
  ProfileStatus status_;
};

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

// A jerk-limited motion: phases of constant jerk, run one after another from a start state. A
// double-S motion takes seven; a blended move adds a ramp of three at either end (look_ahead.h).
// Unused phases have zero duration. Plain data: copying it is the way to keep a plan.
struct JerkProfile {
  static constexpr int kMaxPhases = 13;
  MotionState start;
  std::array<double, kMaxPhases> duration{};  // [s], each >= 0
  std::array<double, kMaxPhases> jerk{};      // [unit/s^3]

  double totalDuration() const;
  // State at time t after the start; t is clamped to [0, totalDuration()].
  MotionState at(double t) const;
  // The largest velocity from time t on (t clamped as in at()).
  double peakVelocity(double t) const;
  MotionState end() const { return at(totalDuration()); }
};

// The state after `t` seconds of constant `jerk` from `s` (exact cubic).
inline MotionState advance(const MotionState& s, double jerk, double t) {
  MotionState r;
  r.p = s.p + t * (s.v + t * (0.5 * s.a + t * (jerk / 6.0)));
  r.v = s.v + t * (s.a + t * (0.5 * jerk));
  r.a = s.a + t * jerk;
  return r;
}

// advance() over a whole phase `d`; an acceleration left within rounding of zero is zero (a ramp
// to zero misses it by an ulp, which a long cruise after it would turn into drift). Profiles
// are sampled phase by phase through this.
inline MotionState advancePhase(const MotionState& s, double jerk, double d) {
  MotionState r = advance(s, jerk, d);
  if (std::fabs(r.a) <= 8.0 * DBL_EPSILON * std::max(std::fabs(s.a), std::fabs(jerk * d)))
    r.a = 0.0;
  return r;
}

// The time-optimal change from velocity v and acceleration a to velocity v_target with zero
// acceleration, in three phases: jerk to a peak acceleration (clamped to limits.a), hold it,
// jerk back to zero. |a| above limits.a is first reduced at the full jerk. distance and
// time are those of the whole change.
struct VelocityChange {
  std::array<double, 3> duration{};  // [s]
  std::array<double, 3> jerk{};      // [unit/s^3]
  double time = 0.0;                 // [s]
  double distance = 0.0;             // [unit]
  double v_end = 0.0;                // [unit/s] as integrated (v_target up to rounding)
};
VelocityChange velocityChange(double v, double a, double v_target, const MotionLimits& limits);

// Limits every profile builder needs: each finite and > 0.
bool validLimits(const MotionLimits& limits);

// The one shape every profile of a known distance is built from (a double S on a path, a
// positioning from any state): from velocity v and acceleration a a velocity change to the cruise
// velocity vc, a cruise, and a velocity change to v_end. The cruise runs at the velocity the first
// change really ends in (a vc within rounding of where the acceleration reaches zero anyway is not
// met exactly), and the last change starts there, so the phases join without a velocity step.
struct CruiseShape {
  VelocityChange first, last;
  double ramps_distance = 0.0;  // [unit] of both changes
  double ramps_time = 0.0;      // [s]
  double cruiseVelocity() const { return first.v_end; }
};
CruiseShape cruiseShape(double v, double a, double vc, double v_end, const MotionLimits& limits);
// Duration of the shape covering `distance`; HUGE_VAL when the changes alone are longer, or the
// rest cannot be cruised (no velocity left).
double cruiseShapeTime(const CruiseShape& s, double distance);
// The shape over `distance` as phases 0-2 (first change), 3 (cruise) and 4-6 (last change) from
// `start`, its jerks times `sign` (a shape planned in a mirrored frame).
void writeCruiseShape(const CruiseShape& s, double distance, const MotionState& start, double sign,
                      JerkProfile& out);

// A root of f, continuous on [lo, hi] with f(lo) <= 0 <= f(hi) (flo, fhi given): returns the
// end of the final bracket on the f <= 0 side, the bracket being down to rounding. Brent's
// method: inverse quadratic or secant steps where they land well inside the bracket, bisection
// where they do not. With `f_tolerance`, a point where -f_tolerance <= f <= 0 ends the search too.
template <class F>
double lowerRoot(F f, double lo, double hi, double flo, double fhi, double f_tolerance = 0.0) {
  if (flo >= 0.0) return lo;
  if (fhi <= 0.0) return hi;
  // b: the best point so far, c: the other end of the bracket, a: the point before b.
  double a = lo, fa = flo, b = hi, fb = fhi, c = lo, fc = flo;
  double step = b - a, last_step = step;
  for (int it = 0; it < 200; ++it) {
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b, b = c, c = a;
      fa = fb, fb = fc, fc = fa;
    }
    const double tol = 2.0 * DBL_EPSILON * std::fabs(b) + DBL_MIN;
    const double half = 0.5 * (c - b);
    if (std::fabs(half) <= tol || fb == 0.0 || (fb < 0.0 && fb >= -f_tolerance)) break;
    if (std::fabs(last_step) >= tol && std::fabs(fa) > std::fabs(fb)) {
      const double s = fb / fa;
      double p, q;
      if (a == c) {
        p = 2.0 * half * s;
        q = 1.0 - s;
      } else {
        const double qa = fa / fc, r = fb / fc;
        p = s * (2.0 * half * qa * (qa - r) - (b - a) * (r - 1.0));
        q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (p > 0.0)
        q = -q;
      else
        p = -p;
      if (2.0 * p < std::min(3.0 * half * q - std::fabs(tol * q), std::fabs(last_step * q))) {
        last_step = step;
        step = p / q;
      } else {
        step = last_step = half;
      }
    } else {
      step = last_step = half;
    }
    a = b;
    fa = fb;
    b += std::fabs(step) > tol ? step : (half > 0.0 ? tol : -tol);
    fb = f(b);
    if ((fb > 0.0) == (fc > 0.0)) {
      c = a;
      fc = fa;
      step = last_step = b - a;
    }
  }
  return fb <= 0.0 ? b : c;
}

// The highest cruise velocity vc in (0, v_hi) at which time_at(vc) equals `duration`, where
// time_at(v_hi) < duration and time_at is +inf where no profile of that cruise velocity exists.
// Slower cruises mostly take longer, but not always continuously (the ramps' distance is not
// monotone below the end velocities): a geometric scan downwards finds the first bracket of
// existing profiles, lowerRoot solves it. False when there is none or the duration jumps there.
// `tolerance`: the relative error of the duration met that ends the search (0: to rounding).
template <class F>
bool cruiseForDuration(F time_at, double v_hi, double duration, double& vc,
                       double tolerance = 0.0) {
  double hi = v_hi;
  double t_hi = time_at(v_hi);
  for (double v = v_hi * 0.7; v > v_hi * 1e-20; v *= 0.7) {
    const double t = time_at(v);
    if (t != HUGE_VAL && t_hi != HUGE_VAL && t >= duration) {
      const double root = lowerRoot([&](double x) { return duration - time_at(x); }, v, hi,
                                    duration - t, duration - t_hi, tolerance * duration);
      if (!(std::fabs(time_at(root) - duration) <= 1e-10 * duration)) return false;
      vc = root;
      return true;
    }
    hi = v;
    t_hi = t;
  }
  return false;
}

}  // namespace planning
}  // namespace zemo
