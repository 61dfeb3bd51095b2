#include "test/calib_audit.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

#include "test/data_file.h"

namespace ZEMO {
namespace audit {

using interface::DynCalibType;

namespace {

const char* const kValueNames[10] = {"m",  "m cx", "m cy", "m cz", "XX",
                                     "XY", "XZ",   "YY",   "YZ",   "ZZ"};

struct Recording {
  DynCalibType type;
  const char* dir;
  std::size_t values;  // after the form tag
  const char* body;    // what the values describe
};
const Recording kRecordings[] = {
    {interface::BODY_JNT_CURRENT, "test/data/calibration/body_jnt_current/", 60, "link"},
    {interface::TOOL_JNT_CURRENT, "test/data/calibration/tool_jnt_current/", 10, "payload"},
};

// The three largest components of a direction, as "0.71 link 2 m cx + ...".
std::string describe(const std::vector<double>& direction, const Recording& r) {
  std::vector<std::size_t> order(direction.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::fabs(direction[a]) > std::fabs(direction[b]);
  });
  std::ostringstream s;
  s.precision(2);
  for (std::size_t k = 0; k < 3 && k < order.size(); ++k) {
    const std::size_t i = order[k];
    if (k > 0)
      s << (direction[i] < 0 ? " - " : " + ");
    else if (direction[i] < 0)
      s << "-";
    s << std::fabs(direction[i]) << " " << r.body;
    if (r.values > 10) s << " " << i / 10 + 1;
    s << " " << kValueNames[i % 10];
  }
  return s.str();
}

}  // namespace

CalibAudit::~CalibAudit() {
  for (const Identification& id : done_) check(id);
}

void CalibAudit::rlInitialRobot(int ret, const std::string& robot_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  robot_ = ret >= 0 ? robot_name : std::string();
}

void CalibAudit::calibDynamicParameter(int ret, const interface::CalibConfig& config,
                                       const std::vector<double>& para_est) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The recordings are of vire_r5; a refusal is the call audit's or the test's finding.
  if (robot_ != "vire_r5" || ret < 0) return;
  done_.push_back({config.type, para_est});
}

// Along each identifiable direction the estimate must lie within the noise-derived tolerance of
// the truth.
void CalibAudit::check(const Identification& id) {
  for (const Recording& r : kRecordings) {
    if (r.type != id.type) continue;
    std::vector<double> truth;
    std::vector<std::vector<double>> directions;
    ReadFromFile1D(std::string(r.dir) + "cad_full_para.txt", truth);
    ReadFromFile2D(std::string(r.dir) + "identifiable.txt", ",", directions);
    if (truth.size() < r.values || directions.empty()) {
      findings_.add("truth", std::string("the synthetic truth under ") + r.dir + " is missing");
      return;
    }
    if (id.estimate.size() < r.values + 1) {
      findings_.add("size", "the identification returned " + std::to_string(id.estimate.size()) +
                                " values, not the form tag and " + std::to_string(r.values));
      return;
    }
    double worst = 0.0;
    std::size_t worst_k = 0, failing = 0;
    for (std::size_t k = 0; k < directions.size(); ++k) {
      const std::vector<double>& row = directions[k];
      if (row.size() != r.values + 1) continue;
      double off = 0.0;
      for (std::size_t i = 0; i < r.values; ++i)
        off += row[i + 1] * (id.estimate[i + 1] - truth[i]);
      const double share = std::fabs(off) / row[0];
      if (!(share <= 1.0)) ++failing;
      if (!(share <= worst)) worst = share, worst_k = k;
    }
    if (failing == 0) return;
    const std::vector<double>& row = directions[worst_k];
    std::ostringstream m;
    m.precision(3);
    m << "identification of the " << r.body << " values: " << failing << " of " << directions.size()
      << " identifiable combinations off the synthetic truth; the worst, "
      << describe(std::vector<double>(row.begin() + 1, row.end()), r) << ", by " << worst
      << " times its tolerance " << row[0];
    findings_.add(std::string("ident/") + r.body, m.str());
  }
}

}  // namespace audit
}  // namespace ZEMO
