// Every operation of the interface fed bad input, one argument at a time: the call must be
// refused (negative code, or E_FUNC_NOT_IMPL for an operation not built), leave every value the
// instance reports unchanged, throw nothing and not crash. Each call runs in a forked child, so
// a crash or a hang is recorded against its operation and argument instead of ending the test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Buffers behind pointer arguments, large enough for any count the sweep passes.
constexpr int kBuffer = 128;
double g_valid[kBuffer];
double g_nan[kBuffer];
int g_valid_int[kBuffer];
int g_bad_int[kBuffer];
double g_out[kBuffer];

// A named bad value of one argument type.
template <class T>
using Bad = std::vector<std::pair<std::string, T>>;

template <class T, class = void>
struct BadValues {
  static Bad<T> get() { return {}; }  // no bad value: the argument is not varied
};

template <>
struct BadValues<double> {
  static Bad<double> get() { return {{"NaN", kNaN}, {"+inf", kInf}, {"-inf", -kInf}}; }
};

template <std::size_t N>
struct BadValues<std::array<double, N>> {
  static Bad<std::array<double, N>> get() {
    std::array<double, N> a{}, b{}, c{};
    a[0] = kNaN;
    b[N / 2] = kInf;
    c[N - 1] = -kInf;
    return {{"NaN[0]", a}, {"+inf[mid]", b}, {"-inf[last]", c}};
  }
};

template <class E>
struct BadValues<E, std::enable_if_t<std::is_enum_v<E>>> {
  static Bad<E> get() { return {{"enum -1", static_cast<E>(-1)}, {"enum 99", static_cast<E>(99)}}; }
};

template <>
struct BadValues<int> {
  static Bad<int> get() { return {{"-1", -1}, {"INT_MIN", INT_MIN}, {"99", 99}}; }
};

template <>
struct BadValues<std::string> {
  static Bad<std::string> get() {
    return {{"empty", ""},
            {"unknown name", "no_such_name"},
            {"directory", "/"},
            {"missing path", "/nonexistent/zemo/x"}};
  }
};

template <>
struct BadValues<const double*> {
  static Bad<const double*> get() { return {{"null", nullptr}, {"NaN values", g_nan}}; }
};

template <>
struct BadValues<double*> {
  static Bad<double*> get() { return {{"null", nullptr}}; }
};

template <>
struct BadValues<const int*> {
  static Bad<const int*> get() { return {{"null", nullptr}, {"values -5", g_bad_int}}; }
};

template <>
struct BadValues<std::vector<double>> {
  static Bad<std::vector<double>> get() {
    return {{"empty", {}}, {"one NaN", {kNaN}}, {"NaN x 100", std::vector<double>(100, kNaN)}};
  }
};

template <std::size_t N>
struct BadValues<std::vector<std::array<double, N>>> {
  static Bad<std::vector<std::array<double, N>>> get() {
    std::array<double, N> a{};
    a[0] = kNaN;
    return {{"empty", {}}, {"NaN element", {a, a, a, a}}};
  }
};

template <>
struct BadValues<DoubleVecVec> {
  static Bad<DoubleVecVec> get() {
    return {{"empty", {}}, {"NaN row", {{kNaN, 1.0}}}, {"ragged", {{1.0, 2.0}, {1.0}}}};
  }
};

template <>
struct BadValues<std::vector<std::string>> {
  static Bad<std::vector<std::string>> get() { return {{"unknown name", {"no_such_shape"}}}; }
};

template <>
struct BadValues<RLInertia> {
  static Bad<RLInertia> get() {
    RLInertia valid;
    valid.mass = 1.0;
    valid.inertia = {0.1, 0.1, 0.1, 0.0, 0.0, 0.0};
    Bad<RLInertia> bad;
    auto add = [&](const char* name, auto change) {
      RLInertia b = valid;
      change(b);
      bad.emplace_back(name, b);
    };
    add("mass NaN", [](RLInertia& b) { b.mass = kNaN; });
    add("mass -1", [](RLInertia& b) { b.mass = -1.0; });
    add("centre inf", [](RLInertia& b) { b.center[1] = kInf; });
    add("moment -0.1", [](RLInertia& b) { b.inertia[0] = -0.1; });
    add("indefinite product", [](RLInertia& b) { b.inertia[3] = 0.5; });
    return bad;
  }
};

