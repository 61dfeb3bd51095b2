#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "planning/double_s.h"
#include "planning/jerk_profile.h"
#include "planning/online_generator.h"
#include "planning/path_timing.h"

namespace zemo {
namespace planning {
namespace {

constexpr double kRel = 1e-9;

std::string describe(const MotionLimits& l) {
  std::ostringstream os;
  os.precision(17);
  os << "limits{v=" << l.v << ", a=" << l.a << ", j=" << l.j << "}";
  return os.str();
}

std::string describe(const MotionState& s) {
  std::ostringstream os;
  os.precision(17);
  os << "{p=" << s.p << ", v=" << s.v << ", a=" << s.a << "}";
  return os.str();
}

// Worst excess over a limit seen by the sweeps, relative to the limit.
struct Worst {
  double v = 0.0, a = 0.0, j = 0.0, end = 0.0;
  void report(const char* name) const {
    std::printf("[ %s ] worst relative excess: v %.3g, a %.3g, j %.3g; worst end error %.3g\n",
                name, v, a, j, end);
  }
};

double excess(double value, double limit) {
  return std::max(0.0, std::fabs(value) / limit - 1.0);
}

// Every property a profile must have whatever planned it. Empty when it holds, else what failed.
// Extremes of a and v lie at phase joints or, for v, where a crosses zero inside a phase.
std::string checkProfile(const JerkProfile& prof, const MotionState& start,
                         const MotionState& target, double end_scale, const MotionLimits& lim,
                         double v_bound, double a_bound, Worst& worst, bool monotone = false) {
  std::ostringstream err;
  err.precision(17);
  MotionState s = prof.start;
  if (s.p != start.p || s.v != start.v || s.a != start.a)
    err << "starts at " << describe(s) << " not " << describe(start) << "; ";
  double v_seen = std::fabs(s.v), a_seen = std::fabs(s.a), j_seen = 0.0, v_min = s.v;
  for (int i = 0; i < JerkProfile::kMaxPhases; ++i) {
    const double d = prof.duration[i], jk = prof.jerk[i];
    if (!std::isfinite(d) || !std::isfinite(jk) || d < 0.0)
      err << "phase " << i << " duration " << d << " jerk " << jk << "; ";
    if (d > 0.0) j_seen = std::max(j_seen, std::fabs(jk));
    if (jk != 0.0) {
      const double t_flat = -s.a / jk;
      if (t_flat > 0.0 && t_flat < d) {
        const MotionState m = advance(s, jk, t_flat);
        v_seen = std::max(v_seen, std::fabs(m.v));
        v_min = std::min(v_min, m.v);
      }
    }
    s = advance(s, jk, d);
    v_seen = std::max(v_seen, std::fabs(s.v));
    v_min = std::min(v_min, s.v);
    a_seen = std::max(a_seen, std::fabs(s.a));
  }
  const MotionState e = prof.end();
  if (!std::isfinite(e.p) || !std::isfinite(e.v) || !std::isfinite(e.a) ||
      !std::isfinite(prof.totalDuration()))
    err << "not finite; ";
  const double end_err =
      std::max({std::fabs(e.p - target.p) / end_scale, std::fabs(e.v - target.v) / v_bound,
                std::fabs(e.a - target.a) / a_bound});
  worst.end = std::max(worst.end, end_err);
  if (!(end_err <= kRel)) err << "ends at " << describe(e) << " not " << describe(target) << "; ";
  worst.v = std::max(worst.v, excess(v_seen, v_bound));
  worst.a = std::max(worst.a, excess(a_seen, a_bound));
  worst.j = std::max(worst.j, excess(j_seen, lim.j));
  if (excess(v_seen, v_bound) > kRel) err << "|v| reaches " << v_seen << "; ";
  if (excess(a_seen, a_bound) > kRel) err << "|a| reaches " << a_seen << "; ";
  if (excess(j_seen, lim.j) > kRel) err << "|j| reaches " << j_seen << "; ";
  if (monotone && v_min < -kRel * lim.v) err << "moves backwards, v down to " << v_min << "; ";
  return err.str();
}

// Limits and lengths spread over many decades, with the boundary values drawn often.
struct Sampler {
  std::mt19937_64 rng;
  explicit Sampler(unsigned seed) : rng(seed) {}
  double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng); }
  double logUniform(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }
  // max_ramp bounds the time to build up the full acceleration: states drawn anywhere within
  // the limits of an axis that needs minutes for that plan motions of months, whose rounding
  // (an ulp of acceleration left over a month-long cruise) no longer says anything.
  MotionLimits limits(double max_ramp = HUGE_VAL) {
    MotionLimits l{logUniform(1e-2, 1e2), logUniform(1e-2, 1e3), logUniform(1e-2, 1e6)};
    l.j = std::max(l.j, l.a / max_ramp);
    return l;
  }
  double speed(const MotionLimits& l) {
    if (chance(0.2)) return 0.0;
    if (chance(0.1)) return l.v;
    return uniform(0.0, l.v);
  }
};

// Duration of the textbook minimum-time rest-to-rest profile with symmetric limits.
double restToRestMinimum(double L, const MotionLimits& l) {
  const double t_acc = l.v * l.j >= l.a * l.a ? l.a / l.j + l.v / l.a : 2.0 * std::sqrt(l.v / l.j);
  if (l.v * t_acc <= L) return L / l.v + t_acc;
  if (L >= 2.0 * l.a * l.a * l.a / (l.j * l.j)) {
    const double tj = l.a / l.j;
    return 2.0 * (0.5 * tj + std::sqrt(0.25 * tj * tj + L / l.a));
  }
  return 4.0 * std::cbrt(L / (2.0 * l.j));
}

// Textbook minimum time between moving ends when the velocity limit is reached (cruise), else -1.
double cruisingMinimum(double L, double v0, double v1, const MotionLimits& l) {
  auto ramp = [&](double dv) {
    return dv * l.j >= l.a * l.a ? l.a / l.j + dv / l.a : 2.0 * std::sqrt(dv / l.j);
  };
  const double ta = ramp(l.v - v0), td = ramp(l.v - v1);
  const double tv = L / l.v - 0.5 * ta * (1.0 + v0 / l.v) - 0.5 * td * (1.0 + v1 / l.v);
  return tv >= 0.0 ? ta + tv + td : -1.0;
}

// Distance of the shortest change from v0 to v1 (both at rest acceleration): textbook S-curve.
double changeDistance(double v0, double v1, const MotionLimits& l) {
  const double dv = std::fabs(v1 - v0);
  const double t = dv * l.j >= l.a * l.a ? l.a / l.j + dv / l.a : 2.0 * std::sqrt(dv / l.j);
  return 0.5 * (v0 + v1) * t;
}

// Whether two neighbouring cruise velocities on a fine grid give durations on either side of
// `duration` (both paths long enough for their ramps): then a profile of that duration exists.
bool gridReachesDuration(double L, double v0, double v1, const MotionLimits& l, double duration) {
  double t_prev = -1.0;
  for (int k = 1; k <= 4000; ++k) {
    const double vc = l.v * k / 4000.0;
    const VelocityChange a = velocityChange(v0, 0.0, vc, l), b = velocityChange(vc, 0.0, v1, l);
    const double rest = L - a.distance - b.distance;
    const double t = rest >= 0.0 ? a.time + b.time + rest / vc : -1.0;
    if (t >= 0.0 && t_prev >= 0.0 && (t - duration) * (t_prev - duration) <= 0.0) return true;
    t_prev = t;
  }
  return false;
}

std::string doubleSInput(double L, double v0, double v1, const MotionLimits& l) {
  std::ostringstream os;
  os.precision(17);
  os << "length=" << L << " v0=" << v0 << " v1=" << v1 << " " << describe(l);
  return os.str();
}

TEST(JerkProfile, SamplesTheCubicAndClampsTime) {
  JerkProfile p;
  p.start = {1.0, 2.0, -0.5};
  p.duration = {0.5, 1.0, 0.25, 0.0, 0.0, 0.0, 0.0};
  p.jerk = {3.0, 0.0, -6.0, 100.0, 0.0, 0.0, 0.0};
  EXPECT_DOUBLE_EQ(p.totalDuration(), 1.75);
  // Inside the second phase: integrate the first by hand, then constant acceleration.
  const double a1 = -0.5 + 3.0 * 0.5, v1 = 2.0 - 0.25 + 1.5 * 0.25,
               p1 = 1.0 + 1.0 - 0.5 * 0.5 * 0.25 + 3.0 * 0.125 / 6.0;
  const MotionState m = p.at(0.9);
  EXPECT_NEAR(m.a, a1, 1e-15);
  EXPECT_NEAR(m.v, v1 + a1 * 0.4, 1e-15);
  EXPECT_NEAR(m.p, p1 + v1 * 0.4 + 0.5 * a1 * 0.16, 1e-15);
  struct Case {
    double t;
    double expect_t;
  } cases[] = {
      {-1.0, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}, {10.0, 1.75}, {HUGE_VAL, 1.75}};
  for (const Case& c : cases) {
    const MotionState s = p.at(c.t), r = p.at(c.expect_t);
    EXPECT_EQ(s.p, r.p) << c.t;
    EXPECT_EQ(s.v, r.v) << c.t;
    EXPECT_EQ(s.a, r.a) << c.t;
  }
  // The zero-duration phase with a large jerk after the end changes nothing.
  EXPECT_DOUBLE_EQ(p.end().a, a1 + 0.0 - 6.0 * 0.25);
}

TEST(DoubleS, RandomSweepMeetsEndsLimitsAndMinimumTime) {
  Sampler rnd(20261213);
  Worst worst;
  double worst_time = 0.0;
  int planned = 0, refused = 0, rest_to_rest = 0, cruising = 0;
  for (int n = 0; n < 40000; ++n) {
    const MotionLimits lim = rnd.limits();
    const double v0 = rnd.speed(lim);
    const double v1 = rnd.chance(0.1) ? v0 : rnd.chance(0.3) ? 0.0 : rnd.speed(lim);
    // Half the lengths near the shortest one that reaches v1, where the cases change.
    const double L = rnd.chance(0.05)  ? 0.0
                     : rnd.chance(0.5) ? rnd.logUniform(1e-9, 1e3)
                                       : changeDistance(v0, v1, lim) * rnd.logUniform(0.9, 1e2);
    const std::string input = doubleSInput(L, v0, v1, lim);
    JerkProfile prof;
    prof.duration[0] = -7.0;
    const bool ok = planDoubleS(L, v0, v1, lim, prof);
    const double d_min = changeDistance(v0, v1, lim);
    if (!ok) {
      ++refused;
      ASSERT_LT(L, d_min * (1.0 + 1e-9)) << "refused a reachable end velocity: " << input;
      ASSERT_EQ(prof.duration[0], -7.0) << "out touched on refusal: " << input;
      continue;
    }
    ++planned;
    ASSERT_GE(L, d_min * (1.0 - 1e-9)) << "planned an unreachable end velocity: " << input;
    const std::string err = checkProfile(prof, {0.0, v0, 0.0}, {L, v1, 0.0}, std::max(L, 1e-300),
                                         lim, lim.v, lim.a, worst, true);
    ASSERT_TRUE(err.empty()) << err << input;
    const double t_cruising = cruisingMinimum(L, v0, v1, lim);
    if (t_cruising > 0.0) {
      ++cruising;
      const double dev = std::fabs(prof.totalDuration() - t_cruising) / t_cruising;
      worst_time = std::max(worst_time, dev);
      ASSERT_LE(dev, 1e-9) << "duration " << prof.totalDuration() << " minimum " << t_cruising
                           << ": " << input;
    }
    if (v0 == 0.0 && v1 == 0.0) {
      ++rest_to_rest;
      const double t_ref = restToRestMinimum(L, lim);
      const double dev = std::fabs(prof.totalDuration() - t_ref) / std::max(t_ref, 1e-300);
      worst_time = std::max(worst_time, dev);
      ASSERT_LE(dev, 1e-9) << "duration " << prof.totalDuration() << " minimum " << t_ref << ": "
                           << input;
    }
  }
  worst.report("planDoubleS");
  std::printf(
      "[ planDoubleS ] %d planned, %d refused; minimum time against the textbook: %d rest to "
      "rest, %d cruising between moving ends, worst relative deviation %.3g\n",
      planned, refused, rest_to_rest, cruising, worst_time);
  EXPECT_GT(rest_to_rest, 1000);
  EXPECT_GT(cruising, 1000);
  EXPECT_GT(refused, 100);
}

TEST(DoubleS, StretchedProfileTakesExactlyTheDuration) {
  Sampler rnd(4242);
  Worst worst;
  double worst_dur = 0.0;
  int stretched = 0, refused = 0;
  for (int n = 0; n < 20000; ++n) {
    const MotionLimits lim = rnd.limits();
    const double L = rnd.chance(0.03) ? 0.0 : rnd.logUniform(1e-9, 1e3);
    const double v0 = rnd.chance(0.5) ? 0.0 : rnd.speed(lim);
    const double v1 = rnd.chance(0.5) ? 0.0 : rnd.speed(lim);
    JerkProfile fastest;
    if (!planDoubleS(L, v0, v1, lim, fastest)) continue;
    const double t_min = fastest.totalDuration();
    const double t = t_min * (rnd.chance(0.1) ? rnd.uniform(0.5, 1.0) : rnd.logUniform(1.0, 1e3));
    std::ostringstream os;
    os.precision(17);
    os << doubleSInput(L, v0, v1, lim) << " duration=" << t << " (minimum " << t_min << ")";
    JerkProfile prof;
    if (!planDoubleSInDuration(L, v0, v1, lim, t, prof)) {
      // Only a motion that may not slow down enough (moving ends) may be refused.
      ASSERT_GT(std::max(v0, v1), 0.0) << "refused: " << os.str();
      ASSERT_FALSE(gridReachesDuration(L, v0, v1, lim, t)) << "refused: " << os.str();
      ++refused;
      continue;
    }
    ++stretched;
    const double want = std::max(t, t_min);
    const double dev = std::fabs(prof.totalDuration() - want) / std::max(want, 1e-300);
    worst_dur = std::max(worst_dur, dev);
    ASSERT_LE(dev, 1e-9) << "takes " << prof.totalDuration() << ": " << os.str();
    const std::string err = checkProfile(prof, {0.0, v0, 0.0}, {L, v1, 0.0}, std::max(L, 1e-300),
                                         lim, lim.v, lim.a, worst, true);
    ASSERT_TRUE(err.empty()) << err << os.str();
  }
  worst.report("planDoubleSInDuration");
  std::printf("[ planDoubleSInDuration ] %d stretched, %d refused, worst duration error %.3g\n",
              stretched, refused, worst_dur);
}

TEST(DoubleS, BoundaryCases) {
  const MotionLimits unit{1.0, 1.0, 1.0};
  struct Case {
    const char* what;
    double L, v0, v1;
    MotionLimits lim;
    bool ok;
    double t_expect;  // < 0: not checked
  } cases[] = {
      {"zero length at rest", 0.0, 0.0, 0.0, unit, true, 0.0},
      {"zero length cruising", 0.0, 0.7, 0.7, unit, true, 0.0},
      {"zero length, other end speed", 0.0, 0.7, 0.2, unit, false, -1.0},
      {"tiny length", 1e-9, 0.0, 0.0, unit, true, 4.0 * std::cbrt(0.5e-9)},
      {"start at the limit", 10.0, 1.0, 1.0, unit, true, 10.0},
      {"stop from the limit exactly", 1.0, 1.0, 0.0, unit, true, 2.0},
      {"stop from the limit, too short", 0.999, 1.0, 0.0, unit, false, -1.0},
      {"huge jerk: trapezoid", 4.0, 0.0, 0.0, {1.0, 1.0, 1e12}, true, 5.0 + 1e-12},
      {"huge acceleration: jerk bound",
       1.0,
       0.0,
       0.0,
       {10.0, 1e9, 2.0},
       true,
       4.0 * std::cbrt(0.25)},
      {"long path", 1e6, 0.0, 0.0, unit, true, 1e6 + 2.0},
  };
  for (const Case& c : cases) {
    JerkProfile prof;
    ASSERT_EQ(planDoubleS(c.L, c.v0, c.v1, c.lim, prof), c.ok) << c.what;
    if (!c.ok) continue;
    Worst w;
    EXPECT_EQ(checkProfile(prof, {0.0, c.v0, 0.0}, {c.L, c.v1, 0.0}, std::max(c.L, 1e-300), c.lim,
                           c.lim.v, c.lim.a, w, true),
              "")
        << c.what;
    if (c.t_expect >= 0.0) {
      EXPECT_NEAR(prof.totalDuration(), c.t_expect, 1e-9 * c.t_expect) << c.what;
    }
  }
  JerkProfile prof;
  EXPECT_FALSE(planDoubleS(-1.0, 0.0, 0.0, unit, prof));
  EXPECT_FALSE(planDoubleS(1.0, 2.0, 0.0, unit, prof));
  EXPECT_FALSE(planDoubleS(1.0, 0.0, 0.0, {1.0, 0.0, 1.0}, prof));
  EXPECT_FALSE(planDoubleS(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, unit, prof));
  // A cruising path too short to slow down cannot be stretched; at rest it always can.
  EXPECT_FALSE(planDoubleSInDuration(0.1, 1.0, 1.0, unit, 1.0, prof));
  ASSERT_TRUE(planDoubleSInDuration(0.0, 0.0, 0.0, unit, 3.0, prof));
  EXPECT_DOUBLE_EQ(prof.totalDuration(), 3.0);
  EXPECT_EQ(prof.end().p, 0.0);
}

TEST(DoubleS, ReachableVelocityIsTheHighestPlannable) {
  Sampler rnd(777);
  for (int n = 0; n < 5000; ++n) {
    const MotionLimits lim = rnd.limits();
    const double L = rnd.logUniform(1e-9, 1e3);
    const double v0 = rnd.speed(lim);
    const double v1 = reachableVelocity(L, v0, lim);
    const std::string input = doubleSInput(L, v0, v1, lim);
    ASSERT_TRUE(v1 >= v0 && v1 <= lim.v) << input;
    JerkProfile prof;
    ASSERT_TRUE(planDoubleS(L, v0, v1, lim, prof)) << input;
    // Maximal up to rounding: a slightly higher end velocity needs more than the length.
    if (v1 < lim.v) {
      const double higher = std::min(lim.v, v1 * (1.0 + 1e-9) + 1e-12 * lim.v);
      EXPECT_GT(changeDistance(v0, higher, lim), L) << input;
      EXPECT_FALSE(planDoubleS(L, v0, higher, lim, prof)) << input;
    }
  }
}

// States for the online generator: mostly states of a motion within the limits (it can still
// stop within the velocity limit), some beyond them or heading beyond them (after a limit was
// lowered), positions and targets far from the origin now and then.
MotionState randomState(Sampler& rnd, const MotionLimits& l, bool inside) {
  MotionState s;
  s.p = rnd.chance(0.2) ? rnd.uniform(-1e3, 1e3) : rnd.uniform(-1.0, 1.0);
  if (!inside) {
    s.v = rnd.chance(0.2) ? 0.0 : rnd.uniform(-2.0, 2.0) * l.v;
    s.a = rnd.chance(0.3) ? 0.0 : rnd.uniform(-2.0, 2.0) * l.a;
    return s;
  }
  s.v = rnd.chance(0.2) ? 0.0 : rnd.uniform(-1.0, 1.0) * l.v;
  if (rnd.chance(0.05)) s.v = (rnd.chance(0.5) ? 1.0 : -1.0) * l.v;
  const double a_up = std::min(l.a, std::sqrt(2.0 * l.j * (l.v - s.v)));
  const double a_down = std::min(l.a, std::sqrt(2.0 * l.j * (l.v + s.v)));
  s.a = rnd.chance(0.3) ? 0.0 : rnd.uniform(-a_down, a_up);
  return s;
}

std::string onlineInput(const MotionState& from, double target, const MotionLimits& l) {
  std::ostringstream os;
  os.precision(17);
  os << "from " << describe(from) << " target " << target << " " << describe(l);
  return os.str();
}

// What no plan from `from` can avoid: the velocity reached when the acceleration is taken to
// zero at full jerk, and an acceleration beyond the limit at the start.
// (v_flat is computed with a rounding error of the size of its terms.)
double velocityBound(const MotionState& s, const MotionLimits& l) {
  const double swing = s.a * s.a / (2.0 * l.j);
  return std::max({l.v, std::fabs(s.v), std::fabs(s.v + std::copysign(swing, s.a))}) +
         8.0 * DBL_EPSILON * (std::fabs(s.v) + swing) / kRel;
}
double accelerationBound(const MotionState& s, const MotionLimits& l) {
  return std::max(l.a, std::fabs(s.a));
}

TEST(OnlineGenerator, VelocityChangesEndOnTheClampedTargetAndStopsMatch) {
  Sampler rnd(99);
  Worst worst;
  double worst_time = 0.0;
  for (int n = 0; n < 20000; ++n) {
    const MotionLimits lim = rnd.limits();
    const MotionState from = randomState(rnd, lim, !rnd.chance(0.3));
    const double target = rnd.chance(0.2) ? 0.0 : rnd.uniform(-1.5, 1.5) * lim.v;
    const std::string input = onlineInput(from, target, lim);
    JerkProfile prof;
    ASSERT_TRUE(planToVelocity(from, target, lim, prof)) << input;
    const double v_end = std::clamp(target, -lim.v, lim.v);
    const MotionState e = prof.end();
    const std::string err =
        checkProfile(prof, from, {e.p, v_end, 0.0}, 1.0, lim, velocityBound(from, lim),
                     accelerationBound(from, lim), worst);
    ASSERT_TRUE(err.empty()) << err << input;
    if (from.a == 0.0) {
      const double t_ref =
          changeDistance(0.0, std::fabs(v_end - from.v), lim) * 2.0 / std::fabs(v_end - from.v);
      if (std::fabs(v_end - from.v) > 0.0) {
        const double dev = std::fabs(prof.totalDuration() - t_ref) / t_ref;
        worst_time = std::max(worst_time, dev);
        ASSERT_LE(dev, 1e-9) << "takes " << prof.totalDuration() << " not " << t_ref << input;
      }
    }
    if (target == 0.0) {
      const double d = stoppingDistance(from, lim);
      ASSERT_NEAR(d, e.p - from.p, 1e-9 * std::max(std::fabs(d), std::fabs(from.p)) + 1e-300)
          << input;
    }
  }
  worst.report("planToVelocity");
  std::printf("[ planToVelocity ] from rest acceleration: worst time deviation %.3g\n", worst_time);
}

TEST(OnlineGenerator, PositioningReachesTheTargetAtRestWithinLimits) {
  Sampler rnd(31337);
  Worst worst;
  double worst_stretch = 0.0, slower_than_alt = -1.0;
  int refused = 0;
  for (int n = 0; n < 20000; ++n) {
    const MotionLimits lim = rnd.limits(10.0);
    const MotionState from = randomState(rnd, lim, !rnd.chance(0.3));
    const double stop = from.p + stoppingDistance(from, lim);
    const double target = rnd.chance(0.05)  ? stop
                          : rnd.chance(0.3) ? stop + rnd.uniform(-1e-3, 1e-3) * lim.v
                                            : from.p + rnd.uniform(-10.0, 10.0);
    const std::string input = onlineInput(from, target, lim);
    // Rounding grows with the distances travelled, which include the unavoidable overshoot.
    const double scale =
        std::max({std::fabs(target), std::fabs(from.p), std::fabs(stop - from.p), 1e-9});
    JerkProfile fastest;
    ASSERT_TRUE(planToPosition(from, target, lim, fastest)) << input;
    // Velocities carry rounding of the largest one reached (states heading far beyond the limit
    // swing far out), which a long motion integrates: a few ulps of it over the whole duration.
    auto end_scale = [&](double t) {
      return std::max(scale, 64.0 * DBL_EPSILON * velocityBound(from, lim) * t / kRel);
    };
    std::string err =
        checkProfile(fastest, from, {target, 0.0, 0.0}, end_scale(fastest.totalDuration()), lim,
                     velocityBound(from, lim), accelerationBound(from, lim), worst);
    ASSERT_TRUE(err.empty()) << err << input;

    const double t_min = fastest.totalDuration();
    // Never slower than a plain alternative: the fastest stop, then a double S from rest.
    JerkProfile stop_prof, rest_prof;
    ASSERT_TRUE(planToVelocity(from, 0.0, lim, stop_prof));
    ASSERT_TRUE(planDoubleS(std::fabs(target - stop_prof.end().p), 0.0, 0.0, lim, rest_prof));
    const double t_alt = stop_prof.totalDuration() + rest_prof.totalDuration();
    slower_than_alt = std::max(slower_than_alt, t_min / t_alt - 1.0);
    ASSERT_LE(t_min, t_alt * (1.0 + 1e-9)) << "stop and double S take " << t_alt << ": " << input;
    const double t = t_min * (rnd.chance(0.1) ? 0.5 : rnd.logUniform(1.0, 100.0));
    JerkProfile prof;
    if (!planToPositionInDuration(from, target, lim, t, prof)) {
      ++refused;
      continue;
    }
    const double want = std::max(t, t_min);
    const double dev =
        want > 0.0 ? std::fabs(prof.totalDuration() - want) / want : prof.totalDuration();
    worst_stretch = std::max(worst_stretch, dev);
    ASSERT_LE(dev, 1e-9) << "takes " << prof.totalDuration() << " not " << want << input;
    err = checkProfile(prof, from, {target, 0.0, 0.0}, end_scale(want), lim,
                       velocityBound(from, lim), accelerationBound(from, lim), worst);
    ASSERT_TRUE(err.empty()) << err << "duration " << t << " " << input;
  }
  worst.report("planToPosition(InDuration)");
  std::printf("[ planToPositionInDuration ] worst duration error %.3g, %d of 20000 refused\n",
              worst_stretch, refused);
  std::printf("[ planToPosition ] closest to stop-then-double-S: %.3g relative\n", slower_than_alt);
}

// The rest of a minimum-time motion is itself of minimum time: from any state on a rest-to-rest
// double S, positioning to its end takes exactly what the double S has left.
TEST(OnlineGenerator, PositioningFromAStateOnAnOptimalMotionFinishesIt) {
  Sampler rnd(2718);
  double worst = 0.0;
  for (int n = 0; n < 20000; ++n) {
    const MotionLimits lim = rnd.limits();
    const double L = rnd.logUniform(1e-6, 1e3);
    JerkProfile path;
    ASSERT_TRUE(planDoubleS(L, 0.0, 0.0, lim, path));
    const double total = path.totalDuration();
    const double t = rnd.chance(0.1) ? 0.0 : rnd.uniform(0.0, total);
    MotionState from = path.at(t);
    from.p += 5.0;
    const std::string input = onlineInput(from, L + 5.0, lim) + " at t=" + std::to_string(t);
    JerkProfile prof;
    ASSERT_TRUE(planToPosition(from, L + 5.0, lim, prof)) << input;
    const double dev = std::fabs(prof.totalDuration() - (total - t)) / total;
    worst = std::max(worst, dev);
    ASSERT_LE(dev, 1e-9) << "takes " << prof.totalDuration() << " not " << total - t << input;
  }
  std::printf("[ planToPosition ] worst deviation from the remaining optimal time %.3g\n", worst);
}

// Moving target states: the motion ends in the target's position, velocity and acceleration
// within the limits; for a target at rest from a state without acceleration it is as fast as
// the time-optimal positioning; stretched to a longer duration it takes exactly that.
TEST(OnlineGenerator, StateTargetsAreMetWithinLimits) {
  Sampler rnd(4242);
  Worst worst;
  double worst_rest = 0.0, worst_stretch = 0.0;
  int refused = 0, unreachable = 0;
  for (int n = 0; n < 5000; ++n) {
    const MotionLimits lim = rnd.limits(10.0);
    const MotionState from = randomState(rnd, lim, true);
    const bool rest = rnd.chance(0.2);
    MotionState to{from.p + rnd.uniform(-5.0, 5.0), 0.0, 0.0};
    if (!rest) {
      to.v = rnd.uniform(-1.0, 1.0) * lim.v;
      to.a = rnd.chance(0.3) ? 0.0 : rnd.uniform(-1.0, 1.0) * lim.a;
    }
    std::ostringstream os;
    os.precision(17);
    os << onlineInput(from, to.p, lim) << " to " << describe(to);
    const std::string input = os.str();
    JerkProfile prof;
    if (!stateReachable(to, lim)) {
      ++unreachable;
      EXPECT_FALSE(planToState(from, to, lim, prof)) << input;
      continue;
    }
    ASSERT_TRUE(planToState(from, to, lim, prof)) << input;
    const double scale = std::max({std::fabs(to.p), std::fabs(from.p), 1.0});
    std::string err = checkProfile(prof, from, to, scale, lim, velocityBound(from, lim),
                                   accelerationBound(from, lim), worst);
    ASSERT_TRUE(err.empty()) << err << input;
    const double t_min = prof.totalDuration();
    if (rest && from.a == 0.0) {
      JerkProfile fastest;
      ASSERT_TRUE(planToPosition(from, to.p, lim, fastest));
      const double dev = t_min / fastest.totalDuration() - 1.0;
      worst_rest = std::max(worst_rest, std::fabs(dev));
      ASSERT_LE(std::fabs(dev), 1e-6)
          << "takes " << t_min << " not " << fastest.totalDuration() << input;
    }
    const double t = t_min * rnd.logUniform(1.0, 10.0);
    if (!planToStateInDuration(from, to, lim, t, prof)) {
      ++refused;
      continue;
    }
    const double dev = std::fabs(prof.totalDuration() - t) / t;
    worst_stretch = std::max(worst_stretch, dev);
    ASSERT_LE(dev, 1e-9) << "takes " << prof.totalDuration() << " not " << t << input;
    err = checkProfile(prof, from, to, scale, lim, velocityBound(from, lim),
                       accelerationBound(from, lim), worst);
    ASSERT_TRUE(err.empty()) << err << "duration " << t << " " << input;
  }
  worst.report("planToState(InDuration)");
  std::printf(
      "[ planToState ] at rest vs positioning %.3g; duration error %.3g; %d unreachable, "
      "%d stretches refused of 5000\n",
      worst_rest, worst_stretch, unreachable, refused);
  EXPECT_LT(refused, 100);  // 48 with this seed: no slower cruise of the family takes the time
}

// Axes moved together from random states, to rest or to moving states: the common duration is
// the slowest axis's minimum time, every axis ends on its target within its limits, and takes the
// common duration unless (to rest) no profile of it exists, when it keeps its fastest.
TEST(OnlineGenerator, AxesMovedTogetherArriveTogetherAtTheSlowestAxisMinimum) {
  Sampler rnd(1717);
  Worst worst;
  int kept_fastest = 0, refused = 0;
  for (int n = 0; n < 3000; ++n) {
    const bool moving = rnd.chance(0.3);
    AxisStates from, to;
    AxisLimitSet lim;
    for (int i = 0; i < kMaxDof; ++i) {
      lim[i] = rnd.limits(10.0);
      from[i] = randomState(rnd, lim[i], true);
      to[i] = {from[i].p + rnd.uniform(-3.0, 3.0), 0.0, 0.0};
      if (moving) to[i].v = rnd.uniform(-0.5, 0.5) * lim[i].v;
    }
    AxisProfiles out;
    double duration = -1.0;
    if (!planAxesTogether(from, to, lim, out, duration)) {
      // Only a moving target state may be out of reach of the common duration.
      ASSERT_TRUE(moving) << "axes to rest refused, n = " << n;
      ++refused;
      continue;
    }
    double slowest = 0.0;
    for (int i = 0; i < kMaxDof; ++i) {
      JerkProfile fastest;
      ASSERT_TRUE(moving ? planToState(from[i], to[i], lim[i], fastest)
                         : planToPosition(from[i], to[i].p, lim[i], fastest));
      slowest = std::max(slowest, fastest.totalDuration());
    }
    ASSERT_EQ(duration, slowest) << "n = " << n;
    for (int i = 0; i < kMaxDof; ++i) {
      const std::string input = onlineInput(from[i], to[i].p, lim[i]);
      const double scale = std::max({std::fabs(to[i].p), std::fabs(from[i].p), 1.0});
      const std::string err =
          checkProfile(out[i], from[i], to[i], scale, lim[i], velocityBound(from[i], lim[i]),
                       accelerationBound(from[i], lim[i]), worst);
      ASSERT_TRUE(err.empty()) << err << input;
      const double dev = std::fabs(out[i].totalDuration() - duration) / duration;
      if (dev > 1e-9) {
        ASSERT_FALSE(moving) << "axis " << i << " takes " << out[i].totalDuration() << input;
        JerkProfile stretched;
        ASSERT_FALSE(planToPositionInDuration(from[i], to[i].p, lim[i], duration, stretched))
            << "axis " << i << " kept its fastest although it could take " << duration << input;
        ++kept_fastest;
      }
    }
  }
  worst.report("planAxesTogether");
  std::printf("[ planAxesTogether ] %d axes kept their fastest, %d moving targets refused\n",
              kept_fastest, refused);
}

// The slow way to the fastest positioning: the duration of every cruise velocity on a fine
// geometric scan, refined around the best by golden sections. No cruise velocity may reach the
// target sooner than the planned motion, on one axis or on the slowest of several.
double scannedFastestCruise(const MotionState& from, double target, const MotionLimits& l) {
  const double sign = target - from.p >= stoppingDistance(from, l) ? 1.0 : -1.0;
  const double distance = sign * (target - from.p);
  auto time_at = [&](double vc) {
    return cruiseShapeTime(cruiseShape(sign * from.v, sign * from.a, vc, 0.0, l), distance);
  };
  constexpr int kScan = 400;
  double best = HUGE_VAL, best_vc = l.v;
  for (int k = 0; k <= kScan; ++k) {
    const double vc = l.v * std::pow(1e-6, static_cast<double>(k) / kScan);
    if (time_at(vc) < best) best = time_at(vc), best_vc = vc;
  }
  const double step = std::pow(1e-6, -1.0 / kScan);
  double lo = best_vc / step, hi = std::min(l.v, best_vc * step);
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  for (int it = 0; it < 100; ++it) {
    const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    const double t1 = time_at(x1), t2 = time_at(x2);
    best = std::min({best, t1, t2});
    if (t1 <= t2)
      hi = x2;
    else
      lo = x1;
  }
  return best;
}

TEST(OnlineGenerator, NoCruiseVelocityArrivesSoonerThanThePlan) {
  Sampler rnd(8080);
  double worst = 0.0;
  for (int n = 0; n < 500; ++n) {
    AxisStates from, to;
    AxisLimitSet lim;
    double slowest_scan = 0.0;
    for (int i = 0; i < kMaxDof; ++i) {
      lim[i] = rnd.limits(10.0);
      from[i] = randomState(rnd, lim[i], true);
      to[i] = {from[i].p + rnd.uniform(-3.0, 3.0), 0.0, 0.0};
      const std::string input = onlineInput(from[i], to[i].p, lim[i]);
      JerkProfile fastest;
      ASSERT_TRUE(planToPosition(from[i], to[i].p, lim[i], fastest)) << input;
      const double scan = scannedFastestCruise(from[i], to[i].p, lim[i]);
      worst = std::max(worst, fastest.totalDuration() / scan - 1.0);
      ASSERT_LE(fastest.totalDuration(), scan * (1.0 + kRel)) << input;
      slowest_scan = std::max(slowest_scan, scan);
    }
    AxisProfiles out;
    double duration = -1.0;
    ASSERT_TRUE(planAxesTogether(from, to, lim, out, duration)) << "n = " << n;
    ASSERT_LE(duration, slowest_scan * (1.0 + kRel)) << "n = " << n;
  }
  std::printf("[ planToPosition ] worst excess over the scanned fastest cruise %.3g\n", worst);
}

TEST(OnlineGenerator, UnreachableTargetStatesAreRefused) {
  const MotionLimits lim{1.0, 2.0, 10.0};
  JerkProfile prof;
  const struct {
    MotionState to;
    bool reachable;
  } cases[] = {
      {{1.0, 1.0, 0.0}, true},     // arriving at full speed
      {{1.0, 1.2, 0.0}, false},    // beyond the velocity limit
      {{1.0, 0.5, 2.5}, false},    // beyond the acceleration limit
      {{1.0, 1.0, -1.0}, false},   // decelerating at full speed: faster just before
      {{1.0, 0.9, 1.0}, true},     // still accelerating towards it: slower before
      {{1.0, -0.95, 2.0}, false},  // the same backwards, decelerating
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stateReachable(c.to, lim), c.reachable) << describe(c.to);
    EXPECT_EQ(planToState({}, c.to, lim, prof), c.reachable) << describe(c.to);
  }
}

