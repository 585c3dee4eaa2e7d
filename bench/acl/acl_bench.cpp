// Cost of building the whole configuration record (every grant compiles its own patterns) and of
// one page-command check.
#include <benchmark/benchmark.h>

#include "config/app_config.h"

namespace {

// Times the two costs separately: the first benchmark rebuilds the record on each pass from assets
// fetched once beforehand, and the second builds the record before its loop, so that only the
// grant lookup is timed.
void BM_GeneratedContext(benchmark::State& state) {
  const auto assets = halvoran::config::embedded_local_assets();
  for (auto _ : state) benchmark::DoNotOptimize(halvoran::config::generated_context(assets));
}
BENCHMARK(BM_GeneratedContext)->Unit(benchmark::kMillisecond);

void BM_FindGrantsRemote(benchmark::State& state) {
  const auto config = halvoran::config::generated_context(halvoran::config::embedded_local_assets());
  const platform::CallingPage page{.local = false,
                                   .url = std::make_shared<const platform::url::Url>(
                                       platform::url::Url::parse("https://app.halvoran.com/stations/abc-1").value())};
  // DoNotOptimize keeps the unused lookup result alive, so the compiler cannot drop the call being
  // timed.
  for (auto _ : state)
    benchmark::DoNotOptimize(
        platform::find_grants(*config.access_control.capabilities, "plugin:window|title", "main", "main", page));
}
BENCHMARK(BM_FindGrantsRemote);

}  // namespace

BENCHMARK_MAIN();
