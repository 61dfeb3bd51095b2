#include "planning/look_ahead.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "planning/blend.h"
#include "planning/double_s.h"
#include "planning/planner.h"

namespace zemo {
namespace planning {

namespace {

constexpr int kMaxRampCycles = 400;
constexpr int kLimitTries = 16;  // lowerings of a corner speed that breaks a limit
constexpr double kLowering = 0.85;
constexpr int kBisections = 40;
constexpr int kMaxRebuilds = 400;  // lowerings while fitting the profiles to the cycle grid

double toolPerS(const Move& m) {
  return m.geometry.path->length() > 0.0 ? m.geometry.tool_length / m.geometry.path->length() : 0.0;
}

// Ramp of the path speed between 0 and u over t: a triangle of acceleration in phases
// first..first+2, rising when up, falling otherwise.
void writeRamp(JerkProfile& p, int first, double u, double t, bool up) {
  const double j = 4.0 * u / (t * t);
  p.duration[first] = 0.5 * t;
  p.jerk[first] = up ? j : -j;
  p.duration[first + 2] = 0.5 * t;
  p.jerk[first + 2] = up ? -j : j;
}

// Direction of the tool point at path parameter s; false where it does not translate.
bool toolDirection(const Move& m, double s, Eigen::Vector3d& d) {
  if (!m.geometry.path->cartesian()) return false;
  PoseSample x;
  m.geometry.path->poseAt(s, x);
  if (x.dp.norm() <= kNegligibleMotion) return false;
  d = x.dp.normalized();
  return true;
}

// The summed motion of a's falling ramp from speed ua and b's rising ramp to ub over n cycles
// keeps every joint and tool limit at 2 half + 1 points. Each ramp's jerk is constant on either
// half, so the joint and tool accelerations are smooth there: their derivatives (the jerks) come
// from second-order differences taken within the half. `resolved` tells whether the points follow
// the joint rates closely (near a singularity they change too fast for a coarse grid); it is not
// set when a limit is found broken on the way.
constexpr int kCoarseHalf = 8;      // points of a ramp half on the first look, at least
constexpr int kCoarseStep = 2;      // cycles between them at most (a long ramp hides peaks)
constexpr int kDenseHalf = 80;      // at most, where the coarse look does not resolve the rates
constexpr double kResolved = 0.02;  // of a limit: what the rates may miss their trapezoid by
constexpr double kPredictionMiss = 1e-3;  // [rad] joints against their prediction from the last

// a's falling ramp from path speed ua and b's rising ramp to ub over time t, which end and start
// together at the corner.
struct Ramps {
  JerkProfile a, b;
};

Ramps cornerRamps(const Move& a, double ua, double ub, double t) {
  Ramps r;
  r.a.start = MotionState{a.geometry.path->length() - 0.5 * ua * t, ua, 0.0};
  writeRamp(r.a, 0, ua, t, false);
  writeRamp(r.b, 0, ub, t, true);
  return r;
}

// Runs f with the moves' own joints (kept while a tool move is followed alongside a joint move)
// put at the corner and restored afterwards.
template <typename F>
auto atCornerJoints(Move& a, Move& b, F&& f) {
  const JointVector qa_saved = a.exec.q_path, qb_saved = b.exec.q_path;
  a.exec.q_path = a.geometry.q_end;
  b.exec.q_path = b.geometry.q_start;
  const auto result = f();
  a.exec.q_path = qa_saved;
  b.exec.q_path = qb_saved;
  return result;
}

bool rampsWithinLimits(Move& a, double ua, Move& b, double ub, int n, double cycle, int half,
                       const AxisLimits& limits, bool& resolved) {
  const int samples = 2 * half;
  const double t = n * cycle;
  const Ramps ramps = cornerRamps(a, ua, ub, t);
  const JerkProfile &pa = ramps.a, &pb = ramps.b;
  const LimitChecks checks = limitChecks(a, b);
  const double h = t / samples;
  std::array<Vector6d, 2 * kDenseHalf + 1> qdd, xdd;
  resolved = true;
  // The jerk at point p of the half from `first`: the slope there of the parabola through the
  // accelerations at c - 1, c, c + 1 (c = p inside the half, its neighbour at an end).
  auto jerkWithinLimits = [&](int first, int p) {
    const int c = std::clamp(p, first + 1, first + half - 1);
    const double w = static_cast<double>(p - c);
    auto slope = [&](const std::array<Vector6d, 2 * kDenseHalf + 1>& f) -> Vector6d {
      return (0.5 * (f[c + 1] - f[c - 1]) + w * (f[c + 1] - 2.0 * f[c] + f[c - 1])) / h;
    };
    RateMagnitudes r;
    r.j = slope(qdd).cwiseAbs();
    const Vector6d xddd = slope(xdd);
    r.translation[2] = xddd.head<3>().norm();
    r.rotation[2] = xddd.tail<3>().norm();
    return withinLimits(r, limits, checks);
  };
  // The points, checked as they come (a corner that breaks a limit mostly does so early); the
  // jerks of each half from its points only (the ramps' jerks change sign between the halves).
  JointVector seed = a.geometry.q_end, qd_prev;
  TrajectorySample s;
  bool ok = true;
  for (int k = 0; k <= samples && ok; ++k) {
    blendedSample(a, pa.at(k * h), b, pb.at(k * h), seed, s);
    // Joints far from their prediction: another branch, or rates that bend within the step.
    if (k > 0 && (s.q - seed).cwiseAbs().maxCoeff() > kPredictionMiss) resolved = false;
    // The joint speeds follow the trapezoid of their accelerations between neighbours.
    if (k > 0 && ((s.qd - qd_prev - 0.5 * h * (s.qdd + qdd[k - 1])).cwiseAbs().array() >
                  kResolved * limits.jv.array())
                     .any())
      resolved = false;
    // The next joints predicted from these: the inverse kinematics then converges in a step.
    seed = s.q + (s.qd + 0.5 * h * s.qdd) * h;
    qd_prev = s.qd;
    qdd[k] = s.qdd;
    xdd[k] = s.xdd;
    RateMagnitudes r;
    r.v = s.qd.cwiseAbs();
    r.a = s.qdd.cwiseAbs();
    r.translation = {s.xd.head<3>().norm(), s.xdd.head<3>().norm(), 0.0};
    r.rotation = {s.xd.tail<3>().norm(), s.xdd.tail<3>().norm(), 0.0};
    ok = withinLimits(r, limits, checks);
    // The jerks whose points have all their neighbours now.
    const int first = k > half ? half : 0;
    if (ok && k >= first + 2) {
      ok = (k > first + 2 || jerkWithinLimits(first, first)) && jerkWithinLimits(first, k - 1) &&
           (k < first + half || jerkWithinLimits(first, k));
    }
  }
  return ok;
}

// The same, on points that resolve the joint rates: the coarse ones (at least 2 kCoarseHalf, at
// most kCoarseStep cycles apart), or one every half cycle (at most 2 kDenseHalf) where those do
// not.
bool rampsWithinLimits(Move& a, double ua, Move& b, double ub, int n, double cycle,
                       const AxisLimits& limits) {
  bool resolved = true;
  const int dense = std::min(n, kDenseHalf);
  const int coarse = std::max(std::min((n + kCoarseStep - 1) / kCoarseStep, dense), kCoarseHalf);
  return atCornerJoints(a, b, [&] {
    if (!rampsWithinLimits(a, ua, b, ub, n, cycle, coarse, limits, resolved)) return false;
    return resolved || dense <= coarse ||
           rampsWithinLimits(a, ua, b, ub, n, cycle, dense, limits, resolved);
  });
}

// Two tool moves on lines or arcs run through their corner smoothly on either half of the ramps
// (their jerks change sign only in the middle), so the summed motion is checked there on
// polynomials through exact set-points: per joint a quintic through the joints and their first
// two derivatives at both ends of a piece, per tool twist component a quintic through the twist,
// its derivative and its jerk (the tool motion is known in closed form; its jerk comes from a
// difference over a microsecond). A speed is tried on one piece per half, three inverse
// kinematics; one that passes, on two pieces per half through the set-points in the middle of
// each half as well. The error of a quintic through both ends' first three terms is
// c t^3 (h - t)^3 to leading order, so that of the half's piece at its middle bounds the error of
// the quarter pieces everywhere (a sixteenth of it in the acceleration, an eighth in the jerk):
// twice that bound is added to the rates checked, and the pieces are trusted only while it stays
// within kInterpolationMargin of every limit (the exact check runs where it does not).
constexpr double kInterpolationMargin = 0.01;
constexpr int kPolynomialPointsMin = 8;  // checked per piece (one a cycle, at most kDenseHalf)
constexpr double kJerkStep = 1e-6;       // [s] of the tool's jerk by a difference
constexpr int kPolynomialTries = 8;      // speeds tried on the polynomials before the exact check
constexpr double kPolynomialLowering = 0.97;  // of a speed that fails, at least
constexpr double kPolynomialAim = 0.995;  // of the speed at which its worst rate meets the limit
constexpr double kPolynomialClose = 0.9;  // worst share of a limit that ends the search
constexpr double kEstimateAim = 0.985;    // the same for the estimate without inverse kinematics

bool analyticPath(const Segment& s) {
  return dynamic_cast<const CartesianLine*>(&s) || dynamic_cast<const CartesianArc*>(&s);
}

// A quintic on [0, h] per component through value, rate and its derivative at both ends, kept as
// the coefficients of its value and first three derivatives (the scans evaluate them by Horner's
// rule, with no factor per point).
struct Quintic {
  std::array<std::array<Vector6d, 6>, 4> d;  // d[k][m]: of t^m in the k-th derivative

