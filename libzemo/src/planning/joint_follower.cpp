#include "planning/joint_follower.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zemo {
namespace planning {

namespace {

// Damping of the joint-rate solve [m^2]: negligible away from singularities, bounding the rates
// near them.
constexpr double kRateDamping = 1e-8;
constexpr int kFollowIterations = 12;
constexpr int kNewtonIterations = 6;
constexpr int kNewtonHalvings = 5;
// Newton steps that move a joint further than this from the known neighbour are left to the
// damped descent, which keeps to the neighbour's branch [rad].
constexpr double kNewtonReach = 0.5;
constexpr PoseTolerance kExact{1e-10, 1e-10};
constexpr PoseTolerance kFollowTolerance{1e-7, 1e-6};

// Refinement of a tool path's joint-rate samples. An interval is split while a joint's rate
// changes across it by more than kRateChange of its largest rate there, or the joint's travel
// over it differs from the trapezoid of the end rates by more than kChordMismatch of that: a
// peak between the samples shows in the travel, and the bound on the change keeps a rate that
// swings up and down inside an interval (its travel matching the trapezoid) from hiding a peak.
// Each test also allows a share of the path's largest rate (plus 1e-3 rad per unit s): a joint
// whose rate changes by a twentieth of that does not bind there.
constexpr double kRateChange = 0.3;
constexpr double kRateChangeFloor = 0.05;
constexpr double kChordMismatch = 0.005;
constexpr double kChordFloor = 0.003;
constexpr double kMinInterval = 1.0 / (1 << 24);  // of the path parameter's range
constexpr int kMaxRateSamples = 1024;
constexpr int kMaxInitialSteps = 64;
constexpr int kSplitDepth = 40;  // pending split points on top of the initial grid

Vector6d twistOf(const PoseSample& x) {
  Vector6d t;
  t << x.dp, x.w;
  return t;
}

Eigen::Isometry3d endOf(const Chain& chain, const FrameArray& T) {
  return T[kMaxDof] * chain.T_flange_tool;
}

// Newton steps on the pose error from `guess`, each halved until it lowers the error: near a
// singularity the joints that follow a path bend sharply and a full step overshoots. T receives
// the frames at q_out; false when the error does not come within kExact.
bool followNewton(const Chain& chain, const Eigen::Isometry3d& T_goal, const JointVector& guess,
                  JointVector& q_out, FrameArray& T) {
  FrameArray T_try;
  JointVector q = guess;
  forwardFrames(chain.dh, q, T);
  Vector6d e = poseError(endOf(chain, T), T_goal);
  double cost = e.squaredNorm();
  for (int it = 0; !withinTolerance(e, kExact); ++it) {
    if (it == kNewtonIterations) return false;
    Matrix6d J;
    jacobianFromFrames(T, endOf(chain, T).translation(), J);
    Vector6d dq;
    if (!solveSquare(J, e, dq)) return false;
    bool lowered = false;
    for (int h = 0; h <= kNewtonHalvings && !lowered; ++h, dq *= 0.5) {
      const JointVector q_try = q + dq;
      forwardFrames(chain.dh, q_try, T_try);
      const Vector6d e_try = poseError(endOf(chain, T_try), T_goal);
      if (e_try.squaredNorm() < cost) {  // also false on a NaN
        q = q_try;
        T = T_try;
        e = e_try;
        cost = e.squaredNorm();
        lowered = true;
      }
    }
    if (!lowered) return false;
  }
  q_out = q;
  return true;
}

// Joints reaching T_goal: Newton steps from `guess` (a prediction close to the solution), the
// damped descent from `seed` (joints known to lie on the path's branch) where they do not converge
// inside the range or leave the neighbourhood of the seed. T receives the frames at q_out.
bool follow(const Chain& chain, const Eigen::Isometry3d& T_goal, const JointVector& guess,
            const JointVector& seed, JointVector& q_out, FrameArray& T) {
  if (guess.allFinite() && followNewton(chain, T_goal, guess, q_out, T) &&
      insideRange(q_out, chain.range, 0.0) && (q_out - seed).cwiseAbs().maxCoeff() < kNewtonReach)
    return true;
  int budget = kFollowIterations;
  const bool hit = solveLeastSquares(chain.dh, chain.T_flange_tool, T_goal, seed, chain.range,
                                     kExact, kFollowIterations, budget, q_out);
  forwardFrames(chain.dh, q_out, T);
  // Near a singularity the descent slows down; a residual far below any tool tolerance is a hit.
  return hit || withinTolerance(poseError(endOf(chain, T), T_goal), kFollowTolerance);
}

// Joint rates per unit s for the tool twist per unit s, at the frames of the joints: undamped,
// the derivative of the joints that follow the path (a damped solve drops the part along a
// nearly lost direction, which is the part that grows near a singularity).
void ratesAt(const Chain& chain, const FrameArray& T, const Vector6d& twist, JointVector& dq) {
  Matrix6d J;
  jacobianFromFrames(T, (T[kMaxDof] * chain.T_flange_tool).translation(), J);
  Vector6d x;
  if (solveSquare(J, twist, x) && x.allFinite())
    dq = x;
  else
    dq.setConstant(std::numeric_limits<double>::infinity());
}

}  // namespace

Eigen::Isometry3d toolPose(const Chain& chain, const JointVector& q) {
  return forwardEnd(chain.dh, q, chain.T_flange_tool);
}

bool insideRange(const JointVector& q, const JointBox& range, double margin) {
  return ((q - range.lower).array() >= margin).all() && ((range.upper - q).array() >= margin).all();
}

bool followPose(const Chain& chain, const Eigen::Isometry3d& T_goal, const JointVector& seed,
                JointVector& q_out) {
  FrameArray unused;
  return follow(chain, T_goal, seed, seed, q_out, unused);
}

bool followPose(const Chain& chain, const Eigen::Isometry3d& T_goal, const JointVector& guess,
                const JointVector& seed, JointVector& q_out, FrameArray& T) {
  return follow(chain, T_goal, guess, seed, q_out, T);
}

void jointMotion(const Chain& chain, const JointVector& q, const Vector6d& xd, const Vector6d& xdd,
                 JointVector& qd, JointVector& qdd) {
  FrameArray T;
  forwardFrames(chain.dh, q, T);
  jointMotion(chain, T, xd, xdd, qd, qdd);
}

void jointMotion(const Chain& chain, const FrameArray& T, const Vector6d& xd, const Vector6d& xdd,
                 JointVector& qd, JointVector& qdd) {
  JointRates(chain, T).solve(xd, xdd, qd, qdd);
}

JointRates::JointRates(const Chain& chain, const FrameArray& T) : chain_(chain), T_(T) {
  jacobianFromFrames(T, endOf(chain, T).translation(), J_);
  Matrix6d JJt = J_ * J_.transpose();
  JJt.diagonal().array() += kRateDamping;
  solver_.compute(JJt);
}

void JointRates::solve(const Vector6d& xd, const Vector6d& xdd, JointVector& qd,
                       JointVector& qdd) const {
  qd = J_.transpose() * solver_.solve(xd);
  const Vector6d bias = jacobianDotTimesQd(T_, qd, chain_.T_flange_tool);
  qdd = J_.transpose() * solver_.solve(xdd - bias);
}

void toolMotion(const Chain& chain, const JointVector& q, const JointVector& qd,
                const JointVector& qdd, Eigen::Isometry3d& T, Vector6d& xd, Vector6d& xdd) {
  TwistArray tw, acc;
  frameMotions(chain.dh, q, qd, qdd, chain.T_flange_tool, tw, &acc);
  T = toolPose(chain, q);
  xd = tw[kMaxDof];
  xdd = acc[kMaxDof];
}

bool sampleJointRates(const Chain& chain, const Segment& segment, const JointVector& q_start,
                      int steps, PathRates& rates, JointVector& q_end) {
  struct Sample {
    double s = 0.0;
    JointVector q = JointVector::Zero(), dq = JointVector::Zero();
  };
  // The joints at s continued from `from` (predicted along its rates), and their rates there.
  auto solveAt = [&](double s, const Sample& from, const JointVector* curving, Sample& out) {
    PoseSample x;
    segment.poseAt(s, x);
    Eigen::Isometry3d T_goal = Eigen::Isometry3d::Identity();
    T_goal.linear() = x.R;
    T_goal.translation() = x.p;
    FrameArray T;
    const double ds = s - from.s;
    JointVector guess = from.q + from.dq * ds;
    if (curving) guess += 0.5 * ds * ds * *curving;
    if (!follow(chain, T_goal, guess, from.q, out.q, T)) return false;
    out.s = s;
    ratesAt(chain, T, twistOf(x), out.dq);
    return true;
  };
  // Whether the joint rates across [a, b] are resolved by their ends.
  auto resolved = [&rates](const Sample& a, const Sample& b) {
    const double largest = rates.joint.maxCoeff();
    const double h = b.s - a.s;
    for (int i = 0; i < kMaxDof; ++i) {
      const double chord = (b.q[i] - a.q[i]) / h;
      const double m = std::max({std::abs(a.dq[i]), std::abs(b.dq[i]), std::abs(chord)});
      if (!(std::abs(b.dq[i] - a.dq[i]) <= kRateChange * m + kRateChangeFloor * largest + 1e-3) ||
          !(std::abs(chord - 0.5 * (a.dq[i] + b.dq[i])) <=
            kChordMismatch * m + kChordFloor * largest + 1e-3))
        return false;
    }
    return true;
  };
  steps = std::clamp(steps, 1, kMaxInitialSteps);
  const double min_interval = kMinInterval * segment.length();
  rates.joint.setZero();
  Sample cur, next;
  cur.q = q_start;
  if (!solveAt(0.0, cur, nullptr, cur)) return false;
  JointVector curving = JointVector::Zero();
  bool curving_known = false;
  rates.joint = cur.dq.cwiseAbs();
  // Right ends of the intervals still to walk, the nearest on top; a split pushes a midpoint.
  std::array<double, kMaxInitialSteps + kSplitDepth> pending;
  int top = 0;
  for (int k = steps; k >= 1; --k) pending[top++] = segment.length() * k / steps;
  int samples = 1;
  while (top > 0) {
    const double s = pending[top - 1];
    const bool reached = solveAt(s, cur, curving_known ? &curving : nullptr, next);
    ++samples;
    const bool can_split = s - cur.s > 2.0 * min_interval && samples < kMaxRateSamples &&
                           top < static_cast<int>(pending.size());
    if (!reached || !resolved(cur, next)) {
      if (can_split) {
        pending[top++] = 0.5 * (cur.s + s);
        continue;
      }
      if (!reached) return false;
    }
    --top;
    // The travel over the interval bounds its largest rate from below: a branch that jumps
    // within the smallest interval shows as a rate beyond any joint's reach.
    rates.joint = rates.joint.cwiseMax(next.dq.cwiseAbs())
                      .cwiseMax((next.q - cur.q).cwiseAbs() / (next.s - cur.s));
    curving = (next.dq - cur.dq) / (next.s - cur.s);
    curving_known = curving.allFinite();
    cur = next;
  }
  q_end = cur.q;
  return true;
}

}  // namespace planning
}  // namespace zemo
