#include "test/call_audit.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unittest/current_test.h>
#include <unittest/test_details.h>
#include <unittest/test_runner.h>

#include "zemo_utility.h"

namespace ZEMO {
namespace audit {

namespace {

// The identification types recorded without an excitation of their own (30 and 50): the test
// still asks for an excitation, with no joint to move, and uses only the recording.
bool identificationWithoutExcitation() {
  const std::vector<std::string>& input = UnitTest::GetInputPara();
  return input.size() == 2 && (input[1] == "30" || input[1] == "50");
}

// The calls of the tests' scenarios that must be refused: the test checks the refusal itself,
// or goes on without the result (`when`, if given, says in which of its runs).
struct Refusal {
  const char* test;  // suite::test
  const char* operation;
  const char* why;
  bool (*when)() = nullptr;
};

const Refusal kRefusals[] = {
    {"SUITE_ZEMO_KD_ISSUE::testInversePositionTimeout", "kdCalInversePosition",
     "the goal lies outside the joint bounds of the request"},
    {"SUITE_ZEMO_TP_SET_PARA::GetTrajectoryAtGivenTime", "tpGetTrajectoryAtGivenTime",
     "the path id names no queued move"},
    {"SUITE_ZEMO_CALIB_DYN_PARA::testCalibDynamicParameter", "calibGenerateExciteTraj",
     "types 30 and 50 ask for an excitation of no joint", identificationWithoutExcitation},
};

bool refusalExpected(const char* operation) {
  const UnitTest::TestDetails* t = UnitTest::CurrentTest::Details();
  if (!t || !t->suiteName || !t->testName) return false;
  const std::string test = std::string(t->suiteName) + "::" + t->testName;
  for (const Refusal& r : kRefusals)
    if (test == r.test && std::strcmp(operation, r.operation) == 0 && (!r.when || r.when()))
      return true;
  return false;
}

}  // namespace

// Every scenario of the tests has a model loaded before it asks for results and gives valid
// inputs: an error status there means a result the test goes on to use was never computed, also
// where the test does not look at the status. Before a model is loaded, refusing is what an
// operation owes (only the loads themselves must succeed then).
void CallAudit::returned(const char* operation, int ret) {
  if (ret >= 0) return;
  if (ret == E_FUNC_NOT_IMPL) {
    findings_.add(
        std::string("not-impl/") + operation,
        std::string(operation) + " returned E_FUNC_NOT_IMPL: the operation is not implemented");
    return;
  }
  const bool load = std::strncmp(operation, "rlInitialRobot", 14) == 0;
  if ((!load && !model_) || refusalExpected(operation)) return;
  findings_.add(std::string("error/") + operation,
                std::string(operation) + " returned the error " + std::to_string(ret) +
                    " where the test's scenario needs its result");
}

namespace {

// Relative: a stored double comes back as it went in; a rotation converted to angles and back
// keeps about 1e-15.
constexpr double kGetterTolerance = 1e-12;

}  // namespace

void CallAudit::rlInitialRobot(int ret, const std::string& robot_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = ret >= 0 ? robot_name : std::string();
  if (ret >= 0) set_.clear();
  model_ = model_ || ret >= 0;
}

void CallAudit::rlInitialRobotFromString(int ret) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret < 0) return;
  loaded_.clear();  // named by its description, which the audit does not read
  set_.clear();
  model_ = true;
}

void CallAudit::set(const char* what, int ret, const double* values, std::size_t n) {
  if (ret < 0) return;  // refused: the previous value stays, whatever it was
  std::lock_guard<std::mutex> lock(mutex_);
  set_[what].assign(values, values + n);
}

void CallAudit::got(const char* what, const char* getter, const double* values, std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = set_.find(what);
  if (it == set_.end()) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double off = values[i] - it->second[i];
    if (std::fabs(off) <= kGetterTolerance * (1.0 + std::fabs(it->second[i]))) continue;
    std::ostringstream m;
    m.precision(10);
    m << getter << " returned " << values[i] << " as value " << i + 1 << " of the " << what
      << ", which was last set to " << it->second[i];
    findings_.add(std::string("getter/") + what, m.str());
    return;
  }
}

void CallAudit::mdlSetGravityVectorInbase(int ret, const interface::Array3d& gravity) {
  set("gravity vector", ret, gravity.data(), gravity.size());
}
void CallAudit::mdlGetGravityVectorInbase(const interface::Array3d& gravity) {
  got("gravity vector", "mdlGetGravityVectorInbase", gravity.data(), gravity.size());
}
void CallAudit::mdlSetJointRotorInertia(int ret, const interface::RLJntArray& inertia) {
  set("rotor inertia", ret, inertia.data(), inertia.size());
}
void CallAudit::mdlGetJointRotorInertia(const interface::RLJntArray& inertia) {
  got("rotor inertia", "mdlGetJointRotorInertia", inertia.data(), inertia.size());
}
void CallAudit::mdlSetJointModuleConstant(int ret, const interface::RLJntArray& constant) {
  set("module constants", ret, constant.data(), constant.size());
}
void CallAudit::mdlGetJointModuleConstant(const interface::RLJntArray& constant) {
  got("module constants", "mdlGetJointModuleConstant", constant.data(), constant.size());
}
void CallAudit::mdlSetToolPose(int ret, const interface::RLPose& pose) {
  std::vector<double> both(pose.begin(), pose.begin() + 3);
  for (const auto& row : rotationOf(pose)) both.insert(both.end(), row.begin(), row.end());
  set("tool pose", ret, both.data(), both.size());
}
// A pose's angles have more than one representation of a rotation: the getter's may differ from
// what was set, its position and rotation may not.
void CallAudit::mdlGetToolPose(int ret, const interface::RLPose& pose) {
  if (ret < 0) return;
  std::vector<double> both(pose.begin(), pose.begin() + 3);
  for (const auto& row : rotationOf(pose)) both.insert(both.end(), row.begin(), row.end());
  got("tool pose", "mdlGetToolPose (position, then rotation matrix by rows)", both.data(),
      both.size());
}

void CallAudit::mdlGetRobotName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (loaded_.empty() || name == loaded_) return;
  findings_.add("name", "mdlGetRobotName returned \"" + name + "\" for the robot loaded as \"" +
                            loaded_ + "\"");
}

}  // namespace audit
}  // namespace ZEMO