  void fit(double h, const Vector6d& p0, const Vector6d& v0, const Vector6d& a0, const Vector6d& p1,
           const Vector6d& v1, const Vector6d& a1) {
    const Vector6d e = p1 - p0 - v0 * h - 0.5 * a0 * h * h;
    const Vector6d ev = v1 - v0 - a0 * h;
    const Vector6d ea = a1 - a0;
    const double h2 = h * h, h3 = h2 * h;
    std::array<Vector6d, 6>& c = d[0];
    c[0] = p0;
    c[1] = v0;
    c[2] = 0.5 * a0;
    c[3] = (10.0 * e - 4.0 * h * ev + 0.5 * h2 * ea) / h3;
    c[4] = (-15.0 * e + 7.0 * h * ev - h2 * ea) / (h3 * h);
    c[5] = (6.0 * e - 3.0 * h * ev + 0.5 * h2 * ea) / (h3 * h2);
    for (int k = 1; k < 4; ++k) {
      for (int m = 0; m + k < 6; ++m) d[k][m] = static_cast<double>(m + 1) * d[k - 1][m + 1];
    }
  }
  // The k-th derivative at t.
  template <int k>
  Vector6d at(double t) const {
    Vector6d f = d[k][5 - k];
    for (int m = 4 - k; m >= 0; --m) f = f * t + d[k][m];
    return f;
  }
  Vector6d value(double t) const { return at<0>(t); }
  Vector6d rate(double t) const { return at<1>(t); }
  Vector6d second(double t) const { return at<2>(t); }
};

// The exact set-point of the corner at one instant: joints, tool twist, their derivatives and the
// tool's jerk (in the middle of the ramps, where it steps, before and after).
struct Node {
  JointVector q, qd, qdd;
  Vector6d xd, xdd, xddd, xddd_before;
};

// The joints' and the tool twist's polynomials over one piece of the ramps.
struct Piece {
  Quintic joints, tool;
};

// The joints near the corner as a quadratic in a's path parameter back from its end (alpha) and
// b's from its start (beta), from the joint rates at the corner along either path and along both
// at once (whose composed rotation adds the turn of one path's rate by the other's): the seeds
// of the inverse kinematics, and a first estimate of the joint rates at a speed.
struct CornerJoints {
  JointVector q, da, db, daa, dab, dbb;

