// Forward kinematics, Jacobian, motions and configuration of the arm: the published reference
// values of "vire_r5", and finite-difference checks over seeded random joint vectors.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kinematics/forward.h"
#include "model/atan2.h"
#include "model/dh.h"
#include "model/model_loader.h"
#include "model/sincos.h"
#include "test_kinematics_model.h"

namespace zemo {
namespace {

using test::referenceJoints;
using test::vireR5;

void expectNear(const Eigen::MatrixXd& expected, const Eigen::MatrixXd& actual, double tol,
                const std::string& what) {
  ASSERT_EQ(expected.rows(), actual.rows()) << what;
  ASSERT_EQ(expected.cols(), actual.cols()) << what;
  EXPECT_LE((expected - actual).cwiseAbs().maxCoeff(), tol) << what << "\nexpected\n"
                                                            << expected << "\nactual\n"
                                                            << actual;
}

Vector6d vec6(double a, double b, double c, double d, double e, double f) {
  Vector6d v;
  v << a, b, c, d, e, f;
  return v;
}

TEST(ForwardKinematics, ReproducesPublishedReference) {
  const DHTable dh = vireR5().dh_nominal;
  const JointVector q = referenceJoints();

  const Vector6d pose = transformToPose(forwardFlange(dh, q));
  expectNear(vec6(-0.424915927341309, -0.48687058574014, 0.411360972073454, -3.141589761044286, 0,
                  -1.5708),
             pose, 1e-4, "flange pose");
  EXPECT_LT(pose[3], 0.0) << "rx must stay on its own branch near -pi";

  Matrix6d J;
  jacobian(dh, q, Eigen::Isometry3d::Identity(), J);
  Matrix6d J_ref;
  J_ref << 0.48687058574014, -0.2278636111917, -0.0689312483115955, 0.0740226475246494,
      0.0579369618345739, 0,  //
      -0.424915927341309, -0.178347825481479, -0.0539521785852604, 0.0579371938913785,
      -0.0740223510384526, 0,                                                             //
      0, -0.634692324256803, 0.478444061920827, -0.102499654718029, 0, 0,                 //
      0, 0.61635065780815, -0.616350657808149, 0.616350657808149, -0.787471819566323, 0,  //
      0, -0.787471819571635, 0.787471819571635, -0.787471819571635, -0.616350657803991,
      5.1565278883332e-06,  //
      1, 0, 0, 0, -3.67320510369848e-06, -0.999999999986508;
  expectNear(J_ref, J, 1e-4, "Jacobian");
  EXPECT_NEAR(J.determinant(), -0.089289613773873, 1e-4);

  TwistArray tw, acc;
  frameMotions(dh, q, q, q, Eigen::Isometry3d::Identity(), tw, &acc);
  const Vector6d v_ref = vec6(0.224047773469802, -0.172389635549398, -0.806478713391551,
                              2.205124764888592, -0.268793696454444, 5.769879537e-06);
  expectNear(v_ref, J * q, 1e-4, "twist J qd");
  expectNear(vec6(1.1983336, 0.64049983, -0.416421, 2.5621317, 2.6600472, 2.4674261), acc[kMaxDof],
             1e-4, "classical acceleration of the flange");

  const double link_twists[7][6] = {
      {0, 0, 0, 0, 0, 0.6641},
      {0.0635396, 0.0497322, 0, 0.242226, -0.309476, 0.6641},
      {0.0108546, -0.123273, -0.0614056, 0.957562, -1.22342, 0.6641},
      {0.156826, -0.326068, -0.645473, 0.968164, -1.23696, 0.6641},
      {0.198781, -0.379671, -0.80648, 2.20512, -0.268797, 0.664106},
      {0.224048, -0.17239, -0.806479, 2.20512, -0.268794, 5.76988e-06},
      {0.224048, -0.17239, -0.806479, 2.20512, -0.268794, 5.76988e-06}};
  for (int k = 0; k <= kMaxDof; ++k)
    expectNear(Eigen::Map<const Vector6d>(link_twists[k]), tw[k], 1e-4,
               "link twist " + std::to_string(k));

  EXPECT_EQ(1, armConfiguration(dh, q)) << "the reference posture is LUN";
}

// Against the closed form of vire_r5's wrist-centre offset in frame 1, over random postures,
// plus the boundary values: sin q3 = 0 counts as up, sin q5 = 0 as flipped.
TEST(ForwardKinematics, ConfigurationMatchesClosedForm) {
  const DHTable dh = vireR5().dh_nominal;
  auto closed_form = [](const JointVector& q) {
    const double s = 0.408 * std::sin(q[1]) + 0.376 * std::sin(q[1] - q[2]) +
                     0.1025 * std::sin(q[1] - q[2] + q[3]);
    return 4 * (s < 0) + 2 * (std::sin(q[2]) > 0) + (std::sin(q[4]) < 0);
  };
  std::mt19937 rng(3);
  int seen = 0;
  for (int trial = 0; trial < 500; ++trial) {
    const JointVector q = test::randomJoints(rng);
    const int code = armConfiguration(dh, q);
    ASSERT_EQ(closed_form(q), code) << "q = " << q.transpose();
    seen |= 1 << code;
  }
  EXPECT_EQ(0xFF, seen) << "every configuration occurs in the sweep";
  JointVector q = referenceJoints();
  q[2] = 0.0;
  q[4] = 0.0;
  EXPECT_EQ(0, armConfiguration(dh, q) & 3);
}

// Independent truth: central differences of the forward kinematics, with a tool offset and a
// compensated table so that no term of the analytic forms goes untested.
TEST(ForwardKinematics, JacobianAndJdotQdMatchFiniteDifferences) {
  RobotModel model = vireR5();
  model.dh_comp = test::calibrationCompensation();
  const DHTable dh = compensated(model);
  Eigen::Isometry3d tool = Eigen::Isometry3d::Identity();
  tool.translate(Eigen::Vector3d(0.03, -0.02, 0.15));
  tool.rotate(Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()));
  std::mt19937 rng(7);
  const double h = 1e-6;
  for (int trial = 0; trial < 50; ++trial) {
    const JointVector q = test::randomJoints(rng);
    const JointVector qd = test::randomJoints(rng, 2.0);
    Matrix6d J;
    jacobian(dh, q, tool, J);
    Matrix6d J_fd;
    for (int i = 0; i < kMaxDof; ++i) {
      JointVector qp = q, qm = q;
      qp[i] += h;
      qm[i] -= h;
      const Eigen::Isometry3d Tp = forwardEnd(dh, qp, tool), Tm = forwardEnd(dh, qm, tool);
      J_fd.block<3, 1>(0, i) = (Tp.translation() - Tm.translation()) / (2 * h);
      J_fd.block<3, 1>(3, i) = logSo3(Tp.linear() * Tm.linear().transpose()) / (2 * h);
    }
    expectNear(J_fd, J, 1e-7, "Jacobian at trial " + std::to_string(trial));

    // d/dt (J qd) along q(t) = q + t qd.
    Matrix6d Jp, Jm;
    jacobian(dh, q + h * qd, tool, Jp);
    jacobian(dh, q - h * qd, tool, Jm);
    const Vector6d jdot_qd_fd = (Jp - Jm) * qd / (2 * h);
    expectNear(jdot_qd_fd, jacobianDotTimesQd(dh, q, qd, tool), 1e-6,
               "Jdot qd at trial " + std::to_string(trial));

    TwistArray tw;
    frameMotions(dh, q, qd, JointVector::Zero(), tool, tw, nullptr);
    expectNear(J * qd, tw[kMaxDof], 1e-12, "end twist");
  }
}

TEST(ForwardKinematics, InverseVelocityAndAccelerationSolveExactly) {
  const DHTable dh = vireR5().dh_nominal;
  const Eigen::Isometry3d none = Eigen::Isometry3d::Identity();
  const JointVector q = referenceJoints();
  const Vector6d v = vec6(0.224047773469802, -0.172389635549398, -0.806478713391551,
                          2.205124764888592, -0.268793696454444, 5.769879537e-06);
  const Vector6d a = vec6(1.1983336, 0.64049983, -0.416421, 2.5621317, 2.6600472, 2.4674261);
  JointVector qd, qdd;
  ASSERT_TRUE(inverseVelocity(dh, q, none, v, qd));
  expectNear(q, qd, 1e-4, "qd of the published twist");
  ASSERT_TRUE(inverseAcceleration(dh, q, none, v, a, qd, qdd));
  expectNear(q, qd, 1e-4, "qd");
  expectNear(q, qdd, 1e-4, "qdd of the published acceleration");

  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; ++trial) {
    const JointVector qr = test::randomJoints(rng);
    const JointVector qd_true = test::randomJoints(rng, 2.0), qdd_true = test::randomJoints(rng);
    TwistArray tw, acc;
    frameMotions(dh, qr, qd_true, qdd_true, none, tw, &acc);
    if (!inverseAcceleration(dh, qr, none, tw[kMaxDof], acc[kMaxDof], qd, qdd)) continue;
    expectNear(qd_true, qd, 1e-8, "qd round trip");
    expectNear(qdd_true, qdd, 1e-7, "qdd round trip");
  }
}

