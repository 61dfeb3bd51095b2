// Curve geometry on its own: the joint spline passes through its points with continuous first
// and second derivatives; the intersection line lies on both pipes; the spiral's radius grows
// by its step per turn; the weave has the amplitude, step, rests and side it was given; every
// curve travels at constant speed per unit s; bad parameters are refused; a paced path keeps its
// base's geometry and runs along it at a rate proportional to its pace.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kinematics/frames.h"
#include "planning/archimedean_spiral.h"
#include "planning/intersection_curve.h"
#include "planning/joint_spline.h"
#include "planning/paced_path.h"
#include "planning/weave_segment.h"

namespace zemo::planning {
namespace {

// Tool pointing down (tool z = -base z) at p.
Eigen::Isometry3d downAt(const Eigen::Vector3d& p) {
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
  T.linear() = Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX()).toRotationMatrix();
  T.translation() = p;
  return T;
}

double distanceToLine(const Eigen::Vector3d& p, const Eigen::Vector3d& point,
                      const Eigen::Vector3d& direction) {
  const Eigen::Vector3d d = p - point;
  return (d - d.dot(direction) * direction).norm();
}

TEST(JointSpline, PassesThroughItsPointsWithContinuousVelocityAndAcceleration) {
  const JointVector start = (JointVector() << 0.1, -0.4, 1.2, 0.0, 1.0, 0.2).finished();
  std::vector<JointVector> points = {start};  // a first point at the start adds nothing
  for (int k = 1; k <= 6; ++k) {
    JointVector q = start;
    q[0] += 0.15 * k;
    q[1] += 0.1 * std::sin(k);
    q[2] -= 0.05 * k * k / 6.0;
    q[5] += 0.2 * std::cos(k);
    points.push_back(q);
  }
  const JointSpline spline(start, points);
  ASSERT_EQ(spline.length(), 1.0);
  ASSERT_EQ(spline.knots().size(), points.size());  // start + the six others
  JointSample js;
  for (std::size_t k = 0; k < spline.knots().size(); ++k) {
    spline.jointAt(spline.knots()[k], js);
    const JointVector& expected = k == 0 ? start : points[k];
    EXPECT_LT((js.q - expected).cwiseAbs().maxCoeff(), 1e-12) << "knot " << k;
  }
  // Across every inner knot: q, dq/ds and d2q/ds2 agree from both sides.
  const double e = 1e-9;
  JointSample before, after;
  for (std::size_t k = 1; k + 1 < spline.knots().size(); ++k) {
    spline.jointAt(spline.knots()[k] - e, before);
    spline.jointAt(spline.knots()[k] + e, after);
    EXPECT_LT((after.dq - before.dq).cwiseAbs().maxCoeff(), 1e-6) << "knot " << k;
    EXPECT_LT((after.ddq - before.ddq).cwiseAbs().maxCoeff(), 1e-5) << "knot " << k;
  }
  // The rates bound the sampled derivatives (what the time scaling relies on).
  const PathRates r = spline.rates();
  for (int i = 0; i <= 2000; ++i) {
    spline.jointAt(i / 2000.0, js);
    EXPECT_TRUE((js.dq.cwiseAbs().array() <= r.joint.array() * (1 + 1e-9) + 1e-12).all()) << i;
    EXPECT_TRUE((js.ddq.cwiseAbs().array() <= r.joint_curvature.array() * (1 + 1e-9) + 1e-12).all())
        << i;
  }
  spline.jointAt(1.0, js);
  EXPECT_EQ(js.q, points.back());
}

TEST(JointSpline, OnlyTheStartMeansNoMotion) {
  const JointVector start = JointVector::Constant(0.3);
  EXPECT_EQ(JointSpline(start, {start, start}).length(), 0.0);
  const JointSpline two(start, {start, JointVector::Constant(0.5)});
  JointSample js;
  two.jointAt(0.5, js);
  EXPECT_LT((js.q - JointVector::Constant(0.4)).norm(), 1e-12);  // two knots: a straight line
}

struct IntersectionCase {
  double r, R, alpha, D;
};

TEST(IntersectionCurve, LiesOnBothPipesAndStartsAndEndsAtTheStartPoint) {
  const Eigen::Vector3d p0(0.4, -0.1, 0.3);
  for (const IntersectionCase& c :
       {IntersectionCase{0.1, 0.2, M_PI / 2, 0.0}, IntersectionCase{0.05, 0.2, M_PI / 3, 0.03},
        IntersectionCase{0.08, 0.1, 2.2, -0.015}, IntersectionCase{0.03, 0.031, M_PI / 2, 0.0}}) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " R " << c.R << " alpha " << c.alpha);
    // The test's placement: axis point r along y, axis along z.
    const Eigen::Vector3d centre = p0 + Eigen::Vector3d(0, c.r, 0);
    const Eigen::Vector3d up = p0 + Eigen::Vector3d(0, 0, c.r);
    IntersectionStatus status;
    const IntersectionCurve curve(downAt(p0), centre, p0, up, {c.r, c.R, c.alpha, c.D}, status);
    ASSERT_EQ(status, IntersectionStatus::Ok);
    EXPECT_LT((curve.branchAxis() - Eigen::Vector3d::UnitZ()).norm(), 1e-15);
    const Eigen::Vector3d main_axis = curve.mainAxis();
    EXPECT_NEAR(std::acos(main_axis.dot(curve.branchAxis())), c.alpha, 1e-12);
    double worst_branch = 0.0, worst_main = 0.0, speed_spread = 0.0;
    PoseSample x;
    for (int i = 0; i <= 720; ++i) {
      curve.poseAt(i / 720.0, x);
      worst_branch =
          std::max(worst_branch,
                   std::abs(distanceToLine(x.p, curve.branchPoint(), curve.branchAxis()) - c.r));
      worst_main =
          std::max(worst_main, std::abs(distanceToLine(x.p, curve.mainPoint(), main_axis) - c.R));
      speed_spread = std::max(speed_spread, std::abs(x.dp.norm() / curve.arcLength() - 1.0));
      EXPECT_LT((x.R - downAt(p0).linear()).norm(), 1e-15);
    }
    EXPECT_LT(worst_branch, 1e-6);
    EXPECT_LT(worst_main, 1e-6);
    std::printf("    off the branch pipe %.1e m, off the main pipe %.1e m, speed spread %.1e\n",
                worst_branch, worst_main, speed_spread);
    EXPECT_LT(speed_spread, 1e-5);  // arc-length parameter: constant speed per unit s
    curve.poseAt(0.0, x);
    EXPECT_LT((x.p - p0).norm(), 1e-12);
    curve.poseAt(1.0, x);
    EXPECT_LT((x.p - p0).norm(), 1e-9);
  }
}

