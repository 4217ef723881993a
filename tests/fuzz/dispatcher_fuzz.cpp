// The dispatcher entry point as the bridge calls it: command name and
// argument text in, one answer out, on a fresh state in a scratch data
// directory. Every provider address points at a loopback port that refuses
// connections, so network commands fail fast and nothing leaves the machine.
//
// Input: one command per line, "name" then a space then the argument text.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "base/json_text.h"
#include "commands/command_table.h"
#include "fuzz_check.h"

namespace fs = std::filesystem;
using lumora::json;

namespace {

// Commands that start a process or fetch an address taken from their
// arguments stay out: the first would open windows, the second could reach
// any host.
const std::set<std::string_view> kLeftOut = {"open_data_folder", "download_url_to_downloads"};

constexpr std::size_t kMaxCommands = 8;

// A bound socket that never listens: connecting to it is refused at once,
// and no other process can take the port while it is held.
struct RefusingPort {
  int fd = -1;
  int port = 0;
  RefusingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
    }
  }
};

struct Harness {
  fs::path root;
  RefusingPort refusing;
  lumora::BuildSettings settings = lumora::BuildSettings::defaults();
  std::vector<lumora::Command> table = lumora::command_table();

  Harness() {
    // In memory where the system has it: every commit syncs, and syncing a
    // disk costs more than the command under test.
    std::string tmpl = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/lumora-fuzz-dispatch-XXXXXX";
    root = ::mkdtemp(tmpl.data());
    std::string base = "http://127.0.0.1:" + std::to_string(refusing.port);
    for (std::string* s : {&settings.openaiBase, &settings.openrouterBase, &settings.xaiBase, &settings.deepseekBase,
                           &settings.mistralBase, &settings.groqBase, &settings.perplexityBase,
                           &settings.anthropicBase, &settings.geminiBase, &settings.cohereListBase,
                           &settings.cohereChatBase, &settings.cloudApiBase, &settings.updateFeedUrl,
                           &settings.privacyPolicyUrl, &settings.makerSiteUrl}) {
      *s = base + "/v1";
    }
    settings.falModelSearchUrl = base + "/fal/v1/models?limit=100&status=active";
    settings.falRunBase = base + "/fal-run/";
    settings.signInHostAliases = {"127.0.0.1"};
    settings.signInCanonicalHost = "127.0.0.1";
  }
};

Harness& harness() {
  static Harness h;
  return h;
}

// False for calls left out. read_file_bytes reads only files of the scratch
// folder, its path taken relative to it (`args` is rewritten): a path the
// fuzzer makes up could name a device or a huge file of the machine.
bool allowed(std::string_view name, std::string& args, const fs::path& root) {
  if (kLeftOut.count(name)) return false;
  if (name == "read_file_bytes") {
    json a = json::parse(args, nullptr, false);
    if (!a.is_object() || !a["path"].is_string()) return true;  // refused while decoding
    std::string p = a["path"].get<std::string>();
    if (p.empty() || p[0] == '/' || p.find("..") != std::string::npos) return false;
    a["path"] = (root / p).string();
    args = a.dump();
  }
  return true;
}

// API keys given in the input, long enough that finding one in an answer
// cannot be chance.
void collect_keys(const json& v, std::vector<std::string>& out) {
  if (v.is_object()) {
    for (const auto& [k, item] : v.items()) {
      if (k == "apiKey" && item.is_string() && item.get<std::string>().size() >= 8) out.push_back(item.get<std::string>());
      collect_keys(item, out);
    }
  } else if (v.is_array()) {
    for (const auto& item : v) collect_keys(item, out);
  }
}

