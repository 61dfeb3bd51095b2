#include <algorithm>
#include <unittest/unittest.h>
#include "test/data_file.h"
#include "test/interface_fixtures.h"
#include "test/plan_util.h"
using namespace ZEMO::interface;
SUITE(SUITE_ZEMO_CAL_TOOL_GRAVITY_COMPENSATION_FLOW) {
  TEST_FIXTURE(VireRobotInterface, testtoolGravityCompensation) {
    Setup("vire_r5");
    // The sensor and the tool sit on the flange, both turned a quarter turn about x.
    RLPose Tfs = {0.01, 0.02, 0.03, M_PI / 2, 0, 0};
    RLPose Tft = {0.05, 0.01, 0.03, M_PI / 2, 0, 0};
    robot->mdlSetEndSensorPose(Tfs);
    robot->mdlSetToolPose(Tft);

    // Three static poses and the sensor reading at each.
    std::vector<RLJntArray> jointAngle = {
        {0.144058, -0.380091, 1.98637, 1.54486, 0.600783, 0.190936},
        {-6.12349e-06, -0.261797, 1.74532, 0.436327, 1.57079, 0},
        {-6.12349e-06, -0.462311, 1.33625, -0.59648, 1.57079, 0}};
    std::vector<RLWrench> mesureData = {
        {23.84901877, 21.5030338, 39.72097687, 3.48464294, -2.1706964, -0.45128169},
        {1.10031033, 50.25, 1.30031033, 6.03996248, 0.19996552, -0.19050748},
        {1.10021075, 34.51042376, -34.70441874, 3.26618583, -0.16006971, -0.03310932}};

    // Flange poses of the three joint vectors on the model as loaded.
    std::vector<RLPose> T_b_f_pos(3);
    for (size_t k = 0; k < jointAngle.size(); ++k) {
      robot->kdCalForwardPosition(jointAngle[k], true, false, T_b_f_pos[k]);
    }

    FtSensorCalibResult res;
    int ret = robot->calibToolWithFTSensor(T_b_f_pos, mesureData, res);

    // The readings were made with this offset and a 5 kg payload, its centre given in the
    // flange frame (the frame mdlSetToolInertia takes it in).
    FtSensorCalibResult res_ref;
    res_ref.offset = {1.1, 1.2, 1.3, 0.1, 0.2, 0.3};
    res_ref.inertia.mass = 5;
    res_ref.inertia.center = {0, 0.1411, 0.0541};

    // The sensor is turned against the flange: each reading is rotated by the flange
    // orientation times the sensor mounting. The centre found lies in the sensor frame and is
    // reported in the flange frame, where the payload is set below. The weight's direction is
    // left free, so a base that is not level is absorbed; the moment offset is what the sensor
    // reads with no load at all.
    // A mistake in either frame moves the centre by the mounting offset (0.01, 0.02, 0.03) or
    // turns it a quarter turn about x.
    CHECK(ret >= 0);
    CHECK_ARRAY_CLOSE(res_ref.offset, res.offset, 6, 1e-4);
    CHECK_ARRAY_CLOSE(res_ref.inertia.center, res.inertia.center, 3, 1e-4);
    CHECK_CLOSE(res_ref.inertia.mass, res.inertia.mass, 1e-4);

    // The identified payload becomes the tool's inertia; static readings carry no tensor.
    res.inertia.inertia = {0, 0, 0, 0, 0, 0};
    robot->mdlSetToolInertia(res.inertia);

    // A fourth reading without the offset: the payload's weight is all that is left in it.
    RLWrench Sensor_raw_data = {1.10025293, 50.25, 1.29996917, 6.03995426, 0.19996906, -0.1905061};
    RLWrench ft_sensor{};
    for (int i = 0; i < 6; ++i) ft_sensor[i] = Sensor_raw_data[i] - res.offset[i];
    RLJntArray jnt = {0.6641, 0.393, -1.1606, 0.0172, -1.5708, 0.6641};
    RLJntArray jnt_zero = {0, 0, 0, 0, 0, 0};
    RLWrench wrench_tcp = robot->kdCalTcpWrenchFromEndSensor(ft_sensor, jnt, jnt_zero, jnt_zero);
    RLWrench wrench_tcp_ref = {0, 0, 0, 0, 0, 0};
    CHECK_ARRAY_CLOSE(wrench_tcp_ref, wrench_tcp, 6, 1e-4);
  }
}

