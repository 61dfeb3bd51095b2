/*
 * Writes audit records as JSON lines, one file per unit test, into the directory named by
 * ZEMO_TRACE_DIR. This happens only in audit mode with that variable non-empty. The public
 * functions each check enabled(), format a record, and hand it to one process-wide Writer. The
 * Writer switches files when the current test changes, writes a header the first time a test's
 * file is opened, and keeps per-test run counts and series built sample by sample. A trajectory
 * run's findings are written before the run and carry the run count as it stands then, which is
 * the index the run itself gets.
 */
#include "test/trace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

#include <unittest/current_test.h>
#include <unittest/test_details.h>

namespace ZEMO {
namespace audit {
namespace trace {
namespace {

using namespace interface;

// finding matches this as a prefix to tie a message to the run written next.
const char* const kRunPrefix = "trajectory audit: ";

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Numbers as JSON: enough digits to round-trip a limit check, null for what JSON cannot hold.
void number(std::string& out, double v) {
  // JSON has no NaN or infinity, so both become null. %.10g gives, for example, 0.1 as "0.1" and
  // 1e-12 as "1e-12".
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  out += buf;
}

// Any range whose elements convert to double. An empty range gives [].
template <class Range>
void numbers(std::string& out, const Range& values) {
  out += '[';
  bool first = true;
  for (double v : values) {
    if (!first) out += ',';
    first = false;
    number(out, v);
  }
  out += ']';
}

void strings(std::string& out, const std::vector<std::string>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + quoted(values[i]);
  out += ']';
}

// Path and any value outside the named cases give "path".
const char* kindName(MoveKind kind) {
  switch (kind) {
    case MoveKind::Speed:
      return "speed";
    case MoveKind::Track:
      return "track";
    case MoveKind::Path:
      break;
  }
  return "path";
}

const char* spaceName(DescribeSpace space) {
  // Any space other than JOINT or CARTESIAN gives "other".
  return space == JOINT ? "joint" : space == CARTESIAN ? "cartesian" : "other";
}

// The id is the last target's, or -1 for a move without targets. Joint targets write their joint
// array, all other types their pose.
std::string moveJson(std::size_t index, const QueuedMove& q) {
  std::string out = "{\"index\":" + std::to_string(index) + ",\"kind\":\"" + kindName(q.kind) +
                    "\",\"space\":\"" + spaceName(q.path.describe_space) + "\",\"id\":";
  number(out, q.targets.empty() ? -1.0 : q.targets.back().id);
  out += ",\"targets\":[";
  for (std::size_t k = 0; k < q.targets.size(); ++k) {
    const PathPoint& p = q.targets[k];
    out += k ? ",{" : "{";
    out += "\"type\":\"" + std::string(spaceName(p.type)) + "\",\"values\":";
    if (p.type == JOINT)
      numbers(out, p.joint);
    else
      numbers(out, p.pose);
    out += '}';
  }
  out += "],\"blend_radius\":";
  numbers(out, q.path.blend_radius);
  out += ",\"fetch\":" + std::to_string(q.fetch) + ",\"maxV\":";
  numbers(out, q.move.maxV);
  out += ",\"maxA\":";
  numbers(out, q.move.maxA);
  out += ",\"maxJ\":";
  numbers(out, q.move.maxJ);
  out += ",\"vel_ratio\":";
  number(out, q.limits.vel_ratio);
  out += ",\"acc_ratio\":";
  number(out, q.limits.acc_ratio);
  return out + '}';
}

// Columns are written in label order. Keeping each column as long as x is up to the caller.
std::string seriesJson(const Series& s) {
  std::string out = "{\"kind\":\"series\",\"name\":" + quoted(s.name) +
                    ",\"x_label\":" + quoted(s.x_label) + ",\"unit\":" + quoted(s.unit) + ",\"x\":";
  numbers(out, s.x);
  out += ",\"labels\":";
  strings(out, s.labels);
  out += ",\"columns\":[";
  for (std::size_t k = 0; k < s.columns.size(); ++k) {
    if (k) out += ',';
    numbers(out, s.columns[k]);
  }
  return out + "]}";
}

// The trace file of the running test: opened on its first record, truncated the first time
// the process writes it, appended to when the same test runs again.
class Writer {
 public:
  // Flushing each line keeps the file complete up to the last record written.
  void write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open()) return;
    file_ << line << '\n';
    file_.flush();
  }

