/*
 * Adapts the pack-level free functions to ZemoLibrary methods for hand guiding, curved force
 * following and staged assembly. Each wrapper downcasts the shared interface pointer and forwards
 * its call, or logs an error when the pointer holds another kind of object. Each library method
 * takes state_mutex_, requires a loaded model, validates its input, converts it to internal joint
 * and vector types and runs one step function that updates a state member kept between calls.
 * FPFreeDriveEnable must succeed before FPFreeDrive, and FPAssembleCmdOut accepts only the status
 * most recently enabled through FPAssembleEnable.
 */
#include "robot_feat_pack.h"

#include <cmath>
#include <mutex>
#include <string>

#include "runtime/convert.h"
#include "runtime/zemo_library.h"
#include "zemo_utility.h"

namespace ZEMO {
namespace pack {
namespace {

// A pack function given no instance of this library cannot run; logged from the caller's line.
int foreign(const char* function, const char* file = __builtin_FILE(),
            int line = __builtin_LINE()) {
  // The default arguments are evaluated where foreign is called, so the logged file and line name
  // the calling wrapper rather than this helper.
  Logger log;
  log.setLogLevel(static_cast<unsigned int>(LogLevel::Error));
  log.error() << function << ": the pointer holds no instance of this library";
  log.end(function, GetSourceFilename(file), line);
  return E_ERR_ERROR;
}

}  // namespace

// A null pointer or an object of another implementation makes the dynamic_cast yield null, so the
// wrapper logs and returns E_ERR_ERROR without calling anything.
int FPFreeDriveEnable(const ZEMOIntfacePtr& robot, const FreeDriveEnable& param) {
  if (auto* library = dynamic_cast<zemo::runtime::ZemoLibrary*>(robot.get()))
    return library->fpFreeDriveEnable(param);
  return foreign("FPFreeDriveEnable");
}

int FPFreeDrive(const ZEMOIntfacePtr& robot, const FreeDrive& drive, RobotCommand& command) {
  if (auto* library = dynamic_cast<zemo::runtime::ZemoLibrary*>(robot.get()))
    return library->fpFreeDrive(drive, command);
  return foreign("FPFreeDrive");
}

int FPCurvedFit(const ZEMOIntfacePtr& robot, CurvedFit& fit, std::array<double, 6>& cmd_q,
                std::array<double, 6>& cmd_qd) {
  if (auto* library = dynamic_cast<zemo::runtime::ZemoLibrary*>(robot.get()))
    return library->fpCurvedFit(fit, cmd_q, cmd_qd);
  return foreign("FPCurvedFit");
}

int FPAssembleEnable(const ZEMOIntfacePtr& robot, const AssembleStatus& status,
                     const FCcontrollerParam& param) {
  if (auto* library = dynamic_cast<zemo::runtime::ZemoLibrary*>(robot.get()))
    return library->fpAssembleEnable(status, param);
  return foreign("FPAssembleEnable");
}

int FPAssembleCmdOut(const ZEMOIntfacePtr& robot, const AssemblyStateParams& state,
                     const AssemblyCraftParams& craft, std::array<double, 6>& cmd_q,
                     std::array<double, 6>& cmd_qd, bool& contact, bool& over,
                     std::array<double, 6>& cmd_pos) {
  if (auto* library = dynamic_cast<zemo::runtime::ZemoLibrary*>(robot.get()))
    return library->fpAssembleCmdOut(state, craft, cmd_q, cmd_qd, contact, over, cmd_pos);
  return foreign("FPAssembleCmdOut");
}

}  // namespace pack
}  // namespace ZEMO

