#include "cli/progress.h"

#include <cmath>

namespace lumora::cli {

namespace {
constexpr int kBarWidth = 24;
constexpr auto kPlainEvery = std::chrono::seconds(5);
}  // namespace

Progress::Progress(std::FILE* out, bool terminal, std::size_t total)
    : out_(out), terminal_(terminal), total_(total), start_(std::chrono::steady_clock::now()), last_(start_) {}

std::string Progress::clock_text(double seconds) {
  const long s = seconds < 0 ? 0 : static_cast<long>(std::lround(seconds));
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

std::string Progress::line(std::size_t done, std::size_t failed) const {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = elapsed > 0 ? done / elapsed : 0;
  char buf[160];
  std::string out;
  if (terminal_) {
    const int filled = total_ ? static_cast<int>(kBarWidth * done / total_) : kBarWidth;
    out = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
  }
  std::snprintf(buf, sizeof buf, "%zu/%zu", done, total_);
  out += buf;
  if (failed) out += " (" + std::to_string(failed) + " failed)";
  std::snprintf(buf, sizeof buf, "  %.1f/s", rate);
  out += buf;
  if (done < total_ && rate > 0) out += "  " + clock_text((total_ - done) / rate) + " left";
  else out += "  " + clock_text(elapsed);
  return out;
}

void Progress::show(std::size_t done, std::size_t failed, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (terminal_) {
    std::fprintf(out_, "\r\033[K%s", line(done, failed).c_str());
  } else {
    if (done == last_done_ || (!force && now - last_ < kPlainEvery)) return;
    std::fprintf(out_, "lumora: %s\n", line(done, failed).c_str());
  }
  last_ = now;
  last_done_ = done;
  std::fflush(out_);
}

void Progress::finish(std::size_t done, std::size_t failed) {
  show(done, failed, true);
  if (terminal_) std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace lumora::cli