SUITE(SUITE_ZEMO_Detect_Load_Gravity_torque) {
  // How a wrongly assumed payload mass shows in the gravity torques (charted, not checked): the
  // torque of the true weight through the Jacobian transpose minus that of an assumed one.
  TEST_FIXTURE(VireRobotInterface, testDetectLoad) {
    Setup("vire_r5");
    // The true payload: 2.81 kg, its centre 0.106 m off the flange axis; no inertia tensor.
    RLInertia tool;
    tool.mhi = false;
    tool.mass = 2.81;
    tool.center = {0, 0.106, 0.03596};
    tool.inertia = {0, 0, 0, 0, 0, 0};
    // The tool frame at the payload's centre, unturned.
    RLPose toolpose = {0, 0.106, 0.03596, 0, 0, 0};

    // VTL friction per joint: Fs, Fc, Vs, Miu, Fv0, Fv1, Fv2, Fv3, Ft1, Ft2, Ft3, c1, c2.
    // One column per joint, the rows in the order FrictionParam lists them.
    const double vtl[13][6] = {
        // Stribeck part: Fs, Fc, Vs, Miu
        {1.2, 1.2, 1.2, 0.383027, 0.380754, 0.308901},
        {0.965393, 1.02084, 0.952576, 0.299988, 0.279588, 0.215934},
        {0.01, 0.01, 0.01, 0.2, 0.191372, 0.2},
        {1, 1, 1, 1.77955, 2.15673, 2.12209},

        // viscous part: Fv0 to Fv3
        {0.0106353, 0.0143901, 0.00773749, -0.00234212, -0.00257394, 0.0106474},
        {1.09511, 1.1815, 1.35258, 0.276982, 0.238387, 0.362387},
        {0.322476, 0.330829, 0.403993, 0.0411784, 0.0414097, 0.0828178},
        {0.0438091, 0.0426326, 0.049139, 0.00273699, 0.00398666, 0.00856892},

        // temperature dependence: Ft1 to Ft3
        {0.999999, 1, 1, 0.348209, 0.388313, 0.372769},
        {-0.0251141, -0.0243667, -0.0245146, -0.00795552, -0.00837804, -0.00858568},
        {4000, 4000, 4000, 1000, 1000, 1000},

        // load dependence: c1, c2
        {0.001491, 0.001491, 0.001491, 0.01002, 0.01002, 0.01002},
        {-0.006469, -0.006469, -0.006469, 0.005259, 0.005259, 0.005259}};
    // Entry j: the law's tag and column j, thirteen values.
    std::vector<FrictionParam> friction_para(dof);
    for (unsigned int j = 0; j < dof && j < 6; ++j) {
      friction_para[j].type = FrictionType::VTL_Model;
      for (int r = 0; r < 13; ++r) friction_para[j].para.push_back(vtl[r][j]);
    }

    // Form 0: the tag, then per link m, m cx, m cy, m cz, XX, XY, XZ, YY, YZ, ZZ (DH frame of
    // the link, about its origin; XY, XZ, YZ are tensor elements).
    std::vector<double> dynamic_para = {
        0, 4.848581, -4.8e-05, 0.008761, -0.067172, 0.012788, 0, -5e-06,
        // link 1
        0.012731, 0.000224, 0.008119, 10.836261, 2.210597, 0, 0.071552, 0.026496, -2e-05, -0.014597,
        0.884239, 0, 0.876117, 2.849168, 0.753964, -5.7e-05, 0.266713, 0.028601, 8e-06, -0.070747,
        0.289813, 3e-06, 0.264194, 1.628022, 6.2e-05, 0.018361, -0.002506, 0.002162, -4e-06, -1e-06,
        0.001158, 7e-05, 0.002138, 1.628022, -6.2e-05, -0.018361, -0.002506, 0.002162, -4e-06,
        1e-06, 0.001158, -7e-05, 0.002138, 0.1978, 4e-06, 0.000119, -0.003379, 0.000176, -0.0, 0,
        0.00017, 1e-06, 0.000184};

    RLJntArray pos = {0, -1.450543117, 0.349065844, 1.267458081, 0.632158244, 0.557283621};
    // The weight of the true payload, a force along +z of the base at the tool point.
    std::vector<double> mass_gravity = {0, 0, 9.81 * tool.mass, 0, 0, 0};
    // One curve per joint, one point per assumed mass.
    std::vector<std::vector<double>> error_torque(dof);
    // 6 x dof, row by row: vx, vy, vz, wx, wy, wz.
    std::vector<double> jacobin(6 * dof);
    std::vector<double> gravity_origin(dof);

    // The arm the Jacobian belongs to: payload, tool pose, friction and link parameters.
    robot->mdlSetToolInertia(tool);
    robot->mdlSetToolPose(toolpose);
    robot->mdlSetFrictionPara(friction_para);
    robot->mdlSetDynamicPara(dynamic_para);

    // Joint torques of the true payload's weight: the Jacobian transpose applied to it.
    robot->kdCalJacobian(pos, true, jacobin.data());
    for (unsigned int j = 0; j < dof; ++j) {
      gravity_origin[j] = 0;
      for (unsigned int k = 0; k < dof; ++k)
        gravity_origin[j] += jacobin[k * dof + j] * mass_gravity[k];
    }

    // Assumed masses 1.81 to 3.71 kg; at count 10 the assumption is right and the error zero.
    for (int count = 0; count < 20; ++count) {
      mass_gravity[2] = (tool.mass - 1 + 0.1 * count) * 9.81;
      // The model is unchanged, so the same Jacobian comes back.
      robot->kdCalJacobian(pos, true, jacobin.data());
      for (unsigned int j = 0; j < dof; ++j) {
        double torque = 0;
        for (unsigned int k = 0; k < dof; ++k) torque += jacobin[k * dof + j] * mass_gravity[k];
        error_torque[j].push_back(gravity_origin[j] - torque);
      }
    }
    // Twelve line styles, no legend, the figure held.
    ZEMO::plotData(error_torque, "gravity", "error_gravity", "time", "error",
                   {"r", "y", "g", "c", "b", "m", "r--", "y--", "g--", "c--", "b--", "m--"}, {},
                   true);
  }
}