namespace zemo {
namespace runtime {

int ZemoLibrary::fpFreeDriveEnable(const ZEMO::pack::FreeDriveEnable& param) {
  const char* op = "FPFreeDriveEnable";
  std::lock_guard<std::mutex> lock(state_mutex_);
  // A nonzero result from requireModel is returned as is, before any parameter is inspected.
  if (const int ret = requireModel(op)) return ret;
  const std::size_t dof = model_.dof;
  // One flag per joint: an empty list says nothing about which joints to free.
  if (param.enable.size() != dof) {
    logError(op, "enable has " + std::to_string(param.enable.size()) + " values, the arm " +
                     std::to_string(dof) + " joints");
    return E_DIMENSION_DISMATCH;
  }
  // The Cartesian settings and the design parameters are not used by joint hand guiding, but a
  // non-finite or negative damping, inertia, range or frequency is a caller's bug all the same.
  const ZEMO::interface::FcDesignParam& d = param.design_para;
  // Each pair hands checks::finite one list and the name used in its message; the first non-empty
  // reason ends the call with E_ERR_ERROR.
  for (const auto& [values, name] :
       {std::pair{&param.cart_damp, "cart_damp"}, std::pair{&param.cart_interia_, "cart_interia_"},
        std::pair{&param.singular_range, "singular_range"}, std::pair{&d.damp, "design_para.damp"},
        std::pair{&d.wrench_fre, "design_para.wrench_fre"},
        std::pair{&d.turn_fre, "design_para.turn_fre"}, std::pair{&d.limit, "design_para.limit"}})
    if (const std::string why = checks::finite(name, *values, true); !why.empty()) {
      logError(op, why);
      return E_ERR_ERROR;
    }
  FreeDriveSettings settings;
  // Validation and filling share one loop over a local settings object, so a bad joint returns
  // before free_drive_settings_ is touched and the earlier settings stay in force.
  for (std::size_t i = 0; i < dof; ++i) {
    const int flag = param.enable[i];
    const double damp = param.damp_per[i];
    // For example, enable {1,0,1,1,1,1} with damp_per all 0.5 frees every joint but the second; a
    // flag of 2 at the fourth joint logs "joint 4" and fails.
    if ((flag != 0 && flag != 1) || !std::isfinite(damp) || damp < 0.0) {
      logError(op, "joint " + std::to_string(i + 1) + ": enable " + std::to_string(flag) +
                       ", damp_per " + std::to_string(damp) + " (0 or 1, and a damping >= 0)");
      return E_ERR_ERROR;
    }
    settings.free[i] = flag == 1;
    settings.damping[i] = damp;
  }
  settings.enabled = true;
  // The settings are replaced whole and the step state is reset, so enabling again restarts
  // freeDriveStep from a fresh state.
  free_drive_settings_ = settings;
  free_drive_state_ = FreeDriveState{};
  return E_NO_ERROR;
}

int ZemoLibrary::fpFreeDrive(const ZEMO::pack::FreeDrive& drive,
                             ZEMO::pack::RobotCommand& command) {
  const char* op = "FPFreeDrive";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  // Without a successful FPFreeDriveEnable there are no joint flags or dampings to step with.
  if (!free_drive_settings_.enabled) {
    logError(op, "hand guiding is not enabled: call FPFreeDriveEnable first");
    return E_ERR_ERROR;
  }
  const ZEMO::pack::RobotState& s = drive.state;
  // Every array is checked, temperature and sensor included, even when has_sensor is false and the
  // sensor reading goes unused.
  if (!allFinite(s.q) || !allFinite(s.qd) || !allFinite(s.qdd) || !allFinite(s.torq) ||
      !allFinite(s.temp) || !allFinite(s.sensor)) {
    logError(op, "state not finite: q " + listValues(s.q) + "; qd " + listValues(s.qd) + "; qdd " +
                     listValues(s.qdd) + "; torq " + listValues(s.torq) + "; temp " +
                     listValues(s.temp) + "; sensor " + listValues(s.sensor));
    return E_ERR_ERROR;
  }
  FreeDriveInput in;
  in.q = toJoints(s.q);
  in.qd = toJoints(s.qd);
  in.qdd = toJoints(s.qdd);
  in.torque = toJoints(s.torq);
  in.temperature = toJoints(s.temp);
  // A reading the caller does not vouch for is not used: the joint torques tell the push.
  in.sensor_trusted = s.has_sensor;
  in.sensor = toVector6(s.sensor);
  // A configured max_joint_speed of zero or below falls back to the model's velocity limit; for
  // example, a setting of 0 for a joint whose model limit is 3.14 gives that joint a limit of
  // 3.14.
  for (int i = 0; i < kMaxDof; ++i) {
    const double set = control_.mc.max_joint_speed[i];
    in.speed_limit[i] = set > 0.0 ? set : model_.limits.velocity[i];
  }
  // freeDriveStep reads and updates free_drive_state_, so motion carries over from one call to the
  // next, with control_.mc.period as the step length.
  const FreeDriveOutput out =
      freeDriveStep(model_, free_drive_settings_, in, control_.mc.period, free_drive_state_);
  // The command is written only on success; every earlier return leaves it as the caller passed
  // it.
  command.cmd_torq = fromJoints(out.torque);
  command.cmd_q = fromJoints(out.q);
  command.cmd_qd = fromJoints(out.qd);
  command.cmd_qdd = fromJoints(out.qdd);
  return E_NO_ERROR;
}

}  // namespace runtime
}  // namespace zemo

