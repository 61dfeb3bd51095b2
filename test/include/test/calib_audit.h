#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "robot_library_interface.h"
#include "test/audit_core.h"

// Audit of the identifications against the synthetic truth their recordings were simulated with
// (tools/gen_dynamic_identification_data.py). Only what the data determine is compared: the
// generator writes, beside the truth, the directions of the parameters the recording identifies
// and the noise-derived tolerance along each; a change along the others leaves every recorded
// torque as it is, so no library can be asked for it.
namespace ZEMO {
namespace audit {

class CalibAudit {
 public:
  CalibAudit() = default;
  CalibAudit(const CalibAudit&) = delete;
  CalibAudit& operator=(const CalibAudit&) = delete;
  ~CalibAudit();

  void rlInitialRobot(int ret, const std::string& robot_name);
  void calibDynamicParameter(int ret, const interface::CalibConfig& config,
                             const std::vector<double>& para_est);

 private:
  struct Identification {
    interface::DynCalibType type;
    std::vector<double> estimate;
  };
  void check(const Identification& id);

  std::mutex mutex_;
  std::string robot_;
  std::vector<Identification> done_;
  TestFindings findings_;
};

}  // namespace audit
}  // namespace ZEMO
