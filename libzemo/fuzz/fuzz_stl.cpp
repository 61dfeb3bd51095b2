// STL bytes, binary or ASCII.
#include <string>

#include "collision/stl_reader.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zemo::collision::TriangleMesh mesh;
  std::string error;
  // A fresh mesh per input; the parse result and the error text are ignored.
  zemo::collision::parseStl(std::string(reinterpret_cast<const char*>(data), size), mesh, 1.0,
                            &error);
  return 0;
}