TEST(IntersectionCurve, RefusesImpossiblePipesAndPoints) {
  const Eigen::Vector3d p0(0.4, -0.1, 0.3), centre = p0 + Eigen::Vector3d(0, 0.1, 0),
                                            up = p0 + Eigen::Vector3d(0, 0, 0.1);
  struct Case {
    const char* what;
    Eigen::Vector3d c, a;
    IntersectionParameters par;
    IntersectionStatus expected;
  } cases[] = {
      {"r > R", centre, up, {0.1, 0.05, M_PI / 2, 0.0}, IntersectionStatus::BadParameters},
      {"r + |D| = R", centre, up, {0.1, 0.2, M_PI / 2, 0.1}, IntersectionStatus::BadParameters},
      {"zero radius", centre, up, {0.0, 0.2, M_PI / 2, 0.0}, IntersectionStatus::BadParameters},
      {"alpha 0", centre, up, {0.1, 0.2, 0.0, 0.0}, IntersectionStatus::BadParameters},
      {"alpha pi", centre, up, {0.1, 0.2, M_PI, 0.0}, IntersectionStatus::BadParameters},
      {"NaN", centre, up, {NAN, 0.2, M_PI / 2, 0.0}, IntersectionStatus::BadParameters},
      {"axis along the radius",
       centre,
       centre,
       {0.1, 0.2, M_PI / 2, 0.0},
       IntersectionStatus::PointsCollinear},
      {"axis point = start",
       centre,
       p0,
       {0.1, 0.2, M_PI / 2, 0.0},
       IntersectionStatus::PointsCollinear},
      {"start not r from the axis",
       p0 + Eigen::Vector3d(0, 0.12, 0),
       up,
       {0.1, 0.2, M_PI / 2, 0.0},
       IntersectionStatus::RadiusMismatch},
  };
  for (const Case& c : cases) {
    IntersectionStatus status;
    IntersectionCurve(downAt(p0), c.c, p0, c.a, c.par, status);
    EXPECT_EQ(status, c.expected) << c.what;
  }
}

