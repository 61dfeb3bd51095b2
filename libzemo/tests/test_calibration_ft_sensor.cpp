// Sensor offset and payload identification: a synthetic truth read back exactly (mounted sensor,
// tilted base), the recorded data set against the independent NumPy model, and poses that
// cannot separate weight from offset refused.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "calibration/ft_sensor_payload.h"
#include "kinematics/forward.h"
#include "kinematics/frames.h"
#include "test_kinematics_model.h"

namespace zemo {
namespace {

// Normalizing a quaternion of four independent Gaussian draws gives a rotation with no favoured
// axis; the seeded generator makes every run use the same poses.
Eigen::Matrix3d randomRotation(std::mt19937& rng) {
  std::normal_distribution<double> n;
  return Eigen::Quaterniond(n(rng), n(rng), n(rng), n(rng)).normalized().toRotationMatrix();
}

// The known answer that readings() is built from. The offset holds force then moment, the centre
// is in the flange frame, gravity is in the base frame, and T_flange_sensor places the sensor on
// the flange.
struct Truth {
  Vector6d offset;
  double mass;
  Eigen::Vector3d centre_flange;
  Eigen::Vector3d gravity;
  Eigen::Isometry3d T_flange_sensor;
};

// Readings of a payload hanging beyond a mounted sensor, plus its offset.
std::vector<Vector6d> readings(const Truth& truth, const std::vector<Eigen::Isometry3d>& T_bf) {
  // The centre is moved into the sensor frame, because the moment is taken about the sensor
  // origin.
  const Eigen::Vector3d c_s = truth.T_flange_sensor.inverse() * truth.centre_flange;
  std::vector<Vector6d> W;
  for (const Eigen::Isometry3d& T : T_bf) {
    // The base-to-sensor rotation chains the flange pose with the mount; its transpose carries the
    // base-frame weight into sensor coordinates.
    const Eigen::Matrix3d R_bs = T.linear() * truth.T_flange_sensor.linear();
    const Eigen::Vector3d f = R_bs.transpose() * (truth.mass * truth.gravity);
    Vector6d w;
    // Each reading is the force then r × f, each shifted by its half of the offset. Only
    // T.linear() is used, so the flange translation never affects a reading.
    w << f + truth.offset.head<3>(), c_s.cross(f) + truth.offset.tail<3>();
    W.push_back(w);
  }
  return W;
}

TEST(FtSensorPayload, RecoversOffsetMassAndCentreOfAMountedSensorOnATiltedBase) {
  std::mt19937 rng(17);
  Truth truth;
  truth.offset << 1.5, -0.7, 2.2, 0.12, -0.05, 0.3;
  truth.mass = 3.7;
  truth.centre_flange << 0.02, -0.03, 0.11;
  // A 0.05 rad tilt about x keeps gravity's length at 9.81, matching the value passed to the fit,
  // but moves it off -z, so the fit has to find the weight's direction.
  truth.gravity = Eigen::AngleAxisd(0.05, Eigen::Vector3d::UnitX()) * Eigen::Vector3d(0, 0, -9.81);
  truth.T_flange_sensor = Eigen::Isometry3d::Identity();
  truth.T_flange_sensor.linear() = randomRotation(rng);
  truth.T_flange_sensor.translation() << 0.01, 0.02, 0.03;
  std::vector<Eigen::Isometry3d> T_bf;
  for (int k = 0; k < 5; ++k) {
    Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
    T.linear() = randomRotation(rng);
    T_bf.push_back(T);
  }
  calibration::FtSensorPayload id;
  std::string error;
  ASSERT_TRUE(calibration::identifyFtSensorPayload(T_bf, readings(truth, T_bf),
                                                   truth.T_flange_sensor, 9.81, id, error))
      << error;
  // The readings are exact, so every recovered quantity must match to 1e-9.
  EXPECT_LE((id.offset - truth.offset).cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_NEAR(id.mass, truth.mass, 1e-9);
  EXPECT_LE((id.centre_flange - truth.centre_flange).norm(), 1e-9);
  EXPECT_LE((id.weight_base - truth.mass * truth.gravity).norm(), 1e-9);
  EXPECT_LE(id.force_residual_max + id.moment_residual_max, 1e-9);
  // The tilt angles put gravity back on -z: Rx(a) Ry(b) (0, 0, -1) is its direction.
  const Eigen::Vector2d tilt = calibration::baseTiltFromWeight(id.weight_base);
  const Eigen::Vector3d down =
      Eigen::AngleAxisd(tilt.x(), Eigen::Vector3d::UnitX()) *
      (Eigen::AngleAxisd(tilt.y(), Eigen::Vector3d::UnitY()) * Eigen::Vector3d(0, 0, -1));
  // The tilt is compared with gravity's unit direction, since it carries no magnitude.
  EXPECT_LE((down - truth.gravity.normalized()).norm(), 1e-9);
}

TEST(FtSensorPayload, RecordedDataSetMatchesTheIndependentModel) {
  // A light payload read at three poses of vire_r5 (sensor = flange); the reference is the NumPy
  // model's least-squares solution of the same equations.
  const RobotModel arm = test::vireR5();
  const double q[3][6] = {{0.144058, -0.380091, 1.98637, 1.54486, 0.600783, 0.190936},
                          {-6.12349e-06, -0.261797, 1.74532, 0.436327, 1.57079, 0},
                          {-6.12349e-06, -0.462311, 1.33625, -0.59648, 1.57079, 0}};
  const double w[3][6] = {{-0.981, 0, -0.8829, -1.6677, -0.4905, 0.4905},
                          {-0.1962, -1.962, 0.0981, -2.4525, -0.6867, 0.5886},
                          {-0.2943, -3.3354, -0.3924, -2.8449, -0.6867, 0.4905}};
  std::vector<Eigen::Isometry3d> T_bf;
  std::vector<Vector6d> W;
  for (int k = 0; k < 3; ++k) {
    // The flange pose comes from the nominal DH table; identity is passed as the sensor mount
    // below because the sensor is the flange.
    T_bf.push_back(forwardFlange(arm.dh_nominal, Eigen::Map<const JointVector>(q[k])));
    W.push_back(Eigen::Map<const Vector6d>(w[k]));
  }
  calibration::FtSensorPayload id;
  std::string error;
  ASSERT_TRUE(
      calibration::identifyFtSensorPayload(T_bf, W, Eigen::Isometry3d::Identity(), 9.81, id, error))
      << error;
  Vector6d offset_ref;
  offset_ref << -3.12742943236615, -2.68375867564246, 1.89430377257673, -2.97156257498339,
      0.180455442983017, 0.095657351904623;
  const Eigen::Vector3d centre_ref(0.0232619837882998, -0.154038672130779, -0.324221307773938);
  // The 1e-8 tolerance allows for the two least-squares solvers rounding differently.
  EXPECT_LE((id.offset - offset_ref).cwiseAbs().maxCoeff(), 1e-8) << id.offset.transpose();
  EXPECT_NEAR(id.mass, 0.394103615375751, 1e-8);
  EXPECT_LE((id.centre_flange - centre_ref).cwiseAbs().maxCoeff(), 1e-8)
      << id.centre_flange.transpose();
}

TEST(FtSensorPayload, PosesThatCannotSeparateWeightFromOffsetAreRefused) {
  Truth truth;
  truth.offset.setZero();
  truth.mass = 2.0;
  truth.centre_flange << 0, 0, 0.1;
  truth.gravity << 0, 0, -9.81;
  truth.T_flange_sensor = Eigen::Isometry3d::Identity();
  // Turns about the vertical only: the weight looks the same in every reading.
  std::vector<Eigen::Isometry3d> T_bf;
  // Every pose has identity sensor mount and turns only about z, so R^T(0, 0, -9.81·m) is the same
  // in each reading.
  for (double a : {0.0, 1.0, 2.0, 3.0}) {
    Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
    T.linear() = Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    T_bf.push_back(T);
  }
  calibration::FtSensorPayload id;
  std::string error;
  EXPECT_FALSE(calibration::identifyFtSensorPayload(T_bf, readings(truth, T_bf),
                                                    truth.T_flange_sensor, 9.81, id, error));
  EXPECT_FALSE(error.empty());
  // Two further refusals: only the first two poses, then two poses passed with no readings at all.
  T_bf.resize(2);
  EXPECT_FALSE(calibration::identifyFtSensorPayload(T_bf, readings(truth, T_bf),
                                                    truth.T_flange_sensor, 9.81, id, error));
  EXPECT_FALSE(
      calibration::identifyFtSensorPayload(T_bf, {}, truth.T_flange_sensor, 9.81, id, error));
}

}  // namespace
}  // namespace zemo
