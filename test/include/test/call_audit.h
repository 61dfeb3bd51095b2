#pragma once

#include <mutex>
#include <string>

#include "test/audit_core.h"

// Audit of every call a test makes through the recording proxy: an operation the library does
// not implement fails the test even where the test ignores the status, and the robot's name
// must be the one it was loaded by.
namespace ZEMO {
namespace audit {

class CallAudit {
 public:
  CallAudit() = default;
  CallAudit(const CallAudit&) = delete;
  CallAudit& operator=(const CallAudit&) = delete;

  // Every operation that returns a status.
  void returned(const char* operation, int ret);
  void rlInitialRobot(int ret, const std::string& robot_name);
  void rlInitialRobotFromString(int ret);
  void mdlGetRobotName(const std::string& name);

 private:
  TestFindings findings_;  // the proxy lives as long as the test's fixture
  std::mutex mutex_;
  std::string loaded_;  // name of the robot loaded by name, empty when none
};

}  // namespace audit
}  // namespace ZEMO
