/*
 * Formats levelled log records and passes each finished one to a replaceable handler. A level call
 * (verbose through fatal) stores the current level and returns the logger's one shared stream. The
 * caller writes the text into that stream, then calls end. end takes the buffered text, empties
 * the stream and calls the handler only when the current level is not above the threshold set by
 * setLogLevel. The setters and end take the one mutex mtx_; the returned stream is written without
 * it.
 */
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "zemo_utility.h"

namespace ZEMO {
namespace {

// Levels 0 to 5 map to these names in order; any other value, negatives included, prints as "LOG".
const char* levelName(int level) {
  static const char* const names[] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "VERBOSE"};
  return level >= 0 && level <= 5 ? names[level] : "LOG";
}

}  // namespace

// Writes "[NAME] file:line message" to standard error, with an empty file part for a null name.
void DefaultLogHandler(int level, const char* file_name, int line, const std::string& message) {
  std::cerr << "[" << levelName(level) << "] " << (file_name ? file_name : "") << ":" << line << " "
            << message << std::endl;
}

// Returns the text after the last '/', the whole path when there is none, and "" for null; only
// '/' is treated as a separator.
const char* GetSourceFilename(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

Logger::~Logger() = default;

void Logger::setLogLevel(unsigned int level) {
  std::lock_guard<std::mutex> lock(mtx_);
  log_level_ = level;
}

const unsigned int& Logger::getLogLevel() {
  return log_level_;
}

void Logger::setCurLevel(unsigned int level) {
  std::lock_guard<std::mutex> lock(mtx_);
  cur_level_ = level;
}

const unsigned int& Logger::getCurLevel() {
  return cur_level_;
}

// Like the other level calls, this only records the level and returns the same buffer; nothing is
// emitted until end.
std::ostringstream& Logger::verbose() {
  setCurLevel(static_cast<unsigned int>(LogLevel::Verbose));
  return str_;
}

std::ostringstream& Logger::debug() {
  setCurLevel(static_cast<unsigned int>(LogLevel::Debug));
  return str_;
}

std::ostringstream& Logger::info() {
  setCurLevel(static_cast<unsigned int>(LogLevel::Info));
  return str_;
}

std::ostringstream& Logger::warn() {
  setCurLevel(static_cast<unsigned int>(LogLevel::Warn));
  return str_;
}

std::ostringstream& Logger::error() {
  setCurLevel(static_cast<unsigned int>(LogLevel::Error));
  return str_;
}

std::ostringstream& Logger::fatal() {
  setCurLevel(static_cast<unsigned int>(LogLevel::Fatal));
  return str_;
}

// Text, level and handler are copied under the lock, and the buffer is reset so the next record
// starts empty; clear() also resets the stream's error flags. The record passes when cur_level_ <=
// log_level_ and gets the prefix "zemo::<function> - ".
void Logger::end(const std::string& function, const std::string& file_name, const int& line) {
  std::string message;
  LogHandler handler;
  int level = 0;
  bool emit = false;
  {
    std::lock_guard<std::mutex> lock(mtx_);
    message = str_.str();
    str_.str("");
    str_.clear();
    level = static_cast<int>(cur_level_);
    emit = cur_level_ <= log_level_;
    handler = handler_;
  }
  // The handler runs unlocked so that it may log through this logger itself.
  if (emit && handler)
    handler(level, file_name.c_str(), line, "zemo::" + function + " - " + message);
}

// An empty handler is refused with E_ERR_ERROR and the current handler stays in place.
int Logger::setLogHandler(const LogHandler& handler) {
  if (!handler) return E_ERR_ERROR;
  std::lock_guard<std::mutex> lock(mtx_);
  handler_ = handler;
  return E_NO_ERROR;
}

}  // namespace ZEMO
