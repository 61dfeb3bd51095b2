#include <cmath>
#include "test/data_file.h"
#include "test/interface_fixtures.h"
using namespace ZEMO::interface;
SUITE(SUITE_ZEMO_RS_COLLISION_DETECTION) {
  TEST_FIXTURE(VireRobotInterface, testDetectRobotCollision) {
    Setup("vire_r5");
    // No tool; the friction of each joint and the link parameters identified on this arm.
    RLInertia no_tool{};
    robot->mdlSetToolInertia(no_tool);
    const std::vector<std::vector<double>> vtl = {
        {1.2, 1.2, 1.2, 0.383027, 0.380754, 0.308901},                                // Fs
        {0.965393, 1.02084, 0.952576, 0.299988, 0.279588, 0.215934},                  // Fc
        {0.01, 0.01, 0.01, 0.2, 0.191372, 0.2},                                       // Vs
        {1, 1, 1, 1.77955, 2.15673, 2.12209},                                         // Miu
        {0.0106353, 0.0143901, 0.00773749, -0.00234212, -0.00257394, 0.0106474},      // Fv0
        {1.09511, 1.1815, 1.35258, 0.276982, 0.238387, 0.362387},                     // Fv1
        {0.322476, 0.330829, 0.403993, 0.0411784, 0.0414097, 0.0828178},              // Fv2
        {0.0438091, 0.0426326, 0.049139, 0.00273699, 0.00398666, 0.00856892},         // Fv3
        {0.999999, 1, 1, 0.348209, 0.388313, 0.372769},                               // Ft1
        {-0.0251141, -0.0243667, -0.0245146, -0.00795552, -0.00837804, -0.00858568},  // Ft2
        {4000, 4000, 4000, 1000, 1000, 1000},                                         // Ft3
        {0.001491, 0.001491, 0.001491, 0.01002, 0.01002, 0.01002},                    // c1
        {-0.006469, -0.006469, -0.006469, 0.005259, 0.005259, 0.005259}};             // c2
    std::vector<FrictionParam> friction_para(dof);
    for (size_t i = 0; i < dof && i < 6; ++i) {
      friction_para[i].type = FrictionType::VTL_Model;
      for (const std::vector<double>& row : vtl) friction_para[i].para.push_back(row[i]);
    }
    robot->mdlSetFrictionPara(friction_para);
    // Form 0: the tag, then per link m, m cx, m cy, m cz, XX, XY, XZ, YY, YZ, ZZ.
    std::vector<double> link_para = {
        0,                                                     // form
        4.848581,  -4.8e-05,  0.008761,  -0.067172, 0.012788,  // link 1: m, m cx, m cy, m cz, XX
        0,         -5e-06,    0.012731,  0.000224,  0.008119,  // link 1: XY, XZ, YY, YZ, ZZ
        10.836261, 2.210597,  0,         0.071552,  0.026496,  // link 2: m, m cx, m cy, m cz, XX
        -2e-05,    -0.014597, 0.884239,  0,         0.876117,  // link 2: XY, XZ, YY, YZ, ZZ
        2.849168,  0.753964,  -5.7e-05,  0.266713,  0.028601,  // link 3: m, m cx, m cy, m cz, XX
        8e-06,     -0.070747, 0.289813,  3e-06,     0.264194,  // link 3: XY, XZ, YY, YZ, ZZ
        1.628022,  6.2e-05,   0.018361,  -0.002506, 0.002162,  // link 4: m, m cx, m cy, m cz, XX
        -4e-06,    -1e-06,    0.001158,  7e-05,     0.002138,  // link 4: XY, XZ, YY, YZ, ZZ
        1.628022,  -6.2e-05,  -0.018361, -0.002506, 0.002162,  // link 5: m, m cx, m cy, m cz, XX
        -4e-06,    1e-06,     0.001158,  -7e-05,    0.002138,  // link 5: XY, XZ, YY, YZ, ZZ
        0.1978,    4e-06,     0.000119,  -0.003379, 0.000176,  // link 6: m, m cx, m cy, m cz, XX
        0,         0,         0.00017,   1e-06,     0.000184   // link 6: XY, XZ, YY, YZ, ZZ
    };
    robot->mdlSetDynamicPara(link_para);

    // One row per control cycle: q, qd, qdd, motor current, temperature and the end sensor.
    std::vector<std::vector<double>> data;
    ZEMO::ReadFromFile2D("./test/data/state/collision_data.csv", ",", data);
    const size_t N = data.size();
    robot->rsInitialRobotState();

    // Per-joint thresholds of the detection [N m]: main axes, then the wrist.
    RLJntArray collision_threshold = {40, 40, 40, 10, 10, 10};
    RLWrench goal_force{};  // the arm is not asked to push
    RLJntArray friction{};  // the drives measure no friction
    RLPose zeros{};
    JointCollisionResult collision_res;
    // What the recording shows: no impact until the sensor jumps.
    bool real_collision = false;
    bool first_time = true;
    // Rows after the impact without a report, and how many may pass before it.
    int period = 0;
    const int accuracy = 4;
    const double sensor_threshold = 10;

    // Feedback of one row.
    RLJntArray pos{};          // [rad]
    RLJntArray vel{};          // [rad/s]
    RLJntArray acc{};          // [rad/s^2]
    RLJntArray real_torque{};  // [N m]
    RLJntArray temp{};         // [deg C]
    RLWrench sensor{};         // [N, N m]
    RLWrench pre_sensor{};     // the previous row's reading
    // The command, not examined here.
    RLJntArray cmd_q{}, cmd_qd{}, cmd_qdd{};

    const size_t d = dof;
    for (size_t i = 0; i < N; ++i) {
      const std::vector<double>& row = data[i];
      // A row too short for its columns is reported and skipped, never read past its end.
      CHECK(row.size() >= 6 * d + 1);
      if (row.size() < 6 * d + 1) continue;
      for (size_t j = 0; j < d; ++j) {
        pos[j] = row[j + 1];
        vel[j] = row[d + j + 1];
        acc[j] = row[2 * d + j + 1];
        // Torque from the motor current and the module's torque constant.
        real_torque[j] = row[3 * d + j + 1] * robot->mdlGetJointModuleConstant()[j];
        temp[j] = row[4 * d + j + 1];
        // The recording holds the sensor in kgf.
        sensor[j] = 9.81 * row[5 * d + j + 1];
      }
      if (first_time) pre_sensor = sensor;

      // The cycle of a controller: feedback, the joint reference it follows (here the measured
      // motion itself, so the command holds the arm on its recorded path), no goal force, the
      // command, and the collision check on what the state observed.
      robot->rsUpdateJointPVA(pos, vel, acc, false);
      // Drive torque from the motor current; the drives report no friction of their own.
      robot->rsUpdateJointCT(real_torque, temp, friction);
      robot->rsSetGoalForce(CoordType::JOINT, zeros, goal_force);
      robot->rsSetRefTraj(CoordType::JOINT, zeros, pos.data(), vel.data(), acc.data());
      robot->rsCalJointCommand(cmd_q, cmd_qd, cmd_qdd, {0.00002, 0.0001});
      robot->rsDetectRobotCollision(collision_threshold, collision_res);

      if (!real_collision) {
        // Before the impact the detection must stay quiet, also on the row the sensor jumps.
        CHECK_EQUAL(real_collision, collision_res.collision);
        // The sensor sees the impact first: a jump of sensor_threshold between two rows marks
        // it, and the joint torques show it from the next row on.
        // The first row compares the reading with itself and cannot mark an impact.
        for (size_t j = 0; j < d; ++j) {
          if (std::fabs(sensor[j] - pre_sensor[j]) >= sensor_threshold) {
            // From this row on the recording shows the impact.
            real_collision = true;
          }
        }
      } else {
        // After the impact: count the rows without a report; once reported, the number of
        // quiet rows before it must stay below accuracy. The count is never reset, so a
        // report that came too late fails on every later row as well, and a detection that
        // clears itself and comes back after accuracy quiet rows fails too.
        if (!collision_res.collision) {
          // Not reported yet: one more quiet row.
          period++;
        } else {
          // Reported: the quiet rows before the report must stay below accuracy.
          CHECK(period < accuracy);
          // The impact stays on record.
          real_collision = true;
        }
      }
      pre_sensor = sensor;
      first_time = false;
    }
  }

  TEST_FIXTURE(VireRobotInterface, testexternalforceEstimate) {
    // Data set 3 (the default) is the larger arm with a tool, data set 1 the arm above.
    int type = 3;
    if (!UnitTest::GetInputPara().empty()) type = std::stoi(UnitTest::GetInputPara()[0]);
    // Friction of each joint from a table whose column j holds the 13 values of joint j.
    auto frictionOf = [this](const std::vector<std::vector<double>>& table) {
      std::vector<FrictionParam> para(dof);
      for (size_t i = 0; i < dof && i < 6; ++i) {
        para[i].type = FrictionType::VTL_Model;
        for (const std::vector<double>& row : table) para[i].para.push_back(row[i]);
      }
      return para;
    };
    if (type == 3) {
      robot->rlInitialRobot("vire_r12", urdf_path);
      dof = robot->mdlGetRobotDOF();
      robot->mdlSetGravityVectorInbase({0, 0, -9.81});
      robot->mdlSetJointRotorInertia({4.9, 4.9, 2, 0.15, 0.15, 0.15});
      robot->mdlSetJointModuleConstant({8.75, 8.75, 8.72, 8.811, 8.811, 8.811});
      RLInertia tool{};
      tool.mass = 2.5;
      tool.center = {0, 0, 0.2};
      robot->mdlSetToolInertia(tool);
      robot->mdlSetFrictionPara(
          frictionOf({{1.2, 1.2, 0.5, 0.6, 0.6, 0.6},                            // Fs
                      {0.9328, 0.9328, 0.5014, 0.4507, 0.4507, 0.4507},          // Fc
                      {0.03775, 0.03775, 0.01, 0.2, 0.2, 0.2},                   // Vs
                      {1, 1, 2.5, 1, 1, 1},                                      // Miu
                      {0.02537, 0.02537, 0.0274, -0.01939, -0.01939, -0.01939},  // Fv0
                      {1.5, 1.5, 1.0644, 0.4129, 0.4129, 0.4129},                // Fv1
                      {0.9358, 0.9358, 0.110772, 0.2139, 0.2139, 0.2139},        // Fv2
                      {0.1582, 0.1582, 0.0193, 0, 0, 0},                         // Fv3
                      {1.664, 1.664, 0, 0.7174, 0.7174, 0.7174},                 // Ft1
                      {-0.04066, -0.04066, 0, -0.01563, -0.01563, -0.01563},     // Ft2
                      {8000, 8000, 0, 1500, 1500, 1500},                         // Ft3
                      {0, 0, 0, 0, 0, 0},                                        // c1
                      {0, 0, 0, 0, 0, 0}}));                                     // c2
      robot->mdlSetDynamicPara(
          {0,                                                     // form
           10.180139, -4.1e-05,  0.052041,  -0.267483, 0.05062,   // link 1: m, m cx, m cy, m cz, XX
           3e-06,     2e-06,     0.049261,  -0.0004,   0.030168,  // link 1: XY, XZ, YY, YZ, ZZ
           18.169652, 3.768495,  0,         -0.227012, 0.068128,  // link 2: m, m cx, m cy, m cz, XX
           2.5e-05,   0.016674,  2.018731,  5e-06,     1.997036,  // link 2: XY, XZ, YY, YZ, ZZ
           4.393121,  1.70034,   -8.3e-05,  0.472511,  0.057602,  // link 3: m, m cx, m cy, m cz, XX
           4.7e-05,   -0.179399, 0.91404,   1.5e-05,   0.861851,  // link 3: XY, XZ, YY, YZ, ZZ
           2.370741,  8.5e-05,   0.037007,  -0.003618, 0.004255,  // link 4: m, m cx, m cy, m cz, XX
           5e-06,     -6e-06,    0.002196,  -2.4e-05,  0.004199,  // link 4: XY, XZ, YY, YZ, ZZ
           2.370741,  -8.5e-05,  -0.037007, -0.003618, 0.004255,  // link 5: m, m cx, m cy, m cz, XX
           5e-06,     1e-06,     0.002196,  2.4e-05,   0.004199,  // link 5: XY, XZ, YY, YZ, ZZ
           0.259654,  0.000132,  8.9e-05,   -0.004427, 0.000238,  // link 6: m, m cx, m cy, m cz, XX
           0,         2e-06,     0.000236,  3e-06,     0.000273});  // link 6: XY, XZ, YY, YZ, ZZ
    } else if (type == 1) {
      Setup("vire_r5");
      robot->mdlSetToolInertia(RLInertia{});
      robot->mdlSetFrictionPara(frictionOf(
          {{1.2, 1.2, 1.2, 0.383027, 0.380754, 0.308901},                                // Fs
           {0.965393, 1.02084, 0.952576, 0.299988, 0.279588, 0.215934},                  // Fc
           {0.01, 0.01, 0.01, 0.2, 0.191372, 0.2},                                       // Vs
           {1, 1, 1, 1.77955, 2.15673, 2.12209},                                         // Miu
           {0.0106353, 0.0143901, 0.00773749, -0.00234212, -0.00257394, 0.0106474},      // Fv0
           {1.09511, 1.1815, 1.35258, 0.276982, 0.238387, 0.362387},                     // Fv1
           {0.322476, 0.330829, 0.403993, 0.0411784, 0.0414097, 0.0828178},              // Fv2
           {0.0438091, 0.0426326, 0.049139, 0.00273699, 0.00398666, 0.00856892},         // Fv3
           {0.999999, 1, 1, 0.348209, 0.388313, 0.372769},                               // Ft1
           {-0.0251141, -0.0243667, -0.0245146, -0.00795552, -0.00837804, -0.00858568},  // Ft2
           {4000, 4000, 4000, 1000, 1000, 1000},                                         // Ft3
           {0.001491, 0.001491, 0.001491, 0.01002, 0.01002, 0.01002},                    // c1
           {-0.006469, -0.006469, -0.006469, 0.005259, 0.005259, 0.005259}}));           // c2
      robot->mdlSetDynamicPara(
          {0,                                                     // form
           4.848581,  -4.8e-05,  0.008761,  -0.067172, 0.012788,  // link 1: m, m cx, m cy, m cz, XX
           0,         -5e-06,    0.012731,  0.000224,  0.008119,  // link 1: XY, XZ, YY, YZ, ZZ
           10.836261, 2.210597,  0,         0.071552,  0.026496,  // link 2: m, m cx, m cy, m cz, XX
           -2e-05,    -0.014597, 0.884239,  0,         0.876117,  // link 2: XY, XZ, YY, YZ, ZZ
           2.849168,  0.753964,  -5.7e-05,  0.266713,  0.028601,  // link 3: m, m cx, m cy, m cz, XX
           8e-06,     -0.070747, 0.289813,  3e-06,     0.264194,  // link 3: XY, XZ, YY, YZ, ZZ
           1.628022,  6.2e-05,   0.018361,  -0.002506, 0.002162,  // link 4: m, m cx, m cy, m cz, XX
           -4e-06,    -1e-06,    0.001158,  7e-05,     0.002138,  // link 4: XY, XZ, YY, YZ, ZZ
           1.628022,  -6.2e-05,  -0.018361, -0.002506, 0.002162,  // link 5: m, m cx, m cy, m cz, XX
           -4e-06,    1e-06,     0.001158,  -7e-05,    0.002138,  // link 5: XY, XZ, YY, YZ, ZZ
           0.1978,    4e-06,     0.000119,  -0.003379, 0.000176,  // link 6: m, m cx, m cy, m cz, XX
           0,         0,         0.00017,   1e-06,     0.000184});  // link 6: XY, XZ, YY, YZ, ZZ
    }

    // One row per 0.005 s cycle: q in columns 3d+2.., motor current 6d+2.., temperature 8d+2..
    std::vector<std::vector<double>> data;
    ZEMO::ReadFromFile2D("./test/data/state/rob2_20230708174047.csv", ",", data);
    const size_t N = data.size();
    robot->rsInitialRobotState();
    std::vector<std::vector<double>> result_data(N);
    RLJntArray pos{}, vel{}, acc{}, pre_pos{}, pre_vel{}, pre_acc{};
    RLJntArray real_torque{}, temp{}, friction{};
    RLJntArray cmd_q{}, cmd_qd{}, cmd_qdd{}, gravity_torq{}, friction_torq{}, dynamic_torq{};
    RLWrench goal_force{};
    RLPose zeros{};
    std::vector<RLWrench> wrench;
    const size_t d = dof;
    const double dt = 0.005;
    for (size_t r = 0; r < N; ++r) {
      const std::vector<double>& row = data[r];
      CHECK(row.size() >= 8 * d + 2);
      if (row.size() < 8 * d + 2) continue;
      for (size_t j = 0; j < d; ++j) {
        pos[j] = row[3 * d + 2 + j];
        vel[j] = r == 0 ? 0.0 : (pos[j] - pre_pos[j]) / dt;
        acc[j] = r == 0 ? 0.0 : (vel[j] - pre_vel[j]) / dt;
        real_torque[j] = row[6 * d + 2 + j] * robot->mdlGetJointModuleConstant()[j];
        temp[j] = row[7 * d + 2 + j];
      }
      robot->utlLowpassFilter(dt, 30, 6, pre_vel.data(), vel.data());
      robot->utlLowpassFilter(dt, 10, 6, pre_acc.data(), acc.data());
      pre_pos = pos;
      pre_vel = vel;
      pre_acc = acc;
      result_data[r].insert(result_data[r].end(), pos.begin(), pos.begin() + d);

      robot->rsUpdateJointPVA(pos, vel, acc, false);
      robot->rsUpdateJointCT(real_torque, temp, friction);
      robot->rsSetGoalForce(CoordType::JOINT, zeros, goal_force);
      robot->rsSetRefTraj(CoordType::JOINT, zeros, pos.data(), vel.data(), acc.data());
      robot->rsCalJointCommand(cmd_q, cmd_qd, cmd_qdd, {0.00002, 0.0001});

      // The model's view of the row next to the estimate, for inspection.
      robot->kdCalGravityTorque(pos, gravity_torq);
      robot->kdCalFriction(pos, vel, temp, gravity_torq, friction_torq);
      result_data[r].insert(result_data[r].end(), friction_torq.begin(), friction_torq.begin() + d);
      robot->kdCalInverseDynamics(pos, vel, acc, wrench, dynamic_torq);
      result_data[r].insert(result_data[r].end(), dynamic_torq.begin(), dynamic_torq.begin() + d);
      const RLJntArray Externalforce_estimate = robot->rsGetExternalForceEstimate();
      result_data[r].insert(result_data[r].end(), Externalforce_estimate.begin(),
                            Externalforce_estimate.begin() + d);
    }
    ZEMO::WriteToFile2D(result_data, "./build/estimateResult.csv", ",", false);
  }
}
