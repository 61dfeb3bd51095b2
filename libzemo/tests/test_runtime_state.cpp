#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robot_library_interface.h"
#include "zemo_utility.h"

namespace {

using namespace ZEMO::interface;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// vire_r5 without payload, with the sensor and the tool point on the flange.
ZEMOIntfacePtr bareArm() {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  if (robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR) < 0) return nullptr;
  robot->mdlSetToolInertia(RLInertia{});
  robot->mdlSetToolPose(RLPose{});
  robot->mdlSetEndSensorPose(RLPose{});
  return robot;
}

void expectWrench(const RLWrench& expected, const RLWrench& actual, const char* what) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(expected[i], actual[i], 1e-9) << what << " [" << i << "]";
}

TEST(RobotStateOps, RefuseEveryCallBeforeAModelIsLoaded) {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  const RLJntArray zeros{};
  const double reading[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(robot->rsInitialRobotState(), ZEMO::E_LIBRARY_INITIAL_FAILED);
  EXPECT_EQ(robot->rsUpdateJointPVA(zeros, zeros, zeros, false), ZEMO::E_LIBRARY_INITIAL_FAILED);
  EXPECT_EQ(robot->rsUpdateJointCT(zeros, zeros, zeros), ZEMO::E_LIBRARY_INITIAL_FAILED);
  EXPECT_EQ(robot->rsUpdateFTSensorData(FTSensorType::END, reading),
            ZEMO::E_LIBRARY_INITIAL_FAILED);
  EXPECT_EQ(robot->rsSetExternalForceEstimationGain(zeros), ZEMO::E_LIBRARY_INITIAL_FAILED);
  expectWrench(RLWrench{}, robot->rsGetTCPWrench(), "no model");
}

// Each bad argument is refused with its code, naming the argument in the log.
TEST(RobotStateOps, RefuseNonFiniteOrOutOfRangeInput) {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  std::vector<std::string> messages;
  robot->rlSetLogHandler([&messages](const int&, const char*, const int&, const std::string& m) {
    messages.push_back(m);
  });
  ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
  RLJntArray ok{}, nan_at_2{}, inf_at_5{}, negative{};
  nan_at_2[2] = kNaN;
  inf_at_5[5] = -kInf;
  negative[1] = -1.0;
  const double finite[6] = {1, 2, 3, 4, 5, 6};
  const double with_nan[6] = {1, 2, kNaN, 4, 5, 6};

  struct Case {
    const char* name;
    std::function<int()> call;
    int code;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"position", [&] { return robot->rsUpdateJointPVA(nan_at_2, ok, ok, false); },
       ZEMO::E_ERR_ERROR, "q[2]"},
      {"derived from position", [&] { return robot->rsUpdateJointPVA(inf_at_5, ok, ok, true); },
       ZEMO::E_ERR_ERROR, "q[5]"},
      {"velocity", [&] { return robot->rsUpdateJointPVA(ok, nan_at_2, ok, false); },
       E_STA_INVALID_VELOCITY_FEEDBACK, "qd[2]"},
      {"acceleration", [&] { return robot->rsUpdateJointPVA(ok, ok, inf_at_5, false); },
       E_STA_INVALID_ACCELERATION_FEEDBACK, "qdd[5]"},
      {"current", [&] { return robot->rsUpdateJointCT(nan_at_2, ok, ok); }, ZEMO::E_ERR_ERROR,
       "current[2]"},
      {"temperature", [&] { return robot->rsUpdateJointCT(ok, inf_at_5, ok); }, ZEMO::E_ERR_ERROR,
       "temperature[5]"},
      {"friction", [&] { return robot->rsUpdateJointCT(ok, ok, nan_at_2); }, ZEMO::E_ERR_ERROR,
       "friction[2]"},
      {"sensor type",
       [&] { return robot->rsUpdateFTSensorData(static_cast<FTSensorType>(3), finite); },
       ZEMO::E_ERR_ERROR, "sensor = 3"},
      {"sensor data null", [&] { return robot->rsUpdateFTSensorData(FTSensorType::END, nullptr); },
       ZEMO::E_ERR_ERROR, "null pointer"},
      {"sensor data", [&] { return robot->rsUpdateFTSensorData(FTSensorType::BASE, with_nan); },
       ZEMO::E_ERR_ERROR, "data[2]"},
      {"gain negative", [&] { return robot->rsSetExternalForceEstimationGain(negative); },
       ZEMO::E_ERR_ERROR, "gain[1]"},
      {"gain", [&] { return robot->rsSetExternalForceEstimationGain(nan_at_2); }, ZEMO::E_ERR_ERROR,
       "gain[2]"},
  };
  for (const Case& c : cases) {
    messages.clear();
    EXPECT_EQ(c.call(), c.code) << c.name;
    ASSERT_FALSE(messages.empty()) << c.name;
    EXPECT_NE(messages.back().find(c.logged), std::string::npos)
        << c.name << ": " << messages.back();
  }
}

