/*
 * Keeps the robot state and turns it into joint commands. Each rs* method takes state_mutex_,
 * returns requireModel's code when no model is loaded, and checks that its input arrays hold only
 * finite values. The update methods store joint motion, currents, temperatures, friction,
 * force-torque readings, observer gains, the reference and the goal wrench in state_.
 * rsUpdateJointCT also runs the momentum observer, whose residual is read later by
 * rsDetectRobotCollision and rsGetExternalForceEstimate. rsCalJointCommand branches on
 * control_.mc.type: the torque laws (JOINT_TOR, IMP) return torques in q; the other modes follow
 * the stored reference, with ADM adding an admittance offset.
 */
#include "runtime/zemo_library.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>

#include "runtime/convert.h"
#include "control/cartesian_impedance.h"
#include "control/joint_torque_law.h"
#include "kinematics/forward.h"
#include "state/position_command.h"
#include "state/robot_state.h"

namespace zemo {
namespace runtime {
namespace {

// Empty when all n values are finite (and not negative if asked); else what is wrong.
std::string checkValues(const char* name, const double* v, int n, bool non_negative = false) {
  // Only the first offending index is reported. For example, {1, NaN, -2} stops at index 1.
  for (int i = 0; i < n; ++i) {
    // A value passes when it is finite and, if non_negative is set, not below zero. -0.0 passes
    // because -0.0 < 0.0 is false.
    if (std::isfinite(v[i]) && !(non_negative && v[i] < 0.0)) continue;
    std::ostringstream s;
    s << name << "[" << i << "] = " << v[i]
      << (std::isfinite(v[i]) ? " must not be negative" : " is not finite");
    return s.str();
  }
  return {};
}

// These are integer forms of CoordType, so that a value cast from the caller can be range-checked
// before it is trusted as an enumerator.
constexpr int kBase = static_cast<int>(CoordType::BASE);
constexpr int kTool = static_cast<int>(CoordType::TOOL);
constexpr int kUser = static_cast<int>(CoordType::USER);
constexpr int kJoint = static_cast<int>(CoordType::JOINT);

// The joint-torque law's input from the state and the settings: damping and stiffness of the
// joint space, the speed limit set (else the model's), and the goal wrench at the tool point
// with the axes of its frame (TOOL: the tool's at the measured joints, turned by the frame given;
// USER: the frame's), turned into the base.
JointTorqueInput jointTorqueInput(const RobotModel& model, const RobotStateData& state,
                                  const ControlParameters& control) {
  JointTorqueInput in;
  in.q = state.q;
  in.qd = state.qd;
  in.qdd = state.qdd;
  in.temperature = state.temperature;
  // Only a joint reference reaches the torque law here. A Cartesian reference enters only through
  // applyCartesianImpedance in IMP mode.
  if (state.reference.kind == ReferenceKind::kJoint) {
    in.has_reference = true;
    in.q_ref = state.reference.q;
    in.qd_ref = state.reference.qd;
  }
  // Index 0 of fc.space is read as the joint-space gains; rsCalJointCommand reads index 1 as the
  // Cartesian gains.
  const ForceControlSpaceParams& joint = control.fc.space[0];
  for (int i = 0; i < kMaxDof; ++i) {
    in.damping[i] = joint.damp[i];
    in.stiffness[i] = joint.stiffness[i];
    const double set = control.mc.max_joint_speed[i];
    // A setting of zero or below falls back to the model's limit. For example, set = 0 takes
    // model.limits.velocity[i].
    in.speed_limit[i] = set > 0.0 ? set : model.limits.velocity[i];
  }
  const GoalForce& goal = state.goal;
  // For BASE, R stays the identity, so the wrench passes through unrotated.
  Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  switch (goal.frame) {
    case WrenchFrame::kJoint:
      // A JOINT goal holds per-joint torques. It is copied as is and goal_wrench_base is left as
      // constructed.
      in.goal_joint_torque = goal.wrench;
      return in;
    case WrenchFrame::kBase:
      break;
    case WrenchFrame::kTool:
      // This is the tool's orientation from forward kinematics at the measured joints, followed by
      // the rotation of the given frame.
      R = forwardEnd(compensated(model), state.q, model.T_flange_tool).linear() *
          goal.T_frame.linear();
      break;
    case WrenchFrame::kUser:
      R = goal.T_frame.linear();
      break;
  }
  // The force half and the moment half are rotated by the same R. The moment is not shifted to
  // another point.
  in.goal_wrench_base << R * goal.wrench.head<3>(), R * goal.wrench.tail<3>();
  return in;
}

}  // namespace

int ZemoLibrary::rsInitialRobotState() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("rsInitialRobotState")) return ret;
  // The admittance state is cleared as well, so the next ADM cycle begins from a default state.
  resetState(state_);
  admittance_state_ = AdmittanceState{};
  return E_STA_NO_ERROR;
}