TEST(ArchimedeanSpiral, RadiusGrowsByTheStepPerTurnAndRisesByTheGrowthRate) {
  const Eigen::Vector3d start(0.3, 0.2, 0.4), centre = start + Eigen::Vector3d(0, 0.001, 0);
  const Eigen::Vector3d second = start + Eigen::Vector3d(0.02, 0.02, 0);
  for (const SpiralParameters& par :
       {SpiralParameters{0.0025, 4 * M_PI, 0.0}, SpiralParameters{0.0025, 4 * M_PI, -0.005},
        SpiralParameters{0.001, 7 * M_PI, -0.0005}}) {
    SCOPED_TRACE(testing::Message() << "step " << par.stepsize << " growth " << par.growthrate);
    SpiralStatus status;
    const ArchimedeanSpiral spiral(downAt(start), centre, second, par, status);
    ASSERT_EQ(status, SpiralStatus::Ok);
    // Turning from the start towards the second point: the normal is +z here.
    EXPECT_LT((spiral.normal() - Eigen::Vector3d::UnitZ()).norm(), 1e-12);
    // Every whole turn lies on the ray from the centre through the start, one step further out.
    const Eigen::Vector3d e1 = (start - centre).normalized();
    const int turns = static_cast<int>(par.alpha / (2 * M_PI));
    // Sample densely and find the points back on the start ray after each turn.
    PoseSample x, last;
    spiral.poseAt(0.0, last);
    int found = 0;
    const int n = 20000;
    for (int i = 1; i <= n; ++i) {
      spiral.poseAt(static_cast<double>(i) / n, x);
      const Eigen::Vector3d a = last.p - centre, b = x.p - centre;
      const Eigen::Vector3d e2 = spiral.normal().cross(e1);
      // The angle passes 2 pi k where the e2 component changes sign from - to + with e1 > 0.
      if (a.dot(e2) < 0.0 && b.dot(e2) >= 0.0 && b.dot(e1) > 0.0) {
        ++found;
        const double f = -a.dot(e2) / (b.dot(e2) - a.dot(e2));
        const Eigen::Vector3d p = a + f * (b - a);
        const double radius = (p - p.dot(spiral.normal()) * spiral.normal()).norm();
        EXPECT_NEAR(radius, 0.001 + found * par.stepsize, 2e-7) << "turn " << found;
        EXPECT_NEAR(p.dot(spiral.normal()), found * par.growthrate, 2e-7) << "turn " << found;
      }
      last = x;
    }
    EXPECT_EQ(found, turns);
    spiral.poseAt(0.0, x);
    EXPECT_LT((x.p - start).norm(), 1e-12);
    // Constant speed per unit s, so the path speed is the tool speed.
    for (double s : {0.0, 0.3, 0.77, 1.0}) {
      spiral.poseAt(s, x);
      EXPECT_NEAR(x.dp.norm(), spiral.arcLength(), 1e-5 * spiral.arcLength()) << s;
    }
  }
}

