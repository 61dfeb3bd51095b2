#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "robot_library_interface.h"
#include "test/audit_core.h"

// Audit of the calibration and identification results against the synthetic truth their data
// were made with.
//
// Identifications (tools/gen_dynamic_identification_data.py): only what the data determine is
// compared. The generator writes, beside the truth, the directions of the parameters the
// recording identifies and the noise-derived tolerance along each; a change along the others
// leaves every recorded torque and wrench as it is, so no library can be asked for it.
// The sensor payload of the gravity-compensation flow: the readings were made with a known offset
// and payload and carry eight decimals. The load-detection chart: the joint torques of the
// payload's weight through the tool-point Jacobian against an independent NumPy model
// (tools/gen_detect_load_data.py).
namespace ZEMO {
namespace audit {

struct CalibTolerances {
  // Sensor offset [N, N m], payload mass [kg] and centre [m] of the gravity-compensation
  // readings: their rounding (5e-9) carried through three poses moves the estimate by 1e-8.
  double sensor_payload = 1e-6;
  // Tool-point Jacobian [m/rad, 1] and the payload torques [N m] derived from it, against a
  // double-precision model of the same arm.
  double jacobian = 1e-9;
  double load_torque = 1e-8;
};

class CalibAudit {
 public:
  CalibAudit();  // notes the running test
  CalibAudit(const CalibAudit&) = delete;
  CalibAudit& operator=(const CalibAudit&) = delete;
  ~CalibAudit();

  void rlInitialRobot(int ret, const std::string& robot_name);
  void calibDynamicParameter(int ret, const interface::CalibConfig& config,
                             const std::vector<double>& para_est);
  void calibToolWithFTSensor(int ret, const interface::FtSensorCalibResult& result);
  void kdCalJacobian(int ret, const interface::RLJntArray& q, bool in_base, const double* jac);

 private:
  struct Identification {
    interface::DynCalibType type;
    std::vector<double> estimate;
  };
  void check(const Identification& id);
  void checkLoadTorque(const interface::RLJntArray& q, const double* jac);

  CalibTolerances tol_;
  std::mutex mutex_;
  std::string test_;  // suite::test
  std::string robot_;
  std::vector<Identification> done_;
  TestFindings findings_;
};

}  // namespace audit
}  // namespace ZEMO
