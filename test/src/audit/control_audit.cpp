/*
 * Compares one row of library results with its reference joint by joint, in audit mode only. With
 * tracing on, it also samples every joint's pair, and a deviation beyond tol is added to findings
 * under what.
 */
#include "test/control_audit.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "test/trace.h"

namespace ZEMO {
namespace audit {

void compareValues(TestFindings& findings, const std::string& what, std::size_t row,
                   const double* reference, const double* result, std::size_t n, double tol,
                   const char* unit) {
  if (!auditMode()) return;
  if (trace::enabled()) {
    std::vector<std::string> labels;
    std::vector<double> values;
    // Labels and values interleave library then reference for each joint, in matching order.
    for (std::size_t j = 0; j < n; ++j) {
      labels.push_back("joint " + std::to_string(j + 1) + " library");
      labels.push_back("joint " + std::to_string(j + 1) + " reference");
      values.push_back(result[j]);
      values.push_back(reference[j]);
    }
    trace::sample(what, unit, static_cast<double>(row), labels, values);
  }
  for (std::size_t j = 0; j < n; ++j) {
    const double off = std::fabs(result[j] - reference[j]);
    if (off <= tol) continue;  // a NaN is never within
    std::ostringstream message;
    message.precision(6);
    message << what << " of row " << row << ", joint " << j + 1 << ": " << result[j] << " " << unit
            << " against the reference " << reference[j] << " (off by " << off << ", tolerance "
            << tol << ")";
    findings.add(what, message.str());
    // Only the first joint that is off in a row is reported.
    return;
  }
}

}  // namespace audit
}  // namespace ZEMO
