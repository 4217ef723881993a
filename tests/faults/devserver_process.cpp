/*
 * Runs the devserver as a child process and gives tests the means to talk to it, kill it and
 * inspect what it left on disk. The constructor forks, then reads the child's output until the
 * port is known; invoke posts commands to that port, and kill9 ends the child and waits for it.
 * The free functions work without the process: ok_value unpacks an answer, leftover_files and
 * integrity_check look at the data directory, and write_settings must have written its file before
 * a server is started with it.
 */
#include "devserver_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace lumora::faults {

DevServerProcess::DevServerProcess(const std::filesystem::path& data_dir, const std::filesystem::path& settings_file,
                                   std::vector<std::string> extra) {
  int out[2];
  // On failure pid_ and port_ keep their initial values, so running() is false. O_CLOEXEC closes
  // both pipe ends at exec; the copies dup2 makes on 1 and 2 do not inherit the flag and stay
  // open.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv_text = {LUMORA_DEVSERVER_PATH, "--data-dir", data_dir.string(),
                                        "--token", kToken, "--settings", settings_file.string()};
  for (auto& e : extra) argv_text.push_back(std::move(e));
  std::vector<char*> argv;
  // The pointers are taken after the last push_back, because growing argv_text would move the
  // strings and leave them dangling.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Between fork and exec the child makes plain system calls alone, as other threads may have held
  // locks at the fork. If exec fails, _exit closes the child's pipe ends and the parent's read
  // loop ends without a port.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The first line names the port; read until it has come or the pipe ends.
  char buf[512];
  static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+))");
  while (port_ == 0) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    // Output is gathered and searched as a whole, since a single read may stop before the line has
    // arrived.
    output_.append(buf, static_cast<std::size_t>(n));
    std::smatch m;
    if (std::regex_search(output_, m, listening)) port_ = std::stoi(m[1]);
  }
  // Later output is not read; the server writes only its start-up lines.
  ::close(out[0]);
}

DevServerProcess::~DevServerProcess() { kill9(); }

void DevServerProcess::kill9() {
  // This check makes a second call harmless, and it matters for more than that: kill() with -1
  // would signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Once reaped, the number may be given to another process, so it must be forgotten. port_ is
  // kept, and a late invoke simply finds nobody listening.
  pid_ = -1;
}

std::optional<json> DevServerProcess::invoke(const std::string& cmd, const std::string& args_text) const {
  // A client per call means threads share nothing but port_, which kill9 does not touch; that is
  // what lets a test kill the server while other threads are in here.
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5);
  client.set_read_timeout(120);
  client.set_write_timeout(120);
  // args_text is pasted in unchecked and must be valid JSON, while cmd is quoted by dump().
  std::string body = "{\"cmd\":" + json(cmd).dump() + ",\"args\":" + args_text + "}";
  auto res = client.Post("/__bridge/invoke", {{"Authorization", std::string("Bearer ") + kToken}}, body,
                         "application/json");
  if (!res || res->status != 200) return std::nullopt;
  // Parsing without exceptions turns a body cut short into "no answer", the same as a broken
  // connection.
  json answer = json::parse(res->body, nullptr, false);
  if (answer.is_discarded()) return std::nullopt;
  return answer;
}

json ok_value(const std::optional<json>& answer, const std::string& what) {
  if (!answer) {
    ADD_FAILURE() << what << ": no answer";
    return nullptr;
  }
  // The failure is recorded without stopping the test, and the caller goes on with null, so it
  // must cope with that value.
  if (!(*answer)["ok"].get<bool>()) {
    ADD_FAILURE() << what << ": " << answer->dump();
    return nullptr;
  }
  return (*answer)["value"];
}

std::vector<std::filesystem::path> leftover_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  // The error_code forms keep a missing directory from throwing; it yields an empty list. An error
  // midway ends the walk with what was found so far.
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(".lu-tmp-", 0) == 0 || name.ends_with("-journal") || name.ends_with(".tmp") ||
        name.ends_with(".part") || name.ends_with("~")) {
      found.push_back(it->path());
    }
  }
  return found;
}

std::string integrity_check(const std::filesystem::path& db) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // The message belongs to the connection, so it is copied before the close.
    std::string m = raw ? sqlite3_errmsg(raw) : "cannot open";
    sqlite3_close(raw);
    return m;
  }
  std::string result;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
    // A sound database gives the single row "ok"; otherwise each problem is a row, joined with ";
    // ". If no row comes at all the result is empty, which also differs from "ok".
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!result.empty()) result += "; ";
      result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
  } else {
    result = sqlite3_errmsg(raw);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  return result;
}

void write_settings(const std::filesystem::path& file, const std::string& origin) {
  // Each service gets its own path prefix on the one origin. OpenRouter's ends in "/api/v1", so
  // its chat path has the ending that selects that dialect in the fakes.
  json s{{"openaiBase", origin + "/oa/v1"},        {"openrouterBase", origin + "/or/api/v1"},
         {"xaiBase", origin + "/xai/v1"},          {"deepseekBase", origin + "/ds/v1"},
         {"mistralBase", origin + "/mi/v1"},       {"groqBase", origin + "/gq/openai/v1"},
         {"perplexityBase", origin + "/px"},       {"anthropicBase", origin + "/an/v1"},
         {"geminiBase", origin + "/gm/v1beta"},    {"cohereListBase", origin + "/co/v1"},
         {"cohereChatBase", origin + "/co/v2"},    {"falModelSearchUrl", origin + "/fal/v1/models?limit=100&status=active"},
         {"falRunBase", origin + "/fal-run/"},     {"cloudApiBase", origin + "/cloud/v1/lumora"},
         {"updateFeedUrl", origin + "/updater/latest.json"}};
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(file) << s.dump();
}

}  // namespace lumora::faults
