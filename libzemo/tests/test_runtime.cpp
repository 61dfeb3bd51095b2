/*
 * Exercises the runtime layer through its public calls: a logger that filters messages by level
 * and keeps its handler, the StrToDouble and SplitString text parsers, the table that turns error
 * codes into text, and library instances that refuse model operations until a model loads. Capture
 * gives every handler it hands out one shared record vector, so tests read afterwards what the
 * logger or library delivered. Later tests check that each refusal's record points at the exact
 * calling line in the runtime sources, that the version number and module text agree with the
 * build, and that shape constructors fill in their type and dimensions.
 */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "robot_feat_pack.h"
#include "robot_library_interface.h"
#include "exported/error_text.h"
#include "shapes.h"
#include "zemo_utility.h"

namespace {

using ZEMO::interface::LogLevel;

// One delivered log call; the file pointer is copied into a std::string so the record stays
// readable after the handler returns.
struct Record {
  int level;
  std::string file;
  int line;
  std::string message;
};

// Collects what a logger or library instance hands to its handler.
struct Capture {
  // Every handler made from this Capture holds its own reference to the vector, so records stay
  // valid wherever the logger or library keeps the handler, and the test reads them through the
  // same pointer.
  std::shared_ptr<std::vector<Record>> records = std::make_shared<std::vector<Record>>();
  // Each call returns a new lambda, but all lambdas from one Capture push into the same vector.
  ZEMO::LogHandler handler() const {
    auto out = records;
    return [out](const int& level, const char* file, const int& line, const std::string& msg) {
      out->push_back({level, file, line, msg});
    };
  }
};

// end() closes the message started by error(), info() or warn(); the records below show error
// arriving as level 1 and warn as level 2, so a level of 2 passes both and drops info.
TEST(Logger, EmitsOnlyMessagesAtOrBelowItsLevel) {
  ZEMO::Logger log;
  Capture capture;
  ASSERT_EQ(log.setLogHandler(capture.handler()), 0);
  // A freshly constructed logger reports level 0 until setLogLevel is called.
  EXPECT_EQ(log.getLogLevel(), 0u);
  log.setLogLevel(2);
  log.error() << "bad value " << 3;
  log.end("check", "file.cpp", 12);
  log.info() << "hidden";
  log.end("check", "file.cpp", 13);
  log.warn() << "shown";
  log.end("other", "b.cpp", 7);
  ASSERT_EQ(capture.records->size(), 2u);
  EXPECT_EQ((*capture.records)[0].level, 1);
  EXPECT_EQ((*capture.records)[0].file, "file.cpp");
  EXPECT_EQ((*capture.records)[0].line, 12);
  // The first argument of end() becomes the "zemo::<name> - " prefix ahead of the streamed text,
  // while file and line are passed through unchanged.
  EXPECT_EQ((*capture.records)[0].message, "zemo::check - bad value 3");
  // The suppressed message must not leak into the next one.
  EXPECT_EQ((*capture.records)[1].message, "zemo::other - shown");
  EXPECT_EQ((*capture.records)[1].level, 2);
  EXPECT_EQ(log.getCurLevel(), 2u);
}

// An empty std::function is refused with a negative return, and the handler set before it stays in
// place.
TEST(Logger, RefusesAnEmptyHandlerAndKeepsThePreviousOne) {
  ZEMO::Logger log;
  Capture capture;
  log.setLogHandler(capture.handler());
  EXPECT_LT(log.setLogHandler(ZEMO::LogHandler()), 0);
  // The fatal message reaching the capture proves the earlier handler was not cleared by the
  // refused call.
  log.fatal() << "still delivered";
  log.end("f", "x.cpp", 1);
  ASSERT_EQ(capture.records->size(), 1u);
  EXPECT_EQ((*capture.records)[0].message, "zemo::f - still delivered");
}

// Only the text after the last '/' is kept.
TEST(Logger, GetSourceFilenameKeepsTheLastPathComponent) {
  EXPECT_STREQ(ZEMO::GetSourceFilename("/a/b/interface_fixtures.h"), "interface_fixtures.h");
  EXPECT_STREQ(ZEMO::GetSourceFilename("plain.cpp"), "plain.cpp");
  // A path ending in '/' yields an empty name, and a null pointer yields an empty string rather
  // than a failure.
  EXPECT_STREQ(ZEMO::GetSourceFilename("dir/"), "");
  EXPECT_STREQ(ZEMO::GetSourceFilename(nullptr), "");
}

// Surrounding spaces and a trailing carriage return are accepted; empty or blank text, trailing
// characters, two numbers and an out-of-range exponent all fail.
TEST(TextParsing, StrToDouble) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"4.25", true, 4.25}, {"  -1e-3 \r", true, -1e-3}, {"7", true, 7.0},
      {"", false, 0.0},     {"   ", false, 0.0},         {"abc", false, 0.0},
      {"1.5x", false, 0.0}, {"1 2", false, 0.0},         {"1e999", false, 0.0},
  };
  for (const Case& c : cases) {
    // Starting at 123 means a failing parse that left the value untouched would not pass the NaN
    // check below.
    double value = 123.0;
    const int ret = ZEMO::StrToDouble(c.text, value);
    if (c.ok) {
      EXPECT_EQ(ret, 0) << "'" << c.text << "'";
      EXPECT_DOUBLE_EQ(value, c.value) << "'" << c.text << "'";
    } else {
      EXPECT_LT(ret, 0) << "'" << c.text << "'";
      // Each failure writes NaN into the output instead of leaving the old value.
      EXPECT_TRUE(std::isnan(value)) << "'" << c.text << "'";
    }
  }
  double value = 0.0;
  // A null text pointer is refused the same way as bad text.
  EXPECT_LT(ZEMO::StrToDouble(nullptr, value), 0);
}

