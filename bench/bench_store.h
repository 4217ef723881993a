#pragma once
// A scratch data directory with a migrated database and the real command
// table, called with JSON text the way a transport calls it.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "crypto/credential_store.h"
#include "db/init.h"

namespace lumora::bench {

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
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  // The answer's text, or "ERROR " and the message.
  std::string call(std::string_view cmd, std::string_view args) {
    std::string out;
    dispatcher->invoke_text(cmd, args, [&](Result<json> r) {
      out = r ? json_text::to_text(std::move(*r)) : "ERROR " + r.error();
    });
    return out;
  }

  // A failure ends the benchmark: a figure over a failed call means nothing.
  std::string must_call(std::string_view cmd, std::string_view args) {
    std::string out = call(cmd, args);
    if (out.starts_with("ERROR")) std::abort();
    return out;
  }
};

}  // namespace lumora::bench
