/*
 * Records what the state routines under test return, keyed to the running unit test, and checks
 * those recordings against simulated contact torques when the object is destroyed. Each recording
 * method takes a mutex. rlInitialRobot names the robot, rsInitialRobotState clears earlier rows,
 * and each detection or estimate call appends one row. The destructor pairs the i-th recorded row
 * with row i of the matching scenario's CSV, whose columns 1 to 6 hold the six joints' contact
 * torques. It then adds findings and, when tracing is on, writes per-joint series.
 */
#include "test/state_audit.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <unittest/current_test.h>
#include <unittest/test_details.h>

#include "test/data_file.h"
#include "test/trace.h"

namespace ZEMO {
namespace audit {

using interface::JointCollisionResult;
using interface::RLJntArray;

namespace {

// The replay tests whose recordings come with the simulated contact torques.
struct Scenario {
  // Compared with test_ as built in the constructor, "suite::test", so it must match exactly.
  const char* test;
  // Compared with the name passed to a successful rlInitialRobot.
  const char* robot;
  // Path relative to the working directory of the test process.
  const char* truth;
  bool collision;  // checks the detection, otherwise the estimate
};
// The destructor checks an entry only when both its test and its robot match the recording.
const Scenario kScenarios[] = {
    {"SUITE_ZEMO_RS_COLLISION_DETECTION::testDetectRobotCollision", "vire_r5",
     "./test/data/state/collision_data_external.csv", true},
    {"SUITE_ZEMO_RS_COLLISION_DETECTION::testexternalforceEstimate", "vire_r12",
     "./test/data/state/rob2_20230708174047_external.csv", false},
};

// Column 0 is never read. An empty or one-column row counts as no contact.
bool touching(const std::vector<double>& row) {
  for (std::size_t j = 1; j < row.size(); ++j)
    if (row[j] != 0.0) return true;
  return false;
}

// Joint numbers are 1-based, so {false, true, false, true} gives "2, 4". With no set flag the
// result is "none".
std::string joints(const std::vector<bool>& flags) {
  std::string out;
  for (std::size_t j = 0; j < flags.size(); ++j)
    if (flags[j]) out += (out.empty() ? "" : ", ") + std::to_string(j + 1);
  return out.empty() ? "none" : out;
}

}  // namespace

// Outside a running test, test_ stays empty and no scenario can match. A null suite or test name
// becomes an empty part.
StateAudit::StateAudit() {
  if (const UnitTest::TestDetails* t = UnitTest::CurrentTest::Details())
    test_ = std::string(t->suiteName ? t->suiteName : "") + "::" + (t->testName ? t->testName : "");
}

// Checking here means every call of the test has been recorded by the time it runs. Only a
// scenario matching both test and robot is read.
StateAudit::~StateAudit() {
  for (const Scenario& s : kScenarios) {
    if (test_ != s.test || robot_ != s.robot) continue;
    std::vector<std::vector<double>> truth;
    ReadFromFile2D(s.truth, ",", truth);
    // An empty result is the only sign of a missing file. It adds a "truth" finding and skips both
    // the check and the trace.
    if (truth.empty()) {
      findings_.add("truth", std::string("the simulated truth ") + s.truth + " is missing");
      continue;
    }
    if (s.collision)
      checkCollision(truth);
    else
      checkEstimate(truth);
    writeTrace(truth, s.collision);
  }
}

// One series per joint for six joints, over the shorter of the truth and the recorded rows. A
// truth row too short for joint j gives NaN. For detection, the third column equals the threshold
// magnitude on rows that flag the joint and 0 elsewhere, so a report shows as a step up to the
// threshold line.
void StateAudit::writeTrace(const std::vector<std::vector<double>>& truth, bool collision) const {
  if (!trace::enabled()) return;
  for (std::size_t j = 0; j < 6; ++j) {
    trace::Series s;
    s.name = (collision ? "collision detection, joint " : "external-torque estimate, joint ") +
             std::to_string(j + 1);
    s.x_label = "row";
    s.unit = "N m";
    s.labels = {"contact torque (truth)"};
    s.labels.push_back(collision ? "threshold" : "estimate");
    if (collision) s.labels.push_back("reported on this joint (threshold when set)");
    s.columns.resize(s.labels.size());
    const std::size_t rows = collision ? std::min(truth.size(), detections_.size())
                                       : std::min(truth.size(), estimates_.size());
    for (std::size_t i = 0; i < rows; ++i) {
      s.x.push_back(static_cast<double>(i));
      s.columns[0].push_back(truth[i].size() > j + 1 ? truth[i][j + 1] : std::nan(""));
      if (collision) {
        const JointCollisionResult& d = detections_[i];
        // A joint counts as reported only when the row's collision is set and its flag vector
        // reaches that joint.
        const bool flagged = d.collision && j < d.collision_flag.size() && d.collision_flag[j];
        s.columns[1].push_back(std::fabs(threshold_[j]));
        s.columns[2].push_back(flagged ? std::fabs(threshold_[j]) : 0.0);
      } else {
        s.columns[1].push_back(estimates_[i][j]);
      }
    }
    trace::series(s);
  }
}

void StateAudit::rlInitialRobot(int ret, const std::string& robot_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed initialisation clears the robot, so no scenario matches afterwards.
  robot_ = ret >= 0 ? robot_name : std::string();
}

void StateAudit::rsInitialRobotState(int ret) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed reset keeps the rows recorded so far.
  if (ret < 0) return;
  detections_.clear();
  estimates_.clear();
}

void StateAudit::rsDetectRobotCollision(int ret, const RLJntArray& threshold,
                                        const JointCollisionResult& result) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each call overwrites the thresholds, so the checks and traces use the last call's thresholds
  // for every row.
  threshold_ = threshold;
  // A failed call still appends a default-constructed result, which keeps row i aligned with truth
  // row i.
  detections_.push_back(ret < 0 ? JointCollisionResult{} : result);
}

