#include "state/position_command.h"

#include <cmath>
#include <limits>

#include <Eigen/SVD>

#include "kinematics/forward.h"
#include "kinematics/inverse_numeric.h"

namespace zemo {

namespace {

// Gauss-Newton steps per cycle: a reference a cycle away converges in two or three.
constexpr int kIkIterations = 12;
// The descent aims this far inside the caller's tolerances, so the command does not sit on
// their edge and jitter from cycle to cycle.
constexpr double kIkTighten = 1e-3;

// The joint box of the descent: the model's range, widened to hold the measured joints (a
// seed outside the range must not be pulled in by the projection) and open where no range is
// known.
JointBox descentBox(const RobotModel& model, const JointVector& q_measured) {
  JointBox box;
  const double inf = std::numeric_limits<double>::infinity();
  for (int i = 0; i < kMaxDof; ++i) {
    const double lo = model.limits.lower[i];
    const double hi = model.limits.upper[i];
    if (!(hi > lo)) {
      box.lower[i] = -inf;
      box.upper[i] = inf;
      continue;
    }
    box.lower[i] = std::min(lo, q_measured[i]);
    box.upper[i] = std::max(hi, q_measured[i]);
  }
  return box;
}

// Records the first joint whose |rate| exceeds its limit beyond the margin; false for none.
bool findOverspeed(const JointVector& rate, const JointVector& limit, JointCommand& out) {
  for (int i = 0; i < kMaxDof; ++i) {
    if (limit[i] > 0.0 && std::abs(rate[i]) > (1.0 + kOverspeedMargin) * limit[i]) {
      out.overspeed_joint = i;
      out.overspeed_rate = rate[i];
      return true;
    }
  }
  return false;
}

}  // namespace

DampedInverse::DampedInverse(const Matrix6d& J) noexcept {
  const Eigen::JacobiSVD<Matrix6d> svd(J, Eigen::ComputeFullU | Eigen::ComputeFullV);
  U_ = svd.matrixU();
  V_ = svd.matrixV();
  const Vector6d s = svd.singularValues();
  for (int i = 0; i < 6; ++i) {
    double l2 = 0.0;
    if (s[i] < kRateDampingOnset) {
      const double r = s[i] / kRateDampingOnset;
      l2 = (1.0 - r * r) * kRateDampingMax * kRateDampingMax;
    }
    const double den = s[i] * s[i] + l2;
    gain_[i] = den > 0.0 ? s[i] / den : 0.0;
  }
}

JointVector DampedInverse::solve(const Vector6d& b) const noexcept {
  return V_ * gain_.cwiseProduct(U_.transpose() * b);
}

CommandStatus positionCommand(const RobotModel& model, const JointVector& q_measured,
                              const JointReference& ref, const PositionCommandSettings& settings,
                              JointCommand& out) noexcept {
  out.overspeed_joint = -1;
  switch (ref.kind) {
    case ReferenceKind::kNone:
      out.q = q_measured;
      out.qd.setZero();
      out.qdd.setZero();
      return CommandStatus::kNoReference;
    case ReferenceKind::kJoint:
      out.q = ref.q;
      out.qd = ref.qd;
      out.qdd = ref.qdd;
      return findOverspeed(out.qd, settings.speed_limit, out) ? CommandStatus::kOverspeed
                                                              : CommandStatus::kOk;
    case ReferenceKind::kCartesian:
      break;
  }

  const DHTable dh = compensated(model);
  const JointBox box = descentBox(model, q_measured);
  const PoseTolerance aim{kIkTighten * settings.position_tolerance,
                          kIkTighten * settings.orientation_tolerance};
  int budget = kIkIterations;
  solveLeastSquares(dh, model.T_flange_tool, ref.T_base_tcp, q_measured, box, aim, kIkIterations,
                    budget, out.q);

  FrameArray T;
  forwardFrames(dh, out.q, T);
  const Eigen::Isometry3d T_base_tcp = T[kMaxDof] * model.T_flange_tool;
  const Vector6d err = poseError(T_base_tcp, ref.T_base_tcp);
  if (!withinTolerance(err, {settings.position_tolerance, settings.orientation_tolerance})) {
    return CommandStatus::kUnreachable;
  }

  Matrix6d J;
  jacobianFromFrames(T, T_base_tcp.translation(), J);
  const DampedInverse inverse(J);
  out.qd = inverse.solve(ref.twist);
  out.qdd = inverse.solve(ref.accel - jacobianDotTimesQd(dh, out.q, out.qd, model.T_flange_tool));

  // A step far beyond what the joint can travel in one cycle means the pose was only reached by
  // swinging the arm through a singularity or onto another branch.
  if (findOverspeed((out.q - q_measured) / settings.period, settings.speed_limit, out) ||
      findOverspeed(out.qd, settings.speed_limit, out)) {
    return CommandStatus::kOverspeed;
  }
  return CommandStatus::kOk;
}

}  // namespace zemo