  CornerJoints(const Move& a, const PoseSample& b_start) {
    const Chain& chain = a.chain();
    PoseSample xa;
    a.geometry.path->poseAt(a.geometry.path->length(), xa);
    Vector6d ta, taa, tb, tbb, tab;
    ta << -xa.dp, -xa.w;
    taa << xa.ddp, xa.dw;
    tb << b_start.dp, b_start.w;
    tbb << b_start.ddp, b_start.dw;
    tab << Eigen::Vector3d::Zero(), b_start.w.cross(-xa.w);
    q = a.geometry.q_end;
    FrameArray T;
    forwardFrames(chain.dh, q, T);
    const JointRates rates(chain, T);
    rates.solve(ta, taa, da, daa);
    rates.solve(tb, tbb, db, dbb);
    JointVector d, dd;
    rates.solve(ta + tb, taa + tbb + tab, d, dd);
    dab = 0.5 * (dd - daa - dbb);
  }

  JointVector at(double alpha, double beta) const {
    return q + da * alpha + db * beta + 0.5 * (daa * alpha * alpha + dbb * beta * beta) +
           dab * alpha * beta;
  }

  // Joint rates where alpha and beta move with {value, rate, acceleration, jerk} each.
  void rates(const std::array<double, 4>& al, const std::array<double, 4>& be,
             RateMagnitudes& r) const {
    const JointVector ga = da + daa * al[0] + dab * be[0], gb = db + dab * al[0] + dbb * be[0];
    r.v = r.v.cwiseMax((ga * al[1] + gb * be[1]).cwiseAbs());
    r.a = r.a.cwiseMax((ga * al[2] + gb * be[2] + daa * al[1] * al[1] + 2.0 * dab * al[1] * be[1] +
                        dbb * be[1] * be[1])
                           .cwiseAbs());
    r.j = r.j.cwiseMax(
        (ga * al[3] + gb * be[3] +
         3.0 * (daa * al[1] * al[2] + dab * (al[1] * be[2] + al[2] * be[1]) + dbb * be[1] * be[2]))
            .cwiseAbs());
  }
};

// A tool path near the corner to third order in its path parameter's offset from there: point
// and angular rate per unit s and their derivatives (the third by a difference of the second).
struct PathNearCorner {
  Eigen::Vector3d p1, p2, p3, w1, w2, w3;

