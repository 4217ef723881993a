// One application instance on a data directory, for the race of two started
// together: runs the setup step, stores a provider whose key is "sk-NAME",
// waits until the other instance has stored its own, then decrypts every
// stored key. Two instances that each made a master key, or that both ran
// the migrations, fail here.
//
//   lumora_instance_probe DATA_DIR NAME
//
// Exit 0 when every key decrypts to what was stored; else 1 with the reason
// on standard error.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "commands/command_table.h"
#include "db/provider_access.h"

namespace {

using lumora::json;

int failed(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

lumora::Result<json> call(const lumora::Dispatcher& d, const char* name, const json& args) {
  lumora::Result<json> out = lumora::fail("no answer");
  d.invoke(name, args, [&out](lumora::Result<json> r) { out = std::move(r); });  // synchronous commands
  if (!out) return out;
  // Lists come back as JSON text for the transports; read them as a tree.
  return lumora::json_text::parse(lumora::json_text::to_text(*out));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return failed("usage: lumora_instance_probe DATA_DIR NAME");
  const std::string name = argv[2];
  auto state = lumora::setup_app_state(argv[1], lumora::BuildSettings::defaults());
  if (!state) return failed(state.error());
  lumora::Dispatcher d(*state, lumora::command_table());

  auto saved = call(d, "providers_upsert",
                    {{"input", {{"name", name}, {"providerKind", "openai"}, {"apiKey", "sk-" + name}}}});
  if (!saved) return failed("providers_upsert: " + saved.error());

  json rows;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    auto listed = call(d, "providers_list", json::object());
    if (!listed) return failed("providers_list: " + listed.error());
    rows = std::move(*listed);
    // The other's row counts once its key is stored too (the row and its
    // key are two writes).
    if (rows.size() >= 2 && rows[0].value("has_api_key", false) && rows[1].value("has_api_key", false)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < give_up);
  if (rows.size() != 2) return failed("the other instance's provider never appeared");
  for (const auto& row : rows) {
    if (!row.value("has_api_key", false)) return failed("the provider " + row.value("name", "") + " has no key");
  }

  for (const auto& row : rows) {
    auto guard = (*state)->db.lock();
    if (!guard) return failed(guard.error());
    auto access = lumora::db::read_provider_access(*guard, (*state)->data_dir, row["id"].get<std::string>());
    if (!access) return failed("key of " + row["name"].get<std::string>() + ": " + access.error());
    if (access->key != "sk-" + row["name"].get<std::string>()) {
      return failed("key of " + row["name"].get<std::string>() + " read back as " +
                    (access->key ? "\"" + *access->key + "\"" : std::string("no key")));
    }
  }
  return 0;
}