  std::size_t runs() {
    std::lock_guard<std::mutex> lock(mutex_);
    // 0 when no file can be opened for the current test.
    return open() ? runs_[key_] : 0;
  }
  void countRun() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open()) ++runs_[key_];
  }

  // The first sample of a name fixes its unit, labels and column count. A later sample whose value
  // count differs is dropped. Series stay in memory until the test changes or the Writer is
  // destroyed.
  void sample(const std::string& name, const std::string& unit, double x,
              const std::vector<std::string>& labels, const std::vector<double>& values) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open()) return;
    Series& s = pending_[name];
    if (s.name.empty()) {
      s.name = name;
      s.unit = unit;
      s.x_label = "row";
      s.labels = labels;
      s.columns.resize(labels.size());
    }
    if (values.size() != s.columns.size()) return;
    s.x.push_back(x);
    for (std::size_t k = 0; k < values.size(); ++k) s.columns[k].push_back(values[k]);
  }

  // Pending series are therefore written after the test's other records.
  ~Writer() { flushPending(); }

 private:
  void flushPending() {
    if (file_.is_open())
      for (const auto& entry : pending_) file_ << seriesJson(entry.second) << '\n';
    pending_.clear();
  }

  // Without a current test the open file, if any, stays in use. On a switch, the previous test's
  // pending series go into its own file before it is closed.
  bool open() {
    const UnitTest::TestDetails* test = UnitTest::CurrentTest::Details();
    if (!test || !test->suiteName || !test->testName) return file_.is_open();
    const std::string key = std::string(test->suiteName) + "." + test->testName;
    if (key == key_ && file_.is_open()) return true;
    flushPending();
    file_.close();
    key_ = key;
    // Reached only through the public functions, which first check that enabled() found this
    // variable set and non-empty.
    const std::filesystem::path dir = std::getenv("ZEMO_TRACE_DIR");
    std::error_code ec;
    // An error here is ignored. A directory that cannot be created shows up when the file fails to
    // open.
    std::filesystem::create_directories(dir, ec);
    // The first open of a key in this process truncates the file and writes the header. Later
    // opens of the same key append.
    const bool fresh = written_.insert(key).second;
    file_.open(dir / (key + ".jsonl"), fresh ? std::ios::trunc : std::ios::app);
    if (!file_) {
      // Warns once per process, however many opens fail.
      if (!warned_) std::cerr << "trace: cannot write into " << dir << std::endl;
      warned_ = true;
      return false;
    }
    if (fresh)
      file_ << "{\"format\":\"zemo-trace\",\"version\":" << kVersion
            << ",\"suite\":" << quoted(test->suiteName) << ",\"test\":" << quoted(test->testName)
            << ",\"file\":" << quoted(test->filename ? test->filename : "")
            << ",\"line\":" << test->lineNumber << "}\n";
    return true;
  }

  std::mutex mutex_;
  std::ofstream file_;
  std::string key_;
  std::set<std::string> written_;
  std::map<std::string, Series> pending_;    // series of the running test built row by row
  std::map<std::string, std::size_t> runs_;  // runs written per test so far
  bool warned_ = false;
};

Writer& writer() {
  // Constructed on first use and destroyed at exit, which writes the series still pending.
  static Writer w;
  return w;
}

// Five scalar columns, then seven groups of six named group plus joint number, 47 in all. This
// matches the row layout written by run.
const std::vector<std::string>& sampleColumns() {
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> c = {"t", "time", "status", "move", "cartesian"};
    for (const char* group : {"q", "qd", "qdd", "x", "vlim", "alim", "jlim"})
      for (int j = 1; j <= 6; ++j) c.push_back(group + std::to_string(j));
    return c;
  }();
  return columns;
}

}  // namespace

