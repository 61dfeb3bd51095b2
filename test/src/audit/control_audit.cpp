#include "test/control_audit.h"

#include <cmath>
#include <sstream>

namespace ZEMO {
namespace audit {

void compareValues(TestFindings& findings, const std::string& what, std::size_t row,
                   const double* reference, const double* result, std::size_t n, double tol,
                   const char* unit) {
  if (!auditMode()) return;
  for (std::size_t j = 0; j < n; ++j) {
    const double off = std::fabs(result[j] - reference[j]);
    if (off <= tol) continue;  // a NaN is never within
    std::ostringstream message;
    message.precision(6);
    message << what << " of row " << row << ", joint " << j + 1 << ": " << result[j] << " " << unit
            << " against the reference " << reference[j] << " (off by " << off << ", tolerance "
            << tol << ")";
    findings.add(what, message.str());
    return;
  }
}

}  // namespace audit
}  // namespace ZEMO
