// Model parameters through the library boundary: a loaded model carries what its description
// files say, segment inertials keep their form and their first moment, and refused values
// return their code and leave what was stored.
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "robot_library_interface.h"
#include "test_described_models.h"

namespace {

using namespace ZEMO::interface;
using zemo::test::describedModels;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expectValues(const nlohmann::json& expected, const RLJntArray& actual, double tol,
                  const std::string& what) {
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(expected[i].get<double>(), actual[i], tol) << what << " [" << i << "]";
}

// The parameter file of each model also lists the link inertials in form 0; the library takes
// them from the URDF (centre-of-mass form), so the two agree only if the move to the frame
// origin is right.
TEST(ModelLoading, EveryModelCarriesItsDescriptionFiles) {
  const std::vector<std::string> models = describedModels();
  ASSERT_GE(models.size(), 10u);
  for (const std::string& name : models) {
    SCOPED_TRACE(name);
    std::ifstream file(std::string(ZEMO_DESCRIPTION_DIR) + "config/" + name + ".json");
    const nlohmann::json params = nlohmann::json::parse(file);
    ZEMOIntfacePtr robot = zemo::test::loadDescribedModel(name);
    ASSERT_TRUE(robot);
    expectValues(params.at("rotor_inertia"), robot->mdlGetJointRotorInertia(), 0.0, "rotor");
    expectValues(params.at("joint_module_constant"), robot->mdlGetJointModuleConstant(), 0.0,
                 "module constant");
    RLJntArray torque{}, upper{}, lower{};
    ASSERT_GE(robot->mdlGetJointStartStopTorque(torque), 0);
    expectValues(params.at("start_stop_torque"), torque, 0.0, "start/stop torque");
    ASSERT_GE(robot->mdlGetJointPositionRange(upper, lower), 0);
    const nlohmann::json& limits = params.at("joint_limits");
    expectValues(limits.at("upper"), upper, 0.0, "upper limit");
    expectValues(limits.at("lower"), lower, 0.0, "lower limit");
    expectValues(limits.at("velocity"), robot->mdlGetJointMaximumVelocity(), 0.0, "velocity");
    const DHPara dh = robot->mdlGetRobotDHPara(false);
    expectValues(params.at("dh").at("a"), dh.a, 0.0, "a");
    expectValues(params.at("dh").at("theta"), dh.theta, 0.0, "theta");

    const std::vector<double> form0 = robot->mdlGetDynamicPara();
    const std::vector<double> listed = params.at("dynamic_para").get<std::vector<double>>();
    ASSERT_EQ(listed.size(), form0.size());
    for (std::size_t i = 0; i < form0.size(); ++i)
      EXPECT_NEAR(listed[i], form0[i], 1e-6) << "form-0 value " << i;
  }
}

// A body that is not a unit mass, set in the centre and in the origin form: each reads back in
// the form it was set in, and the form-0 vector holds m, m c and the inertia about the origin.
TEST(ModelParams, SegmentInertialsKeepTheirFormAndFirstMoment) {
  ZEMOIntfacePtr robot = zemo::test::loadDescribedModel("vire_r5");
  ASSERT_TRUE(robot);
  const double m = 2.5;
  const Array3d c = {0.01, -0.02, 0.03};
  const Array6d I_c = {0.011, 0.012, 0.013, 0.001, -0.002, 0.0015};
  // I_o = I_c + m (|c|^2 E - c c^T), tensor elements Ixx Iyy Izz Ixy Ixz Iyz.
  const double cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  const Array6d I_o = {I_c[0] + m * (cc - c[0] * c[0]), I_c[1] + m * (cc - c[1] * c[1]),
                       I_c[2] + m * (cc - c[2] * c[2]), I_c[3] - m * c[0] * c[1],
                       I_c[4] - m * c[0] * c[2],        I_c[5] - m * c[1] * c[2]};
  for (bool origin_form : {false, true}) {
    SCOPED_TRACE(origin_form ? "origin form" : "centre form");
    const RLInertia set{origin_form, m, c, origin_form ? I_o : I_c};
    ASSERT_EQ(robot->mdlSetSegmentPara("wrist2_Link", set), E_MODEL_NO_ERROR);
    RLInertia got;
    ASSERT_EQ(robot->mdlGetSegmentPara("wrist2_Link", got), E_MODEL_NO_ERROR);
    EXPECT_EQ(got.mhi, origin_form);
    EXPECT_NEAR(got.mass, m, 1e-12);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.center[i], c[i], 1e-12) << "centre " << i;
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got.inertia[i], set.inertia[i], 1e-12) << i;

