/*
 * Shared helpers of the audits: a capped, key-deduplicated collection of findings, rotation and
 * vector arithmetic for comparing poses, and switches that decide whether a test runs audited.
 * auditMode reads the ZEMO_AUDIT environment variable once, and runningIn matches the current
 * test's suite. forTest combines both to either wrap the library instance handed to a test in a
 * RecordingIntface or return it unchanged.
 */
#include "test/audit_core.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

#include <unittest/current_test.h>
#include <unittest/test_details.h>

#include "test/loop_guard.h"
#include "test/recording_proxy.h"
#include "test/trace.h"

namespace ZEMO {
namespace audit {

void Findings::add(const std::string& key, const std::string& message) {
  // A repeated key is dropped entirely, neither traced nor counted, so each kind of finding is
  // reported once.
  if (!keys_.insert(key).second) return;
  trace::finding(prefix_ + message);
  // Past cap_ findings are only counted; messages() then appends one line giving that count.
  if (shown_.size() < cap_)
    shown_.push_back(prefix_ + message);
  else
    ++dropped_;
}

std::vector<std::string> Findings::messages() const {
  std::vector<std::string> out = shown_;
  if (dropped_) out.push_back(prefix_ + std::to_string(dropped_) + " further findings not shown");
  return out;
}

void reportFailures(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) detail::reportHarnessFailure(message);
}

std::array<std::array<double, 3>, 3> rotationOf(const interface::RLPose& p) {
  const double cx = std::cos(p[3]), sx = std::sin(p[3]), cy = std::cos(p[4]), sy = std::sin(p[4]),
               cz = std::cos(p[5]), sz = std::sin(p[5]);
  // Roll p[3], pitch p[4] and yaw p[5] combine as Rz·Ry·Rx; for example, roll pi/2 alone gives
  // rows (1,0,0), (0,0,-1), (0,1,0).
  return {{{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
           {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
           {-sy, cy * sx, cy * cx}}};
}

std::array<std::array<double, 3>, 3> rotationAbout(const std::array<double, 3>& u, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
  // Rodrigues' formula for a turn by angle about u, which must be a unit vector for the result to
  // be a rotation.
  return {{{c + u[0] * u[0] * k, u[0] * u[1] * k - u[2] * s, u[0] * u[2] * k + u[1] * s},
           {u[1] * u[0] * k + u[2] * s, c + u[1] * u[1] * k, u[1] * u[2] * k - u[0] * s},
           {u[2] * u[0] * k - u[1] * s, u[2] * u[1] * k + u[0] * s, c + u[2] * u[2] * k}}};
}

std::array<std::array<double, 3>, 3> product(const std::array<std::array<double, 3>, 3>& a,
                                             const std::array<std::array<double, 3>, 3>& b) {
  std::array<std::array<double, 3>, 3> r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::string listed(const double* v, std::size_t n, int digits) {
  std::ostringstream s;
  s.precision(digits);
  for (std::size_t i = 0; i < n; ++i) s << (i ? ", " : "(") << v[i];
  s << ")";
  return s.str();
}

bool auditMode() {
  // Read once, on the first call; only the exact value "1" turns audit mode on, and later changes
  // to the environment are not seen.
  static const bool on = [] {
    const char* v = std::getenv("ZEMO_AUDIT");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}

namespace {

// Suites whose tests hand the instance to the library's feature packs: functions outside the
// interface that accept only the library's own instances. They run no controller loop, so they
// keep the plain instance in audit mode.
bool handsInstanceToPacks() {
  return runningIn({"SUITE_ZEMO_FC_CONTROLLER"});
}

}  // namespace

bool runningIn(std::initializer_list<const char*> suites) {
  const UnitTest::TestDetails* test = UnitTest::CurrentTest::Details();
  // Outside a running test no suite matches.
  if (!test || !test->suiteName) return false;
  for (const char* suite : suites)
    if (std::strcmp(test->suiteName, suite) == 0) return true;
  return false;
}

ZEMOIntfacePtr forTest(ZEMOIntfacePtr library) {
  if (!auditMode() || !library || handsInstanceToPacks()) return library;
  return std::make_shared<interface::RecordingIntface>(std::move(library));
}

}  // namespace audit
}  // namespace ZEMO
