#include "runs/delimited.h"

namespace lumora::runs {
namespace {

class GridBuilder {
 public:
  void end_field(std::string& field) {
    if (!field.empty()) row_.texts.emplace_back(row_.width, std::move(field));
    ++row_.width;
    field.clear();
  }
  void end_record() {
    row_.number = ++records_;
    grid_.push_back(std::move(row_));
    row_ = {};
  }
  bool record_open() const { return row_.width > 0; }
  Grid take() { return std::move(grid_); }

 private:
  Grid grid_;
  GridRow row_;
  std::uint64_t records_ = 0;
};

}  // namespace

Grid delimited_grid(std::string_view text, char delimiter) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  GridBuilder out;
  std::string field;
  bool quoted = false;
  bool started = false;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < n && text[i + 1] == '"') {
          field.push_back('"');
          i += 2;
        } else {
          quoted = false;
          ++i;
        }
        continue;
      }
      const std::size_t next = text.find('"', i);
      const std::size_t end = next == std::string_view::npos ? n : next;
      field.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = true;
      started = true;
      ++i;
    } else if (c == delimiter) {
      out.end_field(field);
      started = true;
      ++i;
    } else if (c == '\n' || c == '\r') {
      out.end_field(field);
      out.end_record();
      started = false;
      i += c == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
    } else {
      std::size_t j = i + 1;
      while (j < n && text[j] != delimiter && text[j] != '\n' && text[j] != '\r' && text[j] != '"') ++j;
      // A quote that interrupts an unquoted field belongs to it.
      if (j < n && text[j] == '"') ++j;
      field.append(text.substr(i, j - i));
      started = true;
      i = j;
    }
  }
  if (started || !field.empty() || out.record_open()) {
    out.end_field(field);
    out.end_record();
  }
  return out.take();
}

}  // namespace lumora::runs
