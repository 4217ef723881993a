// Store and file commands through the dispatcher, JSON text in to JSON text
// out, the way a transport calls them.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/allocator.h"
#include "bench_store.h"

using namespace lumora;

namespace {

using bench::Fixture;

// Counts only the calling thread, so work that a command hands to another thread shows in the wall
// time but not here. 2 s and 500,000 ns come out as 2,000,500 microseconds.
double thread_cpu_micros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Wall and CPU time of each call. The CPU time includes the page faults and
// is the steadier figure on a machine shared with other work.
struct Samples {
  std::vector<double> wall, cpu;

  // The wall clock starts first and is read last, so its interval encloses the CPU interval along
  // with the storing of the CPU figure. What the body destroys before it returns is counted too.
  template <class Body>
  void time(Body body) {
    auto start = std::chrono::steady_clock::now();
    double cpu_start = thread_cpu_micros();
    body();
    cpu.push_back(thread_cpu_micros() - cpu_start);
    wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }

  // Needs at least one sample, as the ranks index straight into the vectors. With 50 samples p50
  // is index 25 and p99 is index 49, the slowest call; with 20,000 they are 10,000 and 19,800.
  // Each vector is sorted by itself, so afterwards equal indexes no longer belong to the same
  // call.
  void report(benchmark::State& state) {
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["p50_us"] = wall[wall.size() / 2];
    state.counters["p99_us"] = wall[wall.size() * 99 / 100];
    state.counters["cpu_p50_us"] = cpu[cpu.size() / 2];
  }
};

void BM_providers_list_100(benchmark::State& state) {
  Fixture f;
  for (int i = 0; i < 100; ++i) {
    // The number is spliced between two raw strings: i = 7 gives {"input":{"name":"Provider
    // 7","providerKind":"openai"}}.
    f.call("providers_upsert", R"({"input":{"name":"Provider )" + std::to_string(i) + R"(","providerKind":"openai"}})");
  }
  Samples samples;
  for (auto _ : state) {
    samples.time([&] { benchmark::DoNotOptimize(f.call("providers_list", "{}")); });
  }
  samples.report(state);
}
BENCHMARK(BM_providers_list_100)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// Goes through the dispatcher for the provider, then writes the rows straight into the database,
// which spares a command per model. The rows name provider p, so it is created first.
void seed_saved_models(Fixture& f, int count) {
  f.call("providers_upsert", R"({"input":{"id":"p","name":"P","providerKind":"openai"}})");
  // Taken after the provider call has returned and held until this function ends, so callers can
  // use the dispatcher again as soon as seeding is over. The single transaction makes SQLite
  // commit once instead of once per row.
  auto guard = f.dispatcher->state().db.lock();
  (void)guard->connection().exec("BEGIN");
  for (int i = 0; i < count; ++i) {
    // The number makes each display name distinct. The list is sorted by that name, so there are
    // no ties and the order of the rows is fully determined; as text, Model 10 comes before Model
    // 2.
    std::string n = std::to_string(i);
    std::string sql = "INSERT INTO saved_models (id, provider_id, model_id, display_name, modality, reference_image, "
                      "reference_audio, accepts_file_attachments, created_at, updated_at) VALUES ('id" + n + "','p','model-" + n + "','Model " + n +
                      "','text',0,0,1,'2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00')";
    (void)guard->connection().exec(sql.c_str());
  }
  (void)guard->connection().exec("COMMIT");
}

void BM_saved_models_list_10000(benchmark::State& state) {
  Fixture f;
  seed_saved_models(f, 10000);
  Samples samples;
  for (auto _ : state) {
    samples.time([&] { benchmark::DoNotOptimize(f.call("saved_models_list", "{}")); });
  }
  samples.report(state);
}
BENCHMARK(BM_saved_models_list_10000)->Iterations(50)->Unit(benchmark::kMillisecond);

// The view points into SQLite's own memory and holds only until the statement is stepped or
// finalized, so it must be used while its row is current.
std::string_view column_text(sqlite3_stmt* st, int i) {
  return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                          static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
}

// The text must equal the answer of saved_models_list byte for byte, because the benchmark
// compares the two. Field order, names, the boolean conversion and the sort order all count, and
// the column indexes follow the SELECT list. Preparing and finalizing the statement are part of
// each timed call.
std::string floor_rows_to_text(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT id, provider_id, model_id, display_name, modality, reference_image, reference_audio, "
                     "accepts_file_attachments, created_at, updated_at FROM saved_models "
                     "ORDER BY display_name COLLATE NOCASE",
                     -1, &st, nullptr);
  std::string out = "[";
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Only the opening bracket is there before the first row, so the comma starts with the second.
    // No rows give [].
    if (out.size() > 1) out += ',';
    json_text::ObjectWriter(out)
        .str("id", column_text(st, 0))
        .str("providerId", column_text(st, 1))
        .str("modelId", column_text(st, 2))
        .str("displayName", column_text(st, 3))
        .str("modality", column_text(st, 4))
        .boolean("referenceImage", sqlite3_column_int64(st, 5) != 0)
        .boolean("referenceAudio", sqlite3_column_int64(st, 6) != 0)
        .boolean("acceptsFileAttachments", sqlite3_column_int64(st, 7) != 0)
        .str("createdAt", column_text(st, 8))
        .str("updatedAt", column_text(st, 9))
        .close();
  }
  out += ']';
  sqlite3_finalize(st);
  return out;
}