SUITE(SUITE_ZEMO_CALIB_DYN_PARA) {
  // Both vectors brought to the longer one's length, the missing values NaN: a comparison of
  // the two then fails on a length mismatch instead of reading past the shorter one.
  void equalLength(std::vector<double> & a, std::vector<double> & b) {
    const size_t n = std::max(a.size(), b.size());
    a.resize(n, std::numeric_limits<double>::quiet_NaN());
    b.resize(n, std::numeric_limits<double>::quiet_NaN());
  }

  // The form tag 10, then the six links' ten values; values a short file lacks are NaN.
  std::vector<double> bodyReference(const std::vector<double>& cad_values) {
    std::vector<double> ref(61, std::numeric_limits<double>::quiet_NaN());
    ref[0] = 10;
    for (size_t i = 0; i < 60 && i < cad_values.size(); ++i) ref[i + 1] = cad_values[i];
    return ref;
  }

  // Identification from recorded joint data; two input parameters pick the model and the type.
  TEST_FIXTURE(VireRobotInterface, testCalibDynamicParameter) {
    std::string robot_name = "vire_r5";
    std::string path = "test/data/calibration/";
    DynCalibType calib_type = BODY_JNT_CURRENT;
    // Two input parameters name the model and the identification type; any other count keeps
    // the defaults.
    std::vector<std::string>& input = UnitTest::GetInputPara();
    if (input.size() == 2) {
      robot_name = input[0];
      calib_type = static_cast<DynCalibType>(std::stoi(input[1]));
    }
    std::string type_path = convertIdentifyTypeToString(calib_type);
    // The files of the type's directory.
    std::string input_file_name_first = path + type_path + "raw_data.txt";
    // Read only for the tool type: the same trajectory recorded with the payload.
    std::string input_file_name_second;
    std::string traj_file_name = path + type_path + "traj_para.txt";
    std::string check_file_name = path + type_path + "cad_full_para.txt";
    if (calib_type == TOOL_JNT_CURRENT) {
      input_file_name_second = path + type_path + "raw_data_has_load.txt";
    }

    // The excitation each type was recorded with; empty joint bounds take the model's limits.
    CalibConfig config;
    config.type = calib_type;
    config.fourier_order_number = 5;
    config.fourier_period = 10;
    config.traj_cycle = 5;
    config.sample_frequency = 200;
    switch (calib_type) {
      case BODY_JNT_CURRENT:
        // All six axes, about the arm stretched upwards.
        config.move_axis = {0, 1, 2, 3, 4, 5};
        config.init_joint = {0, 0, 1.5708, 0, 1.5708, 0};
        config.max_velocity = {3, 3, 3, 3, 3, 3};
        config.max_acceleration = {7, 7, 7, 7, 7, 7};
        break;
      case BODY_BASE_SENSOR:
        // All six axes within explicit bounds, ten periods.
        config.move_axis = {0, 1, 2, 3, 4, 5};
        config.init_joint = {0, 0, 1.5708, 0, 1.5708, 0};
        config.upper_joint_bound = {2, 1.57, 2, 2, 2, 2};
        config.lower_joint_bound = {-2, -1.57, -2, -2, -2, -2};
        config.max_velocity = {3, 3, 3, 3, 3, 3};
        config.max_acceleration = {7, 7, 7, 7, 7, 7};
        config.traj_cycle = 10;
        break;
      case TOOL_JNT_CURRENT:
        // The wrist axes 4 and 6 turn the payload; the arm holds its pose.
        config.move_axis = {3, 5};
        config.init_joint = {-1.5708, -0.83818, -1.53569, 0.72324, 1.5708, -0.146664};
        config.upper_joint_bound = {2.4, 2.4};
        config.lower_joint_bound = {-2.4, -2.4};
        config.max_velocity = {2.7, 2.7};
        config.max_acceleration = {3, 3};
        break;
      default:
        // No axis moves: the library has nothing to identify.
        break;
    }

    // The stored excitation: the trajectory the recordings followed.
    std::vector<double> traj_para;
    int ret = ZEMO::ReadFromFile1D(traj_file_name, traj_para);
    CHECK(ret >= 0);

    Setup(robot_name);
    log_->setLogLevel(3);
    // Joint torque = motor current x module constant.
    RLJntArray motor_const = {8.73, 8.73, 8.73, 7.27, 7.27, 7.27};
    robot->mdlSetJointModuleConstant(motor_const);

    // Rows of q, qd, qdd and motor current per joint; the payload run for the tool type.
    std::vector<std::vector<double>> data_without_payload, data_with_payload;
    ret = ZEMO::ReadFromFile2D(input_file_name_first, ",", data_without_payload);
    CHECK(ret >= 0);
    size_t N = data_without_payload.size();
    if (calib_type == TOOL_JNT_CURRENT) {
      // The payload run follows the same trajectory; rows are paired by their index, so only as
      // many as the shorter file holds are used.
      ret = ZEMO::ReadFromFile2D(input_file_name_second, ",", data_with_payload);
      CHECK(ret >= 0);
      N = std::min(N, data_with_payload.size());
    }

    // First 4 x dof values of each row (rows shorter than that are left out); the tool type
    // puts the payload run's row after the run without it.
    // (q, qd, qdd, current) x dof.
    const size_t width = 4 * dof;
    DoubleVecVec data_raw;
    for (size_t i = 0; i < N; ++i) {
      if (data_without_payload[i].size() < width) continue;
      std::vector<double> row(data_without_payload[i].begin(),
                              data_without_payload[i].begin() + width);
      if (calib_type == TOOL_JNT_CURRENT) {
        // A short row of either run drops the pair.
        if (data_with_payload[i].size() < width) continue;
        row.insert(row.end(), data_with_payload[i].begin(), data_with_payload[i].begin() + width);
      }
      data_raw.push_back(row);
    }

    // The trajectory of the stored parameters, written out for inspection.
    DoubleVecVec trajectory;
    robot->calibGenerateExciteTraj(config, trajectory, traj_para);
    ZEMO::WriteToFile2D(trajectory, "build/excite_trajectory_std.offt", ",", false);

    // Nothing read leaves no first row to count.
    // The width of a row: 4 x dof values, 8 x dof for the tool type.
    if (!data_raw.empty()) std::cout << "num:\t" << data_raw[0].size() << std::endl;

    // The form tag, then the parameters of the links (10) or of the payload (40).
    std::vector<double> para_est;
    ret = robot->calibDynamicParameter(config, data_raw, para_est);
    CHECK(ret >= 0);
    ZEMO::WriteToFile1D(para_est, "build/payload_para_est_ols.txt", false);

    // The reference: the parameters the recordings were simulated with.
    std::vector<double> cad_values;
    ret = ZEMO::ReadFromFile1D(check_file_name, cad_values);
    CHECK(ret >= 0);

    if (calib_type == BODY_JNT_CURRENT) {
      double iden_error_range = 1.9;
      // Only the links' values: the file may hold more after them.
      std::vector<double> cad_link_para = bodyReference(cad_values);
      equalLength(cad_link_para, para_est);
      CHECK_ARRAY_CLOSE(cad_link_para, para_est, para_est.size(), iden_error_range);
    } else if (calib_type == TOOL_JNT_CURRENT) {
      double iden_error_range = 0.5;
      // The form tag 40, then the payload's values.
      cad_values.insert(cad_values.begin(), 40);
      equalLength(cad_values, para_est);
      CHECK_ARRAY_CLOSE(cad_values, para_est, para_est.size(), iden_error_range);
    }
  }

  TEST(ALL) {
    // The body identification, then the tool identification, each a test with its own fixture.
    UnitTest::SetInputPara({"vire_r5", "10"});
    TestVireRobotInterfacetestCalibDynamicParameter body;
    body.Run();
    UnitTest::SetInputPara({"vire_r5", "40"});
    TestVireRobotInterfacetestCalibDynamicParameter tool;
    tool.Run();
  }

  TEST_FIXTURE(VireRobotInterface, testGenerateExciteTraj) {
    Setup("vire_r5");
    // The library reports the excitation's condition number and limits at this level.
    robot->rlSetLogLevel(LogLevel::INFO);
    const double d2r = M_PI / 180;

    // Without input parameters: the fast limits and no end effector. Otherwise the shape type
    // (1 cylinder, 2 mesh) and the speed type, both required.
    int speed_type = 1;
    std::vector<std::string>& input = UnitTest::GetInputPara();
    // A missing second parameter raises, and the framework reports it.
    if (!input.empty()) {
      int mesh_type = std::stoi(input.at(0));
      speed_type = std::stoi(input.at(1));
      // The end effector hangs on the flange; the trajectory must keep it clear of the arm.
      std::vector<ZEMO::geometric_shapes::ShapePtr> shapes;
      std::vector<RLPose> origins;
      if (mesh_type == 1) {
        // A small cylinder, its base on the flange.
        auto shape_Cylinder = std::make_shared<ZEMO::geometric_shapes::Cylinder>(0.02, 0.02);
        shapes.push_back(shape_Cylinder);
        origins.push_back({0, 0, 0.01, 0, 0, 0});
      } else if (mesh_type == 2) {
        // A mesh in the flange frame.
        auto shape_mesh = std::make_shared<ZEMO::geometric_shapes::Mesh>();
        shape_mesh->path = "test/data/end_effector.STL";
        shape_mesh->type = ZEMO::geometric_shapes::MESH;
        shapes.push_back(shape_mesh);
        origins.push_back({0, 0, 0, 0, 0, 0});
      }
      // Any other type attaches nothing.
      if (!shapes.empty()) robot->mdlSetLinkGeometryModel("end_effector", shapes, origins);
    }

    // A payload identification: the wrist axes 4 and 6 move, the arm holds its start pose.
    CalibConfig config;
    config.type = TOOL_JNT_CURRENT;
    config.move_axis = {3, 5};
    config.init_joint = {0, 0, M_PI / 2, 0, M_PI / 2, 0};
    // Within +-175 degrees.
    config.lower_joint_bound = {-175 * d2r, -175 * d2r};
    config.upper_joint_bound = {175 * d2r, 175 * d2r};

    // Fast or slow speed and acceleration limits per moved axis.
    if (speed_type == 1) {
      config.max_velocity = {5, 5};
      config.max_acceleration = {10, 10};
    } else {
      config.max_velocity = {0.3, 0.3};
      config.max_acceleration = {1, 1};
    }

    // Five periods of 10 s, five harmonics, sampled at 200 Hz.
    config.traj_cycle = 5;
    config.sample_frequency = 200;
    config.fourier_order_number = 5;
    config.fourier_period = 10;
    // The tool point stays inside a 2 m cube about the base.
    config.lower_cartesian_bound = {-1, -1, -1};
    config.upper_cartesian_bound = {1, 1, 1};

    // Both empty: the library optimises the excitation and hands back its parameters.
    DoubleVecVec trajectory;
    DoubleVec trajPara;
    int ret = robot->calibGenerateExciteTraj(config, trajectory, trajPara);
    CHECK(ret >= 0);
    // The parameters in the library's layout, then one row of q, qd and qdd per sample (the
    // files are for inspection; nothing reads them back).
    ZEMO::WriteToFile1D(trajPara, "build/trajPara.txt", false);
    ZEMO::WriteToFile2D(trajectory, "build/trajectory.offt", ",", false);
  }

  // The payload identification on a light payload, without a sensor or tool pose.
  TEST_FIXTURE(VireRobotInterface, testToolWithFTSensor) {
    Setup("vire_r5");
    // The poses of the gravity compensation test, readings of another payload.
    std::vector<RLJntArray> jointAngle = {
        {0.144058, -0.380091, 1.98637, 1.54486, 0.600783, 0.190936},
        {-6.12349e-06, -0.261797, 1.74532, 0.436327, 1.57079, 0},
        {-6.12349e-06, -0.462311, 1.33625, -0.59648, 1.57079, 0}};
    // A reading per pose.
    std::vector<RLWrench> mesureData = {{-0.981, 0, -0.8829, -1.6677, -0.4905, 0.4905},
                                        {-0.1962, -1.962, 0.0981, -2.4525, -0.6867, 0.5886},
                                        {-0.2943, -3.3354, -0.3924, -2.8449, -0.6867, 0.4905}};
    // The offset, the centre in the flange frame and the mass the readings were made with
    // (sensor and flange are one frame here).
    std::vector<double> force_offset = {-3.12743, -2.68375, 1.89429, -2.97156, 0.180456, 0.0956576};
    std::vector<double> center_of_mass = {0.023262, -0.154039, -0.324221};
    double mass = 0.39410295616717633;  // [kg]

    // Flange poses on the model as loaded: nominal table, no tool.
    std::vector<RLPose> T_b_f_pos(3);
    for (size_t k = 0; k < jointAngle.size(); ++k) {
      robot->kdCalForwardPosition(jointAngle[k], true, false, T_b_f_pos[k]);
    }
    // Offset, mass and centre from the three readings; static readings do not show the
    // payload's inertia tensor, so nothing is expected of it.
    FtSensorCalibResult res;
    int ret = robot->calibToolWithFTSensor(T_b_f_pos, mesureData, res);
    CHECK(ret >= 0);
    // The offset in the sensor frame, the centre in the flange frame: here they are one frame,
    // so the centre comes back as the readings put it.
    CHECK_ARRAY_CLOSE(force_offset, res.offset.data(), 6, 1e-4);
    CHECK_ARRAY_CLOSE(center_of_mass, res.inertia.center, 3, 1e-4);
    CHECK_CLOSE(mass, res.inertia.mass, 1e-4);
  }
}
