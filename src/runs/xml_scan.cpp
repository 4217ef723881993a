#include "runs/xml_scan.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "runs/page_text.h"

namespace lumora::runs {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_word(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where `name` ends when it starts at `at`, after an optional prefix
// ("x:"): the prefixed reading first, then the bare one; npos for none.
std::array<std::size_t, 2> name_ends(std::string_view xml, std::size_t at, std::string_view name) {
  std::array<std::size_t, 2> out{npos, npos};
  if (at < xml.size() && (is_word(xml[at]) && !(xml[at] >= '0' && xml[at] <= '9'))) {
    std::size_t k = at + 1;
    while (k < xml.size() && (is_word(xml[k]) || xml[k] == '.' || xml[k] == '-')) ++k;
    if (k < xml.size() && xml[k] == ':' && xml.substr(k + 1).starts_with(name)) out[0] = k + 1 + name.size();
  }
  if (xml.substr(at).starts_with(name)) out[1] = at + name.size();
  return out;
}

}  // namespace

std::size_t ElementScanner::next_gt(std::size_t from) {
  if (gt_from_ == npos || from < gt_from_ || (gt_ != npos && from > gt_)) {
    gt_from_ = from;
    gt_ = xml_.find('>', from);
  }
  return gt_;
}

std::pair<std::size_t, std::size_t> ElementScanner::next_close(std::size_t from) {
  if (close_from_ != npos && from >= close_from_ && (close_.first == npos || from <= close_.first)) return close_;
  close_from_ = from;
  close_ = {npos, npos};
  for (std::size_t at = xml_.find("</", from); at != npos; at = xml_.find("</", at + 1)) {
    for (std::size_t e : name_ends(xml_, at + 2, rule_.name)) {
      if (e != npos && e < xml_.size() && xml_[e] == '>') {
        close_ = {at, e + 1};
        return close_;
      }
    }
  }
  return close_;
}

std::optional<Element> ElementScanner::finish(std::size_t name_end, std::size_t attrs_from) {
  const std::size_t gt = next_gt(attrs_from);
  if (gt == npos) return std::nullopt;
  Element el;
  if (rule_.body == Body::None) {
    el.attrs = xml_.substr(name_end, gt - name_end);
    el.end = gt + 1;
    return el;
  }
  if (rule_.body == Body::Optional && gt > attrs_from && xml_[gt - 1] == '/') {
    el.attrs = xml_.substr(name_end, gt - 1 - name_end);
    el.end = gt + 1;
    return el;
  }
  const auto [close, close_end] = next_close(gt + 1);
  if (close == npos) return std::nullopt;
  el.attrs = xml_.substr(name_end, gt - name_end);
  el.body = xml_.substr(gt + 1, close - gt - 1);
  el.end = close_end;
  return el;
}

std::optional<Element> ElementScanner::match(std::size_t lt, std::size_t q) {
  std::optional<Element> el;
  if (!rule_.space_after_name) {
    if (q < xml_.size() && is_word(xml_[q])) return std::nullopt;
    if (rule_.body == Body::Span) {
      const auto [close, close_end] = next_close(q);
      if (close == npos) return std::nullopt;
      el.emplace();
      el->end = close_end;
    } else {
      el = finish(q, q);
    }
  } else if (const std::size_t sp = space_at(xml_, q)) {
    el = finish(q, q + sp);
  } else if (rule_.body == Body::Optional && xml_.substr(q).starts_with("/>")) {
    el.emplace();
    el->end = q + 2;
  } else if (q < xml_.size() && xml_[q] == '>') {
    const auto [close, close_end] = next_close(q + 1);
    if (close == npos) return std::nullopt;
    el.emplace();
    el->body = xml_.substr(q + 1, close - q - 1);
    el->end = close_end;
  }
  if (el) el->begin = lt;
  return el;
}

std::optional<Element> ElementScanner::next() {
  for (std::size_t lt = xml_.find('<', pos_); lt != npos; lt = xml_.find('<', lt + 1)) {
    for (std::size_t q : name_ends(xml_, lt + 1, rule_.name)) {
      if (q == npos) continue;
      if (auto el = match(lt, q)) {
        pos_ = el->end;
        return el;
      }
    }
  }
  pos_ = xml_.size();
  return std::nullopt;
}

std::optional<std::string_view> xml_attr(std::string_view attrs, std::string_view name) {
  for (std::size_t i = 0; i < attrs.size();) {
    const std::size_t sp = space_at(attrs, i);
    if (sp == 0) {
      ++i;
      continue;
    }
    const std::string_view rest = attrs.substr(i + sp);
    if (rest.starts_with(name) && rest.substr(name.size()).starts_with("=\"")) {
      const std::size_t from = i + sp + name.size() + 2;
      const std::size_t quote = attrs.find('"', from);
      if (quote != npos) return attrs.substr(from, quote - from);
    }
    i += sp;
  }
  return std::nullopt;
}

std::optional<std::string_view> xml_namespaced_id(std::string_view attrs) {
  for (std::size_t i = 0; i < attrs.size();) {
    const std::size_t sp = space_at(attrs, i);
    if (sp == 0) {
      ++i;
      continue;
    }
    std::size_t k = i + sp;
    while (k < attrs.size() && is_word(attrs[k])) ++k;
    if (k > i + sp && attrs.substr(k).starts_with(":id=\"")) {
      const std::size_t quote = attrs.find('"', k + 5);
      if (quote != npos) return attrs.substr(k + 5, quote - k - 5);
    }
    i += sp;
  }
  return std::nullopt;
}

Result<std::string> xml_text(std::string_view s) {
  std::string out;
  std::uint32_t high = 0;  // a decoded high surrogate waiting for its low half
  auto flush = [&] {
    if (high) append_utf8(out, kReplacementChar);
    high = 0;
  };
  auto put = [&](std::uint32_t cp) {
    if (high && cp >= 0xDC00 && cp <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00));
      high = 0;
      return;
    }
    flush();
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      high = cp;
    } else {
      append_utf8(out, cp);
    }
  };
  // A number's digits from `at`, up to `max` of them; returns their count.
  auto digits = [&](std::size_t at, int radix, std::size_t max, std::uint64_t& value) {
    std::size_t n = 0;
    value = 0;
    while (at + n < s.size() && n < max) {
      const int d = hex_digit(s[at + n]);
      if (d < 0 || d >= radix) break;
      value = std::min<std::uint64_t>(value * radix + d, 0x110000);
      ++n;
    }
    return n;
  };
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNamed{
      {{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}}};
  std::size_t plain = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    std::uint64_t code = 0;
    std::string_view named;
    if (s[i] == '&') {
      std::size_t n;
      if (s.substr(i).starts_with("&#x") && (n = digits(i + 3, 16, npos, code)) && s.substr(i + 3 + n).starts_with(";")) {
        len = n + 4;
      } else if (s.substr(i).starts_with("&#") && (n = digits(i + 2, 10, npos, code)) &&
                 s.substr(i + 2 + n).starts_with(";")) {
        len = n + 3;
      } else {
        for (const auto& [ref, text] : kNamed) {
          if (s.substr(i).starts_with(ref)) len = ref.size(), named = text;
        }
      }
    } else if (s[i] == '_' && s.substr(i).starts_with("_x") && digits(i + 2, 16, 4, code) == 4 &&
               s.substr(i + 6).starts_with("_")) {
      len = 7;
    }
    if (len == 0) {
      ++i;
      continue;
    }
    if (i > plain) {
      flush();
      out.append(s.substr(plain, i - plain));
    }
    if (!named.empty()) {
      flush();
      out.append(named);
    } else if (code > 0x10FFFF) {
      return fail("a character reference is past U+10FFFF");
    } else {
      put(static_cast<std::uint32_t>(code));
    }
    i += len;
    plain = i;
  }
  if (s.size() > plain) {
    flush();
    out.append(s.substr(plain));
  }
  flush();
  return out;
}

}  // namespace lumora::runs
