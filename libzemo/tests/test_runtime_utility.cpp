// Filters and geometric helpers through the library boundary: what the conversions around the
// kernels add (the caller's covariance array, points and plane records, the norm's status).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "robot_library_interface.h"
#include "shapes.h"

using namespace ZEMO::interface;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each test gets a fresh instance with the log level set to FATAL, so the refusals these tests
// provoke stay out of the output.
class UtilityOps : public ::testing::Test {
 protected:
  void SetUp() override {
    robot = CreateZEMOIntfacePtr();
    robot->rlSetLogLevel(LogLevel::FATAL);
  }
  ZEMOIntfacePtr robot;
};

TEST_F(UtilityOps, KalmanStepWithoutCovarianceIsRefusedAndAnAcceptedStepHandsItBack) {
  const double Q[3] = {1.0, 1.0, 4000.0}, R[3] = {1e-6, 1e-5, 1.0};
  const double P0[9] = {2, 0.5, 0, 0.5, 3, 0.25, 0, 0.25, 4};
  double x = 0.1, xd = 0.2, xdd = 7.0;
  // A null covariance pointer must be refused before the state is touched; the next checks confirm
  // x, xd and xdd keep their inputs.
  EXPECT_LT(robot->utlKalmanFilterPVA(2, 0.005, Q, R, 0.0, 0.0, 0.0, x, xd, xdd, nullptr), 0);
  EXPECT_EQ(x, 0.1);
  EXPECT_EQ(xd, 0.2);
  EXPECT_EQ(xdd, 7.0);

  // The step writes the covariance back in place, so P starts as a copy of the symmetric P0; it
  // must change and stay symmetric.
  double P[9];
  std::copy(P0, P0 + 9, P);
  ASSERT_GE(robot->utlKalmanFilterPVA(2, 0.005, Q, R, 0.0, 0.0, 0.0, x, xd, xdd, P), 0);
  EXPECT_FALSE(std::equal(P, P + 9, P0));
  // Row-major 3x3: P[3r+c] is compared with its transpose P[3c+r].
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(P[3 * r + c], P[3 * c + r], 1e-15);
}

TEST_F(UtilityOps, RefusedGeometryLeavesItsOutputsUntouched) {
  const std::vector<Array3d> collinear = {{1, 0, 0}, {7, 0, 0}, {3, 0, 0}};
  Array3d point = {4, 5, 6};
  EXPECT_LT(robot->utlSearchPoint(collinear, M_PI / 4, point), 0);
  EXPECT_EQ(point, (Array3d{4, 5, 6}));

  // Seeded with 9s so any write by a refused call shows in the checks below.
  ZEMO::geometric_shapes::Plane plane(9, 9, 9, 9);
  const std::vector<Array3d> through_origin = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  EXPECT_LT(robot->utlDefinePlane(through_origin, {5, 2, 0}, plane), 0);
  EXPECT_LT(robot->utlDefinePlane(collinear, {5, 2, 0}, plane), 0);
  EXPECT_EQ(plane.a, 9.0);
  EXPECT_EQ(plane.b, 9.0);
  EXPECT_EQ(plane.c, 9.0);
  EXPECT_EQ(plane.d, 9.0);

  const double with_nan[3] = {1.0, kNaN, 2.0};
  // A NaN entry and a negative length both give a negative norm, which serves as the error status.
  EXPECT_LT(robot->utlVectorNorm(with_nan, 3), 0.0);
  EXPECT_LT(robot->utlVectorNorm(with_nan, -1), 0.0);
}

}  // namespace
