// First test file of the sample program: checks, exceptions, signals, fixtures, assertions.
#include <unittest/unittest.h>

#include <array>
#include <cmath>
#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample_faults.h"

namespace {

// Returns bool only so it can stand inside CHECK; it always throws a standard exception.
bool ThrowStd() {
  throw std::runtime_error("boom");
}
// Throws a non-standard type, an int, from inside a check argument.
int ThrowInt() {
  throw 7;
}

// Prints on construction and on destruction, so the output shows whether a fixture is destroyed
// after its test failed or crashed.
struct TracedFixture {
  TracedFixture() { std::cout << "TracedFixture built" << std::endl; }
  ~TracedFixture() { std::cout << "TracedFixture destroyed" << std::endl; }
  // The value 6 makes the CHECK_EQUAL in SegFault pass; NestedCrashes expects 7, so that check
  // fails.
  int dof = 6;
};

struct CtorThrowsFixture {
  CtorThrowsFixture() { throw 1; }
};

struct CtorThrowsStdFixture {
  CtorThrowsStdFixture() { throw std::logic_error("fixture ctor"); }
};

struct DtorThrowsFixture {
  // noexcept(false) is needed because a destructor is noexcept by default, and a throw from it
  // would terminate the program.
  ~DtorThrowsFixture() noexcept(false) { throw 1; }
};

}  // namespace

SUITE(FW_CHECKS) {
  TEST(PassingChecks) {
    int ret = 0;
    CHECK(ret >= 0);
    unsigned int dof = 6;
    CHECK_EQUAL(6, dof);
    CHECK_EQUAL(true, 1 == 1);
    const char* none = nullptr;
    CHECK_EQUAL(none, none);
    CHECK_EQUAL("abc", std::string("abc").c_str());
    CHECK_CLOSE(1.0, 1.000000001, 1e-8);
    std::array<double, 6> pose{1, 2, 3, 4, 5, 6};
    double poseRaw[6] = {1, 2, 3, 4, 5, 6};
    const double* poseConst = poseRaw;
    CHECK_ARRAY_EQUAL(pose, poseRaw, 6);
    CHECK_ARRAY_CLOSE(poseRaw, poseConst, 6, 1e-12);
    std::vector<int> ids{1, 2, 3};
    const int idsRaw[3] = {1, 2, 3};
    CHECK_ARRAY_EQUAL(ids, static_cast<const int*>(idsRaw), 3);
    double near3[3] = {1, 2, 3};
    std::array<double, 3> far3{1, 2, 4};
    // Only the first two elements are compared, and they match, so this passes although the third
    // differs; a count of 0 compares nothing.
    CHECK_ARRAY_CLOSE(near3, far3, 2, 0.01);
    CHECK_ARRAY_CLOSE(near3, far3, 0, 0.01);
  }

  // Every check fails, yet the body goes on to its last line.
  TEST(FailingChecks) {
    int ret = -1;
    CHECK(ret >= 0);
    unsigned int dof = 7;
    CHECK_EQUAL(6, dof);
    // Compared by value, -1 is not 4294967295, so this fails where a plain == would convert -1 to
    // unsigned and pass.
    CHECK_EQUAL(-1, 4294967295u);
    CHECK_CLOSE(1.0, 1.1, 1e-8);
    // NaN is within no tolerance of 1.0.
    CHECK_CLOSE(1.0, std::nan(""), 1e-8);
    std::vector<double> expected{1, 2, 3};
    std::vector<double> actual{1, 2, 4};
    CHECK_ARRAY_CLOSE(expected, actual, 3, 0.01);
    CHECK_ARRAY_EQUAL(std::string("abc"), std::string("abd"), 3);
    const char* none = nullptr;
    CHECK_EQUAL(none, "x");
    std::cout << "FailingChecks went on" << std::endl;
  }

  // Each argument throws while it is being evaluated, and the body still reaches its last line.
  TEST(ThrowingCheckArguments) {
    CHECK(ThrowStd());
    CHECK_EQUAL(1, ThrowInt());
    CHECK_CLOSE(1.0, ThrowInt(), 0.1);
    std::vector<int> empty;
    // The conditional gives the throwing call the vector type that CHECK_ARRAY_EQUAL needs.
    CHECK_ARRAY_EQUAL(empty, (ThrowStd() ? empty : empty), 1);
    CHECK_ARRAY_CLOSE(empty, (ThrowInt() ? empty : empty), 1, 0.1);
    std::cout << "ThrowingCheckArguments went on" << std::endl;
  }
}