int ZemoLibrary::rsUpdateJointPVA(const RLJntArray& q, const RLJntArray& qd, const RLJntArray& qdd,
                                  const bool& flag) {
  const char* op = "rsUpdateJointPVA";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  // Positions are always checked. Velocities and accelerations are checked only when they are
  // going to be stored.
  std::string why = checkValues("q", q.data(), kMaxDof);
  if (!why.empty()) {
    logError(op, why);
    return E_ERR_ERROR;
  }
  // With flag set, qd and qdd are neither checked nor stored; the control period is passed along
  // with the positions.
  if (flag) {
    setJointPosition(state_, toJoints(q), control_.mc.period);
    return E_STA_NO_ERROR;
  }
  why = checkValues("qd", qd.data(), kMaxDof);
  if (!why.empty()) {
    logError(op, why);
    // Velocity and acceleration faults have their own return codes, unlike position faults, which
    // return E_ERR_ERROR.
    return E_STA_INVALID_VELOCITY_FEEDBACK;
  }
  why = checkValues("qdd", qdd.data(), kMaxDof);
  if (!why.empty()) {
    logError(op, why);
    return E_STA_INVALID_ACCELERATION_FEEDBACK;
  }
  setJointMotion(state_, toJoints(q), toJoints(qd), toJoints(qdd));
  return E_STA_NO_ERROR;
}

int ZemoLibrary::rsUpdateJointCT(const RLJntArray& current, const RLJntArray& temperature,
                                 const RLJntArray& friction) {
  const char* op = "rsUpdateJointCT";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  // All three arrays are checked before anything is stored, so a bad array leaves the state
  // unchanged. The first failure found is the one reported.
  std::string why = checkValues("current", current.data(), kMaxDof);
  if (why.empty()) why = checkValues("temperature", temperature.data(), kMaxDof);
  if (why.empty()) why = checkValues("friction", friction.data(), kMaxDof);
  if (!why.empty()) {
    logError(op, why);
    return E_ERR_ERROR;
  }
  state_.torque = toJoints(current);
  state_.temperature = toJoints(temperature);
  state_.friction = toJoints(friction);
  // The observer combines the torque just stored with state_.q and state_.qd as last set by
  // rsUpdateJointPVA.
  observeMomentum(model_, state_.q, state_.qd, state_.torque, state_.temperature,
                  state_.observer_gain, control_.mc.period, state_.observer);
  return E_STA_NO_ERROR;
}

int ZemoLibrary::rsUpdateFTSensorData(const FTSensorType& sensor, const double* data) {
  const char* op = "rsUpdateFTSensorData";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  const int site = static_cast<int>(sensor);
  // site indexes state_.sensor directly, so any value outside [0, kSensorSites) is refused before
  // that happens.
  if (site < 0 || site >= kSensorSites) {
    logError(op, "sensor = " + std::to_string(site) + " is no sensor type (END, BASE, JOINT)");
    return E_ERR_ERROR;
  }
  // The null check comes first because checkValues reads six values from data.
  const std::string why = data ? checkValues("data", data, 6) : "data is a null pointer";
  if (!why.empty()) {
    logError(op, why);
    return E_ERR_ERROR;
  }
  SensorReading& reading = state_.sensor[site];
  // The six values are copied into the reading; the caller's buffer is not kept.
  reading.values = Eigen::Map<const Vector6d>(data);
  reading.valid = true;
  return E_STA_NO_ERROR;
}

int ZemoLibrary::rsSetExternalForceEstimationGain(const RLJntArray& gain) {
  const char* op = "rsSetExternalForceEstimationGain";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  // Zero switches a joint's estimate off; a negative gain would make the observer diverge.
  const std::string why = checkValues("gain", gain.data(), kMaxDof, true);
  if (!why.empty()) {
    logError(op, why);
    return E_ERR_ERROR;
  }
  state_.observer_gain = toJoints(gain);
  return E_STA_NO_ERROR;
}