// At a wrist singularity (q5 = 0) and with the arm stretched, the solver reports failure and
// leaves its outputs alone instead of returning huge rates.
TEST(ForwardKinematics, InverseVelocityRefusesSingularJacobian) {
  const DHTable dh = vireR5().dh_nominal;
  JointVector wrist = referenceJoints();
  wrist[4] = 0.0;
  JointVector stretched = referenceJoints();
  stretched[2] = 0.0;
  for (const JointVector& q : {wrist, stretched}) {
    JointVector qd = JointVector::Constant(42.0), qdd = JointVector::Constant(42.0);
    EXPECT_FALSE(inverseVelocity(dh, q, Eigen::Isometry3d::Identity(), Vector6d::Ones(), qd));
    EXPECT_FALSE(inverseAcceleration(dh, q, Eigen::Isometry3d::Identity(), Vector6d::Ones(),
                                     Vector6d::Ones(), qd, qdd));
    EXPECT_EQ(JointVector::Constant(42.0), qd);
    EXPECT_EQ(JointVector::Constant(42.0), qdd);
  }
}

// Distance in units in the last place (0 for +0 and -0).
std::int64_t ulpDistance(double a, double b) {
  std::int64_t ia, ib;
  std::memcpy(&ia, &a, sizeof a);
  std::memcpy(&ib, &b, sizeof b);
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? ia - ib : ib - ia;
}

