/*
 * Supplies the fixture that the store tests derive from, along with a temporary directory, a
 * credential store held in memory and a file reader. open() builds the database, the HTTP client,
 * the shared state and the dispatcher in that order, since the later ones take the earlier. call()
 * then sends argument text through the dispatcher, and ok() and error() wrap it, recording a test
 * failure when the outcome is the opposite one. The helpers use the dispatcher unchecked, so
 * open() must have succeeded first.
 */
#pragma once
// A real data directory in /tmp with a migrated database, and a dispatcher
// over the real command table, called the way the bridge calls it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "commands/command_table.h"
#include "app/dispatcher.h"
#include "crypto/credential_store.h"
#include "db/init.h"

namespace lumora::testing {

// Owns the directory and deletes it at the end. Copying is disabled because two owners would both
// delete it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable string and not
    // a literal.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The form with an error code does not throw for a failed removal, which would end the program
    // if it left a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class FakeCredentialStore final : public CredentialStore {
 public:
  // std::less<> lets find() take the string_view directly, without building a string for each
  // lookup.
  std::map<std::string, std::string, std::less<>> entries;
  int reads = 0;
  std::optional<std::string> read(std::string_view account) override {
    ++reads;
    auto it = entries.find(account);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  void remove(std::string_view account) override {
    auto it = entries.find(account);
    if (it != entries.end()) entries.erase(it);
  }
};

// Reads bytes unchanged. A file that cannot be opened gives an empty string, not an error.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  // May be called again within a test: the old dispatcher goes first, and the same database file
  // is then reopened with its contents. Extra commands are added after the regular table.
  void open(std::vector<Command> extra = {}) {
    dispatcher_.reset();
    FakeCredentialStore none;
    auto conn = db::init_db(dir_.path() / "lumora.db", &none);
    ASSERT_TRUE(conn.ok()) << conn.error();
    auto client = http::Client::create();
    ASSERT_TRUE(client.ok()) << client.error();
    auto state = std::make_shared<AppState>(BuildSettings::defaults(), dir_.path(), std::move(*conn), std::move(*client));
    auto table = command_table();
    for (auto& c : extra) table.push_back(std::move(c));
    dispatcher_ = std::make_unique<Dispatcher>(state, std::move(table));
  }

  // Invokes a synchronous command from its JSON argument text.
  Result<json> call(std::string_view cmd, std::string_view args = "{}") {
    std::optional<Result<json>> answer;
    // The callback writes to a local variable, so a command that answers after invoke_text has
    // returned must not be called this way.
    dispatcher_->invoke_text(cmd, args, [&](Result<json> r) { answer.emplace(std::move(r)); });
    if (!answer) return fail("no synchronous answer");
    if (!answer->ok()) return std::move(*answer);
    // Through the text a transport sends, so raw and binary values read back.
    return json::parse(json_text::to_text(**answer));
  }

  json ok(std::string_view cmd, std::string_view args = "{}") {
    auto r = call(cmd, args);
    EXPECT_TRUE(r.ok()) << cmd << " " << args << " -> " << r.error();
    return r.ok() ? *r : json();
  }

  std::string error(std::string_view cmd, std::string_view args = "{}") {
    auto r = call(cmd, args);
    EXPECT_FALSE(r.ok()) << cmd << " " << args << " unexpectedly answered " << (r.ok() ? r->dump() : "");
    return r.ok() ? std::string() : r.error();
  }

  sqlite3* raw_db() {
    auto guard = dispatcher_->state().db.lock();
    // The lock ends on return, so the caller uses the pointer without holding it.
    return guard.ok() ? guard->db() : nullptr;  // tests run single-threaded
  }

  json add_provider(const std::string& name, const std::string& kind = "openai", const std::string& key = "") {
    json input{{"name", name}, {"providerKind", kind}};
    if (!key.empty()) input["apiKey"] = key;
    return ok("providers_upsert", json{{"input", input}}.dump());
  }

  // Declared before the dispatcher and so destroyed after it: the database is let go before its
  // directory is deleted.
  TempDir dir_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace lumora::testing
