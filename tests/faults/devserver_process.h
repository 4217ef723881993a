#pragma once
// The real lumora-devserver as a child process, driven over loopback HTTP,
// for tests that kill it mid-write and start it again on the same data.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumora::faults {

using json = nlohmann::json;

class DevServerProcess {
 public:
  // Starts the server on `data_dir` and waits for its "listening on" line.
  // `extra` are further command-line options. Check running() after.
  DevServerProcess(const std::filesystem::path& data_dir, const std::filesystem::path& settings_file,
                   std::vector<std::string> extra = {});
  ~DevServerProcess();
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  bool running() const { return pid_ > 0 && port_ > 0; }
  int port() const { return port_; }
  int pid() const { return pid_; }
  // What the server printed before it listened (or why it did not).
  const std::string& output() const { return output_; }

  // SIGKILL, then reaps the process.
  void kill9();

  // One command over the bridge: the whole {"ok": …} answer, or nothing when
  // the connection failed (the server was killed meanwhile). `args_text` is
  // the argument object as JSON text. Safe from any thread.
  std::optional<json> invoke(const std::string& cmd, const std::string& args_text) const;

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string output_;
};

inline constexpr const char* kToken = "fault-suite-token";

// The value of an {"ok": true} answer; fails the calling test otherwise.
json ok_value(const std::optional<json>& answer, const std::string& what);

// Files below `dir` whose names mark them as temporaries or leftovers of an
// interrupted write: ".lu-tmp-*", journals, "*.tmp", "*.part", "*~".
std::vector<std::filesystem::path> leftover_files(const std::filesystem::path& dir);

// "ok" from SQLite's integrity check of `db`, or what it found.
std::string integrity_check(const std::filesystem::path& db);

// A settings file pointing every provider and cloud address at `origin`.
void write_settings(const std::filesystem::path& file, const std::string& origin);

}  // namespace lumora::faults
