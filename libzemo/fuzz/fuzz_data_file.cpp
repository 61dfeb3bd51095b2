// The harness's data-file readers (and the library's text parsing under them) on a file with
// the input as content; the first byte picks the separator.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "test/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "fuzz_data_file." + std::to_string(getpid()) + ".txt";
  static const char* const separators[] = {",", " ", ";", "\t", ", ", ""};
  const std::string separator = size > 0 ? separators[data[0] % 6] : ",";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  std::vector<double> values;
  ZEMO::ReadFromFile1D(path, values);
  std::vector<std::vector<double>> rows;
  ZEMO::ReadFromFile2D(path, separator, rows);
  const std::string text(reinterpret_cast<const char*>(data), size);
  ZEMO::SplitString(text, separator, values);
  double value = 0.0;
  ZEMO::StrToDouble(text.c_str(), value);
  std::remove(path.c_str());
  return 0;
}