// The expected lists show the rules: fields are trimmed, parsing stops at the first bad or empty
// field but keeps the values before it, a trailing separator is an error, and a blank line
// succeeds with no values. With " " as separator, runs of spaces count as one gap, so "  0.5   6
// -7 " gives three values. A multi-character separator such as ";;" is matched as a unit.
TEST(TextParsing, SplitString) {
  struct Case {
    std::string line;
    std::string separator;
    int ret_sign;  // 0 success, -1 error
    std::vector<double> values;
  };
  const std::vector<Case> cases = {
      {"1,2,3", ",", 0, {1, 2, 3}}, {" 1 , -2.5 ,3\r", ",", 0, {1, -2.5, 3}},
      {"1,x,3", ",", -1, {1}},      {"1,,3", ",", -1, {1}},
      {"1,2,", ",", -1, {1, 2}},    {"", ",", 0, {}},
      {"  \r", ",", 0, {}},         {"  0.5   6  -7 ", " ", 0, {0.5, 6, -7}},
      {"1;;2", ";;", 0, {1, 2}},    {"42", ",", 0, {42}},
  };
  for (const Case& c : cases) {
    // The leading 99 never appears in any expected list, so SplitString must discard what the
    // vector held before it parsed.
    std::vector<double> values{99.0};
    const int ret = ZEMO::SplitString(c.line, c.separator, values);
    if (c.ret_sign == 0)
      EXPECT_EQ(ret, 0) << "'" << c.line << "'";
    else
      EXPECT_LT(ret, 0) << "'" << c.line << "'";
    // The vector is compared even on failure, checking which values were kept before the bad
    // field.
    EXPECT_EQ(values, c.values) << "'" << c.line << "'";
  }
}

