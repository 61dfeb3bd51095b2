/*
 * Checks the results of calibration and load-detection calls against the synthetic truth that the
 * test recordings were made with, given each call's status and results. The constructor notes the
 * running test's suite::test name, and rlInitialRobot notes the robot name of a successful load;
 * results are judged only for vire_r5. Dynamic identifications are stored and checked at
 * destruction against truth and identifiable-direction files. The sensor calibration and the
 * base-frame Jacobian are checked as they arrive, each only in its one test. mutex_ is held while
 * the robot name and the stored identifications are read or changed.
 */
#include "test/calib_audit.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

#include <unittest/current_test.h>
#include <unittest/test_details.h>

#include "test/data_file.h"

namespace ZEMO {
namespace audit {

using interface::DynCalibType;

namespace {

// Names of the ten values of one body, in the order the identification returns them; describe
// indexes this table by i % 10.
const char* const kValueNames[10] = {"m",  "m cx", "m cy", "m cz", "XX",
                                     "XY", "XZ",   "YY",   "YZ",   "ZZ"};

struct Recording {
  DynCalibType type;
  const char* dir;
  std::size_t values;  // after the form tag
  const char* body;    // what the values describe
};
// For each identification type: where its truth files lie and how many values follow the tag, ten
// per body, so 60 for six links and 10 for a payload.
const Recording kRecordings[] = {
    {interface::BODY_JNT_CURRENT, "test/data/calibration/body_jnt_current/", 60, "link"},
    {interface::BODY_BASE_SENSOR, "test/data/calibration/body_base_sensor/", 60, "link"},
    {interface::BODY_INT_EXT, "test/data/calibration/", 60, "link"},
    {interface::TOOL_JNT_CURRENT, "test/data/calibration/tool_jnt_current/", 10, "payload"},
    {interface::TOOL_END_SENSOR, "test/data/calibration/tool_end_sensor/", 10, "payload"},
};

const char* const kGravityCompensation =
    "SUITE_ZEMO_CAL_TOOL_GRAVITY_COMPENSATION_FLOW::testtoolGravityCompensation";
const char* const kDetectLoad = "SUITE_ZEMO_Detect_Load_Gravity_torque::testDetectLoad";
const char* const kLoadJacobian = "test/data/calibration/detect_load/jacobian.txt";
const char* const kLoadTorque = "test/data/calibration/detect_load/payload_torque.txt";
constexpr double kLoadWeight = 9.81 * 2.81;  // [N] the chart's true payload

// What the readings of the gravity-compensation flow were made with.
const double kSensorOffset[6] = {1.1, 1.2, 1.3, 0.1, 0.2, 0.3};
constexpr double kPayloadMass = 5.0;
const double kPayloadCentre[3] = {0.0, 0.1411, 0.0541};  // [m] in the flange frame

// The three largest components of a direction, as "0.71 link 2 m cx + ...".
std::string describe(const std::vector<double>& direction, const Recording& r) {
  std::vector<std::size_t> order(direction.size());
  std::iota(order.begin(), order.end(), 0);
  // Orders the indices by falling magnitude, so the first three are the largest whatever their
  // sign.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::fabs(direction[a]) > std::fabs(direction[b]);
  });
  std::ostringstream s;
  s.precision(2);
  for (std::size_t k = 0; k < 3 && k < order.size(); ++k) {
    const std::size_t i = order[k];
    // The first term carries only a leading minus, and later ones are joined by their sign; for
    // example, index 11 at 0.71 reads "0.71 link 2 m cx".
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

CalibAudit::CalibAudit() {
  // Left empty outside a test, so no test-specific check matches.
  if (const UnitTest::TestDetails* t = UnitTest::CurrentTest::Details())
    test_ = std::string(t->suiteName ? t->suiteName : "") + "::" + (t->testName ? t->testName : "");
}

CalibAudit::~CalibAudit() {
  // Identifications are judged only once the audit is destroyed, after the test's calls have
  // finished.
  for (const Identification& id : done_) check(id);
}

void CalibAudit::rlInitialRobot(int ret, const std::string& robot_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed load clears the name, so results after it are not judged.
  robot_ = ret >= 0 ? robot_name : std::string();
}

void CalibAudit::calibDynamicParameter(int ret, const interface::CalibConfig& config,
                                       const std::vector<double>& para_est) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The recordings are of vire_r5; a refusal is the call audit's or the test's finding.
  if (robot_ != "vire_r5" || ret < 0) return;
  done_.push_back({config.type, para_est});
}

void CalibAudit::calibToolWithFTSensor(int ret, const interface::FtSensorCalibResult& result) {
  if (test_ != kGravityCompensation || ret < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (robot_ != "vire_r5") return;
  std::ostringstream m;
  m.precision(10);
  // Reports the first component further than tol_.sensor_payload from the truth and stops; the ||
  // chain below then skips the later groups, so one finding names one value.
  auto off = [&](const char* what, const double* value, const double* truth, std::size_t n,
                 const char* unit) {
    for (std::size_t i = 0; i < n; ++i) {
      const double d = std::fabs(value[i] - truth[i]);
      if (d <= tol_.sensor_payload) continue;
      m << what << " " << i + 1 << ": " << value[i] << " " << unit << " against the truth "
        << truth[i] << " (off by " << d << ")";
      return true;
    }
    return false;
  };
  if (off("sensor offset", result.offset.data(), kSensorOffset, 6, "N or N m") ||
      off("payload mass", &result.inertia.mass, &kPayloadMass, 1, "kg") ||
      off("payload centre", result.inertia.center.data(), kPayloadCentre, 3, "m")) {
    m << "; tolerance " << tol_.sensor_payload;
    findings_.add("sensor payload",
                  "sensor calibration of the gravity-compensation readings, " + m.str());
  }
}

void CalibAudit::kdCalJacobian(int ret, const interface::RLJntArray& q, bool in_base,
                               const double* jac) {
  // Only the base-frame Jacobian of the load-detection test is compared.
  if (test_ != kDetectLoad || !in_base) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (robot_ != "vire_r5") return;
  if (ret < 0 || !jac) {
    findings_.add("load jacobian", "the Jacobian of the load chart was refused (" +
                                       std::to_string(ret) + "): the chart is empty");
    return;
  }
  checkLoadTorque(q, jac);
}

// The torques of the true payload's weight are the Jacobian's vz row times the weight; the other
// rows are compared as well, the whole matrix being the same model's.
void CalibAudit::checkLoadTorque(const interface::RLJntArray& q, const double* jac) {
  std::vector<std::vector<double>> ref;
  std::vector<double> torque;
  // In the chart, the first row is the posture and the next six are the expected 6x6 Jacobian by
  // rows; the torque file holds one value per joint.
  ReadFromFile2D(kLoadJacobian, ",", ref);
  ReadFromFile1D(kLoadTorque, torque);
  bool complete = ref.size() == 7 && torque.size() == 6;
  for (const std::vector<double>& row : ref) complete = complete && row.size() == 6;
  if (!complete) {
    findings_.add("load truth", std::string("the load chart's reference ") + kLoadJacobian +
                                    " or " + kLoadTorque + " is missing");
    return;
  }
  for (std::size_t j = 0; j < 6; ++j)
    if (std::fabs(q[j] - ref[0][j]) > 1e-12) return;  // not the chart's posture
  std::ostringstream m;
  m.precision(10);
  for (std::size_t j = 0; j < 6; ++j) {
    // jac is a row-major 6x6 matrix and this reads row index 2 (vz); for example, an entry of 0.4
    // gives 0.4 × 27.5661 N = 11.026 N m.
    const double t = kLoadWeight * jac[2 * 6 + j];
    if (std::fabs(t - torque[j]) <= tol_.load_torque) continue;
    m << "the load chart's torque of the true payload's weight on joint " << j + 1 << " is " << t
      << " N m against " << torque[j] << " N m of the tool-point Jacobian (off by "
      << std::fabs(t - torque[j]) << ", tolerance " << tol_.load_torque << ")";
    findings_.add("load torque", m.str());
    return;
  }
  // The whole Jacobian is compared only when every torque passed, and again only the first
  // deviating entry is reported.
  for (std::size_t r = 0; r < 6; ++r)
    for (std::size_t j = 0; j < 6; ++j) {
      const double d = std::fabs(jac[r * 6 + j] - ref[r + 1][j]);
      if (d <= tol_.jacobian) continue;
      m << "the load chart's Jacobian, row " << r + 1 << ", column " << j + 1 << ": "
        << jac[r * 6 + j] << " against " << ref[r + 1][j] << " (off by " << d << ", tolerance "
        << tol_.jacobian << ")";
      findings_.add("load jacobian", m.str());
      return;
    }
}

// Along each identifiable direction the estimate must lie within the noise-derived tolerance of
// the truth.
void CalibAudit::check(const Identification& id) {
  for (const Recording& r : kRecordings) {
    if (r.type != id.type) continue;
    std::vector<double> truth;
    std::vector<std::vector<double>> directions;
    // The truth file holds the CAD values; each identifiable row is its tolerance followed by
    // r.values coefficients.
    ReadFromFile1D(std::string(r.dir) + "cad_full_para.txt", truth);
    ReadFromFile2D(std::string(r.dir) + "identifiable.txt", ",", directions);
    if (truth.size() < r.values || directions.empty()) {
      findings_.add("truth", std::string("the synthetic truth under ") + r.dir + " is missing");
      return;
    }
    // Element 0 of the estimate is the form tag, so value i sits at index i + 1.
    if (id.estimate.size() < r.values + 1) {
      findings_.add("size", "the identification returned " + std::to_string(id.estimate.size()) +
                                " values, not the form tag and " + std::to_string(r.values));
      return;
    }
    double worst = 0.0;
    std::size_t worst_k = 0, failing = 0;
    for (std::size_t k = 0; k < directions.size(); ++k) {
      const std::vector<double>& row = directions[k];
      // Rows of another length are skipped, though they are still counted in the total the message
      // gives.
      if (row.size() != r.values + 1) continue;
      double off = 0.0;
      for (std::size_t i = 0; i < r.values; ++i)
        off += row[i + 1] * (id.estimate[i + 1] - truth[i]);
      // This is the error along the direction in units of its tolerance; for example, an error of
      // 0.003 against a tolerance of 0.001 gives a share of 3, which fails.
      const double share = std::fabs(off) / row[0];
      // Written negated so that a NaN share counts as failing.
      if (!(share <= 1.0)) ++failing;
      if (!(share <= worst)) worst = share, worst_k = k;
    }
    if (failing == 0) return;
    const std::vector<double>& row = directions[worst_k];
    std::ostringstream m;
    m.precision(3);
    m << "identification " << static_cast<int>(id.type) << " of the " << r.body
      << " values: " << failing << " of " << directions.size()
      << " identifiable combinations off the synthetic truth; the worst, "
      << describe(std::vector<double>(row.begin() + 1, row.end()), r) << ", by " << worst
      << " times its tolerance " << row[0];
    findings_.add(std::string("ident/") + r.dir, m.str());
  }
}

}  // namespace audit
}  // namespace ZEMO
