#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "robot_library_interface.h"
#include "test/audit_core.h"

// Audit of the filter tests: every channel and every sample of the library's filters against the
// SciPy and NumPy references the tests read (tools/gen_filter_data.py), at the precision they are
// written with. The tests compare the first channel only, or at 1e-3 to 3e-2, and never look at
// the sample-by-sample notch filter.
namespace ZEMO {
namespace audit {

class FilterAudit {
 public:
  FilterAudit();
  FilterAudit(const FilterAudit&) = delete;
  FilterAudit& operator=(const FilterAudit&) = delete;

  void utlKalmanFilterPVA(int ret, double x, double xd, double xdd);
  void utlLowpassFilter(int ret, int count, const double* x);
  void utlIIRFilter(int ret, const interface::DoubleVecVec& output);
  void utlNotchFilter(int ret, const interface::DoubleVecVec& output);
  void utlNotchFilterStep(int ret, double y);

 private:
  // The reference of the running test for `operation`, read on first use; empty if none.
  const std::vector<std::vector<double>>& reference(const char* operation);
  // Sample `row` of the result against row `row` of the reference, channel by channel.
  void compareRow(const char* operation, std::size_t row, const double* result, std::size_t n);
  void compareChannels(const char* operation, const interface::DoubleVecVec& output);

  TestFindings findings_;  // the proxy lives as long as the test's fixture
  std::mutex mutex_;
  std::string test_;
  std::string read_for_;  // the operation whose reference reference_ holds
  std::vector<std::vector<double>> reference_;
  std::size_t calls_ = 0;  // sample-by-sample calls so far
};

}  // namespace audit
}  // namespace ZEMO
