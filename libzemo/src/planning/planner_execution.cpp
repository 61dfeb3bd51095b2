// Execution: one set-point per pop from the running move, or two blended at a corner.
#include "planning/planner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/blend.h"
#include "planning/online_generator.h"
#include "planning/planner_internal.h"

namespace zemo {
namespace planning {

namespace {

// Below this fraction of the target speed that the joint limits allow, a Cartesian speed move
// counts as having run into a singularity and ends.
constexpr double kSingularSpeedFraction = 0.02;
// Share of the joint-limited path speed a speed move aims at, leaving room for the braking lag.
constexpr double kSpeedCapMargin = 0.9;
// What a replanned path move may leave its path by (a rounding error) [path parameter, or its
// rate in the same measure].
constexpr double kOffPath = 1e-12;

Vector6d twistPerS(const PoseSample& x) {
  Vector6d t;
  t << x.dp, x.w;
  return t;
}

}  // namespace

MotionState Planner::pathState(const Move& m) const {
  const double total = m.exec.profile.totalDuration();
  if (m.exec.profile_time <= total) return m.exec.profile.at(m.exec.profile_time);
  // A speed move cruises on after its ramp: the profile ends at constant velocity.
  MotionState st = m.exec.profile.end();
  st.p += st.v * (m.exec.profile_time - total);
  st.a = 0.0;
  return st;
}

void Planner::activate(Move& m) {
  ++events_;
  m.exec.state.start();
  m.exec.move_time = carry_;
  m.exec.profile_time = carry_;
  carry_ = 0.0;
  if (m.speed) {
    const Vector6d& velocity = m.target().velocity;
    if (m.target().cartesian)
      emplaceSegment<CartesianRay>(m.geometry.path, toolPose(m.chain(), q_hold_),
                                   Eigen::Vector3d(velocity.head<3>()),
                                   Eigen::Vector3d(velocity.tail<3>()));
    else
      emplaceSegment<JointRay>(m.geometry.path, q_hold_, velocity);
    m.geometry.q_start = m.geometry.q_end = q_hold_;
    const MotionLimits lim = speedLimits(m);
    m.exec.sigma_target = std::min(1.0, lim.v);
    planToVelocity(MotionState{}, m.exec.sigma_target, lim, m.exec.profile);
    return;
  }
  if (!m.geometry.path) {
    pop_work_ |= kPopBuild;
    m.geometry.path = std::move(m.geometry.spare);
    // A move that cannot be built there is passed over (its segment left unmoving).
    if (buildMove(m, q_hold_) != PlanResult::Ok || !planMove(m)) m.geometry.unusable = true;
  }
  if (m.geometry.path) m.exec.profile = m.plan.profile;
  m.exec.replanned = false;
}

void Planner::replanActive(Move& m) {
  if (!m.geometry.path || m.exec.state.braking() || m.exec.state.paused()) return;
  if (atSpeedCorner()) {
    // The ending move finishes its ramp as planned; the next one is replanned after its ramp.
    if (&m == queue_[1].get()) m.exec.replan_pending = true;
    if (&m == queue_[0].get() || &m == queue_[1].get()) return;
  }
  const MotionState st = pathState(m);
  if (m.speed) {
    m.exec.replanned = true;
    const MotionLimits lim = speedLimits(m);
    m.exec.sigma_target = std::min(1.0, lim.v);
    planToVelocity(st, m.exec.sigma_target, lim, m.exec.profile);
    m.exec.profile_time = 0.0;
    return;
  }
  MotionLimits lim = pathMotionLimits(m);
  const double length = m.geometry.path->length();
  // Past either end a path leads nowhere (a tool line out of reach, onto another branch of the
  // joints). Where the new limits would carry the motion past the end (braking too weakly), turn
  // it back or carry its speed over the new limit (an acceleration brought down at too low a
  // jerk), it brakes as gently as still avoids that: the running plan does. A motion already
  // faster than the new limit may still rise as far as the running plan would have taken it (that
  // plan kept the old limits), no further: near a singularity the joints' speed grows steeply
  // with the path's.
  const double rise_to = st.v < lim.v ? lim.v : m.exec.profile.peakVelocity(m.exec.profile_time);
  const auto leaves = [&](double gentleness) {
    const MotionLimits l{lim.v, lim.a / gentleness, lim.j / gentleness};
    const double overrun = stoppingDistance(st, l) - (length - st.p);
    const double turn = st.a < 0.0 ? st.a * st.a / (2.0 * l.j) - st.v : -HUGE_VAL;
    const double rise = st.a > 0.0 ? st.v + st.a * st.a / (2.0 * l.j) - rise_to : -HUGE_VAL;
    return std::max({overrun, turn, rise});
  };
  if (const double off = leaves(1.0); off > kOffPath) {
    double firm = 0.5;
    while (firm > 1e-9 && leaves(firm) > 0.0) firm *= 0.5;
    if (const double off_firm = leaves(firm); off_firm <= 0.0) {
      const double gentle = lowerRoot(leaves, firm, 1.0, off_firm, off);
      lim.a /= gentle;
      lim.j /= gentle;
    }
  }
  m.exec.replanned = true;
  JerkProfile fastest;
  if (!planToPosition(st, length, lim, fastest)) return;
  double duration = fastest.totalDuration();
  if (m.request().duration > 0.0)
    duration = std::max(duration, m.request().duration - m.exec.move_time);
  // The move keeps ending on its cycle grid.
  duration = ceilToCycle(duration, cycle_);
  JerkProfile timed;
  if (duration > fastest.totalDuration() &&
      planToPositionInDuration(st, length, lim, duration, timed))
    m.exec.profile = timed;
  else
    m.exec.profile = fastest;
  m.exec.profile_time = 0.0;
}

void Planner::fillTool(const Chain& chain, TrajectorySample& out) const {
  toolMotion(chain, out.q, out.qd, out.qdd, out.T, out.xd, out.xdd);
}

void Planner::geometryAt(const Move& m, const MotionState& st, const JointVector& seed,
                         TrajectorySample& out) const {
  out.path_v = st.v;
  out.path_a = st.a;
  if (!m.geometry.path->cartesian()) {
    JointSample js;
    m.geometry.path->jointAt(st.p, js);
    out.q = js.q;
    out.qd = js.dq * st.v;
    out.qdd = js.dq * st.a + js.ddq * st.v * st.v;
    fillTool(m.chain(), out);
    return;
  }
  PoseSample x;
  m.geometry.path->poseAt(st.p, x);
  out.T = poseOf(x);
  out.xd << x.dp * st.v, x.w * st.v;
  out.xdd << x.ddp * st.v * st.v + x.dp * st.a, x.dw * st.v * st.v + x.w * st.a;
  // Off the reachable set the closest joints are kept: the arm stops short instead of jumping.
  followPose(m.chain(), out.T, seed, out.q);
  jointMotion(m.chain(), out.q, out.xd, out.xdd, out.qd, out.qdd);
}

bool Planner::samplePath(Move& m, TrajectorySample& out) {
  MotionState st = pathState(m);
  const bool over = m.exec.profile_time >= m.exec.profile.totalDuration() - kTimeEpsilon;
  bool done = false;
  if (over) {
    if (m.exec.state.braking()) {
      st.v = st.a = 0.0;
      if (m.exec.state.pausing()) {
        m.exec.state.rest();
        ++events_;
      } else {
        done = true;
      }
    } else {
      st = MotionState{m.geometry.path->length(), 0.0, 0.0};
      done = true;
    }
  }
  geometryAt(m, st, q_hold_, out);
  if (done && !m.exec.state.braking()) {
    // The end is the target exactly, and the start of whatever was queued after it.
    out.q = m.geometry.q_end;
    out.qd.setZero();
    out.qdd.setZero();
    fillTool(m.chain(), out);
  }
  q_hold_ = out.q;
  if (done && m.exec.state.braking()) m.geometry.q_end = out.q;
  return done;
}

bool Planner::sampleSpeed(Move& m, TrajectorySample& out) {
  MotionState st = pathState(m);
  const bool over = m.exec.profile_time >= m.exec.profile.totalDuration() - kTimeEpsilon;
  if (m.exec.state.braking() && over) st.v = st.a = 0.0;
  geometryAt(m, st, q_hold_, out);
  q_hold_ = out.q;
  m.geometry.q_end = out.q;
  if (m.exec.state.braking()) {
    if (over && m.exec.state.pausing()) {
      m.exec.state.rest();
      ++events_;
    }
    return over && !m.exec.state.pausing();
  }

  const MotionLimits lim = speedLimits(m);
  bool end =
      (m.target().duration > 0.0 && m.exec.move_time >= m.target().duration - kTimeEpsilon) ||
      m.exec.move_time >= kMaxOpenSpeedMove;

  // Joint rates per unit s here, and the joints where braking from now would come to rest.
  JointVector dq_ds;
  if (m.geometry.path->cartesian()) {
    PoseSample x;
    m.geometry.path->poseAt(st.p, x);
    JointVector unused;
    jointMotion(m.chain(), out.q, twistPerS(x), Vector6d::Zero(), dq_ds, unused);
  } else {
    dq_ds = m.target().velocity;
  }
  const double dt_reaction = cycle_;
  const double s_ahead = std::max(0.0, stoppingDistance(st, lim)) + std::abs(st.v) * dt_reaction;
  const JointVector q_stop = out.q + dq_ds * s_ahead;
  if (!insideRange(q_stop, m.chain().range, kJointRangeMargin)) end = true;

  double sigma = std::min(1.0, lim.v);
  if (!end && m.geometry.path->cartesian()) {
    // The joint speeds grow towards a singularity: the path speed is capped by the joint limits
    // here and where braking from now would end, and the move ends when even braking at once
    // would exceed them there.
    const AxisLimits eff = effectiveLimits(m);
    auto capAt = [&](const JointVector& rates) {
      double cap = std::numeric_limits<double>::infinity();
      for (int i = 0; i < kMaxDof; ++i)
        if (std::abs(rates[i]) > kNegligibleMotion)
          cap = std::min(cap, eff.jv[i] / std::abs(rates[i]));
      return cap;
    };
    const double cap_here = capAt(dq_ds);
    double cap_ahead = cap_here;
    for (double f : {1.0, 2.0}) {
      JointVector dq_ds_ahead, unused;
      PoseSample x_ahead;
      m.geometry.path->poseAt(st.p + f * s_ahead, x_ahead);
      jointMotion(m.chain(), out.q + f * dq_ds * s_ahead, twistPerS(x_ahead), Vector6d::Zero(),
                  dq_ds_ahead, unused);
      cap_ahead = std::min(cap_ahead, capAt(dq_ds_ahead));
    }
    const double cap = kSpeedCapMargin * std::min(cap_here, cap_ahead);
    if (cap < kSingularSpeedFraction * sigma || cap_ahead < std::abs(st.v))
      end = true;
    else
      sigma = std::min(sigma, cap);
  }
  if (!end && (m.target().guards & kGuardObstacles) && m.target().obstacles) {
    Matrix6d J;
    jacobian(m.chain().dh, out.q, m.chain().T_flange_tool, J);
    const Vector6d x_per_s = J * dq_ds;
    // Points of the arm move at most as fast as the tool point plus half a metre of lever.
    const double travel = s_ahead * (x_per_s.head<3>().norm() + 0.5 * x_per_s.tail<3>().norm());
    if (m.target().obstacles(out.q) - travel < kObstacleMargin) end = true;
  }
  if (end) {
    pop_work_ |= kPopSpeedPlan;
    brake(m, false);
    return false;
  }
  if (std::abs(sigma - m.exec.sigma_target) > 1e-3 * std::max(sigma, m.exec.sigma_target)) {
    pop_work_ |= kPopSpeedPlan;
    m.exec.sigma_target = sigma;
    planToVelocity(st, sigma, lim, m.exec.profile);
    m.exec.profile_time = 0.0;
  }
  return false;
}

Move* Planner::blendPartner(double dt) {
  if (queue_.size() < 2) return nullptr;
  Move& a = *queue_[0];
  Move& b = *queue_[1];
  if (b.exec.state.started()) {
    b.exec.move_time += dt;
    b.exec.profile_time += dt;
    return &b;
  }
  if (a.speed || !a.geometry.path || a.exec.state.braking() || b.plan.overlap_cycles <= 0 ||
      !b.geometry.path)
    return nullptr;
  const double start = a.exec.profile.totalDuration() - b.plan.overlap_cycles * cycle_;
  if (a.exec.profile_time <= start + kTimeEpsilon) return nullptr;
  ++events_;
  pop_work_ |= kPopBlendStart;
  b.exec.state.start();
  b.exec.profile = b.plan.profile;
  // Starts from rest on this cycle even when its start passed unnoticed (a, slowed down while
  // it overlapped its own predecessor, ran past it): late is safe, a jump is not.
  b.exec.move_time = b.exec.profile_time = std::min(a.exec.profile_time - start, dt);
  b.exec.q_path = b.geometry.q_start;
  a.exec.q_path = q_hold_;
  b.exec.replanned = false;
  if (pendingDepth() >= look_ahead_) slideWindow();
  return &b;
}

bool Planner::sampleBlend(Move& a, Move& b, TrajectorySample& out) {
  MotionState sa = pathState(a);
  const bool done = a.exec.profile_time >= a.exec.profile.totalDuration() - kTimeEpsilon;
  if (done) sa = MotionState{a.exec.state.braking() ? sa.p : a.geometry.path->length(), 0.0, 0.0};
  MotionState sb = pathState(b);
  if (b.exec.state.braking() &&
      b.exec.profile_time >= b.exec.profile.totalDuration() - kTimeEpsilon) {
    sb.v = sb.a = 0.0;
    if (b.exec.state.pausing()) {
      b.exec.state.rest();
      ++events_;
    }
  }
  blendedSample(a, sa, b, sb, q_hold_, out);
  q_hold_ = out.q;
  return done;
}

void Planner::finishFront() {
  ++events_;
  history_.push_back(std::move(queue_.front()));
  queue_.erase(queue_.begin());
}

void Planner::hold(TrajectorySample& out) const {
  out = TrajectorySample{};
  if (history_.size() > history_from_) out.id = history_.back()->request().id;
  out.q = q_hold_;
  fillTool(chain_, out);
}

bool Planner::pop(double dt, TrajectorySample& out) {
  ++pops_;
  pop_work_ = 0;
  while (!queue_.empty()) {
    Move& m = *queue_.front();
    if (m.exec.state.paused()) {
      hold(out);
      return false;
    }
    if (!m.exec.state.started()) {
      pop_work_ |= kPopStart;
      activate(m);
      if (!m.geometry.path || m.geometry.unusable || m.geometry.path->length() <= 0.0) {
        m.geometry.q_end = q_hold_;
        finishFront();
        continue;
      }
      if (pendingDepth() >= look_ahead_) slideWindow();
    }
    m.exec.move_time += dt;
    m.exec.profile_time += dt;
    Move* next = blendPartner(dt);
    const bool done =
        next ? sampleBlend(m, *next, out) : (m.speed ? sampleSpeed(m, out) : samplePath(m, out));
    out.id = m.request().id;
    out.time = m.exec.move_time;
    out.velocity_mode = m.speed;
    if (done) {
      carry_ = next ? 0.0 : std::max(0.0, m.exec.profile_time - m.exec.profile.totalDuration());
      if (carry_ < kTimeEpsilon || carry_ >= dt) carry_ = 0.0;
      pop_work_ |= kPopFinish;
      finishFront();
      if (next && (next->exec.deferred_stop || next->exec.replan_pending)) {
        pop_work_ |= kPopDeferred;
        applyDeferred(*next);
      }
    }
    return true;
  }
  hold(out);
  return false;
}

}  // namespace planning
}  // namespace zemo
