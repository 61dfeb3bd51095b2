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

// Reports through the instance's logger, or at error level when the pointer holds no instance
// of this library.
int notBuilt(const ZEMOIntfacePtr& robot, const char* function) {
  if (auto* library = dynamic_cast<zemo::runtime::ZemoLibrary*>(robot.get()))
    return zemo::runtime::reportNotBuilt(library->logger(), function);
  Logger log;
  log.setLogLevel(static_cast<unsigned int>(LogLevel::Error));
  return zemo::runtime::reportNotBuilt(log, function);
}

// A pack function given no instance of this library cannot run.
int foreign(const char* function) {
  Logger log;
  log.setLogLevel(static_cast<unsigned int>(LogLevel::Error));
  log.error() << function << ": the pointer holds no instance of this library";
  log.end(function, GetSourceFilename(__FILE__), __LINE__);
  return E_ERR_ERROR;
}

}  // namespace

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

int FPCurvedFit(const ZEMOIntfacePtr& robot, CurvedFit&, std::array<double, 6>&,
                std::array<double, 6>&) {
  return notBuilt(robot, "FPCurvedFit");
}

int FPAssembleEnable(const ZEMOIntfacePtr& robot, const AssembleStatus&, const FCcontrollerParam&) {
  return notBuilt(robot, "FPAssembleEnable");
}

int FPAssembleCmdOut(const ZEMOIntfacePtr& robot, const AssemblyStateParams&,
                     const AssemblyCraftParams&, std::array<double, 6>&, std::array<double, 6>&,
                     bool&, bool&, std::array<double, 6>&) {
  return notBuilt(robot, "FPAssembleCmdOut");
}

}  // namespace pack
}  // namespace ZEMO

namespace zemo {
namespace runtime {

int ZemoLibrary::fpFreeDriveEnable(const ZEMO::pack::FreeDriveEnable& param) {
  const char* op = "FPFreeDriveEnable";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  const std::size_t dof = model_.dof;
  // No list frees every joint; otherwise one flag per joint.
  if (!param.enable.empty() && param.enable.size() != dof) {
    logError(op, "enable has " + std::to_string(param.enable.size()) + " values, the arm " +
                     std::to_string(dof) + " joints");
    return E_DIMENSION_DISMATCH;
  }
  FreeDriveSettings settings;
  for (std::size_t i = 0; i < dof; ++i) {
    const int flag = param.enable.empty() ? 1 : param.enable[i];
    const double damp = param.damp_per[i];
    if ((flag != 0 && flag != 1) || !std::isfinite(damp) || damp < 0.0) {
      logError(op, "joint " + std::to_string(i + 1) + ": enable " + std::to_string(flag) +
                       ", damp_per " + std::to_string(damp) + " (0 or 1, and a damping >= 0)");
      return E_ERR_ERROR;
    }
    settings.free[i] = flag == 1;
    settings.damping[i] = damp;
  }
  settings.enabled = true;
  free_drive_settings_ = settings;
  free_drive_state_ = FreeDriveState{};
  return E_NO_ERROR;
}

int ZemoLibrary::fpFreeDrive(const ZEMO::pack::FreeDrive& drive,
                             ZEMO::pack::RobotCommand& command) {
  const char* op = "FPFreeDrive";
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel(op)) return ret;
  if (!free_drive_settings_.enabled) {
    logError(op, "hand guiding is not enabled: call FPFreeDriveEnable first");
    return E_ERR_ERROR;
  }
  const ZEMO::pack::RobotState& s = drive.state;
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
  for (int i = 0; i < kMaxDof; ++i) {
    const double set = control_.mc.max_joint_speed[i];
    in.speed_limit[i] = set > 0.0 ? set : model_.limits.velocity[i];
  }
  const FreeDriveOutput out =
      freeDriveStep(model_, free_drive_settings_, in, control_.mc.period, free_drive_state_);
  command.cmd_torq = fromJoints(out.torque);
  command.cmd_q = fromJoints(out.q);
  command.cmd_qd = fromJoints(out.qd);
  command.cmd_qdd = fromJoints(out.qdd);
  return E_NO_ERROR;
}

}  // namespace runtime
}  // namespace zemo
