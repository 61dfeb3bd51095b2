#pragma once

#include <string>
#include <vector>

#include <unittest/current_test.h>
#include <unittest/test_details.h>
#include <unittest/test_reporter.h>
#include <unittest/test_results.h>

// Stands in for the running conformance test: harness failures land in failures, at line 42.
class RunningTest : public UnitTest::TestReporter {
 public:
  struct Failure {
    std::string file;
    int line;
    std::string message;
  };
  std::vector<Failure> failures;

  RunningTest()
      : details_("testMoveJ", "SUITE_PLAN_BASIC_MOVE", "test_tp_basic_move.cpp", 42),
        results_(this),
        saved_results_(UnitTest::CurrentTest::Results()),
        saved_details_(UnitTest::CurrentTest::Details()) {
    // The previous pointers are kept so the destructor can put them back. Instances must therefore
    // end in the reverse order of their creation.
    UnitTest::CurrentTest::Results() = &results_;
    UnitTest::CurrentTest::Details() = &details_;
  }
  // Restores the current test, so later tests report to their own results again.
  ~RunningTest() override {
    UnitTest::CurrentTest::Results() = saved_results_;
    UnitTest::CurrentTest::Details() = saved_details_;
  }
  void ReportTestStart(const UnitTest::TestDetails&) override {}
  void ReportFailure(const UnitTest::TestDetails& d, const char* failure) override {
    failures.push_back({d.filename, d.lineNumber, failure});
  }
  void ReportTestFinish(const UnitTest::TestDetails&, float) override {}
  void ReportSummary(int, int, int, float) override {}

 private:
  UnitTest::TestDetails details_;
  UnitTest::TestResults results_;
  UnitTest::TestResults* saved_results_;
  const UnitTest::TestDetails* saved_details_;
};
