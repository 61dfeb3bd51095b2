/*
 * Implements the runtime side of ZemoLibrary: construction, logging serialized by log_mutex_, the
 * loaded-model guard, model installation, log settings, error text and version reports, plus the C
 * factory functions. A load parses into a local RobotModel and installs it under state_mutex_ only
 * on success, so a failed load keeps the previous model. installModel resets all derived state and
 * clears collision_ready_ and planner_ready_, so cached worlds are rebuilt for the new model on
 * their next use.
 */
#include "runtime/zemo_library.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "exported/error_text.h"
#include "model/model_loader.h"

namespace zemo {
namespace runtime {
namespace {

// Modules of the reference library, each versioned with the library, and how far each is
// built: the version text reports exactly this. Change a module's line when its operations
// are in place.
enum class Built { kAll, kPartly, kNot };
struct ModuleStatus {
  const char* name;
  Built built;
  const char* missing;  // what is not built yet, for kPartly and kNot
};
constexpr ModuleStatus kModules[] = {
    {"model", Built::kAll, ""},    {"kinematics", Built::kAll, ""},
    {"dynamics", Built::kAll, ""}, {"collision", Built::kAll, ""},
    {"utility", Built::kAll, ""},  {"calibration", Built::kAll, ""},
    {"control", Built::kAll, ""},  {"state", Built::kAll, ""},
    {"planning", Built::kAll, ""}, {"runtime", Built::kAll, ""},
};

// Parses ZEMO_VERSION as major.minor.patch, and any part that does not parse stays 0. For example,
// "2.3.14" gives 20314.
int versionNumber() {
  int major = 0, minor = 0, patch = 0;
  std::sscanf(ZEMO_VERSION, "%d.%d.%d", &major, &minor, &patch);
  return major * 10000 + minor * 100 + patch;
}

}  // namespace

const double kZeroValues[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
const int kZeroFlags[6] = {0, 0, 0, 0, 0, 0};

ZemoLibrary::ZemoLibrary() {
  // The logger starts at the initial value of log_level_.
  logger_.setLogLevel(static_cast<unsigned int>(log_level_));
}

ZemoLibrary::~ZemoLibrary() = default;

// The lock keeps concurrent callers from interleaving one message's text with its end() call.
void ZemoLibrary::logError(const char* op, const std::string& message, const char* file, int line) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  logger_.error() << message;
  logger_.end(op, ZEMO::GetSourceFilename(file), line);
}

void ZemoLibrary::logWarning(const char* op, const std::string& message, const char* file,
                             int line) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  logger_.warn() << message;
  logger_.end(op, ZEMO::GetSourceFilename(file), line);
}

// Does no locking of its own; notBuilt takes log_mutex_ before calling it.
int reportNotBuilt(ZEMO::Logger& log, const char* op, const char* file, int line) {
  log.error() << op << " is not built yet";
  log.end(op, ZEMO::GetSourceFilename(file), line);
  return ZEMO::E_FUNC_NOT_IMPL;
}

int ZemoLibrary::notBuilt(const char* op, const char* file, int line) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return reportNotBuilt(logger_, op, file, line);
}

// Returns E_NO_ERROR when a model is loaded, so callers can write "if (const int ret =
// requireModel(op)) return ret".
int ZemoLibrary::requireModel(const char* op, const char* file, int line) {
  if (loaded_) return ZEMO::E_NO_ERROR;
  logError(op, std::string(op) + ": no robot model is loaded", file, line);
  return ZEMO::E_LIBRARY_INITIAL_FAILED;
}

// The caller must hold state_mutex_, as both load functions do.
void ZemoLibrary::installModel(RobotModel&& model) {
  model_ = std::move(model);
  segment_origin_form_ = {};
  resetState(state_);
  free_drive_settings_ = FreeDriveSettings{};
  free_drive_state_ = FreeDriveState{};
  curved_fit_state_ = CurvedFitState{};
  assembly_state_ = AssemblyState{};
  collision_ready_ = false;
  planner_ready_ = false;
  loaded_ = true;
}

