#include "planning/online_generator.h"

#include <algorithm>
#include <cmath>

namespace zemo {
namespace planning {
namespace {

// Relative error of a duration met at which the search of its cruise velocity stops: far below
// what a controller's cycle resolves, in fewer steps than a search to rounding.
constexpr double kRootTolerance = 1e-13;

bool validInput(const MotionState& s, const MotionLimits& l) {
  return std::isfinite(s.p) && std::isfinite(s.v) && std::isfinite(s.a) && validLimits(l);
}

// Positioning in the frame where the target lies ahead of the stopping point: change velocity
// to vc (> 0), cruise, change velocity to rest.
using Positioning = CruiseShape;

Positioning positioningAt(double v, double a, double vc, const MotionLimits& limits) {
  return cruiseShape(v, a, vc, 0.0, limits);
}

// How the ramps of a positioning change with its cruise velocity vc (> 0). A velocity change
// to (or from) vc with peak acceleration P covers d' = s vc / P + P / (2 j) more distance and
// takes t' = s / P more time per unit of vc (s: +1 for a change upwards, -1 downwards; P = the
// limit where the peak is held), continuous where the peak reaches the limit. A held peak stays
// put as vc changes, so d'' = s / P and t'' = 0: with both peaks held the distance is a quadratic
// in vc. A free peak moves by dP/dvc = s j / (2 P): d'' = 5 s / (4 P) - vc j / (2 P^3),
// t'' = -j / (2 P^3). Zero where a peak vanishes (the rates are not defined there).
struct RampRates {
  double distance = 0.0, time = 0.0;    // first derivatives
  double distance2 = 0.0, time2 = 0.0;  // second derivatives
};

RampRates rampRates(const Positioning& s, double vc, const MotionLimits& limits) {
  const double j = limits.j;
  const double p1 = s.first.duration[2] * j, p2 = s.last.duration[2] * j;
  if (!(p1 > 0.0) || !(p2 > 0.0)) return {};
  const double up = s.first.jerk[2] < 0.0 ? 1.0 : -1.0;
  RampRates r{up * vc / p1 + p1 / (2.0 * j) + vc / p2 + p2 / (2.0 * j), up / p1 + 1.0 / p2};
  const auto bend = [&](double sign, double p, bool held) {
    if (held) {
      r.distance2 += sign / p;
      return;
    }
    const double free = j / (2.0 * p * p * p);
    r.distance2 += 1.25 * sign / p - vc * free;
    r.time2 -= free;
  };
  bend(up, p1, s.first.duration[1] > 0.0);
  bend(1.0, p2, s.last.duration[1] > 0.0);
  return r;
}

// The root of an increasing f in [lo, hi] (f(lo) <= 0 <= f(hi)) from x, where at(x, f, d1, d2)
// gives f and its first two derivatives: each step goes to the root of the local quadratic model
// (Newton's step where the model has none), which is f itself on a stretch where f is a
// quadratic, so a step or two reach the root. Returns the root to rounding, on the f <= 0 side;
// NaN where it finds no rate or takes too many steps (the caller then searches the bracket).
// Returns the last point evaluated: the caller may keep what at() computed there.
template <class At>
double secondOrderLowerRoot(At at, double lo, double hi, double x) {
  bool closing = false;
  for (int it = 0; it < 16; ++it) {
    double f = 0.0, d1 = 0.0, d2 = 0.0;
    at(x, f, d1, d2);
    if (f <= 0.0 && (closing || f == 0.0)) return x;
    (f <= 0.0 ? lo : hi) = x;
    if (!(d1 > 0.0) || !std::isfinite(f)) return NAN;
    // The model's root nearest x, f + d1 s + d2 s^2 / 2 = 0, in the form without cancellation.
    const double disc = d1 * d1 - 2.0 * d2 * f;
    const double step = disc >= 0.0 ? 2.0 * f / (d1 + std::sqrt(disc)) : f / d1;
    double next = x - step;
    if (std::fabs(step) <= 4.0 * DBL_EPSILON * std::fabs(x)) {
      if (f <= 0.0) return x;
      // Within rounding above the root: a little further below it.
      next = x - std::max(2.0 * step, 16.0 * DBL_EPSILON * std::fabs(x));
      closing = true;
    }
    // A step out of the bracket (past a bend) bisects instead.
    x = next >= lo && next <= hi ? next : 0.5 * (lo + hi);
  }
  return NAN;
}

// The problem mirrored so that the target is at or beyond the point where the fastest stop ends:
// every solution then moves forwards first.
struct Mirrored {
  double sign, v, a, distance;
  double stop;  // distance of the fastest stop
};

Mirrored mirrored(const MotionState& from, double p_target, const MotionLimits& limits) {
  const double stop = velocityChange(from.v, from.a, 0.0, limits).distance;
  const double distance = p_target - from.p;
  const double sign = distance >= stop ? 1.0 : -1.0;
  return {sign, sign * from.v, sign * from.a, sign * distance, sign * stop};
}

// A decelerating state whose target lies a little beyond its fastest stop eases the deceleration
// at full jerk for `tau`, then stops as fast as it can ("notch").
MotionState notchState(const Mirrored& m, double tau, const MotionLimits& limits) {
  return advance(MotionState{0.0, m.v, m.a}, limits.j, tau);
}

double notchDistance(const Mirrored& m, double tau, const MotionLimits& limits) {
  const MotionState s = notchState(m, tau, limits);
  return s.p + velocityChange(s.v, s.a, 0.0, limits).distance;
}

// Distance of a velocity change from rest to v (> 0) at rest acceleration.
double fromRest(double v, const MotionLimits& limits) {
  return v * limits.a * limits.a <= v * v * limits.j
             ? 0.5 * v * (v / limits.a + limits.a / limits.j)
             : v * std::sqrt(v / limits.j);
}

// The cruise velocity in [lo, hi] whose ramps cover the whole distance (excess(lo) <= 0 <=
// excess(hi)); any of them where several do (a state beyond the limits), its shape in `shape`.
// The search starts where it would end for a state on a motion from rest, whose ramps cover
// 2 fromRest(vc) - fromRest(v_flat).
double cruiseCovering(const Mirrored& m, const MotionLimits& limits, double lo, double hi,
                      double f_lo, double f_hi, Positioning& shape) {
  const double v_flat = m.v + m.a * std::fabs(m.a) / (2.0 * limits.j);
  const double covered = 0.5 * (m.distance + (v_flat > 0.0 ? fromRest(v_flat, limits) : 0.0));
  const double a = limits.a, j = limits.j;
  double guess = std::cbrt(covered * covered * j);  // peaks below the limit
  if (guess * j > a * a) guess = 0.5 * a * (std::sqrt(a * a / (j * j) + 4.0 * covered / a) - a / j);
  if (!(guess < hi)) guess = hi;
  if (!(guess > lo)) guess = lo + 1e-3 * (hi - lo);
  auto at = [&](double vc, double& f, double& d1, double& d2) {
    shape = positioningAt(m.v, m.a, vc, limits);
    const RampRates r = rampRates(shape, vc, limits);
    f = shape.ramps_distance - m.distance;
    d1 = r.distance;
    d2 = r.distance2;
  };
  double vc = secondOrderLowerRoot(at, lo, hi, guess);
  if (!std::isnan(vc)) return vc;
  auto excess = [&](double v) {
    return positioningAt(m.v, m.a, v, limits).ramps_distance - m.distance;
  };
  vc = lowerRoot(excess, lo, hi, f_lo, f_hi);
  shape = positioningAt(m.v, m.a, vc, limits);
  return vc;
}

struct Fastest {
  enum Kind { kStop, kCruise, kNotch } kind = kStop;
  double value = 0.0;  // the cruise velocity or the notch duration
  Positioning shape;   // of the cruise
};

// The fastest positioning of the mirrored problem. A target within rounding of the fastest stop
// takes that stop. Otherwise cruise: the ramps' distance grows with the cruise velocity from the
// velocity at which the acceleration is first back to zero (v_flat) up, so the highest cruise
// velocity whose ramps fit is the fastest. A decelerating state whose ramps do not fit even at
// v_flat eases its deceleration instead. What remains (a state beyond the limits, or heading
// beyond them) takes any cruise velocity whose ramps fit exactly: one exists between 0 (the
// fastest stop, which fits) and the bound tried.
Fastest fastestPositioning(const Mirrored& m, double p_scale, const MotionLimits& limits) {
  if (m.distance - m.stop <= 1e-12 * std::max(p_scale, std::fabs(m.stop))) return {};
  Fastest fast{Fastest::kCruise, limits.v, positioningAt(m.v, m.a, limits.v, limits)};
  const double f_cap = fast.shape.ramps_distance - m.distance;
  if (f_cap <= 0.0) return fast;
  const double v_flat = m.v + m.a * std::fabs(m.a) / (2.0 * limits.j);
  double hi = limits.v, f_hi = f_cap;
  if (v_flat > 0.0 && v_flat < limits.v) {
    const double f_flat = positioningAt(m.v, m.a, v_flat, limits).ramps_distance - m.distance;
    if (f_flat <= 0.0) {
      fast.value = cruiseCovering(m, limits, v_flat, limits.v, f_flat, f_cap, fast.shape);
      return fast;
    }
    hi = v_flat;
    f_hi = f_flat;
  }
  if (m.a < 0.0 && v_flat > 0.0) {
    const double tau_max = -m.a / limits.j;
    auto notch_excess = [&](double tau) { return notchDistance(m, tau, limits) - m.distance; };
    const double f_max = notch_excess(tau_max);
    if (f_max >= 0.0)
      return {
          Fastest::kNotch, lowerRoot(notch_excess, 0.0, tau_max, m.stop - m.distance, f_max), {}};
  }
  fast.value = cruiseCovering(m, limits, 0.0, hi, m.stop - m.distance, f_hi, fast.shape);
  return fast;
}

void writeFastest(const Fastest& f, const Mirrored& m, const MotionState& from,
                  const MotionLimits& limits, JerkProfile& out) {
  if (f.kind == Fastest::kCruise) {
    writeCruiseShape(f.shape, m.distance, from, m.sign, out);
    return;
  }
  out = JerkProfile{};
  out.start = from;
  const double tau = f.kind == Fastest::kNotch ? f.value : 0.0;
  const MotionState s = notchState(m, tau, limits);
  const VelocityChange stop = velocityChange(s.v, s.a, 0.0, limits);
  out.duration[0] = tau;
  out.jerk[0] = m.sign * limits.j;
  for (int i = 0; i < 3; ++i) {
    out.duration[1 + i] = stop.duration[i];
    out.jerk[1 + i] = m.sign * stop.jerk[i];
  }
}

// Where no slower cruise takes the duration (its ramps overshoot the target for the cruise
// velocities that would), stop as fast as possible and creep the rest from rest with a jerk-only
// motion (jerk +jc, -jc, +jc for tau, 2 tau, tau; distance 2 jc tau^3) that fills the remaining
// time. Slower than cruising, but it exists for every duration from its own minimum on.
bool stopAndCreep(const Mirrored& m, const MotionState& from, const MotionLimits& limits,
                  double duration, JerkProfile& out) {
  const VelocityChange stop = velocityChange(m.v, m.a, 0.0, limits);
  const double rest = std::max(m.distance - stop.distance, 0.0);
  const double tau = 0.25 * (duration - stop.time);
  const double tau_min = std::max(
      {std::cbrt(0.5 * rest / limits.j), std::sqrt(0.5 * rest / limits.a), 0.5 * rest / limits.v});
  if (!(tau >= tau_min) || !(tau > 0.0)) return false;
  const double jc = 0.5 * rest / (tau * tau * tau);
  out = JerkProfile{};
  out.start = from;
  for (int i = 0; i < 3; ++i) {
    out.duration[i] = stop.duration[i];
    out.jerk[i] = m.sign * stop.jerk[i];
  }
  out.duration[3] = tau;
  out.jerk[3] = m.sign * jc;
  out.duration[4] = 2.0 * tau;
  out.jerk[4] = -m.sign * jc;
  out.duration[5] = tau;
  out.jerk[5] = m.sign * jc;
  return true;
}

// Reaching a moving state: the change from `from` to the cruise velocity, the cruise, and the
// change that ends in `to`, the last planned backwards in time from `to` (velocity negated; run
// forwards its phases come in reverse order with their jerks negated).
struct StateReach {
  VelocityChange first, last;
  double vc = 0.0;
  double cruise = 0.0;     // [s]
  double time = HUGE_VAL;  // HUGE_VAL: vc cannot cover the distance left (it cruises away)
};

// Distance left for the cruise, and whether it counts as none.
StateReach stateReachAt(const MotionState& from, const MotionState& to, double vc,
                        const MotionLimits& limits) {
  StateReach r;
  r.vc = vc;
  r.first = velocityChange(from.v, from.a, vc, limits);
  r.last = velocityChange(-to.v, to.a, -vc, limits);
  const double rest = (to.p - from.p) - r.first.distance + r.last.distance;
  const double scale = 1e-12 * std::max({1.0, std::fabs(from.p), std::fabs(to.p)});
  if (std::fabs(rest) <= scale)
    r.cruise = 0.0;
  else if (vc != 0.0 && rest / vc > 0.0)
    r.cruise = rest / vc;
  else
    return r;
  r.time = r.first.time + r.cruise + r.last.time;
  return r;
}

void writeStateReach(const StateReach& r, const MotionState& from, JerkProfile& out) {
  out = JerkProfile{};
  out.start = from;
  for (int i = 0; i < 3; ++i) {
    out.duration[i] = r.first.duration[i];
    out.jerk[i] = r.first.jerk[i];
    out.duration[4 + i] = r.last.duration[2 - i];
    out.jerk[4 + i] = -r.last.jerk[2 - i];
  }
  out.duration[3] = r.cruise;
}

constexpr int kStateScan = 64;  // cruise velocities tried evenly before refining

// The soonest arrival over the cruise velocities: an even scan over the velocity range, one
// that halves towards zero from either side (slow cruises may be the only ones that arrive),
// then a golden-section refinement between the best candidate's neighbours.
StateReach fastestStateReach(const MotionState& from, const MotionState& to,
                             const MotionLimits& limits) {
  // Fixed storage: a re-plan allocates nothing. 0.5^50 is below the smallest scale.
  std::array<double, 3 + kStateScan + 1 + 2 * 50> candidates;
  std::size_t n = 0;
  for (double v : {0.0, std::clamp(from.v, -limits.v, limits.v), to.v}) candidates[n++] = v;
  for (int k = 0; k <= kStateScan; ++k) candidates[n++] = limits.v * (-1.0 + 2.0 * k / kStateScan);
  for (double scale = 0.5; scale > 1e-15; scale *= 0.5) {
    candidates[n++] = scale * limits.v;
    candidates[n++] = -scale * limits.v;
  }
  std::sort(candidates.begin(), candidates.begin() + n);
  // Near-equal candidates would leave the refinement no bracket around the best one.
  n = std::unique(candidates.begin(), candidates.begin() + n,
                  [&](double a, double b) { return b - a <= 1e-9 * limits.v; }) -
      candidates.begin();
  auto at = [&](double vc) { return stateReachAt(from, to, vc, limits); };
  StateReach best;
  std::size_t best_k = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const StateReach r = at(candidates[k]);
    if (r.time < best.time) best = r, best_k = k;
  }
  if (!(best.time < HUGE_VAL)) return best;
  double lo = candidates[best_k > 0 ? best_k - 1 : 0];
  double hi = candidates[std::min(best_k + 1, n - 1)];
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  StateReach r1 = at(x1), r2 = at(x2);
  for (int it = 0; it < 80 && hi - lo > 1e-12 * limits.v; ++it) {
    if (r1.time <= r2.time) {
      hi = x2, x2 = x1, r2 = r1, x1 = hi - g * (hi - lo), r1 = at(x1);
    } else {
      lo = x1, x1 = x2, r1 = r2, x2 = lo + g * (hi - lo), r2 = at(x2);
    }
  }
  for (const StateReach& r : {r1, r2})
    if (r.time < best.time) best = r;
  return best;
}

}  // namespace

bool stateReachable(const MotionState& to, const MotionLimits& limits) {
  if (!validInput(to, limits)) return false;
  const double slack = 1e-12 * limits.v;
  if (std::fabs(to.v) > limits.v + slack || std::fabs(to.a) > limits.a * (1.0 + 1e-12))
    return false;
  // Backwards from `to` the acceleration returns to zero at this velocity: it was passed
  // before the arrival.
  const double v_flat = to.v - to.a * std::fabs(to.a) / (2.0 * limits.j);
  return std::fabs(v_flat) <= limits.v + slack;
}

namespace {

// Input a motion to the state `to` can be planned from: InvalidInput, NoProfile for a target
// state out of reach, else Ok.
ProfileStatus stateInput(const MotionState& from, const MotionState& to,
                         const MotionLimits& limits) {
  if (!validInput(from, limits) || !validInput(to, limits)) return ProfileStatus::InvalidInput;
  return stateReachable(to, limits) ? ProfileStatus::Ok : ProfileStatus::NoProfile;
}

}  // namespace

ProfileResult planToState(const MotionState& from, const MotionState& to,
                          const MotionLimits& limits, JerkProfile& out) {
  if (const ProfileStatus input = stateInput(from, to, limits); input != ProfileStatus::Ok)
    return input;
  const StateReach r = fastestStateReach(from, to, limits);
  if (!(r.time < HUGE_VAL)) return ProfileStatus::NoProfile;
  writeStateReach(r, from, out);
  return ProfileStatus::Ok;
}

ProfileResult planToStateInDuration(const MotionState& from, const MotionState& to,
                                    const MotionLimits& limits, double duration, JerkProfile& out) {
  if (!std::isfinite(duration)) return ProfileStatus::InvalidInput;
  if (const ProfileStatus input = stateInput(from, to, limits); input != ProfileStatus::Ok)
    return input;
  const StateReach fast = fastestStateReach(from, to, limits);
  if (!(fast.time < HUGE_VAL) || duration < fast.time * (1.0 - 1e-12))
    return ProfileStatus::NoProfile;
  if (duration <= fast.time * (1.0 + 1e-14)) {
    writeStateReach(fast, from, out);
    return ProfileStatus::Ok;
  }
  // Slower cruises take longer: from the fastest cruise velocity towards zero the cruise grows
  // without bound unless the distance left vanishes there, when a cruise at rest fills the time.
  auto late = [&](double vc) { return stateReachAt(from, to, vc, limits).time - duration; };
  const int n = 4 * kStateScan;
  double prev = fast.vc;
  for (int k = 1; k <= n; ++k) {
    const double vc = fast.vc * (1.0 - static_cast<double>(k) / n);
    if (late(vc) < 0.0) {
      prev = vc;
      continue;
    }
    // Bisection between a cruise that arrives early (prev) and one that is late or cannot
    // arrive (vc); the arrival time is continuous where both ends arrive.
    double lo = prev, hi = vc;
    for (int it = 0; it < 200 && lo != hi; ++it) {
      const double mid = 0.5 * (lo + hi);
      if (mid == lo || mid == hi) break;
      (late(mid) < 0.0 ? lo : hi) = mid;
    }
    const StateReach r = stateReachAt(from, to, lo, limits);
    if (std::fabs(r.time - duration) <= 1e-9 * std::max(1.0, duration)) {
      writeStateReach(r, from, out);
      return ProfileStatus::Ok;
    }
    break;
  }
  // A cruise at rest: possible when the changes through zero velocity meet exactly.
  StateReach rest = stateReachAt(from, to, 0.0, limits);
  if (rest.time < HUGE_VAL && rest.time <= duration) {
    rest.cruise = duration - rest.first.time - rest.last.time;
    writeStateReach(rest, from, out);
    return ProfileStatus::Ok;
  }
  return ProfileStatus::NoProfile;
}

ProfileResult planToVelocity(const MotionState& from, double v_target, const MotionLimits& limits,
                             JerkProfile& out) {
  if (!validInput(from, limits) || std::isnan(v_target)) return ProfileStatus::InvalidInput;
  const VelocityChange c =
      velocityChange(from.v, from.a, std::clamp(v_target, -limits.v, limits.v), limits);
  out = JerkProfile{};
  out.start = from;
  for (int i = 0; i < 3; ++i) {
    out.duration[i] = c.duration[i];
    out.jerk[i] = c.jerk[i];
  }
  return ProfileStatus::Ok;
}

ProfileResult planToPosition(const MotionState& from, double p_target, const MotionLimits& limits,
                             JerkProfile& out) {
  if (!validInput(from, limits) || !std::isfinite(p_target)) return ProfileStatus::InvalidInput;
  const Mirrored m = mirrored(from, p_target, limits);
  const double p_scale = std::max(std::fabs(from.p), std::fabs(p_target));
  writeFastest(fastestPositioning(m, p_scale, limits), m, from, limits, out);
  return ProfileStatus::Ok;
}

namespace {

// The positioning of m taking `duration`, its fastest (`fast`, written out in `fastest`) known.
ProfileResult positioningInDuration(const Mirrored& m, const Fastest& fast,
                                    const JerkProfile& fastest, const MotionState& from,
                                    const MotionLimits& limits, double duration, JerkProfile& out) {
  if (duration <= fastest.totalDuration() * (1.0 + 1e-14)) {
    out = fastest;
    return ProfileStatus::Ok;
  }
  if (!std::isfinite(duration)) return ProfileStatus::InvalidInput;
  // Longer durations cruise slower (also after a fastest stop or notch, which has no cruise).
  auto time_at = [&](double vc) {
    return cruiseShapeTime(positioningAt(m.v, m.a, vc, limits), m.distance);
  };
  const double v_hi = fast.kind == Fastest::kCruise ? fast.value : limits.v;
  // The root, from the fastest cruise on to slower ones, of g(vc) = vc (T(vc) - duration), with
  // T = ramps time + (distance - ramps distance) / vc: where both peaks are held a quadratic in
  // vc, which a second-order step meets at once, and falling towards the root (both factors'
  // rates have the sign that makes it so). Solved in x = -vc, where it rises. Where the steps fail
  // (a slower cruise whose ramps overshoot), a scan downwards brackets the cruise.
  Positioning shape;
  auto at = [&](double x, double& f, double& d1, double& d2) {
    const double vc = -x;
    shape = positioningAt(m.v, m.a, vc, limits);
    const RampRates r = rampRates(shape, vc, limits);
    const double late = cruiseShapeTime(shape, m.distance) - duration;
    const double rest = m.distance - shape.ramps_distance;
    const double t1 = r.time - (r.distance + rest / vc) / vc;
    const double t2 = r.time2 - (r.distance2 - 2.0 * (r.distance + rest / vc) / vc) / vc;
    f = vc * late;
    d1 = -(late + vc * t1);
    d2 = 2.0 * t1 + vc * t2;
  };
  double vc = -secondOrderLowerRoot(at, -v_hi, 0.0, -v_hi);
  // The shape of the last point evaluated, which is the root's.
  if (!(vc > 0.0 && vc <= v_hi &&
        std::fabs(cruiseShapeTime(shape, m.distance) - duration) <=
            kRootTolerance * 1e3 * duration)) {
    if (!cruiseForDuration(time_at, v_hi, duration, vc, kRootTolerance))
      return stopAndCreep(m, from, limits, duration, out) ? ProfileStatus::Ok
                                                          : ProfileStatus::NoProfile;
    shape = positioningAt(m.v, m.a, vc, limits);
  }
  writeCruiseShape(shape, m.distance, from, m.sign, out);
  return ProfileStatus::Ok;
}

}  // namespace

ProfileResult planToPositionInDuration(const MotionState& from, double p_target,
                                       const MotionLimits& limits, double duration,
                                       JerkProfile& out) {
  if (!validInput(from, limits) || !std::isfinite(p_target) || std::isnan(duration))
    return ProfileStatus::InvalidInput;
  const Mirrored m = mirrored(from, p_target, limits);
  const double p_scale = std::max(std::fabs(from.p), std::fabs(p_target));
  const Fastest fast = fastestPositioning(m, p_scale, limits);
  JerkProfile fastest;
  writeFastest(fast, m, from, limits, fastest);
  return positioningInDuration(m, fast, fastest, from, limits, duration, out);
}

ProfileResult planAxesTogether(const AxisStates& from, const AxisStates& to,
                               const AxisLimitSet& limits, AxisProfiles& out, double& duration) {
  bool moving = false;
  for (const MotionState& s : to) moving = moving || s.v != 0.0 || s.a != 0.0;
  AxisProfiles next;
  double longest = 0.0;
  if (moving) {
    for (int i = 0; i < kMaxDof; ++i) {
      if (const ProfileResult r = planToState(from[i], to[i], limits[i], next[i]); !r) return r;
      longest = std::max(longest, next[i].totalDuration());
    }
    for (int i = 0; i < kMaxDof; ++i)
      if (const ProfileResult r =
              planToStateInDuration(from[i], to[i], limits[i], longest, next[i]);
          !r)
        return r;
  } else {
    // Each axis's fastest positioning is found once; only the axes faster than the slowest one
    // are then slowed down to its duration.
    std::array<Mirrored, kMaxDof> m;
    std::array<Fastest, kMaxDof> fast;
    for (int i = 0; i < kMaxDof; ++i) {
      if (!validInput(from[i], limits[i]) || !std::isfinite(to[i].p))
        return ProfileStatus::InvalidInput;
      m[i] = mirrored(from[i], to[i].p, limits[i]);
      fast[i] =
          fastestPositioning(m[i], std::max(std::fabs(from[i].p), std::fabs(to[i].p)), limits[i]);
      writeFastest(fast[i], m[i], from[i], limits[i], next[i]);
      longest = std::max(longest, next[i].totalDuration());
    }
    for (int i = 0; i < kMaxDof; ++i) {
      JerkProfile synced;
      if (positioningInDuration(m[i], fast[i], next[i], from[i], limits[i], longest, synced))
        next[i] = synced;
    }
  }
  out = next;
  duration = longest;
  return ProfileStatus::Ok;
}

double stoppingDistance(const MotionState& from, const MotionLimits& limits) {
  if (!validInput(from, limits)) return 0.0;
  return velocityChange(from.v, from.a, 0.0, limits).distance;
}

}  // namespace planning
}  // namespace zemo
