/*
 * Decides how many cycles the next move may start before the current one ends, and produces the
 * set-point of both running together. overlapCycles narrows the window to a's braking and b's
 * first acceleration. It then searches for the longest whole-cycle overlap that keeps the travel
 * within the corner radius, with limitsHold sampling the summed rates through ratesAt.
 * blendedSample adds b's displacement to a: in joint space when a joint move takes part, through
 * blendedToolMotion and inverse kinematics when both are tool moves. withinLimits and limitRatio
 * share the same slackened limits.
 */
#include "planning/blend.h"

#include <algorithm>
#include <cmath>

namespace zemo {
namespace planning {

namespace {

// With i running from 0 to n inclusive, at most 49 instants are checked.
constexpr int kCheckSamples = 48;  // points of an overlap checked against the limits

// Rates of one move at a path state, for the check of the summed limits. Joint moves give the
// joint rates exactly; tool moves bound them by their largest joint rate per unit of s.
struct Rates {
  // True only for joint moves, whose signed joint rates are known, so summing two of them may let
  // opposite signs cancel.
  bool exact = false;
  JointVector v = JointVector::Zero(), a = JointVector::Zero(), j = JointVector::Zero();
  Eigen::Vector3d pv = Eigen::Vector3d::Zero(), pa = Eigen::Vector3d::Zero();
  Eigen::Vector3d pj = Eigen::Vector3d::Zero();
  Eigen::Vector3d wv = Eigen::Vector3d::Zero(), wa = Eigen::Vector3d::Zero();
  Eigen::Vector3d wj = Eigen::Vector3d::Zero();
};

// Tool rates of a joint move at time t of its profile; the jerk by a difference over dt.
void toolRatesOfJointMove(const Move& m, const JerkProfile& profile, double t, Rates& r) {
  // The tool jerk is a forward difference of the tool accelerations at t and t + dt.
  constexpr double dt = 1e-4;  // [s]
  Vector6d xdd_at[2];
  for (int k = 0; k < 2; ++k) {
    const MotionState st = profile.at(t + k * dt);
    JointSample js;
    m.geometry.path->jointAt(st.p, js);
    Eigen::Isometry3d T;
    Vector6d xd;
    toolMotion(m.chain(), js.q, js.dq * st.v, js.dq * st.a, T, xd, xdd_at[k]);
    if (k == 0) {
      r.pv = xd.head<3>();
      r.wv = xd.tail<3>();
    }
  }
  r.pa = xdd_at[0].head<3>();
  r.wa = xdd_at[0].tail<3>();
  r.pj = (xdd_at[1].head<3>() - xdd_at[0].head<3>()) / dt;
  r.wj = (xdd_at[1].tail<3>() - xdd_at[0].tail<3>()) / dt;
}

Rates ratesAt(const Move& m, const JerkProfile& profile, double t, bool tool_of_joints) {
  Rates r;
  const MotionState st = profile.at(t);
  const double jerk = jerkAt(profile, t);
  if (!m.geometry.path->cartesian()) {
    JointSample js;
    m.geometry.path->jointAt(st.p, js);
    r.exact = true;
    r.v = js.dq * st.v;
    r.a = js.dq * st.a;
    r.j = js.dq * jerk;
    if (tool_of_joints) toolRatesOfJointMove(m, profile, t, r);
    return r;
  }
  // A tool move knows only the largest joint rate per unit of path, so the bound uses |v|, |a| and
  // |jerk| and carries no sign.
  r.v = m.geometry.rates.joint * std::abs(st.v);
  r.a = m.geometry.rates.joint * std::abs(st.a);
  r.j = m.geometry.rates.joint * std::abs(jerk);
  PoseSample x;
  m.geometry.path->poseAt(st.p, x);
  r.pv = x.dp * st.v;
  // Chain rule on p(s(t)): the acceleration is p'' v^2 + p' a, and the jerk terms are p' j + 3 p''
  // v a.
  r.pa = x.ddp * st.v * st.v + x.dp * st.a;
  r.pj = x.dp * jerk + 3.0 * x.ddp * st.v * st.a;
  r.wv = x.w * st.v;
  r.wa = x.dw * st.v * st.v + x.w * st.a;
  r.wj = x.w * jerk + 3.0 * x.dw * st.v * st.a;
  return r;
}

double summed(double a, double b, bool exact) {
  // For example, a = 1 and b = -0.4 give 0.6 when both are exact, but the bound 1.4 otherwise.
  return exact ? std::abs(a + b) : std::abs(a) + std::abs(b);
}

// The summed rates of a and b stay within the limits at every checked instant of the overlap.
bool limitsHold(const Move& a, const JerkProfile& pa, double ta_start, const Move& b,
                const JerkProfile& pb, int cycles, double cycle, const AxisLimits& limits) {
  // Fewer samples than cycles when the overlap is long.
  const int n = std::min(cycles, kCheckSamples);
  const LimitChecks checks = limitChecks(a, b);
  for (int i = 0; i <= n; ++i) {
    // Sample times are rounded to whole cycles: cycles = 100, n = 48, i = 1 gives round(2.083) = 2
    // cycles. tb counts from b's start and ta from the overlap start on a.
    const double tb = std::round(static_cast<double>(cycles) * i / n) * cycle;
    const double ta = ta_start + tb;
    const Rates ra = ratesAt(a, pa, ta, checks.tool);
    const Rates rb = ratesAt(b, pb, tb, checks.tool);
    const bool exact = ra.exact && rb.exact;
    RateMagnitudes r;
    for (int k = 0; k < kMaxDof; ++k) {
      r.v[k] = summed(ra.v[k], rb.v[k], exact);
      r.a[k] = summed(ra.a[k], rb.a[k], exact);
      r.j[k] = summed(ra.j[k], rb.j[k], exact);
    }
    if (checks.tool) {
      // Tool rates are summed as vectors before taking their norms, so opposing motions may
      // cancel.
      r.translation = {(ra.pv + rb.pv).norm(), (ra.pa + rb.pa).norm(), (ra.pj + rb.pj).norm()};
      r.rotation = {(ra.wv + rb.wv).norm(), (ra.wa + rb.wa).norm(), (ra.wj + rb.wj).norm()};
    }
    if (!withinLimits(r, limits, checks)) return false;
  }
  return true;
}

// The move's own joints and their rates at a path state.
void ownJoints(Move& m, const MotionState& st, JointVector& q, JointVector& qd, JointVector& qdd) {
  if (!m.geometry.path->cartesian()) {
    JointSample js;
    m.geometry.path->jointAt(st.p, js);
    q = js.q;
    qd = js.dq * st.v;
    qdd = js.dq * st.a + js.ddq * st.v * st.v;
    return;
  }
  PoseSample x;
  m.geometry.path->poseAt(st.p, x);
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
  T.linear() = x.R;
  T.translation() = x.p;
  FrameArray frames;
  // Seeded with the last solution and stored back, so successive calls track one continuous branch
  // of the inverse kinematics.
  followPose(m.chain(), T, m.exec.q_path, m.exec.q_path, q, frames);
  m.exec.q_path = q;
  Vector6d xd, xdd;
  xd << x.dp * st.v, x.w * st.v;
  xdd << x.ddp * st.v * st.v + x.dp * st.a, x.dw * st.v * st.v + x.w * st.a;
  jointMotion(m.chain(), frames, xd, xdd, qd, qdd);
}

// A limit with the rounding a rate may exceed it by.
double slackened(double limit) {
  constexpr double kSlack = 1e-9;  // relative
  // Limit 2 becomes 2 + 2e-9 + 1e-12.
  return limit * (1.0 + kSlack) + 1e-12;
}

bool nearZero(double a, const JerkProfile& p, int phase) {
  // The tolerance scales with the acceleration change the phase makes, |jerk| times duration, but
  // is never below an absolute 1e-9.
  return std::abs(a) <= 1e-9 * std::max(1.0, std::abs(p.jerk[phase]) * p.duration[phase]);
}

// Where a profile that ends at rest starts its final braking: the last phase that begins without
// acceleration and lowers it; the end when there is none.
double finalBrakeStart(const JerkProfile& p) {
  // found stays at the total duration when no phase qualifies.
  double t = 0.0, found = p.totalDuration();
  MotionState s = p.start;
  for (int i = 0; i < JerkProfile::kMaxPhases; ++i) {
    // Later qualifying phases overwrite earlier ones, so the last one wins.
    if (p.duration[i] > 0.0 && p.jerk[i] < 0.0 && nearZero(s.a, p, i)) found = t;
    s = advancePhase(s, p.jerk[i], p.duration[i]);
    t += p.duration[i];
  }
  return found;
}

// Where a profile that starts from rest ends its first acceleration: the first phase end with
// the acceleration back at zero.
double firstAccelerationEnd(const JerkProfile& p) {
  double t = 0.0;
  MotionState s = p.start;
  for (int i = 0; i < JerkProfile::kMaxPhases; ++i) {
    if (p.duration[i] <= 0.0) continue;
    s = advancePhase(s, p.jerk[i], p.duration[i]);
    t += p.duration[i];
    // s.v > 0 passes over phase ends where the profile is still at rest; if none qualifies, the
    // total time is returned.
    if (s.v > 0.0 && nearZero(s.a, p, i)) return t;
  }
  return t;
}

}  // namespace

LimitChecks limitChecks(const Move& a, const Move& b) {
  LimitChecks c;
  // Tool limits apply whenever either move is a tool move.
  c.tool = a.geometry.path->cartesian() || b.geometry.path->cartesian();
  c.translation =
      a.request().timed != TimedMotion::Rotation && b.request().timed != TimedMotion::Rotation;
  c.rotation = a.request().timed != TimedMotion::Translation &&
               b.request().timed != TimedMotion::Translation;
  return c;
}

bool withinLimits(const RateMagnitudes& r, const AxisLimits& limits, const LimitChecks& checks) {
  auto within = [](double value, double limit) { return value <= slackened(limit); };
  for (int i = 0; i < kMaxDof; ++i)
    if (!within(r.v[i], limits.jv[i]) || !within(r.a[i], limits.ja[i]) ||
        !within(r.j[i], limits.jj[i]))
      return false;
  // Joint moves alone need no tool checks.
  if (!checks.tool) return true;
  for (int k = 0; k < 2; ++k) {
    const std::array<double, 3>& m = k == 0 ? r.translation : r.rotation;
    if ((k == 0 ? checks.translation : checks.rotation) &&
        (!within(m[0], limits.cv[k]) || !within(m[1], limits.ca[k]) || !within(m[2], limits.cj[k])))
      return false;
  }
  return true;
}

double limitRatio(const RateMagnitudes& r, const AxisLimits& limits, const LimitChecks& checks) {
  double worst = 0.0;
  auto keep = [&worst](double value, double limit) {
    // NaN makes the ratio HUGE_VAL, so it reads as over the limit; zero and negative values are
    // skipped, so all-zero rates give 0.
    if (std::isnan(value))
      worst = HUGE_VAL;
    else if (value > 0.0)
      worst = std::max(worst, value / slackened(limit));
  };
  for (int i = 0; i < kMaxDof; ++i) {
    keep(r.v[i], limits.jv[i]);
    keep(r.a[i], limits.ja[i]);
    keep(r.j[i], limits.jj[i]);
  }
  if (!checks.tool) return worst;
  for (int k = 0; k < 2; ++k) {
    if (!(k == 0 ? checks.translation : checks.rotation)) continue;
    const std::array<double, 3>& m = k == 0 ? r.translation : r.rotation;
    keep(m[0], limits.cv[k]);
    keep(m[1], limits.ca[k]);
    keep(m[2], limits.cj[k]);
  }
  return worst;
}

double jerkAt(const JerkProfile& profile, double t) {
  double start = 0.0;
  for (int i = 0; i < JerkProfile::kMaxPhases; ++i) {
    const double end = start + profile.duration[i];
    // Zero-length phases are skipped; a time on a phase boundary takes the next phase's jerk, and
    // a time past the end gives 0.
    if (profile.duration[i] > 0.0 && t < end) return profile.jerk[i];
    start = end;
  }
  return 0.0;
}

double cornerRadius(const Move& a, const Move& b) {
  // Moves with speed set, or without a path, are never blended. blend[1] is a's exit radius and
  // blend[0] b's entry radius.
  if (a.speed || b.speed || !a.geometry.path || !b.geometry.path) return 0.0;
  const double r = std::min(a.request().blend[1], b.request().blend[0]);
  // A non-positive or NaN radius both end here as an exact stop.
  if (!(r > 0.0)) return 0.0;
  // Radius 0.05 with tool lengths 0.06 and 0.2 is clipped to min(0.05, 0.03) = 0.03.
  return std::min(r, 0.5 * std::min(a.geometry.tool_length, b.geometry.tool_length));
}

int overlapCycles(const Move& a, const JerkProfile& pa, double ta0, const Move& b,
                  const JerkProfile& pb, const AxisLimits& limits, double cycle) {
  const double radius = cornerRadius(a, b);
  if (radius <= 0.0 || a.geometry.path->length() <= 0.0 || b.geometry.path->length() <= 0.0)
    return 0;
  const double brake_start = finalBrakeStart(pa);
  const double accel_end = firstAccelerationEnd(pb);
  const double ta_end = pa.totalDuration();
  // The overlap cannot start before a's final braking or before the time already run on a.
  const double earliest = std::max(ta0, brake_start);
  // The overlap also cannot outlast b's first acceleration.
  const double window = std::min(ta_end - earliest, accel_end);
  if (window < cycle) return 0;
  auto fits = [&](int k) {
    const double tau = k * cycle;
    const double ta_start = ta_end - tau;
    const double left =
        a.geometry.tool_length * (1.0 - pa.at(ta_start).p / a.geometry.path->length());
    const double gone = b.geometry.tool_length * pb.at(tau).p / b.geometry.path->length();
    if (left + gone > radius) return false;
    return limitsHold(a, pa, ta_start, b, pb, k, cycle, limits);
  };
  int lo = 0;
  // kTimeEpsilon keeps a quotient such as 9.9999999 from flooring to 9.
  int hi = static_cast<int>(std::floor(window / cycle + kTimeEpsilon));
  // Tries the longest overlap first. Otherwise the search keeps lo as the longest count known to
  // fit (0 means none) and hi as one known to fail, assuming fit is monotone in k.
  if (fits(hi)) return hi;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (fits(mid))
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

void blendedToolMotion(const Move& a, const MotionState& sa, const Move& b, const MotionState& sb,
                       const PoseSample& xb0, Eigen::Isometry3d& T, Vector6d& xd, Vector6d& xdd) {
  PoseSample xa, xb;
  a.geometry.path->poseAt(sa.p, xa);
  b.geometry.path->poseAt(sb.p, xb);
  // b's displacement from its start, laid onto a: position added, rotation composed.
  const Eigen::Matrix3d turn = xb.R * xb0.R.transpose();
  const Eigen::Vector3d wa = xa.w * sa.v, wb = xb.w * sb.v;
  const Eigen::Vector3d wa_turned = turn * wa;
  T = Eigen::Isometry3d::Identity();
  T.linear() = turn * xa.R;
  T.translation() = xa.p + xb.p - xb0.p;
  xd << xa.dp * sa.v + xb.dp * sb.v, wb + wa_turned;
  // The cross term comes from differentiating turn times a's angular velocity.
  xdd << xa.ddp * sa.v * sa.v + xa.dp * sa.a + xb.ddp * sb.v * sb.v + xb.dp * sb.a,
      xb.dw * sb.v * sb.v + xb.w * sb.a + turn * (xa.dw * sa.v * sa.v + xa.w * sa.a) +
          wb.cross(wa_turned);
}

void blendedToolSample(const Move& a, const MotionState& sa, const Move& b, const MotionState& sb,
                       const PoseSample& xb0, const JointVector& seed, TrajectorySample& out) {
  out.path_v = sa.v;
  out.path_a = sa.a;
  blendedToolMotion(a, sa, b, sb, xb0, out.T, out.xd, out.xdd);
  FrameArray frames;
  // The seed serves as both seed arguments, and the frames it yields feed jointMotion.
  followPose(a.chain(), out.T, seed, seed, out.q, frames);
  jointMotion(a.chain(), frames, out.xd, out.xdd, out.qd, out.qdd);
}

void blendedSample(Move& a, const MotionState& sa, Move& b, const MotionState& sb,
                   const JointVector& seed, TrajectorySample& out) {
  out.path_v = sa.v;
  out.path_a = sa.a;
  // Only two tool moves are blended in tool space; any joint move makes the blend a sum of joints.
  if (a.geometry.path->cartesian() && b.geometry.path->cartesian()) {
    PoseSample xb0;
    b.geometry.path->poseAt(0.0, xb0);
    blendedToolSample(a, sa, b, sb, xb0, seed, out);
    return;
  }
  JointVector qa, qda, qdda, qb, qdb, qddb;
  ownJoints(a, sa, qa, qda, qdda);
  ownJoints(b, sb, qb, qdb, qddb);
  // b's joint displacement from its start is added to a's joints.
  out.q = qa + (qb - b.geometry.q_start);
  out.qd = qda + qdb;
  out.qdd = qdda + qddb;
  toolMotion(a.chain(), out.q, out.qd, out.qdd, out.T, out.xd, out.xdd);
}

}  // namespace planning
}  // namespace zemo
