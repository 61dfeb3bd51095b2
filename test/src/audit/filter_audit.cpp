/*
 * Checks the library's filter outputs against reference tables read from data files. A table is
 * chosen by the running test's name and the operation. The hooks take the object's mutex and pass
 * results to reference(), which keeps the table for the operation last asked for. Per-sample hooks
 * use a call counter as the row index. Batch hooks turn channel vectors into rows. compareRow
 * records at most one finding per row: the first channel whose distance from the reference exceeds
 * kFilter.
 */
#include "test/filter_audit.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include <unittest/current_test.h>
#include <unittest/test_details.h>

#include "test/data_file.h"

namespace ZEMO {
namespace audit {

namespace {

// The references are written with nine decimals (half a unit: 5e-10) from the same rounded
// inputs the library reads; two double-precision evaluations of one filter agree to about 1e-12
// of the signal, so what remains is the rounding of the written reference (measured: at most
// 4.8e-10 off); twice that half unit is the tolerance.
constexpr double kFilter = 1e-9;

// Ties one test and operation to the reference file that holds its samples, one row per sample,
// and to that file's column separator.
struct Reference {
  const char* test;  // suite::test
  const char* operation;
  const char* file;
  const char* separator;
};
const Reference kReferences[] = {
    {"SUITE_ZEMO_KALMAN_FILTER::testutlKalmanFilterPVA", "utlKalmanFilterPVA",
     "./test/data/utl_module/test_filter_kalman/test_ref.txt", ","},
    {"SUITE_ZEMO_LOWPASS_FILTER::testutlLowpassFilter", "utlLowpassFilter",
     "./test/data/utl_module/test_filter_kalman/lowpass_matlab.txt", " "},
    {"SUITE_ZEMO_IIR_FILTER::testUtlIIRFilter", "utlIIRFilter",
     "./test/data/iir_filter/IIR_filter_matlab.txt", " "},
    {"SUITE_ZEMO_IIR_FILTER::testUtlNotchFilter", "utlNotchFilter",
     "./test/data/iir_filter/notch_filter_matlab.txt", " "},
    // The sample-by-sample notch filter is the batch filter's first channel.
    {"SUITE_ZEMO_IIR_FILTER::testUtlNotchFilter", "utlNotchFilterStep",
     "./test/data/iir_filter/notch_filter_matlab.txt", " "},
};

}  // namespace

FilterAudit::FilterAudit() {
  // A name is recorded only while a test is running; it is joined as suite::test, the form
  // kReferences keys on, with a missing part taken as empty.
  if (const UnitTest::TestDetails* t = UnitTest::CurrentTest::Details())
    test_ = std::string(t->suiteName ? t->suiteName : "") + "::" + (t->testName ? t->testName : "");
}

const std::vector<std::vector<double>>& FilterAudit::reference(const char* operation) {
  // Repeated calls for one operation reuse the table already read; asking for another operation
  // rereads and restarts the call count.
  if (read_for_ == operation) return reference_;
  read_for_ = operation;
  reference_.clear();
  calls_ = 0;
  // A test or operation with no entry leaves the table empty, so every later comparison for it
  // returns without a finding.
  for (const Reference& r : kReferences)
    if (test_ == r.test && std::strcmp(operation, r.operation) == 0)
      ReadFromFile2D(r.file, r.separator, reference_);
  return reference_;
}

void FilterAudit::compareRow(const char* operation, std::size_t row, const double* result,
                             std::size_t n) {
  const auto& ref = reference(operation);
  // Samples past the reference's last row are not checked.
  if (row >= ref.size()) return;
  // Only the columns present in both the result and the reference row are compared.
  for (std::size_t j = 0; j < n && j < ref[row].size(); ++j) {
    const double off = std::fabs(result[j] - ref[row][j]);
    if (off <= kFilter) continue;  // a NaN is never within
    std::ostringstream m;
    m.precision(10);
    m << operation << ", sample " << row << ", channel " << j + 1 << ": " << result[j]
      << " against the reference " << ref[row][j] << " (off by " << off << ", tolerance " << kFilter
      << ")";
    findings_.add(operation, m.str());
    return;
  }
}

void FilterAudit::compareChannels(const char* operation, const interface::DoubleVecVec& output) {
  const auto& ref = reference(operation);
  if (ref.empty()) return;
  // The reference's column count is taken as the channel count.
  if (output.size() != ref[0].size()) {
    findings_.add(operation, std::string(operation) + " returned " + std::to_string(output.size()) +
                                 " channels of the " + std::to_string(ref[0].size()) +
                                 " it was given");
    return;
  }
  std::vector<double> sample(output.size());
  // output holds one vector per channel, while the reference holds one row per sample. With 2
  // channels of 100 samples, row i is {output[0][i], output[1][i]}.
  for (std::size_t i = 0; i < ref.size(); ++i) {
    for (std::size_t j = 0; j < output.size(); ++j) {
      // A channel shorter than the reference ends the whole comparison with a single finding.
      if (i >= output[j].size()) {
        findings_.add(operation, std::string(operation) + " returned " +
                                     std::to_string(output[j].size()) + " samples of channel " +
                                     std::to_string(j + 1) + ", the reference has " +
                                     std::to_string(ref.size()));
        return;
      }
      sample[j] = output[j][i];
    }
    compareRow(operation, i, sample.data(), sample.size());
  }
}

void FilterAudit::utlKalmanFilterPVA(int ret, double x, double xd, double xdd) {
  std::lock_guard<std::mutex> lock(mutex_);
  const double sample[3] = {x, xd, xdd};
  reference("utlKalmanFilterPVA");
  // The counter advances even when the call failed, so the next sample still lines up with its
  // row; the third call reads row 2.
  const std::size_t row = calls_++;
  if (ret >= 0) compareRow("utlKalmanFilterPVA", row, sample, 3);
}

void FilterAudit::utlLowpassFilter(int ret, int count, const double* x) {
  std::lock_guard<std::mutex> lock(mutex_);
  reference("utlLowpassFilter");
  const std::size_t row = calls_++;
  // A null or empty result is skipped, but its row is still consumed.
  if (ret >= 0 && x && count > 0)
    compareRow("utlLowpassFilter", row, x, static_cast<std::size_t>(count));
}

void FilterAudit::utlIIRFilter(int ret, const interface::DoubleVecVec& output) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret >= 0) compareChannels("utlIIRFilter", output);
}

void FilterAudit::utlNotchFilter(int ret, const interface::DoubleVecVec& output) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret >= 0) compareChannels("utlNotchFilter", output);
}

void FilterAudit::utlNotchFilterStep(int ret, double y) {
  std::lock_guard<std::mutex> lock(mutex_);
  reference("utlNotchFilterStep");
  const std::size_t row = calls_++;
  if (ret >= 0) compareRow("utlNotchFilterStep", row, &y, 1);
}

}  // namespace audit
}  // namespace ZEMO
