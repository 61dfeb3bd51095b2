// SRDF text beside a valid URDF, through the whole library.
#include <string>

#include "fuzz_common.h"
#include "robot_library_interface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string urdf = zemo::fuzz::describedFile("urdf/vire_r5.urdf");
  // Built once per process and reused for every input; the empty handler drops log messages
  // instead of writing them to standard error.
  static ZEMOIntfacePtr robot = [] {
    ZEMOIntfacePtr r = CreateZEMOIntfacePtr();
    r->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
    return r;
  }();
  // The input bytes go in as SRDF text beside the fixed URDF; the result is ignored.
  robot->rlInitialRobotFromString(urdf, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
