#include "runs/jsonl_cases.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/utf8.h"
#include "runs/case_grid.h"
#include "runs/page_json.h"
#include "runs/page_text.h"

namespace lumora::runs {
namespace {

struct Member {
  std::string key;
  enum Kind { Null, Text, Number, Bool, Nested } kind = Null;
  std::string text;
};

// A strict reader of one line's JSON object. Values nested inside a member
// are checked but not kept; their depth costs a stack of bytes, not calls.
class LineReader {
 public:
  explicit LineReader(std::string_view s) : s_(s) {}

  std::optional<std::vector<Member>> object() {
    space();
    if (!eat('{')) return std::nullopt;
    std::vector<Member> members;
    std::map<std::string, std::size_t, std::less<>> place;
    space();
    if (!eat('}')) {
      do {
        Member m;
        space();
        if (!string(&m.key)) return std::nullopt;
        space();
        if (!eat(':')) return std::nullopt;
        space();
        if (!member_value(m)) return std::nullopt;
        // A repeated key keeps its first place and takes the last value.
        auto [same, fresh] = place.try_emplace(m.key, members.size());
        if (fresh) {
          members.push_back(std::move(m));
        } else {
          members[same->second].kind = m.kind;
          members[same->second].text = std::move(m.text);
        }
        space();
      } while (eat(','));
      if (!eat('}')) return std::nullopt;
    }
    space();
    if (i_ != s_.size()) return std::nullopt;
    return members;
  }

 private:
  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  bool member_value(Member& m) {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') return m.kind = Member::Text, string(&m.text);
    if (c == '{' || c == '[') return m.kind = Member::Nested, nested();
    if (word("true")) return m.kind = Member::Bool, m.text = "true", true;
    if (word("false")) return m.kind = Member::Bool, m.text = "false", true;
    if (word("null")) return m.kind = Member::Null, true;
    const std::size_t start = i_;
    if (!number()) return false;
    m.kind = Member::Number;
    m.text = number_text(number_of_text(s_.substr(start, i_ - start)));
    return true;
  }

  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool number() {
    eat('-');
    if (!eat('0') && !digits()) return false;
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  int hex4() {
    if (s_.size() - i_ < 4) return -1;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_ + k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    i_ += 4;
    return v;
  }

  // A string at the cursor; null `out` only checks it.
  bool string(std::string* out) {
    if (!eat('"')) return false;
    std::uint32_t high = 0;  // a \u high surrogate waiting for its low half
    auto flush = [&] {
      if (high && out) append_utf8(*out, kReplacementChar);
      high = 0;
    };
    for (;;) {
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x20) return false;
      if (c == '"') {
        ++i_;
        flush();
        return true;
      }
      if (c != '\\') {
        flush();
        const std::size_t end = s_.find_first_of("\"\\", i_);
        const std::size_t stop = end == std::string_view::npos ? s_.size() : end;
        for (std::size_t k = i_; k < stop; ++k) {
          if (static_cast<unsigned char>(s_[k]) < 0x20) return false;
        }
        if (out) out->append(s_.substr(i_, stop - i_));
        i_ = stop;
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      if (e == 'u') {
        const int cp = hex4();
        if (cp < 0) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF && high) {
          if (out) append_utf8(*out, 0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00));
          high = 0;
          continue;
        }
        flush();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          high = cp;
        } else if (out) {
          append_utf8(*out, cp);
        }
        continue;
      }
      flush();
      const char* simple = nullptr;
      switch (e) {
        case '"': simple = "\""; break;
        case '\\': simple = "\\"; break;
        case '/': simple = "/"; break;
        case 'b': simple = "\b"; break;
        case 'f': simple = "\f"; break;
        case 'n': simple = "\n"; break;
        case 'r': simple = "\r"; break;
        case 't': simple = "\t"; break;
        default: return false;
      }
      if (out) out->append(simple);
    }
  }

  bool scalar() {
    if (i_ < s_.size() && s_[i_] == '"') return string(nullptr);
    return word("true") || word("false") || word("null") || number();
  }

  // An array or object at the cursor, checked without recursion.
  bool nested() {
    std::vector<char> open;
    for (;;) {
      space();
      // Expecting a value: open a container, or read a scalar.
      if (eat('{')) {
        space();
        if (!eat('}')) {
          open.push_back('{');
          if (!key()) return false;
          continue;
        }
      } else if (eat('[')) {
        space();
        if (!eat(']')) {
          open.push_back('[');
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: a comma, or close containers.
      for (;;) {
        if (open.empty()) return true;
        space();
        if (eat(',')) {
          if (open.back() == '{' && !key()) return false;
          break;
        }
        if (!eat(open.back() == '{' ? '}' : ']')) return false;
        open.pop_back();
      }
    }
  }
  bool key() {
    space();
    if (!string(nullptr)) return false;
    space();
    return eat(':');
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

void script_key_order(std::vector<Member>& members) {
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    const bool ia = is_index_name(a.key), ib = is_index_name(b.key);
    if (ia && ib) return index_name_less(a.key, b.key);
    return ia && !ib;
  });
}

}  // namespace

std::string line_not_an_object_message(std::uint64_t line) {
  return "Line " + std::to_string(line) + " is not a JSON object.";
}

std::string bad_json_value_message(std::uint64_t line, std::string_view key) {
  return "Line " + std::to_string(line) + ": the value of \"" + std::string(key) +
         "\" is not text, a number or true/false.";
}

Result<CaseTable> jsonl_table(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  CaseTable table;
  std::map<std::string, std::size_t, std::less<>> column_at;
  std::uint64_t count = 0;
  std::uint64_t line_number = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = trim_space(text.substr(at, end - at));
    at = end + 1;
    ++line_number;
    if (line.empty()) continue;
    auto members = LineReader(line).object();
    if (!members) return fail(line_not_an_object_message(line_number));
    script_key_order(*members);
    Values values;
    for (auto& m : *members) {
      std::string key(trim_space(m.key));
      if (key.empty()) return fail(empty_header_message(column_at.size() + 1));
      if (m.kind == Member::Nested) return fail(bad_json_value_message(line_number, key));
      if (column_at.try_emplace(key, table.columns.size()).second) table.columns.push_back(key);
      set_value(values, std::move(key), std::move(m.text));
    }
    if (++count > kMaxCaseRows) continue;
    std::stable_sort(values.begin(), values.end(), [&](const auto& a, const auto& b) {
      return column_at.find(a.first)->second < column_at.find(b.first)->second;
    });
    table.rows.push_back({"r" + std::to_string(count), std::move(values)});
  }
  if (table.columns.empty() && table.rows.empty()) return fail(std::string(kNoHeader));
  if (count > kMaxCaseRows) return fail(too_many_rows_message(count));
  return table;
}

}  // namespace lumora::runs
