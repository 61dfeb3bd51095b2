#include "planning/look_ahead.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "planning/blend.h"
#include "planning/double_s.h"
#include "planning/planner.h"

namespace zemo {
namespace planning {

namespace {

constexpr int kMaxRampCycles = 400;
constexpr int kLimitTries = 16;  // lowerings of a corner speed that breaks a limit
constexpr double kLowering = 0.85;
constexpr int kBisections = 40;
constexpr int kMaxRebuilds = 400;  // lowerings while fitting the profiles to the cycle grid

double toolPerS(const Move& m) {
  return m.geometry.path->length() > 0.0 ? m.geometry.tool_length / m.geometry.path->length() : 0.0;
}

// Ramp of the path speed between 0 and u over t: a triangle of acceleration in phases
// first..first+2, rising when up, falling otherwise.
void writeRamp(JerkProfile& p, int first, double u, double t, bool up) {
  const double j = 4.0 * u / (t * t);
  p.duration[first] = 0.5 * t;
  p.jerk[first] = up ? j : -j;
  p.duration[first + 2] = 0.5 * t;
  p.jerk[first + 2] = up ? -j : j;
}

// Direction of the tool point at path parameter s; false where it does not translate.
bool toolDirection(const Move& m, double s, Eigen::Vector3d& d) {
  if (!m.geometry.path->cartesian()) return false;
  PoseSample x;
  m.geometry.path->poseAt(s, x);
  if (x.dp.norm() <= kNegligibleMotion) return false;
  d = x.dp.normalized();
  return true;
}

// The summed motion of a's falling ramp from speed ua and b's rising ramp to ub over n cycles
// keeps every joint and tool limit at 2 half + 1 points. Each ramp's jerk is constant on either
// half, so the joint and tool accelerations are smooth there: their derivatives (the jerks) come
// from second-order differences taken within the half. `resolved` tells whether the points follow
// the joint rates closely (near a singularity they change too fast for a coarse grid); it is not
// set when a limit is found broken on the way.
constexpr int kCoarseHalf = 8;      // points of a ramp half on the first look, at least
constexpr int kCoarseStep = 2;      // cycles between them at most (a long ramp hides peaks)
constexpr int kDenseHalf = 80;      // at most, where the coarse look does not resolve the rates
constexpr double kResolved = 0.02;  // of a limit: what the rates may miss their trapezoid by
constexpr double kPredictionMiss = 1e-3;  // [rad] joints against their prediction from the last

bool rampsWithinLimits(Move& a, double ua, Move& b, double ub, int n, double cycle, int half,
                       const AxisLimits& limits, bool& resolved) {
  const int samples = 2 * half;
  const double t = n * cycle;
  JerkProfile pa, pb;
  pa.start = MotionState{a.geometry.path->length() - 0.5 * ua * t, ua, 0.0};
  writeRamp(pa, 0, ua, t, false);
  writeRamp(pb, 0, ub, t, true);
  const LimitChecks checks = limitChecks(a, b);
  const double h = t / samples;
  std::array<Vector6d, 2 * kDenseHalf + 1> qdd, xdd;
  resolved = true;
  // The jerk at point p of the half from `first`: the slope there of the parabola through the
  // accelerations at c - 1, c, c + 1 (c = p inside the half, its neighbour at an end).
  auto jerkWithinLimits = [&](int first, int p) {
    const int c = std::clamp(p, first + 1, first + half - 1);
    const double w = static_cast<double>(p - c);
    auto slope = [&](const std::array<Vector6d, 2 * kDenseHalf + 1>& f) -> Vector6d {
      return (0.5 * (f[c + 1] - f[c - 1]) + w * (f[c + 1] - 2.0 * f[c] + f[c - 1])) / h;
    };
    RateMagnitudes r;
    r.j = slope(qdd).cwiseAbs();
    const Vector6d xddd = slope(xdd);
    r.translation[2] = xddd.head<3>().norm();
    r.rotation[2] = xddd.tail<3>().norm();
    return withinLimits(r, limits, checks);
  };
  // The points, checked as they come (a corner that breaks a limit mostly does so early); the
  // jerks of each half from its points only (the ramps' jerks change sign between the halves).
  const JointVector qa_saved = a.exec.q_path, qb_saved = b.exec.q_path;
  a.exec.q_path = a.geometry.q_end;
  b.exec.q_path = b.geometry.q_start;
  JointVector seed = a.geometry.q_end, qd_prev;
  TrajectorySample s;
  bool ok = true;
  for (int k = 0; k <= samples && ok; ++k) {
    blendedSample(a, pa.at(k * h), b, pb.at(k * h), seed, s);
    // Joints far from their prediction: another branch, or rates that bend within the step.
    if (k > 0 && (s.q - seed).cwiseAbs().maxCoeff() > kPredictionMiss) resolved = false;
    // The joint speeds follow the trapezoid of their accelerations between neighbours.
    if (k > 0 && ((s.qd - qd_prev - 0.5 * h * (s.qdd + qdd[k - 1])).cwiseAbs().array() >
                  kResolved * limits.jv.array())
                     .any())
      resolved = false;
    // The next joints predicted from these: the inverse kinematics then converges in a step.
    seed = s.q + (s.qd + 0.5 * h * s.qdd) * h;
    qd_prev = s.qd;
    qdd[k] = s.qdd;
    xdd[k] = s.xdd;
    RateMagnitudes r;
    r.v = s.qd.cwiseAbs();
    r.a = s.qdd.cwiseAbs();
    r.translation = {s.xd.head<3>().norm(), s.xdd.head<3>().norm(), 0.0};
    r.rotation = {s.xd.tail<3>().norm(), s.xdd.tail<3>().norm(), 0.0};
    ok = withinLimits(r, limits, checks);
    // The jerks whose points have all their neighbours now.
    const int first = k > half ? half : 0;
    if (ok && k >= first + 2) {
      ok = (k > first + 2 || jerkWithinLimits(first, first)) && jerkWithinLimits(first, k - 1) &&
           (k < first + half || jerkWithinLimits(first, k));
    }
  }
  a.exec.q_path = qa_saved;
  b.exec.q_path = qb_saved;
  return ok;
}

// The same, on points that resolve the joint rates: the coarse ones (at least 2 kCoarseHalf, at
// most kCoarseStep cycles apart), or one every half cycle (at most 2 kDenseHalf) where those do
// not.
bool rampsWithinLimits(Move& a, double ua, Move& b, double ub, int n, double cycle,
                       const AxisLimits& limits) {
  bool resolved = true;
  const int dense = std::min(n, kDenseHalf);
  const int coarse = std::max(std::min((n + kCoarseStep - 1) / kCoarseStep, dense), kCoarseHalf);
  if (!rampsWithinLimits(a, ua, b, ub, n, cycle, coarse, limits, resolved)) return false;
  return resolved || dense <= coarse ||
         rampsWithinLimits(a, ua, b, ub, n, cycle, dense, limits, resolved);
}

struct Corner {
  double v = 0.0;  // [m/s] tool speed
  int cycles = 0;  // ramp duration
};

// The fastest corner between a and b: over the ramp durations, the highest tool speed whose
// ramps fit the radius, the path speed limits of both moves and the tool's acceleration and jerk
// for the turn; then lowered until the summed motion keeps every limit.
Corner cornerCap(const WindowMove& wa, const WindowMove& wb, double cycle) {
  Corner c;
  Move& a = *wa.move;
  Move& b = *wb.move;
  if (wa.plain || wb.plain) return c;
  const double radius = cornerRadius(a, b);
  const double ta = toolPerS(a), tb = toolPerS(b);
  if (radius <= 0.0 || ta <= kNegligibleMotion || tb <= kNegligibleMotion) return c;
  const AxisLimits& limits = wa.corner_limits;
  const double v_path = std::min(ta * wa.lim.v, tb * wb.lim.v);
  // The tool accelerates by v r'(t) (d_b - d_a): |d_b - d_a| is 2 sin(theta / 2).
  Eigen::Vector3d da, db;
  const double turn = toolDirection(a, a.geometry.path->length(), da) && toolDirection(b, 0.0, db)
                          ? (db - da).norm()
                          : 2.0;
  for (int n = 1; n <= kMaxRampCycles; ++n) {
    const double t = n * cycle;
    if (radius / t <= c.v) break;
    double v = std::min(radius / t, v_path);
    if (turn > kNegligibleMotion && a.request.timed != TimedMotion::Rotation &&
        b.request.timed != TimedMotion::Rotation)
      v = std::min({v, limits.ca[0] * t / (2.0 * turn), limits.cj[0] * t * t / (4.0 * turn)});
    // Turning rates do not cancel in general: each ramp keeps the rotation limits on its own.
    for (const Move* m : {&a, &b}) {
      const double turn_per_m = m->geometry.rates.rotation / toolPerS(*m);
      if (turn_per_m > kNegligibleMotion)
        v = std::min({v, 0.5 * limits.ca[1] * t / (2.0 * turn_per_m),
                      0.5 * limits.cj[1] * t * t / (4.0 * turn_per_m)});
    }
    if (v > c.v) c = Corner{v, n};
  }
  for (int k = 0; k < kLimitTries && c.v > 0.0; ++k, c.v *= kLowering) {
    if (rampsWithinLimits(a, c.v / ta, b, c.v / tb, c.cycles, cycle, limits)) return c;
  }
  return Corner{};
}

double middleLength(const WindowMove& w, const CornerPlan& p, double cycle, double& u0,
                    double& u1) {
  const double tl = toolPerS(*w.move);
  u0 = p.v_in > 0.0 ? std::min(p.v_in / tl, w.lim.v) : 0.0;
  u1 = p.v_out > 0.0 ? std::min(p.v_out / tl, w.lim.v) : 0.0;
  return w.move->geometry.path->length() - 0.5 * u0 * p.n_in * cycle - 0.5 * u1 * p.n_out * cycle;
}

// The move can change from its entry to its exit speed between its ramps (braking only: a
// higher exit speed counts as reachable).
bool fits(const WindowMove& w, const CornerPlan& p, double cycle, bool braking_only) {
  double u0, u1;
  const double length = middleLength(w, p, cycle, u0, u1);
  if (length < 0.0) return false;
  if (braking_only && u1 >= u0) return true;
  JerkProfile unused;
  return planDoubleS(length, u0, u1, w.lim, unused);
}

// Lowers `v` (a corner speed of plan p, changed in place) to the highest value in [0, v] at
// which the move fits; false when it does not fit even at 0.
bool lowerToFit(const WindowMove& w, CornerPlan& p, double& v, double cycle, bool braking_only) {
  if (fits(w, p, cycle, braking_only)) return true;
  const double hi0 = v;
  v = 0.0;
  if (!fits(w, p, cycle, braking_only)) return false;
  double lo = 0.0, hi = hi0;
  for (int i = 0; i < kBisections; ++i) {
    v = 0.5 * (lo + hi);
    (fits(w, p, cycle, braking_only) ? lo : hi) = v;
  }
  v = lo;
  return true;
}

// The profile of a move with its ramps, the middle on the cycle grid; false if none exists.
bool buildProfile(const WindowMove& w, const CornerPlan& p, double cycle, JerkProfile& out) {
  const Move& m = *w.move;
  if (w.plain)
    return planPathProfile(m.geometry.path->length(), w.lim, m.request.duration, cycle, out);
  double u0, u1;
  const double length = middleLength(w, p, cycle, u0, u1);
  JerkProfile fastest, middle;
  if (length < 0.0 || !planDoubleS(length, u0, u1, w.lim, fastest)) return false;
  const double duration = ceilToCycle(fastest.totalDuration(), cycle);
  if (duration <= fastest.totalDuration())
    middle = fastest;
  else if (!planDoubleSInDuration(length, u0, u1, w.lim, duration, middle))
    return false;
  out = JerkProfile{};
  if (u0 > 0.0) writeRamp(out, 0, u0, p.n_in * cycle, true);
  for (int i = 0; i < 7; ++i) {
    out.duration[3 + i] = middle.duration[i];
    out.jerk[3 + i] = middle.jerk[i];
  }
  if (u1 > 0.0) writeRamp(out, 10, u1, p.n_out * cycle, false);
  return true;
}

}  // namespace

bool cacheCorner(const WindowMove& a, const WindowMove& b, double cycle, long generation) {
  Move& m = *b.move;
  if (m.corner.from == a.move->serial && m.corner.generation == generation) return false;
  const Corner c = cornerCap(a, b, cycle);
  m.corner.from = a.move->serial;
  m.corner.generation = generation;
  m.corner.v = c.v;
  m.corner.cycles = c.cycles;
  return true;
}

bool planWindow(WindowMove* window, std::size_t n, WindowScratch& scratch, double v_in,
                int cycles_in, double cycle, long generation, long& corners_found) {
  if (n == 0) return true;
  std::vector<CornerPlan>& plan = scratch.plan;
  plan.assign(n, CornerPlan{});
  plan[0].v_in = cycles_in > 0 ? v_in : 0.0;
  plan[0].n_in = cycles_in > 0 ? cycles_in : 0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    Move& b = *window[k + 1].move;
    if (cacheCorner(window[k], window[k + 1], cycle, generation)) ++corners_found;
    plan[k].v_out = plan[k + 1].v_in = b.corner.v;
    plan[k].n_out = plan[k + 1].n_in = b.corner.v > 0.0 ? b.corner.cycles : 0;
  }
  // Backward: each move can brake from its entry to its exit speed.
  for (std::size_t k = n - 1; k >= 1; --k) {
    if (!lowerToFit(window[k], plan[k], plan[k].v_in, cycle, true)) plan[k].v_in = 0.0;
    plan[k - 1].v_out = plan[k].v_in;
  }
  // Forward, with the profiles: each exit speed is reachable from the entry speed, and the
  // middle fits the cycle grid (otherwise the corner is lowered, or the one before it).
  std::vector<JerkProfile>& profiles = scratch.profiles;
  profiles.assign(n, JerkProfile{});
  int rebuilds = 0;
  for (std::size_t k = 0; k < n;) {
    CornerPlan& p = plan[k];
    const bool fitted = window[k].plain || lowerToFit(window[k], p, p.v_out, cycle, false);
    if (k + 1 < n) plan[k + 1].v_in = p.v_out;
    if (fitted && buildProfile(window[k], p, cycle, profiles[k])) {
      ++k;
      continue;
    }
    if (++rebuilds > kMaxRebuilds) return false;
    // Lower the exit speed, or once it is zero, the entry speed (the move before is redone).
    double& lower = p.v_out > 0.0 ? p.v_out : p.v_in;
    if (&lower == &p.v_in && k == 0) return false;
    lower = lower > 1e-6 ? lower * 0.7 : 0.0;
    if (&lower == &p.v_out) {
      if (k + 1 < n) plan[k + 1].v_in = lower;
    } else {
      plan[k - 1].v_out = lower;
      --k;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    Move& m = *window[k].move;
    const CornerPlan& p = plan[k];
    m.plan.profile = profiles[k];
    m.plan.duration = m.plan.profile.totalDuration();
    m.exec.profile = m.plan.profile;
    m.plan.ramp_in_cycles = p.v_in > 0.0 ? p.n_in : 0;
    m.plan.ramp_out_cycles = p.v_out > 0.0 ? p.n_out : 0;
    m.plan.corner_in_v = m.plan.ramp_in_cycles > 0 ? p.v_in : 0.0;
    m.plan.corner_out_v = m.plan.ramp_out_cycles > 0 ? p.v_out : 0.0;
    m.plan.overlap_cycles = m.plan.ramp_in_cycles;
    m.plan.look_ahead = !window[k].plain;
  }
  return true;
}

}  // namespace planning
}  // namespace zemo