// Each code in these enumerations must map to its own non-empty text, never to the fallback used
// for codes the table lacks.
TEST(ErrorText, EveryCodeOfTheEnumerationsHasItsOwnText) {
  const std::vector<std::pair<int, const char*>> codes = {
      {ZEMO::E_NO_ERROR, "E_NO_ERROR"},
      {ZEMO::E_ERR_ERROR, "E_ERR_ERROR"},
      {ZEMO::E_INT_NOT_IMPL, "E_INT_NOT_IMPL"},
      {ZEMO::E_FUNC_NOT_IMPL, "E_FUNC_NOT_IMPL"},
      {ZEMO::E_VERSION_DISMATCH, "E_VERSION_DISMATCH"},
      {ZEMO::E_MAJOR_DISMATCH, "E_MAJOR_DISMATCH"},
      {ZEMO::E_MINOR_DISMATCH, "E_MINOR_DISMATCH"},
      {ZEMO::E_PATCH_DISMATCH, "E_PATCH_DISMATCH"},
      {ZEMO::E_FILE_NOT_EXIST, "E_FILE_NOT_EXIST"},
      {ZEMO::E_PARSE_PLUGIN_FAILED, "E_PARSE_PLUGIN_FAILED"},
      {ZEMO::E_LIBRARY_INITIAL_FAILED, "E_LIBRARY_INITIAL_FAILED"},
      {ZEMO::E_DIMENSION_DISMATCH, "E_DIMENSION_DISMATCH"},
      {ZEMO::E_INVALID_FUNCTION, "E_INVALID_FUNCTION"},
      {ZEMO::interface::E_MODEL_NO_ERROR, "E_MODEL_NO_ERROR"},
      {ZEMO::interface::E_MODEL_DEGRADED, "E_MODEL_DEGRADED"},
      {ZEMO::interface::E_ROBOT_DOF_DISMATCH, "E_ROBOT_DOF_DISMATCH"},
      {ZEMO::interface::E_INVALID_URDF_FILE, "E_INVALID_URDF_FILE"},
      {ZEMO::interface::E_URDF_INVALID_COLOR, "E_URDF_INVALID_COLOR"},
      {ZEMO::interface::E_URDF_NUM_COLOR, "E_URDF_NUM_COLOR"},
      {ZEMO::interface::E_URDF_INVALID_VECTOR, "E_URDF_INVALID_VECTOR"},
      {ZEMO::interface::E_URDF_NUM_VECTOR, "E_URDF_NUM_VECTOR"},
      {ZEMO::interface::E_URDF_INVALID_XYZ, "E_URDF_INVALID_XYZ"},
      {ZEMO::interface::E_URDF_INVALID_RPY, "E_URDF_INVALID_RPY"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_DAMPING, "E_URDF_INVALID_JOINT_DAMPING"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_FRICTION, "E_URDF_INVALID_JOINT_FRICTION"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_LOWER_LIMIT, "E_URDF_INVALID_JOINT_LOWER_LIMIT"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_UPPER_LIMIT, "E_URDF_INVALID_JOINT_UPPER_LIMIT"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_EFFORT, "E_URDF_INVALID_JOINT_EFFORT"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_INERTIA, "E_URDF_INVALID_JOINT_INERTIA"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_STIFFNESS, "E_URDF_INVALID_JOINT_STIFFNESS"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_OFFSET, "E_URDF_INVALID_JOINT_OFFSET"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_MOTOR_CONSTANT, "E_URDF_INVALID_JOINT_MOTOR_CONSTANT"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_RATIO, "E_URDF_INVALID_JOINT_RATIO"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_SCALE, "E_URDF_INVALID_JOINT_SCALE"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_SOFT_LOWER_LIMIT,
       "E_URDF_INVALID_JOINT_SOFT_LOWER_LIMIT"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_SOFT_UPPER_LIMIT,
       "E_URDF_INVALID_JOINT_SOFT_UPPER_LIMIT"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_K_POSITION, "E_URDF_INVALID_JOINT_K_POSITION"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_K_VELOCITY, "E_URDF_INVALID_JOINT_K_VELOCITY"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_RISING, "E_URDF_INVALID_JOINT_RISING"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_FALLING, "E_URDF_INVALID_JOINT_FALLING"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_MIMIC_MULTIPLIER,
       "E_URDF_INVALID_JOINT_MIMIC_MULTIPLIER"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_MIMIC_OFFSET, "E_URDF_INVALID_JOINT_MIMIC_OFFSET"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_NAME, "E_URDF_INVALID_JOINT_NAME"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_POSE, "E_URDF_INVALID_JOINT_POSE"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_TYPE, "E_URDF_INVALID_JOINT_TYPE"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_AXIS, "E_URDF_INVALID_JOINT_AXIS"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_LIMIT, "E_URDF_INVALID_JOINT_LIMIT"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_PROPERTY, "E_URDF_INVALID_JOINT_PROPERTY"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_SAFETY, "E_URDF_INVALID_JOINT_SAFETY"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_CALIBRATION, "E_URDF_INVALID_JOINT_CALIBRATION"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_MIMIC, "E_URDF_INVALID_JOINT_MIMIC"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_DYNAMICS, "E_URDF_INVALID_JOINT_DYNAMICS"},
      {ZEMO::interface::E_URDF_INVALID_MATERIAL_ATTRIBUTE, "E_URDF_INVALID_MATERIAL_ATTRIBUTE"},
      {ZEMO::interface::E_URDF_SPHERE_NO_RADIUS, "E_URDF_SPHERE_NO_RADIUS"},
      {ZEMO::interface::E_URDF_SPHERE_INVALID_RADIUS, "E_URDF_SPHERE_INVALID_RADIUS"},
      {ZEMO::interface::E_URDF_BOX_NO_SIZE, "E_URDF_BOX_NO_SIZE"},
      {ZEMO::interface::E_URDF_BOX_INVALID_SIZE, "E_URDF_BOX_INVALID_SIZE"},
      {ZEMO::interface::E_URDF_CYLINDER_INVALID_PARA, "E_URDF_CYLINDER_INVALID_PARA"},
      {ZEMO::interface::E_URDF_MESH_INVALID_PARA, "E_URDF_MESH_INVALID_PARA"},
      {ZEMO::interface::E_URDF_INERTIA_INVALID_PARA, "E_URDF_INERTIA_INVALID_PARA"},
      {ZEMO::interface::E_URDF_VISUAL_INVALID_PARA, "E_URDF_VISUAL_INVALID_PARA"},
      {ZEMO::interface::E_URDF_COLLISION_INVALID_PARA, "E_URDF_COLLISION_INVALID_PARA"},
      {ZEMO::interface::E_URDF_LINK_INVALID_PARA, "E_URDF_LINK_INVALID_PARA"},
      {ZEMO::interface::E_URDF_LINK_JOINT_PARENT, "E_URDF_LINK_JOINT_PARENT"},
      {ZEMO::interface::E_URDF_NO_CHILD_LINK, "E_URDF_NO_CHILD_LINK"},
      {ZEMO::interface::E_URDF_NO_PARENT_LINK, "E_URDF_NO_PARENT_LINK"},
      {ZEMO::interface::E_URDF_INVALID_ROOT_LINK, "E_URDF_INVALID_ROOT_LINK"},
      {ZEMO::interface::E_URDF_INVALID_JOINT_START_STOP, "E_URDF_INVALID_JOINT_START_STOP"},
      {ZEMO::interface::E_ROBOT_MODEL_CONSTRUCT, "E_ROBOT_MODEL_CONSTRUCT"},
      {ZEMO::interface::E_KDL_TREE_CONSTRUCT, "E_KDL_TREE_CONSTRUCT"},
      {ZEMO::interface::E_SHAPE_INVALID_PATH, "E_SHAPE_INVALID_PATH"},
      {ZEMO::interface::E_DIM_ERROR, "E_DIM_ERROR"},
      {ZEMO::interface::E_DH_ERROR_UPDATE_FAILED, "E_DH_ERROR_UPDATE_FAILED"},
      {ZEMO::interface::E_MDL_INVALID_COLLISION_SHAPE, "E_MDL_INVALID_COLLISION_SHAPE"},
      {ZEMO::interface::E_MDL_INVALID_STL_FILE, "E_MDL_INVALID_STL_FILE"},
      {ZEMO::interface::E_MDL_TOOL_WORKPIECE_DISMATCH, "E_MDL_TOOL_WORKPIECE_DISMATCH"},
      {ZEMO::interface::E_URDF_PROTECT_TORQUE_INVALID_PARA, "E_URDF_PROTECT_TORQUE_INVALID_PARA"},
      {ZEMO::interface::E_URDF_EQUA_INERTIA_INVALID_PARA, "E_URDF_EQUA_INERTIA_INVALID_PARA"},
      {ZEMO::interface::E_URDF_FRICTION_COEFF_INVALID_PARA, "E_URDF_FRICTION_COEFF_INVALID_PARA"},
      {ZEMO::interface::E_INVALID_LINK_SHAPE, "E_INVALID_LINK_SHAPE"},
      {ZEMO::interface::E_URDF_JOINT_COLLISION_INVALID_PARA, "E_URDF_JOINT_COLLISION_INVALID_PARA"},
      {ZEMO::interface::E_INVALID_LINK_NAME, "E_INVALID_LINK_NAME"},
      {ZEMO::interface::E_PLN_OK, "E_PLN_OK"},
      {ZEMO::interface::E_PLN_FINISHED, "E_PLN_FINISHED"},
      {ZEMO::interface::E_PLN_TRAJ_FINISHED, "E_PLN_TRAJ_FINISHED"},
      {ZEMO::interface::E_PLN_EXEC_EMPTY, "E_PLN_EXEC_EMPTY"},
      {ZEMO::interface::E_PLN_PATH_TOO_SHORT, "E_PLN_PATH_TOO_SHORT"},
      {ZEMO::interface::E_PLN_LOOK_AHEAD_SPLIT, "E_PLN_LOOK_AHEAD_SPLIT"},
      {ZEMO::interface::E_PLN_LOOK_AHEAD_CHANGE_V0, "E_PLN_LOOK_AHEAD_CHANGE_V0"},
      {ZEMO::interface::E_PLN_LOOK_AHEAD_CHANGE_V1, "E_PLN_LOOK_AHEAD_CHANGE_V1"},
      {ZEMO::interface::E_PLN_TRAJ_INERST_FAILED, "E_PLN_TRAJ_INERST_FAILED"},
      {ZEMO::interface::E_PLN_EXCEED_MAX_TRAJECTORY_SEGMENT_SIZE,
       "E_PLN_EXCEED_MAX_TRAJECTORY_SEGMENT_SIZE"},
      {ZEMO::interface::E_PLN_STOPPED, "E_PLN_STOPPED"},
      {ZEMO::interface::E_PLN_IGNORE_PATH_MAX_VA, "E_PLN_IGNORE_PATH_MAX_VA"},
      {ZEMO::interface::E_PLN_UNDEFINED_POS_INDEX, "E_PLN_UNDEFINED_POS_INDEX"},
      {ZEMO::interface::E_PLN_ZERO_LENGTH, "E_PLN_ZERO_LENGTH"},
      {ZEMO::interface::E_PLN_DOUBLE_S_NOT_FEASIBLE, "E_PLN_DOUBLE_S_NOT_FEASIBLE"},
      {ZEMO::interface::E_PLN_DOUBLE_S_CAL_TIMEOUT, "E_PLN_DOUBLE_S_CAL_TIMEOUT"},
      {ZEMO::interface::E_PLN_INVALID_PATH_TYPE, "E_PLN_INVALID_PATH_TYPE"},
      {ZEMO::interface::E_PLN_INVALID_STATUS, "E_PLN_INVALID_STATUS"},
      {ZEMO::interface::E_PLN_ERROR_MODE, "E_PLN_ERROR_MODE"},
      {ZEMO::interface::E_PLN_SPLINE_SCALE_TIMEOUT, "E_PLN_SPLINE_SCALE_TIMEOUT"},
      {ZEMO::interface::E_PLN_PLINE_NO_SOLUTION, "E_PLN_PLINE_NO_SOLUTION"},
      {ZEMO::interface::E_PLN_DOUBLE_S_CAL_ERR, "E_PLN_DOUBLE_S_CAL_ERR"},
      {ZEMO::interface::E_PLN_CUBIC_SPLINE_INVALID_PARA, "E_PLN_CUBIC_SPLINE_INVALID_PARA"},
      {ZEMO::interface::E_PLN_INVALID_CYCLE_TIME, "E_PLN_INVALID_CYCLE_TIME"},
      {ZEMO::interface::E_PLN_INVALID_MAX_CART_VEL, "E_PLN_INVALID_MAX_CART_VEL"},
      {ZEMO::interface::E_PLN_INVALID_MAX_CART_ACC, "E_PLN_INVALID_MAX_CART_ACC"},
      {ZEMO::interface::E_PLN_INVALID_MAX_JOINT_VEL, "E_PLN_INVALID_MAX_JOINT_VEL"},
      {ZEMO::interface::E_PLN_INVALID_MAX_JOINT_ACC, "E_PLN_INVALID_MAX_JOINT_ACC"},
      {ZEMO::interface::E_PLN_INVALID_JERK_ACC_RATIO, "E_PLN_INVALID_JERK_ACC_RATIO"},
      {ZEMO::interface::E_PLN_INVALID_SACLE_VEL_ACC, "E_PLN_INVALID_SACLE_VEL_ACC"},
      {ZEMO::interface::E_PLN_INVALID_EQUIVALENT_RADIUS, "E_PLN_INVALID_EQUIVALENT_RADIUS"},
      {ZEMO::interface::E_PLN_INVALID_DURATION, "E_PLN_INVALID_DURATION"},
      {ZEMO::interface::E_PLN_ERR_VELOCITY_MODE, "E_PLN_ERR_VELOCITY_MODE"},
      {ZEMO::interface::E_PLN_CIRCULAR_POINT_COINCIDENCE, "E_PLN_CIRCULAR_POINT_COINCIDENCE"},
      {ZEMO::interface::E_PLN_CIRCULAR_POINT_IN_LINE, "E_PLN_CIRCULAR_POINT_IN_LINE"},
      {ZEMO::interface::E_PLN_INVALID_ROADPOINT, "E_PLN_INVALID_ROADPOINT"},
      {ZEMO::interface::E_PLN_CAL_VEL_PROFILE_FAILED, "E_PLN_CAL_VEL_PROFILE_FAILED"},
      {ZEMO::interface::E_PLN_PROFILE_UPDATE_FAILED, "E_PLN_PROFILE_UPDATE_FAILED"},
      {ZEMO::interface::E_PLN_POINT_UPDATE_FAILED, "E_PLN_POINT_UPDATE_FAILED"},
      {ZEMO::interface::E_PLN_POINT_NOT_ENOUGH, "E_PLN_POINT_NOT_ENOUGH"},
      {ZEMO::interface::E_PLN_INVALID_POINT, "E_PLN_INVALID_POINT"},
      {ZEMO::interface::E_PLN_INVALID_DIMENSION, "E_PLN_INVALID_DIMENSION"},
      {ZEMO::interface::E_PLN_INVALID_PATH_ID, "E_PLN_INVALID_PATH_ID"},
      {ZEMO::interface::E_PLN_USR_DEC_TOO_SMALL, "E_PLN_USR_DEC_TOO_SMALL"},
      {ZEMO::interface::E_PLN_ADJUST_VELOCITY_FAILED, "E_PLN_ADJUST_VELOCITY_FAILED"},
      {ZEMO::interface::E_PLN_INVALID_LEFT_BLEND, "E_PLN_INVALID_LEFT_BLEND"},
      {ZEMO::interface::E_PLN_POINTS_COLLINEAR, "E_PLN_POINTS_COLLINEAR"},
      {ZEMO::interface::E_PLN_INITIAL_SPEED_ADJUST, "E_PLN_INITIAL_SPEED_ADJUST"},
      {ZEMO::interface::E_PLN_INVALID_SAMPLE_PERIOD, "E_PLN_INVALID_SAMPLE_PERIOD"},
      {ZEMO::interface::E_PLN_ADJUST_JERK_FAILED, "E_PLN_ADJUST_JERK_FAILED"},
      {ZEMO::interface::E_PLN_INVALID_TIME_SERIES, "E_PLN_INVALID_TIME_SERIES"},
      {ZEMO::interface::E_PLN_INVALID_PARAMETER_SET, "E_PLN_INVALID_PARAMETER_SET"},
      {ZEMO::interface::E_PLN_CAL_PHASE_PVA_FAILED, "E_PLN_CAL_PHASE_PVA_FAILED"},
      {ZEMO::interface::E_STA_NO_ERROR, "E_STA_NO_ERROR"},
      {ZEMO::interface::E_STA_NO_REF_TRAJECTORY, "E_STA_NO_REF_TRAJECTORY"},
      {ZEMO::interface::E_STA_INVALID_REF_TRAJECTORY, "E_STA_INVALID_REF_TRAJECTORY"},
      {ZEMO::interface::E_STA_INVALID_VELOCITY_FEEDBACK, "E_STA_INVALID_VELOCITY_FEEDBACK"},
      {ZEMO::interface::E_STA_INVALID_ACCELERATION_FEEDBACK, "E_STA_INVALID_ACCELERATION_FEEDBACK"},
      {ZEMO::interface::E_STA_INVALID_FRAME, "E_STA_INVALID_FRAME"},
      {ZEMO::interface::E_STA_CONTROL_COVARIANCE_INVALID, "E_STA_CONTROL_COVARIANCE_INVALID"},
      {ZEMO::interface::E_STA_MEASUREMENT_COVARIANCE_INVALID,
       "E_STA_MEASUREMENT_COVARIANCE_INVALID"},
      {ZEMO::interface::E_STA_VARIABLE_NOT_EXSIT, "E_STA_VARIABLE_NOT_EXSIT"},
      {ZEMO::interface::E_STA_CAL_ACM_FAILED, "E_STA_CAL_ACM_FAILED"},
      {ZEMO::interface::E_STA_JOINT_OVERSPEED_PROTECTION, "E_STA_JOINT_OVERSPEED_PROTECTION"},
      {ZEMO::interface::E_STA_ESTIMATE_METHOD_NOT_IMPL, "E_STA_ESTIMATE_METHOD_NOT_IMPL"},
      {ZEMO::interface::E_STA_ESTIMATE_METHOD_ERROR, "E_STA_ESTIMATE_METHOD_ERROR"},
  };
  // 123456789 is not one of the listed codes, so it gets the fallback text, which carries the code
  // in decimal.
  const std::string unknown = zemo::runtime::errorDescription(123456789);
  EXPECT_EQ(unknown, "unknown error code 123456789");
  for (const auto& code : codes) {
    const std::string text = zemo::runtime::errorDescription(code.first);
    EXPECT_FALSE(text.empty()) << code.second;
    // Matching on the fallback phrase catches a code that silently fell through to it.
    EXPECT_EQ(text.find("unknown error code"), std::string::npos) << code.second;
  }
  // Equal absolute values of a warning and an error are different codes.
  EXPECT_NE(zemo::runtime::errorDescription(ZEMO::interface::E_PLN_TRAJ_FINISHED),
            zemo::runtime::errorDescription(ZEMO::interface::E_PLN_UNDEFINED_POS_INDEX));
}

