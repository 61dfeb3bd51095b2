// A seeded mutation loop for the fuzz targets where libFuzzer is not available (GCC builds). It
// takes the libFuzzer options it needs (-runs=N, -max_total_time=S, -seed=N; others are
// ignored) and seed files or directories, runs every seed, then mutated seeds, deterministic
// for a given seed. A crash ends the process like it would under libFuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Collects seed files recursively, skipping any name that begins with '.'. Paths that cannot be
// stat'ed or opened are skipped without a message.
void addSeeds(const std::string& path, std::vector<Bytes>& seeds) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(path + "/" + e->d_name);
    closedir(dir);
    // Sorting fixes the seed order regardless of readdir order, so the same -seed value replays
    // the same mutations.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) addSeeds(n, seeds);
    return;
  }
  const std::string text = zemo::fuzz::readText(path);
  seeds.emplace_back(text.begin(), text.end());
}

// The generator stays at zero forever if its state is ever zero.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {  // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
  }
  // below(0) returns 0 rather than dividing by zero; the modulo slightly favours small values.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

// Texts that parsers of numbers and markup trip over.
const char* const kTokens[] = {"nan", "-inf", "1e309", "-1", "0", "<", ">", "\"", "/>", "</",
                               ",",   " ",    "\n",    "{",  "[", "]", "}", "e",  "-",  "."};

void mutate(Bytes& b, const std::vector<Bytes>& seeds, Random& rng) {
  // Applies one to four edits, each picked from six kinds.
  const int steps = 1 + static_cast<int>(rng.below(4));
  for (int s = 0; s < steps; ++s) {
    switch (rng.below(6)) {
      case 0:
        // Flips one bit of one byte.
        if (!b.empty()) b[rng.below(b.size())] ^= static_cast<std::uint8_t>(1u << rng.below(8));
        break;
      case 1:
        // The position may be the end, so a byte can be appended.
        b.insert(b.begin() + rng.below(b.size() + 1), static_cast<std::uint8_t>(rng.next()));
        break;
      case 2:
        if (!b.empty()) {
          const std::size_t at = rng.below(b.size());
          // Removes 1 + below(min(64, size - at)) bytes, which never runs past the end. For
          // example, with 10 bytes and at = 8, at most 2 are removed.
          b.erase(b.begin() + at,
                  b.begin() + at + 1 + rng.below(std::min<std::size_t>(64, b.size() - at)));
        }
        break;
      case 3: {
        // Inserts a whole token from kTokens.
        const char* t = kTokens[rng.below(sizeof(kTokens) / sizeof(kTokens[0]))];
        b.insert(b.begin() + rng.below(b.size() + 1), t, t + std::strlen(t));
        break;
      }
      case 4:
        if (!b.empty()) {
          const std::size_t at = rng.below(b.size());
          const std::size_t n = 1 + rng.below(std::min<std::size_t>(256, b.size() - at));
          // The chunk is copied out first because inserting a range of b into b would invalidate
          // its iterators.
          const Bytes chunk(b.begin() + at, b.begin() + at + n);
          b.insert(b.begin() + rng.below(b.size() + 1), chunk.begin(), chunk.end());
        }
        break;
      default: {
        // Splices a random prefix of b with a suffix of another seed; seeds is never empty here.
        const Bytes& other = seeds[rng.below(seeds.size())];
        if (other.empty()) break;
        const std::size_t at = rng.below(other.size());
        b.resize(rng.below(b.size() + 1));
        b.insert(b.end(), other.begin() + at, other.end());
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 1000;
  double seconds = 0.0;
  std::uint64_t seed = 1;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (a.rfind("-runs=", 0) == 0)
      runs = std::atol(a.c_str() + 6);
    else if (a.rfind("-max_total_time=", 0) == 0)
      seconds = std::atof(a.c_str() + 16);
    else if (a.rfind("-seed=", 0) == 0)
      seed = std::strtoull(a.c_str() + 6, nullptr, 10);
    else if (a[0] != '-')
      addSeeds(a, seeds);
  }
  // Without seeds a single empty input stands in, so picking from seeds never indexes an empty
  // vector.
  if (seeds.empty()) seeds.emplace_back();
  // Every seed runs once unmutated before the loop.
  for (const Bytes& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

  // The multiplier spreads nearby -seed values apart, and the +1 keeps seed 0 from giving state 0.
  Random rng{seed * 0x9E3779B97F4A7C15ULL + 1};
  const auto start = std::chrono::steady_clock::now();
  long done = 0;
  for (; done < runs; ++done) {
    // The time limit applies only when positive; the run count still applies, and whichever is hit
    // first ends the loop.
    if (seconds > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
      break;
    Bytes input = seeds[rng.below(seeds.size())];
    mutate(input, seeds, rng);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  // done counts only mutated inputs, not the initial seed runs.
  std::printf("mutation loop: %zu seeds, %ld mutated inputs, no crash\n", seeds.size(), done);
  return 0;
}
