#pragma once
// Progress on standard error: a bar redrawn in place when it is a terminal
// ("[#####-----] 12/40  3.1/s  0:09 left"), otherwise a plain line at most
// every few seconds, so CI logs stay short.

#include <chrono>
#include <cstdio>
#include <string>

namespace lumora::cli {

class Progress {
 public:
  Progress(std::FILE* out, bool terminal, std::size_t total);

  // Called from one thread (the runner's ticker) with the counts so far.
  void show(std::size_t done, std::size_t failed, bool force = false);
  // Ends the bar's line.
  void finish(std::size_t done, std::size_t failed);

  // "0:09", "12:05", "1:02:03".
  static std::string clock_text(double seconds);

 private:
  std::string line(std::size_t done, std::size_t failed) const;

  std::FILE* out_;
  bool terminal_;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  std::size_t last_done_ = static_cast<std::size_t>(-1);
};

}  // namespace lumora::cli
