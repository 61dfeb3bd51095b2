#include <iostream>
#include <string>

#include <unittest/unittest.h>

#include "test/trajectory_audit.h"

// The robot description directory, fixed at build time (CMake cache variable ZEMO_URDF_PATH).
std::string urdf_path = ZEMO_URDF_PATH;

int main(int argc, char** argv) {
  std::cout << "urdf path: " << urdf_path << std::endl;
  if (ZEMO::audit::auditMode())
    std::cout << "trajectory audit on (ZEMO_AUDIT=1): every planned run is checked against what "
                 "was queued"
              << std::endl;
  return UnitTest::RunTests(argc, argv);
}
