/*
 * Checks three frame-calibration calls on the "vire_r5" model against fixed expected results. Each
 * test calls Setup before touching robot. The user-frame test passes three hand-written base poses
 * directly. The tool-position and tool-orientation tests first turn joint arrays into flange poses
 * with kdCalForwardPosition, so their inputs depend on whatever model state is set just before
 * those calls. Every test requires a non-negative return code and compares the result element by
 * element within 1e-4.
 */
#include <unittest/unittest.h>
#include "test/interface_fixtures.h"
using namespace ZEMO::interface;
SUITE(SUITE_ZEMO_CALIB_FRAME) {
  TEST_FIXTURE(VireRobotInterface, testCalibUserFrameInBase) {
    Setup("vire_r5");
    // Expected frame, traced from the points below: point 2 minus point 1 is (0.2, 0, 0) and point
    // 3 minus point 1 is (0, 0.2, 0). The user x and y axes are therefore parallel to the base
    // axes, the rotation is zero and the origin is point 1.
    RLPose T_ref = {0.6641, 0.393, -1.1606, 0, 0, 0};
    CoordCalibMethod type = O_X_XY;
    // Origin, a point 0.2 m along +x and one 0.2 m along +y; the orientations carry nothing.
    std::vector<RLPose> T_b_u = {{0.6641, 0.393, -1.1606, 0.0172, -1.5708, 0.6641},
                                 {0.8641, 0.393, -1.1606, 0.0172, -1.5708, 0.6641},
                                 {0.6641, 0.593, -1.1606, 0.0172, -1.5708, 0.8641}};
    RLPose result{};
    // result starts zeroed, so the comparison only passes if the call writes all six values.
    int ret = robot->calibUserFrameInBase(type, T_b_u, result);
    CHECK(ret >= 0);
    CHECK_ARRAY_CLOSE(T_ref, result, 6, 1e-4);
  }

  TEST_FIXTURE(VireRobotInterface, testCalibToolPosInFlange) {
    Setup("vire_r5");
    // These DH values, the zero tool pose and the joint range are all set before the forward
    // kinematics below, so the expected 0.1 m offset holds only for this model state.
    DHPara dh;
    dh.modified = true;
    dh.alpha = {0,
                0.0004432201385498047,
                -0.00199127197265625,
                -0.003660202026367188,
                0.001375198364257813,
                0.006683349609375};
    dh.a = {0.001000404357910156,  0, 0, 0.0009450912475585938, 0.0004518032073974609,
            -0.0007853507995605469};
    dh.d = {0,
            0.0001679658889770508,
            -0.0001679658889770508,
            0.0001679658889770508,
            0.001235008239746094,
            0.0008845329284667969};
    dh.theta = {0, 0, 0, 0, 0, 0};
    dh.beta = {0, 0, 0, 0, 0, 0};
    robot->mdlSetRobotDHPara(dh);
    // A zero tool pose makes the computed poses those of the flange, which the flange-to-tool
    // position calibration expects.
    robot->mdlSetToolPose(RLPose{0, 0, 0, 0, 0, 0});
    // ±3.05 rad covers every joint value in Q1 to Q4; the largest magnitude is about 1.9.
    RLJntArray upper = {3.05, 3.05, 3.05, 3.05, 3.05, 3.05};
    RLJntArray lower = {-3.05, -3.05, -3.05, -3.05, -3.05, -3.05};
    robot->mdlSetJointPositionRange(upper, lower);

    // Four flange poses whose tool point touches one fixed point; each recorded pose is
    // replaced by the compensated forward kinematics of its joints.
    RLJntArray Q1 = {-0.02672414722028938, -0.2702721461827129, 1.735749413502006,
                     0.430856609738887,    1.726844542912202,   -0.02711487357326516};
    RLJntArray Q2 = {0.006500402177548804, -0.3201069369906024, 1.624601516795166,
                     0.211987994746747,    1.63302013251862,    -0.2737259297265019};
    RLJntArray Q3 = {0.08145938495313296, -0.2794877388401723, 1.695680395854224,
                     0.2911308561825435,  1.422799849281803,   -0.1619280583695113};
    RLJntArray Q4 = {0.03960078055713445, -0.1947859790747993, 1.903505593828998,
                     0.7340807953642129,  1.538607285889471,   -0.1105611457883343};
    RLPose P1 = {0.5506631612193462, -0.1088655846774856, 0.1626621269097589,
                 -3.134643133427821, -0.1519915677247232, 1.569064358987182};
    RLPose P2 = {0.550678401971805,  -0.1088525429525672, 0.1626293428709749,
                 -2.994098305096351, -0.1000947168673579, 1.836470697206913};
    RLPose P3 = {0.5506784005165261, -0.1088525857603967, 0.162629509159776,
                 -2.997550560180352, 0.1300912819236013,  1.829382204858};
    RLPose P4 = {0.5507013402924101, -0.1088344060431664, 0.1625798502284,
                 2.946563368848863,  0.05693236840874739, 1.710858643257426};
    // These four calls must come after the model setup above, since they compute P1 to P4 from it.
    robot->kdCalForwardPosition(Q1, true, true, P1);
    robot->kdCalForwardPosition(Q2, true, true, P2);
    robot->kdCalForwardPosition(Q3, true, true, P3);
    robot->kdCalForwardPosition(Q4, true, true, P4);

    std::vector<RLPose> F_b_f_calib_point = {P1, P2, P3, P4};
    Array3d P_f_t{};
    // Reference tool point: 0.1 m along the flange z axis.
    Array3d P_f_t_ref = {0, 0, 0.1};
    // Receives the fit residual; only the position is checked.
    double error = 0;
    int ret = robot->calibToolPosInFlange(F_b_f_calib_point, P_f_t, error);
    CHECK(ret >= 0);
    CHECK_ARRAY_CLOSE(P_f_t, P_f_t_ref, 3, 1e-4);
  }

  TEST_FIXTURE(VireRobotInterface, testCalibToolOriInFlange) {
    Setup("vire_r5");
    CoordCalibMethod type = O_X_XY;
    std::vector<RLJntArray> jointAngleOri = {
        {0, -0.127267, -1.32112, 0.376934, -1.5708, 0},
        {-4.44089e-16, -0.338198, -1.43291, 0.476081, -1.5708, 0},
        {0.235436, -0.0478689, -1.28936, 0.329309, -1.5708, 0.235436}};
    // One flange pose per joint set, filled in place by the loop below.
    std::vector<RLPose> T_b_f(3);
    for (int i = 0; i < 3; ++i)
      robot->kdCalForwardPosition(jointAngleOri[i], true, false, T_b_f[i]);
    Array3d R_ref = {0.141601, 0.141584, -1.5708};
    Array3d result{};
    int ret = robot->calibToolOriInFlange(type, T_b_f, result);
    CHECK(ret >= 0);
    // The three expected angles are compared within 1e-4, the same tolerance as the other tests.
    CHECK_ARRAY_CLOSE(R_ref, result, 3, 1e-4);
  }
}
