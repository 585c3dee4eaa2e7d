// Replays a fuzz target's seed corpus and its regression inputs through the target in a normal
// build, so every input the fuzzer was given or found stays checked without clang. The program
// fuzz_replay_<target> reads corpus/<target>/ and regressions/<target>/ (a target without
// findings has none) under tests/fuzz/.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The target's name, from this program's name.
std::string target_name() {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename();
  constexpr std::string_view kPrefix = "fuzz_replay_";
  return program.starts_with(kPrefix) ? program.substr(kPrefix.size()) : program;
}

std::vector<std::filesystem::path> inputs() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path root = FUZZ_INPUT_ROOT;
  for (const char* kind : {"corpus", "regressions"}) {
    const auto folder = root / kind / target_name();
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzReplay, EverySeedAndRegressionInputPasses) {
  const auto files = inputs();
  ASSERT_FALSE(files.empty()) << "no seeds for " << target_name();
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  }
}

}  // namespace