int ZemoLibrary::rlInitialRobot(const std::string& robot_name, const std::string& description_dir) {
  RobotModel model;
  std::string error;
  // A negative ret means failure. Any other value counts as success and is passed back unchanged
  // after the model is installed.
  const int ret = loadRobotModel(robot_name, description_dir, model, error);
  if (ret < 0) {
    logError("rlInitialRobot",
             "robot '" + robot_name + "' from '" + description_dir + "': " + error);
    return ret;
  }
  std::lock_guard<std::mutex> lock(state_mutex_);
  installModel(std::move(model));
  return ret;
}

int ZemoLibrary::rlInitialRobotFromString(const std::string& urdf, const std::string& srdf) {
  RobotModel model;
  std::string error;
  const int ret = loadRobotModelFromString(urdf, srdf, model, error);
  if (ret < 0) {
    logError("rlInitialRobotFromString", error);
    return ret;
  }
  std::lock_guard<std::mutex> lock(state_mutex_);
  installModel(std::move(model));
  return ret;
}

int ZemoLibrary::rlSetLogLevel(const LogLevel& level) {
  const int value = static_cast<int>(level);
  // Only values from FATAL to VERBOSE inclusive are accepted. Anything else keeps the current
  // level.
  if (value < static_cast<int>(LogLevel::FATAL) || value > static_cast<int>(LogLevel::VERBOSE)) {
    logError("rlSetLogLevel", "level " + std::to_string(value) + " is not a log level (0 to 5)");
    return ZEMO::E_ERR_ERROR;
  }
  log_level_ = level;
  logger_.setLogLevel(static_cast<unsigned int>(value));
  return ZEMO::E_NO_ERROR;
}

int ZemoLibrary::rlSetLogHandler(const ZEMO::LogHandler& handler) {
  const int ret = logger_.setLogHandler(handler);
  // A negative return means the handler was rejected and the previous handler is kept.
  if (ret < 0) logError("rlSetLogHandler", "the handler is empty; the previous one stays");
  return ret;
}

std::string ZemoLibrary::rlGetErrDescription(int code) {
  return errorDescription(code);
}

int ZemoLibrary::rlGetVersionNumber() {
  return versionNumber();
}

std::string ZemoLibrary::rlGetModuleVersion(int flag) {
  std::ostringstream text;
  text << "libzemo " << ZEMO_VERSION << "\n";
  // Flag 0 gives only the library line. Any other flag adds one line per module in kModules, with
  // a note for partly built or unbuilt modules.
  if (flag != 0) {
    for (const ModuleStatus& m : kModules) {
      text << "zemo_" << m.name << " " << ZEMO_VERSION;
      if (m.built == Built::kPartly) text << " (partly built: not yet " << m.missing << ")";
      if (m.built == Built::kNot) text << " (not built: " << m.missing << ")";
      text << "\n";
    }
  }
  return text.str();
}

}  // namespace runtime
}  // namespace zemo

// The returned library has no model, so operations that need one return E_LIBRARY_INITIAL_FAILED
// until rlInitialRobot succeeds.
extern "C" ZEMOIntfacePtr CreateZEMOIntfacePtr() {
  return std::make_shared<zemo::runtime::ZemoLibrary>();
}

extern "C" ZEMOIntfacePtr CreateZEMOIntfacePtrFromFile(const char* robot_name,
                                                       const char* description_dir) {
  auto library = std::make_shared<zemo::runtime::ZemoLibrary>();
  // With a null argument there is nothing to load, so the message goes to a temporary logger set
  // to Error level.
  if (robot_name == nullptr || description_dir == nullptr) {
    ZEMO::Logger log;
    log.setLogLevel(static_cast<unsigned int>(ZEMO::LogLevel::Error));
    log.error() << "the robot name or the description directory is a null pointer";
    log.end("CreateZEMOIntfacePtrFromFile", ZEMO::GetSourceFilename(__FILE__), __LINE__);
    return nullptr;
  }
  // A failed load returns nullptr. The load has already logged its reason through the library's
  // logger.
  if (library->rlInitialRobot(robot_name, description_dir) < 0) return nullptr;
  return library;
}
