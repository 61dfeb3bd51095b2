/*
 * Replays recorded controller data row by row through the force-control interface and the
 * feature-pack functions. Each computed command is compared with the value recorded in the same
 * row, once with CHECK_ARRAY_CLOSE at fixed loose bounds and once through compareValues, which
 * logs to audit_findings with kAudit tolerances. The helpers build per-joint VTL friction
 * parameters from a 13-row table, load a recording or report it by name, and slice a row into
 * groups of dof values after a leading column. Each test calls Setup, then sets model data (tool
 * inertia, sensor and tool poses, friction, link dynamics), then enables a controller or feature,
 * and only then streams rows in file order.
 */
#include <cstring>
#include <iostream>
#include <string>
#include <unittest/unittest.h>
#include "robot_feat_pack.h"
#include "test/control_audit.h"
#include "test/data_file.h"
#include "test/interface_fixtures.h"
#include "test/loop_guard.h"
#include "test/plan_util.h"
using namespace ZEMO::interface;
using ZEMO::audit::compareValues;
SUITE(SUITE_ZEMO_FC_CONTROLLER) {
  // Default-constructed; its torque, position and velocity tolerances feed compareValues,
  // independent of the CHECK_ARRAY_CLOSE bounds.
  const ZEMO::audit::ControlTolerances kAudit;

  // Column j of a 13-row table (Fs, Fc, Vs, Miu, Fv0..Fv3, Ft1..Ft3, c1, c2) is joint j's law.
  std::vector<FrictionParam> vtlFriction(const std::vector<std::vector<double>>& table,
                                         size_t dof) {
    // Only the first six joints get parameters; when dof exceeds 6, the rest stay
    // default-constructed.
    std::vector<FrictionParam> para(dof);
    for (size_t i = 0; i < dof && i < 6; ++i) {
      para[i].type = FrictionType::VTL_Model;
      // Reads row[i] unchecked, so every table row needs at least min(dof, 6) entries. For
      // example, column 0 of kFrictionA gives joint 1 the values 1.2, 0.965393, 0.01, and so on:
      // 13 in all.
      for (const std::vector<double>& row : table) para[i].para.push_back(row[i]);
    }
    return para;
  }

  // Each pass or phase replays its own recording: one that cannot be read fails with its name
  // instead of replaying nothing (or the previous pass's rows).
  std::vector<std::vector<double>> readRecording(const char* file) {
    // Only a negative return from the reader counts as failure; the report names the file.
    std::vector<std::vector<double>> data;
    if (ZEMO::ReadFromFile2D(file, ",", data) < 0)
      ZEMO::detail::reportHarnessFailure(std::string("cannot read the recording ") + file);
    return data;
  }

  // Friction laws for testForceFreeController; kFrictionB serves testFPFreeDrive. The two share
  // their c1 and c2 rows.
  const std::vector<std::vector<double>> kFrictionA = {
      {1.2, 1.2, 1.2, 0.383027, 0.380754, 0.308901},
      {0.965393, 1.02084, 0.952576, 0.299988, 0.279588, 0.215934},
      {0.01, 0.01, 0.01, 0.2, 0.191372, 0.2},
      {1.0, 1.0, 1.0, 1.77955, 2.15673, 2.12209},
      {0.0106353, 0.0143901, 0.00773749, -0.00234212, -0.00257394, 0.0106474},
      {1.09511, 1.1815, 1.35258, 0.276982, 0.238387, 0.362387},
      {0.322476, 0.330829, 0.403993, 0.0411784, 0.0414097, 0.0828178},
      {0.0438091, 0.0426326, 0.049139, 0.00273699, 0.00398666, 0.00856892},
      {0.999999, 1.0, 1.0, 0.348209, 0.388313, 0.372769},
      {-0.0251141, -0.0243667, -0.0245146, -0.00795552, -0.00837804, -0.00858568},
      {4000, 4000, 4000, 1000, 1000, 1000},
      {0.001491, 0.001491, 0.001491, 0.01002, 0.01002, 0.01002},
      {-0.006469, -0.006469, -0.006469, 0.005259, 0.005259, 0.005259}};

  const std::vector<std::vector<double>> kFrictionB = {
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

  // Form 0: the tag, then per link m, m cx, m cy, m cz, XX, XY, XZ, YY, YZ, ZZ.
  const std::vector<double> kLinkPara = {
      0.0,       4.848581, -4.8e-05,  0.008761, -0.067172, 0.012788, 0.0,      -5e-06,    0.012731,
      0.000224,  0.008119, 10.836261, 2.210597, 0.0,       0.071552, 0.026496, -2e-05,    -0.014597,
      0.884239,  0.0,      0.876117,  2.849168, 0.753964,  -5.7e-05, 0.266713, 0.028601,  8e-06,
      -0.070747, 0.289813, 3e-06,     0.264194, 1.628022,  6.2e-05,  0.018361, -0.002506, 0.002162,
      -4e-06,    -1e-06,   0.001158,  7e-05,    0.002138,  1.628022, -6.2e-05, -0.018361, -0.002506,
      0.002162,  -4e-06,   1e-06,     0.001158, -7e-05,    0.002138, 0.1978,   4e-06,     0.000119,
      -0.003379, 0.000176, -0.0,      0.0,      0.00017,   1e-06,    0.000184};

  // Group k of a row: columns k * d + 1 to k * d + d.
  void group(const std::vector<double>& row, size_t k, size_t d, std::array<double, 6>& out) {
    // Column 0 is skipped. Example: with d = 6 and k = 3, columns 19 to 24 are read. Callers must
    // first check that the row holds (largest k + 1) * d + 1 columns. When d > 6, the offsets
    // still step by d but only six values are copied.
    for (size_t j = 0; j < d && j < 6; ++j) out[j] = row[k * d + j + 1];
  }

  TEST_FIXTURE(VireRobotInterface, testQUILIssue) {
    Setup("vire_r5");
    robot->rlSetLogLevel(LogLevel::INFO);
    std::vector<std::vector<double>> data;
    // The reader's return value is not checked here; an unreadable or empty file makes N zero and
    // the test ends below without any checks.
    ZEMO::ReadFromFile2D("./test/data/control/wj_position_test.csv", ",", data);
    size_t N = data.size();
    // The parameter rows 0 to 24 and one sample at least; a shorter file counts as empty.
    bool complete = N >= 26 && data[4].size() >= 3 && data[5].size() >= 61 && data[6].size() >= 6;
    // Rows 7 to 21 feed the friction table below, so each needs a value per joint.
    for (size_t r = 7; complete && r <= 21; ++r) complete = data[r].size() >= 6;
    if (!complete) N = 0;
    if (N == 0) return;
    robot->mdlSetGravityVectorInbase({data[4][0], data[4][1], data[4][2]});
    robot->mdlSetDynamicPara(std::vector<double>(data[5].begin(), data[5].begin() + 61));
    RLJntArray joint_constant{};
    for (size_t j = 0; j < 6; ++j) joint_constant[j] = data[6][j];
    robot->mdlSetJointModuleConstant(joint_constant);
    // Puts file rows into the order vtlFriction expects: row 8 is Fs, 7 is Fc, 16 is Vs, 21 is
    // Miu, 12 to 15 are Fv0 to Fv3, 9 to 11 are Ft1 to Ft3, 17 and 18 are c1 and c2. Rows 19 and
    // 20 are not used.
    const std::vector<std::vector<double>> table = {
        data[8],  data[7], data[16], data[21], data[12], data[13], data[14],
        data[15], data[9], data[10], data[11], data[17], data[18]};
    robot->mdlSetFrictionPara(vtlFriction(table, dof));
    CHECK(data[25].size() >= 114);
    RLInertia tool{};
    if (data[25].size() >= 102) {
      // Tool mass and centre come from columns 98 to 101 of the first sample row.
      tool.mass = data[25][98];
      tool.center = {data[25][99], data[25][100], data[25][101]};
    }
    robot->mdlSetToolInertia(tool);
    // The control type is set before rsInitialRobotState, and the damping afterwards.
    robot->mcSetControlType(ControlMode::JOINT_TOR);
    robot->rsInitialRobotState();
    const double damp[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    robot->fcSetDamp(DescribeSpace::JOINT, damp);

    // Twelve series: measured currents at 0 to dof-1 and gravity currents at dof to 2*dof-1, which
    // fills exactly twelve when dof is 6.
    std::vector<std::vector<double>> plot_cur(12);
    RLWrench goal_force{};
    RLPose zeros{};
    RLJntArray pos{}, vel{}, acc{}, real_cur{}, temp{}, friction{}, gravity{}, gravity_cur{};
    RLJntArray real_torque{}, cmd_torq{};
    for (size_t i = 25; i < N; ++i) {
      const std::vector<double>& row = data[i];
      // A row too short for the sample columns is reported and skipped.
      CHECK(row.size() >= 114);
      if (row.size() < 114) continue;
      // Sample columns: 38 position, 44 velocity, 50 acceleration, 80 current, 92 temperature, 108
      // friction, each six wide. That is why 114 columns are required.
      for (size_t j = 0; j < dof && j < 6; ++j) {
        pos[j] = row[38 + j];
        vel[j] = row[44 + j];
        acc[j] = row[50 + j];
        real_cur[j] = row[80 + j];
        temp[j] = row[92 + j];
        friction[j] = row[108 + j];
        // The state takes drive torque: the measured current times the torque constant.
        real_torque[j] = real_cur[j] * joint_constant[j];
      }
      // Per cycle, the order is: measured state, then torque and temperature, then a zero goal
      // force, then no reference trajectory, and finally the command.
      robot->rsUpdateJointPVA(pos, vel, acc, false);
      robot->rsUpdateJointCT(real_torque, temp, friction);
      robot->rsSetGoalForce(CoordType::BASE, zeros, goal_force);
      robot->rsSetRefTraj(CoordType::JOINT, zeros, nullptr, nullptr, nullptr);
      int ret = robot->rsCalJointCommand(cmd_torq, vel, acc, {0.00002, 0.0001});
      robot->kdCalGravityTorque(pos, gravity);
      for (size_t j = 0; j < dof && j < 6; ++j) {
        // Gravity torque converted to current. For example, 10 N m with a constant of 0.5 gives 20
        // A.
        gravity_cur[j] = gravity[j] / joint_constant[j];
        plot_cur[j].push_back(real_cur[j]);
        plot_cur[dof + j].push_back(gravity_cur[j]);
      }
      // Checked after plotting, so a failing cycle still appears in the figure.
      CHECK(ret >= 0);
      // Columns 56-61 hold the law's torque for the row, which the specified test leaves unread.
      RLJntArray law{};
      for (size_t j = 0; j < 6; ++j) law[j] = row[56 + j];
      compareValues(audit_findings, "joint torque command", i, law, cmd_torq, kAudit.torque, "N m");
    }
    // Drawn once after the loop, with solid lines for measured currents and dashed lines for
    // gravity currents.
    ZEMO::plotData(
        plot_cur, "figure1", "Compare the real_cur with cmd_cur ", "Sampling point", "cur/A",
        {"r", "y", "g", "c", "b", "m", "r--", "y--", "g--", "c--", "b--", "m--"}, {}, true);
  }

  // Free-drive in joint torque mode with no tool load, friction table A and kLinkPara.
  TEST_FIXTURE(VireRobotInterface, testForceFreeController) {
    Setup("vire_r5");
    robot->mdlSetToolInertia(RLInertia{});
    robot->mdlSetFrictionPara(vtlFriction(kFrictionA, dof));
    robot->mdlSetDynamicPara(kLinkPara);
    std::vector<std::vector<double>> data;
    // Return value unchecked; an empty table runs the loop zero times and checks nothing.
    ZEMO::ReadFromFile2D("./test/data/control/cur_fd.txt", ",", data);
    robot->mcSetControlType(ControlMode::JOINT_TOR);
    robot->rsInitialRobotState();
    RLJntArray max_speeds = {2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
    robot->mcSetMaxJointSpeed(max_speeds);
    const double damp[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    robot->fcSetDamp(DescribeSpace::JOINT, damp);
    RLWrench goal_force{};
    RLPose zeros{};
    RLJntArray pos{}, vel{}, acc{}, real_torque{}, temp{}, friction{}, ref_res{}, cmd_torq{};
    // Rows hold eight groups of d: state in groups 0 to 5, group 6 unread, and the recorded
    // command in group 7. With d = 6 that means 49 columns, and group 7 spans columns 43 to 48.
    const size_t d = dof;
    for (const std::vector<double>& row : data) {
      CHECK(row.size() >= 8 * d + 1);
      if (row.size() < 8 * d + 1) continue;
      group(row, 0, d, pos);
      group(row, 1, d, vel);
      group(row, 2, d, acc);
      group(row, 3, d, real_torque);
      group(row, 4, d, temp);
      group(row, 5, d, friction);
      group(row, 7, d, ref_res);
      robot->rsUpdateJointPVA(pos, vel, acc, false);
      robot->rsUpdateJointCT(real_torque, temp, friction);
      robot->rsSetGoalForce(CoordType::BASE, zeros, goal_force);
      robot->rsSetRefTraj(CoordType::JOINT, zeros, nullptr, nullptr, nullptr);
      int ret = robot->rsCalJointCommand(cmd_torq, vel, acc, {0.00002, 0.0001});
      // Hand guiding with nothing to follow: a warning, not a plain success.
      CHECK(ret > 0);
      // The command must lie within 10 N m of the recording and within 25 N m of the measured
      // torque.
      CHECK_ARRAY_CLOSE(ref_res, cmd_torq, 6, 10.0);
      CHECK_ARRAY_CLOSE(real_torque, cmd_torq, 6, 25.0);
      // The range-for binds row to the vector's element, so &row - data.data() is its index.
      compareValues(audit_findings, "joint torque command", &row - data.data(), ref_res, cmd_torq,
                    kAudit.torque, "N m");
    }
  }

  TEST_FIXTURE(VireRobotInterface, testFPFreeDrive) {
    // Three passes, each starting with its own Setup: current-based, mixed and sensor-based
    // free-drive.
    const char* files[3] = {"./test/data/control/cur_fd.csv", "./test/data/control/mix_fd.csv",
                            "./test/data/control/sensor_fd.csv"};
    for (int type = 0; type < 3; ++type) {
      Setup("vire_r5");
      const std::vector<std::vector<double>> data = readRecording(files[type]);
      ZEMO::interface::FtSensorCalibResult calibresult;
      calibresult.inertia.mhi = false;
      calibresult.inertia.mass = 0.465923;
      calibresult.inertia.center = {9.48e-05, -0.000730714, 0.0701224};
      robot->mdlSetToolInertia(calibresult.inertia);
      robot->mdlSetEndSensorPose({0, 0, 0.047, 0, 0, 0});
      robot->mdlSetToolPose({0, 0, 0.12, 0, 0, 0});
      robot->mdlSetFrictionPara(vtlFriction(kFrictionB, dof));
      robot->mdlSetDynamicPara(kLinkPara);
      ZEMO::pack::FreeDriveEnable fd_enable;
      fd_enable.damp_per = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
      // The sensor pass leaves joint 5 (index 4) disabled; the others enable all six.
      fd_enable.enable = type == 2 ? std::vector<int>{1, 1, 1, 1, 0, 1} : std::vector<int>(6, 1);
      int ret = ZEMO::pack::FPFreeDriveEnable(robot, fd_enable);
      CHECK(ret >= 0);
      const size_t d = dof;
      // Rows hold nine groups: state in groups 0 to 6, then the recorded torque or position in
      // group 7 and the velocity in group 8.
      for (const std::vector<double>& row : data) {
        CHECK(row.size() >= 9 * d + 1);
        if (row.size() < 9 * d + 1) continue;
        // Declared per row, so pass 0, which skips the sensor group, never reuses sensor values
        // from an earlier row.
        ZEMO::pack::FreeDrive fd;
        RLJntArray ref_res{}, ref_qd{};
        group(row, 0, d, fd.state.q);
        group(row, 1, d, fd.state.qd);
        group(row, 2, d, fd.state.qdd);
        group(row, 3, d, fd.state.torq);
        group(row, 4, d, fd.state.temp);
        group(row, 5, d, fd.state.friction);
        if (type != 0) group(row, 6, d, fd.state.sensor);
        group(row, 7, d, ref_res);
        group(row, 8, d, ref_qd);
        ZEMO::pack::RobotCommand joint_out;
        ret = ZEMO::pack::FPFreeDrive(robot, fd, joint_out);
        CHECK(ret >= 0);
        // The text after the last '/', for example "mix_fd.csv", labels audit entries.
        const std::string pass = std::strrchr(files[type], '/') + 1;
        const std::size_t index = &row - data.data();
        // Passes 0 and 1 are judged on torque within 10 and 12 N m. Pass 2 is judged on position
        // and velocity within 0.2.
        if (type == 0) {
          CHECK_ARRAY_CLOSE(ref_res, joint_out.cmd_torq, 6, 10.0);
        } else if (type == 1) {
          CHECK_ARRAY_CLOSE(ref_res, joint_out.cmd_torq, 6, 12.0);
        } else {
          CHECK_ARRAY_CLOSE(ref_res, joint_out.cmd_q, 6, 0.2);
          CHECK_ARRAY_CLOSE(ref_qd, joint_out.cmd_qd, 6, 0.2);
        }
        if (type != 2) {
          compareValues(audit_findings, pass + ": free-drive torque command", index, ref_res,
                        joint_out.cmd_torq, kAudit.torque, "N m");
        } else {
          compareValues(audit_findings, pass + ": free-drive position command", index, ref_res,
                        joint_out.cmd_q, kAudit.position, "rad");
          compareValues(audit_findings, pass + ": free-drive velocity command", index, ref_qd,
                        joint_out.cmd_qd, kAudit.velocity, "rad/s");
        }
      }
    }
  }

  // Curved fit with force control only on z (index 2) and a -5 N goal along z.
  TEST_FIXTURE(VireRobotInterface, testFPCurvedFit) {
    Setup("vire_r5");
    robot->rlSetLogLevel(LogLevel::ERROR);
    std::vector<std::vector<double>> data;
    ZEMO::ReadFromFile2D("./test/data/control/fc_feat_pack.csv", ",", data);
    RLInertia tool{};
    tool.mass = 1.09017;
    tool.center = {0.00263204, 0.00100941, 0.141343};
    robot->mdlSetToolInertia(tool);
    robot->mdlSetEndSensorPose({0, 0, 0.047, 0, 0, 0});
    robot->mdlSetToolPose({0, 0, 0.31, 0, 0, 0});
    // Declared once outside the loop, so cf, including first_period as set here, carries over
    // between rows.
    ZEMO::pack::CurvedFit cf;
    cf.state.has_sensor = false;
    cf.first_period = true;
    cf.enable = {0, 0, 1, 0, 0, 0};
    cf.goal_wrench = {0, 0, -5.0, 0, 0, 0};
    const size_t d = dof;
    for (const std::vector<double>& row : data) {
      // Rows hold twelve groups: state and reference in groups 0 to 9, the expected position in
      // group 10 and the expected velocity in group 11.
      CHECK(row.size() >= 12 * d + 1);
      if (row.size() < 12 * d + 1) continue;
      group(row, 0, d, cf.state.q);
      group(row, 1, d, cf.state.qd);
      group(row, 2, d, cf.state.qdd);
      group(row, 3, d, cf.ref_q);
      group(row, 4, d, cf.ref_qd);
      group(row, 5, d, cf.ref_qdd);
      group(row, 6, d, cf.state.torq);
      group(row, 7, d, cf.state.temp);
      group(row, 8, d, cf.state.friction);
      group(row, 9, d, cf.state.sensor);
      RLJntArray ref_q{}, ref_qd{}, cmd_q{}, cmd_qd{};
      group(row, 10, d, ref_q);
      group(row, 11, d, ref_qd);
      // The sensor group is filled even though has_sensor is false.
      int ret = ZEMO::pack::FPCurvedFit(robot, cf, cmd_q, cmd_qd);
      CHECK(ret >= 0);
      CHECK_ARRAY_CLOSE(ref_q, cmd_q, 6, 0.2);
      CHECK_ARRAY_CLOSE(ref_qd, cmd_qd, 6, 0.3);
      const std::size_t index = &row - data.data();
      compareValues(audit_findings, "curved-fit position command", index, ref_q, cmd_q,
                    kAudit.position, "rad");
      compareValues(audit_findings, "curved-fit velocity command", index, ref_qd, cmd_qd,
                    kAudit.velocity, "rad/s");
    }
  }

  // Replays assembly statuses 1 to 8 in one fixture. as, ac and fc_param are reused across
  // statuses, so a field set in one case persists until overwritten. For example, goal_force {-8,
  // 0, ...} from status 2 still applies in statuses 3 to 6, until status 7 sets {0, 0, 8.5, ...}.
  TEST_FIXTURE(VireRobotInterface, testFPFPAssembleCmd) {
    Setup("vire_r5");
    RLInertia tool{};
    tool.mass = 1.09017;
    tool.center = {0.00263204, 0.00100941, 0.141343};
    robot->mdlSetToolInertia(tool);
    robot->mdlSetEndSensorPose({0, 0, 0.04, 0, 0, 0});
    robot->mdlSetToolPose({0, 0, 0.08, 0, 0, 0});
    bool overflag = false, contactflag = false;
    ZEMO::pack::AssemblyStateParams as{};
    as.state.has_sensor = false;
    ZEMO::pack::FCcontrollerParam fc_param;
    fc_param.use_default_params = false;
    ZEMO::pack::AssemblyCraftParams ac{};
    // Damping and stiffness shared by statuses 1 to 4.
    const std::vector<double> status13_D = {300, 250, 200, 100, 100, 100};
    const std::vector<double> status13_K = {500, 500, 500, 100, 100, 100};
    // Indexed by status; entries 0 and 6 are empty.
    const char* files[9] = {"",
                            "./test/data/control/locate_z.csv",
                            "./test/data/control/local_insert_detect.csv",
                            "./test/data/control/locate_xy.csv",
                            "./test/data/control/locate_move.csv",
                            "./test/data/control/search_z.csv",
                            "",
                            "./test/data/control/search_xy.csv",
                            "./test/data/control/insert.csv"};
    for (int status = 1; status <= 8; ++status) {
      ac.status = static_cast<ZEMO::pack::AssembleStatus>(status);
      // M, force_limit and force_threshold are reset for every status; other fields are not.
      fc_param.M = {30, 30, 30, 10, 10, 10};
      fc_param.force_limit = {100, 100, 100, 5, 5, 5};
      fc_param.force_threshold = {1, 1, 1, 0.1, 0.1, 0.1};
      switch (status) {
        case 1:
          fc_param.fc_enable = {1, 1, 1, 0, 0, 0};
          fc_param.D = status13_D;
          fc_param.K = status13_K;
          ac.sensor_limit_inTool = 5.0;
          as.goal_force = {0, 0, 0, 0, 0, 0};
          break;
        case 2:
          fc_param.fc_enable = {1, 1, 0, 0, 0, 0};
          fc_param.D = status13_D;
          fc_param.K = status13_K;
          ac.pos_begin = {3, 3, 3, 0.3, 0.3, 0.3};
          ac.axle_offset = 0.002;
          ac.sensor_limit_inTool = 8.0;
          as.goal_force = {-8, 0, 0, 0, 0, 0};
          break;
        case 3:
          fc_param.fc_enable = {1, 1, 0, 0, 0, 0};
          fc_param.D = status13_D;
          fc_param.K = status13_K;
          ac.sensor_limit_inTool = 4.0;
          ac.aolt_diameter = 0.008;
          break;
        case 4:
          fc_param.fc_enable = {1, 1, 0, 0, 0, 0};
          fc_param.D = status13_D;
          fc_param.K = status13_K;
          break;
        case 5:
          fc_param.fc_enable = {0, 0, 1, 0, 0, 0};
          fc_param.D = {300, 300, 500, 100, 100, 100};
          fc_param.K = {0, 0, 0, 0, 0, 0};
          ac.seek_distance = 0.02;
          ac.pos_begin = {3, 3, 3, 0.3, 0.3, 0.3};
          ac.sensor_limit_inTool = 5.0;
          break;
        case 7:
          fc_param.fc_enable = {0, 0, 1, 0, 0, 0};
          fc_param.D = {600, 500, 500, 200, 200, 200};
          fc_param.K = {0, 0, 0, 0, 0, 0};
          ac.sensor_limit_inTool = 1.0;
          as.goal_force = {0, 0, 8.5, 0, 0, 0};
          break;
        case 8:
          fc_param.fc_enable = {1, 1, 1, 1, 1, 1};
          fc_param.D = {600, 600, 600, 100, 100, 100};
          fc_param.K = {10, 10, 500, 1, 1, 400};
          ac.HoleDepth = 0.006;
          break;
        default:
          break;
      }
      std::vector<std::vector<double>> data;
      // Status 6 prints a message and replays no rows, although FPAssembleEnable still runs for
      // it.
      if (status == 6) {
        std::cout << "该阶段暂未实现！" << std::endl;
      } else {
        data = readRecording(files[status]);
      }
      ZEMO::pack::FPAssembleEnable(robot, ac.status, fc_param);
      const size_t d = dof;
      for (const std::vector<double>& row : data) {
        // Rows hold ten groups: the recorded position and velocity commands are groups 7 and 8;
        // group 9 is unread.
        CHECK(row.size() >= 10 * d + 1);
        if (row.size() < 10 * d + 1) continue;
        RLJntArray cmd_q{}, cmd_qd{}, q_cmd{}, qd_cmd{}, pos_cmd{};
        group(row, 0, d, as.state.q);
        group(row, 1, d, as.state.qd);
        group(row, 2, d, as.state.qdd);
        group(row, 3, d, as.ref_q);
        group(row, 4, d, as.ref_qd);
        group(row, 5, d, as.ref_qdd);
        group(row, 6, d, as.state.sensor);
        group(row, 7, d, cmd_q);
        group(row, 8, d, cmd_qd);
        // contactflag and overflag are written by this call and are never checked; pos_cmd is not
        // checked either.
        int ret = ZEMO::pack::FPAssembleCmdOut(robot, as, ac, q_cmd, qd_cmd, contactflag, overflag,
                                               pos_cmd);
        CHECK(ret >= 0);
        CHECK_ARRAY_CLOSE(q_cmd, cmd_q, 6, 0.1);
        CHECK_ARRAY_CLOSE(qd_cmd, cmd_qd, 6, 0.3);
        // Reached only when rows exist, so the empty name for status 6 is never searched.
        const std::string stage = std::strrchr(files[status], '/') + 1;
        const std::size_t index = &row - data.data();
        // Here cmd_q is the recording and q_cmd the computed command, the reverse of the names
        // used in the other tests.
        compareValues(audit_findings, stage + ": assembly position command", index, cmd_q, q_cmd,
                      kAudit.position, "rad");
        compareValues(audit_findings, stage + ": assembly velocity command", index, cmd_qd, qd_cmd,
                      kAudit.velocity, "rad/s");
      }
    }
  }
}