// Every builder tells input it cannot plan with from a request no motion within the limits meets,
// and leaves its profile untouched either way (a path's profile is emptied first).
TEST(ProfileBuilders, TellInvalidInputFromNoProfile) {
  const MotionLimits unit{1.0, 1.0, 1.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr ProfileStatus kInvalid = ProfileStatus::InvalidInput, kNone = ProfileStatus::NoProfile;
  JerkProfile prof;
  AxisStates from{}, to{};
  AxisLimitSet lim;
  lim.fill(unit);
  AxisProfiles axes;
  double duration = 0.0;
  const struct {
    const char* what;
    std::function<ProfileResult()> plan;
    ProfileStatus status;
  } cases[] = {
      {"double S, no jerk",
       [&] {
         return planDoubleS(1.0, 0.0, 0.0, {1.0, 1.0, 0.0}, prof);
       },
       kInvalid},
      {"double S, start above the limit", [&] { return planDoubleS(1.0, 2.0, 0.0, unit, prof); },
       kInvalid},
      {"double S, too short to stop", [&] { return planDoubleS(0.999, 1.0, 0.0, unit, prof); },
       kNone},
      {"double S, forever", [&] { return planDoubleSInDuration(1.0, 0, 0, unit, HUGE_VAL, prof); },
       kInvalid},
      {"double S, too short to slow down for the duration",
       [&] { return planDoubleSInDuration(0.1, 1.0, 1.0, unit, 1.0, prof); }, kNone},
      {"velocity from a NaN state",
       [&] {
         return planToVelocity({0.0, nan, 0.0}, 1.0, unit, prof);
       },
       kInvalid},
      {"velocity to NaN", [&] { return planToVelocity({}, nan, unit, prof); }, kInvalid},
      {"position, negative acceleration limit",
       [&] {
         return planToPosition({}, 1.0, {1.0, -1.0, 1.0}, prof);
       },
       kInvalid},
      {"position at infinity", [&] { return planToPosition({}, HUGE_VAL, unit, prof); }, kInvalid},
      {"position in a NaN duration",
       [&] { return planToPositionInDuration({}, 1.0, unit, nan, prof); }, kInvalid},
      {"state not finite",
       [&] {
         return planToState({}, {nan, 0.0, 0.0}, unit, prof);
       },
       kInvalid},
      {"state beyond the velocity limit",
       [&] {
         return planToState({}, {1.0, 1.2, 0.0}, unit, prof);
       },
       kNone},
      {"state sooner than its fastest arrival",
       [&] {
         return planToStateInDuration({}, {1.0, 0.5, 0.0}, unit, 0.1, prof);
       },
       kNone},
      {"axes, one state beyond its limit",
       [&] {
         to[3] = {1.0, 1.2, 0.0};
         return planAxesTogether(from, to, lim, axes, duration);
       },
       kNone},
      {"axes, one limit not valid",
       [&] {
         to[3] = {};
         lim[2].a = 0.0;
         return planAxesTogether(from, to, lim, axes, duration);
       },
       kInvalid},
      {"path, no velocity limit",
       [&] {
         return planPathProfile(1.0, {0.0, 1.0, 1.0}, 0, 0.005, prof);
       },
       kInvalid},
  };
  for (const auto& c : cases) {
    prof.duration[0] = -7.0;
    axes[0].duration[0] = -7.0;
    const ProfileResult r = c.plan();
    EXPECT_FALSE(r) << c.what;
    EXPECT_EQ(r.status(), c.status) << c.what;
    if (std::string(c.what).rfind("path", 0) != 0) {
      EXPECT_EQ(prof.duration[0], -7.0) << c.what << ": profile touched";
    }
    EXPECT_EQ(axes[0].duration[0], -7.0) << c.what << ": profile touched";
  }
}

TEST(OnlineGenerator, HoldsAtTheTarget) {
  const MotionLimits unit{1.0, 1.0, 1.0};
  JerkProfile prof;
  EXPECT_EQ(stoppingDistance({0.0, 1.0, 0.0}, {1.0, 1.0, 0.0}), 0.0);
  // At rest on the target: no motion, held for the whole duration.
  const MotionState here{2.0, 0.0, 0.0};
  ASSERT_TRUE(planToPosition(here, 2.0, unit, prof));
  EXPECT_EQ(prof.totalDuration(), 0.0);
  ASSERT_TRUE(planToPositionInDuration(here, 2.0, unit, 1.5, prof));
  EXPECT_EQ(prof.totalDuration(), 1.5);
  EXPECT_EQ(prof.at(0.7).p, 2.0);
  EXPECT_EQ(prof.end().p, 2.0);
}

}  // namespace
}  // namespace planning
}  // namespace zemo
