// Every operation of the interface fed bad input, one argument at a time: the call must be
// refused (negative code, or E_FUNC_NOT_IMPL for an operation not built), leave every value the
// instance reports unchanged, throw nothing and not crash. Each call runs in a forked child, so
// a crash or a hang is recorded against its operation and argument instead of ending the test.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "robot_feat_pack.h"
#include "robot_library_interface.h"

namespace {

using namespace ZEMO::interface;
namespace shapes = ZEMO::geometric_shapes;
using R = ZEMOIntface;

// Feeds every operation of the robot interface invalid arguments and then checks that refused
// calls leave instances as if they were never made. Sweep::add starts from valid arguments and,
// through the BadValues tables, swaps in one bad value at one position per call. Sweep::refuse
// registers a hand-built bad call and can demand a specific error log line. Sweep::run executes
// every call in a forked child, which compares snapshot() text before and after and reports an
// Outcome as its exit status. The first test judges the collected records against kMayAccept; the
// second builds twin instances per Family and compares what they answer after a refused call.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Buffers behind pointer arguments, large enough for any count the sweep passes.
constexpr int kBuffer = 128;
// Valid inputs behind pointer arguments. The test fills every slot with 0.5 before any call is
// registered, so any count up to kBuffer reads only values that were set.
double g_valid[kBuffer];
// All-NaN buffer, offered as the bad value for every const double* argument; it is filled in the
// test body together with the others.
double g_nan[kBuffer];
// Valid integer buffer of 1s, used as the select vector passed to fcSetSelectVector.
int g_valid_int[kBuffer];
// Integer buffer of -5s, offered as the bad value for every const int* argument.
int g_bad_int[kBuffer];
// Output buffer shared by every call that writes through a double*. Nothing reads it back, and
// each call runs in its own forked child, so writes never reach the parent's copy.
double g_out[kBuffer];

// A named bad value of one argument type.
template <class T>
using Bad = std::vector<std::pair<std::string, T>>;

// Primary template: a type with no specialization yields no bad values, so Sweep::vary leaves that
// argument at its valid value. The defaulted void second parameter lets the enum specialization
// below match through enable_if.
template <class T, class = void>
struct BadValues {
  static Bad<T> get() { return {}; }  // no bad value: the argument is not varied
};

template <>
struct BadValues<double> {
  // Each non-finite double, one per call.
  static Bad<double> get() { return {{"NaN", kNaN}, {"+inf", kInf}, {"-inf", -kInf}}; }
};

template <std::size_t N>
struct BadValues<std::array<double, N>> {
  // Three arrays that are otherwise zero, each with one non-finite element at a different
  // position. For N = 6, the NaN sits at index 0, +inf at index 3 and -inf at index 5.
  static Bad<std::array<double, N>> get() {
    std::array<double, N> a{}, b{}, c{};
    a[0] = kNaN;
    b[N / 2] = kInf;
    c[N - 1] = -kInf;
    return {{"NaN[0]", a}, {"+inf[mid]", b}, {"-inf[last]", c}};
  }
};

// Matches any enumeration: enable_if_t yields void only when E is an enum, which equals the
// primary's default argument. Non-enum types fall back to the primary or to their own full
// specialization.
template <class E>
struct BadValues<E, std::enable_if_t<std::is_enum_v<E>>> {
  // Both values are cast into the enum whether or not they name an enumerator, which probes range
  // checks below and above.
  static Bad<E> get() { return {{"enum -1", static_cast<E>(-1)}, {"enum 99", static_cast<E>(99)}}; }
};

template <>
struct BadValues<int> {
  // Negative, most negative, and 99. Some operations read an int as a count, which is why
  // kMayAccept lists several "#n 99" labels.
  static Bad<int> get() { return {{"-1", -1}, {"INT_MIN", INT_MIN}, {"99", 99}}; }
};

template <>
struct BadValues<std::string> {
  // An empty name, a name that matches nothing, a directory where a file or name is expected, and
  // a path under a directory that is assumed absent.
  static Bad<std::string> get() {
    return {{"empty", ""},
            {"unknown name", "no_such_name"},
            {"directory", "/"},
            {"missing path", "/nonexistent/zemo/x"}};
  }
};

template <>
struct BadValues<const double*> {
  // Null, and a buffer of NaNs that holds enough values for any count the sweep passes, up to
  // kBuffer.
  static Bad<const double*> get() { return {{"null", nullptr}, {"NaN values", g_nan}}; }
};

template <>
struct BadValues<double*> {
  // Output pointers only get null, because any non-null buffer here is writable.
  static Bad<double*> get() { return {{"null", nullptr}}; }
};

template <>
struct BadValues<const int*> {
  // Null, and a buffer of -5s read to whatever count the operation uses.
  static Bad<const int*> get() { return {{"null", nullptr}, {"values -5", g_bad_int}}; }
};

template <>
struct BadValues<std::vector<double>> {
  // An empty vector, a single NaN, and a hundred NaNs, so both the length and the contents are
  // wrong in turn.
  static Bad<std::vector<double>> get() {
    return {{"empty", {}}, {"one NaN", {kNaN}}, {"NaN x 100", std::vector<double>(100, kNaN)}};
  }
};

template <std::size_t N>
struct BadValues<std::vector<std::array<double, N>>> {
  static Bad<std::vector<std::array<double, N>>> get() {
    // Four copies of one array whose element 0 is NaN, offered next to an empty list.
    std::array<double, N> a{};
    a[0] = kNaN;
    return {{"empty", {}}, {"NaN element", {a, a, a, a}}};
  }
};

template <>
struct BadValues<DoubleVecVec> {
  static Bad<DoubleVecVec> get() {
    // "ragged" has rows of length 2 and 1, so a check on the width of the first row alone does not
    // see it.
    return {{"empty", {}}, {"NaN row", {{kNaN, 1.0}}}, {"ragged", {{1.0, 2.0}, {1.0}}}};
  }
};

template <>
struct BadValues<std::vector<std::string>> {
  // One shape name that matches no loaded shape.
  static Bad<std::vector<std::string>> get() { return {{"unknown name", {"no_such_shape"}}}; }
};

template <>
struct BadValues<RLInertia> {
  static Bad<RLInertia> get() {
    // Valid body with mass 1, diagonal moments 0.1 and zero products. Each bad entry copies it and
    // changes a single field, so a refusal can only come from that field.
    RLInertia valid;
    valid.mass = 1.0;
    valid.inertia = {0.1, 0.1, 0.1, 0.0, 0.0, 0.0};
    Bad<RLInertia> bad;
    // Copies the valid body, applies the change and stores the result under its name.
    auto add = [&](const char* name, auto change) {
      RLInertia b = valid;
      change(b);
      bad.emplace_back(name, b);
    };
    add("mass NaN", [](RLInertia& b) { b.mass = kNaN; });
    add("mass -1", [](RLInertia& b) { b.mass = -1.0; });
    add("centre inf", [](RLInertia& b) { b.center[1] = kInf; });
    add("moment -0.1", [](RLInertia& b) { b.inertia[0] = -0.1; });
    // Element 3 is one of the entries the valid body leaves at zero. At 0.5, against diagonal
    // moments of 0.1, a 2x2 principal minor becomes 0.01 - 0.25, which is negative.
    add("indefinite product", [](RLInertia& b) { b.inertia[3] = 0.5; });
    return bad;
  }
};

template <>
struct BadValues<IKConfigInfo> {
  static Bad<IKConfigInfo> get() {
    // Each configuration is default apart from one field. The 1e12 timeout is listed in kMayAccept
    // because the inverse-position calls treat the timeout as an upper bound.
    IKConfigInfo a, b, c, d, e;
    a.goal[3] = kNaN;
    b.q_ref[0] = kInf;
    c.upper_bound = {1.0};
    d.timeout = 0.5;
    e.timeout = 1e12;
    return {{"goal NaN", a},
            {"q_ref inf", b},
            {"bound size 1", c},
            {"timeout 0.5", d},
            {"timeout 1e12", e}};
  }
};

template <>
struct BadValues<std::vector<FrictionParam>> {
  static Bad<std::vector<FrictionParam>> get() {
    FrictionParam p;
    // The friction type is cast from 99 and the parameters hold one NaN. Six copies match the
    // valid list's length of six, so only the contents are wrong, not the count.
    p.type = static_cast<FrictionType>(99);
    p.para = {kNaN};
    return {{"empty", {}}, {"bad type x6", std::vector<FrictionParam>(6, p)}};
  }
};

template <>
struct BadValues<std::vector<shapes::ShapePtr>> {
  static Bad<std::vector<shapes::ShapePtr>> get() {
    // Wraps a single Mesh whose path is the given text.
    auto mesh = [](const std::string& path) {
      auto m = std::make_shared<shapes::Mesh>();
      m->path = path;
      return std::vector<shapes::ShapePtr>{m};
    };
    // A null element, mesh paths that cannot be loaded, and primitives with a negative, NaN or
    // infinite dimension.
    return {{"null shape", {nullptr}},
            {"mesh is a directory", mesh("/")},
            {"mesh missing", mesh("/nonexistent/zemo.stl")},
            {"mesh empty path", mesh("")},
            {"box -1", {std::make_shared<shapes::Box>(-1.0, 1.0, 1.0)}},
            {"sphere NaN", {std::make_shared<shapes::Sphere>(kNaN)}},
            {"cylinder inf", {std::make_shared<shapes::Cylinder>(kInf, 1.0)}}};
  }
};

template <>
struct BadValues<PathPoint> {
  static Bad<PathPoint> get() {
    // One Cartesian point with a NaN pose element and one joint point with an infinite joint. Each
    // point's type selects the field that carries the bad value.
    PathPoint a, b;
    a.type = CARTESIAN;
    a.pose[0] = kNaN;
    b.type = JOINT;
    b.joint[2] = kInf;
    return {{"pose NaN", a}, {"joint inf", b}};
  }
};

// What a call did, as the child's exit code.
enum Outcome : int {
  // Zero, so a plain refusal is a zero exit. An as-given call that succeeds without having to
  // refuse is also reported as this value.
  kRefused = 0,
  // The call returned E_FUNC_NOT_IMPL.
  kNotBuilt = 1,
  // A non-negative return where refusal was required. This is the one outcome the child does not
  // follow with a state comparison.
  kAccepted = 2,
  // The snapshot text after the call differed from the text before it.
  kChanged = 3,
  // An exception reached the child's catch-all.
  kThrew = 4,
  kCrashed = 5,  // set by the parent: killed by a signal
  // Set by the parent when the child dies of SIGALRM from its 20-second alarm.
  kHung = 6,
  kUnlogged = 7,  // refused without the one log line naming operation, argument and value
};
// Indexed by Outcome value, so the order of these names must follow the enumerators exactly.
const char* const kOutcomeNames[] = {"refused", "not built", "accepted", "changed state",
                                     "threw",   "crashed",   "hung",     "refused unlogged"};

// Everything an instance reports, as text: equal texts mean an unchanged instance.
std::string snapshot(R& r) {
  // Reads getters and a few computations at fixed joint values into text. std::hexfloat prints
  // each double exactly, so a change of any bit in any reported value changes the text.
  std::ostringstream s;
  s << std::hexfloat;
  // Writes every double of a container onto one line.
  auto put = [&s](const auto& values) {
    for (double v : values) s << v << ' ';
    s << '\n';
  };
  // Prints n values from a pointer a getter returned, or "null" when there is none.
  auto putp = [&s](const double* values, int n) {
    if (values == nullptr) {
      s << "null\n";
      return;
    }
    for (int i = 0; i < n; ++i) s << values[i] << ' ';
    s << '\n';
  };
  s << r.mdlGetRobotName() << ' ' << r.mdlGetRobotDOF() << '\n';
  put(r.mdlGetGravityVectorInbase());
  // Both variants of the DH parameters, with the flag false and then true.
  for (bool comp : {false, true}) {
    const DHPara dh = r.mdlGetRobotDHPara(comp);
    put(dh.alpha), put(dh.a), put(dh.d), put(dh.theta), put(dh.beta);
  }
  put(r.mdlGetJointRotorInertia());
  put(r.mdlGetDynamicPara());
  // a and b are reused as output buffers. Each getter's return code is printed before the values
  // it filled, so a change in status shows as well.
  RLJntArray a{}, b{};
  s << r.mdlGetJointStartStopTorque(a) << ' ';
  put(a);
  put(r.mdlGetJointMaximumVelocity());
  put(r.mdlGetJointModuleConstant());
  s << r.mdlGetJointPositionRange(a, b) << ' ';
  put(a), put(b);
  s << r.mdlGetJointMaximumAverageTorque(a) << ' ';
  put(a);
  RLPose tool{};
  s << r.mdlGetToolPose(tool) << ' ';
  put(tool);
  put(r.mdlGetLinkMass());
  // Per link: its segment parameters and how many geometry shapes it has. Only the count of shapes
  // enters the text, not their contents.
  for (const std::string& link : r.mdlGetLinkNames()) {
    RLInertia in;
    s << link << ' ' << r.mdlGetSegmentPara(link, in) << ' ' << in.mass << ' ';
    put(in.center), put(in.inertia);
    std::vector<shapes::ShapeConstPtr> geometry;
    std::vector<RLPose> origins;
    s << r.mdlGetLinkGeometryModel(link, geometry, origins) << ' ' << geometry.size() << '\n';
  }
  // Tool and sensor inertia, tool and sensor pose and the friction model show in these.
  const RLJntArray q{0.1, -0.4, 0.7, 0.2, 0.5, -0.3}, qd{0.3, 0.2, -0.1, 0.4, -0.2, 0.1};
  RLPose T{};
  // The forward pose at the fixed configuration, which reflects the stored tool pose.
  s << r.kdCalForwardPosition(q, false, true, T) << ' ';
  put(T);
  s << r.kdCalGravityTorque(q, a) << ' ';
  put(a);
  // Joint speeds and the other inputs are fixed, so the torques depend only on the stored friction
  // model.
  s << r.kdCalFriction(q, qd, RLJntArray{25, 25, 25, 25, 25, 25}, RLJntArray{}, a) << ' ';
  put(a);
  put(r.kdCalTcpWrenchFromEndSensor(RLWrench{1, 2, 3, 0.1, 0.2, 0.3}, q, qd, RLJntArray{}));
  s << r.mcGetControlPeriod() << ' ' << r.mcGetControlType() << ' ' << r.mcGetMaxTranSpeed() << ' '
    << r.mcGetMaxRotSpeed() << '\n';
  // Force-control settings for both description spaces. A null select vector prints nothing, and
  // null arrays print "null".
  for (DescribeSpace space : {JOINT, CARTESIAN}) {
    const int* select = r.fcGetSelectVector(space);
    for (int i = 0; select && i < 6; ++i) s << select[i] << ' ';
    putp(r.fcGetThreshold(space), 6), putp(r.fcGetLimit(space), 6);
    putp(r.fcGetStiffness(space), 6), putp(r.fcGetDamp(space), 6);
  }
  putp(r.fcGetDampingCoe(), 6), putp(r.fcGetGainCoe(), 6), putp(r.fcGetJointTorqCoe(), 6);
  // Capacities for the PlannerCapacity values cast from 0 and 1.
  for (PlannerCapacity c : {static_cast<PlannerCapacity>(0), static_cast<PlannerCapacity>(1)})
    s << r.tpGetPlannerCapacity(c) << ' ';
  s << '\n';
  return s.str();
}

// One call's result, keyed the way kMayAccept is keyed: the operation, plus either "#index name"
// or "(as given)".
struct Record {
  std::string operation;
  std::string argument;  // "#<index> <bad value>"
  Outcome outcome;
};

// Runs each call as soon as it is registered and keeps one Record per call. robot_ is only used
// inside forked children, so every call starts from the state the test left the instance in.
class Sweep {
 public:
  explicit Sweep(ZEMOIntfacePtr robot) : robot_(std::move(robot)) {}

