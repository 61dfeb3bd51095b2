#include "test/call_audit.h"

#include "zemo_utility.h"

namespace ZEMO {
namespace audit {

void CallAudit::returned(const char* operation, int ret) {
  if (ret != E_FUNC_NOT_IMPL) return;
  findings_.add(
      std::string("not-impl/") + operation,
      std::string(operation) + " returned E_FUNC_NOT_IMPL: the operation is not implemented");
}

void CallAudit::rlInitialRobot(int ret, const std::string& robot_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = ret >= 0 ? robot_name : std::string();
}

void CallAudit::rlInitialRobotFromString(int ret) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret >= 0) loaded_.clear();  // named by its description, which the audit does not read
}

void CallAudit::mdlGetRobotName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (loaded_.empty() || name == loaded_) return;
  findings_.add("name", "mdlGetRobotName returned \"" + name + "\" for the robot loaded as \"" +
                            loaded_ + "\"");
}

}  // namespace audit
}  // namespace ZEMO
