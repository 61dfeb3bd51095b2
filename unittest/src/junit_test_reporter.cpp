/*
 * Builds the JUnit XML report in one pass at the summary, from the results that
 * DeferredTestReporter collected. Results are grouped by suite name, keeping the order in which
 * suites first appear. Every name and failure text goes through Escape before it is written. Suite
 * totals are counted from the grouped results, while the root element takes the totals handed to
 * ReportSummary.
 */
#include <unittest/junit_test_reporter.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace UnitTest {

namespace {

// Names come from the program and failure texts from checks: every attribute and text is escaped.
std::string Escape(const std::string& value) {
  // Each of the five XML special characters becomes its entity and every other byte is copied, so
  // "a<b" becomes "a&lt;b". The reserve covers the case with no special characters.
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

JUnitTestReporter::JUnitTestReporter(std::ostream& ostream) : m_ostream(ostream) {}

// failureCount is left unnamed: the root failures attribute counts failed tests, not individual
// failures.
void JUnitTestReporter::ReportSummary(int totalTestCount, int failedTestCount, int,
                                      float secondsElapsed) {
  std::vector<std::string> order;
  // The map alone would list suites sorted by name. order keeps first appearance instead: a suite
  // enters it when its vector is still empty.
  std::map<std::string, std::vector<const DeferredTestResult*>> suites;
  for (const DeferredTestResult& result : GetResults()) {
    auto& tests = suites[result.suiteName];
    if (tests.empty()) order.push_back(result.suiteName);
    tests.push_back(&result);
  }

  std::ostream& os = m_ostream;
  os << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  os << "<testsuites tests=\"" << totalTestCount << "\" failures=\"" << failedTestCount
     << "\" errors=\"0\" time=\"" << secondsElapsed << "\">\n";
  for (const std::string& suite : order) {
    const auto& tests = suites[suite];
    // A suite's failures attribute counts the tests with the failed flag, and its time is the sum
    // of its tests' seconds.
    int failed = 0;
    float seconds = 0.0f;
    for (const DeferredTestResult* t : tests) {
      failed += t->failed ? 1 : 0;
      seconds += t->seconds;
    }
    os << "  <testsuite name=\"" << Escape(suite) << "\" tests=\"" << tests.size()
       << "\" failures=\"" << failed << "\" errors=\"0\" skipped=\"0\" time=\"" << seconds
       << "\">\n";
    for (const DeferredTestResult* t : tests) {
      os << "    <testcase classname=\"" << Escape(suite) << "\" name=\"" << Escape(t->testName)
         << "\" time=\"" << t->seconds << "\"";
      // A passing test becomes a self-closing element; a failed one gets one failure element per
      // recorded failure.
      if (!t->failed) {
        os << "/>\n";
        continue;
      }
      os << ">\n";
      for (const DeferredTestFailure& f : t->failures) {
        // The element body repeats the text prefixed with file and line, as in "test.cpp:52:
        // Expected ...", while the message attribute holds the text alone.
        const std::string where = t->filename + ":" + std::to_string(f.lineNumber);
        os << "      <failure message=\"" << Escape(f.text) << "\" type=\"failure\">"
           << Escape(where + ": " + f.text) << "</failure>\n";
      }
      os << "    </testcase>\n";
    }
    os << "  </testsuite>\n";
  }
  os << "</testsuites>\n";
}

}  // namespace UnitTest