  PathNearCorner(const Segment& path, double s, double side) {
    const double ds = side * kJerkStep * std::max(path.length(), 1e-9);
    PoseSample x, next;
    path.poseAt(s, x);
    path.poseAt(s + ds, next);
    p1 = x.dp;
    p2 = x.ddp;
    p3 = (next.ddp - x.ddp) / ds;
    w1 = x.w;
    w2 = x.dw;
    w3 = (next.dw - x.dw) / ds;
  }

  // Translation and angular velocity, acceleration and jerk where the offset moves with
  // {value, rate, acceleration, jerk}.
  void motion(const std::array<double, 4>& o, std::array<Eigen::Vector3d, 3>& p,
              std::array<Eigen::Vector3d, 3>& w) const {
    auto along = [&o](const Eigen::Vector3d& f1, const Eigen::Vector3d& f2,
                      const Eigen::Vector3d& f3, std::array<Eigen::Vector3d, 3>& out) {
      const Eigen::Vector3d g1 = f1 + o[0] * (f2 + 0.5 * o[0] * f3), g2 = f2 + o[0] * f3;
      out[0] = g1 * o[1];
      out[1] = g2 * o[1] * o[1] + g1 * o[2];
      out[2] = f3 * o[1] * o[1] * o[1] + 3.0 * g2 * o[1] * o[2] + g1 * o[3];
    };
    along(p1, p2, p3, p);
    along(w1, w2, w3, w);
  }
};

class PolynomialCheck {
 public:
  PolynomialCheck(Move& a, Move& b, const AxisLimits& limits)
      : a_(a),
        b_(b),
        limits_(limits),
        checks_(limitChecks(a, b)),
        b_start_(startPose(b)),
        joints_(a, b_start_),
        tool_a_(*a.geometry.path, a.geometry.path->length(), -1.0),
        tool_b_(*b.geometry.path, 0.0, 1.0) {
    margin_ = scaled(limits, kInterpolationMargin, kInterpolationMargin);
  }

  // The share of their limits the rates take at path speeds ua and ub over n cycles, by the
  // corner's quadratic and the paths near the corner (no inverse kinematics).
  double estimatedRatio(double ua, double ub, int n, double cycle) const {
    const double t = n * cycle;
    const Ramps ramps = cornerRamps(a_, ua, ub, t);
    const double length = a_.geometry.path->length();
    RateMagnitudes r;
    for (int i = 0; i <= 2 * kPolynomialPointsMin; ++i) {
      // Just inside each half at its ends, for the jerk of that half.
      const double ti = std::clamp(t * i / (2 * kPolynomialPointsMin), 1e-9 * t, (1.0 - 1e-9) * t);
      const MotionState sa = ramps.a.at(ti), sb = ramps.b.at(ti);
      const double ja = jerkAt(ramps.a, ti), jb = jerkAt(ramps.b, ti);
      joints_.rates({length - sa.p, -sa.v, -sa.a, -ja}, {sb.p, sb.v, sb.a, jb}, r);
      std::array<Eigen::Vector3d, 3> pa, wa, pb, wb;
      tool_a_.motion({sa.p - length, sa.v, sa.a, ja}, pa, wa);
      tool_b_.motion({sb.p, sb.v, sb.a, jb}, pb, wb);
      // b's turn carries a's angular rate along (blendedToolMotion).
      const std::array<Eigen::Vector3d, 3> w{wa[0] + wb[0], wa[1] + wb[1] + wb[0].cross(wa[0]),
                                             wa[2] + wb[2] + 2.0 * wb[0].cross(wa[1]) +
                                                 wb[1].cross(wa[0]) +
                                                 wb[0].cross(wb[0].cross(wa[0]))};
      for (int k = 0; k < 3; ++k) {
        r.translation[k] = std::max(r.translation[k], (pa[k] + pb[k]).norm());
        r.rotation[k] = std::max(r.rotation[k], w[k].norm());
      }
    }
    return limitRatio(r, limits_, checks_);
  }