template <>
struct BadValues<IKConfigInfo> {
  static Bad<IKConfigInfo> get() {
    IKConfigInfo a, b, c;
    a.goal[3] = kNaN;
    b.q_ref[0] = kInf;
    c.upper_bound = {1.0};
    return {{"goal NaN", a}, {"q_ref inf", b}, {"bound size 1", c}};
  }
};

template <>
struct BadValues<std::vector<FrictionParam>> {
  static Bad<std::vector<FrictionParam>> get() {
    FrictionParam p;
    p.type = static_cast<FrictionType>(99);
    p.para = {kNaN};
    return {{"empty", {}}, {"bad type x6", std::vector<FrictionParam>(6, p)}};
  }
};

template <>
struct BadValues<std::vector<shapes::ShapePtr>> {
  static Bad<std::vector<shapes::ShapePtr>> get() {
    auto mesh = [](const std::string& path) {
      auto m = std::make_shared<shapes::Mesh>();
      m->path = path;
      return std::vector<shapes::ShapePtr>{m};
    };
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
  kRefused = 0,
  kNotBuilt = 1,
  kAccepted = 2,
  kChanged = 3,
  kThrew = 4,
  kCrashed = 5,  // set by the parent: killed by a signal
  kHung = 6,
};
const char* const kOutcomeNames[] = {"refused", "not built", "accepted", "changed state",
                                     "threw",   "crashed",   "hung"};

// Everything an instance reports, as text: equal texts mean an unchanged instance.
std::string snapshot(R& r) {
  std::ostringstream s;
  s << std::hexfloat;
  auto put = [&s](const auto& values) {
    for (double v : values) s << v << ' ';
    s << '\n';
  };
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
  for (bool comp : {false, true}) {
    const DHPara dh = r.mdlGetRobotDHPara(comp);
    put(dh.alpha), put(dh.a), put(dh.d), put(dh.theta), put(dh.beta);
  }
  put(r.mdlGetJointRotorInertia());
  put(r.mdlGetDynamicPara());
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
  s << r.kdCalForwardPosition(q, false, true, T) << ' ';
  put(T);
  s << r.kdCalGravityTorque(q, a) << ' ';
  put(a);
  s << r.kdCalFriction(q, qd, RLJntArray{25, 25, 25, 25, 25, 25}, RLJntArray{}, a) << ' ';
  put(a);
  put(r.kdCalTcpWrenchFromEndSensor(RLWrench{1, 2, 3, 0.1, 0.2, 0.3}, q, qd, RLJntArray{}));
  s << r.mcGetControlPeriod() << ' ' << r.mcGetControlType() << ' ' << r.mcGetMaxTranSpeed() << ' '
    << r.mcGetMaxRotSpeed() << '\n';
  for (DescribeSpace space : {JOINT, CARTESIAN}) {
    const int* select = r.fcGetSelectVector(space);
    for (int i = 0; select && i < 6; ++i) s << select[i] << ' ';
    putp(r.fcGetThreshold(space), 6), putp(r.fcGetLimit(space), 6);
    putp(r.fcGetStiffness(space), 6), putp(r.fcGetDamp(space), 6);
  }
  putp(r.fcGetDampingCoe(), 6), putp(r.fcGetGainCoe(), 6), putp(r.fcGetJointTorqCoe(), 6);
  for (PlannerCapacity c : {static_cast<PlannerCapacity>(0), static_cast<PlannerCapacity>(1)})
    s << r.tpGetPlannerCapacity(c) << ' ';
  s << '\n';
  return s.str();
}

struct Record {
  std::string operation;
  std::string argument;  // "#<index> <bad value>"
  Outcome outcome;
};

class Sweep {
 public:
  explicit Sweep(ZEMOIntfacePtr robot) : robot_(std::move(robot)) {}

  // Calls fn once with the valid arguments replaced, one position at a time, by each bad value
  // of that position's type; an operation with nothing to vary is called once as given.
  template <class Fn, class... Args>
  void add(const std::string& operation, Fn fn, Args... valid) {
    operations_.insert(operation);
    std::tuple<Args...> args(valid...);
    bool varied = false;
    varyEach(operation, fn, args, varied, std::index_sequence_for<Args...>{});
    if (!varied)
      run(
          operation, "(as given)", [&] { return invoke(fn, args); }, false);
  }

