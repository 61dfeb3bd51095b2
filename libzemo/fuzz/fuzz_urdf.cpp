// URDF text through the whole library: parsing, checks, the model and its collision world.
#include <string>

#include "fuzz_common.h"
#include "robot_library_interface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ZEMOIntfacePtr robot = [] {
    ZEMOIntfacePtr r = CreateZEMOIntfacePtr();
    r->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
    return r;
  }();
  robot->rlInitialRobotFromString(std::string(reinterpret_cast<const char*>(data), size), "");
  return 0;
}
