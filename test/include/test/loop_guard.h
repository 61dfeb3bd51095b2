#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unittest/current_test.h>
#include <unittest/test_details.h>
#include <unittest/test_results.h>

#include "robot_library_interface.h"
#include "return_value_definition.h"

namespace ZEMO {
namespace detail {

// A failure of the harness itself (not of a check line), reported at the running test's
// declaration; outside a test it goes to standard error.
inline void reportHarnessFailure(const std::string& message) {
  UnitTest::TestResults* results = UnitTest::CurrentTest::Results();
  const UnitTest::TestDetails* details = UnitTest::CurrentTest::Details();
  if (results && details)
    results->OnTestFailure(*details, message.c_str());
  else
    std::cerr << message << std::endl;
}

// Stops a controller loop whose planner never reports its queue empty. A loop may always run
// for a minute of cycles; beyond that it may run ten times the planned duration of the moves
// it has seen plus that minute, and never more than kRunawayCap points whatever the cycle and
// the durations claim. The planner is asked for durations only once a loop passes the minute,
// so a correct run makes no extra calls.
constexpr double kRunawaySlack = 60.0;       // [s] of cycles any loop may run
constexpr double kRunawayFactor = 10.0;      // times the planned duration
constexpr std::size_t kRunawayCap = 200000;  // points; bounds memory and time of one loop
constexpr std::size_t kRunawayMaxIds = 256;  // distinct move ids remembered for the bound
constexpr int kRunawayStatus = interface::E_PLN_INVALID_STATUS;

// Number of points a loop at this cycle may produce for motions planned to take planned
// seconds (a duration that is not a finite non-negative number counts as nothing).
inline std::size_t runawayLimit(double cycle, double planned) {
  if (!(std::isfinite(planned) && planned > 0.0)) planned = 0.0;
  if (!(std::isfinite(cycle) && cycle > 0.0)) return kRunawayCap;
  const double points = std::ceil((kRunawaySlack + kRunawayFactor * planned) / cycle - 1e-6);
  return points >= static_cast<double>(kRunawayCap) ? kRunawayCap
                                                    : static_cast<std::size_t>(points);
}

inline std::string runawayMessage(std::size_t points, double cycle, double planned) {
  std::ostringstream s;
  s << "planner never reported its queue empty: stopped after " << points << " trajectory points ("
    << points * cycle << " s at a cycle of " << cycle << " s) for motions planned to take "
    << planned << " s";
  return s.str();
}

class RunawayGuard {
 public:
  // The bound grows with the durations of the moves the loop sees.
  explicit RunawayGuard(double cycle) : cycle_(cycle), limit_(runawayLimit(cycle, 0.0)) {}
  // The bound of a loop that follows one move of a known planned duration.
  RunawayGuard(double cycle, double planned)
      : cycle_(cycle),
        limit_(runawayLimit(cycle, planned)),
        fixed_(true),
        planned_(std::isfinite(planned) && planned > 0.0 ? planned : 0.0) {}

  // Notes one produced point of move id; false once the loop must stop (the failure is then
  // reported).
  bool admit(const ZEMOIntfacePtr& robot, double id) {
    if (id != last_id_ || ids_.empty()) {
      last_id_ = id;
      if (ids_.size() < kRunawayMaxIds && std::find(ids_.begin(), ids_.end(), id) == ids_.end())
        ids_.push_back(id);
    }
    if (++points_ <= limit_) return true;
    if (!fixed_) {
      limit_ = runawayLimit(cycle_, planned(robot));
      if (points_ <= limit_) return true;
    }
    reportHarnessFailure(runawayMessage(points_ - 1, cycle_, planned_));
    return false;
  }

 private:
  // Durations of the moves seen so far and of what is still queued.
  double planned(const ZEMOIntfacePtr& robot) {
    double sum = 0.0;
    auto add = [&sum](double d) {
      if (std::isfinite(d) && d > 0.0) sum += d;
    };
    for (double id : ids_) add(robot->tpGetDuration(id));
    add(robot->tpGetRemainingDuration());
    planned_ = sum;
    return sum;
  }

  double cycle_;
  std::size_t limit_;
  bool fixed_ = false;
  double planned_ = 0.0;
  std::size_t points_ = 0;
  double last_id_ = 0.0;
  std::vector<double> ids_;
};

}  // namespace detail
}  // namespace ZEMO