  // Calls fn once with the valid arguments replaced, one position at a time, by each bad value
  // of that position's type; an operation with nothing to vary is called once as given.
  template <class Fn, class... Args>
  void add(const std::string& operation, Fn fn, Args... valid) {
    // A set, so each name counts once however many calls it produces.
    operations_.insert(operation);
    // The valid arguments; each variation copies this tuple. Element types come from the values
    // given, not from the lambda's parameters, so a pose passed for a twist is varied as a pose.
    std::tuple<Args...> args(valid...);
    bool varied = false;
    // Expands to one vary per argument position, in order. varied becomes true as soon as any
    // position has a bad value.
    varyEach(operation, fn, args, varied, std::index_sequence_for<Args...>{});
    // With nothing varied (no arguments, or none of a type that has bad values), the call runs
    // once with must_refuse false. It is then judged only on throwing, crashing, hanging and
    // changed state. A varied operation never runs its valid arguments at all.
    if (!varied)
      run(
          operation, "(as given)", [&] { return invoke(fn, args); }, false);
  }

  // A call that must be refused as it stands (its bad input does not fit the tables). With
  // `logged` (the argument and its value as the log writes them), the refusal must also log
  // exactly one error line naming the operation and containing that text.
  template <class Fn>
  void refuse(const std::string& operation, Fn fn, const std::string& logged = {}) {
    // Counts the name up to the first space, so "tpAddPathPoint (joint 1e300)" counts as
    // tpAddPathPoint.
    operations_.insert(operation.substr(0, operation.find(' ')));
    // must_refuse is true. kMayAccept holds no "(as given)" label, so any acceptance here fails
    // the first test.
    run(
        operation, "(as given)", [&] { return fn(*robot_); }, true, logged);
  }

  const std::vector<Record>& records() const { return records_; }
  std::size_t operationCount() const { return operations_.size(); }

 private:
  // Calls fn with the instance first and the tuple's elements after it, as lvalues.
  template <class Fn, class Tuple>
  auto invoke(Fn& fn, Tuple& args) {
    return std::apply([&](auto&... a) { return fn(*robot_, a...); }, args);
  }

  // Fold expression: one vary per index, left to right.
  template <class Fn, class Tuple, std::size_t... I>
  void varyEach(const std::string& op, Fn& fn, const Tuple& args, bool& varied,
                std::index_sequence<I...>) {
    (vary<I>(op, fn, args, varied), ...);
  }

  template <std::size_t I, class Fn, class Tuple>
  void vary(const std::string& op, Fn& fn, const Tuple& args, bool& varied) {
    using T = std::tuple_element_t<I, Tuple>;
    for (const auto& [name, value] : BadValues<T>::get()) {
      varied = true;
      Tuple bad = args;
      std::get<I>(bad) = value;
      run(
          op, "#" + std::to_string(I) + " " + name, [&] { return invoke(fn, bad); }, true);
    }
  }

  // The child calls, compares the snapshots and exits with the outcome.
  template <class Call>
  void run(const std::string& op, const std::string& argument, Call call, bool must_refuse,
           const std::string& logged = {}) {
    // Flushes stdio before forking, so buffered output is not copied into the child and written
    // twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // An ASSERT in a void function returns from run, so a failed fork records nothing for this
    // call.
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A call still running after 20 seconds is killed by SIGALRM, which the parent reports as
      // kHung.
      alarm(20);
      int code = kRefused;
      try {
        // Taken before the log handler is replaced, so log lines written by the snapshot getters
        // are not counted.
        const std::string before = snapshot(*robot_);
        std::vector<std::string> errors;
        // The handler is only replaced when a log line is demanded. Otherwise the instance keeps
        // the handler the test installed.
        if (!logged.empty())
          robot_->rlSetLogHandler(
              [&errors](const int& level, const char*, const int&, const std::string& m) {
                // Keeps messages whose level is numerically at or below ERROR.
                if (level <= static_cast<int>(LogLevel::ERROR)) errors.push_back(m);
              });
        using Result = decltype(call());
        // Only an int result carries a status. Wrappers that return a size, a mass or another
        // value take the other branch.
        if constexpr (std::is_same_v<Result, int>) {
          const int ret = call();
          // Checked before the sign test, so the not-built code is reported as such whatever its
          // value.
          if (ret == ZEMO::E_FUNC_NOT_IMPL)
            code = kNotBuilt;
          else if (ret >= 0 && must_refuse)
            code = kAccepted;
        } else {
          call();  // a value result carries no status: only state, exceptions and crashes
        }
        // The prefix a conforming error line starts with; for "tpStopMove (deceleration -1)" it is
        // "zemo::tpStopMove - ".
        const std::string name = "zemo::" + op.substr(0, op.find(' ')) + " - ";
        // Only a refused call is held to its log. It must produce exactly one error line, starting
        // with the prefix and containing the expected text. Any other count, prefix or text makes
        // it kUnlogged, and the lines it did write are printed.
        if (code == kRefused && !logged.empty() &&
            (errors.size() != 1 || errors[0].rfind(name, 0) != 0 ||
             errors[0].find(logged) == std::string::npos)) {
          code = kUnlogged;
          for (const std::string& e : errors) std::fprintf(stderr, "  logged: %s\n", e.c_str());
        }
        // The second snapshot comes after the log check, so its own logging cannot add error
        // lines. An accepted call may change state and is not compared.
        if (code != kAccepted && snapshot(*robot_) != before) code = kChanged;
      } catch (...) {
        // Any exception, including one from snapshot itself, is reported as kThrew.
        code = kThrew;
      }
      std::fflush(nullptr);
      // _exit ends the child without static destructors, atexit handlers or gtest teardown, which
      // belong to the parent. The flush just above keeps the printed log lines.
      _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Any death other than a normal exit or SIGALRM stays kCrashed.
    Outcome outcome = kCrashed;
    // WEXITSTATUS keeps the low 8 bits, which is enough for the Outcome values 0 to 7 the child
    // exits with.
    if (WIFEXITED(status))
      outcome = static_cast<Outcome>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
      outcome = kHung;
    records_.push_back({op, argument, outcome});
  }