// Largest distance in ulp of a packed sine and cosine from the C library's over x, six angles a
// call; each value beyond 2 ulp is reported.
template <class SinCos>
std::int64_t worstSinCosUlp(std::vector<double> x, SinCos sin_cos) {
  while (x.size() % 6 != 0) x.push_back(0.5);
  std::int64_t worst = 0;
  for (std::size_t k = 0; k < x.size(); k += 6) {
    std::array<double, 6> in, s, c;
    std::copy(x.begin() + k, x.begin() + k + 6, in.begin());
    sin_cos(in, s, c);
    for (int i = 0; i < 6; ++i) {
      const std::int64_t e =
          std::max(ulpDistance(s[i], std::sin(in[i])), ulpDistance(c[i], std::cos(in[i])));
      EXPECT_LE(e, 2) << "x = " << in[i];
      worst = std::max(worst, e);
    }
  }
  return worst;
}

// The packed sine and cosine stay within 2 ulp of the C library's over joint angles, at and
// beside every multiple of pi/4 of a few turns (where the quadrant logic and the reduction's
// cancellation could go wrong), and past the packed range; NaN and infinity give NaN.
TEST(ForwardKinematics, PackedSinCosWithinTwoUlpOfTheCLibrary) {
  std::vector<double> x;
  std::mt19937 rng(11);
  for (double range : {1e-3, 1.0, 7.0, 30.0, 1e3, 1e5}) {
    std::uniform_real_distribution<double> u(-range, range);
    for (int k = 0; k < 20000; ++k) x.push_back(u(rng));
  }
  for (int k = -64; k <= 64; ++k) {
    const double c = k * M_PI / 4;
    x.insert(x.end(), {c, std::nextafter(c, 1e9), std::nextafter(c, -1e9), c + 1e-9});
  }
  x.insert(x.end(), {0.0, -0.0, 1e-300, -5e-324, M_PI, -M_PI, 1e300});
  const std::int64_t worst =
      worstSinCosUlp(x, [](const auto& in, auto& s, auto& c) { sinCos(in, s, c); });
  EXPECT_LE(worst, 2);
  std::printf("largest difference from the C library: %lld ulp\n", static_cast<long long>(worst));
  const std::array<double, 3> bad{NAN, INFINITY, -INFINITY};
  std::array<double, 3> s, c;
  sinCos(bad, s, c);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(s[i]) && std::isnan(c[i])) << bad[i];
}

