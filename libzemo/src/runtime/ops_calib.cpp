// Calibration and identification: interface records converted once, inputs validated here,
// the kernels of calibration/ doing the work. A refused call leaves its outputs untouched.
#include <string>
#include <vector>

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/SVD>

#include "calibration/dynamic_identification.h"
#include "calibration/dynamic_regressor.h"
#include "calibration/excitation_trajectory.h"
#include "calibration/frame_teaching.h"
#include "calibration/kinematic_calibration.h"
#include "calibration/ft_sensor_payload.h"
#include "kinematics/forward.h"
#include "runtime/convert.h"
#include "runtime/zemo_library.h"

namespace zemo {
namespace runtime {
namespace {

// Base-frame transforms of the poses; the reason of a refusal, empty if none.
std::string toTransforms(const std::vector<RLPose>& poses, const char* name,
                         std::vector<Eigen::Isometry3d>& T) {
  // T is cleared first, so after a refusal it holds only the poses before the bad one. Every
  // caller tests the returned reason before reading T.
  T.clear();
  for (std::size_t k = 0; k < poses.size(); ++k) {
    // The first pose holding a value that is not finite stops the conversion, and its index goes
    // into the reason.
    if (!allFinite(poses[k]))
      return std::string(name) + "[" + std::to_string(k) + "] not finite: " + listValues(poses[k]);
    T.push_back(toTransform(poses[k]));
  }
  return {};
}

}  // namespace

int ZemoLibrary::calibUserFrameInBase(const CoordCalibMethod& method,
                                      const std::vector<RLPose>& T_b_points, RLPose& T_b_user) {
  const char* op = "calibUserFrameInBase";
  // Only the translations of the three poses are used. The first one is the origin, and the other
  // two fix the axis and the plane as frameFromThreePoints decides for the method.
  if (T_b_points.size() != 3) {
    logError(op, "T_b_points needs 3 poses (origin, axis point, plane point), got " +
                     std::to_string(T_b_points.size()));
    return E_DIMENSION_DISMATCH;
  }
  std::vector<Eigen::Isometry3d> T;
  std::string error = toTransforms(T_b_points, "T_b_points", T);
  Eigen::Matrix3d R;
  // The kernel runs only when every pose converted. The reason from either step reaches the log
  // below, together with the method number.
  if (error.empty() &&
      calibration::frameFromThreePoints(method, T[0].translation(), T[1].translation(),
                                        T[2].translation(), R, error)) {
    // The frame takes its rotation from the kernel and its origin from the first point. T_b_user
    // is written only on this path.
    Eigen::Isometry3d T_b_u = Eigen::Isometry3d::Identity();
    T_b_u.linear() = R;
    T_b_u.translation() = T[0].translation();
    T_b_user = fromTransform(T_b_u);
    return E_NO_ERROR;
  }
  logError(op, "method " + std::to_string(static_cast<int>(method)) + ": " + error);
  return E_ERR_ERROR;
}

int ZemoLibrary::calibToolPosInFlange(const std::vector<RLPose>& T_b_f, Array3d& P_f_t,
                                      double& error_out) {
  const char* op = "calibToolPosInFlange";
  std::vector<Eigen::Isometry3d> T;
  std::string error = toTransforms(T_b_f, "T_b_f", T);
  calibration::ToolPointFit fit;
  // There is no count check here; toolPointInFlange judges the pose set. A failure with fewer than
  // three poses is reported below as a dimension mismatch instead of a general error.
  if (error.empty() && calibration::toolPointInFlange(T, fit, error)) {
    P_f_t = fromVector3(fit.t_flange);
    error_out = fit.residual_rms;
    return E_NO_ERROR;
  }
  logError(op, error);
  return T_b_f.size() < 3 ? E_DIMENSION_DISMATCH : E_ERR_ERROR;
}

int ZemoLibrary::calibToolOriInFlange(const CoordCalibMethod& method,
                                      const std::vector<RLPose>& T_b_f, Array3d& rpy_f_t) {
  const char* op = "calibToolOriInFlange";
  if (T_b_f.size() != 3) {
    logError(op, "T_b_f needs 3 flange poses, got " + std::to_string(T_b_f.size()));
    return E_DIMENSION_DISMATCH;
  }
  std::vector<Eigen::Isometry3d> T;
  std::string error = toTransforms(T_b_f, "T_b_f", T);
  Eigen::Matrix3d R;
  // The fitted rotation is returned as roll, pitch and yaw angles from rotationToRpy.
  if (error.empty() && calibration::toolOrientationInFlange(method, T, R, error)) {
    rpy_f_t = fromVector3(rotationToRpy(R));
    return E_NO_ERROR;
  }
  logError(op, "method " + std::to_string(static_cast<int>(method)) + ": " + error);
  return E_ERR_ERROR;
}

int ZemoLibrary::calibToolWithFTSensor(const std::vector<RLPose>& T_b_f,
                                       const std::vector<RLWrench>& wrenches,
                                       FtSensorCalibResult& result) {
  const char* op = "calibToolWithFTSensor";
  // A nonzero code from requireModel is returned as it is. The identification needs the model's
  // sensor mount and gravity.
  if (const int ret = requireModel(op)) return ret;
  // Pose k and wrench k form one reading, so the two lists must have the same length.
  if (T_b_f.size() != wrenches.size() || T_b_f.size() < 3) {
    logError(op, "needs one wrench per flange pose and at least 3 of each, got " +
                     std::to_string(T_b_f.size()) + " poses and " +
                     std::to_string(wrenches.size()) + " wrenches");
    return E_DIMENSION_DISMATCH;
  }
  std::vector<Eigen::Isometry3d> T;
  std::string error = toTransforms(T_b_f, "T_b_f", T);
  std::vector<Vector6d> W;
  // The loop condition stops after the first wrench that is not finite. The non-empty error then
  // skips the identification.
  for (std::size_t k = 0; error.empty() && k < wrenches.size(); ++k) {
    if (!allFinite(wrenches[k]))
      error = "wrenches[" + std::to_string(k) + "] not finite: " + listValues(wrenches[k]);
    W.push_back(toVector6(wrenches[k]));
  }
  calibration::FtSensorPayload id;
  // Only the gravity magnitude is passed in. The direction comes back as the weight in base
  // coordinates, and the tilt below is derived from it.
  if (!error.empty() || !calibration::identifyFtSensorPayload(T, W, model_.T_flange_sensor,
                                                              model_.gravity.norm(), id, error)) {
    logError(op, error);
    return E_ERR_ERROR;
  }
  result.offset = fromVector6(id.offset);
  // The payload as the model takes it (mdlSetToolInertia): centre in flange coordinates. Static
  // readings do not see its inertia tensor.
  result.inertia = RLInertia{};
  // mhi false marks the centre form. Only mass and centre are set, so the tensor fields keep the
  // record's defaults.
  result.inertia.mhi = false;
  result.inertia.mass = id.mass;
  result.inertia.center = fromVector3(id.centre_flange);
  const Eigen::Vector2d tilt = calibration::baseTiltFromWeight(id.weight_base);
  result.angle = {tilt.x(), tilt.y()};
  // The fit's residuals are given force first, then moment, each as maximum, mean and RMS.
  result.error = {{id.force_residual_max, id.force_residual_mean, id.force_residual_rms},
                  {id.moment_residual_max, id.moment_residual_mean, id.moment_residual_rms}};
  return E_NO_ERROR;
}

using collision::GeometryStatus;

namespace {

// The moved joints and their bounds from a configuration; empty bounds take the model's joint
// range and speed limit, and kDefaultAccelerationPerSpeed times that limit per second.
constexpr double kDefaultAccelerationPerSpeed = 2.0;  // [1/s]

// What every operation taking a configuration checks, whichever fields it uses: the type is one
// of the identification types, move_axis holds distinct joint indices of the arm, every number
// is finite and the trajectory settings are within their bounds. Empty when acceptable.
std::string checkCalibConfig(const CalibConfig& config, int dof) {
  // Only the five identification types pass; any other value is refused before the other fields
  // are looked at.
  switch (config.type) {
    case BODY_JNT_CURRENT:
    case BODY_BASE_SENSOR:
    case BODY_INT_EXT:
    case TOOL_JNT_CURRENT:
    case TOOL_END_SENSOR:
      break;
    default:
      return checks::reason("type", static_cast<int>(config.type),
                            "is not an identification type (10, 20, 30, 40 or 50)");
  }
  const std::size_t n = config.move_axis.size();
  // Each index must name a joint of the model; with dof 6 the allowed range is 0 to 5.
  for (int axis : config.move_axis)
    if (axis < 0 || axis >= dof)
      return "move_axis holds " + std::to_string(axis) + ", not a joint index (0 to " +
             std::to_string(dof - 1) + ")";
  // The pairwise comparison reports the first repeated joint it finds.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = i + 1; k < n; ++k)
      if (config.move_axis[i] == config.move_axis[k])
        return "move_axis names joint " + std::to_string(config.move_axis[i]) + " twice";
  // Each pair ties a field to its name for the reason. A non-empty answer from checks::finite
  // stops the check at that field.
  for (const auto& [v, name] : {std::pair{&config.init_joint, "init_joint"},
                                std::pair{&config.upper_joint_bound, "upper_joint_bound"},
                                std::pair{&config.lower_joint_bound, "lower_joint_bound"},
                                std::pair{&config.upper_cartesian_bound, "upper_cartesian_bound"},
                                std::pair{&config.lower_cartesian_bound, "lower_cartesian_bound"},
                                std::pair{&config.max_velocity, "max_velocity"},
                                std::pair{&config.max_acceleration, "max_acceleration"}})
    if (std::string bad = checks::finite(name, *v); !bad.empty()) return bad;
  // fourier_order_number becomes the harmonic count of the design; values from 1 to 50 are
  // accepted.
  if (config.fourier_order_number < 1 || config.fourier_order_number > 50)
    return "fourier_order_number = " + std::to_string(config.fourier_order_number) +
           " outside 1 to 50";
  if (!isPositiveFinite(config.fourier_period))
    return "fourier_period = " + std::to_string(config.fourier_period) + " is not positive";
  if (config.traj_cycle < 1)
    return "traj_cycle = " + std::to_string(config.traj_cycle) + " below 1";
  if (!isPositiveFinite(config.sample_frequency))
    return "sample_frequency = " + std::to_string(config.sample_frequency) + " is not positive";
  // A trajectory is a recording plan, not a stream: at most kMaxValuesPerCall rows.
  if (config.traj_cycle * config.fourier_period * config.sample_frequency > kMaxValuesPerCall)
    return "traj_cycle x fourier_period x sample_frequency exceeds a million samples";
  return {};
}

std::string toExcitationSpec(const CalibConfig& config, const RobotModel& model,
                             calibration::ExcitationSpec& design) {
  // The general checks run first, then the shape checks this operation needs. The first failure's
  // reason is returned, and the caller logs it.
  if (std::string bad = checkCalibConfig(config, model.dof); !bad.empty()) return bad;
  const std::size_t n = config.move_axis.size();
  if (n == 0) return "move_axis is empty: no joint to excite";
  // Per-joint vectors hold either nothing, which selects the model defaults, or one value per
  // moved joint in the order of move_axis.
  auto perAxis = [n](const std::vector<double>& v, const char* name) -> std::string {
    if (!v.empty() && v.size() != n)
      return std::string(name) + " needs one value per moved joint (" + std::to_string(n) +
             ") or none, got " + std::to_string(v.size());
    return {};
  };
  for (const auto& [v, name] : {std::pair{&config.upper_joint_bound, "upper_joint_bound"},
                                std::pair{&config.lower_joint_bound, "lower_joint_bound"},
                                std::pair{&config.max_velocity, "max_velocity"},
                                std::pair{&config.max_acceleration, "max_acceleration"}})
    if (std::string bad = perAxis(*v, name); !bad.empty()) return bad;
  // Unlike the bounds, init_joint is indexed by joint, so it needs all dof values.
  if (!config.init_joint.empty() && config.init_joint.size() != static_cast<std::size_t>(model.dof))
    return "init_joint needs " + std::to_string(model.dof) + " values or none, got " +
           std::to_string(config.init_joint.size());
  const std::vector<double>& clo = config.lower_cartesian_bound;
  const std::vector<double>& cup = config.upper_cartesian_bound;
  // The box is all or nothing, and each lower coordinate must lie strictly below its upper one.
  if (!clo.empty() || !cup.empty()) {
    if (clo.size() != 3 || cup.size() != 3)
      return "the Cartesian bounds need three values each (x, y, z) or none, got " +
             std::to_string(clo.size()) + " and " + std::to_string(cup.size());
    for (int i = 0; i < 3; ++i)
      if (!(clo[i] < cup[i]))
        return "Cartesian bound " + std::to_string(i) + ": lower " + std::to_string(clo[i]) +
               " not below upper " + std::to_string(cup[i]);
  }
  // The spec starts from its defaults, so q_init keeps its default values when init_joint is
  // empty.
  design = calibration::ExcitationSpec{};
  design.axes = config.move_axis;
  for (int j = 0; j < model.dof && !config.init_joint.empty(); ++j)
    design.q_init[j] = config.init_joint[j];
  design.harmonics = static_cast<int>(config.fourier_order_number);
  design.period = config.fourier_period;
  design.cycles = config.traj_cycle;
  design.sample_frequency = config.sample_frequency;
  // Config vectors are read at position i and model limits at joint j. With move_axis {1, 4},
  // upper_joint_bound[0] bounds joint 1, and an empty vector takes model.limits.upper[1] instead.
  for (std::size_t i = 0; i < n; ++i) {
    const int j = config.move_axis[i];
    const double up =
        config.upper_joint_bound.empty() ? model.limits.upper[j] : config.upper_joint_bound[i];
    const double lo =
        config.lower_joint_bound.empty() ? model.limits.lower[j] : config.lower_joint_bound[i];
    const double v =
        config.max_velocity.empty() ? model.limits.velocity[j] : config.max_velocity[i];
    // Without an acceleration limit the default is twice the speed limit per second, so a speed
    // limit of 3 gives 6.
    const double a = config.max_acceleration.empty() ? kDefaultAccelerationPerSpeed * v
                                                     : config.max_acceleration[i];
    if (!(lo < up))
      return "joint " + std::to_string(j) + ": lower bound " + std::to_string(lo) +
             " not below upper bound " + std::to_string(up);
    // The starting position of every moved joint must already lie inside its bounds, ends
    // included.
    if (design.q_init[j] < lo || design.q_init[j] > up)
      return "joint " + std::to_string(j) + ": initial position " +
             std::to_string(design.q_init[j]) + " outside [" + std::to_string(lo) + ", " +
             std::to_string(up) + "]";
    // This test runs after the defaults are filled in, so a zero limit taken from the model is
    // refused here as well.
    if (!isPositiveFinite(v) || !isPositiveFinite(a))
      return "joint " + std::to_string(j) + ": velocity and acceleration limits must be positive";
    design.lower.push_back(lo);
    design.upper.push_back(up);
    design.max_velocity.push_back(v);
    design.max_acceleration.push_back(a);
  }
  return {};
}

// What the identification of this type fits from which measurement; false for an unknown type.
bool identifiedBy(int type, calibration::Identified& what) {
  // Each accepted type maps to one kind of fit. These are the same five cases that pass
  // checkCalibConfig.
  switch (type) {
    case BODY_JNT_CURRENT:
      what = calibration::Identified::ArmFromJointTorques;
      return true;
    case BODY_BASE_SENSOR:
      what = calibration::Identified::ArmFromBaseWrench;
      return true;
    case BODY_INT_EXT:
      what = calibration::Identified::ArmFromBoth;
      return true;
    case TOOL_JNT_CURRENT:
      what = calibration::Identified::PayloadFromJointTorques;
      return true;
    case TOOL_END_SENSOR:
      what = calibration::Identified::PayloadFromEndSensor;
      return true;
    default:
      return false;
  }
}

std::string unknownType(int type) {
  return "identification type " + std::to_string(type) +
         " is none of 10 (joint currents), 20 (base sensor), 30 (both), 40 (payload from joint "
         "currents), 50 (payload from the end sensor)";
}

}  // namespace

std::function<bool(const JointVector&)> ZemoLibrary::excitationPoseCheck(
    const CalibConfig& config) {
  // Checked by toExcitationSpec: three values each or none.
  const bool box = config.lower_cartesian_bound.size() == 3;
  // The corners are read only when three values are present. Otherwise box is false and the zeros
  // are never used.
  const Eigen::Vector3d lo =
      box ? Eigen::Vector3d(config.lower_cartesian_bound.data()) : Eigen::Vector3d::Zero();
  const Eigen::Vector3d up =
      box ? Eigen::Vector3d(config.upper_cartesian_bound.data()) : Eigen::Vector3d::Zero();
  // The end effector's shapes, when some are attached: the trajectory keeps them off the arm.
  collision::CollisionWorld* world = nullptr;
  std::vector<collision::ShapeInfo> shapes;
  const std::string ee = "end_effector";
  // The end effector is checked only when the collision world is ready and holds at least one
  // shape for it.
  if (collision_ready_ && collision_world_.shapes(ee, shapes) == GeometryStatus::Ok &&
      !shapes.empty())
    world = &collision_world_;
  // With neither test there is nothing to check, and an empty function is returned.
  if (!box && !world) return {};
  // The kinematics and the tool transform are copied now, so the check keeps using them even if
  // the model changes later. The collision world and linkPoses are reached through this object, so
  // the check must not outlive it.
  const DHTable dh = compensated(model_);
  const Eigen::Isometry3d T_flange_tool = model_.T_flange_tool;
  return [this, box, lo, up, world, ee, dh, T_flange_tool](const JointVector& q) {
    if (box) {
      // The tool point, not the flange, must lie inside the box; its faces count as inside.
      const Eigen::Vector3d p = forwardEnd(dh, q, T_flange_tool).translation();
      if ((p.array() < lo.array()).any() || (p.array() > up.array()).any()) return false;
    }
    if (world) {
      std::vector<Eigen::Isometry3d> T_base_link;
      collision::CollisionReport report;
      // Only self-collision is tested. A failure to compute the link poses or to run the check
      // counts as inadmissible.
      if (!linkPoses(fromJoints(q), T_base_link) ||
          world->checkCollision(T_base_link, /*self=*/true, /*environment=*/false, report) !=
              GeometryStatus::Ok)
        return false;
      // Contacts between other links are ignored; any contact involving the end effector rejects
      // the pose.
      for (const collision::Contact& c : report.contacts)
        if (c.link_a == ee || c.link_b == ee) return false;
    }
    return true;
  };
}

int ZemoLibrary::calibGenerateExciteTraj(const CalibConfig& config, DoubleVecVec& trajectory,
                                         DoubleVec& para) {
  const char* op = "calibGenerateExciteTraj";
  if (const int ret = requireModel(op)) return ret;
  calibration::ExcitationSpec design;
  // toExcitationSpec already refuses unknown types, but identifiedBy is still needed to produce
  // what. That value selects the regressor used for the cost.
  if (const std::string bad = toExcitationSpec(config, model_, design); !bad.empty()) {
    logError(op, "config: " + bad);
    return E_ERR_ERROR;
  }
  calibration::Identified what;
  if (!identifiedBy(config.type, what)) {
    logError(op, "config: " + unknownType(config.type));
    return E_ERR_ERROR;
  }
  const calibration::PoseCheck admissible = excitationPoseCheck(config);
  // An empty para asks for an optimised trajectory; a given one is checked and then sampled as it
  // is.
  std::vector<double> coefficients = para;
  std::string error;
  if (coefficients.empty()) {
    const RobotModel& model = model_;
    calibration::ExcitationResult best;
    // Candidates are scored by the condition number of the regressor built from their samples, and
    // the best candidate's coefficients are used.
    if (!calibration::optimiseExcitation(
            design, admissible,
            [&model, what](const std::vector<JointVector>& q, const std::vector<JointVector>& qd,
                           const std::vector<JointVector>& qdd) {
              return calibration::regressorCondition(model, what, q, qd, qdd);
            },
            best, error)) {
      logError(op, error);
      return E_ERR_ERROR;
    }
    coefficients = best.para;
    logger_.info() << op << ": condition number " << best.cost << " after " << best.candidates
                   << " candidates";
    logger_.end(op, ZEMO::GetSourceFilename(__FILE__), __LINE__);
  } else if (static_cast<int>(coefficients.size()) !=
             calibration::excitationParameterCount(design)) {
    // A given vector must match the count derived from the number of moved joints and harmonics.
    logError(op, "para holds " + std::to_string(coefficients.size()) + " values; " +
                     std::to_string(design.axes.size()) + " moved joints with " +
                     std::to_string(design.harmonics) + " harmonics need " +
                     std::to_string(calibration::excitationParameterCount(design)));
    return E_DIMENSION_DISMATCH;
  } else if (!allFinite(coefficients)) {
    logError(op, "para not finite");
    return E_ERR_ERROR;
  } else if (!calibration::excitationWithinBounds(design, coefficients, admissible, error)) {
    // Given coefficients must keep the trajectory within the joint bounds and pass the pose check.
    logError(op, "para: " + error);
    return E_ERR_ERROR;
  }
  // trajectory and para are written only here. para then holds the coefficients that were used,
  // whether optimised or given.
  trajectory = calibration::sampleExcitation(design, model_.dof, coefficients);
  para = coefficients;
  return E_NO_ERROR;
}

int ZemoLibrary::calibDynamicParameter(const CalibConfig& config, const DoubleVecVec& samples,
                                       std::vector<double>& para_est) {
  const char* op = "calibDynamicParameter";
  if (const int ret = requireModel(op)) return ret;
  // Only the general configuration checks run here; the trajectory design is not built.
  if (const std::string bad = checkCalibConfig(config, model_.dof); !bad.empty()) {
    logError(op, "config: " + bad);
    return E_ERR_ERROR;
  }
  calibration::Identified what;
  if (!identifiedBy(config.type, what)) {
    logError(op, unknownType(config.type));
    return E_ERR_ERROR;
  }
  const int dof = model_.dof;
  // Current-based fits turn currents into torques with each joint's module constant. All dof
  // constants must therefore be positive, not only those of the moved joints.
  const bool currents = what != calibration::Identified::ArmFromBaseWrench &&
                        what != calibration::Identified::PayloadFromEndSensor;
  if (currents)
    for (int j = 0; j < dof; ++j)
      if (!isPositiveFinite(model_.joint_module_constant[j])) {
        logError(op, "joint module constant of joint " + std::to_string(j + 1) + " is " +
                         std::to_string(model_.joint_module_constant[j]) +
                         ": currents cannot become torques");
        return E_ERR_ERROR;
      }
  // The combined layout carries no accelerations; they are derived from the velocities at this
  // sample frequency.
  if (what == calibration::Identified::ArmFromBoth && !isPositiveFinite(config.sample_frequency)) {
    logError(op, "sample_frequency " + std::to_string(config.sample_frequency) +
                     " Hz: the accelerations cannot be taken from the velocities");
    return E_ERR_ERROR;
  }
  // Row layouts: joint currents q, qd, qdd, i (twice for the payload: without, with it); a
  // sensor q, qd, qdd, wrench; both q, qd, i, base wrench (qdd from qd at the sample frequency).
  const bool payload = what == calibration::Identified::PayloadFromJointTorques;
  const bool wrench = !payload && what != calibration::Identified::ArmFromJointTorques;
  // For dof 6, the payload fit needs 48 values (two runs of 24). The sensor and combined fits need
  // 24 (18 joint values and a six-value wrench), and the current fit also needs 24.
  const std::size_t width = payload ? 8 * dof : wrench ? 3 * dof + 6 : 4 * dof;
  const char* layout = payload ? " (q, qd, qdd, current without and with the payload)"
                       : what == calibration::Identified::ArmFromBoth
                           ? " (q, qd, current, base wrench)"
                       : wrench ? " (q, qd, qdd, sensor wrench)"
                                : " (q, qd, qdd, current)";
  std::vector<calibration::JointSample> runs[2];
  std::vector<calibration::WrenchSample> readings;
  std::vector<Vector6d> base_wrench;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Longer rows are accepted; values past the width are ignored.
    if (samples[i].size() < width) {
      logError(op, "samples[" + std::to_string(i) + "] holds " + std::to_string(samples[i].size()) +
                       " values, needs " + std::to_string(width) + layout);
      return E_DIMENSION_DISMATCH;
    }
    for (int run = 0; run < (payload ? 2 : 1); ++run) {
      // The second run of a payload row starts 4 · dof values in, which is 24 for dof 6.
      const double* row = samples[i].data() + run * 4 * dof;
      calibration::JointSample s;
      calibration::WrenchSample w;
      for (int j = 0; j < dof; ++j) {
        s.q[j] = w.q[j] = row[j];
        s.qd[j] = w.qd[j] = row[dof + j];
        // In the combined layout the third block is current, and qdd stays unset until it is
        // derived below. Otherwise the third block is qdd and, when there is no wrench, the fourth
        // block is current.
        if (what == calibration::Identified::ArmFromBoth) {
          s.current[j] = row[2 * dof + j];
        } else {
          s.qdd[j] = w.qdd[j] = row[2 * dof + j];
          if (!wrench) s.current[j] = row[3 * dof + j];
        }
      }
      // Wrench types read six values after the three joint blocks. For the combined fit this is
      // the base wrench, which is also kept in base_wrench for identifyArmCombined.
      if (wrench) {
        for (int c = 0; c < 6; ++c) w.wrench[c] = row[3 * dof + c];
        readings.push_back(w);
        base_wrench.push_back(w.wrench);
      }
      // Each row adds one sample per run, so for the payload fit runs[0] and runs[1] stay the same
      // length.
      runs[run].push_back(s);
    }
  }
  std::string error;
  calibration::IdentificationReport report;
  std::vector<double> out;
  bool ok = false;
  switch (what) {
    case calibration::Identified::PayloadFromJointTorques: {
      Eigen::Matrix<double, calibration::kBodyParams, 1> body;
      // The payload fit from currents compares run 0, without the payload, against run 1, with it.
      ok = calibration::identifyPayload(model_, runs[0], runs[1], body, report, error);
      out.assign(body.data(), body.data() + body.size());
      break;
    }
    case calibration::Identified::PayloadFromEndSensor: {
      Eigen::Matrix<double, calibration::kBodyParams, 1> body;
      Vector6d offset;
      ok = calibration::identifyEndSensorPayload(model_, readings, body, offset, report, error);
      out.assign(body.data(), body.data() + body.size());
      if (ok) {
        logger_.info() << op << ": sensor offset " << listValues(offset);
        logger_.end(op, ZEMO::GetSourceFilename(__FILE__), __LINE__);
      }
      break;
    }
    case calibration::Identified::ArmFromBaseWrench: {
      Eigen::Matrix<double, calibration::kLinkParams, 1> links;
      ok = calibration::identifyArmFromBaseWrench(model_, readings, links, report, error);
      out.assign(links.data(), links.data() + links.size());
      break;
    }
    default: {
      calibration::ArmDynamicParameters arm;
      if (what == calibration::Identified::ArmFromBoth) {
        // This fills in qdd of runs[0] in place before the combined fit.
        calibration::accelerationsFromVelocities(runs[0], config.sample_frequency);
        ok = calibration::identifyArmCombined(model_, runs[0], base_wrench, arm, report, error);
      } else {
        ok = calibration::identifyArmParameters(model_, runs[0], arm, report, error);
      }
      // Only the link parameters go out; the friction terms are logged.
      out.assign(arm.links.data(), arm.links.data() + arm.links.size());
      if (ok) {
        logger_.info() << op << ": friction Coulomb " << listValues(arm.coulomb) << "; viscous "
                       << listValues(arm.viscous);
        logger_.end(op, ZEMO::GetSourceFilename(__FILE__), __LINE__);
      }
    }
  }
  // para_est is left untouched when a fit fails.
  if (!ok) {
    logError(op, error);
    return E_ERR_ERROR;
  }
  // The type leads the result: type 10 with n link parameters gives [10, p1, ..., pn].
  out.insert(out.begin(), static_cast<double>(config.type));
  logger_.info() << op << ": type " << static_cast<int>(config.type) << ", " << samples.size()
                 << " samples, " << report.rank << " identified directions, condition number "
                 << report.condition << ", residual rms " << report.residual_rms << " N m"
                 << (wrench ? ", " + std::to_string(report.force_residual_rms) + " N" : "");
  logger_.end(op, ZEMO::GetSourceFilename(__FILE__), __LINE__);
  para_est = out;
  return E_NO_ERROR;
}

namespace {

// The parameter vector of calibration/kinematic_calibration.h from the interface record.
calibration::KinCalibVector toKinCalibVector(const RobotKinCalibPara& p) {
  calibration::KinCalibVector x;
  // The vector is laid out as the base pose at 0 to 5, then dh1 from 6 in blocks of five per joint
  // (alpha, a, d, theta, beta). The tcp follows at 36 to 41 and dh2 starts at 42.
  auto putDh = [&x](int offset, const DHPara& dh) {
    for (int j = 0; j < kMaxDof; ++j) {
      x[offset + 5 * j] = dh.alpha[j];
      x[offset + 5 * j + 1] = dh.a[j];
      x[offset + 5 * j + 2] = dh.d[j];
      x[offset + 5 * j + 3] = dh.theta[j];
      x[offset + 5 * j + 4] = dh.beta[j];
    }
  };
  for (int i = 0; i < 6; ++i) {
    x[i] = p.base[i];
    x[36 + i] = p.tcp[i];
  }
  putDh(6, p.dh1);
  putDh(42, p.dh2);
  return x;
}

void fromKinCalibVector(const calibration::KinCalibVector& x, RobotKinCalibPara& p) {
  // This is the inverse of toKinCalibVector and reads the same offsets back.
  auto getDh = [&x](int offset, DHPara& dh) {
    for (int j = 0; j < kMaxDof; ++j) {
      dh.alpha[j] = x[offset + 5 * j];
      dh.a[j] = x[offset + 5 * j + 1];
      dh.d[j] = x[offset + 5 * j + 2];
      dh.theta[j] = x[offset + 5 * j + 3];
      dh.beta[j] = x[offset + 5 * j + 4];
    }
  };
  for (int i = 0; i < 6; ++i) {
    p.base[i] = x[i];
    p.tcp[i] = x[36 + i];
  }
  getDh(6, p.dh1);
  getDh(42, p.dh2);
}

DataFeature feature(const std::vector<double>& values) {
  DataFeature f;
  // An empty list returns the default record.
  if (values.empty()) return f;
  double sum = 0.0, sq = 0.0;
  for (double v : values) {
    sum += v;
    sq += v * v;
    f.max = std::max(f.max, v);
  }
  const double n = static_cast<double>(values.size());
  f.average = sum / n;
  // The population deviation is the mean of squares minus the squared mean, clamped at zero
  // against rounding. For example, {1, 3} gives sqrt(5 − 4) = 1.
  f.std = std::sqrt(std::max(0.0, sq / n - f.average * f.average));
  return f;
}

}  // namespace

int ZemoLibrary::calibRobotKinematicParameter(const RobotKinCalibPara& nominal,
                                              const std::vector<RobotKinCalibDualInput>& samples,
                                              RobotKinCalibPara& estimate,
                                              std::vector<DataFeature>& residuals) {
  const char* op = "calibRobotKinematicParameter";
  if (const int ret = requireModel(op)) return ret;
  // There is one flag per entry of the parameter vector, in the same order. The flags are copied
  // into selected for calibrateDualArm.
  if (nominal.choose_vec.size() != calibration::kKinCalibParams) {
    logError(op, "choose_vec needs " + std::to_string(calibration::kKinCalibParams) +
                     " flags (base, dh1, tcp, dh2), got " +
                     std::to_string(nominal.choose_vec.size()));
    return E_DIMENSION_DISMATCH;
  }
  const calibration::KinCalibVector x0 = toKinCalibVector(nominal);
  // This check runs after conversion, so any base, tcp or DH value that is not finite refuses the
  // call.
  if (!x0.allFinite()) {
    logError(op, "the nominal parameters hold a value that is not finite");
    return E_ERR_ERROR;
  }
  std::array<bool, calibration::kKinCalibParams> selected{};
  for (int i = 0; i < calibration::kKinCalibParams; ++i) selected[i] = nominal.choose_vec[i];
  std::vector<calibration::DualSample> dual;
  // Each sample contributes its two joint vectors. The sample count is not checked here;
  // calibrateDualArm judges the set.
  for (const RobotKinCalibDualInput& in : samples) {
    calibration::DualSample s;
    s.q1 = toJoints(in.q1);
    s.q2 = toJoints(in.q2);
    dual.push_back(s);
  }
  calibration::KinCalibResult result;
  std::string error;
  if (!calibration::calibrateDualArm(x0, selected, dual, result, error)) {
    logError(op, error);
    return E_ERR_ERROR;
  }
  // The estimate is copied from the nominal record first, so fields outside the parameter vector,
  // such as choose_vec, come back unchanged.
  estimate = nominal;
  fromKinCalibVector(result.x, estimate);
  // Position residuals come first, then rotation. The log reports their maxima in metres and
  // radians.
  residuals = {feature(result.position_error), feature(result.rotation_error)};
  logger_.info() << op << ": " << result.iterations << " iterations, position error max "
                 << residuals[0].max << " m, rotation error max " << residuals[1].max
                 << " rad, reciprocal condition " << result.rcond;
  logger_.end(op, ZEMO::GetSourceFilename(__FILE__), __LINE__);
  return E_NO_ERROR;
}

}  // namespace runtime
}  // namespace zemo