  // Shared instance; the parent itself never calls it through the sweep.
  ZEMOIntfacePtr robot_;
  std::vector<Record> records_;
  // Distinct operation names, used for the summary count.
  std::set<std::string> operations_;
};

// Bad values an operation may accept, with the reason.
const std::map<std::pair<std::string, std::string>, const char*> kMayAccept = {
    {{"mdlCalMinimunDistance", "#1 +inf"}, "no limit: every pair is measured"},
    {{"mdlComputeNeverInCollisionLinkPairs", "#0 99"}, "a count: 99 trials"},
    // The set-and-read-back contract stores a link's tensor as given: the conformance program's
    // own round trip sets Iyy = -0.01 and requires success. The setter warns instead.
    {{"mdlSetSegmentPara", "#1 moment -0.1"}, "stored as given, with a warning"},
    {{"mdlSetSegmentPara", "#1 indefinite product"}, "stored as given, with a warning"},
    {{"kdCalInversePosition", "#0 timeout 1e12"},
     "an upper bound: a search spends at most 200000 iterations, then fails (callers pass 4e8)"},
    {{"kdCalInversePositionAll", "#0 timeout 1e12"}, "an upper bound, as above"},
    {{"utlLowpassFilter", "#2 99"}, "a count: 99 values (the buffers hold them)"},
    {{"utlVectorNorm", "#1 99"}, "a count: 99 values (the buffer holds them)"},
    {{"kdCalInverseDynamics", "#3 empty"}, "no external wrench"},
    {{"kdCalForwardDynamics", "#3 empty"}, "no external wrench"},
    {{"utlIIRFilter", "#3 ragged"}, "channels may differ in length"},
    {{"utlNotchFilter", "#5 ragged"}, "channels may differ in length"},
    {{"rsSetRefTraj", "#2 null"}, "no positions: the reference is cleared"},
    {{"rsSetRefTraj", "#3 null"}, "no velocities: the reference moves at zero velocity"},
    {{"rsSetRefTraj", "#4 null"}, "no accelerations: taken as zero"},
    {{"tpSetPlannerCapacity", "#1 99"}, "a capacity: 99 points"},
};

// Registers, and so runs at once, one add per operation with valid arguments that Sweep varies one
// at a time. It also adds refuse calls for bad input the tables cannot express, such as relations
// between arguments.
void addOperations(Sweep& s, const std::string& description_dir) {
  // Valid joint configuration used by most kinematic and dynamic calls.
  const RLJntArray q{0.1, -0.4, 0.7, 0.2, 0.5, -0.3};
  const RLJntArray zero{};
  // Also passed where a twist, wrench or six-value array is expected. The tuple keeps RLPose as
  // the element type, so those positions get the bad values of pose's type.
  const RLPose pose{0.1, 0.2, 0.3, 0.1, 0.2, 0.3};
  const Array3d v3{0.1, 0.2, 0.3};
  // A valid body, the same as the one BadValues<RLInertia> starts from.
  RLInertia body;
  body.mass = 1.0;
  body.inertia = {0.1, 0.1, 0.1, 0.0, 0.0, 0.0};
  const std::string link = "link1";
  const std::string name = "vire_r5";

  // rl
  s.add(
      "rlInitialRobot", [](R& r, std::string n, std::string d) { return r.rlInitialRobot(n, d); },
      name, description_dir);
  s.add(
      "rlInitialRobotFromString",
      [](R& r, std::string u, std::string x) { return r.rlInitialRobotFromString(u, x); },
      std::string("<robot name=\"x\"/>"), std::string());
  // The bad levels are -1 and 99 cast into LogLevel.
  s.add(
      "rlSetLogLevel", [](R& r, LogLevel l) { return r.rlSetLogLevel(l); }, LogLevel::WARN);
  // An empty handler, which no table entry can express for a function object.
  s.refuse("rlSetLogHandler (empty handler)",
           [](R& r) { return r.rlSetLogHandler(ZEMO::LogHandler()); });
  s.add(
      "rlGetErrDescription", [](R& r, int c) { return r.rlGetErrDescription(c); }, 0);
  // No arguments, so it runs once as given.
  s.add("rlGetVersionNumber", [](R& r) { return r.rlGetVersionNumber(); });
  s.add(
      "rlGetModuleVersion", [](R& r, int f) { return r.rlGetModuleVersion(f); }, 1);

  // mdl
  s.add("mdlGetRobotName", [](R& r) { return r.mdlGetRobotName(); });
  s.add(
      "mdlSetGravityVectorInbase", [](R& r, Array3d g) { return r.mdlSetGravityVectorInbase(g); },
      Array3d{0, 0, -9.81});
  s.add(
      "mdlSetRobotDHPara",
      [](R& r, RLJntArray a) {
        // Only the a field is varied; the other DH fields stay at their defaults.
        DHPara p;
        p.a = a;
        return r.mdlSetRobotDHPara(p);
      },
      zero);
  s.add(
      "mdlSetJointRotorInertia", [](R& r, RLJntArray a) { return r.mdlSetJointRotorInertia(a); },
      zero);
  s.add(
      "mdlSetSegmentPara",
      [](R& r, std::string l, RLInertia in) { return r.mdlSetSegmentPara(l, in); }, link, body);
  s.add(
      "mdlGetSegmentPara",
      [](R& r, std::string l) {
        // Only the status is returned; the filled inertia is discarded.
        RLInertia in;
        return r.mdlGetSegmentPara(l, in);
      },
      link);
  // Sixty valid values. The bad versions are empty, one NaN, or a hundred NaNs.
  s.add(
      "mdlSetDynamicPara", [](R& r, std::vector<double> p) { return r.mdlSetDynamicPara(p); },
      std::vector<double>(60, 0.1));
  s.add(
      "mdlSetJointStartStopTorque",
      [](R& r, RLJntArray a) { return r.mdlSetJointStartStopTorque(a); }, zero);
  s.add(
      "mdlSetJointModuleConstant",
      [](R& r, RLJntArray a) { return r.mdlSetJointModuleConstant(a); }, zero);
  s.add(
      "mdlSetJointPositionRange",
      [](R& r, RLJntArray u, RLJntArray l) { return r.mdlSetJointPositionRange(u, l); },
      RLJntArray{1, 1, 1, 1, 1, 1}, RLJntArray{-1, -1, -1, -1, -1, -1});
  // Joint 0 gets an upper limit of -1 below a lower limit of 1. This is a relation between two
  // arguments that one-at-a-time variation never produces.
  s.refuse("mdlSetJointPositionRange (lower above upper)", [](R& r) {
    return r.mdlSetJointPositionRange(RLJntArray{-1, 1, 1, 1, 1, 1},
                                      RLJntArray{1, -1, -1, -1, -1, -1});
  });
  s.add(
      "mdlSetWorkpieceMode", [](R& r, int m) { return r.mdlSetWorkpieceMode(m); }, 0);
  s.add(
      "mdlSetWorkpiecePose", [](R& r, RLPose p) { return r.mdlSetWorkpiecePose(p); }, pose);
  s.add(
      "mdlSetToolPose", [](R& r, RLPose p) { return r.mdlSetToolPose(p); }, pose);
  s.add(
      "mdlSetEndSensorPose", [](R& r, RLPose p) { return r.mdlSetEndSensorPose(p); }, pose);
  s.add(
      "mdlSetToolInertia", [](R& r, RLInertia in) { return r.mdlSetToolInertia(in); }, body);
  s.add(
      "mdlSetEndSensorInertia", [](R& r, RLInertia in) { return r.mdlSetEndSensorInertia(in); },
      body);
  s.add(
      "mdlSetFrictionPara",
      [](R& r, std::vector<FrictionParam> p) { return r.mdlSetFrictionPara(p); },
      std::vector<FrictionParam>(6));
  s.add(
      "mdlSetLinkGeometryModel",
      [](R& r, std::string l, std::vector<shapes::ShapePtr> sh, std::vector<RLPose> o) {
        // Origins are resized to the shape count, so each call pairs every shape with an origin.
        o.resize(sh.size());
        return r.mdlSetLinkGeometryModel(l, sh, o);
      },
      link, std::vector<shapes::ShapePtr>{std::make_shared<shapes::Box>(0.1, 0.1, 0.1)},
      std::vector<RLPose>{pose});
  s.add(
      "mdlGetLinkGeometryModel",
      [](R& r, std::string l) {
        std::vector<shapes::ShapeConstPtr> sh;
        std::vector<RLPose> o;
        return r.mdlGetLinkGeometryModel(l, sh, o);
      },
      link);
  s.add(
      "mdlUnloadLinkGeometryModel",
      [](R& r, std::string l, std::vector<std::string> n) {
        return r.mdlUnloadLinkGeometryModel(l, n);
      },
      link, std::vector<std::string>{});
  // size() turns the returned list into a value result, so only state, exceptions and crashes are
  // judged.
  s.add(
      "mdlGetLinkOBB", [](R& r, std::string l) { return r.mdlGetLinkOBB(l).size(); }, link);
  s.add(
      "mdlCalOBBModel", [](R& r, RLJntArray a, int t) { return r.mdlCalOBBModel(a, t).size(); }, q,
      0);
  s.add(
      "mdlCheckRobotCollision",
      [](R& r, RLJntArray a) {
        CollisionResult c;
        // Only the status is returned; the collision detail is discarded.
        return r.mdlCheckRobotCollision(a, true, c);
      },
      q);
  s.add(
      "mdlCalMinimunDistance",
      [](R& r, RLJntArray a, double t) {
        DistanceResult d;
        // A threshold of +inf is accepted, per kMayAccept.
        return r.mdlCalMinimunDistance(a, t, true, d);
      },
      q, 2.0);
  s.add(
      "mdlComputeNeverInCollisionLinkPairs",
      [](R& r, int n, double f) {
        LinkPairMap m;
        // 99 trials is accepted per kMayAccept; INT_MAX trials must be refused, in
        // addUnusableValues.
        return r.mdlComputeNeverInCollisionLinkPairs(n, false, m, f);
      },
      5, 0.95);

  // kd
  s.add(
      "kdCalForwardPosition",
      [](R& r, RLJntArray a) {
        RLPose T;
        return r.kdCalForwardPosition(a, false, true, T);
      },
      q);
  s.add(
      "kdCalForwardPositions",
      [](R& r, RLJntArray a) {
        std::vector<RLPose> T, X;
        return r.kdCalForwardPositions(a, false, T, X);
      },
      q);
  s.add(
      "kdCalForwardVelocity",
      [](R& r, RLJntArray a, RLJntArray b) {
        RLTwist v;
        return r.kdCalForwardVelocity(a, b, v);
      },
      q, q);
  s.add(
      "kdCalForwardVelocities",
      [](R& r, RLJntArray a, RLJntArray b) {
        std::vector<RLTwist> v;
        return r.kdCalForwardVelocities(a, b, v);
      },
      q, q);
  s.add(
      "kdSpaceTransform",
      [](R& r, RLJntArray a, RLJntArray b, RLJntArray c) {
        RLPose T;
        RLTwist v, w;
        return r.kdSpaceTransform(a, b, c, T, v, w);
      },
      q, q, q);
  s.add(
      "kdCalInverseVelocity",
      [](R& r, RLJntArray a, RLTwist v) {
        RLJntArray out;
        return r.kdCalInverseVelocity(a, v, out);
      },
      q, pose);
  s.add(
      "kdCalInverseAcceleration",
      [](R& r, RLJntArray a, RLTwist v, RLTwist w) {
        RLJntArray x, y;
        return r.kdCalInverseAcceleration(a, v, w, x, y);
      },
      q, pose, pose);
  // g_out is the valid output buffer; the only bad value for it is null.
  s.add(
      "kdCalJacobian",
      [](R& r, RLJntArray a, double* jac) { return r.kdCalJacobian(a, true, jac); }, q, g_out);
  s.add(
      "kdCalJacobianDeterminant",
      [](R& r, RLJntArray a) { return r.kdCalJacobianDeterminant(a, true); }, q);
  s.add(
      "kdGetRobotConfiguration", [](R& r, RLJntArray a) { return r.kdGetRobotConfiguration(a); },
      q);
  s.add(
      "kdCalInversePosition",
      [](R& r, IKConfigInfo c) {
        RLJntArray out;
        return r.kdCalInversePosition(c, false, out);
      },
      IKConfigInfo{});
  s.add(
      "kdCalInversePositionAll",
      [](R& r, IKConfigInfo c) {
        std::vector<RLJntArray> out;
        return r.kdCalInversePositionAll(c, false, out);
      },
      IKConfigInfo{});
  // The cast selects the const double* table (null and the NaN buffer); a plain double* would only
  // be varied with null.
  s.add(
      "kdTransformOrientation",
      [](R& r, OriDescription f, OriDescription t, const double* in, double* out) {
        return r.kdTransformOrientation(f, t, in, out);
      },
      RPY, QUATERNION, static_cast<const double*>(g_valid), g_out);
  // The zero, sheared and mirrored matrices are not rotations: determinant 0, columns not
  // orthogonal, and determinant -1 for the mirror.
  s.refuse("kdTransformOrientation (not a rotation)", [](R& r) {
    const double zeros[9] = {};
    const double shear[9] = {1, 0.5, 0, 0, 1, 0, 0, 0, 1};
    const double mirror[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    double out[9];
    const int a = r.kdTransformOrientation(ROTATION, RPY, zeros, out);
    const int b = r.kdTransformOrientation(ROTATION, RPY, shear, out);
    const int c = r.kdTransformOrientation(ROTATION, RPY, mirror, out);
    // Refusal means all three were refused. If any one is accepted the result is 0, which counts
    // as accepted.
    return a < 0 && b < 0 && c < 0 ? -1 : 0;
  });
  s.add(
      "kdChangeReferenceFrame",
      [](R& r, RLPose a, RLPose b) { return r.kdChangeReferenceFrame(a, b); }, pose, pose);
  // .mass makes this a value result with no status.
  s.add(
      "kdChangeReferenceFrameInertia",
      [](R& r, RLInertia in, RLPose p) { return r.kdChangeReferenceFrameInertia(in, p).mass; },
      body, pose);
  s.add(
      "kdInverseFrame", [](R& r, RLPose a) { return r.kdInverseFrame(a); }, pose);
  s.add(
      "kdCalDifferPose", [](R& r, RLPose a, RLPose b) { return r.kdCalDifferPose(a, b); }, pose,
      pose);
  s.add(
      "kdChangeWrenchBase", [](R& r, RLWrench a, RLPose b) { return r.kdChangeWrenchBase(a, b); },
      pose, pose);
  s.add(
      "kdChangeVectorBase", [](R& r, Array3d a, RLPose b) { return r.kdChangeVectorBase(a, b); },
      v3, pose);
  // Both operands are varied in turn, each against the other valid body.
  s.add(
      "kdAddInertia", [](R& r, RLInertia a, RLInertia b) { return r.kdAddInertia(a, b).mass; },
      body, body);
  s.add(
      "kdInertiaTransform", [](R& r, RLInertia a) { return r.kdInertiaTransform(a).mass; }, body);
  s.add(
      "kdChangeWrenchFrame", [](R& r, RLWrench a, RLPose b) { return r.kdChangeWrenchFrame(a, b); },
      pose, pose);
  s.add(
      "kdTransferReferenceFrame",
      [](R& r, RLPose a, Array3d b, int t) {
        RLPose out;
        return r.kdTransferReferenceFrame(a, b, t, out);
      },
      pose, v3, 0);
  s.add(
      "kdAddDeltaPose", [](R& r, RLPose a, RLTwist b) { return r.kdAddDeltaPose(a, b); }, pose,
      pose);
  s.add(
      "kdAddDeltaOri",
      [](R& r, Array3d a, Array3d b, double dt) { return r.kdAddDeltaOri(a, b, dt); }, v3, v3,
      0.01);
  s.add(
      "kdCalTcpWrenchFromEndSensor",
      [](R& r, RLWrench w, RLJntArray a, RLJntArray b, RLJntArray c) {
        return r.kdCalTcpWrenchFromEndSensor(w, a, b, c);
      },
      pose, q, q, q);
  s.add(
      "kdCalInertiaMatrix",
      [](R& r, RLJntArray a) {
        DoubleVecVec M;
        return r.kdCalInertiaMatrix(a, M);
      },
      q);
  // Seven wrenches. An empty wrench list is accepted per kMayAccept, as no external wrench.
  s.add(
      "kdCalInverseDynamics",
      [](R& r, RLJntArray a, RLJntArray b, RLJntArray c, std::vector<RLWrench> f) {
        RLJntArray t;
        return r.kdCalInverseDynamics(a, b, c, f, t);
      },
      q, q, q, std::vector<RLWrench>(7));
  s.add(
      "kdCalForwardDynamics",
      [](R& r, RLJntArray a, RLJntArray b, RLJntArray c, std::vector<RLWrench> f) {
        RLJntArray t;
        return r.kdCalForwardDynamics(a, b, c, f, t);
      },
      q, q, q, std::vector<RLWrench>(7));
  s.add(
      "kdCalCoriolisTorque",
      [](R& r, RLJntArray a, RLJntArray b) {
        RLJntArray t;
        return r.kdCalCoriolisTorque(a, b, t);
      },
      q, q);
  s.add(
      "kdCalGravityTorque",
      [](R& r, RLJntArray a) {
        RLJntArray t;
        return r.kdCalGravityTorque(a, t);
      },
      q);
  s.add(
      "kdCalFriction",
      [](R& r, RLJntArray a, RLJntArray b, RLJntArray c, RLJntArray d) {
        RLJntArray t;
        return r.kdCalFriction(a, b, c, d, t);
      },
      q, q, RLJntArray{25, 25, 25, 25, 25, 25}, zero);

  // calib: only refused or not built, never a crash
  s.add(
      "calibUserFrameInBase",
      [](R& r, CoordCalibMethod m, std::vector<RLPose> p) {
        RLPose out;
        return r.calibUserFrameInBase(m, p, out);
      },
      static_cast<CoordCalibMethod>(0), std::vector<RLPose>(3, pose));
  s.add(
      "calibToolPosInFlange",
      [](R& r, std::vector<RLPose> p) {
        Array3d out;
        double e;
        return r.calibToolPosInFlange(p, out, e);
      },
      std::vector<RLPose>(4, pose));
  s.add(
      "calibToolOriInFlange",
      [](R& r, CoordCalibMethod m, std::vector<RLPose> p) {
        Array3d out;
        return r.calibToolOriInFlange(m, p, out);
      },
      static_cast<CoordCalibMethod>(0), std::vector<RLPose>(3, pose));
  s.add(
      "calibToolWithFTSensor",
      [](R& r, std::vector<RLPose> p, std::vector<RLWrench> w) {
        FtSensorCalibResult out;
        return r.calibToolWithFTSensor(p, w, out);
      },
      std::vector<RLPose>(3, pose), std::vector<RLWrench>(3, pose));
  // No arguments, so it runs once as given and is judged only on crash, throw, hang and state.
  s.add("calibGenerateExciteTraj", [](R& r) {
    CalibConfig c;
    DoubleVecVec t;
    DoubleVec p;
    return r.calibGenerateExciteTraj(c, t, p);
  });
  s.add(
      "calibDynamicParameter",
      [](R& r, DoubleVecVec samples) {
        CalibConfig c;
        std::vector<double> p;
        return r.calibDynamicParameter(c, samples, p);
      },
      DoubleVecVec{});
  s.add("calibRobotKinematicParameter", [](R& r) {
    RobotKinCalibPara n, e;
    std::vector<DataFeature> res;
    return r.calibRobotKinematicParameter(n, {}, e, res);
  });

  // feature packs, on the instance behind a pointer that does not own it
  s.add(
      "FPCurvedFit",
      [](R& r, RLJntArray q, RLWrench sensor, RLJntArray ref_q) {
        // Non-owning pointer. The no-op deleter leaves the instance to its owner while the pack
        // receives a ZEMOIntfacePtr.
        const ZEMOIntfacePtr robot(&r, [](R*) {});
        ZEMO::pack::CurvedFit fit;
        fit.first_period = true;
        fit.enable = {0, 0, 1, 0, 0, 0};
        fit.state.q = q;
        fit.state.sensor = sensor;
        fit.ref_q = ref_q;
        std::array<double, 6> cmd_q, cmd_qd;
        return ZEMO::pack::FPCurvedFit(robot, fit, cmd_q, cmd_qd);
      },
      q, zero, q);
  s.add(
      "FPAssembleEnable",
      [](R& r, ZEMO::pack::AssembleStatus status, std::vector<double> M) {
        const ZEMOIntfacePtr robot(&r, [](R*) {});
        ZEMO::pack::FCcontrollerParam param;
        param.use_default_params = false;
        param.M = M;
        param.D = param.K = param.force_threshold = std::vector<double>(6, 1.0);
        param.force_limit = std::vector<double>(6, 100.0);
        return ZEMO::pack::FPAssembleEnable(robot, status, param);
      },
      ZEMO::pack::locate_z, std::vector<double>(6, 30.0));
  s.add(
      "FPAssembleCmdOut",
      [](R& r, RLJntArray q, RLWrench sensor, RLPose task_frame) {
        const ZEMOIntfacePtr robot(&r, [](R*) {});
        // Enables assembly with default parameters first. If that fails, the call returns -1,
        // which counts as a refusal.
        if (ZEMO::pack::FPAssembleEnable(robot, ZEMO::pack::locate_z, {}) < 0) return -1;
        ZEMO::pack::AssemblyStateParams as{};
        as.state.q = as.ref_q = q;
        as.state.sensor = sensor;
        as.task_Frame = task_frame;
        ZEMO::pack::AssemblyCraftParams craft{};
        craft.status = ZEMO::pack::locate_z;
        craft.sensor_limit_inTool = 5.0;
        std::array<double, 6> cmd_q, cmd_qd, pos;
        bool contact, over;
        return ZEMO::pack::FPAssembleCmdOut(robot, as, craft, cmd_q, cmd_qd, contact, over, pos);
      },
      q, zero, zero);

  // fc, mc
  s.add(
      "fcSetSelectVector",
      [](R& r, DescribeSpace sp, const int* v) { return r.fcSetSelectVector(sp, v); }, JOINT,
      static_cast<const int*>(g_valid_int));
  s.add(
      "fcSetSensitivity", [](R& r, const double* v) { return r.fcSetSensitivity(v); },
      static_cast<const double*>(g_valid));
  using SpaceSetter = int (R::*)(const DescribeSpace&, const double*);
  for (auto [op, setter] :
       {std::pair<const char*, SpaceSetter>{"fcSetThreshold", &R::fcSetThreshold},
        {"fcSetLimit", &R::fcSetLimit},
        {"fcSetStiffness", &R::fcSetStiffness},
        {"fcSetDamp", &R::fcSetDamp}}) {
    // The setter is copied into the capture by name, because a structured binding cannot be
    // captured in C++17.
    s.add(
        op,
        [setter = setter](R& r, DescribeSpace sp, const double* v) { return (r.*setter)(sp, v); },
        CARTESIAN, static_cast<const double*>(g_valid));
  }
  s.add(
      "fcSetOverEstimatedDis", [](R& r, double d) { return r.fcSetOverEstimatedDis(d); }, 0.01);
  s.add(
      "fcSetMaxAdjustSpeed", [](R& r, const double* v) { return r.fcSetMaxAdjustSpeed(v, true); },
      static_cast<const double*>(g_valid));
  s.add(
      "fcEnableSingularityConsistent",
      [](R& r, Array6d v) { return r.fcEnableSingularityConsistent(true, v); }, pose);
  s.add(
      "fcAddVirtualForce",
      [](R& r, CoordType t, const double* f) { return r.fcAddVirtualForce(t, f); }, CoordType::BASE,
      static_cast<const double*>(g_valid));
  s.add(
      "fcSetForceLoopPIDVGains",
      [](R& r, const double* p, const double* i, const double* d, const double* v) {
        return r.fcSetForceLoopPIDVGains(p, i, d, v);
      },
      static_cast<const double*>(g_valid), static_cast<const double*>(g_valid),
      static_cast<const double*>(g_valid), static_cast<const double*>(g_valid));
  s.add(
      "fcSetDampingCoe", [](R& r, std::vector<double> v) { return r.fcSetDampingCoe(v); },
      std::vector<double>(6, 0.5));
  s.add(
      "fcSetGainCoe", [](R& r, std::vector<double> v) { return r.fcSetGainCoe(v); },
      std::vector<double>(6, 0.5));
  s.add(
      "fcSetJointTorqCoe", [](R& r, const double* v) { return r.fcSetJointTorqCoe(v); },
      static_cast<const double*>(g_valid));
  s.add(
      "mcSetControlPeriod", [](R& r, double p) { return r.mcSetControlPeriod(p); }, 0.004);
  s.add(
      "mcSetControlType", [](R& r, ControlMode m) { return r.mcSetControlType(m); },
      static_cast<ControlMode>(0));
  s.add(
      "mcSetMaxJointSpeed", [](R& r, RLJntArray a) { return r.mcSetMaxJointSpeed(a); },
      RLJntArray{1, 1, 1, 1, 1, 1});
  s.add(
      "mcSetMaxTranSpeed", [](R& r, double v) { return r.mcSetMaxTranSpeed(v); }, 1.0);
  s.add(
      "mcSetMaxRotSpeed", [](R& r, double v) { return r.mcSetMaxRotSpeed(v); }, 1.0);

  // rs: only refused or not built, never a crash
  s.add(
      "rsUpdateJointPVA",
      [](R& r, RLJntArray a, RLJntArray b, RLJntArray c) {
        return r.rsUpdateJointPVA(a, b, c, false);
      },
      q, q, q);
  s.add(
      "rsUpdateJointCT",
      [](R& r, RLJntArray a, RLJntArray b, RLJntArray c) { return r.rsUpdateJointCT(a, b, c); }, q,
      q, q);
  s.add(
      "rsUpdateFTSensorData",
      [](R& r, FTSensorType t, const double* d) { return r.rsUpdateFTSensorData(t, d); },
      static_cast<FTSensorType>(0), static_cast<const double*>(g_valid));
  s.add(
      "rsSetExternalForceEstimationGain",
      [](R& r, RLJntArray a) { return r.rsSetExternalForceEstimationGain(a); }, q);
  s.add("rsGetTCPWrench", [](R& r) { return r.rsGetTCPWrench(); });
  // Null positions, velocities or accelerations are each accepted, per kMayAccept.
  s.add(
      "rsSetRefTraj",
      [](R& r, CoordType t, RLPose f, const double* a, const double* b, const double* c) {
        return r.rsSetRefTraj(t, f, a, b, c);
      },
      CoordType::JOINT, pose, static_cast<const double*>(g_valid),
      static_cast<const double*>(g_valid), static_cast<const double*>(g_valid));
  s.add(
      "rsSetGoalForce",
      [](R& r, CoordType t, RLPose f, RLWrench w) { return r.rsSetGoalForce(t, f, w); },
      CoordType::JOINT, pose, pose);
  s.add(
      "rsCalJointCommand",
      [](R& r, Array2d tol) {
        RLJntArray a, b, c;
        return r.rsCalJointCommand(a, b, c, tol);
      },
      Array2d{1e-3, 1e-3});
  s.add(
      "rsDetectRobotCollision",
      [](R& r, RLJntArray t) {
        JointCollisionResult res;
        return r.rsDetectRobotCollision(t, res);
      },
      RLJntArray{40, 40, 40, 10, 10, 10});
  s.add("rsGetExternalForceEstimate", [](R& r) { return r.rsGetExternalForceEstimate(); });

  // tp: only refused or not built, never a crash
  s.add(
      "tpSetInitialState",
      [](R& r, RLJntArray a, RLJntArray b, RLJntArray c, int m) {
        return r.tpSetInitialState(a, b, c, m);
      },
      q, zero, zero, 0);
  s.add(
      "tpSetCycleTime", [](R& r, double c) { return r.tpSetCycleTime(c); }, 0.004);
  s.add(
      "tpSetVelAccLimits",
      [](R& r, RLJntArray a, RLJntArray b, Array2d c, Array2d d, int t) {
        return r.tpSetVelAccLimits(a, b, c, d, t);
      },
      RLJntArray{1, 1, 1, 1, 1, 1}, RLJntArray{1, 1, 1, 1, 1, 1}, Array2d{1, 1}, Array2d{1, 1}, 0);
  s.add(
      "tpSetVelAccRatio",
      [](R& r, double v, double a, int t) { return r.tpSetVelAccRatio(v, a, t); }, 0.5, 0.5, 0);
  s.add(
      "tpSetPlannerCapacity",
      [](R& r, PlannerCapacity w, int n) { return r.tpSetPlannerCapacity(w, n); },
      static_cast<PlannerCapacity>(0), 10);
  s.add(
      "tpGetPlannerCapacity", [](R& r, PlannerCapacity w) { return r.tpGetPlannerCapacity(w); },
      static_cast<PlannerCapacity>(0));
  s.add(
      "tpGetPlannerDepth", [](R& r, PlannerQueue w) { return r.tpGetPlannerDepth(w); },
      static_cast<PlannerQueue>(0));
  s.add(
      "tpGetDuration", [](R& r, double id) { return r.tpGetDuration(id); }, 1.0);
  s.add("tpGetRemainingDuration", [](R& r) { return r.tpGetRemainingDuration(); });
  // A default PathPoint is the valid value. Its bad values are a NaN pose and an infinite joint.
  s.add(
      "tpAddPathPoint",
      [](R& r, PathPoint p) { return r.tpAddPathPoint(p, PathProperty{}, MoveProperty{}); },
      PathPoint{});
  s.add(
      "tpAddPathPoints",
      [](R& r, PathPoint p) {
        return r.tpAddPathPoints({p, p}, PathProperty{}, MoveProperty{});
      },
      PathPoint{});
  s.add(
      "tpAddSpeedMove", [](R& r, int sp, int t) { return r.tpAddSpeedMove(sp, t, MoveProperty{}); },
      0, 0);
  s.add("tpEndPathInput", [](R& r) { return r.tpEndPathInput(); });
  s.add(
      "tpPopTrajectoryPoint",
      [](R& r, double c) {
        TrajectoryPoint p;
        return r.tpPopTrajectoryPoint(c, p);
      },
      0.004);
  s.add(
      "tpGetTrajectoryAtGivenTime",
      [](R& r, int id, double ratio) {
        PathPoint p;
        return r.tpGetTrajectoryAtGivenTime(id, ratio, p);
      },
      0, 0.5);
  s.add(
      "tpGetPathPointAtGivenTime",
      [](R& r, double t) {
        std::vector<PathPoint> p;
        return r.tpGetPathPointAtGivenTime(t, 3u, p);
      },
      0.1);
  s.add(
      "tpPreviewPath",
      [](R& r, double step) {
        std::vector<PathPoint> p;
        return r.tpPreviewPath({}, step, p);
      },
      0.01);
  // An in-range joint point, valid for the tracking calls and copied into the refuse lambdas
  // below.
  PathPoint joint_point;
  joint_point.type = JOINT;
  joint_point.joint = {0.2, -0.3, 1.5, 0.1, 1.0, 0.3};
  s.add(
      "tpTrackTargetPoint",
      [](R& r, PathPoint p, int t) { return r.tpTrackTargetPoint(p, MoveProperty{}, t); },
      joint_point, 0);
  // The same joint values declared CARTESIAN, with no velocity given.
  s.refuse("tpTrackTargetPoint (tool target without a velocity)", [joint_point](R& r) {
    PathPoint p = joint_point;
    p.type = CARTESIAN;
    return r.tpTrackTargetPoint(p, MoveProperty{}, 0);
  });
  s.add(
      "tpStopMove", [](R& r, StopType t, double d, int f) { return r.tpStopMove(t, d, f); },
      static_cast<StopType>(0), 1.0, 0);
  s.add(
      "tpAddTrackingPoint",
      [](R& r, PathPoint p, double a, double b) {
        return r.tpAddTrackingPoint(p, MoveProperty{}, a, b,
                                    static_cast<TrajectoryTrackingStatus>(0));
      },
      joint_point, 0.5, 0.5);
  // Status 5 cast into TrajectoryTrackingStatus.
  s.refuse("tpAddTrackingPoint (unknown status)", [joint_point](R& r) {
    return r.tpAddTrackingPoint(joint_point, MoveProperty{}, 0.5, 0.5,
                                static_cast<TrajectoryTrackingStatus>(5));
  });
  // A negative interval in move_times.
  s.refuse("tpAddTrackingPoint (negative interval)", [joint_point](R& r) {
    MoveProperty m;
    m.move_times = {-0.01};
    return r.tpAddTrackingPoint(joint_point, m, 0.5, 0.5, TRACK);
  });

  // utl
  s.add(
      "utlKalmanFilterPVA",
      [](R& r, int t, double ts, const double* Q, const double* Rm, double x_last, double* P) {
        // The filtered state lives in locals, so only the argument positions are varied.
        double x = 0.1, xd = 0, xdd = 0;
        return r.utlKalmanFilterPVA(t, ts, Q, Rm, x_last, 0.0, 0.0, x, xd, xdd, P);
      },
      1, 0.01, static_cast<const double*>(g_valid), static_cast<const double*>(g_valid), 0.0,
      g_out);
  // Refused only if both calls are refused: a negative measurement variance with a valid
  // covariance, and a valid variance with a covariance whose first diagonal is -1.
  s.refuse("utlKalmanFilterPVA (negative covariance)", [](R& r) {
    const double Q[3] = {0.1, 0.1, 0.1}, Rneg[3] = {-1.0, 0.1, 0.1};
    double P[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    double Pok[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double x = 0.1, xd = 0, xdd = 0;
    const int a = r.utlKalmanFilterPVA(1, 0.01, Q, Rneg, 0, 0, 0, x, xd, xdd, Pok);
    const int b = r.utlKalmanFilterPVA(1, 0.01, Q, Q, 0, 0, 0, x, xd, xdd, P);
    return a < 0 && b < 0 ? -1 : 0;
  });
  s.add(
      "utlLowpassFilter",
      [](R& r, double ts, double fc, int n, const double* last, double* x) {
        // A count of 99 is accepted per kMayAccept, since the buffers hold 128 values.
        return r.utlLowpassFilter(ts, fc, n, last, x);
      },
      0.01, 5.0, 6, static_cast<const double*>(g_valid), g_out);
  s.add(
      "utlIIRFilter",
      [](R& r, int order, double fd, double fs, DoubleVecVec in) {
        DoubleVecVec out;
        return r.utlIIRFilter(order, fd, fs, in, out);
      },
      2, 5.0, 100.0, DoubleVecVec(10, std::vector<double>(2, 0.1)));
  s.add(
      "utlNotchFilter",
      [](R& r, double f, double d, double fbb, double K, double fs, DoubleVecVec in) {
        DoubleVecVec out;
        return r.utlNotchFilter(f, d, fbb, K, fs, in, out);
      },
      10.0, 0.1, 2.0, 1.0, 100.0, DoubleVecVec(10, std::vector<double>(2, 0.1)));
  s.add(
      "utlNotchFilterStep",
      [](R& r, double f, double d, double fbb, double K, double fs, double x) {
        double y = 0;
        return r.utlNotchFilterStep(f, d, fbb, K, fs, 0, 0, x, 0, 0, y);
      },
      10.0, 0.1, 2.0, 1.0, 100.0, 0.5);
  s.add(
      "utlSearchPoint",
      [](R& r, std::vector<Array3d> p, double alpha) {
        Array3d out;
        return r.utlSearchPoint(p, alpha, out);
      },
      std::vector<Array3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.5);
  // The norm is mapped to an int status: negative to -1, anything else to 0.
  s.add(
      "utlVectorNorm",
      [](R& r, const double* v, int n) { return r.utlVectorNorm(v, n) < 0 ? -1 : 0; },
      static_cast<const double*>(g_valid), 6);
  s.add(
      "utlDefinePlane",
      [](R& r, std::vector<Array3d> p, Array3d d) {
        // The output plane starts as z = 0.
        shapes::Plane plane(0, 0, 1, 0);
        return r.utlDefinePlane(p, d, plane);
      },
      std::vector<Array3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, Array3d{0, 0, 1});
}

// The text of a description file with the first mass replaced by `mass`, as written.
std::string withMass(const std::string& urdf, const std::string& mass) {
  // Keeps the text up to the opening quote of the first mass value, inserts the new text, then
  // resumes at the closing quote. So mass value="2.1" with "nan" becomes mass value="nan"; later
  // masses are untouched.
  const std::string key = "<mass value=\"";
  const std::size_t at = urdf.find(key) + key.size();
  return urdf.substr(0, at) + mass + urdf.substr(urdf.find('"', at));
}

std::string readText(const std::string& path) {
  // The whole file as one string. A file that cannot be opened yields empty text, which the test
  // asserts against.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Values an operation cannot do what it says with, though each field is a number: set-points
// outside the joint range, fields the call does not use, enumerations and indices out of range,
// descriptions with a literal nan, variances below zero and amounts of work without bound. Each
// must be refused with one log line naming the operation, the argument and its value.
void addUnusableValues(Sweep& s, const std::string& urdf, const std::string& nan_dir) {
  // An in-range joint point, the base of every variant below.
  PathPoint target;
  target.id = 1.0;
  target.type = JOINT;
  target.joint = {0.2, -0.3, 1.5, 0.1, 1.0, 0.3};
  PathProperty joint_path;
  joint_path.describe_space = JOINT;
  PathProperty tool_path;
  tool_path.describe_space = CARTESIAN;
  // A copy of target with one joint changed.
  auto pointWith = [target](int joint, double value) {
    PathPoint p = target;
    p.joint[joint] = value;
    return p;
  };
  // A copy of the joint path with one change applied; moveWith does the same for a default
  // MoveProperty.
  auto pathWith = [joint_path](auto change) {
    PathProperty p = joint_path;
    change(p);
    return p;
  };
  auto moveWith = [](auto change) {
    MoveProperty m;
    change(m);
    return m;
  };
  // Refuses tpAddPathPoint labelled "tpAddPathPoint (what)" and demands the log text. The lambda
  // captures copies, because it runs later in the child.
  auto add = [&](const std::string& what, const PathPoint& p, const PathProperty& path,
                 const MoveProperty& move, const std::string& logged) {
    s.refuse(
        "tpAddPathPoint (" + what + ")", [=](R& r) { return r.tpAddPathPoint(p, path, move); },
        logged);
  };

  // Joint set-points beyond the range (joint 3 of this arm ends at 3.05 rad), for every planner
  // entry point that takes one.
  const PathPoint far = pointWith(0, 1e300), beyond = pointWith(2, 5.0);
  // The expected text writes 1e300 as 1e+300, the exponent form of printf's %g.
  add("joint 1e300", far, joint_path, {}, "joint[0] = 1e+300 lies outside the range");
  add("joint 5 rad beyond the range", beyond, joint_path, {}, "joint[2] = 5 lies outside");
  // A joint point is still held to the joint range on a Cartesian path.
  add("joint point beyond the range on a tool path", beyond, tool_path, {}, "joint[2] = 5");
  // The first point is in range, so the refusal must come from the second.
  s.refuse(
      "tpAddPathPoints (second point beyond the range)",
      [=](R& r) {
        return r.tpAddPathPoints({target, beyond}, joint_path, {});
      },
      "joint[2] = 5");
  s.refuse(
      "tpPreviewPath (point beyond the range)",
      [=](R& r) {
        std::vector<PathPoint> points;
        // One segment holding only the out-of-range point.
        return r.tpPreviewPath({{{beyond}, joint_path, {}}}, 0.01, points);
      },
      "joint[2] = 5");
  s.refuse(
      "tpSetInitialState (start beyond the range)",
      [=](R& r) { return r.tpSetInitialState(beyond.joint, {}, {}, 0); }, "q[2] = 5");
  s.refuse(
      "tpTrackTargetPoint (target beyond the range)",
      [=](R& r) { return r.tpTrackTargetPoint(beyond, {}, 0); }, "joint[2] = 5");
  s.refuse(
      "tpAddTrackingPoint (sample beyond the range)",
      [=](R& r) { return r.tpAddTrackingPoint(far, {}, 0.5, 0.5, TRACK); }, "joint[0] = 1e+300");

  // Fields the move does not use.
  add("bow_high_err NaN", target, pathWith([](PathProperty& p) { p.bow_high_err = kNaN; }), {},
      "bow_high_err = nan");
  add("bow_high_err -1", target, pathWith([](PathProperty& p) { p.bow_high_err = -1; }), {},
      "bow_high_err = -1");
  // The expected text only has to appear somewhere in the single error line.
  add("weave amplitude NaN, weave off", target,
      pathWith([](PathProperty& p) { p.curProp.sp.amplitude[0] = kNaN; }), {},
      "curProp.sp (step, amplitude, hold_distance, angle, belta, frequency)[1] = nan");
  add("weave type 99, weave off", target,
      pathWith([](PathProperty& p) { p.curProp.sp.type = static_cast<WeaveType>(99); }), {},
      "curProp.sp.type = 99");
  // A spiral setting on a plain line move; only the tail "[2] = inf" is demanded.
  add("spiral growth +inf on a line", target,
      pathWith([](PathProperty& p) { p.curProp.ap.growthrate = kInf; }), {}, "[2] = inf");
  add("intersection radius NaN on a line", target,
      pathWith([](PathProperty& p) { p.curProp.ip.R = kNaN; }), {}, "[1] = nan");
  // A NaN pose on a JOINT point, whose pose the move does not use.
  PathPoint joint_with_bad_pose = target;
  joint_with_bad_pose.pose[0] = kNaN;
  add("unused pose NaN", joint_with_bad_pose, joint_path, {}, "pose[0] = nan");
  add("move_times NaN", target, joint_path,
      moveWith([](MoveProperty& m) { m.move_times = {kNaN}; }), "move_times[0] = nan");
  add("tarA NaN on a position move", target, joint_path,
      moveWith([](MoveProperty& m) { m.tarA = std::vector<double>(6, kNaN); }), "tarA[0] = nan");
  s.refuse(
      "tpPreviewPath (bow_high_err NaN)",
      [=](R& r) {
        PathProperty path = joint_path;
        path.bow_high_err = kNaN;
        std::vector<PathPoint> points;
        return r.tpPreviewPath({{{target}, path, {}}}, 0.01, points);
      },
      "bow_high_err = nan");
  s.refuse(
      "tpTrackTargetPoint (move_duration NaN)",
      [=](R& r) {
        return r.tpTrackTargetPoint(target,
                                    moveWith([](MoveProperty& m) { m.move_duration = kNaN; }), 0);
      },
      "move_duration = nan");
  s.refuse(
      "tpAddTrackingPoint (tarA NaN)",
      [=](R& r) {
        return r.tpAddTrackingPoint(target, moveWith([](MoveProperty& m) { m.tarA = {kNaN}; }), 0.5,
                                    0.5, TRACK);
      },
      "tarA[0] = nan");

  s.refuse(
      "rsSetRefTraj (joint reference beyond the range)",
      [=](R& r) {
        // Only positions are given; velocities and accelerations are null.
        return r.rsSetRefTraj(CoordType::JOINT, RLPose{}, beyond.joint.data(), nullptr, nullptr);
      },
      "positions[2] = 5");

  // A stop's deceleration: 0 means the planner's own limits, below 0 means nothing.
  s.refuse(
      "tpStopMove (deceleration -1)", [](R& r) { return r.tpStopMove(STOP, -1.0, 0); },
      "deceleration = -1");

  // Enumerations and joint indices out of range inside records.
  auto calibWith = [](auto change) {
    CalibConfig c;
    c.type = BODY_JNT_CURRENT;
    c.move_axis = {0, 1, 2};
    change(c);
    return c;
  };
  // Each case registers two refusals with the same expected text, one per calibration entry point.
  // The samples table is ten rows of 24 values.
  auto excite = [&s](const std::string& what, const CalibConfig& c, const std::string& logged) {
    s.refuse(
        "calibGenerateExciteTraj (" + what + ")",
        [=](R& r) {
          DoubleVecVec t;
          DoubleVec p;
          return r.calibGenerateExciteTraj(c, t, p);
        },
        logged);
    s.refuse(
        "calibDynamicParameter (" + what + ")",
        [=](R& r) {
          std::vector<double> p;
          return r.calibDynamicParameter(c, DoubleVecVec(10, std::vector<double>(24, 0.1)), p);
        },
        logged);
  };
  excite("type 999", calibWith([](CalibConfig& c) { c.type = static_cast<DynCalibType>(999); }),
         "type = 999 is not an identification type");
  excite("move_axis {7}", calibWith([](CalibConfig& c) { c.move_axis = {7}; }),
         "move_axis holds 7");
  excite("move_axis {-1}", calibWith([](CalibConfig& c) { c.move_axis = {-1}; }),
         "move_axis holds -1");
  excite("init_joint NaN", calibWith([](CalibConfig& c) { c.init_joint.assign(6, kNaN); }),
         "init_joint[0] = nan");
  // A sampling frequency of 1e9 must be refused with a log naming a limit of a million samples.
  excite("a billion samples", calibWith([](CalibConfig& c) { c.sample_frequency = 1e9; }),
         "exceeds a million samples");
  // NOT_DEFINED and 99, each with otherwise default parameters. std::to_string prints the enum's
  // integer value.
  for (DescribeSpace space : {NOT_DEFINED, static_cast<DescribeSpace>(99)})
    s.refuse(
        "FPAssembleEnable (space " + std::to_string(space) + " with the defaults)",
        [space](R& r) {
          const ZEMOIntfacePtr robot(&r, [](R*) {});
          ZEMO::pack::FCcontrollerParam param;
          param.space = space;
          return ZEMO::pack::FPAssembleEnable(robot, ZEMO::pack::locate_z, param);
        },
        "space = " + std::to_string(space));

  // Hand guiding: one flag per joint, and no non-finite setting, used or not.
  using Enable = ZEMO::pack::FreeDriveEnable;
  // change is a plain function pointer, which captureless lambdas convert to. Each case starts
  // with all six joints enabled and damp_per at 0.5.
  auto freeDrive = [&s](const std::string& what, void (*change)(Enable&),
                        const std::string& logged) {
    s.refuse(
        "FPFreeDriveEnable (" + what + ")",
        [change](R& r) {
          const ZEMOIntfacePtr robot(&r, [](R*) {});
          Enable enable;
          enable.enable.assign(6, 1);
          enable.damp_per.fill(0.5);
          change(enable);
          return ZEMO::pack::FPFreeDriveEnable(robot, enable);
        },
        logged);
  };
  freeDrive(
      "empty enable", [](Enable& e) { e.enable.clear(); }, "enable has 0 values");
  freeDrive(
      "cart_damp +inf", [](Enable& e) { e.cart_damp.assign(6, kInf); }, "cart_damp[0] = inf");
  freeDrive(
      "cart_interia_ -1", [](Enable& e) { e.cart_interia_ = {-1.0}; },
      "cart_interia_[0] = -1 must not be negative");
  freeDrive(
      "design_para.damp NaN", [](Enable& e) { e.design_para.damp = {kNaN}; },
      "design_para.damp[0] = nan");

  // Descriptions with a literal nan or inf, from a string and from a directory.
  for (const char* mass : {"nan", "inf"})
    s.refuse(
        std::string("rlInitialRobotFromString (mass ") + mass + ")",
        [text = withMass(urdf, mass)](R& r) { return r.rlInitialRobotFromString(text, ""); },
        std::string("'") + mass + "' is not a finite number");
  // The directory the test writes, holding the same description with a nan mass.
  s.refuse(
      "rlInitialRobot (mass nan)", [nan_dir](R& r) { return r.rlInitialRobot("vire_r5", nan_dir); },
      "'nan' is not a finite number");

  // A variance below zero, measured or not.
  for (int type : {1, 3})
    s.refuse(
        "utlKalmanFilterPVA (type " + std::to_string(type) + ", R[2] -1)",
        [type](R& r) {
          // R[2] = -1, tried with filter types 1 and 3.
          const double Q[3] = {0.1, 0.1, 0.1}, Rm[3] = {0.1, 0.1, -1.0};
          double P[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
          double x = 0.1, xd = 0, xdd = 0;
          return r.utlKalmanFilterPVA(type, 0.01, Q, Rm, 0, 0, 0, x, xd, xdd, P);
        },
        "R[2] = -1");

  // Work without bound.
  s.refuse(
      "tpSetCycleTime (1e-12)", [](R& r) { return r.tpSetCycleTime(1e-12); },
      "cycle = 1e-12 must lie in [0.0001, 1]");
  // The same tiny cycle passed straight to popping.
  s.refuse(
      "tpPopTrajectoryPoint (cycle 1e-12)",
      [](R& r) {
        TrajectoryPoint p;
        return r.tpPopTrajectoryPoint(1e-12, p);
      },
      "cycle = 1e-12");
  s.refuse(
      "mcSetControlPeriod (1e-12)", [](R& r) { return r.mcSetControlPeriod(1e-12); },
      "period = 1e-12");
  // The expected text writes 1e9 as 1e+09.
  add("a move of 1e9 s", target, joint_path,
      moveWith([](MoveProperty& m) { m.move_duration = 1e9; }), "move_duration = 1e+09");
  s.refuse(
      "tpGetPathPointAtGivenTime (two million points)",
      [](R& r) {
        std::vector<PathPoint> points;
        return r.tpGetPathPointAtGivenTime(0.01, 2000000u, points);
      },
      "count = 2000000");
  s.refuse(
      "tpPreviewPath (step 1e-9)",
      [=](R& r) {
        std::vector<PathPoint> points;
        return r.tpPreviewPath({{{target}, joint_path, {}}}, 1e-9, points);
      },
      "step = 1e-09");
  // The expected text writes INT_MAX in decimal.
  s.refuse(
      "mdlComputeNeverInCollisionLinkPairs (INT_MAX trials)",
      [](R& r) {
        LinkPairMap map;
        return r.mdlComputeNeverInCollisionLinkPairs(INT_MAX, false, map, 0.95);
      },
      "got 2147483647");
}

// Prepares the buffers and a loaded arm, writes a temporary description with a nan mass, and runs
// both registrations, each call executing as it is added. It then removes the temporary files and
// fails every record whose outcome is not allowed.
TEST(BadInputSweep, EveryOperationRefusesBadInputAndChangesNothing) {
  // Filled before any registration, because each add runs its calls immediately.
  for (int i = 0; i < kBuffer; ++i) {
    g_valid[i] = 0.5;
    g_nan[i] = kNaN;
    g_valid_int[i] = 1;
    g_bad_int[i] = -5;
  }
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  ASSERT_TRUE(robot);
  // Silences logging for the sweep; run installs its own handler in a child only when a log line
  // is demanded.
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);

  // A description directory whose model has a literal nan for a mass.
  const std::string urdf = readText(std::string(ZEMO_DESCRIPTION_DIR) + "urdf/vire_r5.urdf");
  ASSERT_FALSE(urdf.empty());
  // mkdtemp replaces XXXXXX in place with a unique name and creates the directory.
  char nan_dir[] = "/tmp/zemo_nan_description_XXXXXX";
  ASSERT_NE(mkdtemp(nan_dir), nullptr);
  const std::string nan_urdf = std::string(nan_dir) + "/urdf";
  ASSERT_EQ(mkdir(nan_urdf.c_str(), 0700), 0);
  // Mirrors the urdf/vire_r5.urdf layout the real description is read from.
  std::ofstream(nan_urdf + "/vire_r5.urdf") << withMass(urdf, "nan");

  Sweep sweep(robot);
  addOperations(sweep, ZEMO_DESCRIPTION_DIR);
  addUnusableValues(sweep, urdf, nan_dir);
  // Removed only after both registrations, because the rlInitialRobot refusal reads this directory
  // while it is being registered.
  std::remove((nan_urdf + "/vire_r5.urdf").c_str());
  rmdir(nan_urdf.c_str());
  rmdir(nan_dir);

  std::map<Outcome, int> counts;
  for (const Record& r : sweep.records()) {
    ++counts[r.outcome];
    // Refused and not built always pass. Accepted passes only for an (operation, argument) pair
    // listed in kMayAccept; every other outcome fails.
    const bool allowed =
        r.outcome == kRefused || r.outcome == kNotBuilt ||
        (r.outcome == kAccepted && kMayAccept.count({r.operation, r.argument}) > 0);
    EXPECT_TRUE(allowed) << r.operation << " " << r.argument << ": " << kOutcomeNames[r.outcome];
  }
  std::printf("bad-input sweep: %zu calls over %zu operations:", sweep.records().size(),
              sweep.operationCount());
  // std::map iterates the outcomes in enum order.
  for (const auto& [outcome, n] : counts) std::printf(" %d %s,", n, kOutcomeNames[outcome]);
  std::printf("\n");
}

}  // namespace

namespace {

// After a refused call an instance goes on exactly as if the call had not been made: two
// instances with the same history, one of them also given the refused call, must answer what
// comes next alike (planner and tracking points, robot-state outputs, pack commands, the model).
// Each family also names one accepted call its probe must notice, so a blind probe fails.
struct Family {
  // Label used in failure messages.
  const char* name;
  // Run on each freshly loaded twin before anything else.
  std::function<void(R&)> history;
  std::function<std::string(R&)> probe;  // may advance the instance: both twins run it once
  std::function<int(R&)> noticed;        // accepted, and changes what the probe answers
  // Labelled calls, each of which must return a negative code other than E_FUNC_NOT_IMPL.
  std::vector<std::pair<const char*, std::function<int(R&)>>> refused;
};

// A fresh, silent instance of vire_r5, or null if loading fails.
ZEMOIntfacePtr loadedArm() {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  return robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR) >= 0 ? robot : nullptr;
}

// The six values in hexfloat, so equal text means bit-equal values.
std::string text(const std::array<double, 6>& a) {
  std::ostringstream s;
  s << std::hexfloat;
  for (double v : a) s << v << ' ';
  return s.str();
}

// Every 10th of `n` points popped, with the status of each.
std::string popPoints(R& r, int n) {
  // Pops n points at 0.004 s each, keeping every tenth plus any point with a non-zero status; n =
  // 20 keeps i = 0 and 10. It finishes with the execution-queue depth and the remaining duration.
  std::ostringstream s;
  for (int i = 0; i < n; ++i) {
    TrajectoryPoint p;
    const int ret = r.tpPopTrajectoryPoint(0.004, p);
    if (i % 10 == 0 || ret != 0) s << ret << ' ' << text(p.point.joint) << text(p.qd) << '\n';
  }
  s << r.tpGetPlannerDepth(ExecutionQueue) << ' ' << r.tpGetRemainingDuration();
  return s.str();
}

// Six families. The three planner families share one list of refusals; the rest carry their own.
std::vector<Family> families() {
  const RLJntArray q0{0.1, -0.4, 0.7, 0.2, 0.5, -0.3};
  PathPoint target;
  target.id = 1.0;
  target.type = JOINT;
  target.joint = {0.2, -0.3, 1.5, 0.1, 1.0, 0.3};
  PathPoint beyond = target;
  beyond.joint[2] = 5.0;
  PathProperty joint_path;
  joint_path.describe_space = JOINT;
  PathProperty bad_path = joint_path;
  bad_path.bow_high_err = kNaN;
  MoveProperty bad_move;
  bad_move.tarA = {kNaN};
  // A small joint sample scaled by k; k = 5 gives {0.05, -0.05, 0.1, 0, 0.05, 0}.
  auto sample = [](double k) {
    PathPoint p;
    p.id = k;
    p.type = JOINT;
    p.joint = {0.01 * k, -0.01 * k, 0.02 * k, 0.0, 0.01 * k, 0.0};
    return p;
  };
  // Refusals shared by the planner queue, target tracking and streamed tracking families.
  std::vector<std::pair<const char*, std::function<int(R&)>>> planner_refusals = {
      {"tpAddPathPoint beyond the range",
       [=](R& r) { return r.tpAddPathPoint(beyond, joint_path, {}); }},
      {"tpAddPathPoint bow_high_err NaN",
       [=](R& r) { return r.tpAddPathPoint(target, bad_path, {}); }},
      {"tpAddPathPoint tarA NaN",
       [=](R& r) { return r.tpAddPathPoint(target, joint_path, bad_move); }},
      {"tpSetInitialState beyond the range",
       [=](R& r) { return r.tpSetInitialState(beyond.joint, {}, {}, 0); }},
      {"tpSetCycleTime 1e-12", [](R& r) { return r.tpSetCycleTime(1e-12); }},
      {"tpStopMove deceleration -1", [](R& r) { return r.tpStopMove(STOP, -1.0, 0); }},
      {"tpSetVelAccRatio 2", [](R& r) { return r.tpSetVelAccRatio(2.0, 2.0, 0); }},
      {"tpTrackTargetPoint beyond the range",
       [=](R& r) { return r.tpTrackTargetPoint(beyond, {}, 0); }},
      {"tpAddTrackingPoint status 5",
       [=](R& r) {
         return r.tpAddTrackingPoint(sample(9), {}, 0.5, 0.5,
                                     static_cast<TrajectoryTrackingStatus>(5));
       }},
      {"tpAddTrackingPoint beyond the range",
       [=](R& r) { return r.tpAddTrackingPoint(beyond, {}, 0.5, 0.5, TRACK); }},
  };
  // The family's own refusals first, then the shared list.
  auto with =
      [&planner_refusals](std::vector<std::pair<const char*, std::function<int(R&)>>> more) {
        more.insert(more.end(), planner_refusals.begin(), planner_refusals.end());
        return more;
      };

  // Free-drive input at q0 with every temperature at 25, copied into each probe.
  ZEMO::pack::FreeDrive drive;
  drive.state.q = q0;
  drive.state.temp.fill(25.0);
  // All six joints enabled, with the given damping.
  auto enable = [](double damping) {
    ZEMO::pack::FreeDriveEnable e;
    e.enable.assign(6, 1);
    e.damp_per.fill(damping);
    return e;
  };
  // Non-owning pointer for the pack calls, as in the sweep.
  auto pointer = [](R& r) { return ZEMOIntfacePtr(&r, [](R*) {}); };

  return {
      {"planner queue",
       [=](R& r) {
         // Twenty pops leave the move underway when the refused call arrives.
         r.tpSetCycleTime(0.004);
         r.tpAddPathPoint(target, joint_path, {});
         popPoints(r, 20);
       },
       [](R& r) { return popPoints(r, 600); }, [](R& r) { return r.tpSetVelAccRatio(0.5, 0.5, 0); },
       with({{"tpAddPathPoints with an arc of one point",
              [=](R& r) {
                // A Cartesian arc given a single point.
                PathProperty arc;
                arc.describe_space = CARTESIAN;
                arc.curProp.type = ARC;
                return r.tpAddPathPoints({target}, arc, {});
              }}})},
      {"target tracking",
       [=](R& r) {
         // Tracking starts toward target; the noticed call retargets to sample(5).
         r.tpSetCycleTime(0.004);
         r.tpTrackTargetPoint(target, {}, 0);
         popPoints(r, 20);
       },
       [](R& r) { return popPoints(r, 400); },
       [=](R& r) { return r.tpTrackTargetPoint(sample(5), {}, 0); },
       with({{"tpAddPathPoint while tracking",
              [=](R& r) { return r.tpAddPathPoint(target, joint_path, {}); }},
             {"tpAddTrackingPoint while tracking a target",
              [=](R& r) { return r.tpAddTrackingPoint(sample(1), {}, 0.5, 0.5, TRACK); }}})},
      {"streamed tracking",
       [=](R& r) {
         r.tpSetCycleTime(0.004);
         // Five streamed samples, then three pops.
         for (int k = 1; k <= 5; ++k) r.tpAddTrackingPoint(sample(k), {}, 0.5, 0.5, TRACK);
         popPoints(r, 3);
       },
       [](R& r) { return popPoints(r, 300); },
       [=](R& r) { return r.tpAddTrackingPoint(sample(6), {}, 0.5, 0.5, TRACK); },
       with({{"tpTrackTargetPoint while streaming",
              [=](R& r) { return r.tpTrackTargetPoint(target, {}, 0); }},
             {"tpAddTrackingPoint tarA NaN",
              [=](R& r) { return r.tpAddTrackingPoint(sample(6), bad_move, 0.5, 0.5, TRACK); }}})},
      {"robot state",
       [=](R& r) {
         // A started robot state with a joint reference. The noticed call moves the reference to
         // q0.
         r.rsInitialRobotState();
         r.rsUpdateJointPVA(q0, {}, {}, false);
         r.rsSetRefTraj(CoordType::JOINT, RLPose{}, target.joint.data(), nullptr, nullptr);
       },
       [=](R& r) {
         // One command step plus collision detection, external force and TCP wrench, all as text.
         RLJntArray q, qd, qdd;
         const int ret = r.rsCalJointCommand(q, qd, qdd, Array2d{1e-3, 1e-3});
         JointCollisionResult hit;
         const int det = r.rsDetectRobotCollision(RLJntArray{40, 40, 40, 10, 10, 10}, hit);
         return std::to_string(ret) + text(q) + text(qd) + std::to_string(det) +
                text(hit.contact_torque) + text(r.rsGetExternalForceEstimate()) +
                text(r.rsGetTCPWrench());
       },
       [=](R& r) {
         return r.rsSetRefTraj(CoordType::JOINT, RLPose{}, q0.data(), nullptr, nullptr);
       },
       {{"rsSetRefTraj beyond the range",
         [=](R& r) {
           return r.rsSetRefTraj(CoordType::JOINT, RLPose{}, beyond.joint.data(), nullptr, nullptr);
         }},
        {"rsUpdateJointPVA NaN",
         [=](R& r) {
           return r.rsUpdateJointPVA({kNaN, 0, 0, 0, 0, 0}, {}, {}, false);
         }},
        {"rsUpdateFTSensorData NaN",
         [](R& r) {
           const double f[6] = {kNaN, 0, 0, 0, 0, 0};
           return r.rsUpdateFTSensorData(FTSensorType::END, f);
         }},
        {"rsSetExternalForceEstimationGain -1",
         [](R& r) {
           return r.rsSetExternalForceEstimationGain({-1, 1, 1, 1, 1, 1});
         }},
        {"rsSetGoalForce NaN",
         [](R& r) {
           return r.rsSetGoalForce(CoordType::BASE, RLPose{}, {kNaN, 0, 0, 0, 0, 0});
         }}}},
      {"control packs",
       [=](R& r) { ZEMO::pack::FPFreeDriveEnable(pointer(r), enable(0.5)); },
       [=](R& r) {
         // Gravity torque plus 5 on joint 0 stands for a push. Each of the three steps copies push
         // into the call's input.
         ZEMO::pack::FreeDrive push = drive;
         r.kdCalGravityTorque(push.state.q, push.state.torq);
         push.state.torq[0] += 5.0;
         std::string out;
         for (int i = 0; i < 3; ++i) {
           ZEMO::pack::RobotCommand cmd;
           const int ret = ZEMO::pack::FPFreeDrive(pointer(r), push, cmd);
           out += std::to_string(ret) + text(cmd.cmd_q) + text(cmd.cmd_torq);
         }
         return out;
       },
       [=](R& r) {
         ZEMO::pack::FreeDriveEnable held = enable(0.5);
         held.enable[0] = 0;  // the pushed joint held
         return ZEMO::pack::FPFreeDriveEnable(pointer(r), held);
       },
       {{"FPFreeDriveEnable empty enable",
         [=](R& r) {
           // Damping 5.0 differs from the history's 0.5 as well as the bad field, so any partial
           // effect has a value that differs from the twin's.
           ZEMO::pack::FreeDriveEnable e = enable(5.0);
           e.enable.clear();
           return ZEMO::pack::FPFreeDriveEnable(pointer(r), e);
         }},
        {"FPFreeDriveEnable cart_damp +inf",
         [=](R& r) {
           ZEMO::pack::FreeDriveEnable e = enable(5.0);
           e.cart_damp.assign(6, kInf);
           return ZEMO::pack::FPFreeDriveEnable(pointer(r), e);
         }},
        {"FPFreeDrive NaN state",
         [=](R& r) {
           ZEMO::pack::FreeDrive d = drive;
           d.state.qd[1] = kNaN;
           ZEMO::pack::RobotCommand cmd;
           return ZEMO::pack::FPFreeDrive(pointer(r), d, cmd);
         }},
        {"FPAssembleEnable space NOT_DEFINED",
         [=](R& r) {
           ZEMO::pack::FCcontrollerParam param;
           param.space = NOT_DEFINED;
           return ZEMO::pack::FPAssembleEnable(pointer(r), ZEMO::pack::locate_z, param);
         }}}},
      {"calibration",
       [](R&) {},
       [](R& r) { return snapshot(r); },
       [](R& r) {
         RLInertia tool;
         tool.mass = 2.0;
         tool.inertia = {0.01, 0.01, 0.01, 0, 0, 0};
         return r.mdlSetToolInertia(tool);
       },
       {{"calibGenerateExciteTraj type 999",
         [](R& r) {
           CalibConfig c;
           c.type = static_cast<DynCalibType>(999);
           c.move_axis = {0};
           DoubleVecVec t;
           DoubleVec p;
           return r.calibGenerateExciteTraj(c, t, p);
         }},
        {"calibDynamicParameter move_axis {7}",
         [](R& r) {
           CalibConfig c;
           c.type = TOOL_JNT_CURRENT;
           c.move_axis = {7};
           std::vector<double> p;
           return r.calibDynamicParameter(c, DoubleVecVec(10, std::vector<double>(48, 0.1)), p);
         }},
        {"calibToolWithFTSensor NaN wrench",
         [](R& r) {
           FtSensorCalibResult out;
           // Four wrenches; the third has a NaN in element 1.
           std::vector<RLWrench> w(4, RLWrench{1, 2, 3, 0.1, 0.2, 0.3});
           w[2][1] = kNaN;
           return r.calibToolWithFTSensor(std::vector<RLPose>(4, RLPose{0.1, 0.2, 0.3, 0, 0, 0}), w,
                                          out);
         }},
        {"calibRobotKinematicParameter no samples",
         [](R& r) {
           RobotKinCalibPara n, e;
           std::vector<DataFeature> res;
           return r.calibRobotKinematicParameter(n, {}, e, res);
         }}}},
  };
}

// For each family it first proves the probe notices an accepted call. It then checks that each
// refused call returns a real refusal and leaves its twin answering exactly like the untouched
// one.
TEST(BadInputSweep, RefusedCallsLeaveEachFamilyAsIfNeverMade) {
  for (const Family& f : families()) {
    // What the instance reports, then what the family answers next.
    auto answer = [&f](R& r) {
      const std::string reported = snapshot(r);
      return reported + f.probe(r);
    };
    // A freshly loaded instance with the family's history applied; null if loading failed.
    auto twin = [&f] {
      ZEMOIntfacePtr robot = loadedArm();
      if (robot) f.history(*robot);
      return robot;
    };
    {
      // Guard against a blind probe: only b gets the accepted call, and the two answers must
      // differ.
      ZEMOIntfacePtr a = twin(), b = twin();
      ASSERT_TRUE(a && b);
      ASSERT_GE(f.noticed(*b), 0) << f.name;
      EXPECT_TRUE(answer(*a) != answer(*b))
          << f.name << ": the probe does not see an accepted call";
    }
    for (const auto& [call, refused] : f.refused) {
      // Fresh twins per refused call, so refusals never accumulate and each comparison starts from
      // the same history.
      ZEMOIntfacePtr a = twin(), b = twin();
      ASSERT_TRUE(a && b);
      const int ret = refused(*b);
      EXPECT_LT(ret, 0) << f.name << ", " << call;
      // Unlike the sweep, not built does not pass here; each listed call must be refused outright.
      EXPECT_NE(ret, ZEMO::E_FUNC_NOT_IMPL) << f.name << ", " << call;
      EXPECT_TRUE(answer(*a) == answer(*b)) << f.name << ", " << call;
    }
  }
}

}  // namespace