// The bounded sine and cosine the dynamics use (shorter reduction) stay within 2 ulp of the C
// library's over joint angles and at and beside every multiple of pi/4 up to its bound (where the
// quadrant logic and the reduction's cancellation could go wrong); past the bound, and for NaN and
// infinities, the C library's own values come back.
TEST(ForwardKinematics, BoundedSinCosWithinTwoUlpOfTheCLibrary) {
  std::vector<double> x;
  std::mt19937 rng(17);
  for (double range : {1e-3, 1.0, 7.0, 30.0, 64.0}) {
    std::uniform_real_distribution<double> u(-range, range);
    for (int k = 0; k < 20000; ++k) x.push_back(u(rng));
  }
  for (int k = -81; k <= 81; ++k) {
    const double c = k * M_PI / 4;
    x.insert(x.end(), {c, std::nextafter(c, 1e9), std::nextafter(c, -1e9), c + 1e-9});
  }
  x.insert(x.end(), {0.0, -0.0, 1e-300, -5e-324, 64.0, -64.0, M_PI, -M_PI});
  const std::int64_t worst =
      worstSinCosUlp(x, [](const auto& in, auto& s, auto& c) { sinCosBounded(in, s, c); });
  EXPECT_LE(worst, 2);
  std::printf("largest difference from the C library: %lld ulp\n", static_cast<long long>(worst));
  // One argument out of range in a pack: it alone goes to the C library, its neighbours keep
  // theirs.
  const std::array<double, 6> out{0.3, std::nextafter(64.0, 65.0), -1e300, NAN, INFINITY, -2.0};
  std::array<double, 6> s, c;
  sinCosBounded(out, s, c);
  for (int i : {1, 2}) {
    EXPECT_EQ(std::sin(out[i]), s[i]) << out[i];
    EXPECT_EQ(std::cos(out[i]), c[i]) << out[i];
  }
  for (int i : {3, 4}) EXPECT_TRUE(std::isnan(s[i]) && std::isnan(c[i])) << out[i];
  for (int i : {0, 5}) {
    EXPECT_LE(ulpDistance(s[i], std::sin(out[i])), 2) << out[i];
    EXPECT_LE(ulpDistance(c[i], std::cos(out[i])), 2) << out[i];
  }
}

// The packed atan2 stays within 2 ulp of the C library's over every ratio and sign of the
// arguments, at and beside each boundary of its reduction (and of the quadrants), and across
// magnitudes; zeros, infinities and NaN follow the C library.
TEST(ForwardKinematics, PackedAtan2WithinTwoUlpOfTheCLibrary) {
  std::vector<std::pair<double, double>> yx;
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> angle(-M_PI, M_PI), exponent(-30.0, 30.0);
  for (int k = 0; k < 100000; ++k) {
    const double a = angle(rng), m = std::exp2(exponent(rng));
    yx.emplace_back(m * std::sin(a), m * std::cos(a));
  }
  for (double ratio : {0.4375, 0.6875, 1.1875, 2.4375, 1.0, 1e-20, 1e20})
    for (double sy : {1.0, -1.0})
      for (double sx : {1.0, -1.0})
        for (double t : {ratio, std::nextafter(ratio, 0.0), std::nextafter(ratio, 10.0)})
          yx.emplace_back(sy * t * 0.37, sx * 0.37);
  yx.insert(yx.end(), {{1e-310, 1.0}, {1.0, 1e-310}, {3e299, -2e299}, {1e305, 1e-3}});
  if (yx.size() % 2 == 1) yx.emplace_back(1.0, 1.0);
  std::int64_t worst = 0;
  for (std::size_t k = 0; k < yx.size(); k += 2) {
    const std::array<double, 2> y{yx[k].first, yx[k + 1].first}, x{yx[k].second, yx[k + 1].second};
    std::array<double, 2> a;
    atan2Packed(y, x, a);
    for (int i = 0; i < 2; ++i) {
      const std::int64_t e = ulpDistance(a[i], std::atan2(y[i], x[i]));
      ASSERT_LE(e, 2) << "y = " << y[i] << ", x = " << x[i];
      worst = std::max(worst, e);
    }
  }
  std::printf("largest difference from the C library: %lld ulp\n", static_cast<long long>(worst));
  const std::array<double, 9> y{0.0, -0.0, 0.0, 1.0, -1.0, INFINITY, INFINITY, NAN, 1.0};
  const std::array<double, 9> x{0.0, 0.0, -0.0, 0.0, -0.0, 1.0, -INFINITY, 1.0, NAN};
  std::array<double, 9> a;
  atan2Packed(y, x, a);
  for (int i = 0; i < 9; ++i) {
    const double ref = std::atan2(y[i], x[i]);
    EXPECT_TRUE(std::isnan(ref) ? std::isnan(a[i])
                                : std::signbit(a[i]) == std::signbit(ref) && a[i] == ref)
        << "y = " << y[i] << ", x = " << x[i];
  }
}

