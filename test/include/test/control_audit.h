#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "test/audit_core.h"

// Audit of control and state results against the independent NumPy replays the data files
// carry (tools/gen_control_data.py, gen_free_drive_data.py, gen_force_pack_data.py).
namespace ZEMO {
namespace audit {

// The replays compute the documented laws in double precision from inputs written with nine
// decimals; what separates a library from its reference is the rounding of those inputs
// (below 5e-10 each) carried through the law, far below these margins.
struct ControlTolerances {
  double torque = 1e-5;    // [N m] joint torque commands
  double position = 1e-7;  // [rad] joint position commands
  double velocity = 1e-5;  // [rad/s] joint velocity commands
};

// Compares the first n values of a result with its reference in audit mode: the first row with
// a value further than tol from it is a finding of the running test, one per quantity.
void compareValues(TestFindings& findings, const std::string& what, std::size_t row,
                   const double* reference, const double* result, std::size_t n, double tol,
                   const char* unit);

template <std::size_t N>
void compareValues(TestFindings& findings, const std::string& what, std::size_t row,
                   const std::array<double, N>& reference, const std::array<double, N>& result,
                   double tol, const char* unit) {
  compareValues(findings, what, row, reference.data(), result.data(), N, tol, unit);
}

}  // namespace audit
}  // namespace ZEMO
