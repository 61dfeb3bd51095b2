// Shared by the fuzz targets: the entry point libFuzzer (or mutation_driver.cpp) calls, and the
// description files of one model as the fixed part of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace zemo {
namespace fuzz {

inline std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::string describedFile(const std::string& relative) {
  static const std::string dir = ZEMO_DESCRIPTION_DIR;
  return readText(dir + relative);
}

}  // namespace fuzz
}  // namespace zemo
