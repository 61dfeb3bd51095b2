// Dynamic identification: the regressor against the Newton-Euler recursion, identification of a
// known truth from simulated data (exact without noise, bounded with it), the payload from two
// runs, and the excitation trajectory against its bounds and the recorded data set.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "calibration/dynamic_identification.h"
#include "calibration/dynamic_regressor.h"
#include "calibration/excitation_trajectory.h"
#include "dynamics/friction.h"
#include "dynamics/rnea.h"
#include "test_dynamics_fixture.h"

namespace zemo {
namespace {

using calibration::JointSample;
using LinkVector = Eigen::Matrix<double, calibration::kLinkParams, 1>;

LinkVector linkVector(const RobotModel& m) {
  LinkVector v;
  for (int k = 0; k < 6; ++k) {
    const LinkInertial& l = m.links[k];
    v.segment<10>(10 * k) << l.m, l.mc, l.I_o(0, 0), l.I_o(0, 1), l.I_o(0, 2), l.I_o(1, 1),
        l.I_o(1, 2), l.I_o(2, 2);
  }
  return v;
}

void setLinkVector(RobotModel& m, const LinkVector& v) {
  for (int k = 0; k < 6; ++k) {
    test::LinkRow r;
    for (int i = 0; i < 10; ++i) r[i] = v[10 * k + i];
    m.links[k] = test::linkFromRow(r);
  }
}

TEST(DynamicRegressor, TimesTheParametersIsTheNewtonEulerTorque) {
  RobotModel model = test::makeVireR5();
  model.rotor_inertia = {};
  model.dh_comp.a[3] = 0.002;  // the compensated table is the one both use
  std::mt19937 rng(1);
  JointVector coulomb, viscous;
  coulomb << 3, 2.5, 2, 1, 0.8, 0.5;
  viscous << 5, 4, 3, 1, 0.7, 0.4;
  Eigen::Matrix<double, calibration::kRegressorColumns, 1> pi;
  pi << linkVector(model), coulomb, viscous;
  for (int trial = 0; trial < 20; ++trial) {
    const JointVector q = test::randomJoints(rng, M_PI), qd = test::randomJoints(rng, 2),
                      qdd = test::randomJoints(rng, 5);
    calibration::RegressorRows Y;
    calibration::jointTorqueRegressor(model, q, qd, qdd, Y);
    JointVector expected = inverseDynamics(model, q, qd, qdd);
    for (int j = 0; j < 6; ++j)
      expected[j] +=
          coulomb[j] * std::tanh(qd[j] / kFrictionSmoothingVelocity) + viscous[j] * qd[j];
    EXPECT_LE((Y * pi - expected).cwiseAbs().maxCoeff(), 1e-10) << "q " << q.transpose();

    // The payload columns: the torque a flange payload adds.
    RobotModel loaded = model;
    loaded.tool.m = 2.5;
    loaded.tool.c << 0.01, 0.02, 0.08;
    loaded.tool.I_c = Eigen::Vector3d(0.01, 0.02, 0.015).asDiagonal();
    const LinkInertial p = toOriginForm(loaded.tool);
    Eigen::Matrix<double, 10, 1> pv;
    pv << p.m, p.mc, p.I_o(0, 0), p.I_o(0, 1), p.I_o(0, 2), p.I_o(1, 1), p.I_o(1, 2), p.I_o(2, 2);
    Eigen::Matrix<double, kMaxDof, 10> Yp;
    calibration::payloadRegressor(model, q, qd, qdd, Yp);
    EXPECT_LE((Yp * pv - (inverseDynamics(loaded, q, qd, qdd) - inverseDynamics(model, q, qd, qdd)))
                  .cwiseAbs()
                  .maxCoeff(),
              1e-10);
  }
}

// Samples along a smooth multi-sine motion of every joint, torques of `truth` as currents.
std::vector<JointSample> simulate(const RobotModel& truth, const JointVector& coulomb,
                                  const JointVector& viscous, int n, double noise,
                                  std::mt19937& rng) {
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<JointSample> samples;
  for (int i = 0; i < n; ++i) {
    const double t = 0.01 * i;
    JointSample s;
    for (int j = 0; j < 6; ++j) {
      const double w1 = 0.7 + 0.31 * j, w2 = 1.9 + 0.17 * j;
      s.q[j] = 0.8 * std::sin(w1 * t) + 0.5 * std::cos(w2 * t + j);
      s.qd[j] = 0.8 * w1 * std::cos(w1 * t) - 0.5 * w2 * std::sin(w2 * t + j);
      s.qdd[j] = -0.8 * w1 * w1 * std::sin(w1 * t) - 0.5 * w2 * w2 * std::cos(w2 * t + j);
    }
    JointVector tau = inverseDynamics(truth, s.q, s.qd, s.qdd);
    for (int j = 0; j < 6; ++j) {
      tau[j] += coulomb[j] * std::tanh(s.qd[j] / kFrictionSmoothingVelocity) + viscous[j] * s.qd[j];
      s.current[j] = tau[j] / truth.joint_module_constant[j] + noise * gauss(rng);
    }
    samples.push_back(s);
  }
  return samples;
}

struct IdentificationCase {
  RobotModel prior, truth;
  JointVector coulomb, viscous;
};

// A truth that differs from the prior by a torque-visible change: the raw change with its part
// along the regressor's null directions removed (found from the regressor itself).
IdentificationCase makeCase() {
  IdentificationCase c;
  c.prior = test::makeVireR5();
  c.prior.joint_module_constant = {8.73, 8.73, 8.73, 7.27, 7.27, 7.27};
  std::mt19937 rng(3);
  Eigen::MatrixXd A(600, calibration::kLinkParams);
  calibration::RegressorRows Y;
  for (int i = 0; i < 100; ++i) {
    calibration::jointTorqueRegressor(c.prior, test::randomJoints(rng, 3),
                                      test::randomJoints(rng, 2), test::randomJoints(rng, 5), Y);
    A.middleRows(6 * i, 6) = Y.leftCols(calibration::kLinkParams);
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
  int rank = 0;
  while (svd.singularValues()(rank) > 1e-8 * svd.singularValues()(0)) ++rank;
  LinkVector delta = LinkVector::Zero();
  delta.segment<10>(10) << 3, 5, 0, 0.1, 0.4, 0, 0.01, 2.2, 0, 2.2;
  delta.segment<10>(20) << 2.5, 2.9, 0, 0.3, 0.1, 0, 0, 1.2, 0, 1.2;
  const Eigen::MatrixXd Z = svd.matrixV().rightCols(calibration::kLinkParams - rank);
  delta -= Z * (Z.transpose() * delta);
  c.truth = c.prior;
  setLinkVector(c.truth, linkVector(c.prior) + delta);
  c.coulomb << 4, 4.5, 3, 1.2, 1, 0.8;
  c.viscous << 6, 6.5, 4, 1, 0.9, 0.6;
  return c;
}

TEST(DynamicIdentification, RecoversAKnownTruthFromNoiseFreeData) {
  const IdentificationCase c = makeCase();
  ASSERT_GT((linkVector(c.truth) - linkVector(c.prior)).cwiseAbs().maxCoeff(), 2.0);
  std::mt19937 rng(9);
  const auto samples = simulate(c.truth, c.coulomb, c.viscous, 3000, 0.0, rng);
  calibration::ArmDynamicParameters est;
  calibration::IdentificationReport report;
  std::string error;
  ASSERT_TRUE(calibration::identifyArmParameters(c.prior, samples, est, report, error)) << error;
  EXPECT_LE((est.links - linkVector(c.truth)).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_LE((est.coulomb - c.coulomb).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_LE((est.viscous - c.viscous).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_EQ(report.rank, 36 + 12);
  EXPECT_LE(report.residual_rms, 1e-8);
}

TEST(DynamicIdentification, CurrentNoiseDegradesTheEstimateGracefully) {
  // 0.01 A of current noise (about 0.08 N m): every link value stays within 0.05 of the truth
  // and the friction within 0.05.
  const IdentificationCase c = makeCase();
  std::mt19937 rng(13);
  const auto samples = simulate(c.truth, c.coulomb, c.viscous, 5000, 0.01, rng);
  calibration::ArmDynamicParameters est;
  calibration::IdentificationReport report;
  std::string error;
  ASSERT_TRUE(calibration::identifyArmParameters(c.prior, samples, est, report, error)) << error;
  const double link_error = (est.links - linkVector(c.truth)).cwiseAbs().maxCoeff();
  std::cout << "link error with noise " << link_error << ", condition " << report.condition << "\n";
  EXPECT_LE(link_error, 0.05);
  EXPECT_LE((est.coulomb - c.coulomb).cwiseAbs().maxCoeff(), 0.05);
  EXPECT_GT(report.residual_rms, 0.01);
}

TEST(DynamicIdentification, PayloadFromRunsWithoutAndWithIt) {
  IdentificationCase c = makeCase();
  RobotModel loaded = c.truth;
  loaded.tool.m = 3.2;
  loaded.tool.c << 0.02, -0.015, 0.07;
  loaded.tool.I_c = Eigen::Vector3d(0.012, 0.014, 0.008).asDiagonal();
  std::mt19937 rng(21);
  const auto bare = simulate(c.truth, c.coulomb, c.viscous, 2000, 0.0, rng);
  const auto with = simulate(loaded, c.coulomb, c.viscous, 2000, 0.0, rng);
  Eigen::Matrix<double, 10, 1> payload;
  calibration::IdentificationReport report;
  std::string error;
  ASSERT_TRUE(calibration::identifyPayload(c.prior, bare, with, payload, report, error)) << error;
  const LinkInertial p = toOriginForm(loaded.tool);
  Eigen::Matrix<double, 10, 1> expected;
  expected << p.m, p.mc, p.I_o(0, 0), p.I_o(0, 1), p.I_o(0, 2), p.I_o(1, 1), p.I_o(1, 2),
      p.I_o(2, 2);
  EXPECT_LE((payload - expected).cwiseAbs().maxCoeff(), 1e-6) << payload.transpose();

  // Runs of different lengths, or too little data, are refused.
  EXPECT_FALSE(calibration::identifyPayload(c.prior, bare, {with.begin(), with.begin() + 10},
                                            payload, report, error));
  EXPECT_FALSE(calibration::identifyPayload(c.prior, {bare[0]}, {with[0]}, payload, report, error));
  calibration::ArmDynamicParameters est;
  EXPECT_FALSE(calibration::identifyArmParameters(c.prior, {bare.begin(), bare.begin() + 11}, est,
                                                  report, error));
}

calibration::ExcitationSpec wristSpec() {
  calibration::ExcitationSpec design;
  design.axes = {3, 5};
  design.q_init << -1.5708, -0.83818, -1.53569, 0.72324, 1.5708, -0.146664;
  design.lower = {-2.4, -2.4};
  design.upper = {2.4, 2.4};
  design.max_velocity = {2.7, 2.7};
  design.max_acceleration = {3, 3};
  return design;
}

TEST(Excitation, OptimisedTrajectoryRespectsEveryBoundAtEverySample) {
  calibration::ExcitationSpec design = wristSpec();
  design.axes = {0, 3, 5};
  design.lower = {-2.0, -2.4, -2.4};
  design.upper = {-1.0, 2.4, 2.4};
  design.max_velocity = {0.6, 2.7, 2.7};
  design.max_acceleration = {1.5, 3, 3};
  design.cycles = 1;
  // A pose check the series alone would break: joint 4 may not go above 1.5.
  const calibration::PoseCheck check = [](const JointVector& q) { return q[3] <= 1.5; };
  int cost_calls = 0;
  const calibration::ExcitationCost cost = [&cost_calls](const std::vector<JointVector>& q,
                                                         const std::vector<JointVector>&,
                                                         const std::vector<JointVector>&) {
    ++cost_calls;
    double spread = 0;
    for (const JointVector& x : q) spread += x.squaredNorm();
    return 1.0 / (1.0 + spread);
  };
  calibration::ExcitationResult result;
  std::string error;
  ASSERT_TRUE(calibration::optimiseExcitation(design, check, cost, result, error)) << error;
  ASSERT_EQ(static_cast<int>(result.para.size()), calibration::excitationParameterCount(design));
  EXPECT_GT(cost_calls, 10);
  const auto rows = calibration::sampleExcitation(design, 6, result.para);
  ASSERT_EQ(rows.size(), 2000u);
  double peak_v = 0;
  for (const auto& r : rows) {
    for (std::size_t a = 0; a < design.axes.size(); ++a) {
      const int j = design.axes[a];
      EXPECT_GE(r[j], design.lower[a] - 1e-12);
      EXPECT_LE(r[j], design.upper[a] + 1e-12);
      EXPECT_LE(std::abs(r[6 + j]), design.max_velocity[a] + 1e-12);
      EXPECT_LE(std::abs(r[12 + j]), design.max_acceleration[a] + 1e-12);
      peak_v = std::max(peak_v, std::abs(r[6 + j]) / design.max_velocity[a]);
    }
    EXPECT_LE(r[3], 1.5);
    EXPECT_EQ(r[1], design.q_init[1]);  // a joint that does not move holds its position
  }
  EXPECT_GT(peak_v, 0.3);  // scaled up to its bounds, not left timid
  // At rest at the start: q_init, no velocity, no acceleration.
  for (int j = 0; j < 6; ++j) {
    EXPECT_NEAR(rows[0][j], design.q_init[j], 1e-12);
    EXPECT_NEAR(rows[0][6 + j], 0.0, 1e-12);
    EXPECT_NEAR(rows[0][12 + j], 0.0, 1e-12);
  }
  std::string why;
  EXPECT_TRUE(calibration::excitationWithinBounds(design, result.para, check, why)) << why;
  // The same coefficients doubled break a bound, and the check says which.
  std::vector<double> doubled = result.para;
  for (double& p : doubled) p *= 2;
  EXPECT_FALSE(calibration::excitationWithinBounds(design, doubled, check, why));
  EXPECT_FALSE(why.empty());
}

std::vector<std::vector<double>> readRows(const std::string& path, std::size_t count) {
  std::ifstream in(path);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (rows.size() < count && std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ',')) row.push_back(std::stod(field));
    rows.push_back(row);
  }
  return rows;
}

TEST(Excitation, StoredCoefficientsReproduceTheRecordedTrajectory) {
  // The recorded data set was simulated by an independent model from these coefficients; every
  // harmonic must be in the library's series for q, qd and qdd to match it.
  const std::string dir = std::string(ZEMO_SOURCE_DIR) + "test/data/calibration/";
  struct Case {
    const char* sub;
    calibration::ExcitationSpec design;
  } cases[] = {{"tool_jnt_current/", wristSpec()}, {"body_jnt_current/", {}}};
  cases[1].design.axes = {0, 1, 2, 3, 4, 5};
  cases[1].design.q_init << 0, 0, 1.5708, 0, 1.5708, 0;
  for (const Case& c : cases) {
    const auto para_rows = readRows(dir + c.sub + "traj_para.txt", 1000);
    std::vector<double> para;
    for (const auto& r : para_rows) para.push_back(r.at(0));
    ASSERT_EQ(static_cast<int>(para.size()), calibration::excitationParameterCount(c.design));
    const auto recorded = readRows(dir + c.sub + "raw_data.txt", 2000);
    ASSERT_EQ(recorded.size(), 2000u);
    const auto rows = calibration::sampleExcitation(c.design, 6, para);
    double worst = 0;
    for (std::size_t k = 0; k < recorded.size(); ++k)
      for (int i = 0; i < 18; ++i)
        worst = std::max(
            worst, std::abs(rows[k][i] - recorded[k][i]) / std::max(1.0, std::abs(recorded[k][i])));
    EXPECT_LE(worst, 1e-8) << c.sub;
  }
}

}  // namespace
}  // namespace zemo
