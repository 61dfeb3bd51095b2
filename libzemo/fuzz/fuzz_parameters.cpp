// A parameter file beside a valid URDF: JSON parsing, the DH agreement check and value checks.
#include <string>

#include "fuzz_common.h"
#include "model/model_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string urdf = zemo::fuzz::describedFile("urdf/vire_r5.urdf");
  const std::string parameters(reinterpret_cast<const char*>(data), size);
  zemo::RobotModel model;
  std::string error;
  zemo::loadRobotModelFromString(urdf, "", model, error, &parameters);
  return 0;
}