bool enabled() {
  // Evaluated once, so later changes to the environment have no effect.
  static const bool on = [] {
    const char* dir = std::getenv("ZEMO_TRACE_DIR");
    return auditMode() && dir && *dir;
  }();
  return on;
}

void run(const PlanRecord& record, const std::vector<Sample>& samples, double cycle,
         const RunDetail& detail) {
  if (!enabled()) return;
  // The index is the number of runs already written for this test. countRun after the write
  // advances it.
  std::string out =
      "{\"kind\":\"run\",\"index\":" + std::to_string(writer().runs()) + ",\"cycle\":";
  number(out, cycle);
  out += ",\"range\":";
  if (record.range_set) {
    out += "{\"upper\":";
    numbers(out, record.upper);
    out += ",\"lower\":";
    numbers(out, record.lower);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"moves\":[";
  for (std::size_t m = 0; m < record.moves.size(); ++m)
    out += (m ? "," : "") + moveJson(m, record.moves[m]);
  out += "],\"stops\":";
  numbers(out, std::vector<double>(record.stops.begin(), record.stops.end()));
  out += ",\"columns\":";
  strings(out, sampleColumns());
  out += ",\"rows\":[";
  const double nan = std::nan("");
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    const TrajectoryPoint& p = s.point;
    // A sample without a move entry in detail gets -1.
    const int m = i < detail.move.size() ? detail.move[i] : -1;
    // A row counts as Cartesian when its point is a pose or its move is a Cartesian path move.
    const bool cart =
        p.point.type == CARTESIAN || (m >= 0 && record.moves[m].kind == MoveKind::Path &&
                                      record.moves[m].path.describe_space == CARTESIAN);
    // Joint positions come from a joint point, else from the recorded command. Without either they
    // are written as NaN.
    const RLJntArray* q = p.point.type == JOINT ? &p.point.joint
                          : s.has_command       ? &s.command
                                                : nullptr;
    out += i ? ",[" : "[";
    // t: the audit's clock (one cycle per sample, as in its messages); time: the point's own.
    number(out, static_cast<double>(i + 1) * cycle);
    for (double v :
         {p.time, static_cast<double>(s.status), static_cast<double>(m), cart ? 1.0 : 0.0}) {
      out += ',';
      number(out, v);
    }
    for (std::size_t j = 0; j < 6; ++j) out += ',', number(out, q ? (*q)[j] : nan);
    for (std::size_t j = 0; j < 6; ++j) out += ',', number(out, p.qd[j]);
    for (std::size_t j = 0; j < 6; ++j) out += ',', number(out, p.qdd[j]);
    for (std::size_t j = 0; j < 6; ++j) out += ',', number(out, p.point.pose[j]);
    // 18 limits: speed, acceleration and jerk for six joints each. They are NaN where detail has
    // no entry for the sample.
    for (std::size_t k = 0; k < 18; ++k)
      out += ',', number(out, i < detail.joint_limit.size() ? detail.joint_limit[i][k] : nan);
    out += ']';
  }
  out += "]}";
  writer().write(out);
  writer().countRun();
}

void finding(const std::string& message) {
  if (!enabled()) return;
  // A trajectory run's findings come before the run itself is written.
  const bool of_run = message.rfind(kRunPrefix, 0) == 0;
  std::string out = "{\"kind\":\"finding\",\"message\":" + quoted(message) + ",\"run\":";
  // Taken before the run's countRun, so it equals the index the run will be written with.
  out += of_run ? std::to_string(writer().runs()) : "null";
  writer().write(out + '}');
}

void series(const Series& s) {
  if (enabled()) writer().write(seriesJson(s));
}

void sample(const std::string& name, const std::string& unit, double x,
            const std::vector<std::string>& labels, const std::vector<double>& values) {
  // Samples are kept and written as one series per name when the test changes or the process ends.
  if (enabled()) writer().sample(name, unit, x, labels, values);
}

}  // namespace trace
}  // namespace audit
}  // namespace ZEMO
