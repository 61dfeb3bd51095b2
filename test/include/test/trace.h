#pragma once

#include <array>
#include <string>
#include <vector>

#include "test/trajectory_audit.h"

// Traces of what the audit saw, one file per test, for the run report (tools/report.py).
// Written only in audit mode with ZEMO_TRACE_DIR set; the format is documented in README.md
// ("Run report"): JSON lines, the first a header naming the format, its version and the test.
namespace ZEMO {
namespace audit {
namespace trace {

constexpr int kVersion = 1;

// True when traces are written: audit mode and ZEMO_TRACE_DIR names a directory.
bool enabled();

// One audited trajectory run: the moves as queued, the range and every sample with its move
// and the joint limits (speed, acceleration, jerk; per joint) the audit held it to.
void run(const PlanRecord& record, const std::vector<Sample>& samples, double cycle,
         const RunDetail& detail);

// A finding as it was added (also those past the cap of the failure messages).
void finding(const std::string& message);

// A series the audit compared: x values and named columns of the same length, e.g. a command
// and its reference. `unit` labels the y axis.
struct Series {
  std::string name;
  std::string x_label = "sample";
  std::string unit;
  std::vector<double> x;
  std::vector<std::string> labels;
  std::vector<std::vector<double>> columns;
};
void series(const Series& s);

// One point of a series built up row by row (a command compared with its reference each
// cycle): appended to the running test's series of that name, written when the test ends.
void sample(const std::string& name, const std::string& unit, double x,
            const std::vector<std::string>& labels, const std::vector<double>& values);

}  // namespace trace
}  // namespace audit
}  // namespace ZEMO
