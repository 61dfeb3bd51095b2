#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "robot_library_interface.h"
#include "test/audit_core.h"

// Audit of every call a test makes through the recording proxy: an operation the library does
// not implement, or an error where the test's scenario needs a result, fails the test even where
// the test ignores the status; the robot's name must be the one it was loaded by, and a getter
// must return what its setter was last given (until the next model load).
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
  void mdlSetGravityVectorInbase(int ret, const interface::Array3d& gravity);
  void mdlGetGravityVectorInbase(const interface::Array3d& gravity);
  void mdlSetJointRotorInertia(int ret, const interface::RLJntArray& inertia);
  void mdlGetJointRotorInertia(const interface::RLJntArray& inertia);
  void mdlSetJointModuleConstant(int ret, const interface::RLJntArray& constant);
  void mdlGetJointModuleConstant(const interface::RLJntArray& constant);
  void mdlSetToolPose(int ret, const interface::RLPose& pose);
  void mdlGetToolPose(int ret, const interface::RLPose& pose);

 private:
  TestFindings findings_;  // the proxy lives as long as the test's fixture
  std::mutex mutex_;
  // Remembers what a setter accepted; compares a getter's result with it.
  void set(const char* what, int ret, const double* values, std::size_t n);
  void got(const char* what, const char* getter, const double* values, std::size_t n);

  std::string loaded_;              // name of the robot loaded by name, empty when none
  std::atomic<bool> model_{false};  // a model was loaded at least once
  std::map<std::string, std::vector<double>> set_;  // what the setters were last given
};

}  // namespace audit
}  // namespace ZEMO
