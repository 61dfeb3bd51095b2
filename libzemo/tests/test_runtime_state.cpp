/*
 * Drives the robot state layer of the interface through its public calls and checks what comes
 * back. Every test creates its own robot object and silences or captures the log. Most tests start
 * from bareArm, which loads the model and zeroes the payload, tool pose and sensor pose so that
 * expected values can be worked out by hand. Feedback goes in through the rs update calls, and the
 * tests then read wrenches, joint commands, collision flags or pack outputs. The replay tests read
 * CSV rows under ZEMO_SOURCE_DIR and feed them in file order, because the library keeps state from
 * one call to the next. Several tests check that rsInitialRobotState or a fresh rlInitialRobot
 * clears stored readings, latched detections and enabled pack modes.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robot_feat_pack.h"
#include "robot_library_interface.h"
#include "zemo_utility.h"

namespace {

using namespace ZEMO::interface;

// Non-finite values used to build inputs that the finiteness checks must refuse.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// vire_r5 without payload, with the sensor and the tool point on the flange.
ZEMOIntfacePtr bareArm() {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  // Discards every log message so the tests print nothing from the library.
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  // A negative status means the model failed to load, so nullptr is returned; every caller checks
  // with ASSERT_TRUE before using the pointer.
  if (robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR) < 0) return nullptr;
  // These setters run after the model load, so they replace whatever the loaded description
  // supplies; a test that needs a tool or sensor offset sets it again itself.
  robot->mdlSetToolInertia(RLInertia{});
  robot->mdlSetToolPose(RLPose{});
  robot->mdlSetEndSensorPose(RLPose{});
  return robot;
}

// Compares all six components to 1e-9 and labels any failure with the caller's text and the
// component index.
void expectWrench(const RLWrench& expected, const RLWrench& actual, const char* what) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(expected[i], actual[i], 1e-9) << what << " [" << i << "]";
}

// No rlInitialRobot has been called, so each state call must return E_LIBRARY_INITIAL_FAILED; the
// wrench getter returns no status, so it must give all zeros instead.
TEST(RobotStateOps, RefuseEveryCallBeforeAModelIsLoaded) {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  // All-zero joints are valid input, so a missing model is the only reason for these refusals.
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
  // Collects each message so the loop below can check that the last one names the rejected
  // argument.
  robot->rlSetLogHandler([&messages](const int&, const char*, const int&, const std::string& m) {
    messages.push_back(m);
  });
  // Only argument checks are tested here, so the model is loaded without the bareArm defaults.
  ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
  // Each bad array has one bad element at index 2 or 5, so the logged index proves the element is
  // found. The negative array is finite and only the gain setter must refuse it.
  RLJntArray ok{}, nan_at_2{}, inf_at_5{}, negative{};
  nan_at_2[2] = kNaN;
  inf_at_5[5] = -kInf;
  negative[1] = -1.0;
  const double finite[6] = {1, 2, 3, 4, 5, 6};
  const double with_nan[6] = {1, 2, kNaN, 4, 5, 6};

  // name labels failures, call performs one refused operation, code is the status it must return,
  // and logged is a substring the last log message must contain.
  struct Case {
    const char* name;
    std::function<int()> call;
    int code;
    const char* logged;
  };
  // Velocity and acceleration faults have their own status codes; every other fault returns
  // E_ERR_ERROR. With the last flag set to true, the -inf position is still reported as q[5].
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
  // Messages are cleared per case so that back() belongs to this call. ASSERT_FALSE stops the test
  // before back() is called on an empty vector when a refusal logs nothing.
  for (const Case& c : cases) {
    messages.clear();
    EXPECT_EQ(c.call(), c.code) << c.name;
    ASSERT_FALSE(messages.empty()) << c.name;
    EXPECT_NE(messages.back().find(c.logged), std::string::npos)
        << c.name << ": " << messages.back();
  }
}

// Every entry point accepts finite input, including all three sensor sites and a gain of zero,
// while the previous test shows a negative gain is refused.
TEST(RobotStateOps, AcceptFiniteFeedback) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  const RLJntArray q = {0.1, -0.2, 0.3, -0.4, 0.5, -0.6};
  const RLJntArray zeros{};
  const double reading[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(robot->rsInitialRobotState(), E_STA_NO_ERROR);
  // The same finite array is given as position, velocity and acceleration, so no physical
  // consistency between the three is required.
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
  // No sensor reading has been stored yet, so the wrench is all zeros.
  expectWrench(RLWrench{}, robot->rsGetTCPWrench(), "before any reading");

  // A force of 1 N along x and a moment of (0.5, 0.25, 0).
  const double reading[6] = {1, 0, 0, 0.5, 0.25, 0};
  ASSERT_GE(robot->rsUpdateFTSensorData(FTSensorType::END, reading), 0);
  const double base_reading[6] = {9, 9, 9, 9, 9, 9};
  // The base sensor must accept its reading without changing the tool-point wrench below.
  ASSERT_GE(robot->rsUpdateFTSensorData(FTSensorType::BASE, base_reading), 0);
  const double bad[6] = {kNaN, 0, 0, 0, 0, 0};
  // The NaN reading is refused with a negative status.
  ASSERT_LT(robot->rsUpdateFTSensorData(FTSensorType::END, bad), 0);
  expectWrench({1, 0, 0, 0.5, 0.25, 0}, robot->rsGetTCPWrench(), "at the flange");

  // No new reading is sent, so the stored end reading is moved to the new tool point when the
  // wrench is queried. With p = (0, 0, 0.1) and f = (1, 0, 0), p x f = (0, 0.1, 0), so the moment
  // becomes (0.5, 0.25 - 0.1, 0).
  ASSERT_GE(robot->mdlSetToolPose({0, 0, 0.1, 0, 0, 0}), 0);
  expectWrench({1, 0, 0, 0.5, 0.15, 0}, robot->rsGetTCPWrench(), "tool point 0.1 m along z");
}

TEST(RobotStateOps, InitialisingOrReloadingForgetsTheReadings) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  const double reading[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_GE(robot->rsUpdateFTSensorData(FTSensorType::END, reading), 0);
  // Initialising the state drops the stored end reading, so the wrench falls back to zero.
  ASSERT_GE(robot->rsInitialRobotState(), 0);
  expectWrench(RLWrench{}, robot->rsGetTCPWrench(), "after rsInitialRobotState");

  ASSERT_GE(robot->rsUpdateFTSensorData(FTSensorType::END, reading), 0);
  // Reloading the model also clears the reading stored just before it.
  ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
  expectWrench(RLWrench{}, robot->rsGetTCPWrench(), "after reloading the model");
}

// A tolerance of 0.0 demands exact equality, because EXPECT_NEAR passes only when the difference
// is no larger than the tolerance.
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
  // The measured velocity and acceleration are non-zero, so the hold case below shows that the
  // measured rates are not passed on.
  ASSERT_EQ(robot->rsUpdateJointPVA(measured, rate, rate, false), E_STA_NO_ERROR);

  // With no reference, the command is the measured position copied exactly, with zero rates.
  EXPECT_EQ(robot->rsCalJointCommand(q, qd, qdd, tol), E_STA_NO_REF_TRAJECTORY);
  expectJoints(measured, q, 0.0, "hold");
  expectJoints(zeros, qd, 0.0, "hold rate");

  // A joint reference with rates and a null acceleration; the pose argument is the zero pose.
  EXPECT_EQ(robot->rsSetRefTraj(CoordType::JOINT, none, target.data(), rate.data(), nullptr),
            E_STA_NO_ERROR);
  const double with_nan[6] = {0, 0, kNaN, 0, 0, 0};
  // NaN in the positions is refused with E_STA_INVALID_REF_TRAJECTORY.
  EXPECT_EQ(robot->rsSetRefTraj(CoordType::JOINT, none, with_nan, nullptr, nullptr),
            E_STA_INVALID_REF_TRAJECTORY);
  // A TOOL frame and the out-of-range value 7 are both refused as invalid frames.
  EXPECT_EQ(robot->rsSetRefTraj(CoordType::TOOL, none, measured.data(), nullptr, nullptr),
            E_STA_INVALID_FRAME);
  EXPECT_EQ(robot->rsSetRefTraj(static_cast<CoordType>(7), none, measured.data(), nullptr, nullptr),
            E_STA_INVALID_FRAME);
  // A zero first tolerance element is refused before any command is computed.
  EXPECT_EQ(robot->rsCalJointCommand(q, qd, qdd, {0.0, 1e-4}), ZEMO::E_ERR_ERROR);
  EXPECT_EQ(robot->rsCalJointCommand(q, qd, qdd, tol), E_STA_NO_ERROR);
  expectJoints(target, q, 0.0, "joint reference");
  expectJoints(rate, qd, 0.0, "joint rate");
  expectJoints(zeros, qdd, 0.0, "missing acceleration");

  // Null positions clear the reference, and clearing counts as success.
  EXPECT_EQ(robot->rsSetRefTraj(CoordType::JOINT, none, nullptr, nullptr, nullptr), E_STA_NO_ERROR);
  // The command goes back to holding the measured joints.
  EXPECT_EQ(robot->rsCalJointCommand(q, qd, qdd, tol), E_STA_NO_REF_TRAJECTORY);
  expectJoints(measured, q, 0.0, "cleared");
}

// The tool-point pose and twist of a joint motion, given in the base or in a user frame, lead
// back to that motion.
TEST(RobotStateOps, CartesianReferenceInBaseOrUserFrame) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  // The tool point is offset and tilted so that it differs from the flange and the
  // Cartesian-to-joint step is not trivial.
  ASSERT_GE(robot->mdlSetToolPose({0.0, 0.05, 0.15, 0.0, 0.2, 0.0}), 0);
  const RLJntArray target = {0.3, -0.5, 1.2, 0.4, 1.1, -0.7};
  const RLJntArray rate = {0.2, -0.1, 0.3, 0.5, -0.4, 0.6}, zeros{};
  RLJntArray measured = target;
  // The measured joints lag the target by 0.005 times the rate, for example 0.3 - 0.001 = 0.299 on
  // joint 0, so a command equal to the target must come from the reference and not from the
  // measured joints.
  for (int i = 0; i < 6; ++i) measured[i] -= 0.005 * rate[i];
  RLPose pose;
  RLTwist v, a;
  // Forward kinematics gives the tool-point pose and twist in the base for the target joints and
  // rates, with zero acceleration.
  ASSERT_GE(robot->kdSpaceTransform(target, rate, zeros, pose, v, a), 0);
  ASSERT_EQ(robot->rsUpdateJointPVA(measured, rate, zeros, false), E_STA_NO_ERROR);

  const RLPose user = {0.4, -0.3, 0.2, 0.3, -0.6, 2.0};
  // Changing the frame by the inverse of the user frame expresses the base pose in the user frame.
  const RLPose pose_in_user = robot->kdChangeReferenceFrame(pose, robot->kdInverseFrame(user));
  // Only the rotation of the user frame is used for the twist, so no position coupling enters. The
  // wrench change of base then only rotates the two three-vectors, and the result is copied into
  // an RLTwist.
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
  // The base case also passes the user frame, which checks that the frame argument does not alter
  // a BASE reference.
  const Case cases[] = {{"base", CoordType::BASE, user, pose, v},
                        {"user", CoordType::USER, user, pose_in_user, v_user}};
  for (const Case& c : cases) {
    RLJntArray q, qd, qdd;
    ASSERT_EQ(robot->rsSetRefTraj(c.type, c.frame, c.p.data(), c.v.data(), nullptr), E_STA_NO_ERROR)
        << c.name;
    // Both cases must reproduce the target joints to 1e-6 and the rates to 1e-5.
    ASSERT_EQ(robot->rsCalJointCommand(q, qd, qdd, {2e-5, 1e-4}), E_STA_NO_ERROR) << c.name;
    expectJoints(target, q, 1e-6, c.name);
    expectJoints(rate, qd, 1e-5, c.name);
  }
}

// The recording of tools/gen_state_data.py: a push on the flange, seen by the sensor on row 420
// and in the drive torques from row 421. The detection must come within three rows, never
// before, and stay latched until the state is initialised again.
TEST(RobotStateOps, DetectsTheRecordedImpactWithinThreeRows) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  // Row k of the table holds parameter k for all six joints. The loop below transposes it into one
  // list of 13 values per joint.
  std::vector<FrictionParam> friction(6);
  const double vtl[13][6] = {
      {1.2, 1.2, 1.2, 0.383027, 0.380754, 0.308901},
      {0.965393, 1.02084, 0.952576, 0.299988, 0.279588, 0.215934},
      {0.01, 0.01, 0.01, 0.2, 0.191372, 0.2},
      {1, 1, 1, 1.77955, 2.15673, 2.12209},
      {0.0106353, 0.0143901, 0.00773749, -0.00234212, -0.00257394, 0.0106474},
      {1.09511, 1.1815, 1.35258, 0.276982, 0.238387, 0.362387},
      {0.322476, 0.330829, 0.403993, 0.0411784, 0.0414097, 0.0828178},
      {0.0438091, 0.0426326, 0.049139, 0.00273699, 0.00398666, 0.00856892},
      {0.999999, 1, 1, 0.348209, 0.388313, 0.372769},
      {-0.0251141, -0.0243667, -0.0245146, -0.00795552, -0.00837804, -0.00858568},
      {4000, 4000, 4000, 1000, 1000, 1000},
      {0.001491, 0.001491, 0.001491, 0.01002, 0.01002, 0.01002},
      {-0.006469, -0.006469, -0.006469, 0.005259, 0.005259, 0.005259}};
  for (int j = 0; j < 6; ++j) {
    friction[j].type = FrictionType::VTL_Model;
    for (int k = 0; k < 13; ++k) friction[j].para.push_back(vtl[k][j]);
  }
  // A flat list of 61 dynamic parameters with a zero first element.
  ASSERT_GE(robot->mdlSetFrictionPara(friction), 0);
  ASSERT_GE(
      robot->mdlSetDynamicPara(
          {0,        4.848581,  -4.8e-05,  0.008761,  -0.067172, 0.012788, 0,         -5e-06,
           0.012731, 0.000224,  0.008119,  10.836261, 2.210597,  0,        0.071552,  0.026496,
           -2e-05,   -0.014597, 0.884239,  0,         0.876117,  2.849168, 0.753964,  -5.7e-05,
           0.266713, 0.028601,  8e-06,     -0.070747, 0.289813,  3e-06,    0.264194,  1.628022,
           6.2e-05,  0.018361,  -0.002506, 0.002162,  -4e-06,    -1e-06,   0.001158,  7e-05,
           0.002138, 1.628022,  -6.2e-05,  -0.018361, -0.002506, 0.002162, -4e-06,    1e-06,
           0.001158, -7e-05,    0.002138,  0.1978,    4e-06,     0.000119, -0.003379, 0.000176,
           0,        0,         0.00017,   1e-06,     0.000184}),
      0);
  std::vector<std::vector<double>> rows;
  std::ifstream in(std::string(ZEMO_SOURCE_DIR) + "test/data/state/collision_data.csv");
  for (std::string line; std::getline(in, line);) {
    rows.emplace_back();
    // Every line must parse and hold at least 31 columns: column 0, which is not read, and then
    // five groups of six.
    ASSERT_GE(ZEMO::SplitString(line, ",", rows.back()), 0) << line;
    ASSERT_GE(rows.back().size(), 31u);
  }
  // At least 431 rows are needed so that row 420 and the rows checked after it exist.
  ASSERT_GT(rows.size(), 430u);
  const RLJntArray threshold = {40, 40, 40, 10, 10, 10};
  // Each recorded value in columns 19 to 24 is multiplied by its joint's module constant before it
  // is passed as torque.
  const RLJntArray constant = robot->mdlGetJointModuleConstant();
  // Initialising first makes sure the detector starts unlatched.
  ASSERT_EQ(robot->rsInitialRobotState(), E_STA_NO_ERROR);
  int first = -1;
  double quiet_share = 0.0;  // largest |estimate| / threshold before the impact
  JointCollisionResult result;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    RLJntArray q, qd, qdd, torque, temp;
    for (int j = 0; j < 6; ++j) {
      q[j] = rows[i][1 + j];
      qd[j] = rows[i][7 + j];
      qdd[j] = rows[i][13 + j];
      torque[j] = rows[i][19 + j] * constant[j];
      temp[j] = rows[i][25 + j];
    }
    ASSERT_EQ(robot->rsUpdateJointPVA(q, qd, qdd, false), E_STA_NO_ERROR);
    // Zero friction input; only torque and temperature come from the recording.
    ASSERT_EQ(robot->rsUpdateJointCT(torque, temp, RLJntArray{}), E_STA_NO_ERROR);
    ASSERT_EQ(robot->rsDetectRobotCollision(threshold, result), E_STA_NO_ERROR);
    // first keeps the index of the earliest row that reports a collision and is not changed after
    // that.
    if (result.collision && first < 0) first = static_cast<int>(i);
    // Rows up to 420 inclusive count as quiet. For example, an estimate of 19 against the
    // threshold of 40 gives a share of 0.475, which still passes the 0.5 limit below.
    if (i <= 420) {
      const RLJntArray r = robot->rsGetExternalForceEstimate();
      for (int j = 0; j < 6; ++j)
        quiet_share = std::max(quiet_share, std::abs(r[j]) / threshold[j]);
    }
  }
  // The first detection must fall on row 421, 422 or 423.
  EXPECT_GE(first, 421);
  EXPECT_LE(first, 423);
  EXPECT_LT(quiet_share, 0.5);
  // result holds the last row's output, so a true value here shows the flag stayed set through the
  // end of the recording.
  EXPECT_TRUE(result.collision) << "latched to the end";
  // Re-initialising clears the latch, so the next detection call reports no collision.
  ASSERT_EQ(robot->rsInitialRobotState(), E_STA_NO_ERROR);
  ASSERT_EQ(robot->rsDetectRobotCollision(threshold, result), E_STA_NO_ERROR);
  EXPECT_FALSE(result.collision);
  const RLJntArray negative = {40, -1, 40, 10, 10, 10};
  // A threshold with one negative element is refused.
  EXPECT_EQ(robot->rsDetectRobotCollision(negative, result), ZEMO::E_ERR_ERROR);
}

// Lines that fail to parse are dropped instead of failing the test. A missing file gives an empty
// vector, which the callers' size assertions then catch.
std::vector<std::vector<double>> readRows(const std::string& relative) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(std::string(ZEMO_SOURCE_DIR) + relative);
  for (std::string line; std::getline(in, line);) {
    rows.emplace_back();
    if (ZEMO::SplitString(line, ",", rows.back()) < 0) rows.pop_back();
  }
  return rows;
}

// The joint-torque mode against the NumPy re-implementation of its law that produced the
// reference column of the hand-guiding recording (tools/gen_control_data.py).
TEST(RobotStateOps, JointTorqueModeMatchesTheIndependentLaw) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  std::vector<FrictionParam> friction(6);
  const double vtl[13][6] = {
      {1.2, 1.2, 1.2, 0.383027, 0.380754, 0.308901},
      {0.965393, 1.02084, 0.952576, 0.299988, 0.279588, 0.215934},
      {0.01, 0.01, 0.01, 0.2, 0.191372, 0.2},
      {1, 1, 1, 1.77955, 2.15673, 2.12209},
      {0.0106353, 0.0143901, 0.00773749, -0.00234212, -0.00257394, 0.0106474},
      {1.09511, 1.1815, 1.35258, 0.276982, 0.238387, 0.362387},
      {0.322476, 0.330829, 0.403993, 0.0411784, 0.0414097, 0.0828178},
      {0.0438091, 0.0426326, 0.049139, 0.00273699, 0.00398666, 0.00856892},
      {0.999999, 1, 1, 0.348209, 0.388313, 0.372769},
      {-0.0251141, -0.0243667, -0.0245146, -0.00795552, -0.00837804, -0.00858568},
      {4000, 4000, 4000, 1000, 1000, 1000},
      {0.001491, 0.001491, 0.001491, 0.01002, 0.01002, 0.01002},
      {-0.006469, -0.006469, -0.006469, 0.005259, 0.005259, 0.005259}};
  // The same transposition as in the collision test: one list of 13 values per joint.
  for (int j = 0; j < 6; ++j) {
    friction[j].type = FrictionType::VTL_Model;
    for (int k = 0; k < 13; ++k) friction[j].para.push_back(vtl[k][j]);
  }
  ASSERT_GE(robot->mdlSetFrictionPara(friction), 0);
  const std::vector<std::vector<double>> params =
      readRows("test/data/control/wj_position_test.csv");
  ASSERT_GT(params.size(), 5u);
  ASSERT_GE(robot->mdlSetDynamicPara(params[5]), 0);  // the same 61 values, tag first
  // In joint-torque mode the command comes from the mode's model law and not from a held position.
  ASSERT_EQ(robot->mcSetControlType(ControlMode::JOINT_TOR), 0);
  ASSERT_EQ(robot->mcSetMaxJointSpeed({2, 2, 2, 2, 2, 2}), 0);
  const double damp[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  // A joint damping of 0.5 on every joint.
  ASSERT_GE(robot->fcSetDamp(DescribeSpace::JOINT, damp), 0);
  const std::vector<std::vector<double>> rows = readRows("test/data/control/cur_fd.txt");
  ASSERT_GE(rows.size(), 100u);
  double worst = 0.0;
  for (const std::vector<double>& row : rows) {
    // Columns 1 to 30 hold the feedback, and columns 43 to 48 hold the reference command that cmd
    // is compared with.
    ASSERT_GE(row.size(), 49u);
    RLJntArray q, qd, qdd, torque, temp, cmd, out_qd, out_qdd;
    for (int j = 0; j < 6; ++j) {
      q[j] = row[1 + j];
      qd[j] = row[7 + j];
      qdd[j] = row[13 + j];
      torque[j] = row[19 + j];
      temp[j] = row[25 + j];
    }
    ASSERT_EQ(robot->rsUpdateJointPVA(q, qd, qdd, false), E_STA_NO_ERROR);
    ASSERT_EQ(robot->rsUpdateJointCT(torque, temp, RLJntArray{}), E_STA_NO_ERROR);
    // No reference is set, so the status is E_STA_NO_REF_TRAJECTORY, yet cmd still carries the
    // mode's output.
    ASSERT_EQ(robot->rsCalJointCommand(cmd, out_qd, out_qdd, {2e-5, 1e-4}),
              E_STA_NO_REF_TRAJECTORY);
    for (int j = 0; j < 6; ++j) worst = std::max(worst, std::abs(cmd[j] - row[43 + j]));
    // Unlike the hold case in the joint-command test, the output rates equal the measured velocity
    // exactly.
    expectJoints(qd, out_qd, 0.0, "rates keep the measured motion");
  }
  // The worst deviation over every joint and every row must stay below 1e-5.
  EXPECT_LT(worst, 1e-5);
  // With a joint reference to follow the status is a plain success.
  const RLJntArray q{};
  // Any joint reference, here all zeros, turns the status into E_STA_NO_ERROR.
  ASSERT_EQ(robot->rsSetRefTraj(CoordType::JOINT, RLPose{}, q.data(), nullptr, nullptr), 0);
  RLJntArray cmd, out_qd, out_qdd;
  EXPECT_EQ(robot->rsCalJointCommand(cmd, out_qd, out_qdd, {2e-5, 1e-4}), E_STA_NO_ERROR);
}

// Impedance mode: with no reference the command is the joint-torque mode's model compensation;
// a joint reference pulls the tool towards its pose (the extra torque does positive work on the
// way to the reference), and a reference where the arm stands adds nothing.
TEST(RobotStateOps, ImpedanceModePullsTheToolTowardsItsReference) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  const RLJntArray q{0.3, -0.6, 1.1, 0.4, -0.9, 0.2};
  // The arm is at rest: zero velocity and acceleration.
  ASSERT_EQ(robot->rsUpdateJointPVA(q, RLJntArray{}, RLJntArray{}, false), E_STA_NO_ERROR);
  RLJntArray held, cmd, out_qd, out_qdd;
  ASSERT_EQ(robot->mcSetControlType(ControlMode::JOINT_TOR), 0);
  // held is the joint-torque mode's command for this state and serves as the baseline for the
  // impedance checks.
  ASSERT_EQ(robot->rsCalJointCommand(held, out_qd, out_qdd, {2e-5, 1e-4}), E_STA_NO_REF_TRAJECTORY);
  ASSERT_EQ(robot->mcSetControlType(ControlMode::IMP), 0);
  // Cartesian stiffness and damping, with the first three values for translation and the last
  // three for rotation.
  const double K[6] = {2000, 2000, 2000, 50, 50, 50}, D[6] = {40, 40, 40, 2, 2, 2};
  ASSERT_GE(robot->fcSetStiffness(DescribeSpace::CARTESIAN, K), 0);
  ASSERT_GE(robot->fcSetDamp(DescribeSpace::CARTESIAN, D), 0);
  ASSERT_EQ(robot->rsCalJointCommand(cmd, out_qd, out_qdd, {2e-5, 1e-4}), E_STA_NO_REF_TRAJECTORY);
  // Without a reference the impedance command must match the baseline to 1e-9.
  expectJoints(held, cmd, 1e-9, "no reference: the model compensation alone");
  ASSERT_EQ(robot->rsSetRefTraj(CoordType::JOINT, RLPose{}, q.data(), nullptr, nullptr), 0);
  ASSERT_EQ(robot->rsCalJointCommand(cmd, out_qd, out_qdd, {2e-5, 1e-4}), E_STA_NO_ERROR);
  // A reference at the measured joints adds nothing to the baseline.
  expectJoints(held, cmd, 1e-9, "a reference where the arm stands");
  RLJntArray q_ref = q;
  // A small joint step away from the measured pose.
  const double step[6] = {0.01, -0.02, 0.015, 0.03, -0.01, 0.02};
  for (int j = 0; j < 6; ++j) q_ref[j] += step[j];
  ASSERT_EQ(robot->rsSetRefTraj(CoordType::JOINT, RLPose{}, q_ref.data(), nullptr, nullptr), 0);
  ASSERT_EQ(robot->rsCalJointCommand(cmd, out_qd, out_qdd, {2e-5, 1e-4}), E_STA_NO_ERROR);
  double work = 0.0;
  // The dot product of the extra command with the step must be positive, so the extra command
  // points towards the reference.
  for (int j = 0; j < 6; ++j) work += (cmd[j] - held[j]) * step[j];
  EXPECT_GT(work, 0.0);
}

// Admittance mode against the NumPy re-implementation of its law that produced the recording
// (tools/gen_admittance_data.py): a hand pushes and turns the tool while the reference moves it.
// Without damping the mode is refused; the command starts on the reference (the wrench fades in)
// and comes back to it once the hand lets go.
TEST(RobotStateOps, AdmittanceModeMatchesTheIndependentLaw) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  RLInertia payload{};
  // The payload's mass and centre of mass, used when the sensor reading is compensated.
  payload.mass = 1.09017;
  payload.center = {0.00263204, 0.00100941, 0.141343};
  ASSERT_GE(robot->mdlSetToolInertia(payload), 0);
  // The sensor sits 0.047 along the flange z axis and the tool point 0.31 along it.
  ASSERT_GE(robot->mdlSetEndSensorPose({0, 0, 0.047, 0, 0, 0}), 0);
  ASSERT_GE(robot->mdlSetToolPose({0, 0, 0.31, 0, 0, 0}), 0);
  ASSERT_EQ(robot->mcSetControlType(ControlMode::ADM), 0);
  const std::vector<std::vector<double>> rows = readRows("test/data/control/admittance.csv");
  ASSERT_GE(rows.size(), 400u);
  // Returns block k of six columns starting at column 1 + 6k. Blocks 0 to 2 hold the measured q,
  // qd and qdd, blocks 3 to 5 the reference, block 6 the sensor, and blocks 7 to 9 the expected
  // command. That makes 61 columns in all.
  auto group = [](const std::vector<double>& row, int k) {
    RLJntArray a;
    for (int j = 0; j < 6; ++j) a[j] = row[1 + 6 * k + j];
    return a;
  };
  RLJntArray cmd, cmd_qd, cmd_qdd;
  const RLJntArray ref0 = group(rows[0], 3);
  ASSERT_EQ(robot->rsSetRefTraj(CoordType::JOINT, RLPose{}, ref0.data(), nullptr, nullptr), 0);
  // Stiffness and damping have not been set yet, so admittance mode refuses to compute a command.
  EXPECT_EQ(robot->rsCalJointCommand(cmd, cmd_qd, cmd_qdd, {2e-5, 1e-4}), ZEMO::E_ERR_ERROR);
  const double K[6] = {600, 600, 600, 20, 20, 20}, D[6] = {300, 300, 300, 8, 8, 8};
  ASSERT_GE(robot->fcSetStiffness(DescribeSpace::CARTESIAN, K), 0);
  ASSERT_GE(robot->fcSetDamp(DescribeSpace::CARTESIAN, D), 0);
  double worst_q = 0.0, worst_qd = 0.0, worst_qdd = 0.0, largest_offset = 0.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::vector<double>& row = rows[k];
    // Every row must have exactly 61 columns.
    ASSERT_EQ(row.size(), 61u) << "row " << k;
    const RLJntArray q = group(row, 0), ref_q = group(row, 3), ref_qd = group(row, 4),
                     ref_qdd = group(row, 5), sensor = group(row, 6);
    ASSERT_EQ(robot->rsUpdateJointPVA(q, group(row, 1), group(row, 2), false), E_STA_NO_ERROR);
    ASSERT_EQ(robot->rsUpdateFTSensorData(FTSensorType::END, sensor.data()), E_STA_NO_ERROR);
    // The reference is replaced on every row with its position, rate and acceleration.
    ASSERT_EQ(robot->rsSetRefTraj(CoordType::JOINT, RLPose{}, ref_q.data(), ref_qd.data(),
                                  ref_qdd.data()),
              0);
    ASSERT_EQ(robot->rsCalJointCommand(cmd, cmd_qd, cmd_qdd, {2e-5, 1e-4}), E_STA_NO_ERROR)
        << "row " << k;
    const RLJntArray want_q = group(row, 7), want_qd = group(row, 8), want_qdd = group(row, 9);
    for (int j = 0; j < 6; ++j) {
      worst_q = std::max(worst_q, std::abs(cmd[j] - want_q[j]));
      worst_qd = std::max(worst_qd, std::abs(cmd_qd[j] - want_qd[j]));
      worst_qdd = std::max(worst_qdd, std::abs(cmd_qdd[j] - want_qdd[j]));
      largest_offset = std::max(largest_offset, std::abs(cmd[j] - ref_q[j]));
    }
    // On row 0 the command must equal the reference to 1e-9.
    if (k == 0) expectJoints(ref_q, cmd, 1e-9, "the first command is the reference");
  }
  // Printed for information only; the assertions below decide whether the test passes.
  std::cout << "admittance replay: q " << worst_q << " rad, qd " << worst_qd << " rad/s, qdd "
            << worst_qdd << " rad/s^2 from the independent law\n";
  // The file holds nine decimals.
  EXPECT_LT(worst_q, 1e-8);
  EXPECT_LT(worst_qd, 1e-8);
  EXPECT_LT(worst_qdd, 1e-7);
  EXPECT_GT(largest_offset, 0.02);  // the hand did move the arm
  // 1.6 s after the hand let go, the spring has taken back all but a millimetre.
  expectJoints(group(rows.back(), 3), cmd, 4e-3, "back on the reference after the hand let go");
}

// Hand guiding must be enabled first, with one flag per joint; loading a model switches it off.
TEST(RobotStateOps, FreeDriveNeedsEnablingAndEndsWithAModelLoad) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  // A pose away from zero with a temperature of 25 on every joint.
  ZEMO::pack::FreeDrive drive;
  drive.state.q = {0.3, -0.6, 1.1, 0.4, -0.9, 0.2};
  drive.state.temp.fill(25.0);
  ZEMO::pack::RobotCommand out;
  // Hand guiding has not been enabled, so the first cycle is refused.
  EXPECT_EQ(ZEMO::pack::FPFreeDrive(robot, drive, out), ZEMO::E_ERR_ERROR);
  ZEMO::pack::FreeDriveEnable enable;
  // Five flags for six joints is a dimension mismatch.
  enable.enable = {1, 1, 1, 1, 1};
  EXPECT_EQ(ZEMO::pack::FPFreeDriveEnable(robot, enable), ZEMO::E_DIMENSION_DISMATCH);
  // A flag of 2 is refused with E_ERR_ERROR.
  enable.enable = {1, 1, 1, 1, 2, 1};
  EXPECT_EQ(ZEMO::pack::FPFreeDriveEnable(robot, enable), ZEMO::E_ERR_ERROR);
  // Joint index 4 is excluded, and each joint gets a damping fraction of 0.5.
  enable.enable = {1, 1, 1, 1, 0, 1};
  enable.damp_per.fill(0.5);
  ASSERT_EQ(ZEMO::pack::FPFreeDriveEnable(robot, enable), ZEMO::E_NO_ERROR);
  RLJntArray gravity;
  ASSERT_GE(robot->kdCalGravityTorque(drive.state.q, gravity), 0);
  drive.state.torq = gravity;  // the drives just hold the arm: nobody pushes
  ASSERT_EQ(ZEMO::pack::FPFreeDrive(robot, drive, out), ZEMO::E_NO_ERROR);
  // With the drives only holding the arm, the torque command equals the gravity torque and the
  // position command stays at q.
  expectJoints(gravity, out.cmd_torq, 1e-9, "at rest the torque command holds the arm");
  expectJoints(drive.state.q, out.cmd_q, 1e-9, "no push, no motion");
  drive.state.qd[0] = kNaN;
  // A NaN velocity is refused.
  EXPECT_EQ(ZEMO::pack::FPFreeDrive(robot, drive, out), ZEMO::E_ERR_ERROR);
  // Reloading the model switches hand guiding off, so a valid cycle is refused afterwards.
  ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
  drive.state.qd[0] = 0.0;
  EXPECT_EQ(ZEMO::pack::FPFreeDrive(robot, drive, out), ZEMO::E_ERR_ERROR);
}

// The force-following packs refuse bad input without touching their state (a refused cycle
// leaves first_period set), the assembly runs only the phase enabled in order, and loading a
// model ends an assembly.
TEST(RobotStateOps, ForcePacksRefuseBadInputAndEndWithAModelLoad) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  // Joint indices 2 and 4 are at pi/2 and the others at zero.
  const RLJntArray down{0.0, 0.0, M_PI / 2, 0.0, M_PI / 2, 0.0};
  ZEMO::pack::CurvedFit fit;
  fit.first_period = true;
  fit.state.q = fit.ref_q = down;
  fit.enable = {0, 0, 1, 0, 0};
  std::array<double, 6> cmd_q{}, cmd_qd{}, pos{};
  // Five flags give a dimension mismatch. Unlike the hand-guiding flags, a flag of 2 here also
  // gives E_DIMENSION_DISMATCH.
  EXPECT_EQ(ZEMO::pack::FPCurvedFit(robot, fit, cmd_q, cmd_qd), ZEMO::E_DIMENSION_DISMATCH);
  fit.enable = {0, 0, 2, 0, 0, 0};
  EXPECT_EQ(ZEMO::pack::FPCurvedFit(robot, fit, cmd_q, cmd_qd), ZEMO::E_DIMENSION_DISMATCH);
  // Only force axis index 2 is enabled.
  fit.enable = {0, 0, 1, 0, 0, 0};
  fit.state.sensor[2] = kNaN;
  // The NaN sensor value is refused, and first_period stays true.
  EXPECT_EQ(ZEMO::pack::FPCurvedFit(robot, fit, cmd_q, cmd_qd), ZEMO::E_ERR_ERROR);
  EXPECT_TRUE(fit.first_period);
  fit.state.sensor[2] = -5.0;
  fit.goal_wrench[2] = -5.0;
  // The sensed force equals the goal force of -5 on the enabled axis, so the cycle succeeds and
  // clears first_period.
  ASSERT_EQ(ZEMO::pack::FPCurvedFit(robot, fit, cmd_q, cmd_qd), ZEMO::E_NO_ERROR);
  EXPECT_FALSE(fit.first_period);
  expectJoints(down, cmd_q, 1e-9, "at the goal force the reference is followed");

  ZEMO::pack::AssemblyStateParams as{};
  as.state.q = as.ref_q = down;
  ZEMO::pack::AssemblyCraftParams craft{};
  craft.status = ZEMO::pack::locate_z;
  craft.sensor_limit_inTool = 5.0;
  bool contact = true, over = true;
  EXPECT_EQ(ZEMO::pack::FPAssembleCmdOut(robot, as, craft, cmd_q, cmd_qd, contact, over, pos),
            ZEMO::E_ERR_ERROR);  // nothing enabled
  ZEMO::pack::FCcontrollerParam param;
  EXPECT_EQ(ZEMO::pack::FPAssembleEnable(robot, ZEMO::pack::search_insert_detect, param),
            ZEMO::E_ERR_ERROR);  // only after search_z
  // A status value of 9 is refused.
  EXPECT_EQ(ZEMO::pack::FPAssembleEnable(robot, static_cast<ZEMO::pack::AssembleStatus>(9), param),
            ZEMO::E_ERR_ERROR);
  // locate_xy cannot be enabled at this point.
  EXPECT_EQ(ZEMO::pack::FPAssembleEnable(robot, ZEMO::pack::locate_xy, param), ZEMO::E_ERR_ERROR);
  // Custom parameters with only three values in M give a dimension mismatch.
  param.use_default_params = false;
  param.M = {30, 30, 30};
  EXPECT_EQ(ZEMO::pack::FPAssembleEnable(robot, ZEMO::pack::locate_z, param),
            ZEMO::E_DIMENSION_DISMATCH);
  param.use_default_params = true;
  // With the default parameters, locate_z is enabled.
  ASSERT_EQ(ZEMO::pack::FPAssembleEnable(robot, ZEMO::pack::locate_z, param), ZEMO::E_NO_ERROR);
  craft.status = ZEMO::pack::locate_xy;
  // The cycle asks for locate_xy while locate_z is the enabled phase, so it is refused.
  EXPECT_EQ(ZEMO::pack::FPAssembleCmdOut(robot, as, craft, cmd_q, cmd_qd, contact, over, pos),
            ZEMO::E_ERR_ERROR);  // not the enabled phase
  craft.status = ZEMO::pack::locate_z;
  as.task_Frame[0] = kNaN;
  // A NaN in the task frame is refused.
  EXPECT_EQ(ZEMO::pack::FPAssembleCmdOut(robot, as, craft, cmd_q, cmd_qd, contact, over, pos),
            ZEMO::E_ERR_ERROR);
  as.task_Frame[0] = 0.0;
  // The cycle succeeds and sets both flags to false, replacing their starting value of true, and
  // the command stays at the reference.
  ASSERT_EQ(ZEMO::pack::FPAssembleCmdOut(robot, as, craft, cmd_q, cmd_qd, contact, over, pos),
            ZEMO::E_NO_ERROR);
  EXPECT_FALSE(contact);
  EXPECT_FALSE(over);
  expectJoints(down, cmd_q, 1e-9, "no contact, no offset");
  // Reloading the model ends the assembly, so the same valid cycle is refused.
  ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
  EXPECT_EQ(ZEMO::pack::FPAssembleCmdOut(robot, as, craft, cmd_q, cmd_qd, contact, over, pos),
            ZEMO::E_ERR_ERROR);
}

// The admittance of hand guiding against the NumPy re-implementation that produced the
// recording's commands (tools/gen_free_drive_data.py), joint 5 held.
TEST(RobotStateOps, FreeDriveAdmittanceMatchesTheIndependentLaw) {
  ZEMOIntfacePtr robot = bareArm();
  ASSERT_TRUE(robot);
  RLInertia tool{};
  // The tool's mass and centre of mass, with the sensor at 0.047 and the tool point at 0.12 along
  // the flange z axis.
  tool.mass = 0.465923;
  tool.center = {9.48e-05, -0.000730714, 0.0701224};
  ASSERT_GE(robot->mdlSetToolInertia(tool), 0);
  ASSERT_GE(robot->mdlSetEndSensorPose({0, 0, 0.047, 0, 0, 0}), 0);
  ASSERT_GE(robot->mdlSetToolPose({0, 0, 0.12, 0, 0, 0}), 0);
  const double vtl[13][6] = {
      {1.2, 1.2, 1.2, 0.3, 0.445668, 0.340624},
      {0.77709, 0.970387, 0.970387, 0.205978, 0.299995, 0.24172},
      {0.01, 0.01, 0.01, 0.01, 0.199999, 0.2},
      {1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
      {0.0222653, 0.0375545, 0.0375545, 0.00107317, 0.00949945, 0.000145128},
      {1.5, 1.25455, 1.25455, 0.279202, 0.336642, 0.307392},
      {0.4954, 0.369846, 0.369846, 0.0295175, 0.0466343, 0.0326262},
      {0.0776088, 0.0542497, 0.0542497, 0.000424173, 0.00192163, 0.0},
      {1.0, 1.0, 1.0, 0.396167, 0.477587, 0.5},
      {-0.0241953, -0.0243861, -0.0243861, -0.00838675, -0.0101449, -0.0104789},
      {4000, 4000, 4000, 999.999, 1000, 1000},
      {0.001491, 0.001491, 0.001491, 0.01002, 0.01002, 0.01002},
      {-0.006469, -0.006469, -0.006469, 0.005259, 0.005259, 0.005259}};
  std::vector<FrictionParam> friction(6);
  // The table is transposed into one list of 13 values per joint, as in the earlier tests.
  for (int j = 0; j < 6; ++j) {
    friction[j].type = FrictionType::VTL_Model;
    for (int k = 0; k < 13; ++k) friction[j].para.push_back(vtl[k][j]);
  }
  ASSERT_GE(robot->mdlSetFrictionPara(friction), 0);
  const std::vector<std::vector<double>> params =
      readRows("test/data/control/wj_position_test.csv");
  ASSERT_GT(params.size(), 5u);
  // Row 5 of the same parameter file as in the joint-torque test.
  ASSERT_GE(robot->mdlSetDynamicPara(params[5]), 0);
  ZEMO::pack::FreeDriveEnable enable;
  enable.enable = {1, 1, 1, 1, 0, 1};
  enable.damp_per.fill(0.5);
  ASSERT_EQ(ZEMO::pack::FPFreeDriveEnable(robot, enable), ZEMO::E_NO_ERROR);
  const std::vector<std::vector<double>> rows = readRows("test/data/control/sensor_fd.csv");
  ASSERT_GE(rows.size(), 100u);
  double worst_q = 0.0, worst_qd = 0.0;
  for (const std::vector<double>& row : rows) {
    // Columns 43 to 48 hold the expected cmd_q and columns 49 to 54 the expected cmd_qd.
    ASSERT_GE(row.size(), 55u);
    // A new FreeDrive is filled from each row's columns, so only the robot object carries over
    // from one row to the next.
    ZEMO::pack::FreeDrive drive;
    for (int j = 0; j < 6; ++j) {
      drive.state.q[j] = row[1 + j];
      drive.state.qd[j] = row[7 + j];
      drive.state.qdd[j] = row[13 + j];
      drive.state.torq[j] = row[19 + j];
      drive.state.temp[j] = row[25 + j];
    }
    ZEMO::pack::RobotCommand out;
    ASSERT_EQ(ZEMO::pack::FPFreeDrive(robot, drive, out), ZEMO::E_NO_ERROR);
    for (int j = 0; j < 6; ++j) {
      worst_q = std::max(worst_q, std::abs(out.cmd_q[j] - row[43 + j]));
      worst_qd = std::max(worst_qd, std::abs(out.cmd_qd[j] - row[49 + j]));
    }
  }
  // The worst deviation over all rows and joints must stay below 1e-6 for position and 1e-5 for
  // velocity.
  EXPECT_LT(worst_q, 1e-6);
  EXPECT_LT(worst_qd, 1e-5);
}

}  // namespace