SUITE(FW_EXEC) {
  TEST(ThrowsStdException) {
    throw std::runtime_error("x");
    std::cout << "not reached" << std::endl;
  }

  TEST(ThrowsInt) {
    throw 42;
  }

  TEST_FIXTURE(TracedFixture, SegFault) {
    CHECK_EQUAL(6, dof);
    WriteThroughNull();
    std::cout << "not reached" << std::endl;
  }

  TEST_FIXTURE(TracedFixture, DivideByZero) {
    const int quotient = DivideUnchecked(dof, 0);
    std::cout << "not reached " << quotient << std::endl;
  }

  // Placed after the two crashing tests: the SIGSEGV handler must still be installed, not reset to
  // the default.
  TEST(HandlersInstalledAgain) {
    struct sigaction current;
    sigaction(SIGSEGV, nullptr, &current);
    CHECK(current.sa_handler != SIG_DFL);
  }

  TEST(SegFaultAgain) {
    WriteThroughNull();
  }

  TEST_FIXTURE(CtorThrowsFixture, CtorThrows) {
    std::cout << "not reached" << std::endl;
  }

  TEST_FIXTURE(CtorThrowsStdFixture, CtorThrowsStd) {
    std::cout << "not reached" << std::endl;
  }

  TEST_FIXTURE(DtorThrowsFixture, DtorThrows) {
    std::cout << "DtorThrows body ran" << std::endl;
  }

  // An assertion reported without ExpectAssert ends the body.
  TEST(UnexpectedAssert) {
    UnitTest::ReportAssert("assertion text", "assert_site.cpp", 77);
    std::cout << "not reached" << std::endl;
  }

  TEST(ExpectedAssert) {
    // ExpectAssert(true) marks the following assertion as expected.
    UnitTest::Detail::ExpectAssert(true);
    UnitTest::ReportAssert("expected assertion", "assert_site.cpp", 78);
    std::cout << "not reached" << std::endl;
  }

  TEST(AssertFlagCleared) {
    // The expected-assert flag set in ExpectedAssert must not carry over into this test.
    CHECK(!UnitTest::Detail::AssertExpected());
  }

  TEST(RequiredChecksStop) {
    // A failure inside the block throws RequiredCheckException, so the rest of the block is
    // skipped; the line after the loop is marked as not reached as well.
    for (UnitTest::RequiredCheckTestReporter r(*UnitTest::CurrentTest::Results()); r.Next();) {
      CHECK(true);
      CHECK_EQUAL(1, 2);
      std::cout << "not reached" << std::endl;
    }
    std::cout << "not reached" << std::endl;
  }

  TEST(RequiredChecksPass) {
    int passes = 0;
    for (UnitTest::RequiredCheckTestReporter r(*UnitTest::CurrentTest::Results()); r.Next();) {
      CHECK(true);
      ++passes;
    }
    // The block body runs once, so this check passes and the next one fails.
    CHECK_EQUAL(1, passes);
    CHECK_EQUAL(2, passes);
    std::cout << "RequiredChecksPass went on" << std::endl;
  }

  TEST(TimeConstraintInRequiredBlock) {
    for (UnitTest::RequiredCheckTestReporter r(*UnitTest::CurrentTest::Results()); r.Next();) {
      // The 5 ms sleep inside a required block breaks the 1 ms limit; the output line shows
      // whether the body continues afterwards.
      UnitTest::TimeConstraint constraint(1, m_details, __LINE__);
      UnitTest::TimeHelpers::SleepMs(5);
    }
    std::cout << "TimeConstraintInRequiredBlock went on" << std::endl;
  }

  TEST(TimeConstraintExceeded) {
    // The 20 ms sleep breaks the 1 ms limit.
    UnitTest::TimeConstraint constraint(1, m_details, __LINE__);
    UnitTest::TimeHelpers::SleepMs(20);
  }

  // A test that raises one signal, run from another test's body.
  class RaisingTest : public UnitTest::Test {
   public:
    // Gives the nested test the enclosing suite's name, this file and this line.
    RaisingTest(const char* name, int signalNumber)
        : Test(name, UnitTestSuite::GetSuiteName(), __FILE__, __LINE__),
          m_signalNumber(signalNumber) {}
    void RunImpl() const override {
      std::raise(m_signalNumber);
      std::cout << "not reached" << std::endl;
    }

   private:
    int m_signalNumber;
  };

  // Every translated signal ends only the nested test that raised it; afterwards the checks and
  // a crash of the enclosing body are the enclosing test's, and its fixture is still destroyed.
  TEST_FIXTURE(TracedFixture, NestedCrashes) {
    const struct {
      const char* name;
      int signalNumber;
    } raised[] = {{"RaiseSIGSEGV", SIGSEGV},
                  {"RaiseSIGFPE", SIGFPE},
                  {"RaiseSIGTRAP", SIGTRAP},
                  {"RaiseSIGBUS", SIGBUS},
                  {"RaiseSIGILL", SIGILL}};
    for (const auto& entry : raised) {
      // Each nested test raises its signal from its own Run call inside this body.
      RaisingTest nested(entry.name, entry.signalNumber);
      nested.Run();
    }
    // dof is 6, so this check fails and must be charged to NestedCrashes.
    CHECK_EQUAL(7, dof);
    WriteThroughNull();
    std::cout << "not reached" << std::endl;
  }
}

// FW_DUP_B holds a test of the same name, so test names are distinct only together with their
// suite.
SUITE(FW_DUP_A) {
  TEST(Same) {
    CHECK(true);
  }
}