// Operations that need a model return E_LIBRARY_INITIAL_FAILED and log an error-level record
// naming the refused operation.
TEST(Library, RefusesModelOperationsBeforeAModelIsLoaded) {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  ASSERT_TRUE(robot);
  Capture capture;
  // The handler is installed before the refusals so their records reach the capture.
  ASSERT_EQ(robot->rlSetLogHandler(capture.handler()), 0);
  EXPECT_EQ(robot->tpSetCycleTime(0.005), ZEMO::E_LIBRARY_INITIAL_FAILED);
  EXPECT_EQ(robot->rsInitialRobotState(), ZEMO::E_LIBRARY_INITIAL_FAILED);
  ASSERT_FALSE(capture.records->empty());
  EXPECT_EQ(capture.records->back().level, 1);
  // The most recent record comes from the second refusal, so its message must name that operation.
  EXPECT_NE(capture.records->back().message.find("rsInitialRobotState"), std::string::npos);

  // A failed load leaves the instance without a model.
  EXPECT_LT(robot->rlInitialRobot("no_such_robot", ZEMO_DESCRIPTION_DIR), 0);
  EXPECT_EQ(robot->tpSetCycleTime(0.005), ZEMO::E_LIBRARY_INITIAL_FAILED);
  // Empty description strings are refused like an unknown robot name, and the instance is still
  // refused afterwards.
  EXPECT_LT(robot->rlInitialRobotFromString("", ""), 0);
  EXPECT_EQ(robot->tpSetCycleTime(0.005), ZEMO::E_LIBRARY_INITIAL_FAILED);
}

