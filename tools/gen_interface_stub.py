#!/usr/bin/python3
"""Writes a C++ header with a class that implements every pure virtual operation of the
library interface with a neutral result (E_FUNC_NOT_IMPL for int, empty values otherwise).

Usage: gen_interface_stub.py INTERFACE_HEADER OUTPUT_HEADER
       gen_interface_stub.py --library INTERFACE_HEADER OUTPUT_SOURCE

Test doubles derive from the generated `StubIntface` and override only the operations they
script, so they keep compiling when the interface grows.

With --library the output is one source file of a complete stand-in library: the stub class,
the two creation functions and every free function the interface headers declare (logger, text
helpers, shapes, feature packs), so that a libzemo.so built from it links and loads. It is the
starting point of a library of one's own: replace the neutral results one operation at a time.
"""
import re
import sys

DECL = re.compile(r"virtual\s+(?P<ret>[^()]*?)\s*\b(?P<name>\w+)\s*\((?P<args>[^;]*?)\)\s*"
                  r"(?P<const>const)?\s*=\s*0\s*;", re.S)


def strip_defaults(args):
    out, depth, cur = [], 0, ""
    for ch in args:
        if ch in "<({":
            depth += 1
        elif ch in ">)}":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur)
    return ", ".join(a.split("=")[0].strip() for a in out)


def body(ret):
    ret = " ".join(ret.split())
    if ret == "void":
        return "{}"
    if ret == "int":
        return "{ return ZEMO::E_FUNC_NOT_IMPL; }"
    if ret.endswith("&") or ret.endswith("*"):
        base = ret.rstrip("&*").replace("const ", "").strip()
        if ret.endswith("*"):
            return "{ static %s value[6] = {}; return value; }" % base
        return "{ static %s value{}; return value; }" % base
    return "{ return {}; }"