RLWrench ZemoLibrary::rsGetTCPWrench() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  // Without a model this returns a value-initialized wrench, whereas rsGetExternalForceEstimate
  // returns NaN in that case.
  if (requireModel("rsGetTCPWrench")) return {};
  return fromVector6(tcpWrench(model_, state_));
}

int ZemoLibrary::rsSetRefTraj(const CoordType& type, const RLPose& frame, const double* q,
                              const double* qd, const double* qdd) {
  const char* op = "rsSetRefTraj";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  const int space = static_cast<int>(type);
  // TOOL is refused with a message of its own; any other value outside BASE, USER and JOINT is
  // reported as no frame type.
  if (space != kBase && space != kUser && space != kJoint) {
    logError(op, "type = " + std::to_string(space) +
                     (space == kTool ? ": a reference cannot be given in the moving tool frame"
                                     : " is no frame type (BASE, USER, JOINT)"));
    return E_STA_INVALID_FRAME;
  }
  // A null q clears the reference. rsCalJointCommand then reports E_STA_NO_REF_TRAJECTORY.
  if (!q) {
    state_.reference = JointReference{};
    return E_STA_NO_ERROR;
  }
  // A joint reference has model_.dof values; a Cartesian pose has six.
  const int n = space == kJoint ? static_cast<int>(model_.dof) : 6;
  std::string why = checkValues("positions", q, n);
  if (why.empty() && qd) why = checkValues("velocities", qd, n);
  if (why.empty() && qdd) why = checkValues("accelerations", qdd, n);
  // The frame is used by USER references only, but a non-finite one is refused for every type.
  if (why.empty()) why = checkValues("frame", frame.data(), 6);
  // A joint reference is a set-point: like the planner's, it must lie in the joint range.
  if (why.empty() && space == kJoint) {
    // Only joint references are range-checked here. A Cartesian pose is tested for reachability
    // when rsCalJointCommand computes the command.
    const JointBox range = jointRange();
    why = checks::withinRange("positions", Eigen::Map<const JointVector>(q), range.lower,
                              range.upper);
  }
  if (!why.empty()) {
    logError(op, why);
    return E_STA_INVALID_REF_TRAJECTORY;
  }
  // Missing rates mean the reference stands still.
  JointVector p = JointVector::Zero(), v = JointVector::Zero(), a = JointVector::Zero();
  // Entries from n up to kMaxDof stay zero.
  for (int i = 0; i < n; ++i) {
    p[i] = q[i];
    if (qd) v[i] = qd[i];
    if (qdd) a[i] = qdd[i];
  }
  JointReference& ref = state_.reference;
  if (space == kJoint) {
    // The whole reference is reset, so no field of an earlier reference survives into the joint
    // one.
    ref = JointReference{};
    ref.kind = ReferenceKind::kJoint;
    ref.q = p;
    ref.qd = v;
    ref.qdd = a;
    return E_STA_NO_ERROR;
  }
  const Eigen::Isometry3d T_base_ref =
      space == kUser ? toTransform(frame) : Eigen::Isometry3d::Identity();
  ref.kind = ReferenceKind::kCartesian;
  // The pose, given in the frame, is mapped into the base. The rates are only rotated into base
  // axes.
  ref.T_base_tcp = T_base_ref * poseToTransform(p);
  ref.twist << T_base_ref.linear() * v.head<3>(), T_base_ref.linear() * v.tail<3>();
  ref.accel << T_base_ref.linear() * a.head<3>(), T_base_ref.linear() * a.tail<3>();
  return E_STA_NO_ERROR;
}

int ZemoLibrary::rsSetGoalForce(const CoordType& type, const RLPose& frame, const RLWrench& force) {
  const char* op = "rsSetGoalForce";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  const int space = static_cast<int>(type);
  // Every integer from BASE to JOINT is accepted, and the value is cast directly to WrenchFrame,
  // so the two enums are taken to share their numbering.
  if (space < kBase || space > kJoint) {
    logError(op, "type = " + std::to_string(space) + " is no frame type (BASE, TOOL, USER, JOINT)");
    return E_STA_INVALID_FRAME;
  }
  // The frame is checked for every type, even those that do not use it. A bad frame returns
  // E_STA_INVALID_FRAME, while a bad force returns E_ERR_ERROR.
  std::string why = checkValues("frame", frame.data(), 6);
  if (!why.empty()) {
    logError(op, why);
    return E_STA_INVALID_FRAME;
  }
  why = checkValues("force", force.data(), 6);
  if (!why.empty()) {
    logError(op, why);
    return E_ERR_ERROR;
  }
  // The goal is only stored here. It is read by jointTorqueInput, so it acts in the JOINT_TOR and
  // IMP modes.
  state_.goal.frame = static_cast<WrenchFrame>(space);
  state_.goal.T_frame = toTransform(frame);
  state_.goal.wrench = toVector6(force);
  return E_STA_NO_ERROR;
}