std::size_t occurrences(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

std::string answer_text(const lumora::Result<json>& r) {
  if (!r) return r.error();
  return lumora::json_text::to_text(*r);
}

// `input` is the call's own text: a word the caller wrote may come back in an
// echo of it (an unknown command's name) without being a leak.
void check_answer(const lumora::Result<json>& r, std::string_view input) {
  if (r) {
    std::string text = lumora::json_text::to_text(*r);
    FUZZ_CHECK(!json::parse(text, nullptr, false).is_discarded(), "an answer is not JSON");
    return;
  }
  const std::string& m = r.error();
  FUZZ_CHECK(!m.empty(), "an empty error message");
  // A message may echo bytes it was given (an unknown command's name); the
  // transports write it with invalid sequences replaced.
  std::string sent;
  lumora::json_text::append_string(sent, m);
  FUZZ_CHECK(json::parse(sent, nullptr, false).is_string(), "an error message the transports cannot send");
  for (std::string_view leak : {"std::", "basic_string", "nlohmann", "[json.exception"}) {
    FUZZ_CHECK(occurrences(m, leak) <= occurrences(input, leak), "an error message shows a C++ type or library name");
  }
}

// Hard links to the database and the master key inside the downloads
// folder, as another program could leave them: a read through one must
// never answer their bytes. Made once the files exist.
void plant_hard_links(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir / "downloads", ec);
  fs::create_hard_link(dir / ".lu_master_key", dir / "downloads" / "key-link", ec);
  fs::create_hard_link(dir / "lumora.db", dir / "downloads" / "db-link", ec);
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void check_private_files(const lumora::Result<json>& r, const fs::path& dir) {
  if (!r || !r->is_binary()) return;
  const auto& bytes = r->get_binary();
  const std::string got(bytes.begin(), bytes.end());
  for (const char* name : {".lu_master_key", "lumora.db"}) {
    const std::string secret = file_bytes(dir / name);
    FUZZ_CHECK(secret.empty() || got != secret, "a read answered a private file's bytes");
  }
}

void check_no_leftovers(const fs::path& dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    FUZZ_CHECK(name.rfind(".lu-tmp-", 0) != 0, "a temporary file was left behind");
    FUZZ_CHECK(!name.ends_with("-journal"), "a database journal was left behind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness& h = harness();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string_view, std::string>> calls;
  for (std::size_t pos = 0; pos < input.size() && calls.size() < kMaxCommands;) {
    std::size_t nl = std::min(input.find('\n', pos), input.size());
    std::string_view line = input.substr(pos, nl - pos);
    std::size_t sp = std::min(line.find(' '), line.size());
    std::string_view name = line.substr(0, sp);
    std::string args(sp < line.size() ? line.substr(sp + 1) : std::string_view());
    if (!allowed(name, args, h.root)) return 0;
    calls.emplace_back(name, args);
    pos = nl + 1;
  }

  std::vector<std::string> keys;
  for (const auto& [name, args] : calls) collect_keys(json::parse(args, nullptr, false), keys);
  std::erase_if(keys, [&](const std::string& k) { return occurrences(input, k) != 1; });

  // A new folder each time: an answered task may still be letting go of the
  // previous state.
  // "data" always names the current one, for paths given to read_file_bytes.
  static unsigned round = 0;
  const fs::path dir = h.root / ("data-" + std::to_string(round++));
  std::error_code ec;
  fs::remove(h.root / "data", ec);
  fs::create_directory_symlink(dir.filename(), h.root / "data", ec);
  // The one-time import from the system's credential store counts as done:
  // asking a Secret Service that is not there costs a quarter of a second.
  fs::create_directories(dir, ec);
  { std::ofstream(dir / ".keyring_migrated") << "1"; }
  {
    auto state = lumora::setup_app_state(dir, h.settings);
    FUZZ_CHECK(state.ok(), "setup failed");
    lumora::Dispatcher dispatcher(std::move(*state), h.table);
    for (const auto& [name, args] : calls) {
      plant_hard_links(dir);
      std::promise<lumora::Result<json>> answered;
      auto answer = answered.get_future();
      int calls_of_reply = 0;
      dispatcher.invoke_text(name, args, [&answered, &calls_of_reply](lumora::Result<json> r) {
        FUZZ_CHECK(++calls_of_reply == 1, "a command answered twice");
        answered.set_value(std::move(r));
      });
      FUZZ_CHECK(answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready, "a command never answered");
      auto r = answer.get();
      check_answer(r, input);
      check_private_files(r, dir);
      std::string text = answer_text(r);
      for (const auto& k : keys) FUZZ_CHECK(text.find(k) == std::string::npos, "an answer carries an API key");
    }
    // Whatever came before, the store still answers.
    std::promise<bool> listed;
    dispatcher.invoke_text("providers_list", "{}", [&listed](lumora::Result<json> r) { listed.set_value(r.ok()); });
    FUZZ_CHECK(listed.get_future().get(), "the store stopped answering");
  }
  check_no_leftovers(dir);
  fs::remove_all(dir, ec);
  return 0;
}
