// Argument checks shared by the utility kernels; they report the library's general codes.
#pragma once

#include <cmath>
#include <sstream>
#include <string>

#include "zemo_utility.h"

namespace zemo {

// True when every value of the container is finite.
template <class Container>
bool allFinite(const Container& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// "v0, v1, ..." for log and error texts.
template <class Container>
std::string listValues(const Container& values) {
  std::string s;
  for (double v : values) s += (s.empty() ? "" : ", ") + std::to_string(v);
  return s;
}

inline bool isPositiveFinite(double v) {
  return v > 0.0 && std::isfinite(v);
}

// Sets `error` to "<name> = <value> <rule>" and returns `code`.
template <class T>
int rejectArgument(std::string& error, const std::string& name, const T& value, const char* rule,
                   int code = ZEMO::E_ERR_ERROR) {
  std::ostringstream os;
  os << name << " = " << value << " " << rule;
  error = os.str();
  return code;
}

}  // namespace zemo
