#pragma once
// Files checked by Debian's python3 and the readers it has installed
// (openpyxl, junitparser, zipfile): the script runs on a path, and what it
// prints (JSON) is the answer.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json_text.h"

namespace lumora::testing {

inline constexpr const char* kPython = "/usr/bin/python3";

inline int run_shell(const std::string& command, std::string& out) {
  out.clear();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether `module` imports; the tests that need it skip otherwise.
inline bool python_has(const std::string& module) {
  std::string out;
  return run_shell(std::string(kPython) + " -c 'import " + module + "' 2>/dev/null", out) == 0;
}

// Runs `script` (written next to `file`) on `file` and parses what it printed.
inline json run_python(const std::filesystem::path& file, const std::string& script) {
  const auto script_path = file.parent_path() / "check.py";
  std::ofstream(script_path) << script;
  std::string out;
  const int rc = run_shell(std::string(kPython) + " '" + script_path.string() + "' '" + file.string() + "' 2>&1", out);
  EXPECT_EQ(rc, 0) << out;
  auto parsed = json::parse(out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << out;
  return parsed;
}

}  // namespace lumora::testing