namespace zemo {
namespace runtime {

namespace {

// Flags of six directions: 1 or 0 each.
bool readFlags(const std::vector<int>& flags, std::array<bool, 6>& out) {
  // Exactly six entries are required; on a bad flag, out keeps the entries already written, for
  // example {1,0,2,...} sets out[0] and out[1] before returning false.
  if (flags.size() != 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    if (flags[i] != 0 && flags[i] != 1) return false;
    out[i] = flags[i] == 1;
  }
  return true;
}

// Values below lowest are rejected, and with strictly set so is lowest itself: with lowest 0, a 0
// fails while 0.001 passes; NaN and infinities always fail.
bool readSix(const std::vector<double>& values, double lowest, bool strictly, Vector6& out) {
  if (values.size() != 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    const double v = values[i];
    if (!std::isfinite(v) || v < lowest || (strictly && v == lowest)) return false;
    out[static_cast<int>(i)] = v;
  }
  return true;
}

// Joins the values with ", " inside braces; doubles go through std::to_string, so {1.5, 2} prints
// as "{1.500000, 2.000000}".
template <typename Vec>
std::string listVector(const Vec& values) {
  std::string text;
  for (const auto& v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return "{" + text + "}";
}

}  // namespace

int ZemoLibrary::fpCurvedFit(ZEMO::pack::CurvedFit& fit, std::array<double, 6>& cmd_q,
                             std::array<double, 6>& cmd_qd) {
  const char* op = "FPCurvedFit";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  CurvedFitInput in;
  // The flags are read straight into in.enable, so the six directions to follow come only from
  // fit.enable.
  if (!readFlags(fit.enable, in.enable)) {
    logError(op, "enable " + listVector(fit.enable) + ": six flags of 0 or 1 expected");
    return E_DIMENSION_DISMATCH;
  }
  const ZEMO::pack::RobotState& s = fit.state;
  if (!allFinite(s.q) || !allFinite(s.sensor) || !allFinite(fit.goal_wrench) ||
      !allFinite(fit.ref_q) || !allFinite(fit.ref_qd) || !allFinite(fit.ref_qdd)) {
    logError(op, "not finite: q " + listValues(s.q) + "; sensor " + listValues(s.sensor) +
                     "; goal_wrench " + listValues(fit.goal_wrench) + "; ref_q " +
                     listValues(fit.ref_q) + "; ref_qd " + listValues(fit.ref_qd) + "; ref_qdd " +
                     listValues(fit.ref_qdd));
    return E_ERR_ERROR;
  }
  in.q = toJoints(s.q);
  in.ref_q = toJoints(fit.ref_q);
  in.ref_qd = toJoints(fit.ref_qd);
  // Force following always reads the end sensor, has_sensor or not: a contact of a few newtons
  // is below what the joint torques resolve (has_sensor picks the source of hand guiding only).
  in.sensor = toVector6(s.sensor);
  in.goal = toVector6(fit.goal_wrench);
  OffsetCommand out;
  // curvedFitStep gets the caller's first_period flag and updates curved_fit_state_; a failure
  // returns before the flag is cleared, so the next call again counts as the first period.
  if (!curvedFitStep(model_, in, fit.first_period, control_.mc.period, curved_fit_state_, out)) {
    logError(op, "no joint command reaches the offset pose of ref_q " + listValues(fit.ref_q));
    return E_STA_INVALID_REF_TRAJECTORY;
  }
  // Clearing the flag in the caller's record makes the following calls count as continuing steps
  // without the caller resetting it.
  fit.first_period = false;
  cmd_q = fromJoints(out.q);
  cmd_qd = fromJoints(out.qd);
  return E_NO_ERROR;
}

int ZemoLibrary::fpAssembleEnable(const ZEMO::pack::AssembleStatus& status,
                                  const ZEMO::pack::FCcontrollerParam& param) {
  const char* op = "FPAssembleEnable";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  // The defaults are computed before the phase number is validated; enableAssemblyPhase decides
  // below whether the number names a phase.
  const int phase = static_cast<int>(status);
  AssemblyPhaseParams params = defaultAssemblyParams(static_cast<AssemblyPhase>(phase));
  // Checked whether or not the defaults are asked for: a record with an undefined space or a
  // non-finite value is a caller's bug either way.
  if (param.space != JOINT && param.space != CARTESIAN && param.space != FULL) {
    logError(op, "space = " + std::to_string(static_cast<int>(param.space)) +
                     " is not JOINT, CARTESIAN or FULL");
    return E_ERR_ERROR;
  }
  for (const auto& [values, name] :
       {std::pair{&param.M, "M"}, std::pair{&param.D, "D"}, std::pair{&param.K, "K"},
        std::pair{&param.force_limit, "force_limit"},
        std::pair{&param.force_threshold, "force_threshold"}})
    if (const std::string why = checks::finite(name, *values); !why.empty()) {
      logError(op, why);
      return E_ERR_ERROR;
    }
  for (int flag : param.fc_enable)
    if (flag != 0 && flag != 1) {
      logError(op, "fc_enable " + listVector(param.fc_enable) + ": flags must be 0 or 1");
      return E_ERR_ERROR;
    }
  // With use_default_params set, the defaults from defaultAssemblyParams are used unchanged;
  // otherwise every one of the six-value lists overwrites them.
  if (!param.use_default_params) {
    if (param.space != CARTESIAN) {
      logError(op, "space " + std::to_string(static_cast<int>(param.space)) +
                       ": the assembly's parameters are Cartesian (1)");
      return E_ERR_ERROR;
    }
    // Bounds are M and force_limit strictly above 0, and D, K and force_threshold at or above 0; a
    // partly overwritten params is harmless since the call returns.
    if (!readFlags(param.fc_enable, params.enable) || !readSix(param.M, 0.0, true, params.M) ||
        !readSix(param.D, 0.0, false, params.D) || !readSix(param.K, 0.0, false, params.K) ||
        !readSix(param.force_limit, 0.0, true, params.limit) ||
        !readSix(param.force_threshold, 0.0, false, params.threshold)) {
      logError(op, "fc_enable " + listVector(param.fc_enable) + ", M " + listVector(param.M) +
                       ", D " + listVector(param.D) + ", K " + listVector(param.K) +
                       ", force_limit " + listVector(param.force_limit) + ", force_threshold " +
                       listVector(param.force_threshold) +
                       ": six values each, flags 0 or 1, M and limits > 0, D, K, thresholds >= 0");
      return E_DIMENSION_DISMATCH;
    }
  }
  // A phase already enabled and accepted returns at once; an out-of-order phase leaves the switch
  // and reaches the message below.
  switch (enableAssemblyPhase(assembly_state_, phase, params)) {
    case AssemblyEnableResult::kEnabled:
      return E_NO_ERROR;
    case AssemblyEnableResult::kUnknownPhase:
      logError(op, "status " + std::to_string(phase) + " is no assembly phase (1 to 8)");
      return E_ERR_ERROR;
    case AssemblyEnableResult::kOutOfOrder:
      break;
  }
  // The message reports the phase currently held in assembly_state_, and says when that phase has
  // not yet ended.
  logError(op, "status " + std::to_string(phase) + " cannot follow phase " +
                   std::to_string(static_cast<int>(assembly_state_.phase)) +
                   (assembly_state_.done ? "" : " (not ended)") +
                   ": the phases run in order from locate_z (1)");
  return E_ERR_ERROR;
}

int ZemoLibrary::fpAssembleCmdOut(const ZEMO::pack::AssemblyStateParams& state,
                                  const ZEMO::pack::AssemblyCraftParams& craft,
                                  std::array<double, 6>& cmd_q, std::array<double, 6>& cmd_qd,
                                  bool& contact, bool& over, std::array<double, 6>& cmd_pos) {
  const char* op = "FPAssembleCmdOut";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  const int phase = static_cast<int>(craft.status);
  // kNone means no phase has been enabled; any status other than the enabled one is refused before
  // the state is read.
  if (assembly_state_.phase == AssemblyPhase::kNone ||
      phase != static_cast<int>(assembly_state_.phase)) {
    logError(op, "status " + std::to_string(phase) + " is not the enabled phase " +
                     std::to_string(static_cast<int>(assembly_state_.phase)) +
                     " (FPAssembleEnable first)");
    return E_ERR_ERROR;
  }
  const ZEMO::pack::RobotState& s = state.state;
  const double craft_values[] = {craft.sensor_limit_inTool, craft.axle_offset, craft.aolt_diameter,
                                 craft.seek_distance, craft.HoleDepth};
  bool craft_ok = true;
  // The && chain keeps craft_ok false once any value is non-finite or negative, so one message
  // lists all five values.
  for (double v : craft_values) craft_ok = craft_ok && std::isfinite(v) && v >= 0.0;
  if (!craft_ok) {
    logError(op, "craft: sensor_limit_inTool " + std::to_string(craft.sensor_limit_inTool) +
                     ", axle_offset " + std::to_string(craft.axle_offset) + ", aolt_diameter " +
                     std::to_string(craft.aolt_diameter) + ", seek_distance " +
                     std::to_string(craft.seek_distance) + ", HoleDepth " +
                     std::to_string(craft.HoleDepth) + " (finite, >= 0)");
    return E_ERR_ERROR;
  }
  if (!allFinite(s.q) || !allFinite(s.sensor) || !allFinite(state.goal_force) ||
      !allFinite(state.task_Frame) || !allFinite(state.ref_q) || !allFinite(state.ref_qd)) {
    logError(op, "not finite: q " + listValues(s.q) + "; sensor " + listValues(s.sensor) +
                     "; goal_force " + listValues(state.goal_force) + "; task_Frame " +
                     listValues(state.task_Frame) + "; ref_q " + listValues(state.ref_q) +
                     "; ref_qd " + listValues(state.ref_qd));
    return E_ERR_ERROR;
  }
  AssemblyInput in;
  in.q = toJoints(s.q);
  in.ref_q = toJoints(state.ref_q);
  in.ref_qd = toJoints(state.ref_qd);
  in.sensor = toVector6(s.sensor);
  in.goal = toVector6(state.goal_force);
  in.T_base_task = toTransform(state.task_Frame);
  // The craft values are passed in the same order as craft_values was checked.
  in.craft = {craft.sensor_limit_inTool, craft.axle_offset, craft.aolt_diameter,
              craft.seek_distance, craft.HoleDepth};
  AssemblyOutput out;
  // assemblyStep updates assembly_state_; its event decides which error, if any, is returned after
  // the outputs are written.
  const AssemblyEvent event = assemblyStep(model_, in, control_.mc.period, assembly_state_, out);
  // No output is written on this event, so the caller's arrays and flags keep their previous
  // contents.
  if (event == AssemblyEvent::kNoJointSolution) {
    logError(op, "no joint command reaches the offset pose of ref_q " + listValues(state.ref_q));
    return E_STA_INVALID_REF_TRAJECTORY;
  }
  // The outputs are filled before the force-limit and nothing-found checks, so on those two errors
  // the caller still gets the held command and the contact and over flags.
  cmd_q = fromJoints(out.command.q);
  cmd_qd = fromJoints(out.command.qd);
  cmd_pos = fromVector6(transformToPose(out.command.T_tool));
  contact = out.contact;
  over = out.over;
  // The returned error marks the stop; the held command stays until FPAssembleEnable succeeds
  // again.
  if (event == AssemblyEvent::kForceLimit) {
    logError(op,
             "stopped: a contact force beyond force_limit; the command is held until a phase "
             "is enabled again");
    return E_ERR_ERROR;
  }
  // The phase used up its travel without its event; the command is again held and returned with
  // E_ERR_ERROR.
  if (event == AssemblyEvent::kNothingFound) {
    logError(op, "stopped: phase " + std::to_string(phase) +
                     " ran its travel out without its event; the command is held");
    return E_ERR_ERROR;
  }
  return E_NO_ERROR;
}

}  // namespace runtime
}  // namespace zemo
