// Teaching calibrations on frames built from a known answer: every method returns the frame the
// points were placed in, the tool point and orientation come back from flange poses made for
// them, and degenerate teaching is refused.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "calibration/frame_teaching.h"
#include "kinematics/frames.h"

namespace zemo {
namespace {

Eigen::Matrix3d randomRotation(std::mt19937& rng) {
  std::normal_distribution<double> n;
  return Eigen::Quaterniond(n(rng), n(rng), n(rng), n(rng)).normalized().toRotationMatrix();
}

TEST(FrameTeaching, EveryMethodReturnsTheFrameThePointsWerePlacedIn) {
  // (method, first axis, plane axis) as the method names say: O_X_XY ... O_Z_ZY.
  const int axes[6][2] = {{0, 1}, {0, 2}, {1, 2}, {1, 0}, {2, 0}, {2, 1}};
  std::mt19937 rng(7);
  for (int method = 0; method < 6; ++method) {
    const Eigen::Matrix3d R = randomRotation(rng);
    const Eigen::Vector3d p0(0.4, -0.2, 0.3);
    const Eigen::Vector3d p1 = p0 + 0.3 * R.col(axes[method][0]);
    // The plane point also has a share along the first axis, which must not matter.
    const Eigen::Vector3d p2 = p0 + 0.1 * R.col(axes[method][0]) + 0.2 * R.col(axes[method][1]);
    Eigen::Matrix3d got;
    std::string error;
    ASSERT_TRUE(calibration::frameFromThreePoints(method, p0, p1, p2, got, error)) << error;
    EXPECT_LE((got - R).cwiseAbs().maxCoeff(), 1e-12) << "method " << method;
  }
}

TEST(FrameTeaching, DegeneratePointsAndUnknownMethodsAreRefused) {
  const Eigen::Vector3d p0(0.1, 0.2, 0.3), x(1, 0, 0), y(0, 1, 0);
  struct Case {
    const char* what;
    int method;
    Eigen::Vector3d p1, p2;
  } cases[] = {
      {"axis point on the origin", 0, p0, p0 + 0.1 * y},
      {"plane point on the origin", 0, p0 + 0.1 * x, p0},
      {"plane point on the axis", 0, p0 + 0.1 * x, p0 + 0.3 * x},
      {"unknown method", 6, p0 + 0.1 * x, p0 + 0.1 * y},
      {"negative method", -1, p0 + 0.1 * x, p0 + 0.1 * y},
  };
  for (const Case& c : cases) {
    Eigen::Matrix3d R = Eigen::Matrix3d::Constant(7.0);
    std::string error;
    EXPECT_FALSE(calibration::frameFromThreePoints(c.method, p0, c.p1, c.p2, R, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// Flange poses whose tool point t (flange frame) rests on w (base frame).
std::vector<Eigen::Isometry3d> touchingPoses(std::mt19937& rng, const Eigen::Vector3d& t,
                                             const Eigen::Vector3d& w, int n) {
  std::vector<Eigen::Isometry3d> poses;
  for (int k = 0; k < n; ++k) {
    Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
    T.linear() = randomRotation(rng);
    T.translation() = w - T.linear() * t;
    poses.push_back(T);
  }
  return poses;
}

TEST(ToolPoint, RecoversTheToolPointAndTheTouchedPoint) {
  std::mt19937 rng(11);
  const Eigen::Vector3d t(0.01, -0.02, 0.15), w(0.5, -0.1, 0.2);
  calibration::ToolPointFit fit;
  std::string error;
  ASSERT_TRUE(calibration::toolPointInFlange(touchingPoses(rng, t, w, 4), fit, error)) << error;
  EXPECT_LE((fit.t_flange - t).norm(), 1e-12);
  EXPECT_LE((fit.w_base - w).norm(), 1e-12);
  EXPECT_LE(fit.residual_rms, 1e-12);

  // A pose that misses the point by 1 mm shows in the residual, not as an exact fit.
  auto poses = touchingPoses(rng, t, w, 4);
  poses[2].translation().x() += 1e-3;
  ASSERT_TRUE(calibration::toolPointInFlange(poses, fit, error));
  EXPECT_GT(fit.residual_rms, 1e-4);
}

TEST(ToolPoint, OrientationsThatDoNotFixThePointAreRefused) {
  std::mt19937 rng(3);
  const Eigen::Vector3d t(0, 0, 0.1), w(0.4, 0, 0.3);
  auto same = touchingPoses(rng, t, w, 1);
  same.push_back(same[0]);
  same.push_back(same[0]);
  same.push_back(same[0]);
  calibration::ToolPointFit fit;
  std::string error;
  EXPECT_FALSE(calibration::toolPointInFlange(same, fit, error));
  EXPECT_FALSE(calibration::toolPointInFlange(touchingPoses(rng, t, w, 2), fit, error));
  EXPECT_NE(error.find("at least 3"), std::string::npos) << error;
}

TEST(ToolOrientation, FlangeMovesAlongTheToolAxesTeachTheToolFrame) {
  std::mt19937 rng(5);
  const Eigen::Matrix3d R_flange_tool = randomRotation(rng);
  Eigen::Isometry3d T0 = Eigen::Isometry3d::Identity();
  T0.linear() = randomRotation(rng);
  T0.translation() << 0.4, 0.1, 0.3;
  // Second pose: the flange moved along the tool's x; third: into the tool's xy plane.
  Eigen::Isometry3d T1 = T0, T2 = T0;
  const Eigen::Matrix3d R_base_tool = T0.linear() * R_flange_tool;
  T1.translation() += 0.1 * R_base_tool.col(0);
  T2.translation() += 0.05 * R_base_tool.col(0) + 0.08 * R_base_tool.col(1);
  Eigen::Matrix3d got;
  std::string error;
  ASSERT_TRUE(calibration::toolOrientationInFlange(0, {T0, T1, T2}, got, error)) << error;
  EXPECT_LE((got - R_flange_tool).cwiseAbs().maxCoeff(), 1e-12);
  EXPECT_FALSE(calibration::toolOrientationInFlange(0, {T0, T1}, got, error));
}

}  // namespace
}  // namespace zemo
