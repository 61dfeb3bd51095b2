#include <limits>
#include <unittest/unittest.h>
#include "test/data_file.h"
#include "test/interface_fixtures.h"
using namespace ZEMO::interface;
SUITE(SUITE_ZEMO_CALIB_ROBOT_DH_PARA) {
  TEST_FIXTURE(VireRobotInterface, testCalibRobotKinematicParameterBaseDual) {
    Setup("vire_r5");
    RobotKinCalibPara nom_para;
    nom_para.dh1 = robot->mdlGetRobotDHPara(false);
    nom_para.dh2 = robot->mdlGetRobotDHPara(false);
    nom_para.base = {-1.57079633, -0.1, -2.0943951, -0.4, -1.57079633, 0.1};
    nom_para.tcp = {3.14159265, 0.0095, -1.57079633, -0.23, 0, -0.0095};
    // Twelve groups of six flags; the second half repeats the first except position 39.
    nom_para.choose_vec = {0, 0, 1, 1, 0, 0,  //
                           0, 0, 1, 1, 0, 1,  //
                           1, 1, 1, 0, 1, 1,  //
                           0, 1, 1, 1, 1, 0,  //
                           1, 1, 1, 1, 1, 1,  //
                           0, 1, 1, 1, 1, 0,  //
                           0, 0, 1, 0, 0, 0,  //
                           0, 0, 1, 1, 0, 1,  //
                           1, 1, 1, 0, 1, 1,  //
                           0, 1, 1, 1, 1, 0,  //
                           1, 1, 1, 1, 1, 1,  //
                           0, 1, 1, 1, 1, 0};

    std::vector<std::vector<double>> data_record;
    int ret = ZEMO::ReadFromFile2D("./test/data/calibration/robot_dh_calib/testdata.csv", ",",
                                   data_record);
    CHECK(ret >= 0);

    // Per row: q1, tau1, q2, tau2. A row too short for them is left out rather than read past.
    std::vector<RobotKinCalibDualInput> data_input;
    for (const std::vector<double>& row : data_record) {
      if (row.size() < 4 * dof || dof < 6) continue;
      RobotKinCalibDualInput in;
      for (int j = 0; j < 6; ++j) {
        in.q1[j] = row[j];
        in.tau1[j] = row[j + dof];
        in.q2[j] = row[j + 2 * dof];
        in.tau2[j] = row[j + 3 * dof];
      }
      data_input.push_back(in);
    }

    RobotKinCalibPara est_para;
    std::vector<DataFeature> res_error;
    ret = robot->calibRobotKinematicParameter(nom_para, data_input, est_para, res_error);
    CHECK(ret >= 0);

    std::vector<double> res_ref;
    ret = ZEMO::ReadFromFile1D("./test/data/calibration/robot_dh_calib/res_ref.txt", res_ref);
    CHECK(ret >= 0);

    // Base, then alpha, a, d, theta, beta of each joint of both sets, then the tool: 72 values.
    std::vector<double> res_out(est_para.base.begin(), est_para.base.end());
    for (const DHPara* dh : {&est_para.dh1, &est_para.dh2}) {
      for (int j = 0; j < 6; ++j) {
        res_out.insert(res_out.end(),
                       {dh->alpha[j], dh->a[j], dh->d[j], dh->theta[j], dh->beta[j]});
      }
    }
    res_out.insert(res_out.end(), est_para.tcp.begin(), est_para.tcp.end());

    // Compared at equal length: a value either side lacks reads NaN and fails.
    const size_t n = std::max(res_ref.size(), res_out.size());
    res_ref.resize(n, std::numeric_limits<double>::quiet_NaN());
    res_out.resize(n, std::numeric_limits<double>::quiet_NaN());
    CHECK_ARRAY_CLOSE(res_ref.data(), res_out.data(), res_ref.size(), 1e-8);
  }
}
