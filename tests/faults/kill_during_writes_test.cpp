// kill -9 of the real devserver while it writes, then a restart on the same
// data: the database passes SQLite's integrity check, every write that was
// acknowledged is there, every file present is whole, and no temporary file
// is left in the data directory or the downloads folder.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "devserver_process.h"
#include "fake_server.h"

namespace lumora::faults {
namespace {

namespace fs = std::filesystem;

// Bytes of write number `n`, different for every n and every offset, so a
// file holding part of one write or parts of two is told apart.
std::string pattern(int n, std::size_t size) {
  // The same n and size give the same bytes again, so a check can rebuild what a file should hold
  // from its number alone.
  std::string out(size, '\0');
  std::uint32_t x = 2166136261u ^ static_cast<std::uint32_t>(n);
  for (auto& c : out) {
    // Unsigned arithmetic wraps by definition. The multiplier is just above 2^24, so starting
    // values that differ by 1, as for writes 0 and 1, already differ in the top byte after the
    // first step.
    x = x * 16777619u + 12345u;
    // The top byte is used because the low bits of such a sequence repeat after a few steps.
    c = static_cast<char>(x >> 24);
  }
  return out;
}

std::string byte_array(const std::string& bytes) {
  std::string out = "[";
  // Reading as unsigned char matters: a plain char may be signed and would print byte 255 as -1.
  // Bytes 0 and 255 give "[0,255]".
  for (unsigned char b : bytes) {
    if (out.size() > 1) out += ',';
    out += std::to_string(b);
  }
  return out + "]";
}

std::string read_file(const fs::path& p) {
  // A file that cannot be opened reads as empty, which then fails the comparison with its pattern.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned seed() {
  // Setting the variable repeats the kill delays of an earlier run. How the threads interleave is
  // still up to the system, so a failure may need several tries to return.
  if (const char* s = std::getenv("LUMORA_FAULT_SEED")) return static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  return static_cast<unsigned>(std::random_device{}());
}

using Acked = std::map<int, json>;  // write number → its answer

struct WriteKind {
  // Also names the data directory of the run and appears in its failure messages.
  std::string name;
  int writers;  // threads writing at once
  int longest_ms;  // the kill comes between 30 ms and this after the writers start
  // Called from several writer threads at once, so it must not change shared state. verify runs on
  // the test's thread after the writers have been joined, and gets the acknowledged writes of all
  // cycles so far.
  std::function<std::pair<std::string, std::string>(int n)> write;  // command, argument text
  // After the restart: every acknowledged write is there and whole.
  std::function<void(const DevServerProcess&, const Acked&, const fs::path& data)> verify;
};

// Owns the fake provider server and a scratch directory for one test. The fake lives in the test
// process, so it survives each kill of the devserver and its address in the settings file stays
// valid.
class KillDuringWrites : public testing::Test {
 protected:
  void SetUp() override {
    fake_ = fakes::FakeProviderServer::start();
    ASSERT_TRUE(fake_);
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/lumora-faults-XXXXXX";
    scratch_ = ::mkdtemp(tmpl);
    write_settings(scratch_ / "settings.json", fake_->base_url());
  }
  void TearDown() override {
    // With an error_code a failed clean-up does not throw. No devserver is using the directory by
    // now: the ones started in run() are killed by their destructors at the latest.
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  std::unique_ptr<DevServerProcess> start(const fs::path& data) {
    auto server = std::make_unique<DevServerProcess>(data, scratch_ / "settings.json");
    // ASSERT macros need a void function, so this one just records the failure with the server's
    // output; callers assert running() themselves to stop.
    EXPECT_TRUE(server->running()) << "start-up after a kill failed: " << server->output();
    return server;
  }

  // Writes until killed, `cycles` times, checking the data after each restart.
  void run(const WriteKind& kind, int cycles) {
    const unsigned s = seed();
    std::mt19937 rng(s);
    SCOPED_TRACE(kind.name + ", LUMORA_FAULT_SEED=" + std::to_string(s));
    const fs::path data = scratch_ / kind.name;
    // Numbers go on across cycles and are not reused, so stored data can be traced to exactly one
    // write.
    std::atomic<int> next{0};
    std::mutex mu;
    Acked acked;
    // The first server creates the data and takes the rows prepare adds. It is killed as well, so
    // what prepare wrote has to survive a kill like everything else.
    auto setup = start(data);
    ASSERT_TRUE(setup->running());
    if (prepare) prepare(*setup);
    setup->kill9();
    for (int cycle = 0; cycle < cycles; ++cycle) {
      auto server = start(data);
      // Checked before the threads are made: returning from here with unjoined threads would end
      // the whole test program.
      ASSERT_TRUE(server->running());
      std::vector<std::thread> writers;
      for (int w = 0; w < kind.writers; ++w) {
        writers.emplace_back([&] {
          for (;;) {
            int n = next++;
            auto [cmd, args] = kind.write(n);
            auto answer = server->invoke(cmd, args);
            // No answer leaves the outcome open: the write may have been stored just before the
            // kill. It is not recorded, so the data may hold more than acked lists but never less.
            if (!answer) return;  // killed
            // A refusal is a real failure, since the server was alive to send it. This writer
            // stops, while the others and the cycle go on.
            if (!(*answer)["ok"].get<bool>()) {
              ADD_FAILURE() << cmd << " refused: " << answer->dump().substr(0, 400);
              return;
            }
            // The lock covers the map alone, not the request, so the writes themselves overlap in
            // the server.
            std::lock_guard lock(mu);
            acked[n] = (*answer)["value"];
          }
        });
      }
      // The delay is drawn anew in each cycle, so the kills land at different points of a write.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(30, kind.longest_ms)(rng)));
      // The kill has to come before the joins: writers loop until a request fails, so joining
      // first would wait forever.
      server->kill9();
      // After the joins nobody else touches acked, and verify can read it without the lock.
      for (auto& t : writers) t.join();

      auto again = start(data);
      ASSERT_TRUE(again->running());
      // A failed ASSERT inside verify leaves verify alone; the integrity and leftover checks below
      // still run.
      kind.verify(*again, acked, data);
      // These checks come after the restart on purpose: the server gets its chance to recover and
      // clean up, and what counts is the state it reaches.
      EXPECT_EQ(integrity_check(data / "lumora.db"), "ok") << "cycle " << cycle;
      for (const auto& f : leftover_files(data)) ADD_FAILURE() << "left behind: " << f << " (cycle " << cycle << ")";
      again->kill9();
    }
    // Without one acknowledged write the checks in verify would have nothing to compare and would
    // pass emptily.
    EXPECT_GT(acked.size(), 0u) << "no write was acknowledged before a kill";
    std::printf("[ %s ] %zu writes acknowledged over %d kills (LUMORA_FAULT_SEED=%u)\n", kind.name.c_str(),
                acked.size(), cycles, s);
  }

  std::unique_ptr<fakes::FakeProviderServer> fake_;
  fs::path scratch_;
  // Set by a test before run() when its writes need rows that already exist; left empty otherwise.
  // It runs once, not in each cycle.
  std::function<void(const DevServerProcess&)> prepare;
};

// Each run starts 13 servers: one for the setup, then one to be killed and one to be checked in
// each of the 6 cycles.
constexpr int kCycles = 6;

std::set<std::string> ids_of(const json& list, const char* key = "id") {
  std::set<std::string> out;
  // ok_value returns null after a failure; that gives an empty set here, and each acknowledged id
  // is then reported as gone.
  if (list.is_array()) {
    for (const auto& row : list) out.insert(row.value(key, std::string()));
  }
  return out;
}

TEST_F(KillDuringWrites, Providers) {
  WriteKind kind{"providers", 2, 700,
                 [](int n) {
                   // The input has no id, so verify takes it from the answer. Name and key both
                   // carry n, which ties a stored key to its write.
                   return std::pair<std::string, std::string>(
                       "providers_upsert", json{{"input", {{"name", "P" + std::to_string(n)},
                                                           {"providerKind", "openai"},
                                                           {"apiKey", "sk-fault-" + std::to_string(n)}}}}
                                               .dump());
                 },
                 [this](const DevServerProcess& server, const Acked& acked, const fs::path&) {
                   json list = ok_value(server.invoke("providers_list", "{}"), "providers_list");
                   std::map<std::string, json> by_id;
                   for (const auto& row : list) by_id[row["id"].get<std::string>()] = row;
                   for (const auto& [n, dto] : acked) {
                     auto it = by_id.find(dto["id"].get<std::string>());
                     // Fatal, because the next line dereferences the iterator.
                     ASSERT_NE(it, by_id.end()) << "acknowledged provider " << n << " is gone";
                     EXPECT_EQ(it->second["has_api_key"], true) << n;
                   }
                   // An early kill may come before anything was acknowledged, and then there is no
                   // provider to chat with.
                   if (acked.empty()) return;
                   // The newest acknowledged key still decrypts and is the one sent.
                   const auto& [n, dto] = *acked.rbegin();
                   // Earlier requests must be gone from the fake's record, as exactly one is
                   // expected below.
                   fake_->reset();
                   json chat{{"input",
                              {{"providerId", dto["id"]}, {"modelId", "m"},
                               {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})},
                               {"parameters", json::object()}}}};
                   ok_value(server.invoke("chat_completion_invoke", chat.dump()), "chat after restart");
                   auto seen = fake_->requests();
                   ASSERT_EQ(seen.size(), 1u);
                   // The list tells just that a key exists, so its value is checked where it
                   // leaves the server. If 41 is the highest acknowledged number, the header must
                   // be "Bearer sk-fault-41".
                   EXPECT_EQ(seen[0].header("authorization"), "Bearer sk-fault-" + std::to_string(n));
                 }};
  run(kind, kCycles);
}

TEST_F(KillDuringWrites, SavedModels) {
  // The fixed id "prov" lets each write refer to the provider without knowing any answer from the
  // server.
  prepare = [](const DevServerProcess& server) {
    ok_value(server.invoke("providers_upsert", R"({"input":{"id":"prov","name":"P","providerKind":"openai"}})"),
             "provider");
  };
  WriteKind kind{"saved_models", 2, 700,
                 [](int n) {
                   return std::pair<std::string, std::string>(
                       "saved_models_add",
                       json{{"input",
                             {{"providerId", "prov"}, {"modelId", "m-" + std::to_string(n)},
                              {"displayName", "Model " + std::to_string(n)}, {"modality", "text"},
                              {"referenceImage", false}, {"referenceAudio", false},
                              {"acceptsFileAttachments", n % 2 == 0}}}}
                           .dump());
                 },
                 [](const DevServerProcess& server, const Acked& acked, const fs::path&) {
                   // Presence is what counts here: models stored without an answer are allowed,
                   // and the fields are not compared.
                   auto ids = ids_of(ok_value(server.invoke("saved_models_list", "{}"), "saved_models_list"));
                   for (const auto& [n, dto] : acked) {
                     EXPECT_TRUE(ids.count(dto["id"].get<std::string>())) << "acknowledged model " << n << " is gone";
                   }
                 }};
  run(kind, kCycles);
}

// The whole object can be rebuilt from n. The letter repeats every 26 writes (0 and 26 both give
// 'a'), so n is stored beside it to tell them apart.
json studio_state(int n) { return json{{"n", n}, {"filler", std::string(20000, static_cast<char>('a' + n % 26))}}; }

TEST_F(KillDuringWrites, Scenarios) {
  WriteKind kind{"scenarios", 2, 700,
                 [](int n) {
                   return std::pair<std::string, std::string>(
                       "scenarios_save", json{{"input",
                                               {{"name", "S" + std::to_string(n)},
                                                {"tags", json::array({"kill", std::to_string(n)})},
                                                {"studioState", studio_state(n)}}}}
                                             .dump());
                 },
                 [](const DevServerProcess& server, const Acked& acked, const fs::path&) {
                   json list = ok_value(server.invoke("scenarios_list", "{}"), "scenarios_list");
                   // Scenarios name their id "scenario_id", unlike the other lists.
                   auto ids = ids_of(list, "scenario_id");
                   for (const auto& [n, dto] : acked) {
                     EXPECT_TRUE(ids.count(dto["scenario_id"].get<std::string>())) << "acknowledged scenario " << n << " is gone";
                   }
                   // Whatever is stored is whole.
                   for (const auto& row : list) {
                     const json& st = row["studio_state"];
                     // The type is checked before get<int>() is used below. The row is cut to 300
                     // characters because the filler alone has 20000.
                     ASSERT_TRUE(st.is_object() && st["n"].is_number()) << row.dump().substr(0, 300);
                     // Covers rows whose write got no answer too: such a row may be missing, but
                     // if it is there it must equal the state its own number produces.
                     EXPECT_EQ(st, studio_state(st["n"].get<int>()));
                   }
                 }};
  run(kind, kCycles);
}

// Same idea as studio_state, with 50000 letters; a payload mixed from two saves would not match
// its n.
json session_payload(int n) { return json{{"n", n}, {"variants", json::array({std::string(50000, static_cast<char>('a' + n % 26))})}}; }

TEST_F(KillDuringWrites, RecentSession) {
  // One writer: the stored session is the last acknowledged one or newer.
  WriteKind kind{"recent_session", 1, 700,
                 [](int n) {
                   return std::pair<std::string, std::string>("recent_session_save",
                                                              json{{"payload", session_payload(n)}}.dump());
                 },
                 [](const DevServerProcess& server, const Acked& acked, const fs::path&) {
                   json loaded = ok_value(server.invoke("recent_session_load", "{}"), "recent_session_load");
                   // Before the first acknowledged save there may be no session to load, so
                   // nothing can be demanded.
                   if (acked.empty()) return;
                   ASSERT_TRUE(loaded.is_object() && loaded["n"].is_number()) << loaded.dump().substr(0, 300);
                   const int n = loaded["n"].get<int>();
                   // Say 12 was acknowledged and 13 was under way at the kill: 12 and 13 are both
                   // right, 11 is a loss. With two writers a lower number could be stored last,
                   // and this comparison would no longer hold.
                   EXPECT_GE(n, acked.rbegin()->first) << "an acknowledged session was lost";
                   EXPECT_EQ(loaded, session_payload(n));
                 }};
  run(kind, kCycles);
}

// 524288 bytes, long enough for a kill to land in the middle of a write.
constexpr std::size_t kFileSize = 512 << 10;

// Every file in `folder` is whole: exactly the bytes of its write.
void expect_whole_files(const fs::path& folder, const char* prefix) {
  // A missing folder is no failure here, since the loop just does not run. Lost files are caught
  // by the callers, which look for each acknowledged one.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    // Fatal, so that stoi below sees a name with the expected start. For "b-12.bin" it gets
    // "12.bin" and stops at the point, giving 12.
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << "unexpected file " << e.path();
    int n = std::stoi(name.substr(std::string(prefix).size()));
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both half-megabyte
    // strings on a mismatch.
    EXPECT_TRUE(read_file(e.path()) == pattern(n, kFileSize)) << "partial or mixed file " << e.path();
  }
}

