/*
 * Runs the unit-test suites and adds two reports that depend on the working directory. Before the
 * run, notes on stderr name a missing test/data, an absent or unwritable build directory, and a
 * missing description directory. After a run with a positive status, failures are matched against
 * test/known_divergences.txt and their recorded reasons are printed. Help and listing runs skip
 * both reports. urdf_path is computed once, during static initialisation before main.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unittest/unittest.h>

#include "test/audit_core.h"

namespace {

// The installed program names its descriptions relative to its own directory, so the install
// prefix can be chosen at install time; the build-tree program carries an absolute path.
std::string descriptionDirectory() {
#ifdef ZEMO_URDF_PATH_FROM_PROGRAM
  char exe[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length n. If
  // readlink fails, the relative path alone is returned, and it then resolves against the working
  // directory.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return ZEMO_URDF_PATH_FROM_PROGRAM;
  std::string dir(exe, static_cast<size_t>(n));
  // Keeps everything up to and including the last slash: /opt/z/bin/tests gives /opt/z/bin/
  // followed by the relative part.
  return dir.substr(0, dir.rfind('/') + 1) + ZEMO_URDF_PATH_FROM_PROGRAM;
#else
  return ZEMO_URDF_PATH;
#endif
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  // Any stat failure counts as not a directory, and stat follows symbolic links.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tests read ./test/data/ and write into ./build/ and silently miss both elsewhere: say so once.
void reportMissingInputs(const std::string& descriptions) {
  std::vector<std::string> notes;
  if (!isDirectory("test/data"))
    notes.push_back("./test/data/ is missing: the tests that read recorded data will fail");
  // A missing directory and a lack of write permission for this process produce the same note.
  if (!isDirectory("build") || access("build", W_OK) != 0)
    notes.push_back("./build/ is missing or not writable: result files will not be written");
  if (!isDirectory(descriptions))
    notes.push_back("the robot descriptions " + descriptions +
                    " are missing: no robot model can be loaded");
  if (notes.empty()) return;
  std::cerr << "Note: run from the repository root (or a directory prepared like it):\n";
  for (const std::string& n : notes) std::cerr << "  " << n << "\n";
  std::cerr.flush();
}

// Failures of the reference library recorded in test/known_divergences.txt, as
// "suite|file|line|test" -> the recorded reason.
std::vector<std::pair<std::string, std::string>> knownDivergences() {
  std::vector<std::pair<std::string, std::string>> known;
  std::ifstream file("test/known_divergences.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Cuts at the fourth bar only, so the reason may contain more bars: S|t.cpp|42|name|a|b gives
    // key S|t.cpp|42|name and reason a|b. Lines with fewer than four bars are dropped, and a
    // missing file yields an empty list.
    size_t cut = std::string::npos;
    for (int bars = 0, i = 0; i < static_cast<int>(line.size()); ++i) {
      if (line[i] == '|' && ++bars == 4) {
        cut = static_cast<size_t>(i);
        break;
      }
    }
    if (cut != std::string::npos) known.emplace_back(line.substr(0, cut), line.substr(cut + 1));
  }
  return known;
}

// At the end of a run: which failures are the recorded divergences of the reference library.
void reportKnownDivergences() {
  const auto known = knownDivergences();
  int matched = 0;
  const std::vector<std::string>& failures = UnitTest::LastRunErrDescriptions();
  std::set<std::string> seen;
  for (const std::string& d : failures) {
    // file:line:1 error: Failure in suite::test: message
    const size_t colon = d.find(':');
    const size_t colon2 = d.find(':', colon + 1);
    // Turns a failure such as /src/t.cpp:42:1 error: Failure in S::name: msg into the key
    // S|t.cpp|42|name, the same shape as the keys in the divergence file. Descriptions without
    // this shape are skipped.
    const size_t in = d.find(" error: Failure in ");
    if (colon == std::string::npos || colon2 == std::string::npos || in == std::string::npos)
      continue;
    const std::string path = d.substr(0, colon);
    const std::string file = path.substr(path.rfind('/') + 1);
    const std::string lineNo = d.substr(colon + 1, colon2 - colon - 1);
    const size_t names = in + std::string(" error: Failure in ").size();
    const size_t sep = d.find("::", names);
    const size_t end = d.find(": ", sep == std::string::npos ? names : sep + 2);
    if (sep == std::string::npos || end == std::string::npos) continue;
    const std::string key = d.substr(names, sep - names) + "|" + file + "|" + lineNo + "|" +
                            d.substr(sep + 2, end - sep - 2);
    for (const auto& [k, reason] : known) {
      if (k != key) continue;
      // matched counts every match, so repeated failures or repeated file entries each add one,
      // while seen prints each key only once. The header appears with the first match.
      if (matched++ == 0)
        std::cout << "Known divergences of the reference library (test/known_divergences.txt):\n";
      if (seen.insert(k).second) std::cout << "  " << k << ": " << reason << "\n";
    }
  }
  if (matched > 0)
    std::cout << matched << " of " << failures.size()
              << " failures are recorded divergences of the reference library." << std::endl;
}

bool isInformationOnly(int argc, char** argv) {
  // Only the leading dash arguments are scanned; the first argument not starting with a dash ends
  // the search.
  for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h" || a == "--list") return true;
  }
  return false;
}

}  // namespace

// The robot description directory, fixed at build time (CMake cache variable ZEMO_URDF_PATH).
std::string urdf_path = descriptionDirectory();

// The divergence report runs only when the status is positive, and the status from RunTests is
// returned unchanged.
int main(int argc, char** argv) {
  std::cout << "urdf path: " << urdf_path << std::endl;
  if (ZEMO::audit::auditMode())
    std::cout << "audit on (ZEMO_AUDIT=1): every interface call, planned run and result with an "
                 "independent reference is checked"
              << std::endl;
  const bool informationOnly = isInformationOnly(argc, argv);
  if (!informationOnly) reportMissingInputs(urdf_path);
  const int status = UnitTest::RunTests(argc, argv);
  if (!informationOnly && status > 0) reportKnownDivergences();
  return status;
}
