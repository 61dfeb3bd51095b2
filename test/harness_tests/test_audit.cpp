/*
 * Tests the audit layer. Findings keeps one message per key, up to a cap, and then a count.
 * rotationOf must give one matrix for equivalent angle sets. RecordingIntface wraps a library,
 * checks the calls made through it, and reports what it found on standard error when it is
 * destroyed. Two faulty stub libraries must each draw their findings, while clean call sequences
 * and the reference library from CreateZEMOIntfacePtr must produce no output at all.
 */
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

// With cap 2, the second "a" is dropped as a repeated key, "first" and "second" are shown, and "c"
// and "d" beyond the cap are folded into one count of 2.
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

// Angles (a, b, c) and (a − π, π − b, c − π) describe one rotation. Row 2, column 0 depends on the
// middle angle alone, as -sin(2.1).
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
  // Always answers z = 0.1, whatever was set, so only a set value other than 0.1 shows the fault.
  int mdlGetToolPose(RLPose& pose) override {
    pose = {0, 0, 0.1, 0, 0, 0};
    return 0;
  }

 private:
  std::string name_ = "vire_r";
};

// Captures standard error around the proxy's whole lifetime. The inner block destroys the proxy,
// and so emits its findings, before the capture is read. The faulty run sets z = 0.2 against the
// getter's 0.1, reads the robot name, which differs from the loaded "vire_r5", and calls an
// operation the stub does not build.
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
      // A turn of 2π about the first angle is the same orientation as the getter's zero angles, so
      // the audit must compare orientations rather than raw numbers to stay quiet.
      proxy.mdlSetToolPose({0, 0, 0.1, 2 * 3.14159265358979323846, 0, 0});
      proxy.mdlGetToolPose(pose);
    }
  }  // findings are reported when the instance ends (outside a test: on standard error)
  return testing::internal::GetCapturedStderr();
}

// "Value 3" is z, the third value, reported in the getter's layout of position followed by the
// rotation matrix by rows.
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
  // The clean sequence must leave standard error completely empty.
  EXPECT_EQ(auditedCalls(false), "");
}

// Frame algebra as textbooks get it wrong where the tests' own inputs cannot tell: a quaternion's
// sign left as it comes, the difference of two poses' angles, bodies added without moving their
// inertias to the common centre, an origin-form inertia relabelled as the centre form.
class TextbookFrames : public StubIntface {
 public:
  int kdTransformOrientation(const OriDescription& from, const OriDescription& to, const double* in,
                             double* out) override {
    // The reference library computes the right answer first; only its sign may be changed
    // afterwards.
    const int ret = right_->kdTransformOrientation(from, to, in, out);
    // −q is the same rotation as q, so only a check on the sign of w catches this. The test matrix
    // in auditedFrames has trace about 1.092, a rotation of about 87 degrees, so the flip never
    // fires on it.
    if (to == QUATERNION && std::fabs(out[0]) < 0.5)  // beyond 120 degrees
      for (int i = 0; i < 4; ++i) out[i] = -out[i];
    return ret;
  }
  // Subtracts angles element by element. With both poses at the same angles s the difference is
  // zero either way, so those inputs cannot tell it from a correct one.
  RLPose kdCalDifferPose(const RLPose& F_a_b1, const RLPose& F_a_b2) override {
    RLPose d{};
    for (int i = 0; i < 6; ++i) d[i] = F_a_b2[i] - F_a_b1[i];
    return d;
  }
  // Sums masses and inertia entries with no shift to a common centre. For two identical bodies at
  // one centre of mass the shift is zero, so adding a body to itself cannot reveal this.
  RLInertia kdAddInertia(const RLInertia& body_a, const RLInertia& body_b) override {
    RLInertia c = body_a;
    c.mass += body_b.mass;
    for (int i = 0; i < 6; ++i) c.inertia[i] += body_b.inertia[i];
    return c;
  }
  // Only relabels mhi as false and leaves every number as it was.
  RLInertia kdInertiaTransform(const RLInertia& body) override {
    RLInertia c = body;
    c.mhi = false;
    return c;
  }

 private:
  // The reference library whose correct results the faulty overrides start from.
  ZEMOIntfacePtr right_ = CreateZEMOIntfacePtr();
};

// The transform tests' own calls, through the audit.
std::string auditedFrames(ZEMOIntfacePtr library) {
  // Standard error is captured before the proxy exists and read after its block ends, so every
  // finding is caught.
  testing::internal::CaptureStderr();
  {
    RecordingIntface proxy(std::move(library));
    const double rot[9] = {0.433012701892219,
                           -0.789149130992431,
                           -0.435595740399158,
                           0.75,
                           0.047367172745377,
                           0.659739608441171,
                           -0.5,
                           -0.612372435695794,
                           0.612372435695795};
    double quat[4] = {};
    proxy.kdTransformOrientation(ROTATION, QUATERNION, rot, quat);
    // s is π/6, used as every angle in both poses.
    const double s = 0.5235987755982988;
    proxy.kdCalDifferPose({0.1, 0.1, 0.1, s, s, s}, {0.2, 0.2, 0.2, s, s, s});
    const RLInertia body{false,
                         5.05,
                         {0.099552, 0.103195, 0.102095},
                         {0.00111, 0.010012, 0.003678, 0.018491, 0.00167, -0.001436}};
    // The body is added to itself, the case that hides the missing centre shift.
    proxy.kdAddInertia(body, body);
    // A body with mhi set, the origin form the expected message names.
    proxy.kdInertiaTransform({true, 5.05, {0, 0.0038, 0.0006}, {0.0148, 0, 0, 0.0143, 0, 0.0095}});
  }
  return testing::internal::GetCapturedStderr();
}

// Each of the four faults needs its own probe finding, and the reference library must yield no
// output.
TEST(FrameAudit, ProbesFindWhatTheTestsInputsHideAndTheReferenceLibraryPasses) {
  const std::string out = auditedFrames(std::make_shared<TextbookFrames>());
  for (const char* expected : {"kdTransformOrientation ROTATION to QUATERNION (probe: ", "w < 0",
                               "kdCalDifferPose (probe: ", "kdAddInertia (probe: ",
                               "kdInertiaTransform of a body in origin form"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  EXPECT_EQ(auditedFrames(CreateZEMOIntfacePtr()), "");
}

}  // namespace