TEST(Library, LoadsAModelAndStopsRefusing) {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  // After a successful load, tpSetCycleTime may still return other codes, but never the
  // not-initialised one.
  ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
  EXPECT_NE(robot->tpSetCycleTime(0.005), ZEMO::E_LIBRARY_INITIAL_FAILED);
  EXPECT_EQ(robot->mdlGetRobotName(), "vire_r5");

  // The factory that loads from file returns a ready instance, and a null pointer when the robot
  // is unknown or the name is null.
  ZEMOIntfacePtr loaded = CreateZEMOIntfacePtrFromFile("vire_r5", ZEMO_DESCRIPTION_DIR);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->mdlGetRobotName(), "vire_r5");
  EXPECT_FALSE(CreateZEMOIntfacePtrFromFile("no_such_robot", ZEMO_DESCRIPTION_DIR));
  EXPECT_FALSE(CreateZEMOIntfacePtrFromFile(nullptr, ZEMO_DESCRIPTION_DIR));
}

// Before a model is loaded, tpSetCycleTime is refused with an error-level record, so the log level
// alone decides whether that record is delivered.
TEST(Library, LogLevelDecidesWhatReachesTheHandler) {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  Capture capture;
  robot->rlSetLogHandler(capture.handler());
  // With FATAL set, the refusal's error record is dropped.
  EXPECT_EQ(robot->rlSetLogLevel(LogLevel::FATAL), 0);
  robot->tpSetCycleTime(0.005);
  EXPECT_TRUE(capture.records->empty());
  // With ERROR set, exactly one record arrives for the same refusal.
  EXPECT_EQ(robot->rlSetLogLevel(LogLevel::ERROR), 0);
  robot->tpSetCycleTime(0.005);
  EXPECT_EQ(capture.records->size(), 1u);
  // Values outside the LogLevel enumeration, here 6 and -1, are rejected with a negative return.
  EXPECT_LT(robot->rlSetLogLevel(static_cast<LogLevel>(6)), 0);
  EXPECT_LT(robot->rlSetLogLevel(static_cast<LogLevel>(-1)), 0);
  EXPECT_LT(robot->rlSetLogHandler(ZEMO::LogHandler()), 0);
}

