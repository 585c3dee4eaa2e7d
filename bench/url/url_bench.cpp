// URL toolkit benchmarks: parsing a typical navigation URL, and testing a parsed URL against
// the compiled remote-origin pattern (the access check of every IPC call from a remote page).
// Run: url_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// Node's `new URL` on the same URLs, for comparison in the same minute: node_url_bench.mjs here.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

namespace {

using platform::url::Url;
using platform::url::UrlPattern;

constexpr std::string_view kNavigation =
    "https://app.halvoran.com/stations/kyiv-north-01?tab=alarms&since=2024-05-01T10:00#latest";

void BM_ParseNavigationUrl(benchmark::State& state) {
  for (auto _ : state) {
    auto url = Url::parse(kNavigation);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseNavigationUrl);

void BM_ParseInternationalUrl(benchmark::State& state) {
  for (auto _ : state) {
    auto url = Url::parse("https://пример.рф/станции/1?q=тест");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseInternationalUrl);

void BM_OriginPatternTest(benchmark::State& state) {
  const auto pattern = UrlPattern::compile_origin("https://app.halvoran.com");
  const auto url = Url::parse(kNavigation);
  if (!pattern || !url) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(pattern->test(*url));
}
BENCHMARK(BM_OriginPatternTest);

void BM_RegexpPatternTest(benchmark::State& state) {
  const auto pattern = UrlPattern::parse("https://*.halvoran.com/stations/:id([a-z0-9_-]+)");
  const auto url = Url::parse(kNavigation);
  if (!pattern || !url) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(pattern->test(*url));
}
BENCHMARK(BM_RegexpPatternTest);

void BM_CompileOriginPattern(benchmark::State& state) {
  for (auto _ : state) {
    auto pattern = UrlPattern::compile_origin("http://localhost:3100");
    benchmark::DoNotOptimize(pattern);
  }
}
BENCHMARK(BM_CompileOriginPattern);

}  // namespace

BENCHMARK_MAIN();
