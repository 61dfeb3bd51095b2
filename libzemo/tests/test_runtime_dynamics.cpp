// Dynamics of every described model through the library boundary: the inertia matrix is the
// inverse dynamics' response to unit accelerations, symmetric and positive definite, and forward
// dynamics undoes inverse dynamics with external wrenches on every frame.
#include <cmath>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robot_library_interface.h"
#include "test_described_models.h"

namespace {

using namespace ZEMO::interface;

RLJntArray randomArm(std::mt19937& rng, double range, std::size_t dof) {
  std::uniform_real_distribution<double> u(-range, range);
  RLJntArray a{};
  for (std::size_t i = 0; i < dof; ++i) a[i] = u(rng);
  return a;
}

double maxAbs(const RLJntArray& a, const RLJntArray& b) {
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(ModelDynamics, EveryModelsInertiaMatrixAndForwardDynamics) {
  const std::vector<std::string> models = zemo::test::describedModels();
  ASSERT_GE(models.size(), 10u);
  std::mt19937 rng(29);
  for (const std::string& name : models) {
    SCOPED_TRACE(name);
    ZEMOIntfacePtr robot = zemo::test::loadDescribedModel(name);
    ASSERT_TRUE(robot);
    DoubleVecVec M;
    const RLJntArray q0 = randomArm(rng, M_PI, 6);
    ASSERT_GE(robot->kdCalInertiaMatrix(q0, M), 0);
    const std::size_t dof = M.size();
    ASSERT_TRUE(dof >= 3 && dof <= 6);

    for (int trial = 0; trial < 10; ++trial) {
      const RLJntArray q = randomArm(rng, M_PI, dof), qd = randomArm(rng, 2.0, dof),
                       qdd = randomArm(rng, 5.0, dof);
      ASSERT_GE(robot->kdCalInertiaMatrix(q, M), 0);
      ASSERT_EQ(M.size(), dof);

      // Column j of M: the torque change of a unit acceleration of joint j at rest.
      RLJntArray tau_rest{}, tau_unit{};
      ASSERT_GE(robot->kdCalInverseDynamics(q, {}, {}, {}, tau_rest), 0);
      double scale = 0.0;
      for (std::size_t j = 0; j < dof; ++j) {
        ASSERT_EQ(M[j].size(), dof);
        RLJntArray unit{};
        unit[j] = 1.0;
        ASSERT_GE(robot->kdCalInverseDynamics(q, {}, unit, {}, tau_unit), 0);
        for (std::size_t i = 0; i < dof; ++i) {
          scale = std::max(scale, std::abs(M[i][j]));
          EXPECT_NEAR(M[i][j], tau_unit[i] - tau_rest[i], 1e-9 * (1.0 + std::abs(M[i][j])))
              << "M(" << i << "," << j << ")";
          EXPECT_NEAR(M[i][j], M[j][i], 1e-12 * (1.0 + std::abs(M[i][j])));
        }
      }
      // Positive definite: every leading minor of the Cholesky factorisation stays positive.
      std::vector<std::vector<double>> L(dof, std::vector<double>(dof, 0.0));
      for (std::size_t j = 0; j < dof; ++j) {
        double d = M[j][j];
        for (std::size_t k = 0; k < j; ++k) d -= L[j][k] * L[j][k];
        ASSERT_GT(d, 1e-12 * scale) << "not positive definite at joint " << j;
        L[j][j] = std::sqrt(d);
        for (std::size_t i = j + 1; i < dof; ++i) {
          double s = M[i][j];
          for (std::size_t k = 0; k < j; ++k) s -= L[i][k] * L[j][k];
          L[i][j] = s / L[j][j];
        }
      }

      std::vector<RLWrench> ft_ext(dof + 1);
      for (RLWrench& w : ft_ext) w = randomArm(rng, 20.0, 6);
      RLJntArray tau{}, qdd_back{};
      ASSERT_GE(robot->kdCalInverseDynamics(q, qd, qdd, ft_ext, tau), 0);
      ASSERT_GE(robot->kdCalForwardDynamics(q, qd, tau, ft_ext, qdd_back), 0);
      EXPECT_LT(maxAbs(qdd_back, qdd), 1e-8) << "trial " << trial;
    }
  }
}

// Tool and sensor bodies are taken in flange coordinates: moving the tool or sensor frame
// leaves the joint torques their mass causes unchanged, and the body does add torque.
TEST(ModelDynamics, ToolAndSensorInertiaAreInFlangeCoordinates) {
  ZEMOIntfacePtr robot = zemo::test::loadDescribedModel("vire_r5");
  ASSERT_TRUE(robot);
  const RLJntArray q{0.3, -0.8, 1.1, 0.4, 0.9, -0.2};
  auto gravity = [&] {
    RLJntArray G{};
    EXPECT_GE(robot->kdCalGravityTorque(q, G), 0);
    return G;
  };
  RLInertia body;
  body.mass = 2.0;
  body.center = {0.01, -0.02, 0.08};
  body.inertia = {0.004, 0.005, 0.003, 0.0, 0.0, 0.0};
  const RLPose offset{0.05, -0.03, 0.2, 0.4, -0.3, 1.2};
  using PoseSetter = int (ZEMOIntface::*)(const RLPose&);
  using BodySetter = int (ZEMOIntface::*)(const RLInertia&);
  for (auto [pose, inertia] :
       {std::pair<PoseSetter, BodySetter>{&ZEMOIntface::mdlSetToolPose,
                                          &ZEMOIntface::mdlSetToolInertia},
        {&ZEMOIntface::mdlSetEndSensorPose, &ZEMOIntface::mdlSetEndSensorInertia}}) {
    ASSERT_GE(((*robot).*inertia)(RLInertia{}), 0);
    ASSERT_GE(((*robot).*pose)(RLPose{}), 0);
    const RLJntArray without = gravity();
    ASSERT_GE(((*robot).*inertia)(body), 0);
    const RLJntArray at_flange = gravity();
    ASSERT_GE(((*robot).*pose)(offset), 0);
    const RLJntArray offset_frame = gravity();
    double added = 0.0;
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(at_flange[i], offset_frame[i], 1e-9) << "joint " << i + 1;
      added += std::abs(at_flange[i] - without[i]);
    }
    EXPECT_GT(added, 1.0) << "the body adds no torque";
    ASSERT_GE(((*robot).*inertia)(RLInertia{}), 0);
    ASSERT_GE(((*robot).*pose)(RLPose{}), 0);
  }
}

}  // namespace
