// Dynamic identification: the regressor against the Newton-Euler recursion, identification of a
// known truth from simulated data (exact without noise, bounded with it), the payload from two
// runs, and the excitation trajectory against its bounds and the recorded data set.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "calibration/dynamic_identification.h"
#include "calibration/dynamic_regressor.h"
#include "calibration/excitation_trajectory.h"
#include "dynamics/friction.h"
#include "dynamics/rnea.h"
#include "kinematics/forward.h"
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

// Right singular vectors of the link columns of the joint-torque (or base-wrench) regressor
// stacked over 100 random states; the first `rank` span what it determines, the rest are its
// null directions.
Eigen::MatrixXd linkDirections(const RobotModel& model, bool base_wrench, std::mt19937& rng,
                               int& rank) {
  Eigen::MatrixXd A(600, calibration::kLinkParams);
  calibration::RegressorRows Y;
  calibration::BaseWrenchRows W;
  for (int i = 0; i < 100; ++i) {
    const JointVector q = test::randomJoints(rng, 3), qd = test::randomJoints(rng, 2),
                      qdd = test::randomJoints(rng, 5);
    if (base_wrench) {
      calibration::baseWrenchRegressor(model, q, qd, qdd, W);
      A.middleRows(6 * i, 6) = W;
    } else {
      calibration::jointTorqueRegressor(model, q, qd, qdd, Y);
      A.middleRows(6 * i, 6) = Y.leftCols(calibration::kLinkParams);
    }
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
  rank = 0;
  while (svd.singularValues()(rank) > 1e-8 * svd.singularValues()(0)) ++rank;
  return svd.matrixV();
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
  int rank = 0;
  const Eigen::MatrixXd V = linkDirections(c.prior, false, rng, rank);
  LinkVector delta = LinkVector::Zero();
  delta.segment<10>(10) << 3, 5, 0, 0.1, 0.4, 0, 0.01, 2.2, 0, 2.2;
  delta.segment<10>(20) << 2.5, 2.9, 0, 0.3, 0.1, 0, 0, 1.2, 0, 1.2;
  const Eigen::MatrixXd Z = V.rightCols(calibration::kLinkParams - rank);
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

// The wrench the arm loads a base sensor with: at rest its weight and the weight's moment; in
// motion its moment about the first joint's axis (the base z axis) is minus the first joint's
// torque of the links.
TEST(DynamicRegressor, BaseWrenchIsTheArmsLoadOnItsBase) {
  RobotModel model = test::makeVireR5();
  model.rotor_inertia = {};
  const LinkVector pi = linkVector(model);
  std::mt19937 rng(4);
  for (int trial = 0; trial < 10; ++trial) {
    const JointVector q = test::randomJoints(rng, M_PI), zero = JointVector::Zero();
    calibration::BaseWrenchRows W;
    calibration::baseWrenchRegressor(model, q, zero, zero, W);
    FrameArray T;
    forwardFrames(compensated(model), q, T);
    Eigen::Vector3d force = Eigen::Vector3d::Zero(), moment = Eigen::Vector3d::Zero();
    for (int k = 0; k < 6; ++k) {
      const LinkInertial& l = model.links[k];
      const Eigen::Vector3d weight = l.m * model.gravity;
      force += weight;
      moment += (T[k + 1] * (l.mc / l.m)).cross(weight);
    }
    const Vector6d w = W * pi;
    EXPECT_LE((w.head<3>() - force).norm(), 1e-9);
    EXPECT_LE((w.tail<3>() - moment).norm(), 1e-9);

    const JointVector qd = test::randomJoints(rng, 2), qdd = test::randomJoints(rng, 5);
    calibration::baseWrenchRegressor(model, q, qd, qdd, W);
    EXPECT_NEAR((W * pi)(5), -inverseDynamics(model, q, qd, qdd)(0), 1e-9);
  }
}

// A payload beyond the end sensor: its load on the sensor, carried to the joints through the
// Jacobian, is the torque the payload adds (the payload regressor checked against the RNEA).
TEST(DynamicRegressor, EndSensorLoadIsThePayloadsTorqueThroughTheJacobian) {
  RobotModel model = test::makeVireR5();
  model.T_flange_sensor =
      poseToTransform((Vector6d() << 0.01, -0.02, 0.05, 0.3, -0.2, 1.1).finished());
  Eigen::Matrix<double, 10, 1> payload;  // in the sensor frame, about its origin
  payload << 2.0, 0.04, -0.02, 0.16, 0.03, 0.001, -0.002, 0.028, 0.003, 0.012;
  std::mt19937 rng(6);
  for (int trial = 0; trial < 10; ++trial) {
    const JointVector q = test::randomJoints(rng, M_PI), qd = test::randomJoints(rng, 2),
                      qdd = test::randomJoints(rng, 5);
    calibration::BodyRegressor K;
    calibration::endSensorRegressor(model, q, qd, qdd, K);
    const Vector6d load = K * payload;  // sensor frame, about the sensor origin
    const Eigen::Isometry3d T_sensor = forwardFlange(compensated(model), q) * model.T_flange_sensor;
    Vector6d load_base;
    load_base << T_sensor.linear() * load.head<3>(), T_sensor.linear() * load.tail<3>();
    Matrix6d J;
    jacobian(compensated(model), q, model.T_flange_sensor, J);
    // The same payload in the flange frame, about the flange origin.
    Eigen::Matrix<double, kMaxDof, 10> Yp;
    calibration::payloadRegressor(model, q, qd, qdd, Yp);
    const Eigen::Matrix<double, 10, 1> flange =
        calibration::bodyInFrame(payload, model.T_flange_sensor);
    EXPECT_LE((J.transpose() * load_base + Yp * flange).cwiseAbs().maxCoeff(), 1e-9);
  }
}

// Base sensor readings of the samples' states from the truth's links, with Gaussian noise of
// force_noise [N] and moment_noise [N m].
std::vector<Vector6d> baseReadings(const RobotModel& truth, const std::vector<JointSample>& states,
                                   double force_noise, double moment_noise, std::mt19937& rng) {
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<Vector6d> out;
  calibration::BaseWrenchRows W;
  for (const JointSample& s : states) {
    calibration::baseWrenchRegressor(truth, s.q, s.qd, s.qdd, W);
    Vector6d w = W * linkVector(truth);
    for (int c = 0; c < 6; ++c) w[c] += (c < 3 ? force_noise : moment_noise) * gauss(rng);
    out.push_back(w);
  }
  return out;
}

std::vector<calibration::WrenchSample> withWrenches(const std::vector<JointSample>& states,
                                                    const std::vector<Vector6d>& wrenches) {
  std::vector<calibration::WrenchSample> out;
  for (std::size_t i = 0; i < states.size(); ++i)
    out.push_back({states[i].q, states[i].qd, states[i].qdd, wrenches[i]});
  return out;
}

TEST(DynamicIdentification, BaseSensorRecoversWhatTheBaseWrenchReveals) {
  // The first link, hidden from the joint torques, loads the base: a change there is recovered.
  IdentificationCase c = makeCase();
  std::mt19937 rng(31);
  int rank = 0;
  const Eigen::MatrixXd V = linkDirections(c.prior, true, rng, rank);
  LinkVector delta = LinkVector::Zero();
  delta.segment<10>(0) << 2.0, 0, 0, -0.3, 0.02, 0, 0, 0.02, 0, 0.05;
  delta.segment<10>(10) << 3, 5, 0, 0.1, 0.4, 0, 0.01, 2.2, 0, 2.2;
  const Eigen::MatrixXd Z = V.rightCols(calibration::kLinkParams - rank);
  delta -= Z * (Z.transpose() * delta);
  ASSERT_GT(delta.cwiseAbs().maxCoeff(), 1.0);
  setLinkVector(c.truth, linkVector(c.prior) + delta);

  const auto states = simulate(c.truth, c.coulomb, c.viscous, 1500, 0.0, rng);
  const auto samples = withWrenches(states, baseReadings(c.truth, states, 0.0, 0.0, rng));
  LinkVector links;
  calibration::IdentificationReport report;
  std::string error;
  ASSERT_TRUE(calibration::identifyArmFromBaseWrench(c.prior, samples, links, report, error))
      << error;
  EXPECT_LE((links - linkVector(c.truth)).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_EQ(report.rank, rank);
  EXPECT_LE(report.force_residual_rms, 1e-8);
  EXPECT_FALSE(calibration::identifyArmFromBaseWrench(
      c.prior, {samples.begin(), samples.begin() + 9}, links, report, error));
}

TEST(DynamicIdentification, BothMeasurementsWeighedByTheirNoise) {
  const IdentificationCase c = makeCase();
  std::mt19937 rng(37);
  const auto clean = simulate(c.truth, c.coulomb, c.viscous, 2000, 0.0, rng);
  calibration::ArmDynamicParameters est;
  calibration::IdentificationReport report;
  std::string error;
  ASSERT_TRUE(calibration::identifyArmCombined(
      c.prior, clean, baseReadings(c.truth, clean, 0.0, 0.0, rng), est, report, error))
      << error;
  EXPECT_LE((est.links - linkVector(c.truth)).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_LE((est.coulomb - c.coulomb).cwiseAbs().maxCoeff(), 1e-6);

  // Quiet currents and a base sensor far noisier: the weights keep the estimate, along what the
  // currents determine, as good as the currents alone make it.
  int rank = 0;
  const Eigen::MatrixXd V = linkDirections(c.prior, false, rng, rank).leftCols(rank);
  auto seen = [&](const LinkVector& e) {
    return (V * (V.transpose() * (e - linkVector(c.truth)))).cwiseAbs().maxCoeff();
  };
  const auto states = simulate(c.truth, c.coulomb, c.viscous, 4000, 0.005, rng);
  calibration::ArmDynamicParameters alone;
  ASSERT_TRUE(calibration::identifyArmParameters(c.prior, states, alone, report, error));
  ASSERT_TRUE(calibration::identifyArmCombined(
      c.prior, states, baseReadings(c.truth, states, 30.0, 10.0, rng), est, report, error));
  std::cout << "link error along what the currents determine: currents alone " << seen(alone.links)
            << ", with a noisy base sensor " << seen(est.links) << "\n";
  EXPECT_LE(seen(est.links), 1.5 * seen(alone.links) + 1e-3);
  EXPECT_FALSE(calibration::identifyArmCombined(
      c.prior, states, std::vector<Vector6d>(states.size() - 1), est, report, error));
}

TEST(DynamicIdentification, EndSensorPayloadAndOffset) {
  RobotModel model = test::makeVireR5();
  model.T_flange_sensor = poseToTransform((Vector6d() << 0.0, 0.0, 0.04, 0.0, 0.0, 0.5).finished());
  Eigen::Matrix<double, 10, 1> payload;  // sensor frame, about its origin
  payload << 1.8, -0.018, 0.045, 0.162, 0.02, 0.0005, 0.0016, 0.022, -0.008, 0.005;
  Vector6d offset;
  offset << 1.1, -0.8, 2.3, 0.05, -0.04, 0.02;
  std::mt19937 rng(41);
  const IdentificationCase c = makeCase();
  std::vector<calibration::WrenchSample> samples;
  for (const JointSample& s : simulate(c.truth, c.coulomb, c.viscous, 800, 0.0, rng)) {
    calibration::BodyRegressor K;
    calibration::endSensorRegressor(model, s.q, s.qd, s.qdd, K);
    samples.push_back({s.q, s.qd, s.qdd, K * payload + offset});
  }
  Eigen::Matrix<double, 10, 1> flange;
  Vector6d found;
  calibration::IdentificationReport report;
  std::string error;
  ASSERT_TRUE(calibration::identifyEndSensorPayload(model, samples, flange, found, report, error))
      << error;
  EXPECT_LE(
      (flange - calibration::bodyInFrame(payload, model.T_flange_sensor)).cwiseAbs().maxCoeff(),
      1e-8);
  EXPECT_LE((found - offset).cwiseAbs().maxCoeff(), 1e-8);
  EXPECT_EQ(report.rank, 16);
  EXPECT_FALSE(calibration::identifyEndSensorPayload(model, {samples[0], samples[1]}, flange, found,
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
