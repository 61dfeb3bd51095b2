// The models of the description directory, for tests that run through the library boundary.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "robot_library_interface.h"

namespace zemo::test {

// Every model with a parameter file in the description directory, sorted by name.
inline std::vector<std::string> describedModels() {
  std::vector<std::string> names;
  const std::string dir = std::string(ZEMO_DESCRIPTION_DIR) + "config/";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string file = e->d_name;
      if (file.size() > 5 && file.compare(file.size() - 5, 5, ".json") == 0)
        names.push_back(file.substr(0, file.size() - 5));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A quiet instance with the model loaded; empty when the model does not load.
inline ZEMO::interface::ZEMOIntfacePtr loadDescribedModel(const std::string& name) {
  ZEMO::interface::ZEMOIntfacePtr robot = CreateZEMOIntfacePtr();
  robot->rlSetLogHandler([](const int&, const char*, const int&, const std::string&) {});
  if (robot->rlInitialRobot(name, ZEMO_DESCRIPTION_DIR) < 0) return nullptr;
  return robot;
}

}  // namespace zemo::test
