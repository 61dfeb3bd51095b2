// Inverse kinematics of every described model through the library boundary: every solution of
// a reachable pose reaches it, lies within the joint limits, and the posture the pose came
// from is among them.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robot_library_interface.h"
#include "test_described_models.h"

namespace {

using namespace ZEMO::interface;

using Rotation = std::array<std::array<double, 3>, 3>;

// R = Rz(rz) Ry(ry) Rx(rx)
Rotation rotationOf(const RLPose& p) {
  // Builds Rz(p[5]) Ry(p[4]) Rx(p[3]) term by term from the sines and cosines.
  const double cx = std::cos(p[3]), sx = std::sin(p[3]), cy = std::cos(p[4]), sy = std::sin(p[4]),
               cz = std::cos(p[5]), sz = std::sin(p[5]);
  return {{{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
           {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
           {-sy, cy * sx, cy * cx}}};
}

// Compares rotation matrices instead of the three angles, so two poses with equivalent angle
// triples count as equal; the result is the largest deviation in position or in any matrix entry.
double poseDistance(const RLPose& a, const RLPose& b) {
  double worst = 0.0;
  for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  const Rotation Ra = rotationOf(a), Rb = rotationOf(b);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) worst = std::max(worst, std::abs(Ra[i][j] - Rb[i][j]));
  return worst;
}

double angleDistance(const RLJntArray& a, const RLJntArray& b, std::size_t dof) {
  double worst = 0.0;
  for (std::size_t i = 0; i < dof; ++i)
    worst = std::max(worst, std::abs(std::remainder(a[i] - b[i], 2.0 * M_PI)));
  return worst;
}

TEST(ModelInverseKinematics, EveryModelsSolutionsReachThePoseWithinTheLimits) {
  const std::vector<std::string> models = zemo::test::describedModels();
  ASSERT_GE(models.size(), 10u);
  std::mt19937 rng(31);
  for (const std::string& name : models) {
    SCOPED_TRACE(name);
    ZEMOIntfacePtr robot = zemo::test::loadDescribedModel(name);
    ASSERT_TRUE(robot);
    RLJntArray upper{}, lower{};
    ASSERT_GE(robot->mdlGetJointPositionRange(upper, lower), 0);
    DoubleVecVec M;
    // The number of joints is taken as the size of the inertia matrix.
    ASSERT_GE(robot->kdCalInertiaMatrix(RLJntArray{}, M), 0);
    const std::size_t dof = M.size();

    for (int trial = 0; trial < 20; ++trial) {
      RLJntArray q{};
      for (std::size_t i = 0; i < dof; ++i) {
        // Inside the limits and within one turn, so that the posture itself is a solution.
        const double lo = std::max(lower[i], -M_PI), hi = std::min(upper[i], M_PI);
        q[i] = std::uniform_real_distribution<double>(lo, hi)(rng);
      }
      IKConfigInfo request;
      // The goal is the pose of a known posture, so it is reachable.
      ASSERT_GE(robot->kdCalForwardPosition(q, false, true, request.goal), 0);
      std::vector<RLJntArray> solutions;
      ASSERT_GE(robot->kdCalInversePositionAll(request, false, solutions), 0) << "trial " << trial;
      ASSERT_FALSE(solutions.empty());
      bool found_self = false;
      for (const RLJntArray& s : solutions) {
        RLPose reached{};
        ASSERT_GE(robot->kdCalForwardPosition(s, false, true, reached), 0);
        EXPECT_LT(poseDistance(reached, request.goal), 1e-9) << "trial " << trial;
        for (std::size_t i = 0; i < dof; ++i) {
          EXPECT_LE(s[i], upper[i] + 1e-12) << "joint " << i;
          EXPECT_GE(s[i], lower[i] - 1e-12) << "joint " << i;
        }
        // Counts as found if any solution matches the sampled posture within 1e-6 rad on every
        // joint, modulo a whole turn.
        found_self |= angleDistance(s, q, dof) < 1e-6;
      }
      EXPECT_TRUE(found_self) << "trial " << trial;
    }
  }
}

}  // namespace
