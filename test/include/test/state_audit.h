#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "robot_library_interface.h"
#include "test/audit_core.h"

// Audit of the robot-state results of the replay tests against the simulated truth the data
// generator writes beside each recording (tools/gen_state_data.py): the joint torques the
// contact exerted, row by row. The recording proxy hands it the calls; it checks them when the
// test ends.
namespace ZEMO {
namespace audit {

struct StateTolerances {
  // A joint whose contact torque stays below this share of its threshold is not the one hit.
  double untouched_share = 0.25;
  // Rows after the first row the drives feel the contact within which it must be reported:
  // the sensor row and fewer than four quiet rows, as the replay test allows.
  std::size_t report_rows = 3;
  // External-torque estimate [N m]: root-mean-square error over the steady parts of the push
  // (rows settled after a change of the contact) and of the free motion. The current noise
  // (0.02 A, 0.175 N m) leaves 0.066 N m through an observer of gain 50 at 5 ms, the lag of the
  // velocities the test differentiates and filters up to 0.1 N m; a missing friction term is of
  // the order of its Coulomb level, 0.45 to 0.93 N m.
  double estimate_rms = 0.3;
  std::size_t estimate_settle = 40;  // rows after a change of the contact left out
};

class StateAudit {
 public:
  StateAudit();  // notes the running test
  StateAudit(const StateAudit&) = delete;
  StateAudit& operator=(const StateAudit&) = delete;
  ~StateAudit();

  void rlInitialRobot(int ret, const std::string& robot_name);
  void rsInitialRobotState(int ret);
  void rsDetectRobotCollision(int ret, const interface::RLJntArray& threshold,
                              const interface::JointCollisionResult& result);
  void rsGetExternalForceEstimate(const interface::RLJntArray& estimate);

 private:
  void checkCollision(const std::vector<std::vector<double>>& truth);
  void checkEstimate(const std::vector<std::vector<double>>& truth);
  // The series compared, for the run report: contact torques, thresholds and reports, or the
  // estimate against the contact torques.
  void writeTrace(const std::vector<std::vector<double>>& truth, bool collision) const;

  StateTolerances tol_;
  std::mutex mutex_;
  std::string test_;   // suite::test
  std::string robot_;  // loaded by name, empty when none
  interface::RLJntArray threshold_ {};
  std::vector<interface::JointCollisionResult> detections_;  // since the state was initialised
  std::vector<interface::RLJntArray> estimates_;
  TestFindings findings_;
};

}  // namespace audit
}  // namespace ZEMO
