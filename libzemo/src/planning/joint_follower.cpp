#include "planning/joint_follower.h"

#include <algorithm>
#include <cmath>

namespace zemo {
namespace planning {

namespace {

// Damping of the joint-rate solve [m^2]: negligible away from singularities, bounding the rates
// near them.
constexpr double kRateDamping = 1e-8;
constexpr int kFollowIterations = 12;
constexpr PoseTolerance kFollowTolerance{1e-7, 1e-6};

Vector6d twistOf(const PoseSample& x) {
  Vector6d t;
  t << x.dp, x.w;
  return t;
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
  const PoseTolerance tol{1e-10, 1e-10};
  int budget = kFollowIterations;
  if (solveLeastSquares(chain.dh, chain.T_flange_tool, T_goal, seed, chain.range, tol,
                        kFollowIterations, budget, q_out))
    return true;
  // Near a singularity the descent slows down; a residual far below any tool tolerance is a hit.
  return withinTolerance(poseError(toolPose(chain, q_out), T_goal), kFollowTolerance);
}

void jointMotion(const Chain& chain, const JointVector& q, const Vector6d& xd, const Vector6d& xdd,
                 JointVector& qd, JointVector& qdd) {
  Matrix6d J;
  jacobian(chain.dh, q, chain.T_flange_tool, J);
  Matrix6d JJt = J * J.transpose();
  JJt.diagonal().array() += kRateDamping;
  const Eigen::LDLT<Matrix6d> solver(JJt);
  qd = J.transpose() * solver.solve(xd);
  const Vector6d bias = jacobianDotTimesQd(chain.dh, q, qd, chain.T_flange_tool);
  qdd = J.transpose() * solver.solve(xdd - bias);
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
  rates.joint.setZero();
  JointVector q = q_start;
  PoseSample x;
  for (int k = 0; k <= steps; ++k) {
    const double s = segment.length() * k / steps;
    segment.poseAt(s, x);
    Eigen::Isometry3d T_goal = Eigen::Isometry3d::Identity();
    T_goal.linear() = x.R;
    T_goal.translation() = x.p;
    JointVector q_next;
    if (!followPose(chain, T_goal, q, q_next)) return false;
    q = q_next;
    JointVector dq, unused;
    jointMotion(chain, q, twistOf(x), Vector6d::Zero(), dq, unused);
    rates.joint = rates.joint.cwiseMax(dq.cwiseAbs());
  }
  q_end = q;
  return true;
}

}  // namespace planning
}  // namespace zemo