  // The largest share of its limit (less the margin) a rate takes over the ramps at path speeds
  // ua and ub over n cycles, on one piece per half.
  double worstRatio(double ua, double ub, int n, double cycle) {
    n_ = n;
    h_ = 0.5 * n * cycle;
    ramps_ = cornerRamps(a_, ua, ub, 2.0 * h_);
    const double length = a_.geometry.path->length();
    for (int k = 0; k <= 4; k += 2) {
      const double t = 0.5 * k * h_;
      exact(k, joints_.at(length - ramps_.a.at(t).p, ramps_.b.at(t).p));
    }
    for (int k = 0; k < 2; ++k) fit(halves_[k], h_, 2 * k, 2 * k + 2);
    return ratioOn(halves_.data(), 2, h_, nullptr);
  }

  // The same on two pieces per half, through the set-points in the middle of each half as well;
  // infinite when the pieces' error is not known to be within the margin.
  double refinedRatio() {
    const double q = 0.5 * h_;
    for (int k = 0; k < 2; ++k) {
      const Node& mid = exact(2 * k + 1, halves_[k].joints.value(q));
      // Bounds of the quarter pieces' errors from what the half's piece misses in its middle
      // (the leading error term's extremes; twice that).
      const Quintic &joints = halves_[k].joints, &tool = halves_[k].tool;
      const Vector6d ea = (joints.second(q) - mid.qdd).cwiseAbs() / 16.0;
      RateMagnitudes e;
      e.v = (joints.rate(q) - mid.qd).cwiseAbs() / 16.0 + 0.25 * q * ea;
      e.a = 2.0 * ea;
      e.j = (32.0 / q) * ea;
      for (int part = 0; part < 2; ++part) {
        const double ex = (tool.value(q) - mid.xd).segment<3>(3 * part).norm() / 64.0;
        const double exx = (tool.rate(q) - mid.xdd).segment<3>(3 * part).norm() / 32.0;
        std::array<double, 3>& m = part == 0 ? e.translation : e.rotation;
        m = {2.0 * ex, 2.0 * (exx + 3.0 / q * ex), 2.0 * (24.0 / (q * q) * ex + 8.0 / q * exx)};
      }
      if (!withinLimits(e, margin_, checks_)) return HUGE_VAL;
      errors_[k] = e;
    }
    for (int k = 0; k < 4; ++k) fit(quarters_[k], q, k, k + 1);
    return ratioOn(quarters_.data(), 4, q, errors_.data());
  }

 private:
  static PoseSample startPose(const Move& m) {
    PoseSample x;
    m.geometry.path->poseAt(0.0, x);
    return x;
  }

  // Node k of the ramps (k quarters of them from their start), its inverse kinematics from seed.
  const Node& exact(int k, const JointVector& seed) {
    const double t = 0.5 * k * h_;
    Node& out = nodes_[k];
    TrajectorySample s;
    blendedToolSample(a_, ramps_.a.at(t), b_, ramps_.b.at(t), b_start_, seed, s);
    out.q = s.q;
    out.qd = s.qd;
    out.qdd = s.qdd;
    out.xd = s.xd;
    out.xdd = s.xdd;
    out.xddd = out.xddd_before = toolJerk(t, k == 4 ? -1.0 : 1.0, s.xdd);
    if (k == 2) out.xddd_before = toolJerk(t, -1.0, s.xdd);
    return out;
  }

  // The tool's jerk at t from xdd there and at a microsecond after (side 1) or before (-1).
  Vector6d toolJerk(double t, double side, const Vector6d& xdd) const {
    Eigen::Isometry3d T;
    Vector6d xd, xdd_next;
    const double dt = side * kJerkStep;
    blendedToolMotion(a_, ramps_.a.at(t + dt), b_, ramps_.b.at(t + dt), b_start_, T, xd, xdd_next);
    return (xdd_next - xdd) / dt;
  }

  // The joints' and the tool's pieces from node i to node j over time h.
  void fit(Piece& p, double h, int i, int j) const {
    const Node &n0 = nodes_[i], &n1 = nodes_[j];
    p.joints.fit(h, n0.q, n0.qd, n0.qdd, n1.q, n1.qd, n1.qdd);
    p.tool.fit(h, n0.xd, n0.xdd, n0.xddd, n1.xd, n1.xdd, j == 2 ? n1.xddd_before : n1.xddd);
  }