// The frames and the Jacobian of every described arm, nominal and with a calibration applied,
// agree within 1e-14 with the plain product of the link transforms computed with the C library's
// sine and cosine, over random joints and joints on the quadrant boundaries.
TEST(ForwardKinematics, FramesMatchTheLinkProductOnEveryDescribedModel) {
  std::vector<std::string> names;
  if (DIR* d = opendir(ZEMO_DESCRIPTION_DIR "config/")) {
    while (dirent* e = readdir(d)) {
      const std::string f = e->d_name;
      if (f.size() > 5 && f.compare(f.size() - 5, 5, ".json") == 0)
        names.push_back(f.substr(0, f.size() - 5));
    }
    closedir(d);
  }
  ASSERT_FALSE(names.empty());
  std::mt19937 rng(5);
  for (const std::string& name : names) {
    RobotModel model;
    std::string error;
    ASSERT_EQ(0, loadRobotModel(name, ZEMO_DESCRIPTION_DIR, model, error)) << name << ": " << error;
    model.dh_comp = test::calibrationCompensation();
    for (const DHTable& dh : {model.dh_nominal, compensated(model)}) {
      for (int trial = 0; trial < 200; ++trial) {
        JointVector q = test::randomJoints(rng, 2.0 * M_PI);
        // Every DH angle a multiple of pi/2 (sines and cosines exactly 0 or 1 there).
        if (trial < 8)
          for (int i = 0; i < kMaxDof; ++i) q[i] = (trial + i) % 4 * M_PI / 2 - dh.theta[i];
        FrameArray T;
        forwardFrames(dh, q, T);
        Eigen::Isometry3d T_ref = Eigen::Isometry3d::Identity();
        FrameArray T_all_ref;
        T_all_ref[0] = T_ref;
        for (int i = 0; i < kMaxDof; ++i) {
          T_ref = T_ref * dhTransform(dh, i, q[i]);
          T_all_ref[i + 1] = T_ref;
          ASSERT_LE((T[i + 1].matrix() - T_ref.matrix()).cwiseAbs().maxCoeff(), 1e-14)
              << name << " frame " << i + 1 << " q = " << q.transpose();
        }
        ASSERT_LE((forwardFlange(dh, q).matrix() - T_ref.matrix()).cwiseAbs().maxCoeff(), 1e-14)
            << name << " q = " << q.transpose();
        JointTrig trig;
        jointTrig(dh, q, trig);
        int config = -1;
        const Eigen::Isometry3d T_flange = flangeAndConfiguration(dh, twistTrig(dh), trig, config);
        ASSERT_LE((T_flange.matrix() - T_ref.matrix()).cwiseAbs().maxCoeff(), 1e-14)
            << name << " q = " << q.transpose();
        ASSERT_EQ(armConfiguration(dh, q), config) << name << " q = " << q.transpose();
        // Two at once, the second lane another posture: each lane as one pass gives it.
        JointTrig trig_b;
        jointTrig(dh, -q, trig_b);
        std::array<Eigen::Isometry3d, 2> T_pair;
        std::array<int, 2> config_pair{-1, -1};
        flangeAndConfiguration(dh, twistTrig(dh), {&trig, &trig_b}, T_pair, config_pair);
        int config_b = -1;
        const Eigen::Isometry3d T_b = flangeAndConfiguration(dh, twistTrig(dh), trig_b, config_b);
        ASSERT_TRUE(T_pair[0].matrix() == T_flange.matrix() && T_pair[1].matrix() == T_b.matrix())
            << name << " q = " << q.transpose();
        ASSERT_EQ(config, config_pair[0]) << name << " q = " << q.transpose();
        ASSERT_EQ(armConfiguration(dh, -q), config_pair[1]) << name << " q = " << q.transpose();
        Matrix6d J, J_ref;
        jacobian(dh, q, model.T_flange_tool, J);
        jacobianFromFrames(T_all_ref, (T_ref * model.T_flange_tool).translation(), J_ref);
        ASSERT_LE((J - J_ref).cwiseAbs().maxCoeff(), 1e-14) << name << " q = " << q.transpose();
      }
    }
  }
}

}  // namespace
}  // namespace zemo
