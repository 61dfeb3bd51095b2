/*
 * Drives a test run from the command line. RunTests reads the leading options, takes the rest as
 * an optional suite, test name and parameters, requires the selection to match at least one
 * registered test, and then lists the matching tests or runs them through RunSelected. RunSelected
 * walks the global test list twice, once to count and once to run, and hands each selected test to
 * TestRunner::RunTest. RunTest times the test, adds time-limit failures and clears the shared
 * parameters. TestRunner::Finish prints the stored error texts, the summary and any benchmark
 * records, saves those records as JSON, and returns the failure count that RunTests caps for the
 * exit status.
 */
#include <unittest/test_runner.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <unittest/composite_test_reporter.h>
#include <unittest/current_test.h>
#include <unittest/junit_test_reporter.h>
#include <unittest/memory_out_stream.h>
#include <unittest/test.h>
#include <unittest/test_reporter_stdout.h>
#include <unittest/test_results.h>
#include <unittest/time_helpers.h>
#include <unittest/xml_test_reporter.h>

namespace UnitTest {

// Shared parameters, set by RunTests or SetInputPara. RunTest clears them after every test, so
// parameters set before a run reach only the first test that runs.
std::vector<std::string> TestRunner::g_input_para;
// Benchmark records, collected by RunSelected and printed and saved by Finish. RunTests clears
// them only before a run of a selected suite, so a whole-program run appends to whatever earlier
// runs in the process left.
std::vector<BenchmarkRecord> TestRunner::g_test_results;

// The timer starts here, so the elapsed time Finish reports covers everything from construction
// on, not just the tests.
TestRunner::TestRunner(TestReporter& reporter)
    : m_reporter(&reporter), m_result(new TestResults(&reporter)), m_timer(new Timer) {
  m_timer->Start();
}

TestRunner::~TestRunner() {
  delete m_result;
  delete m_timer;
}

TestResults* TestRunner::GetTestResults() {
  return m_result;
}

// A null suiteName selects every test; a test without a suite name never matches a non-null one.
bool TestRunner::IsTestInSuite(const Test* curTest, const char* suiteName) const {
  return suiteName == nullptr || (curTest->m_details.suiteName &&
                                  std::strcmp(curTest->m_details.suiteName, suiteName) == 0);
}

// Same rule as IsTestInSuite, applied to the test name.
bool TestRunner::IsTestNameEqual(const Test* curTest, const char* testName) const {
  return testName == nullptr ||
         (curTest->m_details.testName && std::strcmp(curTest->m_details.testName, testName) == 0);
}

void TestRunner::RunTest(TestResults* result, Test* curTest, int maxTestTimeInMs) const {
  // A mock test leaves the current-results slot alone, so its checks go to whatever results were
  // current before.
  if (!curTest->m_isMock) CurrentTest::Results() = result;

  // Only the test body is timed; the start and finish reports fall outside the measurement.
  Timer testTimer;
  testTimer.Start();
  result->OnTestStart(curTest->m_details);
  curTest->Run();
  const double testTimeInMs = testTimer.GetTimeInMs();

  const TestDetails& details = curTest->m_details;
  // The global limit applies only when it is positive, and never to exempt tests. With a limit of
  // 5 and a body that took 20.3 ms, this adds "Expected under 5ms but took 20.3ms."
  if (maxTestTimeInMs > 0 && testTimeInMs > maxTestTimeInMs && !details.timeConstraintExempt) {
    MemoryOutStream stream;
    stream << "Global time constraint failed. Expected under " << maxTestTimeInMs << "ms but took "
           << testTimeInMs << "ms.";
    result->OnTestFailure(details, stream.GetText());
  }

  // The test body sets both times in microseconds. Untouched details keep actual -1 and expected
  // 0, so they never fail here; an actual 150 against an expected 100 does.
  if (details.actual_time > details.expect_time) {
    MemoryOutStream stream;
    stream << "计算时间超时, 期望时间: " << details.expect_time
           << "us, 实际时间: " << details.actual_time << "us.";
    result->OnTestFailure(details, stream.GetText());
  }

  // Cleared before the finish report, so the next test starts without this one's parameters.
  g_input_para.clear();
  // Reporters receive the duration in seconds: 20.3 ms becomes 0.0203.
  result->OnTestFinish(details, static_cast<float>(testTimeInMs / 1000.0));
}

int TestRunner::Finish() const {
  // Measured from construction, so the counting pass and all the reports are included.
  const float secondsElapsed = static_cast<float>(m_timer->GetTimeInMs() / 1000.0);
  // Each failure's description goes to stderr before the summary, which goes through the reporter.
  for (const std::string& description : m_result->GetErrDescription()) {
    std::cerr << description << std::endl;
  }
  m_reporter->ReportSummary(m_result->GetTotalTestCount(), m_result->GetFailedTestCount(),
                            m_result->GetFailureCount(), secondsElapsed);

  // Without records no file is written, and an existing test_result.json is left as it is.
  if (!g_test_results.empty()) {
    for (size_t k = 0; k < g_test_results.size(); ++k) {
      const BenchmarkRecord& record = g_test_results[k];
      std::cout << k << " name: " << std::get<1>(record) << " expect: " << std::get<2>(record)
                << " actual: " << std::get<3>(record) << std::endl;
    }
    // Builds a JSON array with a comma only between objects: two records give "[{...},{...}]".
    std::string json = "[";
    for (size_t k = 0; k < g_test_results.size(); ++k) {
      if (k > 0) json += ",";
      json += pointToJson(g_test_results[k]);
    }
    json += "]";

    // Written in the current working directory, replacing any earlier content.
    std::ofstream file("test_result.json", std::ios::out | std::ios::trunc);
    bool saved = false;
    if (file.is_open()) {
      file << json;
      file.close();
      // A write that fails after the open (a full disk) must not be reported as saved.
      saved = !file.fail();
    }
    if (saved) {
      std::cout << "benchmark data saved to test_result.json" << std::endl;
    } else {
      std::cerr << "Unable to write json file." << std::endl;
    }
  }
  // The count of failed checks, not of failed tests: one test with 300 failing checks returns 300.
  return m_result->GetFailureCount();
}

namespace {

constexpr int kMaxExitStatus = 255;  // the operating system keeps only the low eight bits

// A printf format with one %s for the program name.
const char* const kUsage =
    "usage: %s [--list] [--xml FILE] [--junit FILE] [suite [test [parameter ...]]]\n"
    "  no suite (or an empty one) runs every test; the exit status is the number of failed\n"
    "  checks (255 for 255 or more), 1 when the selection matches no test\n"
    "  --help, -h    this text\n"
    "  --list        the suites and their tests in run order (of the selection, if given)\n"
    "  --xml FILE    also write the run as the framework's XML document to FILE\n"
    "  --junit FILE  also write the run as JUnit XML to FILE (one testsuite per suite)\n";

// What ParseOptions read from the leading arguments; an empty file name means no extra reporter
// for that format.
struct Options {
  bool list = false;
  std::string xmlFile;
  std::string junitFile;
  int first = 1;  // index of the suite argument: the specified command line starts here
};

// A copy of the last RunSelected run's error descriptions. It is kept because the results that
// held them are destroyed with that run's runner.
std::vector<std::string> g_last_err_descriptions;

// Applies both filters; null for either one selects every value of it.
bool Selected(const TestRunner& runner, const Test* test, const char* suiteName,
              const char* testName) {
  return runner.IsTestInSuite(test, suiteName) && runner.IsTestNameEqual(test, testName);
}

// Suite names in run order, each once.
std::vector<std::string> SuiteNames() {
  std::vector<std::string> names;
  for (const Test* test = Test::GetTestList().GetHead(); test != nullptr; test = test->m_next) {
    // Tests without a suite name are grouped under the empty name.
    const std::string name = test->m_details.suiteName ? test->m_details.suiteName : "";
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// A selection that matches nothing is an error (a misspelt name must not pass): say what was
// not found and what exists.
int ReportNoMatch(const char* suiteName, const char* testName) {
  const std::vector<std::string> suites = SuiteNames();
  // Only called with a suite name; if that suite exists, the test name is what failed to match.
  if (std::find(suites.begin(), suites.end(), suiteName) == suites.end()) {
    std::cerr << "No suite \"" << suiteName << "\". The suites are:\n";
    for (const std::string& s : suites) std::cerr << "  " << s << "\n";
  } else {
    std::cerr << "No test \"" << testName << "\" in suite \"" << suiteName
              << "\". Its tests are:\n";
    for (const Test* test = Test::GetTestList().GetHead(); test; test = test->m_next) {
      if (test->m_details.suiteName && suiteName == std::string(test->m_details.suiteName))
        std::cerr << "  " << (test->m_details.testName ? test->m_details.testName : "") << "\n";
    }
  }
  std::cerr.flush();
  // The exit status the usage text gives for a selection that matches nothing.
  return 1;
}

void ListTests(const char* suiteName, const char* testName) {
  TestReporterStdout reporter;
  // The runner is built only to use its name filters; no test runs.
  TestRunner runner(reporter);
  const char* current = nullptr;
  for (const Test* test = Test::GetTestList().GetHead(); test != nullptr; test = test->m_next) {
    if (!Selected(runner, test, suiteName, testName)) continue;
    const char* suite = test->m_details.suiteName ? test->m_details.suiteName : "";
    // A suite header is printed whenever the suite differs from the previous listed test's, so a
    // suite whose tests are not adjacent in the list gets its header again.
    if (current == nullptr || std::strcmp(current, suite) != 0) std::cout << suite << "\n";
    current = suite;
    std::cout << "  " << (test->m_details.testName ? test->m_details.testName : "") << "\n";
  }
  std::cout.flush();
}

// Runs the tests matching suite and name (null selects all) with the console reporter and,
// when given, the extra reporters.
int RunSelected(const char* suiteName, const char* testName,
                const std::vector<TestReporter*>& extra = {}) {
  TestReporterStdout console;
  CompositeTestReporter composite;
  composite.AddReporter(&console);
  for (TestReporter* r : extra) composite.AddReporter(r);
  // With no extra reporters the console reporter is used alone. Otherwise the composite forwards
  // to the console first and then to the extras in order.
  TestRunner runner(extra.empty() ? static_cast<TestReporter&>(console) : composite);
  TestResults* results = runner.GetTestResults();

  // The selection is counted first so each run can be prefixed "[k/n]", for example "[2/5] ".
  int selected = 0;
  for (Test* test = Test::GetTestList().GetHead(); test != nullptr; test = test->m_next) {
    if (Selected(runner, test, suiteName, testName)) ++selected;
  }

  int position = 0;
  for (Test* test = Test::GetTestList().GetHead(); test != nullptr; test = test->m_next) {
    if (!Selected(runner, test, suiteName, testName)) continue;
    ++position;
    std::cout << "[" << position << "/" << selected << "] ";
    // A limit of 0 switches the global time limit off.
    runner.RunTest(results, test, 0);
    // Only tests whose body set a positive actual time are recorded; the id is the 1-based
    // position within the selection.
    if (test->m_details.actual_time > 0) {
      TestRunner::g_test_results.emplace_back(position, test->m_details.testName,
                                              test->m_details.expect_time,
                                              test->m_details.actual_time);
    }
  }
  // Finish must come before the copy, and before the runner, which owns the results, goes out of
  // scope.
  const int failures = runner.Finish();
  g_last_err_descriptions = results->GetErrDescription();
  return failures;
}

// Leading arguments starting with '-' are options (a suite name never does). Returns -1 to go
// on with the run, else the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  // A fallback program name for the usage text when argv is empty.
  const char* program = argc > 0 ? argv[0] : "zemo_interface_test";
  int i = 1;
  // Options end at the first argument not starting with '-'. Anything after the suite name is
  // taken as a test name or parameter, even if it starts with '-'.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf(kUsage, program);
      return 0;
    }
    if (arg == "--list") {
      options.list = true;
    } else if ((arg == "--xml" || arg == "--junit") && i + 1 < argc) {
      (arg == "--xml" ? options.xmlFile : options.junitFile) = argv[++i];
    } else {
      // Unknown options, and --xml or --junit without a following file, end the program with
      // status 2 before any test runs.
      std::fprintf(stderr, "%s: unknown option or missing file: %s\n", program, arg.c_str());
      std::fprintf(stderr, kUsage, program);
      return 2;
    }
  }
  options.first = i;
  return -1;
}

int Capped(int failures) {
  // For example, 300 failures give 255 and 7 give 7.
  return failures > kMaxExitStatus ? kMaxExitStatus : failures;
}

}  // namespace