int ZemoLibrary::rsCalJointCommand(RLJntArray& q, RLJntArray& qd, RLJntArray& qdd,
                                   const Array2d& tolerance) {
  const char* op = "rsCalJointCommand";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  // tolerance[0] is a distance and tolerance[1] an angle. Both are checked in every mode,
  // including the torque modes, which do not use them. NaN fails the check.
  for (int i = 0; i < 2; ++i) {
    if (std::isfinite(tolerance[i]) && tolerance[i] > 0.0) continue;
    std::ostringstream s;
    s << "tolerance[" << i << "] = " << tolerance[i] << " must be a positive "
      << (i == 0 ? "distance [m]" : "angle [rad]");
    logError(op, s.str());
    return E_ERR_ERROR;
  }
  if (control_.mc.type == JOINT_TOR || control_.mc.type == IMP) {
    // q receives the torque command; the rates keep the measured motion.
    JointTorqueInput in = jointTorqueInput(model_, state_, control_);
    if (control_.mc.type == IMP) {
      const JointReference& r = state_.reference;
      ToolReference ref;
      // A joint reference is turned into a tool reference. With no reference, ref stays
      // default-constructed.
      if (r.kind == ReferenceKind::kJoint) ref = toolReferenceOf(model_, r.q, r.qd);
      if (r.kind == ReferenceKind::kCartesian) ref = {true, r.T_base_tcp, r.twist};
      const ForceControlSpaceParams& cart = control_.fc.space[1];
      applyCartesianImpedance(model_, ref, Eigen::Map<const Vector6d>(cart.stiffness.data()),
                              Eigen::Map<const Vector6d>(cart.damp.data()), in);
    }
    q = fromJoints(jointTorqueCommand(model_, in));
    qd = fromJoints(state_.qd);
    qdd = fromJoints(state_.qdd);
    // The torque is written even without a reference; only the return code tells the two cases
    // apart.
    return state_.reference.kind == ReferenceKind::kNone ? E_STA_NO_REF_TRAJECTORY : E_STA_NO_ERROR;
  }
  const bool admittance = control_.mc.type == ADM;
  // Leaving ADM clears the admittance state, so re-entering the mode starts from a default state.
  if (!admittance) admittance_state_ = AdmittanceState{};
  AdmittanceSettings adm;
  if (admittance) {
    const ForceControlSpaceParams& cart = control_.fc.space[1];
    for (int i = 0; i < 6; ++i) {
      adm.stiffness[i] = cart.stiffness[i];
      adm.damping[i] = cart.damp[i];
      const double cap = control_.fc.max_adjust_speed[i];
      adm.max_rate[i] = cap > 0.0 ? cap : kAdmittanceDefaultRate[i];
    }
    // Zero or NaN damping in any direction is refused, as is a negative or NaN stiffness.
    if (!(adm.damping.array() > 0.0).all() || !(adm.stiffness.array() >= 0.0).all()) {
      logError(op,
               "admittance needs a positive Cartesian damping and a stiffness of at least zero "
               "in every direction (fcSetDamp, fcSetStiffness), have damping " +
                   listValues(cart.damp) + ", stiffness " + listValues(cart.stiffness));
      return E_ERR_ERROR;
    }
  }

  PositionCommandSettings settings;
  settings.position_tolerance = tolerance[0];
  settings.orientation_tolerance = tolerance[1];
  settings.period = control_.mc.period;
  for (int i = 0; i < kMaxDof; ++i) {
    const double set = control_.mc.max_joint_speed[i];
    settings.speed_limit[i] = set > 0.0 ? set : model_.limits.velocity[i];
  }
  JointCommand cmd;
  // On kUnreachable and kOverspeed the method returns before writing q, qd and qdd, so the
  // caller's arrays keep their values.
  const CommandStatus status = positionCommand(model_, state_.q, state_.reference, settings, cmd);
  if (status == CommandStatus::kUnreachable) {
    logError(op, "no joint position near " + listValues(fromJoints(state_.q)) +
                     " reaches the reference pose within " + listValues(tolerance));
    return E_STA_INVALID_REF_TRAJECTORY;
  }
  if (status == CommandStatus::kOverspeed) {
    std::ostringstream s;
    // The joint is reported 1-based.
    s << "joint " << cmd.overspeed_joint + 1 << " would move at " << cmd.overspeed_rate
      << " rad/s, limit " << settings.speed_limit[cmd.overspeed_joint] << " rad/s";
    logError(op, s.str());
    return E_STA_JOINT_OVERSPEED_PROTECTION;
  }
  if (admittance) {
    // Without a reference the arm yields about where the mode started.
    if (status == CommandStatus::kNoReference && admittance_state_.started)
      cmd.q = admittance_state_.anchor;
    // On the first admittance cycle there is no earlier commanded velocity, so the planned
    // velocity stands in for it.
    const JointVector previous_qd = admittance_state_.started ? admittance_state_.qd_cmd : cmd.qd;
    const Eigen::Isometry3d T_tool =
        forwardEnd(kinematicTable(model_, true), state_.q, model_.T_flange_tool);
    // The TCP wrench is treated as expressed in tool axes and rotated into base axes for the
    // admittance law.
    const Wrench f_tool = tcpWrench(model_, state_);
    Vector6d f_base;
    f_base << T_tool.linear() * f_tool.head<3>(), T_tool.linear() * f_tool.tail<3>();
    OffsetCommand moved;
    if (!admittanceCommand(model_, cmd.q, cmd.qd, f_base, adm, settings.period, admittance_state_,
                           moved)) {
      logError(op, "no joint position near " + listValues(fromJoints(admittance_state_.q_cmd)) +
                       " reaches the reference pose moved by the admittance offset " +
                       listValues(admittance_state_.offset));
      return E_STA_INVALID_REF_TRAJECTORY;
    }
    // The speed check is repeated on the velocities after the admittance offset is applied.
    for (int j = 0; j < model_.dof; ++j)
      if (std::abs(moved.qd[j]) > settings.speed_limit[j]) {
        std::ostringstream s;
        s << "joint " << j + 1 << " would move at " << moved.qd[j]
          << " rad/s under admittance, limit " << settings.speed_limit[j] << " rad/s";
        logError(op, s.str());
        return E_STA_JOINT_OVERSPEED_PROTECTION;
      }
    // The acceleration is a finite difference. For example, 0.10 to 0.12 rad/s over a 0.004 s
    // period gives 5 rad/s².
    cmd.qdd = (moved.qd - previous_qd) / settings.period;
    cmd.q = moved.q;
    cmd.qd = moved.qd;
  }
  q = fromJoints(cmd.q);
  qd = fromJoints(cmd.qd);
  qdd = fromJoints(cmd.qdd);
  // With no reference the command is still written, and the status code reports that no reference
  // was set.
  return status == CommandStatus::kNoReference ? E_STA_NO_REF_TRAJECTORY : E_STA_NO_ERROR;
}

