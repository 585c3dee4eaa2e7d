// Lines per second written to a log file with a flush per line: our file target against
// spdlog's basic file sink with flush_on(info), same line shape, same run; and the cost of a
// record below the level in both.
#include <benchmark/benchmark.h>
#include <filesystem>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include "platform/log/log.h"
#include "platform/log/logger.h"

namespace {

namespace fs = std::filesystem;
using platform::log::Level;

constexpr std::string_view kTarget = "halvoran_desktop_lib::updater";

fs::path bench_folder() {
  static const fs::path folder = fs::temp_directory_path() / ("halvoran-log-bench-" + std::to_string(::getpid()));
  return folder;
}

void set_up_ours(std::uint64_t max_file_size) {
  fs::remove_all(bench_folder());
  const platform::log::LogOptions options{
      {platform::log::Target{platform::log::TargetKind::LogDir, "halvoran-desktop"}},
      Level::Info, max_file_size, platform::log::Rotation::KeepOne};
  const auto ready = platform::log::init(
      options, [] { return std::expected<fs::path, std::string>(bench_folder()); });
  if (!ready) throw std::runtime_error(ready.error());
}

std::shared_ptr<spdlog::logger> spdlog_logger;

void set_up_spdlog(const benchmark::State&) {
  fs::remove_all(bench_folder());
  fs::create_directories(bench_folder());
  spdlog_logger = spdlog::basic_logger_mt(std::string(kTarget), (bench_folder() / "spdlog.log").string());
  spdlog_logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "[%Y-%m-%d][%H:%M:%S][%n][%l] %v", spdlog::pattern_time_type::utc));
  spdlog_logger->set_level(spdlog::level::info);
  spdlog_logger->flush_on(spdlog::level::info);
}

void tear_down(const benchmark::State&) {
  platform::log::shutdown();
  spdlog_logger.reset();
  spdlog::drop_all();
  fs::remove_all(bench_folder());
}

// Without a size limit that the run could reach, as spdlog's basic sink.
void BM_Ours_FileLine(benchmark::State& state) {
  std::uint64_t i = 0;
  for (auto _ : state) HLOG_INFO(kTarget, "загружено {} из {} байт", ++i, 52'428'800);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ours_FileLine)
    ->Setup([](const benchmark::State&) { set_up_ours(UINT64_MAX); })
    ->Teardown(tear_down)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

// The program's setting: 5,000,000 bytes per file, keep one (the run rotates many times).
void BM_Ours_FileLine_KeepOne5MB(benchmark::State& state) {
  std::uint64_t i = 0;
  for (auto _ : state) HLOG_INFO(kTarget, "загружено {} из {} байт", ++i, 52'428'800);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ours_FileLine_KeepOne5MB)
    ->Setup([](const benchmark::State&) { set_up_ours(5'000'000); })
    ->Teardown(tear_down);

void BM_Spdlog_BasicFileSink_FlushOnInfo(benchmark::State& state) {
  std::uint64_t i = 0;
  for (auto _ : state) spdlog_logger->info("загружено {} из {} байт", ++i, 52'428'800);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_BasicFileSink_FlushOnInfo)
    ->Setup(set_up_spdlog)
    ->Teardown(tear_down)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

// A debug record while the level is info: one atomic load and a comparison.
void BM_Ours_BelowLevel(benchmark::State& state) {
  std::uint64_t i = 0;
  for (auto _ : state) {
    HLOG_DEBUG(kTarget, "загружено {} из {} байт", ++i, 52'428'800);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Ours_BelowLevel)
    ->Setup([](const benchmark::State&) { set_up_ours(5'000'000); })
    ->Teardown(tear_down);

void BM_Spdlog_BelowLevel(benchmark::State& state) {
  std::uint64_t i = 0;
  for (auto _ : state) {
    spdlog_logger->debug("загружено {} из {} байт", ++i, 52'428'800);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Spdlog_BelowLevel)->Setup(set_up_spdlog)->Teardown(tear_down);

}  // namespace

BENCHMARK_MAIN();