TEST(ArchimedeanSpiral, RefusesBadParametersAndPoints) {
  const Eigen::Vector3d start(0.3, 0.2, 0.4), centre = start + Eigen::Vector3d(0, 0.001, 0);
  const Eigen::Vector3d second = start + Eigen::Vector3d(0.02, 0.02, 0);
  struct Case {
    const char* what;
    Eigen::Vector3d c, q;
    SpiralParameters par;
    SpiralStatus expected;
  } cases[] = {
      {"negative step", centre, second, {-0.001, 4 * M_PI, 0}, SpiralStatus::BadParameters},
      {"no angle", centre, second, {0.001, 0.0, 0}, SpiralStatus::BadParameters},
      {"infinite growth", centre, second, {0.001, 1.0, INFINITY}, SpiralStatus::BadParameters},
      {"start on the centre", start, second, {0.001, 1.0, 0}, SpiralStatus::StartAtCentre},
      {"collinear",
       centre,
       centre + (centre - start) * 5.0,
       {0.001, 1.0, 0},
       SpiralStatus::PointsCollinear},
  };
  for (const Case& c : cases) {
    SpiralStatus status;
    ArchimedeanSpiral(downAt(start), c.c, c.q, c.par, status);
    EXPECT_EQ(status, c.expected) << c.what;
  }
}

// A 10 mm line along +x, tool pointing down: left of the travel is +y.
std::unique_ptr<Segment> baseLine(double length = 0.01) {
  const Eigen::Vector3d p(0.4, 0.0, 0.2);
  return std::make_unique<CartesianLine>(downAt(p), downAt(p + Eigen::Vector3d(length, 0, 0)));
}

struct WeaveCase {
  WeaveShape shape;
  double step;
  Eigen::Vector2d amplitude, hold;
  int direction;
  int periods;
};

TEST(WeaveSegment, HasTheAmplitudeStepRestsAndSideAsSet) {
  const WeaveCase cases[] = {
      {WeaveShape::Sine, 0.0025, {0.002, 0.001}, {0.0, 0.0}, 0, 4},
      {WeaveShape::Sine, 0.0024, {0.002, 0.002}, {0.0004, 0.0002}, 1, 4},  // step adjusted
      {WeaveShape::Spiral, 0.0025, {0.01, 0.0}, {0.001, 0.0}, 0, 4},
      {WeaveShape::Triangle, 0.005, {0.003, 0.003}, {0.001, 0.001}, 0, 2},  // no rests
      {WeaveShape::Trapezoidal, 0.005, {0.003, 0.0015}, {0.001, 0.0005}, 1, 2},
  };
  for (const WeaveCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "shape " << static_cast<int>(c.shape) << " direction " << c.direction);
    WeaveParameters par;
    par.shape = c.shape;
    par.step = c.step;
    par.amplitude = c.amplitude;
    par.hold = c.hold;
    par.direction = c.direction;
    WeaveStatus status;
    const WeaveSegment weave(baseLine(), par, status);
    ASSERT_EQ(status, WeaveStatus::Ok);
    EXPECT_EQ(weave.periods(), c.periods);
    const double side = c.direction == 0 ? 1.0 : -1.0;
    const int n = 40000;
    double highest = -1.0, lowest = 1.0;
    int first_peaks = 0;
    double rest = 0.0;  // path length at the first side's full amplitude
    bool at_peak = false;
    PoseSample x, base;
    for (int i = 0; i <= n; ++i) {
      const double s = static_cast<double>(i) / n;
      weave.poseAt(s, x);
      weave.base().poseAt(s, base);
      const Eigen::Vector3d off = x.p - base.p;
      const double y = side * off.y();  // towards the first side
      EXPECT_NEAR(off.z(), 0.0, 1e-12);
      if (c.shape != WeaveShape::Spiral) {
        EXPECT_NEAR(off.x(), 0.0, 1e-12);
      }
      highest = std::max(highest, y);
      lowest = std::min(lowest, y);
      const bool peak = y > c.amplitude[0] - 1e-12;
      if (peak && !at_peak) ++first_peaks;
      if (peak && i > 0) rest += 0.01 / n;
      at_peak = peak;
    }
    EXPECT_NEAR(highest, c.amplitude[0], 1e-9);
    EXPECT_NEAR(lowest, -c.amplitude[1], 1e-9);
    EXPECT_EQ(first_peaks, c.periods);
    const double period = 0.01 / c.periods;
    const double expected_rest =
        c.shape == WeaveShape::Triangle ? 0.0 : c.periods * c.hold[0] * period / c.step;
    // The eased swings arrive so flat that a few per cent of a swing also count as resting.
    const double swing =
        0.25 * (period - (c.shape == WeaveShape::Triangle ? 0.0 : expected_rest / c.periods));
    EXPECT_NEAR(rest, expected_rest, 2.0 * 0.01 / n + 0.1 * swing * c.periods);
    // Starts and ends on the path, tangent to it.
    for (double s : {0.0, 1.0}) {
      weave.poseAt(s, x);
      weave.base().poseAt(s, base);
      EXPECT_LT((x.p - base.p).norm(), 1e-12) << s;
      EXPECT_LT((x.dp - base.dp).norm(), 1e-3 * base.dp.norm()) << s;
    }
  }
}

