#include "test/trajectory_audit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <set>
#include <sstream>

#include "test/loop_guard.h"
#include "test/trace.h"

namespace ZEMO {
namespace audit {
namespace {

using namespace interface;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kNone = std::numeric_limits<double>::infinity();  // no limit known
constexpr double kMinToolStep = 1e-9;  // [m or rad] tool steps below this tell no joint rates
const char* const kOrderName[3] = {"speed", "acceleration", "jerk"};
const char* const kJointUnit[3] = {"rad/s", "rad/s^2", "rad/s^3"};
const char* const kLinearUnit[3] = {"m/s", "m/s^2", "m/s^3"};
const char* const kAngularUnit[3] = {"rad/s", "rad/s^2", "rad/s^3"};

Vec3 sub(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 add(const Vec3& a, const Vec3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 scale(const Vec3& a, double s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double norm(const Vec3& a) {
  return std::sqrt(dot(a, a));
}
Vec3 position(const RLPose& p) {
  return {p[0], p[1], p[2]};
}

Mat3 rotation(const RLPose& p) {
  return rotationOf(p);
}

Vec3 normalized(const Vec3& a) {
  const double n = norm(a);
  return n > 0.0 ? scale(a, 1.0 / n) : a;
}

// Rotation vector (axis times angle) of a^T b expressed in the base: log(b a^T).
Vec3 rotationBetween(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += b[i][k] * a[j][k];
  const double c = std::max(-1.0, std::min(1.0, (r[0][0] + r[1][1] + r[2][2] - 1.0) / 2.0));
  const double angle = std::acos(c);
  const Vec3 w{r[2][1] - r[1][2], r[0][2] - r[2][0], r[1][0] - r[0][1]};
  const double s = std::sin(angle);
  if (s > 1e-6) return scale(w, angle / (2.0 * s));
  if (angle < 1.0) return scale(w, 0.5);  // small angle
  // Near a half turn: the axis from the diagonal.
  Vec3 axis{std::sqrt(std::max(0.0, (r[0][0] + 1) / 2)),
            std::sqrt(std::max(0.0, (r[1][1] + 1) / 2)),
            std::sqrt(std::max(0.0, (r[2][2] + 1) / 2))};
  if (r[0][1] + r[1][0] < 0) axis[1] = -axis[1];
  if (r[0][2] + r[2][0] < 0) axis[2] = -axis[2];
  return scale(axis, angle);
}

std::string num(double v) {
  std::ostringstream s;
  s << std::setprecision(4) << v;
  return s.str();
}

std::string when(double t) {
  std::ostringstream s;
  s << "t = " << std::fixed << std::setprecision(3) << t << " s";
  return s.str();
}

bool finiteAll(const double* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

bool positiveFinite(double v) {
  return std::isfinite(v) && v > 0.0;
}

class Audit {
 public:
  Audit(const PlanRecord& record, const std::vector<Sample>& run, double cycle,
        const Tolerances& tol)
      : rec_(record), run_(run), h_(cycle), tol_(tol) {}

  std::vector<std::string> check() {
    if (!(std::isfinite(h_) && h_ > 0.0)) return {};
    classify();
    findOverlaps();
    checkValues();
    checkTimes();
    checkIds();
    checkRange();
    checkJointDifferences();
    checkCartesianDifferences();
    checkConsistency();
    checkGeometry();
    checkWeaves();
    checkArcOrientation();
    checkSpeedMoves();
    checkEnds();
    checkHold();
    checkDurations();
    return findings_.messages();
  }

  void describe(RunDetail& detail) const {
    detail.move = move_;
    detail.joint_limit.assign(run_.size(), {});
    for (std::size_t i = 0; i < run_.size(); ++i)
      for (int order = 1; order <= 3; ++order)
        for (std::size_t j = 0; j < 6; ++j)
          detail.joint_limit[i][(order - 1) * 6 + j] =
              i < static_cast<std::size_t>(order)
                  ? kNone
                  : windowLimit(i, order, [&](int m, std::size_t f) {
                      return cartesianMove(m) ? kNone : jointLimit(m, f, j, order - 1);
                    });
  }

 private:
  // Index of the move a sample belongs to, or -1.
  void classify() {
    move_.assign(run_.size(), -1);
    active_.assign(run_.size(), false);
    PlanRecord::Cursor cursor;
    for (std::size_t i = 0; i < run_.size(); ++i) {
      const Sample& s = run_[i];
      active_[i] = s.status >= 0 && s.status != E_PLN_EXEC_EMPTY;
      if (s.move != kMoveUnknown)
        move_[i] = s.move;
      else if (active_[i])
        move_[i] = matchMove(rec_.moves, cursor, s.point, s.fetch);
    }
    ended_ = !run_.empty() && run_.back().status == E_PLN_EXEC_EMPTY;
  }

  // At a blended corner the next move starts while the current one brakes, and the samples of
  // that overlap carry the current move. The next move's clock runs from the cycle it started in,
  // so the time stamp of its first own point counts the cycles the two shared; a clock slowed by
  // a speed ratio shares more cycles than it counts, never fewer.
  void findOverlaps() {
    partner_.assign(run_.size(), -1);
    for (std::size_t k = 1; k < run_.size(); ++k) {
      const int b = move_[k];
      if (b <= 0 || move_[k - 1] != b - 1 || !usable(k) || cornerRadius(b - 1) <= 0.0) continue;
      const double shared = std::floor(run_[k].point.time / h_ + 1e-6) - 1.0;
      for (std::size_t n = 0; n < shared && n < k && move_[k - 1 - n] == b - 1; ++n)
        partner_[k - 1 - n] = b;
    }
  }

  void report(const std::string& key, const std::string& message) { findings_.add(key, message); }

  double t(std::size_t i) const { return static_cast<double>(i + 1) * h_; }

  std::string moveName(int m) const {
    if (m < 0) return "no queued move";
    const QueuedMove& q = rec_.moves[m];
    if (q.kind == MoveKind::Speed) return "speed move " + std::to_string(m + 1);
    std::ostringstream s;
    s << (q.kind == MoveKind::Track ? "target " : "move ") << q.targets.back().id;
    return s.str();
  }

  std::string at(std::size_t i) const {
    const std::string blend =
        !partner_.empty() && partner_[i] >= 0 ? " blending into " + moveName(partner_[i]) : "";
    return " at " + when(t(i)) + " (" + moveName(move_[i]) + blend + ")";
  }

  bool stoppedBefore(std::size_t fetch) const {
    for (std::size_t f : rec_.stops)
      if (f < fetch) return true;
    return false;
  }

  bool stoppedAfter(std::size_t fetch) const {
    for (std::size_t f : rec_.stops)
      if (f >= fetch) return true;
    return false;
  }

  // Joint positions of a sample: the point's own, or the joint command of a Cartesian point.
  const RLJntArray* joints(std::size_t i) const {
    const Sample& s = run_[i];
    if (s.point.point.type == JOINT) return &s.point.point.joint;
    return s.has_command ? &s.command : nullptr;
  }

  // Targets and geometry are compared in the base frame only.
  static bool inBase(const QueuedMove& q) {
    for (double c : q.path.coord)
      if (c != 0.0) return false;
    return true;
  }

  // Blend radius [m] at the corner where recorded move m ends and m + 1 starts. blend_radius is
  // {entry, exit}: the corner blends with the smaller of m's exit and m + 1's entry radius when
  // both are positive; otherwise (-1, 0) the arm stops exactly there.
  double cornerRadius(int m) const {
    if (m < 0 || m + 1 >= static_cast<int>(rec_.moves.size())) return 0.0;
    const QueuedMove& a = rec_.moves[m];
    const QueuedMove& b = rec_.moves[m + 1];
    if (a.kind != MoveKind::Path || b.kind != MoveKind::Path) return 0.0;
    const double r = std::min(a.path.blend_radius[1], b.path.blend_radius[0]);
    return r > 0.0 ? r : 0.0;
  }

  bool cartesianMove(int m) const {
    return m >= 0 && rec_.moves[m].kind == MoveKind::Path &&
           rec_.moves[m].path.describe_space == CARTESIAN;
  }

  // Settings in force when the point was fetched: the last change after the move was queued,
  // or those it was queued under.
  const Limits& limitsAt(const QueuedMove& q, std::size_t fetch) const {
    const Limits* l = &q.limits;
    for (const auto& change : rec_.limit_changes)
      if (change.first >= q.fetch && change.first < fetch) l = &change.second;
    return *l;
  }

  // The smaller of the move's own limit and the planner limit, under the settings in force
  // when it was queued or when the point was fetched, whichever allows more.
  double jointLimit(int m, std::size_t fetch, std::size_t joint, int order) const {
    if (m < 0) return kNone;
    const QueuedMove& q = rec_.moves[m];
    const std::vector<double>& own = order == 0   ? q.move.maxV
                                     : order == 1 ? q.move.maxA
                                                  : q.move.maxJ;
    const double mine = own.size() == 6 && positiveFinite(own[joint]) ? own[joint] : kNone;
    auto planner = [&](const Limits& l) {
      if (!l.joint_set || order == 2) return kNone;
      const double v = order == 0 ? l.joint_vel[joint] : l.joint_acc[joint];
      return positiveFinite(v) ? v : kNone;
    };
    return std::max(std::min(mine, planner(q.limits)), std::min(mine, planner(limitsAt(q, fetch))));
  }

  // Cartesian limit of a path move; part 0 translation, 1 rotation.
  double cartLimit(int m, std::size_t fetch, int part, int order) const {
    if (!cartesianMove(m)) return kNone;
    const QueuedMove& q = rec_.moves[m];
    const std::vector<double>& own = order == 0   ? q.move.maxV
                                     : order == 1 ? q.move.maxA
                                                  : q.move.maxJ;
    const double mine = own.size() == 2 && positiveFinite(own[part]) ? own[part] : kNone;
    auto planner = [&](const Limits& l) {
      if (!l.cart_set || order == 2) return kNone;
      const double v = order == 0 ? l.cart_vel[part] : l.cart_acc[part];
      return positiveFinite(v) ? v : kNone;
    };
    return std::max(std::min(mine, planner(q.limits)), std::min(mine, planner(limitsAt(q, fetch))));
  }

  double allowed(double limit) const { return limit * (1.0 + tol_.limit_rel) + tol_.limit_abs; }

  void checkValues() {
    for (std::size_t i = 0; i < run_.size(); ++i) {
      const TrajectoryPoint& p = run_[i].point;
      const char* field = nullptr;
      if (!std::isfinite(p.time))
        field = "time";
      else if (p.point.type == JOINT && !finiteAll(p.point.joint.data(), 6))
        field = "joint";
      else if (p.point.type != JOINT && !finiteAll(p.point.pose.data(), 6))
        field = "pose";
      else if (!finiteAll(p.qd.data(), 6))
        field = "qd";
      else if (!finiteAll(p.qdd.data(), 6))
        field = "qdd";
      else if (!finiteAll(p.xd.data(), 6))
        field = "xd";
      else if (!finiteAll(p.xdd.data(), 6))
        field = "xdd";
      if (field) {
        bad_.insert(i);
        report(std::string("finite/") + field,
               std::string("non-finite ") + field + " in the trajectory point" + at(i));
      }
      if (run_[i].status < 0)
        report("status", "the planner returned " + std::to_string(run_[i].status) +
                             " for the trajectory point" + at(i));
    }
  }

  bool usable(std::size_t i) const { return active_[i] && !bad_.count(i); }

  // Within a move the time stamps advance by one cycle; a speed ratio other than 1 may slow the
  // move's own clock, never stop or reverse it.
  void checkTimes() {
    bool scaled = rec_.limits.vel_ratio != 1.0;
    for (const auto& c : rec_.limit_changes) scaled = scaled || c.second.vel_ratio != 1.0;
    for (std::size_t i = 1; i < run_.size(); ++i) {
      if (!usable(i) || !usable(i - 1) || move_[i] != move_[i - 1] || move_[i] < 0) continue;
      const double dt = run_[i].point.time - run_[i - 1].point.time;
      const bool ok = scaled ? dt > 0.0 && dt <= h_ + tol_.time : std::fabs(dt - h_) <= tol_.time;
      if (!ok)
        report("time/" + std::to_string(move_[i]), "time stamp advances by " + num(dt) +
                                                       " s instead of the cycle " + num(h_) + " s" +
                                                       at(i));
    }
  }

  void checkIds() {
    for (std::size_t i = 0; i < run_.size(); ++i) {
      if (!usable(i) || move_[i] >= 0) continue;
      const TrajectoryPoint& p = run_[i].point;
      if (p.mode == VELOCITY) {
        report("id/speed", "velocity point without a queued speed move at " + when(t(i)));
      } else if (!(p.point.id == -1.0 && stoppedBefore(run_[i].fetch))) {
        report("id/" + num(p.point.id), "trajectory point with id " + num(p.point.id) +
                                            ", which no queued move has, at " + when(t(i)));
      }
    }
  }

  void checkRange() {
    if (!rec_.range_set) return;
    for (std::size_t i = 0; i < run_.size(); ++i) {
      const RLJntArray* q = usable(i) ? joints(i) : nullptr;
      if (!q) continue;
      for (std::size_t j = 0; j < 6; ++j)
        if ((*q)[j] > rec_.upper[j] + tol_.joint_pos || (*q)[j] < rec_.lower[j] - tol_.joint_pos)
          report("range/" + std::to_string(j), "joint " + std::to_string(j + 1) + " position " +
                                                   num((*q)[j]) + " rad outside the range [" +
                                                   num(rec_.lower[j]) + ", " + num(rec_.upper[j]) +
                                                   "]" + at(i));
    }
  }

  // Stretches of usable, consecutive samples whose positions pos(i) exist.
  template <class Pos>
  std::vector<std::pair<std::size_t, std::size_t>> stretches(Pos pos) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t begin = 0;
    bool open = false;
    for (std::size_t i = 0; i <= run_.size(); ++i) {
      const bool ok = i < run_.size() && usable(i) && pos(i);
      if (ok && !open) begin = i, open = true;
      if (!ok && open) out.emplace_back(begin, i), open = false;
    }
    return out;
  }

  // Differences of order 1..3 at sample i over the window i-order..i of values x(k).
  template <class X>
  double difference(X x, std::size_t i, int order) const {
    static const double kBinomial[3][4] = {{1, -1, 0, 0}, {1, -2, 1, 0}, {1, -3, 3, -1}};
    double d = 0.0;
    for (int k = 0; k <= order + 0; ++k) d += kBinomial[order - 1][k] * x(i - k);
    return d / std::pow(h_, order);
  }

  // The largest limit among the samples of the window (a window across two moves obeys one of
  // them), none when a window sample has no move; a stop may brake harder than the limits. A
  // sample in the overlap of a blended corner obeys the tighter limits of both moves, so that
  // the corner is never taken faster than the next move allows.
  template <class Limit>
  double windowLimit(std::size_t i, int order, Limit limit) const {
    double l = 0.0;
    for (std::size_t k = i - order; k <= i; ++k) {
      if (move_[k] < 0) return kNone;
      double here = limit(move_[k], run_[k].fetch);
      if (partner_[k] >= 0) here = std::min(here, limit(partner_[k], run_[k].fetch));
      l = std::max(l, here);
    }
    if (order > 1 && stoppedBefore(run_[i].fetch)) return kNone;
    return l;
  }

  void checkJointDifferences() {
    auto jointMove = [&](std::size_t i) {
      const int m = move_[i];
      // Cartesian speed moves limit the tool, not the joints.
      return run_[i].point.point.type == JOINT && m >= 0 && !cartesianMove(m) &&
             !(rec_.moves[m].kind == MoveKind::Speed && rec_.moves[m].speed_space == 1);
    };
    for (const auto& s : stretches(jointMove)) {
      for (std::size_t i = s.first + 1; i < s.second; ++i) {
        for (int order = 1; order <= 3 && i >= s.first + order; ++order) {
          for (std::size_t j = 0; j < 6; ++j) {
            auto x = [&](std::size_t k) { return run_[k].point.point.joint[j]; };
            const double d = std::fabs(difference(x, i, order));
            // A tool move blended with a joint move limits the tool, not the joints.
            const double limit = windowLimit(i, order, [&](int m, std::size_t f) {
              return cartesianMove(m) ? kNone : jointLimit(m, f, j, order - 1);
            });
            if (d > allowed(limit))
              report("joint" + std::to_string(order) + "/" + std::to_string(j) + "/" +
                         std::to_string(move_[i]),
                     "joint " + std::to_string(j + 1) + " " + kOrderName[order - 1] + " " + num(d) +
                         " " + kJointUnit[order - 1] + " above the limit " + num(limit) + at(i));
          }
        }
      }
    }
  }

  void checkCartesianDifferences() {
    auto cart = [&](std::size_t i) { return cartesianMove(move_[i]); };
    for (const auto& s : stretches(cart)) {
      // Translation and rotation velocities between consecutive samples.
      std::vector<Vec3> v(run_.size()), w(run_.size());
      for (std::size_t i = s.first + 1; i < s.second; ++i) {
        const RLPose& a = run_[i - 1].point.point.pose;
        const RLPose& b = run_[i].point.point.pose;
        v[i] = scale(sub(position(b), position(a)), 1.0 / h_);
        w[i] = scale(rotationBetween(rotation(a), rotation(b)), 1.0 / h_);
      }
      for (int part = 0; part < 2; ++part) {
        const std::vector<Vec3>& rate = part == 0 ? v : w;
        for (std::size_t i = s.first + 1; i < s.second; ++i) {
          for (int order = 1; order <= 3 && i >= s.first + order; ++order) {
            Vec3 d = rate[i];
            if (order == 2) d = scale(sub(rate[i], rate[i - 1]), 1.0 / h_);
            if (order == 3)
              d = scale(sub(sub(rate[i], rate[i - 1]), sub(rate[i - 1], rate[i - 2])),
                        1.0 / (h_ * h_));
            const double value = norm(d);
            const double limit = windowLimit(
                i, order, [&](int m, std::size_t f) { return cartLimit(m, f, part, order - 1); });
            if (value > allowed(limit))
              report("cart" + std::to_string(order) + "/" + std::to_string(part) + "/" +
                         std::to_string(move_[i]),
                     std::string("tool ") + (part == 0 ? "linear " : "angular ") +
                         kOrderName[order - 1] + " " + num(value) + " " +
                         (part == 0 ? kLinearUnit : kAngularUnit)[order - 1] + " above the limit " +
                         num(limit) + at(i));
          }
        }
      }
    }
  }

  // Reported derivatives against central differences of the positions, within a share of the
  // stretch's peak plus what the next derivative changes in one cycle.
  void checkConsistency() {
    auto joint = [&](std::size_t i) { return run_[i].point.point.type == JOINT; };
    for (const auto& s : stretches(joint)) checkConsistency(s, true);
    auto cart = [&](std::size_t i) { return run_[i].point.point.type == CARTESIAN; };
    for (const auto& s : stretches(cart)) checkConsistency(s, false);
  }

  void checkConsistency(const std::pair<std::size_t, std::size_t>& s, bool joint_space) {
    if (s.second - s.first < 5) return;
    const std::size_t axes = joint_space ? 6 : 3;
    for (std::size_t j = 0; j < axes; ++j) {
      auto x = [&](std::size_t k) {
        return joint_space ? run_[k].point.point.joint[j] : run_[k].point.point.pose[j];
      };
      auto rv = [&](std::size_t k) {
        return joint_space ? run_[k].point.qd[j] : run_[k].point.xd[j];
      };
      auto ra = [&](std::size_t k) {
        return joint_space ? run_[k].point.qdd[j] : run_[k].point.xdd[j];
      };
      double vpeak = 0, apeak = 0, jpeak = 0;
      for (std::size_t i = s.first + 1; i + 1 < s.second; ++i) {
        vpeak = std::max(vpeak, std::fabs(x(i + 1) - x(i - 1)) / (2 * h_));
        apeak = std::max(apeak, std::fabs(difference(x, i + 1, 2)));
        if (i >= s.first + 2) jpeak = std::max(jpeak, std::fabs(difference(x, i + 1, 3)));
      }
      const double vtol = tol_.consistency * vpeak + apeak * h_ + tol_.limit_abs;
      const double atol = tol_.consistency * 2.5 * apeak + jpeak * h_ + 100 * tol_.limit_abs;
      const std::string name =
          joint_space ? "joint " + std::to_string(j + 1) : std::string("tool ") + "xyz"[j];
      const char* vname = joint_space ? "qd" : "xd";
      const char* aname = joint_space ? "qdd" : "xdd";
      for (std::size_t i = s.first + 1; i + 1 < s.second; ++i) {
        const double v = (x(i + 1) - x(i - 1)) / (2 * h_);
        if (std::fabs(rv(i) - v) > vtol)
          report(std::string("qd/") + name, std::string("reported ") + vname + " of " + name + " " +
                                                num(rv(i)) + " but the positions move at " +
                                                num(v) + at(i));
        const double a = difference(x, i + 1, 2);
        if (std::fabs(ra(i) - a) > atol)
          report(std::string("qdd/") + name,
                 std::string("reported ") + aname + " of " + name + " " + num(ra(i)) +
                     " but the positions accelerate at " + num(a) + at(i));
      }
    }
  }

  // Start point of a Cartesian path move: the previous move's Cartesian target, or where the
  // move's first sample in this run lies.
  bool startOf(int m, std::size_t first, Vec3& start, double& start_radius) const {
    start_radius = 0.0;
    if (m > 0) {
      const QueuedMove& prev = rec_.moves[m - 1];
      if (prev.kind != MoveKind::Path) return false;
      if (prev.targets.back().type == CARTESIAN) {
        start = position(prev.targets.back().pose);
        start_radius = cornerRadius(m - 1);
        return true;
      }
      if (cornerRadius(m - 1) > 0.0) return false;  // blended in from an unknown corner
    }
    start = position(run_[first].point.point.pose);
    return true;
  }

  // A point that leaves its path is excused within the radius of a blended corner at either end.
  bool withinCorner(const Vec3& p, const Vec3& s, double rs, const Vec3& e, double re,
                    double tol) const {
    return (re > 0 && norm(sub(p, e)) <= re + tol) || (rs > 0 && norm(sub(p, s)) <= rs + tol);
  }

  // Usable samples of move m.
  std::vector<std::size_t> samplesOf(int m) const {
    std::vector<std::size_t> mine;
    for (std::size_t i = 0; i < run_.size(); ++i)
      if (usable(i) && move_[i] == m) mine.push_back(i);
    return mine;
  }

  // A Cartesian path move in the base whose targets are all poses, run to its end.
  bool plainCartesian(int m) const {
    const QueuedMove& q = rec_.moves[m];
    if (!cartesianMove(m) || stoppedAfter(q.fetch) || !inBase(q)) return false;
    for (const PathPoint& p : q.targets)
      if (p.type != CARTESIAN) return false;
    return true;
  }

  // Orientation a Cartesian move starts with: the previous move's pose target, or the first
  // sample's when the move starts the run.
  bool startOrientation(int m, std::size_t first, Mat3& r0) const {
    if (m > 0) {
      const QueuedMove& prev = rec_.moves[m - 1];
      if (prev.kind != MoveKind::Path || cornerRadius(m - 1) > 0.0) return false;
      const CurveProperty& curve = prev.path.curProp;
      const bool ends_on_target =
          !(curve.type == ARC && curve.ori_int_type == CONSTANT_ORIENTATION_RELATED_PATH);
      if (prev.targets.back().type == CARTESIAN && ends_on_target) {
        r0 = rotation(prev.targets.back().pose);
        return true;
      }
    }
    r0 = rotation(run_[first].point.point.pose);
    return true;
  }

  // A woven line swings across its segment in the weave plane: direction 0 starts on the left
  // (up x tangent, up being minus the tool z axis), any other direction on the right; the first
  // side's peaks reach amplitude[0], the other side's amplitude[1]. `angle` turns the plane
  // about the path, `belta` leans the swing along it.
  void checkWeaves() {
    for (int m = 0; m < static_cast<int>(rec_.moves.size()); ++m) {
      const QueuedMove& q = rec_.moves[m];
      const SuperimposedParameters& sp = q.path.curProp.sp;
      if (!sp.enable || q.path.curProp.type != LINE || q.targets.size() != 1 ||
          !plainCartesian(m) || !(std::cos(sp.belta) > 0.1))
        continue;
      const std::vector<std::size_t> mine = samplesOf(m);
      Vec3 s;
      double rs = 0.0;
      if (mine.empty() || !startOf(m, mine.front(), s, rs)) continue;
      const Vec3 e = position(q.targets.back().pose);
      const double re = cornerRadius(m);
      if (norm(sub(e, s)) <= tol_.cart_pos) continue;
      const Vec3 t = normalized(sub(e, s));
      const bool left_first = sp.direction == 0;
      const double left_amp = left_first ? sp.amplitude[0] : sp.amplitude[1];
      const double right_amp = left_first ? sp.amplitude[1] : sp.amplitude[0];
      const double first_amp = std::max(0.0, sp.amplitude[0]);
      double most_left = 0.0, most_right = 0.0;
      int first_side = 0;  // +1 left, -1 right, 0 not yet seen
      std::size_t first_at = 0;
      for (std::size_t i : mine) {
        const Vec3 p = position(run_[i].point.point.pose);
        if (withinCorner(p, s, rs, e, re, tol_.cart_pos)) continue;
        const Mat3 r = rotation(run_[i].point.point.pose);
        Vec3 up{-r[0][2], -r[1][2], -r[2][2]};
        if (norm(cross(up, t)) < 1e-6) up = {0.0, 0.0, 1.0};
        const Vec3 left = normalized(cross(up, t));
        const Vec3 u = normalized(
            sub(scale(left, std::cos(sp.angle)), scale(cross(t, left), -std::sin(sp.angle))));
        const Vec3 rel = sub(p, s);
        const Vec3 off = sub(rel, scale(t, dot(rel, t)));
        const double across = dot(off, u) / std::cos(sp.belta);
        const double outside = norm(sub(off, scale(u, dot(off, u))));
        if (outside > tol_.cart_pos)
          report("weave-plane/" + std::to_string(m),
                 "tool " + num(outside) + " m off the weave plane of its line" + at(i));
        most_left = std::max(most_left, across);
        most_right = std::max(most_right, -across);
        if (first_side == 0 && first_amp > 0.0 && std::fabs(across) > 0.5 * first_amp) {
          first_side = across > 0.0 ? 1 : -1;
          first_at = i;
        }
      }
      if (first_side != 0 && (first_side > 0) != left_first)
        report("weave-side/" + std::to_string(m),
               std::string("the weave's first swing goes to the ") +
                   (first_side > 0 ? "left" : "right") + ", direction " +
                   std::to_string(sp.direction) + " asks for the " +
                   (left_first ? "left" : "right") + at(first_at));
      const struct {
        const char* side;
        double reached, amplitude;
      } sides[] = {{"left", most_left, left_amp}, {"right", most_right, right_amp}};
      for (const auto& side : sides) {
        const double amp = std::max(0.0, side.amplitude);
        if (std::fabs(side.reached - amp) > tol_.weave_rel * amp + tol_.cart_pos)
          report(std::string("weave-amplitude/") + side.side + "/" + std::to_string(m),
                 moveName(m) + " weaves " + num(side.reached) + " m to the " + side.side +
                     " of its line, its amplitude there is " + num(amp) + " m");
      }
    }
  }

  // Arc orientation modes: CONSTANT_ORIENTATION_RELATED_PATH keeps the start orientation fixed
  // in the arc's moving frame (turned about the arc's axis by the angle swept so far);
  // VARIABLE_ORIENTATION_VIA_SOME_POINT_ORI passes the via point's orientation where the tool
  // passes the via point.
  void checkArcOrientation() {
    for (int m = 0; m < static_cast<int>(rec_.moves.size()); ++m) {
      const QueuedMove& q = rec_.moves[m];
      const OriInterpolationType mode = q.path.curProp.ori_int_type;
      if (q.path.curProp.type != ARC || q.targets.size() != 2 || q.path.curProp.sp.enable ||
          !plainCartesian(m) ||
          (mode != CONSTANT_ORIENTATION_RELATED_PATH &&
           mode != VARIABLE_ORIENTATION_VIA_SOME_POINT_ORI))
        continue;
      const std::vector<std::size_t> mine = samplesOf(m);
      Vec3 s;
      double rs = 0.0;
      Mat3 r0;
      if (mine.empty() || !startOf(m, mine.front(), s, rs) ||
          !startOrientation(m, mine.front(), r0))
        continue;
      const Vec3 v = position(q.targets[0].pose), e = position(q.targets[1].pose);
      const double re = cornerRadius(m);
      const Vec3 a = sub(v, s), b = sub(e, s), n = cross(a, b);
      const double n2 = dot(n, n);
      if (n2 < 1e-12) continue;
      const Vec3 c = add(
          s, scale(sub(scale(cross(b, n), dot(a, a)), scale(cross(a, n), dot(b, b))), 0.5 / n2));
      const Vec3 un = scale(n, 1.0 / std::sqrt(n2));
      if (mode == CONSTANT_ORIENTATION_RELATED_PATH) {
        const Vec3 from = sub(s, c);
        for (std::size_t i : mine) {
          const Vec3 p = position(run_[i].point.point.pose);
          if (withinCorner(p, s, rs, e, re, tol_.cart_pos)) continue;
          const Vec3 to = sub(p, c);
          double swept = std::atan2(dot(cross(from, to), un), dot(from, to));
          if (swept < -1e-9) swept += 2.0 * M_PI;
          const Mat3 expected = product(rotationAbout(un, swept), r0);
          const double off = norm(rotationBetween(expected, rotation(run_[i].point.point.pose)));
          if (off > tol_.cart_ori)
            report("arc-ori/" + std::to_string(m),
                   "tool orientation " + num(off) +
                       " rad off the start orientation turned with the arc (orientation kept "
                       "relative to the path)" +
                       at(i));
        }
        continue;
      }
      // The sample nearest the via point, and how far the orientation turns in a cycle there.
      std::size_t nearest = mine.front();
      for (std::size_t i : mine)
        if (norm(sub(position(run_[i].point.point.pose), v)) <
            norm(sub(position(run_[nearest].point.point.pose), v)))
          nearest = i;
      const Vec3 pn = position(run_[nearest].point.point.pose);
      if (withinCorner(pn, s, rs, e, re, tol_.cart_pos)) continue;
      double turn = 0.0;
      for (std::size_t k : {nearest - 1, nearest + 1}) {
        if (k >= run_.size() || !usable(k) || move_[k] != m) continue;
        turn = std::max(turn, norm(rotationBetween(rotation(run_[k].point.point.pose),
                                                   rotation(run_[nearest].point.point.pose))));
      }
      const double off = norm(
          rotationBetween(rotation(q.targets[0].pose), rotation(run_[nearest].point.point.pose)));
      if (off > tol_.cart_ori + turn)
        report("arc-via-ori/" + std::to_string(m),
               "tool orientation " + num(off) +
                   " rad from the via point's orientation where the tool passes the via point" +
                   at(nearest));
    }
  }

  void checkGeometry() {
    for (int m = 0; m < static_cast<int>(rec_.moves.size()); ++m) {
      const QueuedMove& q = rec_.moves[m];
      // A weave leaves the path on purpose.
      if (!cartesianMove(m) || stoppedAfter(q.fetch) || !inBase(q) || q.path.curProp.sp.enable)
        continue;
      std::vector<std::size_t> mine;
      for (std::size_t i = 0; i < run_.size(); ++i)
        if (usable(i) && move_[i] == m) mine.push_back(i);
      bool poses = !mine.empty();
      for (const PathPoint& p : q.targets) poses = poses && p.type == CARTESIAN;
      if (!poses) continue;
      Vec3 s;
      double rs = 0.0;
      if (!startOf(m, mine.front(), s, rs)) continue;
      const Vec3 e = position(q.targets.back().pose);
      const double re = cornerRadius(m);
      const CurveType type = q.path.curProp.type;
      std::function<double(const Vec3&)> distance;
      std::string shape;
      double tol = tol_.cart_pos;
      if (type == LINE && q.targets.size() == 1) {
        shape = "its line";
        distance = [s, e](const Vec3& p) {
          const Vec3 d = sub(e, s);
          const double l2 = dot(d, d);
          const double u = l2 > 0 ? std::max(0.0, std::min(1.0, dot(sub(p, s), d) / l2)) : 0.0;
          const Vec3 closest{s[0] + u * d[0], s[1] + u * d[1], s[2] + u * d[2]};
          return norm(sub(p, closest));
        };
      } else if (type == ARC && q.targets.size() == 2) {
        const Vec3 v = position(q.targets[0].pose);
        const Vec3 a = sub(v, s), b = sub(e, s), n = cross(a, b);
        const double n2 = dot(n, n);
        if (n2 < 1e-12) continue;
        // Centre of the circle through s, v, e.
        const Vec3 offset =
            scale(sub(scale(cross(b, n), dot(a, a)), scale(cross(a, n), dot(b, b))), 0.5 / n2);
        const Vec3 c{s[0] + offset[0], s[1] + offset[1], s[2] + offset[2]};
        const double r = norm(sub(s, c));
        const Vec3 un = scale(n, 1.0 / std::sqrt(n2));
        shape = "its circle";
        tol = std::max(tol, q.path.bow_high_err);
        distance = [c, r, un](const Vec3& p) {
          const Vec3 d = sub(p, c);
          const double off = dot(d, un);
          const double radial = norm(sub(d, scale(un, off))) - r;
          return std::sqrt(off * off + radial * radial);
        };
      } else {
        continue;
      }
      for (std::size_t i : mine) {
        const Vec3 p = position(run_[i].point.point.pose);
        const double d = distance(p);
        if (d <= tol) continue;
        const bool in_blend = withinCorner(p, s, rs, e, re, tol);
        if (in_blend) continue;
        std::string where = re > 0 || rs > 0 ? " outside its blend radius" : "";
        report("geometry/" + std::to_string(m),
               "tool " + num(d) + " m off " + shape + where + at(i));
      }
    }
  }

  // Speed moves never run faster than asked and, when the limits allow, reach the target speed.
  void checkSpeedMoves() {
    for (int m = 0; m < static_cast<int>(rec_.moves.size()); ++m) {
      const QueuedMove& q = rec_.moves[m];
      if (q.kind != MoveKind::Speed || q.move.tarV.size() < 6) continue;
      const bool cart = q.speed_space == 1;
      double target = 0.0;
      for (std::size_t j = 0; j < 6; ++j) target = std::max(target, std::fabs(q.move.tarV[j]));
      double closest = kNone;
      std::size_t samples = 0;
      for (std::size_t i = 0; i < run_.size(); ++i) {
        if (!usable(i) || move_[i] != m) continue;
        ++samples;
        const RLTwist& v = cart ? run_[i].point.xd : run_[i].point.qd;
        double gap = 0.0;
        for (std::size_t j = 0; j < 6; ++j) {
          gap = std::max(gap, std::fabs(v[j] - q.move.tarV[j]));
          const double most = std::fabs(q.move.tarV[j]) + tol_.speed_rel * target + tol_.limit_abs;
          if (std::fabs(v[j]) > most)
            report("speed/" + std::to_string(m) + "/" + std::to_string(j),
                   std::string(cart ? "axis " : "joint ") + std::to_string(j + 1) + " speed " +
                       num(v[j]) + " beyond the target speed " + num(q.move.tarV[j]) + at(i));
        }
        closest = std::min(closest, gap);
      }
      if (!samples || !ended_ || stoppedAfter(q.fetch) || target == 0.0 || !reachable(q)) continue;
      // Near a singularity a tool speed asks ever more of the joints: their speed limits bind.
      const double share = cart ? jointShareAtTarget(m) : -1.0;
      if (share > tol_.joint_share) continue;
      if (closest > tol_.speed_rel * target + tol_.limit_abs)
        report("reach/" + std::to_string(m),
               moveName(m) + " never reaches its target speed " + num(target) +
                   " (closest within " + num(closest) + ")" +
                   (share >= 0.0 ? ", though its joints would need at most " + num(100.0 * share) +
                                       " % of their speed limits for it"
                                 : std::string()));
    }
  }

  // The largest share of their speed limits (times the ratio) the joints would need to hold a
  // tool speed move's target twist at the postures the move passes: the joint motion per unit
  // of tool motion along the target twist, between consecutive samples. -1 when unknown (no
  // joint limits set, or the tool hardly moves).
  double jointShareAtTarget(int m) const {
    const QueuedMove& q = rec_.moves[m];
    const Vec3 v{q.move.tarV[0], q.move.tarV[1], q.move.tarV[2]};
    const Vec3 w{q.move.tarV[3], q.move.tarV[4], q.move.tarV[5]};
    const double twist2 = dot(v, v) + dot(w, w);
    double share = -1.0;
    for (std::size_t i = 1; i < run_.size(); ++i) {
      if (!usable(i) || !usable(i - 1) || move_[i] != m || move_[i - 1] != m) continue;
      const RLJntArray* a = joints(i - 1);
      const RLJntArray* b = joints(i);
      const Limits& l = limitsAt(q, run_[i].fetch);
      if (!a || !b || !l.joint_set) continue;
      const RLPose& pa = run_[i - 1].point.point.pose;
      const RLPose& pb = run_[i].point.point.pose;
      // Time the move needs for this step at its target twist.
      const double du = (dot(sub(position(pb), position(pa)), v) +
                         dot(rotationBetween(rotation(pa), rotation(pb)), w)) /
                        twist2;
      if (!(du * std::sqrt(twist2) > kMinToolStep)) continue;
      for (std::size_t j = 0; j < 6; ++j) {
        const double limit = l.joint_vel[j] * l.vel_ratio;
        if (positiveFinite(limit))
          share = std::max(share, std::fabs((*b)[j] - (*a)[j]) / du / limit);
      }
    }
    return share;
  }

  // The target speed is within every velocity limit and ratio the run saw, and the move lasts
  // long enough to reach it from rest with its own acceleration and jerk.
  bool reachable(const QueuedMove& q) const {
    if (!(q.move.move_duration > 0.0) || q.move.maxA.size() < 6 || q.move.maxJ.size() < 6)
      return false;
    double ratio = std::min(q.limits.vel_ratio, rec_.limits.vel_ratio);
    for (const auto& c : rec_.limit_changes) ratio = std::min(ratio, c.second.vel_ratio);
    for (std::size_t j = 0; j < 6; ++j) {
      const double v = std::fabs(q.move.tarV[j]);
      if (v == 0.0) continue;
      if (q.move.maxV.size() == 6 && !(v <= q.move.maxV[j] * ratio)) return false;
      if (q.speed_space != 1 && q.limits.joint_set && !(v <= q.limits.joint_vel[j] * ratio))
        return false;
      if (q.speed_space == 1 && q.limits.cart_set &&
          !(v <= q.limits.cart_vel[j < 3 ? 0 : 1] * ratio))
        return false;
      const double a = q.move.maxA[j], jerk = q.move.maxJ[j];
      if (!positiveFinite(a) || !positiveFinite(jerk)) return false;
      const double ramp = v >= a * a / jerk ? v / a + a / jerk : 2.0 * std::sqrt(v / jerk);
      if (ramp > q.move.move_duration) return false;
    }
    return true;
  }

  // A run that ended normally ends at rest, and each path move that is neither blended into
  // its successor nor stopped ends at its target.
  void checkEnds() {
    if (!ended_) return;
    std::size_t last = run_.size();
    for (std::size_t i = run_.size(); i-- > 0;)
      if (usable(i)) {
        last = i;
        break;
      }
    if (last == run_.size()) return;
    const TrajectoryPoint& p = run_[last].point;
    const bool joint = p.point.type == JOINT;
    const RLJntArray& v = joint ? p.qd : p.xd;
    const RLJntArray& a = joint ? p.qdd : p.xdd;
    double vmax = 0, amax = 0;
    for (std::size_t j = 0; j < 6; ++j) {
      vmax = std::max(vmax, std::fabs(v[j]));
      amax = std::max(amax, std::fabs(a[j]));
    }
    if (vmax > tol_.rest_vel || amax > tol_.rest_acc)
      report("rest", "the run ends in motion: speed " + num(vmax) + ", acceleration " + num(amax) +
                         at(last));

    for (int m = 0; m < static_cast<int>(rec_.moves.size()); ++m) {
      const QueuedMove& q = rec_.moves[m];
      if (q.kind == MoveKind::Speed || stoppedAfter(q.fetch)) continue;
      std::size_t end = run_.size();
      for (std::size_t i = 0; i < run_.size(); ++i)
        if (usable(i) && move_[i] == m) end = i;
      if (end == run_.size()) continue;
      const bool final_move = end == last;
      if (q.kind == MoveKind::Track && (!final_move || q.targets.back().type != JOINT)) continue;
      if (!final_move && cornerRadius(m) > 0.0) continue;
      checkTarget(endOf(q, m), end, m);
    }
  }

  // Where a path move ends: its last target, except for the curves that their points only
  // place. The intersection line closes on its start point (the second); the spiral ends
  // `alpha` round its centre (the first point) from the start, turning towards the second
  // point, `stepsize` further out and `growthrate` further along the plane's normal per turn,
  // with the start's orientation.
  PathPoint endOf(const QueuedMove& q, int m) const {
    const CurveType type = q.path.curProp.type;
    if (q.kind != MoveKind::Path || !inBase(q)) return q.targets.back();
    for (const PathPoint& p : q.targets)
      if (p.type != CARTESIAN) return q.targets.back();
    if (type == INTERSECTION_LINE && q.targets.size() == 3) return q.targets[1];
    if (type != ARCHIMEDEAN_SPIRAL || q.targets.size() != 2) return q.targets.back();
    std::size_t first = run_.size();
    for (std::size_t i = 0; i < run_.size() && first == run_.size(); ++i)
      if (usable(i) && move_[i] == m) first = i;
    Vec3 start;
    double unused = 0.0;
    if (first == run_.size() || !startOf(m, first, start, unused)) return q.targets.back();
    const Vec3 c = position(q.targets[0].pose);
    const Vec3 d0 = sub(start, c), n = cross(d0, sub(position(q.targets[1].pose), c));
    if (norm(d0) <= 0.0 || norm(n) <= 0.0) return q.targets.back();
    const Vec3 e1 = scale(d0, 1.0 / norm(d0)), un = scale(n, 1.0 / norm(n)), e2 = cross(un, e1);
    const ArchimedeanspiralParameters& ap = q.path.curProp.ap;
    const double turns = ap.alpha / (2.0 * M_PI);
    const double r = norm(d0) + ap.stepsize * turns;
    PathPoint target = q.targets[1];
    for (int i = 0; i < 3; ++i) {
      target.pose[i] = c[i] + r * (std::cos(ap.alpha) * e1[i] + std::sin(ap.alpha) * e2[i]) +
                       ap.growthrate * turns * un[i];
      target.pose[i + 3] = run_[first].point.point.pose[i + 3];
    }
    return target;
  }

  // A duration asked for before its move started is how long that move runs, when nothing
  // changes it on the way: it is the run's last move, ends with the queue empty, starts from
  // rest or replaces a tracking target (no blend with the move before it), and no stop, ratio
  // or limit change comes after the query. The points of the move then span its duration to
  // within a cycle (the last point may fall on or just before the end).
  void checkDurations() {
    if (!ended_) return;
    int last = -1;
    for (std::size_t i = 0; i < run_.size(); ++i)
      if (usable(i)) last = move_[i];
    for (const DurationQuery& q : rec_.durations) {
      const int m = queriedMove(rec_.moves, q);
      if (m < 0 || m != last || !std::isfinite(q.value) || q.value < 0.0) continue;
      const QueuedMove& move = rec_.moves[m];
      if (move.kind == MoveKind::Speed || (m > 0 && cornerRadius(m - 1) > 0.0)) continue;
      if (stoppedAfter(q.fetch) || rec_.limits.vel_ratio != 1.0 || move.limits.vel_ratio != 1.0)
        continue;
      bool changed = false;
      for (const auto& c : rec_.limit_changes) changed = changed || c.first >= q.fetch;
      if (changed) continue;
      std::size_t first = run_.size(), count = 0;
      for (std::size_t i = 0; i < run_.size(); ++i)
        if (usable(i) && move_[i] == m) {
          if (first == run_.size()) first = i;
          ++count;
        }
      if (count == 0 || run_[first].fetch <= q.fetch) continue;
      const double ran = static_cast<double>(count) * h_;
      if (std::fabs(ran - q.value) <= h_ + tol_.time) continue;
      report("duration/" + std::to_string(m),
             "tpGetDuration(" + num(q.id) + ") reported " + num(q.value) + " s for " + moveName(m) +
                 ", which ran " + num(ran) + " s (" + std::to_string(count) + " cycles)");
    }
  }

  // With its queue empty the planner holds the joints where the motion of the run ended.
  void checkHold() {
    const RLJntArray* end = nullptr;
    for (std::size_t i = 0; i < run_.size(); ++i) {
      if (usable(i)) end = joints(i);
      const RLJntArray* q =
          run_[i].status == E_PLN_EXEC_EMPTY && !bad_.count(i) ? joints(i) : nullptr;
      if (!q || !end) continue;
      for (std::size_t j = 0; j < 6; ++j)
        if (std::fabs((*q)[j] - (*end)[j]) > tol_.joint_pos)
          report("hold/" + std::to_string(j),
                 "with its queue empty the planner holds joint " + std::to_string(j + 1) + " at " +
                     num((*q)[j]) + " rad, " + num(std::fabs((*q)[j] - (*end)[j])) +
                     " rad from where the motion ended, at " + when(t(i)));
    }
  }

  void checkTarget(const PathPoint& target, std::size_t i, int m) {
    const PathPoint& reached = run_[i].point.point;
    if (target.type == JOINT && reached.type == JOINT) {
      for (std::size_t j = 0; j < 6; ++j) {
        const double d = reached.joint[j] - target.joint[j];
        if (std::fabs(d) > tol_.joint_pos)
          report("target/" + std::to_string(m) + "/" + std::to_string(j),
                 moveName(m) + " ends with joint " + std::to_string(j + 1) + " at " +
                     num(reached.joint[j]) + " rad, " + num(std::fabs(d)) +
                     " rad from its target " + num(target.joint[j]) + " at " + when(t(i)));
      }
    } else if (target.type == CARTESIAN && inBase(rec_.moves[m])) {
      // An arc that keeps its orientation relative to the path ignores the end orientation.
      const CurveProperty& curve = rec_.moves[m].path.curProp;
      const bool own_orientation =
          !(curve.type == ARC && curve.ori_int_type == CONSTANT_ORIENTATION_RELATED_PATH);
      const double d = norm(sub(position(reached.pose), position(target.pose)));
      const double o = norm(rotationBetween(rotation(target.pose), rotation(reached.pose)));
      if (d > tol_.cart_pos)
        report("target/" + std::to_string(m),
               moveName(m) + " ends " + num(d) + " m from its target position at " + when(t(i)));
      if (own_orientation && o > tol_.cart_ori)
        report(
            "target-ori/" + std::to_string(m),
            moveName(m) + " ends " + num(o) + " rad from its target orientation at " + when(t(i)));
    }
  }

  const PlanRecord& rec_;
  const std::vector<Sample>& run_;
  double h_;
  Tolerances tol_;
  std::vector<int> move_;
  std::vector<bool> active_;
  std::vector<int> partner_;  // per sample: the move it overlaps at a blended corner, or -1
  std::set<std::size_t> bad_;
  bool ended_ = false;
  Findings findings_{"trajectory audit: ", tol_.max_reports};
};

}  // namespace

std::vector<std::string> auditRun(const PlanRecord& record, const std::vector<Sample>& run,
                                  double cycle, const Tolerances& tol, RunDetail* detail) {
  Audit audit(record, run, cycle, tol);
  std::vector<std::string> findings = audit.check();
  if (detail) audit.describe(*detail);
  return findings;
}

std::vector<std::string> comparePreview(const std::vector<PathPoint>& preview, double step,
                                        const std::vector<Sample>& run, double cycle,
                                        const Tolerances& tol) {
  Findings findings("path preview: ", tol.max_reports);
  if (!(cycle > 0.0 && step > 0.0) || preview.empty() || run.empty()) return {};
  auto joints = [](const Sample& s) -> const RLJntArray* {
    if (s.point.point.type == JOINT) return &s.point.point.joint;
    return s.has_command ? &s.command : nullptr;
  };
  // Executed sample i is where the arm is at (i + 1) cycles; the last one holds the end.
  for (std::size_t k = 1; k < preview.size(); ++k) {
    const bool last = k + 1 == preview.size();
    const double at = last ? static_cast<double>(run.size()) * cycle : k * step;
    const double slot = at / cycle - 1.0;
    std::size_t i = run.size() - 1;
    if (!last) {
      const double nearest = std::round(slot);
      // Points between cycles have no executed counterpart to compare with.
      if (std::fabs(slot - nearest) > 1e-6 || nearest < 0.0) continue;
      if (nearest >= static_cast<double>(run.size())) {
        findings.add("beyond", "point " + std::to_string(k) + " at " + when(at) +
                                   " lies beyond the executed run, which ends at " +
                                   when(static_cast<double>(run.size()) * cycle));
        break;
      }
      i = static_cast<std::size_t>(nearest);
    }
    const PathPoint& p = preview[k];
    std::ostringstream finding;
    if (p.type == JOINT) {
      const RLJntArray* q = joints(run[i]);
      if (!q) continue;
      double worst = 0.0;
      std::size_t joint = 0;
      for (std::size_t j = 0; j < 6; ++j)
        if (std::fabs(p.joint[j] - (*q)[j]) > worst)
          worst = std::fabs(p.joint[j] - (*q)[j]), joint = j;
      if (worst > tol.preview_joint)
        finding << "joint " << joint + 1 << " at " << num(p.joint[joint]) << " rad, " << num(worst)
                << " rad from the executed " << num((*q)[joint]);
    } else if (p.type == CARTESIAN) {
      const RLPose& x = run[i].point.point.pose;
      const double d = norm(sub(position(p.pose), position(x)));
      const double o = norm(rotationBetween(rotation(p.pose), rotation(x)));
      if (d > tol.preview_pos || o > tol.preview_ori)
        finding << "tool " << num(d) << " m and " << num(o) << " rad from the executed pose";
    }
    if (finding.str().empty()) continue;
    findings.add(std::to_string(k), "point " + std::to_string(k) + (last ? " (the end)" : "") +
                                        " at " + when(at) + ": " + finding.str());
  }
  return findings.messages();
}

void Auditor::add(const TrajectoryPoint& point, int status, const RLJntArray* command) {
  Sample s;
  s.point = point;
  s.status = status;
  s.has_command = command != nullptr;
  if (command) s.command = *command;
  const auto last = recorder_.lastFetch();
  s.fetch = last.first;
  s.move = last.second;
  run_.push_back(s);
}

namespace {

// Suites whose callbacks trigger on points every conforming planner produces (the id of a queued
// move at an instant on the cycle grid within it). The process moves of SUITE_PLAN_COMPOSITE_MOVE
// wait for the ids 1.25 and 4.25, which no queued point carries, so a planner never meets them.
bool callbacksMustFire() {
  return runningIn({"SUITE_PLAN_BLEND_MOVE"});
}

}  // namespace

void Auditor::beforeCallback() {
  changes_before_ = recorder_.settingChanges();
}

void Auditor::afterCallback() {
  ++callbacks_;
  if (recorder_.settingChanges() != changes_before_) ++fired_;
}

void Auditor::finish() {
  if (done_) return;
  done_ = true;
  const PlanRecord record = recorder_.snapshot();
  RunDetail detail;
  std::vector<std::string> findings =
      auditRun(record, run_, cycle_, Tolerances(), trace::enabled() ? &detail : nullptr);
  if (callbacks_ > 0 && fired_ == 0 && callbacksMustFire()) {
    findings.push_back("trajectory audit: the run's callback saw " + std::to_string(callbacks_) +
                       " points and changed no planner setting: no point carried the time stamp "
                       "its trigger waits for");
    trace::finding(findings.back());
  }
  if (trace::enabled()) trace::run(record, run_, cycle_, detail);
  reportFailures(findings);
}

}  // namespace audit
}  // namespace ZEMO