# Definitions of the free functions and classes the headers declare besides the interface class.
LIBRARY_PART = r"""
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "robot_feat_pack.h"

namespace ZEMO {

double phase_vv[2] = {0.0, 0.0};

void DefaultLogHandler(int level, const char* file_name, int line, const std::string& message) {
  std::cerr << "[" << level << "] " << (file_name ? file_name : "") << ":" << line << " " << message
            << std::endl;
}

const char* GetSourceFilename(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int StrToDouble(const char* text, double& value) {
  value = std::nan("");
  if (text == nullptr) return E_ERR_ERROR;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return E_ERR_ERROR;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  if (*end != '\0') return E_ERR_ERROR;
  value = v;
  return E_NO_ERROR;
}

int SplitString(const std::string& line, const std::string& separator, std::vector<double>& values) {
  values.clear();
  if (line.find_first_not_of(" \t\r") == std::string::npos) return E_NO_ERROR;
  size_t start = 0;
  while (true) {
    const size_t end = separator.empty() ? std::string::npos : line.find(separator, start);
    double v = 0.0;
    if (StrToDouble(line.substr(start, end - start).c_str(), v) != E_NO_ERROR) return E_ERR_ERROR;
    values.push_back(v);
    if (end == std::string::npos) return E_NO_ERROR;
    start = end + separator.size();
  }
}

Logger::~Logger() = default;
void Logger::setLogLevel(unsigned int level) { log_level_ = level; }
const unsigned int& Logger::getLogLevel() { return log_level_; }
void Logger::setCurLevel(unsigned int level) { cur_level_ = level; }
const unsigned int& Logger::getCurLevel() { return cur_level_; }
std::ostringstream& Logger::verbose() { cur_level_ = 5; return str_; }
std::ostringstream& Logger::debug() { cur_level_ = 4; return str_; }
std::ostringstream& Logger::info() { cur_level_ = 3; return str_; }
std::ostringstream& Logger::warn() { cur_level_ = 2; return str_; }
std::ostringstream& Logger::error() { cur_level_ = 1; return str_; }
std::ostringstream& Logger::fatal() { cur_level_ = 0; return str_; }

void Logger::end(const std::string& function, const std::string& file_name, const int& line) {
  std::lock_guard<std::mutex> lock(mtx_);
  if (cur_level_ <= log_level_ && handler_)
    handler_(static_cast<int>(cur_level_), file_name.c_str(), line, "zemo::" + function + " - " + str_.str());
  str_.str("");
  str_.clear();
}

int Logger::setLogHandler(const LogHandler& handler) {
  if (!handler) return E_ERR_ERROR;
  std::lock_guard<std::mutex> lock(mtx_);
  handler_ = handler;
  return E_NO_ERROR;
}

namespace geometric_shapes {
Shape::~Shape() = default;
Sphere::Sphere(double r) : radius(r) { type = SPHERE; }
Cylinder::Cylinder(double r, double l) : radius(r), length(l) { type = CYLINDER; }
Box::Box(double x, double y, double z) : size{x, y, z} { type = BOX; }
Plane::Plane(double a_, double b_, double c_, double d_) : a(a_), b(b_), c(c_), d(d_) { type = PLANE; }
void Plane::setExtent(const std::array<double, 2>& e) { extent = e; bounded = true; }
Mesh::Mesh() { type = MESH; }
}  // namespace geometric_shapes

namespace pack {
int FPFreeDriveEnable(const ZEMOIntfacePtr&, const FreeDriveEnable&) { return E_FUNC_NOT_IMPL; }
int FPFreeDrive(const ZEMOIntfacePtr&, const FreeDrive&, RobotCommand&) { return E_FUNC_NOT_IMPL; }
int FPCurvedFit(const ZEMOIntfacePtr&, CurvedFit&, std::array<double, 6>&, std::array<double, 6>&) {
  return E_FUNC_NOT_IMPL;
}
int FPAssembleEnable(const ZEMOIntfacePtr&, const AssembleStatus&, const FCcontrollerParam&) {
  return E_FUNC_NOT_IMPL;
}
int FPAssembleCmdOut(const ZEMOIntfacePtr&, const AssemblyStateParams&, const AssemblyCraftParams&,
                     std::array<double, 6>&, std::array<double, 6>&, bool&, bool&,
                     std::array<double, 6>&) {
  return E_FUNC_NOT_IMPL;
}
}  // namespace pack

}  // namespace ZEMO

ZEMOIntfacePtr CreateZEMOIntfacePtr() {
  return std::make_shared<ZEMO::interface::StubIntface>();
}

// The stub loads no model, so there is no instance to hand out.
ZEMOIntfacePtr CreateZEMOIntfacePtrFromFile(const char*, const char*) {
  return nullptr;
}
"""


def main():
    library = "--library" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--library"]
    if len(args) != 2:
        sys.exit(__doc__)
    src, dst = args
    text = re.sub(r"//[^\n]*", "", open(src, encoding="utf-8").read())
    lines = ["// Generated by tools/gen_interface_stub.py from robot_library_interface.h.",
             "" if library else "#pragma once", "", '#include "robot_library_interface.h"', '#include "zemo_utility.h"',
             "", "#pragma GCC diagnostic push", '#pragma GCC diagnostic ignored "-Wunused-parameter"', "",
             "namespace ZEMO {", "namespace interface {", "",
             "class StubIntface : public ZEMOIntface {", " public:"]
    count = 0
    for m in DECL.finditer(text):
        ret, name, args = m.group("ret"), m.group("name"), strip_defaults(m.group("args"))
        const = " const" if m.group("const") else ""
        lines.append("  %s %s(%s)%s override %s" % (" ".join(ret.split()), name,
                                                   " ".join(args.split()), const, body(ret)))
        count += 1
    lines += ["};", "", "}  // namespace interface", "}  // namespace ZEMO", "", "#pragma GCC diagnostic pop", ""]
    if count == 0:
        sys.exit("no operations found in " + src)
    if library:
        lines.append(LIBRARY_PART.lstrip("\n"))
    with open(dst, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