    const std::vector<double> form0 = robot->mdlGetDynamicPara();
    ASSERT_EQ(form0.size(), 61u);
    const double* link5 = form0.data() + 1 + 10 * 4;  // m, m cx, m cy, m cz, XX XY XZ YY YZ ZZ
    EXPECT_NEAR(link5[0], m, 1e-12);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(link5[1 + i], m * c[i], 1e-12) << "first moment " << i;
    const double about_origin[6] = {link5[4], link5[7], link5[9], link5[5], link5[6], link5[8]};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(about_origin[i], I_o[i], 1e-12) << "I_o " << i;
  }
}

// Each refused setting returns its own code, and the value read back is the one set before.
TEST(ModelParams, RefusedSettingsReturnTheirCodeAndChangeNothing) {
  ZEMOIntfacePtr robot = zemo::test::loadDescribedModel("vire_r5");
  ASSERT_TRUE(robot);
  const RLJntArray good = {0.5, 0.4, 0.3, 0.2, 0.1, 0.05};
  ASSERT_EQ(robot->mdlSetJointRotorInertia(good), E_MODEL_NO_ERROR);
  ASSERT_EQ(robot->mdlSetJointStartStopTorque(good), E_MODEL_NO_ERROR);
  ASSERT_EQ(robot->mdlSetJointModuleConstant(good), E_MODEL_NO_ERROR);
  ASSERT_EQ(robot->mdlSetGravityVectorInbase({0.0, 0.0, -9.8}), E_MODEL_NO_ERROR);
  RLJntArray negative = good, not_finite = good;
  negative[3] = -0.1;
  not_finite[1] = kNaN;
  RLJntArray upper = {1, 1, 1, 1, 1, 1}, lower = upper;
  lower[2] = 1.5;

  struct Case {
    const char* what;
    std::function<int()> call;
    int code;
  };
  const std::vector<Case> cases = {
      {"negative rotor inertia", [&] { return robot->mdlSetJointRotorInertia(negative); },
       E_URDF_INVALID_JOINT_INERTIA},
      {"rotor inertia NaN", [&] { return robot->mdlSetJointRotorInertia(not_finite); },
       E_URDF_INVALID_JOINT_INERTIA},
      {"negative start/stop torque", [&] { return robot->mdlSetJointStartStopTorque(negative); },
       E_URDF_INVALID_JOINT_START_STOP},
      {"module constant NaN", [&] { return robot->mdlSetJointModuleConstant(not_finite); },
       E_URDF_INVALID_JOINT_MOTOR_CONSTANT},
      {"lower limit above upper", [&] { return robot->mdlSetJointPositionRange(upper, lower); },
       E_URDF_INVALID_JOINT_LIMIT},
      {"gravity NaN",
       [&] {
         return robot->mdlSetGravityVectorInbase({0.0, kNaN, -9.81});
       },
       E_DIM_ERROR},
      {"segment of no link", [&] { return robot->mdlSetSegmentPara("no_Link", RLInertia{}); },
       E_INVALID_LINK_NAME},
      {"negative segment mass",
       [&] {
         return robot->mdlSetSegmentPara("wrist2_Link", RLInertia{false, -1.0, {}, {}});
       },
       E_URDF_INERTIA_INVALID_PARA},
      {"dynamic parameters of no form",
       [&] { return robot->mdlSetDynamicPara(std::vector<double>(60, 0.0)); }, E_DIM_ERROR},
      {"workpiece mode 2", [&] { return robot->mdlSetWorkpieceMode(2); },
       E_MDL_TOOL_WORKPIECE_DISMATCH},
  };
  const std::vector<double> form0 = robot->mdlGetDynamicPara();
  RLJntArray before_upper{}, before_lower{};
  ASSERT_GE(robot->mdlGetJointPositionRange(before_upper, before_lower), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.code) << c.what;
    EXPECT_EQ(robot->mdlGetJointRotorInertia(), good) << c.what;
    RLJntArray torque{}, up{}, low{};
    robot->mdlGetJointStartStopTorque(torque);
    EXPECT_EQ(torque, good) << c.what;
    EXPECT_EQ(robot->mdlGetJointModuleConstant(), good) << c.what;
    robot->mdlGetJointPositionRange(up, low);
    EXPECT_EQ(up, before_upper) << c.what;
    EXPECT_EQ(low, before_lower) << c.what;
    EXPECT_EQ(robot->mdlGetGravityVectorInbase(), (Array3d{0.0, 0.0, -9.8})) << c.what;
    EXPECT_EQ(robot->mdlGetDynamicPara(), form0) << c.what;
  }
}

}  // namespace