TEST_F(KillDuringWrites, BytesToDownloads) {
  WriteKind kind{"bytes", 2, 2500,
                 [](int n) {
                   // Each byte becomes up to three digits and a comma, so the request is several
                   // times the size of the file. The longer kill window of 2500 ms leaves time for
                   // some of these to finish.
                   return std::pair<std::string, std::string>(
                       "write_bytes_to_downloads", "{\"relativePath\":\"kill/b-" + std::to_string(n) +
                                                       ".bin\",\"bytes\":" + byte_array(pattern(n, kFileSize)) + "}");
                 },
                 [](const DevServerProcess&, const Acked& acked, const fs::path& data) {
                   for (const auto& [n, rel] : acked) {
                     // The answer is the path relative to the downloads folder. This finds lost
                     // files, and expect_whole_files then checks the content of all that are
                     // there, acknowledged or not.
                     EXPECT_TRUE(fs::exists(data / "downloads" / rel.get<std::string>())) << "acknowledged file " << n << " is gone";
                   }
                   expect_whole_files(data / "downloads" / "kill", "b-");
                 }};
  run(kind, kCycles);
}

TEST_F(KillDuringWrites, RemoteDownloads) {
  // Every download fetches the same file; a slow body widens the window.
  fakes::Script blob;
  blob.method = "GET";
  blob.path = "/blob";
  blob.body = pattern(0, kFileSize);
  blob.headers["Content-Type"] = "application/octet-stream";
  // Scripted before run() so that the first download already finds the file.
  fake_->script(blob);
  const std::string url = fake_->base_url() + "/blob";
  // url is captured by value, so the writer threads hold no reference to a local of the test.
  WriteKind kind{"downloads", 2, 2500,
                 [url](int n) {
                   return std::pair<std::string, std::string>(
                       "download_url_to_downloads",
                       json{{"url", url}, {"relativePath", "dl/d-" + std::to_string(n) + ".bin"}}.dump());
                 },
                 [](const DevServerProcess&, const Acked& acked, const fs::path& data) {
                   for (const auto& [n, rel] : acked) {
                     EXPECT_TRUE(fs::exists(data / "downloads" / rel.get<std::string>())) << "acknowledged download " << n << " is gone";
                   }
                   std::error_code ec;
                   for (const auto& e : fs::directory_iterator(data / "downloads" / "dl", ec)) {
                     // The expected bytes are those of pattern(0) whatever the number in the file
                     // name, since all downloads have one source. A download without an answer may
                     // be absent, but not present in part.
                     EXPECT_TRUE(read_file(e.path()) == pattern(0, kFileSize)) << "partial download " << e.path();
                   }
                 }};
  run(kind, kCycles);
}

}  // namespace
}  // namespace lumora::faults