TEST(WeaveSegment, CurvatureIsContinuous) {
  // Rests and side changes join without a jump in d2p/ds2 (the weave is jerk-limitable).
  WeaveParameters par;
  par.shape = WeaveShape::Trapezoidal;
  par.step = 0.005;
  par.amplitude = {0.003, 0.001};
  par.hold = {0.001, 0.0005};
  WeaveStatus status;
  const WeaveSegment weave(baseLine(), par, status);
  ASSERT_EQ(status, WeaveStatus::Ok);
  const PathRates r = weave.rates();
  PoseSample x, last;
  weave.poseAt(0.0, last);
  const int n = 20000;
  double worst = 0.0;
  for (int i = 1; i <= n; ++i) {
    weave.poseAt(static_cast<double>(i) / n, x);
    worst = std::max(worst, (x.ddp - last.ddp).norm() * n);
    last = x;
  }
  EXPECT_GT(r.translation_jerk, 0.0);
  EXPECT_LT(worst, 1.05 * r.translation_jerk);
}

TEST(WeaveSegment, RefusesBadParameters) {
  struct Case {
    const char* what;
    double step;
    Eigen::Vector2d amplitude, hold;
    WeaveStatus expected;
  } cases[] = {
      {"negative step", -0.002, {0.001, 0.001}, {0, 0}, WeaveStatus::BadParameters},
      {"zero step", 0.0, {0.001, 0.001}, {0, 0}, WeaveStatus::BadParameters},
      {"negative amplitude", 0.002, {-0.001, 0.001}, {0, 0}, WeaveStatus::BadParameters},
      {"negative hold", 0.002, {0.001, 0.001}, {-0.001, 0}, WeaveStatus::BadParameters},
      {"holds fill the step", 0.002, {0.001, 0.001}, {0.001, 0.001}, WeaveStatus::BadParameters},
      {"NaN amplitude", 0.002, {NAN, 0.001}, {0, 0}, WeaveStatus::BadParameters},
  };
  for (const Case& c : cases) {
    WeaveParameters par;
    par.step = c.step;
    par.amplitude = c.amplitude;
    par.hold = c.hold;
    WeaveStatus status;
    WeaveSegment(baseLine(), par, status);
    EXPECT_EQ(status, c.expected) << c.what;
  }
  WeaveParameters par;
  par.step = 0.002;
  par.amplitude = {0.001, 0.001};
  WeaveStatus status;
  WeaveSegment(baseLine(0.0), par, status);
  EXPECT_EQ(status, WeaveStatus::NoTravel);
}