// A refusal's log record names the line of the library's source that refused, in the
// operation's own file, not the shared helper that writes the record.
TEST(Library, LogRecordsNameTheRefusingSourceLine) {
  using namespace ZEMO::interface;
  // Each refusal must produce exactly one record whose file is the named runtime source and whose
  // line, read from the source tree, contains a call to one of the logging helpers.
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  Capture capture;
  ASSERT_EQ(robot->rlSetLogHandler(capture.handler()), 0);
  // The order matters: the first two run before any model is loaded, and the rest run after the
  // load placed before the third.
  const std::vector<std::pair<const char*, std::function<void()>>> refusals = {
      {"ops_tp.cpp", [&] { robot->tpSetCycleTime(0.005); }},  // no model yet
      {"ops_rl.cpp", [&] { robot->rlInitialRobot("no_such_robot", ZEMO_DESCRIPTION_DIR); }},
      {"ops_tp.cpp", [&] { robot->tpSetCycleTime(1e-12); }},
      {"ops_tp.cpp",
       [&] {
         // This joint target must be refused, and its record is expected to come from ops_tp.cpp.
         PathPoint beyond;
         beyond.type = JOINT;
         beyond.joint = {0, 0, 5.0, 0, 0, 0};
         robot->tpTrackTargetPoint(beyond, MoveProperty{}, 0);
       }},
      {"ops_mc.cpp", [&] { robot->mcSetControlPeriod(0.0); }},
      {"ops_fp.cpp", [&] { ZEMO::pack::FPFreeDriveEnable(robot, ZEMO::pack::FreeDriveEnable{}); }},
      {"ops_utl.cpp",
       [&] {
         // Unit weights except a negative last entry of R; the call must be refused with its
         // record in ops_utl.cpp.
         const double Q[3] = {1, 1, 1}, R[3] = {1, 1, -1};
         double x = 0, xd = 0, xdd = 0, P[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
         robot->utlKalmanFilterPVA(1, 0.01, Q, R, 0, 0, 0, x, xd, xdd, P);
       }},
  };
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    const auto& [file, refuse] = refusals[i];
    // Loading here means the 1e-12 cycle time and the later calls are refused for their arguments,
    // not for a missing model.
    if (i == 2) {
      ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
    }
    // Clearing first leaves only this refusal's record, so the single-record check cannot pick up
    // an earlier one.
    capture.records->clear();
    refuse();
    ASSERT_EQ(capture.records->size(), 1u) << file;
    const Record& r = capture.records->front();
    EXPECT_EQ(r.file, file) << r.message;
    // The named line is where the refusing code calls the logging helper.
    std::ifstream source(std::string(ZEMO_SOURCE_DIR) + "libzemo/src/runtime/" + r.file);
    std::string line;
    // n counts only lines actually read, so after the loop line holds the r.line-th line
    // (1-based); if the file is shorter, it holds the last line read and the check below fails.
    for (int n = 0; n < r.line && std::getline(source, line);) ++n;
    // The record must point at the call site in the operation's file, and these four names are the
    // helpers such a call site may use.
    const bool reports = line.find("logError(") != std::string::npos ||
                         line.find("requireModel(") != std::string::npos ||
                         line.find("checkJointRange(") != std::string::npos ||
                         line.find("foreign(") != std::string::npos;
    EXPECT_TRUE(reports) << r.file << ":" << r.line << " is '" << line << "' for " << r.message;
  }
}