int RunAllTests() {
  // Same as RunSelected with no selection and no extra reporters; benchmark records are not
  // cleared first.
  return RunSelected(nullptr, nullptr);
}

const std::vector<std::string>& LastRunErrDescriptions() {
  return g_last_err_descriptions;
}

int RunTests(int argc, char** argv) {
  Options options;
  const int status = ParseOptions(argc, argv, options);
  // Help (status 0) and option errors (status 2) end here without running anything.
  if (status >= 0) return status;
  // From here on the command line is the specified one, shifted past the options.
  argc -= options.first - 1;
  // For "prog --xml out.xml SUITE t 5", first is 3, so argc drops by 2 and argv[1] becomes
  // "SUITE".
  argv += options.first - 1;

  // An empty suite argument selects every test, the same as no argument.
  const std::string suite = argc > 1 ? argv[1] : "";
  const char* suiteName = suite.empty() ? nullptr : suite.c_str();
  // A test name is read only after a suite name.
  const char* testName = suiteName && argc > 2 ? argv[2] : nullptr;

  // Checked before listing or running, so a misspelt suite or test name exits with 1 instead of
  // passing with no tests run.
  if (suiteName) {
    int selected = 0;
    TestReporterStdout quiet;
    TestRunner probe(quiet);
    for (const Test* t = Test::GetTestList().GetHead(); t != nullptr; t = t->m_next) {
      if (Selected(probe, t, suiteName, testName)) ++selected;
    }
    if (selected == 0) return ReportNoMatch(suiteName, testName);
  }
  // Listing comes after the match check, so --list with a bad name reports the mismatch.
  if (options.list) {
    ListTests(suiteName, testName);
    return 0;
  }

  // The streams are declared before the reporters that write to them and stay open for the whole
  // run; a stream that is never opened is left unused.
  std::ofstream xmlStream, junitStream;
  XmlTestReporter xml(xmlStream);
  JUnitTestReporter junit(junitStream);
  std::vector<TestReporter*> extra;
  // One pass per extra report format; an empty file name skips that format.
  for (auto [file, stream, reporter] :
       {std::make_tuple(&options.xmlFile, &xmlStream, static_cast<TestReporter*>(&xml)),
        std::make_tuple(&options.junitFile, &junitStream, static_cast<TestReporter*>(&junit))}) {
    if (file->empty()) continue;
    stream->open(*file, std::ios::out | std::ios::trunc);
    if (!stream->is_open()) {
      std::cerr << "Unable to write " << *file << "." << std::endl;
      // A report file that cannot be opened stops the program with status 2 before any test runs.
      return 2;
    }
    extra.push_back(reporter);
  }

  TestRunner::g_input_para.clear();
  // Parameters start at the third argument, so passing them needs both a suite and a test name.
  for (int i = 3; i < argc; ++i) TestRunner::g_input_para.emplace_back(argv[i]);

  int failures = 0;
  if (!suiteName) {
    // Both branches run every test; RunSelected is needed only to add the extra reporters.
    failures = extra.empty() ? RunAllTests() : RunSelected(nullptr, nullptr, extra);
  } else {
    // Only a suite run starts with no benchmark records.
    TestRunner::g_test_results.clear();
    failures = RunSelected(suiteName, testName, extra);
  }
  // Closing flushes each report; a failed write is reported but does not change the exit status.
  for (std::ofstream* stream : {&xmlStream, &junitStream}) {
    if (!stream->is_open()) continue;
    stream->close();
    if (stream->fail()) std::cerr << "Unable to write the XML report." << std::endl;
  }
  return Capped(failures);
}

void SetInputPara(const std::vector<std::string>& para) {
  // The display starts with a space before the first separator, giving two spaces before the first
  // value.
  std::string display = " ";
  for (const std::string& p : para) display += " " + p;
  std::cout << "设置控制参数为: " << display << std::endl;
  // Replaces the whole list; RunTest clears it again after the next test it runs.
  TestRunner::g_input_para = para;
}

std::vector<std::string>& GetInputPara() {
  return TestRunner::g_input_para;
}

std::string pointToJson(const BenchmarkRecord& record) {
  // Numbers use the stream's default format of six significant digits, so 1234567 is written as
  // 1.23457e+06.
  std::ostringstream stream;
  stream << "{"
         << "\"id\": " << std::get<0>(record) << ","
         << "\"name\": \"" << std::get<1>(record) << "\","
         << "\"expect\": " << std::get<2>(record) << ","
         << "\"actual\": " << std::get<3>(record) << "}";
  return stream.str();
}

}  // namespace UnitTest
