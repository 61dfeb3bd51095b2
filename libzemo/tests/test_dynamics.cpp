/*
 * Checks the arm's rigid-body dynamics: mass matrix, inverse and forward dynamics, gravity and
 * Coriolis torques, and external wrenches. The default model is compared against published
 * reference numbers. Everything else is checked through identities that tie the routines to each
 * other: mass-matrix columns, the split into inertia, Coriolis and gravity, forward dynamics
 * undoing inverse dynamics, gravity as an energy gradient, power balance, and wrenches through the
 * Jacobian transpose. Helpers derive variants from makeVireR5 (a tool payload, calibration
 * offsets, random wrenches), and every random sweep uses a fixed mt19937 seed so a failing trial
 * repeats exactly.
 */
#include <random>
#include <sstream>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include "dynamics/crba.h"
#include "dynamics/forward_dynamics.h"
#include "dynamics/rnea.h"
#include "test_dynamics_fixture.h"

namespace zemo::test {
namespace {

// Seventeen significant digits let a traced joint vector be pasted back to reproduce a failing
// trial bit for bit.
std::string show(const JointVector& v) {
  std::ostringstream s;
  s.precision(17);
  s << v.transpose();
  return s.str();
}

// A tool off the flange axis with a payload, so that the tool paths are exercised.
RobotModel withTool(RobotModel m) {
  // Rotating 0.7 rad about the skewed axis (1,2,3) and offsetting on all three axes keeps every
  // coordinate of the tool transform nonzero.
  m.T_flange_tool = Eigen::Translation3d(0.03, -0.02, 0.15) *
                    Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized());
  m.tool.m = 1.3;
  m.tool.c << 0.01, 0.02, 0.08;
  // Filled row by row; the off-diagonal pairs match (0.0002, -0.0001, 0.0003), so the inertia
  // stays symmetric.
  m.tool.I_c << 0.004, 0.0002, -0.0001, 0.0002, 0.005, 0.0003, -0.0001, 0.0003, 0.003;
  return m;
}

// A calibrated arm: every member of the table off its nominal value.
RobotModel calibrated(RobotModel m) {
  // Offsets change with the joint index, so joints get different corrections; joint 0 gets alpha
  // 1e-3, a 4e-3, d 4.5e-3, theta -2e-3.
  for (int i = 0; i < kMaxDof; ++i) {
    m.dh_comp.alpha[i] = 1e-3 * (i + 1);
    m.dh_comp.a[i] = -2e-3 * (i - 2);
    m.dh_comp.d[i] = 1.5e-3 * (3 - i);
    m.dh_comp.theta[i] = -1e-3 * (i + 2);
  }
  return m;
}

ExternalWrenches randomWrenches(std::mt19937& rng, int dof) {
  std::uniform_real_distribution<double> u(-20.0, 20.0);
  ExternalWrenches W = ExternalWrenches::Zero();
  // Columns 0 through dof are filled and the rest stay zero; with dof 6, column 6 is the tool
  // entry (see the Jacobian test below).
  for (int k = 0; k <= dof; ++k)
    for (int r = 0; r < 6; ++r) W(r, k) = u(rng);
  return W;
}

TEST(Dynamics, PublishedReferenceNumbers) {
  RobotModel model = makeVireR5();
  const JointVector q_m = jv({M_PI / 2, M_PI / 2, M_PI / 2, 0, 0, 0});
  const double M_ref[6][6] = {
      {4.12335, -0.209565, 0.209565, -0.0267481, 0.00682738, -1.68123e-05},
      {-0.209565, 4.76, -0.892506, 0.0940904, -0.0147005, 0.000200313},
      {0.209565, -0.892506, 2.89251, -0.0940904, 0.0147005, -0.000200313},
      {-0.0267481, 0.0940904, -0.0940904, 0.171098, -0.00315742, 0.000168668},
      {0.00682738, -0.0147005, 0.0147005, -0.00315742, 0.153091, -6.58655e-06},
      {-1.68123e-05, 0.000200313, -0.000200313, 0.000168668, -6.58655e-06, 0.15016}};
  const JointMatrix M = massMatrix(model, q_m);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(M(i, j), M_ref[i][j], 1e-4) << i << "," << j;

  // The mass matrix above is checked with the model's own links; the torques from here on use the
  // kLinkPara inertials.
  setLinks(model, kLinkPara);
  const JointVector tau_ref = jv({3.78783, -39.9948, 18.0068, -0.373297, -0.235099, 0.0940828});
  // kQ0 serves as position, velocity and acceleration at once, matching the reference case.
  const JointVector tau = inverseDynamics(model, kQ0, kQ0, kQ0);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(tau[i], tau_ref[i], 1e-4) << i;

  ExternalWrenches W = ExternalWrenches::Zero();
  // Only column 6, the tool entry, carries a wrench.
  W.col(6) << -22.0025, 7.6498, -53.7775, -117.2313, -13.0462, 44.2201;
  const JointVector tau_ft_ref = jv({61.0809, 80.5938, -91.3385, 88.7059, 84.3659, -44.126});
  const JointVector tau_ft = inverseDynamics(model, kQ0, kQ0, kQ0, &W);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(tau_ft[i], tau_ft_ref[i], 1e-4) << i;
}

TEST(Dynamics, MassMatrixIsInverseDynamicsColumnsAndPositiveDefinite) {
  std::mt19937 rng(11);
  // Odd chains too: the columns are carried down the chain in pairs.
  RobotModel five_axis = withTool(makeVireR5());
  // Lowering dof to 5 leaves the sixth joint out, so the rows and columns of M for it must come
  // out exactly zero.
  five_axis.dof = 5;
  for (const RobotModel& model : {makeVireR5(), withTool(makeVireR5()), five_axis}) {
    const int n = model.dof;
    SCOPED_TRACE("dof " + std::to_string(n));
    for (int trial = 0; trial < 50; ++trial) {
      JointVector q = randomJoints(rng, M_PI);
      q.tail(6 - n).setZero();
      SCOPED_TRACE("q = " + show(q));
      const JointMatrix M = massMatrix(model, q);
      for (int j = 0; j < n; ++j) {
        // Zero velocity, zero gravity, no wrenches and unit acceleration on joint j leave only M
        // times e_j, which is column j.
        const JointVector col = inverseDynamics(model, q, JointVector::Zero(), JointVector::Unit(j),
                                                nullptr, Eigen::Vector3d::Zero());
        EXPECT_LT((M.col(j) - col).cwiseAbs().maxCoeff(), 1e-12) << "column " << j;
      }
      EXPECT_EQ(M.bottomRows(6 - n).cwiseAbs().sum() + M.rightCols(6 - n).cwiseAbs().sum(), 0.0);
      EXPECT_LT((M - M.transpose()).cwiseAbs().maxCoeff(), 1e-14);
      // Only the active n-by-n block must be positive definite; the zero padding would otherwise
      // give zero eigenvalues.
      EXPECT_GT(Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(M.topLeftCorner(n, n))
                    .eigenvalues()
                    .minCoeff(),
                0.0);
    }
  }
}

// On a CPU with AVX2 and FMA the recursion runs a second build of itself (fused products, other
// roundings); the other tests check that one against independent references, this one the plain
// build against it: a calibrated arm with a tool, external wrenches, odd chains.
TEST(Dynamics, BothBuildsOfTheRecursionAgree) {
  if (!inverseDynamicsUsesAvx2()) GTEST_SKIP() << "this CPU runs the plain build only";
  std::mt19937 rng(19);
  RobotModel five_axis = withTool(makeVireR5());
  five_axis.dof = 5;
  for (const RobotModel& model : {makeVireR5(), withTool(calibrated(makeVireR5())), five_axis}) {
    for (int trial = 0; trial < 50; ++trial) {
      const JointVector q = randomJoints(rng, M_PI), qd = randomJoints(rng, 3.0),
                        qdd = randomJoints(rng, 10.0);
      const ExternalWrenches W = randomWrenches(rng, model.dof);
      // Odd trials pass the wrenches and even trials pass nullptr, so both the wrench and the
      // no-wrench paths are compared.
      const ExternalWrenches* W_env = trial % 2 ? &W : nullptr;
      const JointVector plain = inverseDynamicsPlain(model, q, qd, qdd, W_env, model.gravity);
      const JointVector fused = inverseDynamics(model, q, qd, qdd, W_env);
      // The bound is relative to the largest torque: with a largest plain torque of 100, the two
      // may differ by up to 1.01e-10.
      EXPECT_LT((fused - plain).cwiseAbs().maxCoeff(), 1e-12 * (1.0 + plain.cwiseAbs().maxCoeff()))
          << "dof " << model.dof << ", q = " << show(q);
    }
  }
}

TEST(Dynamics, InverseDynamicsIsInertiaCoriolisAndGravity) {
  std::mt19937 rng(12);
  const RobotModel model = withTool(makeVireR5());
  for (int trial = 0; trial < 50; ++trial) {
    const JointVector q = randomJoints(rng, M_PI), qd = randomJoints(rng, 3.0),
                      qdd = randomJoints(rng, 10.0);
    SCOPED_TRACE("q = " + show(q) + " qd = " + show(qd) + " qdd = " + show(qdd));
    const JointVector sum =
        massMatrix(model, q) * qdd + coriolisTorque(model, q, qd) + gravityTorque(model, q);
    EXPECT_LT((inverseDynamics(model, q, qd, qdd) - sum).cwiseAbs().maxCoeff(), 1e-10);
  }
}

TEST(Dynamics, ForwardDynamicsInvertsInverseDynamics) {
  std::mt19937 rng(13);
  RobotModel three_axis = makeVireR5();
  three_axis.dof = 3;
  for (const RobotModel& model : {makeVireR5(), withTool(makeVireR5()), three_axis}) {
    SCOPED_TRACE("dof " + std::to_string(model.dof));
    for (int trial = 0; trial < 50; ++trial) {
      JointVector q = randomJoints(rng, M_PI), qd = randomJoints(rng, 3.0),
                  qdd = randomJoints(rng, 10.0);
      // The unused joints' entries are zeroed so that nothing outside the chain feeds either
      // direction.
      q.tail(6 - model.dof).setZero();
      qd.tail(6 - model.dof).setZero();
      qdd.tail(6 - model.dof).setZero();
      const ExternalWrenches W = randomWrenches(rng, model.dof);
      SCOPED_TRACE("q = " + show(q) + " qd = " + show(qd) + " qdd = " + show(qdd));
      const JointVector tau = inverseDynamics(model, q, qd, qdd, &W);
      // Prefilled with 99 so that any entry forwardDynamics leaves unwritten shows up as a
      // mismatch.
      JointVector qdd_fd = JointVector::Constant(99.0);
      ASSERT_TRUE(forwardDynamics(model, q, qd, tau, &W, qdd_fd));
      EXPECT_LT((qdd_fd - qdd).cwiseAbs().maxCoeff(), 1e-9);
    }
  }
}

TEST(Dynamics, ForwardDynamicsRefusesAnIndefiniteInertia) {
  RobotModel model = makeVireR5();
  // With every link and rotor inertia zero the mass matrix is zero, so there is nothing to invert.
  for (auto& l : model.links) l = LinkInertial{};
  model.rotor_inertia = {};
  JointVector qdd = JointVector::Constant(7.0);
  EXPECT_FALSE(forwardDynamics(model, kQ0, kQ0, kQ0, nullptr, qdd));
  // A refused solve must leave the output exactly as it was passed in.
  EXPECT_EQ(qdd, JointVector::Constant(7.0));
}

// Potential energy -g . sum(m_k p_com_k); the holding torque is its gradient.
double potentialEnergy(const RobotModel& model, const JointVector& q) {
  const auto T = frames(model, q);
  const auto bodies = effectiveBodies(model);
  double V = 0.0;
  for (int k = 0; k < model.dof; ++k) {
    // Frame k+1 is attached to body k; R mc + m p is the body's first moment in base coordinates,
    // which avoids dividing mc by m.
    const Eigen::Vector3d first_moment =
        T[k + 1].linear() * bodies[k].mc + bodies[k].m * T[k + 1].translation();
    V -= model.gravity.dot(first_moment);
  }
  return V;
}

TEST(Dynamics, GravityTorqueIsGradientOfPotentialEnergy) {
  std::mt19937 rng(14);
  // A central difference has O(h^2) truncation error, and rounding grows like machine epsilon over
  // h (about 1e-10 here), so the 1e-7 tolerance covers both.
  const double h = 1e-6;
  for (const RobotModel& model :
       {makeVireR5(), withTool(makeVireR5()), calibrated(withTool(makeVireR5()))}) {
    for (int trial = 0; trial < 30; ++trial) {
      const JointVector q = randomJoints(rng, M_PI);
      SCOPED_TRACE("q = " + show(q));
      const JointVector G = gravityTorque(model, q);
      for (int i = 0; i < 6; ++i) {
        const JointVector e = h * JointVector::Unit(i);
        const double dV = (potentialEnergy(model, q + e) - potentialEnergy(model, q - e)) / (2 * h);
        EXPECT_NEAR(G[i], dV, 1e-7) << "joint " << i;
      }
    }
  }
}

// Kinetic energy changes at qd^T C: qd^T C(q, qd) = 1/2 qd^T dM/dt qd, and C is quadratic in qd.
TEST(Dynamics, CoriolisTorqueBalancesPower) {
  std::mt19937 rng(15);
  const RobotModel model = withTool(makeVireR5());
  const double h = 1e-6;
  for (int trial = 0; trial < 30; ++trial) {
    const JointVector q = randomJoints(rng, M_PI), qd = randomJoints(rng, 3.0);
    SCOPED_TRACE("q = " + show(q) + " qd = " + show(qd));
    // Mdot is the derivative of M along the path q + t qd, taken by central difference at t = 0.
    const JointMatrix Mdot =
        (massMatrix(model, q + h * qd) - massMatrix(model, q - h * qd)) / (2 * h);
    const JointVector C = coriolisTorque(model, q, qd);
    EXPECT_NEAR(qd.dot(C), 0.5 * qd.dot(Mdot * qd), 1e-6);
    // Coriolis terms are quadratic in velocity: doubling qd must quadruple C.
    EXPECT_LT((coriolisTorque(model, q, 2.0 * qd) - 4.0 * C).cwiseAbs().maxCoeff(), 1e-10);
  }
}

// tau(W) - tau(0) = -J^T [R f; R m] for a wrench on body k given at a frame attached to it.
TEST(Dynamics, ExternalWrenchesMapThroughJacobianTranspose) {
  std::mt19937 rng(16);
  for (const RobotModel& model : {makeVireR5(), withTool(makeVireR5())}) {
    for (int trial = 0; trial < 20; ++trial) {
      const JointVector q = randomJoints(rng, M_PI), qd = randomJoints(rng, 2.0),
                        qdd = randomJoints(rng, 5.0);
      SCOPED_TRACE("q = " + show(q));
      const ExternalWrenches all = randomWrenches(rng, 6);
      const JointVector tau0 = inverseDynamics(model, q, qd, qdd);
      const auto T = frames(model, q);
      JointVector expected_sum = tau0;
      for (int entry = 0; entry <= 6; ++entry) {
        ExternalWrenches W = ExternalWrenches::Zero();
        W.col(entry) = all.col(entry);
        // Entries 0 to 5 belong to the six bodies at their own frames; entry 6 is the tool, fixed
        // to body 5 at the flange frame composed with T_flange_tool.
        const int body = entry < 6 ? entry : 5;
        const Eigen::Isometry3d T_frame = entry < 6 ? T[entry + 1] : T[6] * model.T_flange_tool;
        Wrench W_base;
        // The force and moment are rotated into base orientation and applied at the frame origin,
        // which is where the point Jacobian is evaluated.
        W_base << T_frame.linear() * W.col(entry).head<3>(),
            T_frame.linear() * W.col(entry).tail<3>();
        const JointVector expected =
            tau0 - pointJacobian(model, q, body, T_frame.translation()).transpose() * W_base;
        EXPECT_LT((inverseDynamics(model, q, qd, qdd, &W) - expected).cwiseAbs().maxCoeff(), 1e-9)
            << "entry " << entry;
        // The sum of the single-entry changes must equal the change with all entries applied at
        // once, since the wrench term is linear.
        expected_sum += expected - tau0;
      }
      EXPECT_LT((inverseDynamics(model, q, qd, qdd, &all) - expected_sum).cwiseAbs().maxCoeff(),
                1e-9);
    }
  }
}

// Each flange body adds its weight at its centre and J_c^T diag(m E, R I_c R^T) J_c to M.
TEST(Dynamics, FlangeBodiesAreRigidBodiesOnTheFlange) {
  std::mt19937 rng(17);
  const RobotModel bare = makeVireR5();
  RobotModel loaded = withTool(bare);
  loaded.sensor.m = 0.4;
  loaded.sensor.c << 0.0, -0.01, 0.02;
  loaded.sensor.I_c = Eigen::Vector3d(3e-4, 3e-4, 5e-4).asDiagonal();
  for (int trial = 0; trial < 20; ++trial) {
    const JointVector q = randomJoints(rng, M_PI);
    SCOPED_TRACE("q = " + show(q));
    // The tool and the sensor both ride on body 5, so both use the bare arm's flange frame and the
    // Jacobian at their centres.
    const Eigen::Isometry3d T_flange = frames(bare, q)[6];
    JointVector G = gravityTorque(bare, q);
    JointMatrix M = massMatrix(bare, q);
    for (const BodyInertial& body : {loaded.tool, loaded.sensor}) {
      const Eigen::Matrix<double, 6, kMaxDof> Jc = pointJacobian(bare, q, 5, T_flange * body.c);
      Wrench weight;
      weight << body.m * bare.gravity, Eigen::Vector3d::Zero();
      // The weight m g acts at the centre; the holding torque opposes it, so J^T times the weight
      // wrench is subtracted.
      G -= Jc.transpose() * weight;
      Eigen::Matrix<double, 6, 6> spatial = Eigen::Matrix<double, 6, 6>::Zero();
      spatial.topLeftCorner<3, 3>() = body.m * Eigen::Matrix3d::Identity();
      // I_c is given in flange axes and is rotated into base axes to match the angular rows of Jc.
      spatial.bottomRightCorner<3, 3>() =
          T_flange.linear() * body.I_c * T_flange.linear().transpose();
      M += Jc.transpose() * spatial * Jc;
    }
    EXPECT_LT((gravityTorque(loaded, q) - G).cwiseAbs().maxCoeff(), 1e-10);
    EXPECT_LT((massMatrix(loaded, q) - M).cwiseAbs().maxCoeff(), 1e-12);
  }
}

}  // namespace
}  // namespace zemo::test
