// Run history through the dispatcher, JSON text in and out: recording a run of
// 200 results with 1,200-character replies, listing the first page of 1,000
// runs, and reading back a run of 200 results.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_store.h"

using namespace lumora;

namespace {

using bench::Fixture;

// A run of `results` cells over 20 models, replies of 1,200 characters.
std::string record_args(const std::string& id, int results, std::uint64_t keep) {
  json list = json::array();
  // With 200 results each of ten variants meets each of 20 models once: i = 45 gives variant v3
  // and provider-5::model-5. With 4 results there is only v1, on models 0 to 3.
  for (int i = 0; i < results; ++i) {
    std::string key = "provider-" + std::to_string(i % 20) + "::model-" + std::to_string(i % 20);
    list.push_back({{"variantId", "v" + std::to_string(i / 20 + 1)},
                    {"modelKey", key},
                    {"providerId", "provider-" + std::to_string(i % 20)},
                    {"modelId", "model-" + std::to_string(i % 20)},
                    {"status", "completed"},
                    {"outputText", std::string(1200, static_cast<char>('a' + i % 26))},
                    {"latencyMs", 400 + i},
                    {"usage", {{"inputTokens", 35}, {"outputTokens", 128}}},
                    {"eval", {{"passed", true}, {"results", json::array({{{"name", "r"}, {"passed", true}, {"message", "ok"}}})}}},
                    {"assets", json::array()}});
  }
  json state{{"prompt", "Write a haiku about the sea\nin the style of Basho"},
             {"promptVariants", json::array({{{"id", "v1"}, {"label", "v1"}, {"text", "Write a haiku"}}})}};
  return json{{"input",
               {{"runId", id},
                {"startedAt", "2026-01-01T10:00:00.000Z"},
                {"endedAt", "2026-01-01T10:00:02.000Z"},
                {"studioState", state},
                {"results", list}}},
              {"keep", keep}}
      .dump();
}

// The run number goes into the id, so each iteration records a new run, and the history grows from
// 0 to 50 runs while it is measured. The keep value of 200 stays above that count.
void BM_history_record_200_results(benchmark::State& state) {
  Fixture f;
  int n = 0;
  for (auto _ : state) {
    // Building the arguments creates 200 replies of 1,200 characters, 240,000 in all, and dumps
    // them to text. The pause keeps that out of the time, leaving only the command.
    state.PauseTiming();
    std::string args = record_args("run-" + std::to_string(n++), 200, 200);
    state.ResumeTiming();
    f.must_call("history_record", args);
  }
}
BENCHMARK(BM_history_record_200_results)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_history_list_first_page_of_1000(benchmark::State& state) {
  Fixture f;
  // Seeding happens before the timed loop. Runs are small here, 4 results each, and keep is far
  // above 1,000.
  for (int i = 0; i < 1000; ++i) f.must_call("history_record", record_args("run-" + std::to_string(i), 4, 100000));
  for (auto _ : state) benchmark::DoNotOptimize(f.must_call("history_list", R"({"limit":50})"));
}
// No iteration count is fixed, so the library chooses one and may enter the function more than
// once, seeding a fresh store each time.
BENCHMARK(BM_history_list_first_page_of_1000)->Unit(benchmark::kMicrosecond);

void BM_history_get_200_results(benchmark::State& state) {
  Fixture f;
  f.must_call("history_record", record_args("big", 200, 200));
  // The same stored run is read in each iteration, and a failed call aborts through must_call.
  for (auto _ : state) benchmark::DoNotOptimize(f.must_call("history_get", R"({"runId":"big"})"));
}
BENCHMARK(BM_history_get_200_results)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