  // The worst share of a limit over the pieces, with the error bounds of each half (if any) added
  // to the rates.
  double ratioOn(const Piece* pieces, int count, double h, const RateMagnitudes* errors) const {
    // A first look on the halves; one a cycle on the quarters.
    const int points = count == 2 ? kPolynomialPointsMin
                                  : std::clamp(n_ / count, kPolynomialPointsMin, kDenseHalf);
    double worst = 0.0;
    for (int k = 0; k < count; ++k) {
      // The largest magnitudes over the piece's points, then their share of the limits.
      RateMagnitudes r;
      for (int i = 0; i <= points; ++i) {
        const double t = h * i / points;
        const Quintic &q = pieces[k].joints, &x = pieces[k].tool;
        r.v = r.v.cwiseMax(q.at<1>(t).cwiseAbs());
        r.a = r.a.cwiseMax(q.at<2>(t).cwiseAbs());
        r.j = r.j.cwiseMax(q.at<3>(t).cwiseAbs());
        const Vector6d xd = x.at<0>(t), xdd = x.at<1>(t), xddd = x.at<2>(t);
        // Squared norms here, their roots once per piece.
        for (int part = 0; part < 2; ++part) {
          std::array<double, 3>& m = part == 0 ? r.translation : r.rotation;
          m[0] = std::max(m[0], xd.segment<3>(3 * part).squaredNorm());
          m[1] = std::max(m[1], xdd.segment<3>(3 * part).squaredNorm());
          m[2] = std::max(m[2], xddd.segment<3>(3 * part).squaredNorm());
        }
      }
      for (int i = 0; i < 3; ++i) {
        r.translation[i] = std::sqrt(r.translation[i]);
        r.rotation[i] = std::sqrt(r.rotation[i]);
      }
      if (errors) {
        const RateMagnitudes& e = errors[2 * k / count];
        r.v += e.v;
        r.a += e.a;
        r.j += e.j;
        for (int i = 0; i < 3; ++i) {
          r.translation[i] += e.translation[i];
          r.rotation[i] += e.rotation[i];
        }
      }
      worst = std::max(worst, limitRatio(r, limits_, checks_));
    }
    return worst;
  }