TEST(RobotStateOps, AcceptFiniteFeedback) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  const RLJntArray q = {0.1, -0.2, 0.3, -0.4, 0.5, -0.6};
  const RLJntArray zeros{};
  const double reading[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(robot->rsInitialRobotState(), E_STA_NO_ERROR);
  EXPECT_EQ(robot->rsUpdateJointPVA(q, q, q, false), E_STA_NO_ERROR);
  EXPECT_EQ(robot->rsUpdateJointPVA(q, zeros, zeros, true), E_STA_NO_ERROR);
  EXPECT_EQ(robot->rsUpdateJointCT(q, q, q), E_STA_NO_ERROR);
  for (FTSensorType site : {FTSensorType::END, FTSensorType::BASE, FTSensorType::JOINT})
    EXPECT_EQ(robot->rsUpdateFTSensorData(site, reading), E_STA_NO_ERROR) << static_cast<int>(site);
  EXPECT_EQ(robot->rsSetExternalForceEstimationGain(zeros), E_STA_NO_ERROR);
}

// With no payload and sensor, tool point and flange at one place, the tool-point wrench is the
// end reading itself; a tool point 0.1 m along z moves the moment by -p x f. A refused reading
// keeps the last good one, and only the end sensor counts.
TEST(RobotStateOps, TcpWrenchFollowsTheEndReadingAndTheToolPose) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  expectWrench(RLWrench{}, robot->rsGetTCPWrench(), "before any reading");

  const double reading[6] = {1, 0, 0, 0.5, 0.25, 0};
  ASSERT_GE(robot->rsUpdateFTSensorData(FTSensorType::END, reading), 0);
  const double base_reading[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_GE(robot->rsUpdateFTSensorData(FTSensorType::BASE, base_reading), 0);
  const double bad[6] = {kNaN, 0, 0, 0, 0, 0};
  ASSERT_LT(robot->rsUpdateFTSensorData(FTSensorType::END, bad), 0);
  expectWrench({1, 0, 0, 0.5, 0.25, 0}, robot->rsGetTCPWrench(), "at the flange");

  ASSERT_GE(robot->mdlSetToolPose({0, 0, 0.1, 0, 0, 0}), 0);
  expectWrench({1, 0, 0, 0.5, 0.15, 0}, robot->rsGetTCPWrench(), "tool point 0.1 m along z");
}

TEST(RobotStateOps, InitialisingOrReloadingForgetsTheReadings) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  const double reading[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_GE(robot->rsUpdateFTSensorData(FTSensorType::END, reading), 0);
  ASSERT_GE(robot->rsInitialRobotState(), 0);
  expectWrench(RLWrench{}, robot->rsGetTCPWrench(), "after rsInitialRobotState");

  ASSERT_GE(robot->rsUpdateFTSensorData(FTSensorType::END, reading), 0);
  ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
  expectWrench(RLWrench{}, robot->rsGetTCPWrench(), "after reloading the model");
}

void expectJoints(const RLJntArray& expected, const RLJntArray& actual, double tol,
                  const char* what) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(expected[i], actual[i], tol) << what << " [" << i << "]";
}