int ZemoLibrary::rsDetectRobotCollision(const RLJntArray& collision_threshold,
                                        JointCollisionResult& result) {
  const char* op = "rsDetectRobotCollision";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  // Only the first dof thresholds are checked, and they must not be negative.
  const std::string why = checkValues("collision_threshold", collision_threshold.data(),
                                      static_cast<int>(model_.dof), true);
  if (!why.empty()) {
    logError(op, why);
    return E_ERR_ERROR;
  }
  const int dof = static_cast<int>(model_.dof);
  // The residual compared here is the one last updated by rsUpdateJointCT. The result is also kept
  // in state_.collision.
  detectCollision(state_.observer.residual, toJoints(collision_threshold), dof, state_.collision);
  result.collision = state_.collision.collision;
  // Flags are returned for the first dof joints only, while contact_torque carries every kMaxDof
  // entry.
  result.collision_flag.assign(state_.collision.joint.begin(),
                               state_.collision.joint.begin() + dof);
  result.contact_torque = fromJoints(state_.observer.residual);
  return E_STA_NO_ERROR;
}

// Without a model there is no estimate: NaN, so that it cannot pass for a measured zero torque.
RLJntArray ZemoLibrary::rsGetExternalForceEstimate() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  RLJntArray estimate;
  estimate.fill(std::numeric_limits<double>::quiet_NaN());
  if (requireModel("rsGetExternalForceEstimate")) return estimate;
  return fromJoints(state_.observer.residual);
}

}  // namespace runtime
}  // namespace zemo