  // A call that must be refused as it stands (its bad input does not fit the tables).
  template <class Fn>
  void refuse(const std::string& operation, Fn fn) {
    operations_.insert(operation.substr(0, operation.find(' ')));
    run(
        operation, "(as given)", [&] { return fn(*robot_); }, true);
  }

  const std::vector<Record>& records() const { return records_; }
  std::size_t operationCount() const { return operations_.size(); }

 private:
  template <class Fn, class Tuple>
  auto invoke(Fn& fn, Tuple& args) {
    return std::apply([&](auto&... a) { return fn(*robot_, a...); }, args);
  }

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
  void run(const std::string& op, const std::string& argument, Call call, bool must_refuse) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(20);
      int code = kRefused;
      try {
        const std::string before = snapshot(*robot_);
        using Result = decltype(call());
        if constexpr (std::is_same_v<Result, int>) {
          const int ret = call();
          if (ret == ZEMO::E_FUNC_NOT_IMPL)
            code = kNotBuilt;
          else if (ret >= 0 && must_refuse)
            code = kAccepted;
        } else {
          call();  // a value result carries no status: only state, exceptions and crashes
        }
        if (code != kAccepted && snapshot(*robot_) != before) code = kChanged;
      } catch (...) {
        code = kThrew;
      }
      std::fflush(nullptr);
      _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome = kCrashed;
    if (WIFEXITED(status))
      outcome = static_cast<Outcome>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
      outcome = kHung;
    records_.push_back({op, argument, outcome});
  }

  ZEMOIntfacePtr robot_;
  std::vector<Record> records_;
  std::set<std::string> operations_;
};

// Bad values an operation may accept, with the reason.
const std::map<std::pair<std::string, std::string>, const char*> kMayAccept = {
    {{"mdlCalMinimunDistance", "#1 +inf"}, "no limit: every pair is measured"},
    {{"mdlComputeNeverInCollisionLinkPairs", "#0 99"}, "a count: 99 trials"},
    {{"mdlSetSegmentPara", "#1 moment -0.1"}, "a link's tensor is stored as given"},
    {{"mdlSetSegmentPara", "#1 indefinite product"}, "a link's tensor is stored as given"},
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
    {{"tpStopMove", "#2 -1"}, "the flag only asks a pause to resume (1); any other value stops"},
    {{"tpStopMove", "#2 INT_MIN"},
     "the flag only asks a pause to resume (1); any other value stops"},
    {{"tpStopMove", "#2 99"}, "the flag only asks a pause to resume (1); any other value stops"},
};

