/*
 * Checks the VireRobotInterface fixture: its default state, its error log when Setup runs without
 * a robot instance, and the directory string for each DynCalibType.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test/interface_fixtures.h"

namespace {

using namespace ZEMO::interface;

TEST(VireRobotInterface, FreshFixture) {
  VireRobotInterface f;
  ASSERT_TRUE(f.robot);
  ASSERT_TRUE(f.log_);
  EXPECT_EQ(f.dof, 6u);
  for (double v : f.tcp) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(f.log_->getLogLevel(), 2u);
}

TEST(VireRobotInterface, SetupWithoutInstanceLogsAndKeepsDof) {
  VireRobotInterface f;
  // Removing the instance makes Setup take its failure path.
  f.robot.reset();
  struct Record {
    int level, line;
    std::string file, message;
  };
  std::vector<Record> records;
  // The handler captures records by reference, so records must outlive the Setup call.
  f.log_->setLogHandler(
      [&](const int& level, const char* file, const int& line, const std::string& message) {
        records.push_back({level, line, file, message});
      });
  f.Setup("vire_r5");
  EXPECT_EQ(f.dof, 6u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 1) << "error level";
  EXPECT_EQ(records[0].file, "interface_fixtures.h");
  // This pins the logging call's file and line in the header, so moving that call breaks this
  // test.
  EXPECT_EQ(records[0].line, 41);
  EXPECT_NE(records[0].message.find("Setup"), std::string::npos) << records[0].message;
  EXPECT_NE(records[0].message.find("实例化vire_r5失败"), std::string::npos) << records[0].message;
}

TEST(VireRobotInterface, IdentifyTypeDirectories) {
  VireRobotInterface f;
  const std::pair<DynCalibType, const char*> table[] = {{BODY_JNT_CURRENT, "body_jnt_current/"},
                                                        {BODY_BASE_SENSOR, "body_base_sensor/"},
                                                        {BODY_INT_EXT, ""},
                                                        {TOOL_JNT_CURRENT, "tool_jnt_current/"},
                                                        {TOOL_END_SENSOR, "tool_end_sensor/"}};
  for (const auto& [type, dir] : table) EXPECT_EQ(f.convertIdentifyTypeToString(type), dir);
}

}  // namespace