// Floor for the list: the same query through SQLite's own interface, each row
// written once into a fresh string, with nothing else around it.
void BM_floor_sqlite_rows_to_text_10000(benchmark::State& state) {
  Fixture f;
  seed_saved_models(f, 10000);
  sqlite3* db = nullptr;
  // A second, read-only connection to the file the fixture has open. It can see the seeded rows
  // because they are already committed.
  if (sqlite3_open_v2((f.dir / "lumora.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
  // Checked once before timing: the floor is only comparable if it does the same work as the
  // command.
  if (floor_rows_to_text(db) != f.call("saved_models_list", "{}")) std::abort();
  Samples samples;
  for (auto _ : state) {
    samples.time([&] { benchmark::DoNotOptimize(floor_rows_to_text(db)); });
  }
  sqlite3_close(db);
  samples.report(state);
}
BENCHMARK(BM_floor_sqlite_rows_to_text_10000)->Iterations(50)->Unit(benchmark::kMillisecond);

// 25 × 1,048,576 = 26,214,400 bytes.
constexpr std::size_t kBulk = 25u << 20;

std::vector<std::uint8_t> random_bytes() {
  std::vector<std::uint8_t> bytes(kBulk);
  // The fixed seed gives the same bytes in each benchmark and each run, so the length of their
  // JSON text does not vary between measurements.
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
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the first read.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string args = R"({"path":")" + path.string() + R"("})";
  Samples samples;
  for (auto _ : state) {
    // Declared outside the timed body, so freeing the large answer is not part of the sample.
    std::string out;
    samples.time([&] { out = f.call("read_file_bytes", args); });
    // Each byte takes at least one digit in the JSON text, so an answer shorter than the file
    // cannot be its content. The start of it, usually the error message, becomes the reason shown.
    if (out.size() < kBulk) state.SkipWithError(out.substr(0, 200).c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulk));
  samples.report(state);
}
BENCHMARK(BM_read_file_bytes_25MiB)->Iterations(10)->Unit(benchmark::kMillisecond);

std::string floor_read_to_text(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<std::uint8_t> in(kBulk);
  std::size_t filled = 0;
  // read may deliver less than was asked for, so it is repeated until the buffer is full, and ends
  // early at end of file or on an error.
  while (filled < in.size()) {
    ssize_t n = ::read(fd, in.data() + filled, in.size() - filled);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::string out;
  json_text::append_byte_array(out, in);
  return out;
}

// Floor for reading: the same file read with read(2) into a fresh buffer and
// written once as JSON text into another, with nothing else around it.
void BM_floor_read_to_text_25MiB(benchmark::State& state) {
  Fixture f;
  auto bytes = random_bytes();
  // Lies directly in the data directory, as this read does not pass through the command and its
  // refusal of the application's own files.
  auto path = f.dir / "input.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Samples samples;
  for (auto _ : state) {
    samples.time([&] { benchmark::DoNotOptimize(floor_read_to_text(path)); });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulk));
  samples.report(state);
}
BENCHMARK(BM_floor_read_to_text_25MiB)->Iterations(10)->Unit(benchmark::kMillisecond);

// The argument text is built once, before the loop. Parsing it back into bytes is part of each
// call, and each iteration writes to the same relative path.
void BM_write_bytes_to_downloads_25MiB(benchmark::State& state) {
  Fixture f;
  auto bytes = random_bytes();
  std::string args = R"({"relativePath":"bench/out.bin","bytes":)";
  json_text::append_byte_array(args, bytes);
  args += '}';
  for (auto _ : state) {
    std::string out = f.call("write_bytes_to_downloads", args);
    // The answer is itself JSON, so the expected path carries its quotes.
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
    // Each byte becomes a json value of its own, several times its size, which is the cost this
    // baseline shows.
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
    // Reserved up front so that regrowing the vector does not add to the cost of the tree.
    out.reserve(tree.size());
    for (const auto& v : tree) out.push_back(v.get<std::uint8_t>());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulk));
}
BENCHMARK(BM_baseline_json_tree_text_to_bytes_25MiB)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

// The allocator is set up as the applications set it up.
int main(int argc, char** argv) {
  // Comes before any benchmark body runs, so all of them are measured under the same allocator
  // settings. BENCHMARK_MAIN would leave no place for this call.
  tune_allocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
