#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interface_stub.h"
#include "test/audit_core.h"
#include "test/recording_proxy.h"

namespace {

using namespace ZEMO::interface;
using ZEMO::audit::Findings;

TEST(AuditFindings, OneFindingPerKeyAtMostTheCapThenACount) {
  Findings findings("audit: ", 2);
  EXPECT_TRUE(findings.empty());
  findings.add("a", "first");
  findings.add("a", "first again");  // same kind: left out
  findings.add("b", "second");
  findings.add("c", "third");
  findings.add("d", "fourth");
  const std::vector<std::string> expected = {"audit: first", "audit: second",
                                             "audit: 2 further findings not shown"};
  EXPECT_EQ(findings.messages(), expected);
}

TEST(AuditRotation, AnglesOfOneRotationGiveOneMatrix) {
  const auto a = ZEMO::audit::rotationOf({0, 0, 0, 1.1, 2.1, 1.1});
  const double pi = 3.14159265358979323846;
  const auto b = ZEMO::audit::rotationOf({0, 0, 0, 1.1 - pi, pi - 2.1, 1.1 - pi});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-15) << i << j;
  EXPECT_NEAR(a[2][0], -std::sin(2.1), 1e-15);
}

// A library whose tool-pose getter ignores the setter, and one operation not built.
class IgnoringSetter : public StubIntface {
 public:
  int rlInitialRobot(const std::string&, const std::string&) override { return 0; }
  const std::string& mdlGetRobotName() override { return name_; }
  int mdlSetToolPose(const RLPose&) override { return 0; }
  int mdlGetToolPose(RLPose& pose) override {
    pose = {0, 0, 0.1, 0, 0, 0};
    return 0;
  }

 private:
  std::string name_ = "vire_r";
};

std::string auditedCalls(bool faulty) {
  testing::internal::CaptureStderr();
  {
    RecordingIntface proxy(std::make_shared<IgnoringSetter>());
    proxy.rlInitialRobot("vire_r5", "");
    RLPose pose{};
    if (faulty) {
      proxy.mdlSetToolPose({0, 0, 0.2, 0, 0, 0});
      proxy.mdlGetToolPose(pose);
      proxy.mdlGetRobotName();
      proxy.rsInitialRobotState();  // the stub's E_FUNC_NOT_IMPL
    } else {
      proxy.mdlSetToolPose({0, 0, 0.1, 2 * 3.14159265358979323846, 0, 0});
      proxy.mdlGetToolPose(pose);
    }
  }  // findings are reported when the instance ends (outside a test: on standard error)
  return testing::internal::GetCapturedStderr();
}

TEST(CallAudit, FindsUnbuiltOperationsWrongNamesAndGettersThatIgnoreTheirSetter) {
  const std::string out = auditedCalls(true);
  EXPECT_NE(out.find("audit: mdlGetToolPose (position, then rotation matrix by rows) returned "
                     "0.1 as value 3 of the tool pose, which was last set to 0.2"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("audit: mdlGetRobotName returned \"vire_r\" for the robot loaded as "
                     "\"vire_r5\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("audit: rsInitialRobotState returned E_FUNC_NOT_IMPL"), std::string::npos)
      << out;
  EXPECT_EQ(auditedCalls(false), "");
}

}  // namespace