  Move &a_, &b_;
  const AxisLimits& limits_;
  const LimitChecks checks_;
  AxisLimits margin_;  // the largest error bound trusted
  const PoseSample b_start_;
  const CornerJoints joints_;
  const PathNearCorner tool_a_, tool_b_;
  int n_ = 0;
  double h_ = 0.0;  // [s] half of the ramps
  Ramps ramps_;
  std::array<Node, 5> nodes_;
  std::array<Piece, 2> halves_;
  std::array<Piece, 4> quarters_;
  std::array<RateMagnitudes, 2> errors_;  // bounds of the quarter pieces' errors, per half
};

struct Corner {
  double v = 0.0;  // [m/s] tool speed
  int cycles = 0;  // ramp duration
};

// The fastest corner between a and b: over the ramp durations, the highest tool speed whose
// ramps fit the radius, the path speed limits of both moves and the tool's acceleration and jerk
// for the turn; then lowered until the summed motion keeps every limit.
Corner cornerCap(const WindowMove& wa, const WindowMove& wb, double cycle) {
  Corner c;
  Move& a = *wa.move;
  Move& b = *wb.move;
  if (wa.plain || wb.plain) return c;
  const double radius = cornerRadius(a, b);
  const double ta = toolPerS(a), tb = toolPerS(b);
  if (radius <= 0.0 || ta <= kNegligibleMotion || tb <= kNegligibleMotion) return c;
  const AxisLimits& limits = wa.corner_limits;
  const double v_path = std::min(ta * wa.lim.v, tb * wb.lim.v);
  // The tool accelerates by v r'(t) (d_b - d_a): |d_b - d_a| is 2 sin(theta / 2).
  Eigen::Vector3d da, db;
  const double turn = toolDirection(a, a.geometry.path->length(), da) && toolDirection(b, 0.0, db)
                          ? (db - da).norm()
                          : 2.0;
  // Per ramp duration t the tool's acceleration allows a * t and its jerk j * t^2.
  double a_t = HUGE_VAL, j_t2 = HUGE_VAL;
  if (turn > kNegligibleMotion && a.request().timed != TimedMotion::Rotation &&
      b.request().timed != TimedMotion::Rotation) {
    a_t = limits.ca[0] / (2.0 * turn);
    j_t2 = limits.cj[0] / (4.0 * turn);
  }
  // Turning rates do not cancel in general: each ramp keeps the rotation limits on its own.
  for (const double turn_per_m : {a.geometry.rates.rotation / ta, b.geometry.rates.rotation / tb}) {
    if (turn_per_m > kNegligibleMotion) {
      a_t = std::min(a_t, 0.5 * limits.ca[1] / (2.0 * turn_per_m));
      j_t2 = std::min(j_t2, 0.5 * limits.cj[1] / (4.0 * turn_per_m));
    }
  }
  for (int n = 1; n <= kMaxRampCycles; ++n) {
    const double t = n * cycle;
    if (radius / t <= c.v) break;
    const double v = std::min({radius / t, v_path, a_t * t, j_t2 * t * t});
    if (v > c.v) c = Corner{v, n};
  }
  double known = 0.0;  // a speed found to keep the limits
  if (a.geometry.path->cartesian() && b.geometry.path->cartesian() &&
      analyticPath(*a.geometry.path) && analyticPath(*b.geometry.path)) {
    // The first speed tried is the fastest (a process speed is kept through its corners) or,
    // where the estimate without inverse kinematics exceeds a limit, lowered by that much. One
    // that fails is lowered as if its worst rate grew in proportion to the speed; between the
    // fastest that passed and the slowest that failed (or the estimate), as the power of the
    // speed the two show (rates grow faster than the speed where the paths bend within short
    // ramps).
    PolynomialCheck check(a, b, limits);
    double v = c.v;
    double r_pass = 0.0, v_fail = 0.0, r_fail = 0.0;
    if (const double estimate = check.estimatedRatio(v / ta, v / tb, c.cycles, cycle);
        estimate > 1.0) {
      v_fail = v;
      r_fail = estimate;
      v *= kEstimateAim / estimate;
    }
    bool resolved = true;
    for (int k = 0; k < kPolynomialTries && v > 0.0; ++k) {
      double ratio = check.worstRatio(v / ta, v / tb, c.cycles, cycle);
      if (ratio <= 1.0) ratio = check.refinedRatio();
      if (ratio == HUGE_VAL) {
        resolved = false;  // the polynomials do not resolve the motion: the exact check from here
        c.v = v;
        break;
      }
      if (ratio <= 1.0) {
        known = v;
        r_pass = ratio;
        if (v_fail == 0.0 || ratio >= kPolynomialClose) break;
      } else {
        v_fail = v;
        r_fail = ratio;
      }
      if (known == 0.0) {
        v *= std::min(kPolynomialLowering, kPolynomialAim / ratio);
      } else {
        const double power = std::max(1.0, std::log(r_fail / r_pass) / std::log(v_fail / known));
        v = known * std::pow(kPolynomialAim / r_pass, 1.0 / power);
        if (!(v > known && v < v_fail)) break;
      }
    }
    if (resolved) {
      c.v = known;
      return known > 0.0 ? c : Corner{};
    }
  }
  for (int k = 0; k < kLimitTries && c.v > known; ++k, c.v *= kLowering) {
    if (rampsWithinLimits(a, c.v / ta, b, c.v / tb, c.cycles, cycle, limits)) return c;
  }
  c.v = known;
  return known > 0.0 ? c : Corner{};
}

double middleLength(const WindowMove& w, const CornerPlan& p, double cycle, double& u0,
                    double& u1) {
  const double tl = toolPerS(*w.move);
  u0 = p.v_in > 0.0 ? std::min(p.v_in / tl, w.lim.v) : 0.0;
  u1 = p.v_out > 0.0 ? std::min(p.v_out / tl, w.lim.v) : 0.0;
  return w.move->geometry.path->length() - 0.5 * u0 * p.n_in * cycle - 0.5 * u1 * p.n_out * cycle;
}

// The move can change from its entry to its exit speed between its ramps (braking only: a
// higher exit speed counts as reachable).
bool fits(const WindowMove& w, const CornerPlan& p, double cycle, bool braking_only) {
  double u0, u1;
  const double length = middleLength(w, p, cycle, u0, u1);
  if (length < 0.0) return false;
  if (braking_only && u1 >= u0) return true;
  JerkProfile unused;
  return planDoubleS(length, u0, u1, w.lim, unused);
}

// Lowers `v` (a corner speed of plan p, changed in place) to the highest value in [0, v] at
// which the move fits; false when it does not fit even at 0.
bool lowerToFit(const WindowMove& w, CornerPlan& p, double& v, double cycle, bool braking_only) {
  if (fits(w, p, cycle, braking_only)) return true;
  const double hi0 = v;
  v = 0.0;
  if (!fits(w, p, cycle, braking_only)) return false;
  double lo = 0.0, hi = hi0;
  for (int i = 0; i < kBisections; ++i) {
    v = 0.5 * (lo + hi);
    (fits(w, p, cycle, braking_only) ? lo : hi) = v;
  }
  v = lo;
  return true;
}

// The profile of a move with its ramps, the middle on the cycle grid; false if none exists.
bool buildProfile(const WindowMove& w, const CornerPlan& p, double cycle, JerkProfile& out) {
  const Move& m = *w.move;
  if (w.plain)
    return planPathProfile(m.geometry.path->length(), w.lim, m.request().duration, cycle, out);
  double u0, u1;
  const double length = middleLength(w, p, cycle, u0, u1);
  JerkProfile fastest, middle;
  if (length < 0.0 || !planDoubleS(length, u0, u1, w.lim, fastest)) return false;
  const double duration = ceilToCycle(fastest.totalDuration(), cycle);
  if (duration <= fastest.totalDuration())
    middle = fastest;
  else if (!planDoubleSInDuration(length, u0, u1, w.lim, duration, middle))
    return false;
  out = JerkProfile{};
  if (u0 > 0.0) writeRamp(out, 0, u0, p.n_in * cycle, true);
  for (int i = 0; i < 7; ++i) {
    out.duration[3 + i] = middle.duration[i];
    out.jerk[3 + i] = middle.jerk[i];
  }
  if (u1 > 0.0) writeRamp(out, 10, u1, p.n_out * cycle, false);
  return true;
}

}  // namespace

bool cacheCorner(const WindowMove& a, const WindowMove& b, double cycle, long generation) {
  Move& m = *b.move;
  if (m.corner.from == a.move->serial && m.corner.generation == generation) return false;
  const Corner c = cornerCap(a, b, cycle);
  m.corner.from = a.move->serial;
  m.corner.generation = generation;
  m.corner.v = c.v;
  m.corner.cycles = c.cycles;
  return true;
}

bool planWindow(WindowMove* window, std::size_t n, WindowScratch& scratch, double v_in,
                int cycles_in, double cycle, long generation, long& corners_found) {
  if (n == 0) return true;
  std::vector<CornerPlan>& plan = scratch.plan;
  plan.assign(n, CornerPlan{});
  plan[0].v_in = cycles_in > 0 ? v_in : 0.0;
  plan[0].n_in = cycles_in > 0 ? cycles_in : 0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    Move& b = *window[k + 1].move;
    if (cacheCorner(window[k], window[k + 1], cycle, generation)) ++corners_found;
    plan[k].v_out = plan[k + 1].v_in = b.corner.v;
    plan[k].n_out = plan[k + 1].n_in = b.corner.v > 0.0 ? b.corner.cycles : 0;
  }
  // Backward: each move can brake from its entry to its exit speed.
  for (std::size_t k = n - 1; k >= 1; --k) {
    if (!lowerToFit(window[k], plan[k], plan[k].v_in, cycle, true)) plan[k].v_in = 0.0;
    plan[k - 1].v_out = plan[k].v_in;
  }
  // Forward, with the profiles: each exit speed is reachable from the entry speed, and the
  // middle fits the cycle grid (otherwise the corner is lowered, or the one before it).
  std::vector<JerkProfile>& profiles = scratch.profiles;
  profiles.assign(n, JerkProfile{});
  int rebuilds = 0;
  for (std::size_t k = 0; k < n;) {
    CornerPlan& p = plan[k];
    const bool fitted = window[k].plain || lowerToFit(window[k], p, p.v_out, cycle, false);
    if (k + 1 < n) plan[k + 1].v_in = p.v_out;
    if (fitted && buildProfile(window[k], p, cycle, profiles[k])) {
      ++k;
      continue;
    }
    if (++rebuilds > kMaxRebuilds) return false;
    // Lower the exit speed, or once it is zero, the entry speed (the move before is redone).
    double& lower = p.v_out > 0.0 ? p.v_out : p.v_in;
    if (&lower == &p.v_in && k == 0) return false;
    lower = lower > 1e-6 ? lower * 0.7 : 0.0;
    if (&lower == &p.v_out) {
      if (k + 1 < n) plan[k + 1].v_in = lower;
    } else {
      plan[k - 1].v_out = lower;
      --k;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    Move& m = *window[k].move;
    const CornerPlan& p = plan[k];
    m.plan.profile = profiles[k];
    m.plan.duration = m.plan.profile.totalDuration();
    m.exec.profile = m.plan.profile;
    m.plan.ramp_in_cycles = p.v_in > 0.0 ? p.n_in : 0;
    m.plan.ramp_out_cycles = p.v_out > 0.0 ? p.n_out : 0;
    m.plan.corner_in_v = m.plan.ramp_in_cycles > 0 ? p.v_in : 0.0;
    m.plan.corner_out_v = m.plan.ramp_out_cycles > 0 ? p.v_out : 0.0;
    m.plan.overlap_cycles = m.plan.ramp_in_cycles;
    m.plan.look_ahead = !window[k].plain;
  }
  return true;
}

}  // namespace planning
}  // namespace zemo
