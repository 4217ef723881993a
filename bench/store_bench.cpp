// Store and file commands through the dispatcher, JSON text in to JSON text
// out, the way a transport calls them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "commands/command_table.h"
#include "crypto/credential_store.h"
#include "db/init.h"

using namespace lumora;

namespace {

class NoStore final : public CredentialStore {
 public:
  std::optional<std::string> read(std::string_view) override { return std::nullopt; }
  void remove(std::string_view) override {}
};

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<Dispatcher> dispatcher;

  Fixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    NoStore none;
    auto conn = db::init_db(dir / "lumora.db", &none);
    auto client = http::Client::create();
    if (!conn || !client) std::abort();
    auto state = std::make_shared<AppState>(BuildSettings::defaults(), dir, std::move(*conn), std::move(*client));
    dispatcher = std::make_unique<Dispatcher>(state, command_table());
  }
  ~Fixture() { std::filesystem::remove_all(dir); }

  std::string call(std::string_view cmd, std::string_view args) {
    std::string out;
    dispatcher->invoke_text(cmd, args, [&](Result<json> r) {
      out = r ? json_text::to_text(*r) : "ERROR " + r.error();
    });
    return out;
  }
};

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_providers_list_100(benchmark::State& state) {
  Fixture f;
  for (int i = 0; i < 100; ++i) {
    f.call("providers_upsert", R"({"input":{"name":"Provider )" + std::to_string(i) + R"(","providerKind":"openai"}})");
  }
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string out = f.call("providers_list", "{}");
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(out);
  }
  report_percentiles(state, micros);
}
BENCHMARK(BM_providers_list_100)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_saved_models_list_10000(benchmark::State& state) {
  Fixture f;
  std::string provider = f.call("providers_upsert", R"({"input":{"id":"p","name":"P","providerKind":"openai"}})");
  {
    auto guard = f.dispatcher->state().db.lock();
    (void)guard->connection().exec("BEGIN");
    for (int i = 0; i < 10000; ++i) {
      std::string n = std::to_string(i);
      std::string sql = "INSERT INTO saved_models VALUES ('id" + n + "','p','model-" + n + "','Model " + n +
                        "','text',0,0,1,'2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00')";
      (void)guard->connection().exec(sql.c_str());
    }
    (void)guard->connection().exec("COMMIT");
  }
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string out = f.call("saved_models_list", "{}");
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(out);
  }
  report_percentiles(state, micros);
}
BENCHMARK(BM_saved_models_list_10000)->Iterations(50)->Unit(benchmark::kMillisecond);

constexpr std::size_t kBulk = 25u << 20;

std::vector<std::uint8_t> random_bytes() {
  std::vector<std::uint8_t> bytes(kBulk);
  std::mt19937 rng(7);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

void BM_read_file_bytes_25MiB(benchmark::State& state) {
  Fixture f;
  auto bytes = random_bytes();
  // The application's own files are refused; a file the user picked is read.
  std::filesystem::create_directories(f.dir / "downloads");
  auto path = f.dir / "downloads" / "input.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string args = R"({"path":")" + path.string() + R"("})";
  for (auto _ : state) {
    std::string out = f.call("read_file_bytes", args);
    if (out.size() < kBulk) state.SkipWithError(out.substr(0, 200).c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulk));
}
BENCHMARK(BM_read_file_bytes_25MiB)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_write_bytes_to_downloads_25MiB(benchmark::State& state) {
  Fixture f;
  auto bytes = random_bytes();
  std::string args = R"({"relativePath":"bench/out.bin","bytes":)";
  json_text::append_byte_array(args, bytes);
  args += '}';
  for (auto _ : state) {
    std::string out = f.call("write_bytes_to_downloads", args);
    if (out != "\"bench/out.bin\"") state.SkipWithError(out.substr(0, 200).c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulk));
}
BENCHMARK(BM_write_bytes_to_downloads_25MiB)->Iterations(10)->Unit(benchmark::kMillisecond);

// Baseline: the same bytes through a plain nlohmann::json tree, each way.
void BM_baseline_json_tree_bytes_to_text_25MiB(benchmark::State& state) {
  auto bytes = random_bytes();
  for (auto _ : state) {
    json tree = json::array();
    for (auto b : bytes) tree.push_back(b);
    std::string out = tree.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulk));
}
BENCHMARK(BM_baseline_json_tree_bytes_to_text_25MiB)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_baseline_json_tree_text_to_bytes_25MiB(benchmark::State& state) {
  auto bytes = random_bytes();
  std::string text;
  json_text::append_byte_array(text, bytes);
  for (auto _ : state) {
    json tree = json::parse(text);
    std::vector<std::uint8_t> out;
    out.reserve(tree.size());
    for (const auto& v : tree) out.push_back(v.get<std::uint8_t>());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulk));
}
BENCHMARK(BM_baseline_json_tree_text_to_bytes_25MiB)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