// The number packs the ZEMO_VERSION parts as major*10000 + minor*100 + patch, so "1.2.3" gives
// 10203.
TEST(Library, VersionNumberAndModuleText) {
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  int major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(ZEMO_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
  EXPECT_EQ(robot->rlGetVersionNumber(), major * 10000 + minor * 100 + patch);
  // Argument 0 gives only the library line, ending in a newline.
  EXPECT_EQ(robot->rlGetModuleVersion(0), std::string("libzemo ") + ZEMO_VERSION + "\n");
  const std::string all = robot->rlGetModuleVersion(1);
  // rfind with start 0 tests for a prefix: the full text must begin with the library line.
  EXPECT_EQ(all.rfind(robot->rlGetModuleVersion(0), 0), 0u);
  for (const char* module : {"zemo_model ", "zemo_planning ", "zemo_runtime "})
    EXPECT_NE(all.find(module), std::string::npos) << module;
}

// The module text claims a module built only when its operations answer: one operation per
// module that is not built everywhere, and what the text says of that module.
TEST(Library, ModuleTextMarksWhatIsNotBuilt) {
  using namespace ZEMO::interface;
  // For modules that may be missing, one operation's answer must agree with what the module text
  // says about that module.
  ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  // A no-op lambda is a non-empty handler, so it is accepted and keeps the probes' refusals out of
  // the test output.
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  ASSERT_GE(robot->rlInitialRobot("vire_r5", ZEMO_DESCRIPTION_DIR), 0);
  const std::string text = robot->rlGetModuleVersion(1);
  // Returns the "zemo_<module> " line up to its newline, the rest of the text when no newline
  // follows, or an empty string when the module is absent.
  auto line = [&text](const std::string& module) {
    const std::size_t at = text.find("zemo_" + module + " ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  // Each probe calls one operation of its module; E_FUNC_NOT_IMPL means the module was left out of
  // this build.
  const std::vector<std::pair<std::string, std::function<int()>>> probes = {
      {"calibration",
       [&] {
         DoubleVecVec trajectory;
         DoubleVec para;
         return robot->calibGenerateExciteTraj(CalibConfig{}, trajectory, para);
       }},
      {"control",
       [&] { return ZEMO::pack::FPFreeDriveEnable(robot, ZEMO::pack::FreeDriveEnable{}); }},
      {"state",
       [&] {
         RLJntArray q, qd, qdd;
         return robot->rsCalJointCommand(q, qd, qdd, Array2d{1e-3, 1e-3});
       }},
      {"planning",
       [&] {
         PathPoint target;
         target.id = 1.0;
         target.type = JOINT;
         MoveProperty in_motion;
         in_motion.tarV.assign(6, 0.1);
         return robot->tpTrackTargetPoint(target, in_motion, 0);
       }},
  };
  // A probe answering E_FUNC_NOT_IMPL requires "built" on its line, and a probe that answers
  // otherwise fails the test if its line says "(not built".
  for (const auto& [module, probe] : probes) {
    const std::string said = line(module);
    ASSERT_FALSE(said.empty()) << module;
    const bool marked = said.find("built") != std::string::npos;
    if (probe() == ZEMO::E_FUNC_NOT_IMPL)
      EXPECT_TRUE(marked) << said << ": one of its operations is not built";
    else if (said.find("(not built") != std::string::npos)
      ADD_FAILURE() << said << ": but its operation answers";
  }
  // These modules are expected in every build, so their lines must not mention "built" at all.
  for (const char* built : {"model", "kinematics", "dynamics", "collision", "utility", "runtime"})
    EXPECT_EQ(line(built).find("built"), std::string::npos) << line(built);
}

// Each constructor sets its type tag and stores its dimensions in the order given.
TEST(Shapes, ConstructorsSetTypeAndDimensions) {
  namespace gs = ZEMO::geometric_shapes;
  const gs::Box box(10, 0.6, 10);
  EXPECT_EQ(box.type, gs::BOX);
  EXPECT_EQ(box.size, (std::array<double, 3>{10, 0.6, 10}));
  const gs::Cylinder cylinder(0.02, 0.03);
  EXPECT_EQ(cylinder.type, gs::CYLINDER);
  EXPECT_EQ(cylinder.radius, 0.02);
  EXPECT_EQ(cylinder.length, 0.03);
  EXPECT_EQ(gs::Mesh().type, gs::MESH);
  // A plane takes the four coefficients a, b, c, d and stays unbounded until setExtent gives it a
  // two-dimensional extent.
  gs::Plane plane(0, 1, 0, 0.5);
  EXPECT_EQ(plane.type, gs::PLANE);
  EXPECT_FALSE(plane.bounded);
  plane.setExtent({0.2, 0.3});
  EXPECT_TRUE(plane.bounded);
  EXPECT_EQ(plane.extent, (std::array<double, 2>{0.2, 0.3}));
  EXPECT_EQ(plane.b, 1.0);
  EXPECT_EQ(plane.d, 0.5);
  // Through a ShapePtr the base-class type field still reports the derived shape.
  const gs::ShapePtr shape = std::make_shared<gs::Sphere>(0.1);
  EXPECT_EQ(shape->type, gs::SPHERE);
}

}  // namespace