// A half-turn arc paced by a pace that rises linearly along it (which the smoothing B-spline
// reproduces exactly away from the ends), and a joint spline paced unevenly: the paced path
// passes the base's points in order and ends exactly on its end, its derivatives agree with
// differences of its own positions, and ds/dsigma is proportional to the pace.
TEST(PacedPath, KeepsTheGeometryAndRunsInProportionToItsPace) {
  ArcStatus st;
  const Eigen::Isometry3d A = downAt({0.4, 0.0, 0.3});
  Eigen::Isometry3d B = downAt({0.4, 0.2, 0.3});
  B.linear() = B.linear() * Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  const int n = 64;
  std::vector<double> rising(n + 1);
  for (int k = 0; k <= n; ++k) rising[k] = 1.0 + 3.0 * k / n;
  auto arc =
      std::make_shared<CartesianArc>(A, downAt({0.5, 0.1, 0.3}), B, ArcOrientation::StartToEnd, st);
  ASSERT_EQ(st, ArcStatus::Ok);
  const PacedPath paced_arc(arc, rising, n);
  EXPECT_EQ(paced_arc.length(), 1.0);
  PoseSample x, base;
  paced_arc.poseAt(1.0, x);
  arc->poseAt(1.0, base);
  EXPECT_EQ(x.p, base.p);
  double last_s = -1.0, ratio_lo = 1e9, ratio_hi = 0.0;
  const double h = 1e-5;
  for (int k = 0; k <= 200; ++k) {
    const double sigma = k / 200.0;
    double s, ds, dds;
    paced_arc.warp(sigma, s, ds, dds);
    EXPECT_GT(s, last_s);
    last_s = s;
    paced_arc.poseAt(sigma, x);
    arc->poseAt(s, base);
    EXPECT_LT((x.p - base.p).norm(), 1e-12);
    if (s > 3.0 / n && s < 1.0 - 3.0 / n) {
      ratio_lo = std::min(ratio_lo, ds / (1.0 + 3.0 * s));
      ratio_hi = std::max(ratio_hi, ds / (1.0 + 3.0 * s));
    }
    if (k == 0 || k == 200) continue;
    PoseSample m, p;
    paced_arc.poseAt(sigma - h, m);
    paced_arc.poseAt(sigma + h, p);
    EXPECT_LT(((p.p - m.p) / (2 * h) - x.dp).norm(), 1e-6) << "sigma " << sigma;
    EXPECT_LT(((p.dp - m.dp) / (2 * h) - x.ddp).norm(), 1e-5) << "sigma " << sigma;
    EXPECT_LT((logSo3(p.R * m.R.transpose()) / (2 * h) - x.w).norm(), 1e-6) << "sigma " << sigma;
  }
  EXPECT_NEAR(ratio_hi / ratio_lo, 1.0, 1e-3);

  const JointVector start = (JointVector() << 0.1, -0.4, 1.2, 0.0, 1.0, 0.2).finished();
  std::vector<JointVector> points;
  for (int k = 1; k <= 4; ++k) points.push_back(start + 0.2 * k * k * JointVector::Ones());
  auto spline = std::make_shared<JointSpline>(start, points);
  std::vector<double> uneven(n + 1);
  for (int k = 0; k <= n; ++k) uneven[k] = 1.0 + std::sin(0.1 * k) * std::sin(0.1 * k);
  const PacedPath paced_spline(spline, uneven, n);
  JointSample q, m, p;
  paced_spline.jointAt(1.0, q);
  EXPECT_EQ(q.q, spline->end());
  for (double sigma : {0.1, 0.35, 0.6, 0.9}) {
    paced_spline.jointAt(sigma, q);
    paced_spline.jointAt(sigma - h, m);
    paced_spline.jointAt(sigma + h, p);
    EXPECT_LT(((p.q - m.q) / (2 * h) - q.dq).norm(), 1e-6 * (1.0 + q.dq.norm()));
    EXPECT_LT(((p.dq - m.dq) / (2 * h) - q.ddq).norm(), 1e-5 * (1.0 + q.ddq.norm()));
  }
}

}  // namespace
}  // namespace zemo::planning
