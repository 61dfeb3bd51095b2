#pragma once

#include <iosfwd>

#include <unittest/deferred_test_reporter.h>

namespace UnitTest {

// Writes the run as a JUnit XML document at the summary: one testsuite per suite, in the order
// the suites first ran, one testcase per test with one failure element per recorded failure.
class JUnitTestReporter : public DeferredTestReporter {
 public:
  explicit JUnitTestReporter(std::ostream& ostream);
  JUnitTestReporter(const JUnitTestReporter&) = delete;
  JUnitTestReporter& operator=(const JUnitTestReporter&) = delete;

  void ReportSummary(int totalTestCount, int failedTestCount, int failureCount,
                     float secondsElapsed) override;

 private:
  std::ostream& m_ostream;
};

}  // namespace UnitTest