void StateAudit::rsGetExternalForceEstimate(const RLJntArray& estimate) {
  std::lock_guard<std::mutex> lock(mutex_);
  estimates_.push_back(estimate);
}

// One detection per row: none before the contact reaches the drives, one within report_rows
// after, and the first report flags a joint the contact pushes past its threshold and no joint
// it leaves well below.
void StateAudit::checkCollision(const std::vector<std::vector<double>>& truth) {
  // onset is the first row with contact. With no contact at all, nothing is checked.
  std::size_t onset = 0;
  while (onset < truth.size() && !touching(truth[onset])) ++onset;
  if (onset == truth.size()) return;
  // The report window runs from onset to last. With onset 100 and report_rows 5, rows 100 to 105
  // must be recorded, that is at least 106 detections.
  const std::size_t last = onset + tol_.report_rows;
  if (detections_.size() <= last) {
    findings_.add("rows", "collision detection ran on " + std::to_string(detections_.size()) +
                              " rows; the contact reaches the drives on row " +
                              std::to_string(onset));
    return;
  }
  // Any report before onset ends the check with a single "early" finding.
  for (std::size_t i = 0; i < onset; ++i)
    if (detections_[i].collision) {
      findings_.add("early", "a collision reported on row " + std::to_string(i) +
                                 ", before the contact reaches the drives on row " +
                                 std::to_string(onset));
      return;
    }
  std::size_t report = onset;
  while (report <= last && !detections_[report].collision) ++report;
  if (report > last) {
    findings_.add("late", "no collision reported by row " + std::to_string(last) +
                              "; the contact reaches the drives on row " + std::to_string(onset));
    return;
  }
  const std::vector<bool>& flags = detections_[report].collision_flag;
  bool hit_flagged = false;
  // hit means the contact exceeds the threshold magnitude on some window row. untouched means it
  // stays below untouched_share times it on all of them. With a threshold of 10 and a share of
  // 0.2, a peak of 1.5 is untouched and a peak of 12 is a hit.
  std::vector<bool> hit(6, false), untouched(6, true);
  for (std::size_t j = 0; j < 6; ++j) {
    const double thr = std::fabs(threshold_[j]);
    // The window is also cut off at the end of the truth rows.
    for (std::size_t i = onset; i <= last && i < truth.size(); ++i) {
      const double c = truth[i].size() > j + 1 ? std::fabs(truth[i][j + 1]) : 0.0;
      if (c > thr) hit[j] = true;
      if (c >= tol_.untouched_share * thr) untouched[j] = false;
    }
    const bool flagged = j < flags.size() && flags[j];
    if (flagged && hit[j]) hit_flagged = true;
    if (flagged && untouched[j])
      findings_.add("untouched/" + std::to_string(j),
                    "the collision reported on row " + std::to_string(report) + " flags joint " +
                        std::to_string(j + 1) + ", whose contact torque stays below " +
                        std::to_string(tol_.untouched_share) + " of its threshold");
  }
  // The report passes when at least one flagged joint is a hit. Flagging untouched joints is
  // reported separately above.
  if (!hit_flagged)
    findings_.add("joint", "the collision reported on row " + std::to_string(report) +
                               " flags joints " + joints(flags) + ", none of those the contact " +
                               "pushes past their thresholds (" + joints(hit) + ")");
}

// The estimate against the simulated contact torques over the steady rows of the push and of the
// free motion, where the observer has followed each change of the contact: what remains is the
// current noise through the observer and the lag of the velocities the test differentiates.
void StateAudit::checkEstimate(const std::vector<std::vector<double>>& truth) {
  const std::size_t n = std::min(truth.size(), estimates_.size());
  // Every truth row needs an estimate. Estimates beyond the truth rows are ignored.
  if (n < truth.size()) {
    findings_.add("rows", "the external-torque estimate was read on " +
                              std::to_string(estimates_.size()) + " of " +
                              std::to_string(truth.size()) + " rows");
    return;
  }
  // Two passes: push 1 averages over contact rows, push 0 over free rows.
  for (int push = 1; push >= 0; --push) {
    double sum[6] = {}, count = 0.0;
    std::size_t since_change = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // since_change is 0 on the row where contact starts or stops and counts up after it. Row 0
      // gets 1. With estimate_settle 3 and a change at row 10, rows 10 to 12 are skipped and row
      // 13 is the first counted.
      since_change = i > 0 && touching(truth[i]) != touching(truth[i - 1]) ? 0 : since_change + 1;
      if (touching(truth[i]) != (push == 1) || since_change < tol_.estimate_settle) continue;
      for (std::size_t j = 0; j < 6; ++j) {
        // Estimate column j pairs with truth column j + 1, so each truth row is read up to column
        // 6.
        const double off = estimates_[i][j] - truth[i][j + 1];
        sum[j] += off * off;
      }
      count += 1.0;
    }
    // A phase without settled rows yields no finding.
    if (count == 0.0) continue;
    for (std::size_t j = 0; j < 6; ++j) {
      const double rms = std::sqrt(sum[j] / count);
      if (rms <= tol_.estimate_rms) continue;  // a NaN is never within
      std::ostringstream m;
      m.precision(4);
      m << "external-torque estimate of joint " << j + 1
        << (push ? " during the push" : " in free motion") << ": " << rms
        << " N m (root mean square) off the simulated contact torque over " << count
        << " settled rows (tolerance " << tol_.estimate_rms << ")";
      findings_.add("estimate/" + std::to_string(push) + std::to_string(j), m.str());
    }
  }
}

}  // namespace audit
}  // namespace ZEMO
