#include <vector>
#include "test/interface_fixtures.h"
using namespace ZEMO::interface;
SUITE(SUITE_ZEMO_RS_CONTROL) {
  TEST_FIXTURE(VireRobotInterface, testSetRefTraj) {
    Setup("vire_r5");
    // A joint reference is accepted before the state was ever initialised.
    CoordType type = CoordType::JOINT;
    RLPose frame{};
    std::vector<double> positions(dof, 0.0), velocities(dof, 0.0), accelerations(dof, 0.0);
    int ret =
        robot->rsSetRefTraj(type, frame, positions.data(), velocities.data(), accelerations.data());
    CHECK(ret >= 0);
  }

  TEST_FIXTURE(VireRobotInterface, testSetGoalForce) {
    Setup("vire_r5");
    // A wrench given in the tool frame, here none.
    CoordType type = CoordType::TOOL;
    RLPose frame{};
    RLWrench force{};
    robot->rsSetGoalForce(type, frame, force);
  }

  // The command without any reference: the call must come back, holding the arm.
  TEST_FIXTURE(VireRobotInterface, testCalJointCommand) {
    Setup("vire_r5");
    RLJntArray res{}, qd{}, qdd{};
    robot->rsCalJointCommand(res, qd, qdd, {0.00002, 0.0001});
  }
}
