#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "robot_library_interface.h"

// What every family of audit checks shares: the switch, the instance a test gets, and the way
// findings become failures of the running test.
namespace ZEMO {
namespace audit {

constexpr std::size_t kMaxFindings = 12;  // findings shown per audited run or test

// The findings of one audited run or test: one per key, at most `cap` shown, the rest counted.
class Findings {
 public:
  explicit Findings(std::string prefix, std::size_t cap = kMaxFindings)
      : prefix_(std::move(prefix)), cap_(cap) {}

  // Adds a finding unless one with the same key was added before.
  void add(const std::string& key, const std::string& message);
  bool empty() const { return shown_.empty(); }
  // The findings shown, each with the prefix, and a last line counting the ones left out.
  std::vector<std::string> messages() const;

 private:
  std::string prefix_;
  std::size_t cap_;
  std::set<std::string> keys_;
  std::vector<std::string> shown_;
  std::size_t dropped_ = 0;
};

// Reports each message as a failure of the running test, at its declaration.
void reportFailures(const std::vector<std::string>& messages);

// The findings of one test, reported as its failures when the test ends: a member of the test's
// fixture, or of the instance the test gets, ends with it. Tests may call from two threads.
class TestFindings {
 public:
  TestFindings() = default;
  TestFindings(const TestFindings&) = delete;
  TestFindings& operator=(const TestFindings&) = delete;
  ~TestFindings() { reportFailures(findings_.messages()); }

  void add(const std::string& key, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    findings_.add(key, message);
  }

 private:
  std::mutex mutex_;
  Findings findings_{"audit: "};
};

// The rotation of a pose's angles (rx, ry, rz): R = Rz(rz) Ry(ry) Rx(rx), rows first.
std::array<std::array<double, 3>, 3> rotationOf(const interface::RLPose& pose);
// Rotation by angle about the unit axis u (Rodrigues).
std::array<std::array<double, 3>, 3> rotationAbout(const std::array<double, 3>& u, double angle);
std::array<std::array<double, 3>, 3> product(const std::array<std::array<double, 3>, 3>& a,
                                             const std::array<std::array<double, 3>, 3>& b);
std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b);

// The values as "(a, b, c)" with `digits` significant digits, for a finding's message.
std::string listed(const double* v, std::size_t n, int digits = 10);

// True when the running test belongs to one of the suites.
bool runningIn(std::initializer_list<const char*> suites);

// True when the program runs in audit mode (ZEMO_AUDIT=1 in the environment).
bool auditMode();

// The data type a test runs with: in audit mode `stand_in` where the test has no data set for
// `missing` and would check nothing, otherwise `type` itself.
inline int dataTypeFor(int type, int missing, int stand_in) {
  return auditMode() && type == missing ? stand_in : type;
}

// In audit mode the recording proxy around library, otherwise library itself.
ZEMOIntfacePtr forTest(ZEMOIntfacePtr library);

}  // namespace audit
}  // namespace ZEMO