void addOperations(Sweep& s, const std::string& description_dir) {
  const RLJntArray q{0.1, -0.4, 0.7, 0.2, 0.5, -0.3};
  const RLJntArray zero{};
  const RLPose pose{0.1, 0.2, 0.3, 0.1, 0.2, 0.3};
  const Array3d v3{0.1, 0.2, 0.3};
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
  s.add(
      "rlSetLogLevel", [](R& r, LogLevel l) { return r.rlSetLogLevel(l); }, LogLevel::WARN);
  s.refuse("rlSetLogHandler (empty handler)",
           [](R& r) { return r.rlSetLogHandler(ZEMO::LogHandler()); });
  s.add(
      "rlGetErrDescription", [](R& r, int c) { return r.rlGetErrDescription(c); }, 0);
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
        RLInertia in;
        return r.mdlGetSegmentPara(l, in);
      },
      link);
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
  s.add(
      "mdlGetLinkOBB", [](R& r, std::string l) { return r.mdlGetLinkOBB(l).size(); }, link);
  s.add(
      "mdlCalOBBModel", [](R& r, RLJntArray a, int t) { return r.mdlCalOBBModel(a, t).size(); }, q,
      0);
  s.add(
      "mdlCheckRobotCollision",
      [](R& r, RLJntArray a) {
        CollisionResult c;
        return r.mdlCheckRobotCollision(a, true, c);
      },
      q);
  s.add(
      "mdlCalMinimunDistance",
      [](R& r, RLJntArray a, double t) {
        DistanceResult d;
        return r.mdlCalMinimunDistance(a, t, true, d);
      },
      q, 2.0);
  s.add(
      "mdlComputeNeverInCollisionLinkPairs",
      [](R& r, int n, double f) {
        LinkPairMap m;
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
  s.add(
      "kdTransformOrientation",
      [](R& r, OriDescription f, OriDescription t, const double* in, double* out) {
        return r.kdTransformOrientation(f, t, in, out);
      },
      RPY, QUATERNION, static_cast<const double*>(g_valid), g_out);
  s.refuse("kdTransformOrientation (not a rotation)", [](R& r) {
    const double zeros[9] = {};
    const double shear[9] = {1, 0.5, 0, 0, 1, 0, 0, 0, 1};
    const double mirror[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    double out[9];
    const int a = r.kdTransformOrientation(ROTATION, RPY, zeros, out);
    const int b = r.kdTransformOrientation(ROTATION, RPY, shear, out);
    const int c = r.kdTransformOrientation(ROTATION, RPY, mirror, out);
    return a < 0 && b < 0 && c < 0 ? -1 : 0;
  });
  s.add(
      "kdChangeReferenceFrame",
      [](R& r, RLPose a, RLPose b) { return r.kdChangeReferenceFrame(a, b); }, pose, pose);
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
  s.add(
      "tpTrackTargetPoint",
      [](R& r, PathPoint p, int t) { return r.tpTrackTargetPoint(p, MoveProperty{}, t); },
      PathPoint{}, 0);
  s.add(
      "tpStopMove", [](R& r, StopType t, double d, int f) { return r.tpStopMove(t, d, f); },
      static_cast<StopType>(0), 1.0, 0);
  s.add(
      "tpAddTrackingPoint",
      [](R& r, PathPoint p, double a, double b) {
        return r.tpAddTrackingPoint(p, MoveProperty{}, a, b,
                                    static_cast<TrajectoryTrackingStatus>(0));
      },
      PathPoint{}, 0.5, 0.5);

  // utl
  s.add(
      "utlKalmanFilterPVA",
      [](R& r, int t, double ts, const double* Q, const double* Rm, double x_last, double* P) {
        double x = 0.1, xd = 0, xdd = 0;
        return r.utlKalmanFilterPVA(t, ts, Q, Rm, x_last, 0.0, 0.0, x, xd, xdd, P);
      },
      1, 0.01, static_cast<const double*>(g_valid), static_cast<const double*>(g_valid), 0.0,
      g_out);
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
  s.add(
      "utlVectorNorm",
      [](R& r, const double* v, int n) { return r.utlVectorNorm(v, n) < 0 ? -1 : 0; },
      static_cast<const double*>(g_valid), 6);
  s.add(
      "utlDefinePlane",
      [](R& r, std::vector<Array3d> p, Array3d d) {
        shapes::Plane plane(0, 0, 1, 0);
        return r.utlDefinePlane(p, d, plane);
      },
      std::vector<Array3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, Array3d{0, 0, 1});
}

TEST(BadInputSweep, EveryOperationRefusesBadInputAndChangesNothing) {
  for (int i = 0; i < kBuffer; ++i) {
    g_valid[i] = 0.5;
    g_nan[i] = kNaN;
    g_valid_int[i] = 1;
    g_bad_int[i] = -5;
  }
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  ASSERT_TRUE(robot);
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);

  Sweep sweep(robot);
  addOperations(sweep, ZEMO_DESCRIPTION_DIR);

  std::map<Outcome, int> counts;
  for (const Record& r : sweep.records()) {
    ++counts[r.outcome];
    const bool allowed =
        r.outcome == kRefused || r.outcome == kNotBuilt ||
        (r.outcome == kAccepted && kMayAccept.count({r.operation, r.argument}) > 0);
    EXPECT_TRUE(allowed) << r.operation << " " << r.argument << ": " << kOutcomeNames[r.outcome];
  }
  std::printf("bad-input sweep: %zu calls over %zu operations:", sweep.records().size(),
              sweep.operationCount());
  for (const auto& [outcome, n] : counts) std::printf(" %d %s,", n, kOutcomeNames[outcome]);
  std::printf("\n");
}

}  // namespace
