/*
 * Checks in one test that a program can build against the packaged headers and link the library:
 * the factory's instance, which reports E_FUNC_NOT_IMPL, and the string, logging and shape
 * helpers.
 */
#include <robot_feat_pack.h>
#include <robot_library_interface.h>
#include <unittest/unittest.h>

std::string urdf_path = "/";

SUITE(CONSUMER) {
  TEST(StubLibrary) {
    ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
    CHECK(robot != nullptr);
    CHECK_EQUAL(static_cast<int>(ZEMO::E_FUNC_NOT_IMPL), robot->rlInitialRobot("vire_r5", "/"));
    std::vector<double> values;
    CHECK_EQUAL(0, ZEMO::SplitString("1,2.5", ",", values));
    CHECK_EQUAL(2u, values.size());
    ZEMO::Logger logger;
    CHECK_EQUAL(0, logger.setLogHandler(ZEMO::DefaultLogHandler));
    ZEMO::geometric_shapes::Box box(1.0, 2.0, 3.0);
    CHECK_EQUAL(ZEMO::geometric_shapes::BOX, box.type);
  }
}

int main(int argc, char** argv) {
  return UnitTest::RunTests(argc, argv);
}
