// Calibration operations at the library boundary: refused calls name their reason by a
// negative code and leave every output as it was; the excitation keeps its tool point in the
// configuration's box; types without an identification say so.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "robot_library_interface.h"
#include "shapes.h"

using namespace ZEMO::interface;

namespace {

class CalibrationOps : public ::testing::Test {
 protected:
  void SetUp() override {
    robot = CreateZEMOIntfacePtr();
    robot->rlSetLogLevel(LogLevel::FATAL);
    ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
  }
  ZEMOIntfacePtr robot;
};

TEST_F(CalibrationOps, RefusedTeachingLeavesTheOutputsUntouched) {
  const RLPose sentinel = {9, 9, 9, 9, 9, 9};
  RLPose frame = sentinel;
  const RLPose o = {0.5, 0, 0.2, 0, 0, 0}, x = {0.7, 0, 0.2, 0, 0, 0}, x2 = {0.9, 0, 0.2, 0, 0, 0};
  EXPECT_LT(robot->calibUserFrameInBase(O_X_XY, {o, x}, frame), 0);
  EXPECT_LT(robot->calibUserFrameInBase(O_X_XY, {o, x, x2}, frame), 0);
  EXPECT_LT(robot->calibUserFrameInBase(static_cast<CoordCalibMethod>(9), {o, x, x2}, frame), 0);
  EXPECT_EQ(frame, sentinel);

  Array3d point = {7, 7, 7}, rpy = {7, 7, 7};
  double error = 7;
  EXPECT_LT(robot->calibToolPosInFlange({o, o, o, o}, point, error), 0);
  EXPECT_LT(robot->calibToolOriInFlange(O_X_XY, {o, x}, rpy), 0);
  EXPECT_EQ(point, (Array3d{7, 7, 7}));
  EXPECT_EQ(rpy, (Array3d{7, 7, 7}));
  EXPECT_EQ(error, 7);

  FtSensorCalibResult res;
  res.inertia.mass = 7;
  EXPECT_LT(robot->calibToolWithFTSensor({o, x, x2}, {RLWrench{}, RLWrench{}}, res), 0);
  EXPECT_EQ(res.inertia.mass, 7);
}

CalibConfig wristConfig() {
  CalibConfig c;
  c.type = TOOL_JNT_CURRENT;
  c.move_axis = {3, 5};
  c.init_joint = {0, 0, M_PI / 2, 0, M_PI / 2, 0};
  c.lower_joint_bound = {-3, -3};
  c.upper_joint_bound = {3, 3};
  c.max_velocity = {2, 2};
  c.max_acceleration = {4, 4};
  c.traj_cycle = 1;
  return c;
}

TEST_F(CalibrationOps, ExcitationStaysInItsCartesianBoxAndRefusesBadParameters) {
  CalibConfig config = wristConfig();
  // A box the free wrist would leave (it reaches z = 0.67 m): the tool point stays below 0.5 m.
  config.lower_cartesian_bound = {-1, -1, -1};
  config.upper_cartesian_bound = {1, 1, 0.5};
  DoubleVecVec trajectory;
  DoubleVec para;
  ASSERT_GE(robot->calibGenerateExciteTraj(config, trajectory, para), 0);
  ASSERT_EQ(trajectory.size(), 2000u);
  ASSERT_EQ(para.size(), 20u);
  for (std::size_t k = 0; k < trajectory.size(); k += 7) {
    RLJntArray q;
    std::copy(trajectory[k].begin(), trajectory[k].begin() + 6, q.begin());
    RLPose T;
    ASSERT_GE(robot->kdCalForwardPosition(q, true, true, T), 0);
    EXPECT_LE(T[2], 0.5 + 1e-9) << "sample " << k;
  }
  // The parameters handed back reproduce the trajectory.
  DoubleVecVec again;
  ASSERT_GE(robot->calibGenerateExciteTraj(config, again, para), 0);
  EXPECT_EQ(again, trajectory);

  // Wrong length, beyond the velocity bound, no axis, an initial position outside the bounds,
  // a box with two coordinates.
  DoubleVecVec untouched = {{1.0}};
  DoubleVec short_para(19, 0.0), fast = para;
  for (double& p : fast) p *= 3;
  EXPECT_LT(robot->calibGenerateExciteTraj(config, untouched, short_para), 0);
  EXPECT_LT(robot->calibGenerateExciteTraj(config, untouched, fast), 0);
  CalibConfig none = config;
  none.move_axis.clear();
  EXPECT_LT(robot->calibGenerateExciteTraj(none, untouched, para), 0);
  CalibConfig outside = config;
  outside.init_joint[3] = 3.5;
  EXPECT_LT(robot->calibGenerateExciteTraj(outside, untouched, para), 0);
  CalibConfig half_box = config;
  half_box.upper_cartesian_bound = {1, 1};
  EXPECT_LT(robot->calibGenerateExciteTraj(half_box, untouched, para), 0);
  EXPECT_EQ(untouched, (DoubleVecVec{{1.0}}));
}

TEST_F(CalibrationOps, IdentificationRefusalsKeepTheEstimate) {
  robot->mdlSetJointModuleConstant({8.73, 8.73, 8.73, 7.27, 7.27, 7.27});
  CalibConfig config = wristConfig();
  std::vector<double> est = {1, 2, 3};
  // A row shorter than q, qd, qdd and current of both runs.
  EXPECT_EQ(robot->calibDynamicParameter(config, {std::vector<double>(47, 0.0)}, est),
            ZEMO::E_DIMENSION_DISMATCH);
  // One reading of a sensor type is fewer values than parameters; an unknown type is refused.
  for (DynCalibType type : {BODY_BASE_SENSOR, BODY_INT_EXT, TOOL_END_SENSOR, DynCalibType(60)}) {
    config.type = type;
    EXPECT_EQ(robot->calibDynamicParameter(config, {std::vector<double>(24, 0.0)}, est),
              ZEMO::E_ERR_ERROR)
        << type;
  }
  EXPECT_EQ(est, (std::vector<double>{1, 2, 3}));

  RobotKinCalibPara nominal, estimate;
  nominal.choose_vec.assign(71, true);
  estimate.base = {5, 5, 5, 5, 5, 5};
  std::vector<DataFeature> residuals;
  EXPECT_EQ(robot->calibRobotKinematicParameter(nominal, {}, estimate, residuals),
            ZEMO::E_DIMENSION_DISMATCH);
  nominal.choose_vec.assign(72, false);
  EXPECT_LT(robot->calibRobotKinematicParameter(nominal, {}, estimate, residuals), 0);
  EXPECT_EQ(estimate.base, (Array6d{5, 5, 5, 5, 5, 5}));
}

}  // namespace
