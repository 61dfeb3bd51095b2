/*
 * Gives each test its own library instance and logger. In audit mode the instance is wrapped in
 * the recording proxy. Setup must then load a named model from urdf_path before kinematic calls,
 * and dof stays 6 until it does.
 */
#pragma once

#include <memory>
#include <string>

#include <unittest/unittest.h>

#include "robot_library_interface.h"
#include "zemo_utility.h"

#include "test/test_parameters.h"
#include "test/audit_core.h"
// Values are explicit and have gaps between series (5 to 12, 13 to 23), so they cannot be walked
// as a contiguous range.
enum RobotType {
  vire_r3 = 0, vire_r5 = 1, vire_r10 = 2, vire_r12 = 3, vire_r16 = 4, vire_r20 = 5,
  vire_r10X = 12, vire_r12X = 13, vire_rQ20 = 23, vire_K3 = 30, vire_K5 = 31, vire_K10 = 32,
  vire_W3 = 40, vire_W6 = 41, vire_U6 = 50, vire_U12 = 51, vire_P12Z = 61
};

// Every fixture test gets its own library instance and logger; the body loads a model.
struct VireRobotInterface {
  ZEMOIntfacePtr robot;
  ZEMO::interface::RLPose tcp;
  ZEMO::LoggerPtr log_;
  unsigned int dof;
  ZEMO::audit::TestFindings audit_findings;  // audit mode: reported when the test ends

  VireRobotInterface() : robot(), tcp(), log_() {
    log_ = std::make_shared<ZEMO::Logger>();
    robot = ZEMO::audit::forTest(CreateZEMOIntfacePtr());  // the recording proxy in audit mode
    log_->setLogLevel(2);
    if (robot) robot->rlSetLogLevel(ZEMO::interface::LogLevel::WARN);
    tcp = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    dof = 6;
  }

  // With no instance the error is only logged and dof keeps its default; otherwise dof is read
  // back whatever rlInitialRobot returned.
  void Setup(const std::string& robot_name) {
    if (robot) {
      robot->rlInitialRobot(robot_name, std::string(urdf_path));
      dof = robot->mdlGetRobotDOF();
    } else {
      log_->error() << "实例化" << robot_name << "失败" << std::endl;
      log_->end("Setup", ZEMO::GetSourceFilename(__FILE__), 41);
    }
  }

  // Each known type maps to a name with a trailing slash, ready to join to a directory; any other
  // type gives an empty string.
  std::string convertIdentifyTypeToString(const ZEMO::interface::DynCalibType& identify_type) {
    switch (identify_type) {
      case ZEMO::interface::BODY_JNT_CURRENT:
        return "body_jnt_current/";
      case ZEMO::interface::BODY_BASE_SENSOR:
        return "body_base_sensor/";
      case ZEMO::interface::TOOL_JNT_CURRENT:
        return "tool_jnt_current/";
      case ZEMO::interface::TOOL_END_SENSOR:
        return "tool_end_sensor/";
      default:
        return "";
    }
  }
};