// A reference lives until it is replaced or cleared with null positions; a refused one leaves
// the previous in force. Without one the command holds the measured joints.
TEST(RobotStateOps, JointCommandFollowsTheReferenceInForce) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  const Array2d tol = {2e-5, 1e-4};
  const RLPose none{};
  const RLJntArray measured = {0.1, -0.2, 0.3, -0.4, 0.5, -0.6}, zeros{};
  const RLJntArray target = {0.11, -0.2, 0.3, -0.4, 0.5, -0.6}, rate = {1, 0, 0, 0, 0, 0};
  RLJntArray q, qd, qdd;
  ASSERT_EQ(robot->rsUpdateJointPVA(measured, rate, rate, false), E_STA_NO_ERROR);

  EXPECT_EQ(robot->rsCalJointCommand(q, qd, qdd, tol), E_STA_NO_REF_TRAJECTORY);
  expectJoints(measured, q, 0.0, "hold");
  expectJoints(zeros, qd, 0.0, "hold rate");

  EXPECT_EQ(robot->rsSetRefTraj(CoordType::JOINT, none, target.data(), rate.data(), nullptr),
            E_STA_NO_ERROR);
  const double with_nan[6] = {0, 0, kNaN, 0, 0, 0};
  EXPECT_EQ(robot->rsSetRefTraj(CoordType::JOINT, none, with_nan, nullptr, nullptr),
            E_STA_INVALID_REF_TRAJECTORY);
  EXPECT_EQ(robot->rsSetRefTraj(CoordType::TOOL, none, measured.data(), nullptr, nullptr),
            E_STA_INVALID_FRAME);
  EXPECT_EQ(robot->rsSetRefTraj(static_cast<CoordType>(7), none, measured.data(), nullptr, nullptr),
            E_STA_INVALID_FRAME);
  EXPECT_EQ(robot->rsCalJointCommand(q, qd, qdd, {0.0, 1e-4}), ZEMO::E_ERR_ERROR);
  EXPECT_EQ(robot->rsCalJointCommand(q, qd, qdd, tol), E_STA_NO_ERROR);
  expectJoints(target, q, 0.0, "joint reference");
  expectJoints(rate, qd, 0.0, "joint rate");
  expectJoints(zeros, qdd, 0.0, "missing acceleration");

  EXPECT_EQ(robot->rsSetRefTraj(CoordType::JOINT, none, nullptr, nullptr, nullptr), E_STA_NO_ERROR);
  EXPECT_EQ(robot->rsCalJointCommand(q, qd, qdd, tol), E_STA_NO_REF_TRAJECTORY);
  expectJoints(measured, q, 0.0, "cleared");
}

// The tool-point pose and twist of a joint motion, given in the base or in a user frame, lead
// back to that motion.
TEST(RobotStateOps, CartesianReferenceInBaseOrUserFrame) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  ASSERT_GE(robot->mdlSetToolPose({0.0, 0.05, 0.15, 0.0, 0.2, 0.0}), 0);
  const RLJntArray target = {0.3, -0.5, 1.2, 0.4, 1.1, -0.7};
  const RLJntArray rate = {0.2, -0.1, 0.3, 0.5, -0.4, 0.6}, zeros{};
  RLJntArray measured = target;
  for (int i = 0; i < 6; ++i) measured[i] -= 0.005 * rate[i];
  RLPose pose;
  RLTwist v, a;
  ASSERT_GE(robot->kdSpaceTransform(target, rate, zeros, pose, v, a), 0);
  ASSERT_EQ(robot->rsUpdateJointPVA(measured, rate, zeros, false), E_STA_NO_ERROR);

  const RLPose user = {0.4, -0.3, 0.2, 0.3, -0.6, 2.0};
  const RLPose pose_in_user = robot->kdChangeReferenceFrame(pose, robot->kdInverseFrame(user));
  const RLPose user_rotation = {0, 0, 0, user[3], user[4], user[5]};
  const RLPose rotation_back = robot->kdInverseFrame(user_rotation);
  RLTwist v_user;
  const RLWrench v_lin =
      robot->kdChangeWrenchBase({v[0], v[1], v[2], v[3], v[4], v[5]}, rotation_back);
  for (int i = 0; i < 6; ++i) v_user[i] = v_lin[i];

  struct Case {
    const char* name;
    CoordType type;
    RLPose frame, p;
    RLTwist v;
  };
  const Case cases[] = {{"base", CoordType::BASE, user, pose, v},
                        {"user", CoordType::USER, user, pose_in_user, v_user}};
  for (const Case& c : cases) {
    RLJntArray q, qd, qdd;
    ASSERT_EQ(robot->rsSetRefTraj(c.type, c.frame, c.p.data(), c.v.data(), nullptr), E_STA_NO_ERROR)
        << c.name;
    ASSERT_EQ(robot->rsCalJointCommand(q, qd, qdd, {2e-5, 1e-4}), E_STA_NO_ERROR) << c.name;
    expectJoints(target, q, 1e-6, c.name);
    expectJoints(rate, qd, 1e-5, c.name);
  }
}

}  // namespace
