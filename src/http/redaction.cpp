#include "http/redaction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/base64.h"
#include "base/percent.h"
#include "base/text.h"
#include "base/utf8.h"

namespace lumora::http {
namespace {

using Span = std::pair<std::size_t, std::size_t>;  // [begin, end)

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }


// Finds many needles at once (Aho-Corasick): one walk over the text reports,
// at each position, the longest needle ending there.
class Matcher {
 public:
  Matcher(const std::vector<std::string>& needles, bool fold_case) : fold_(fold_case) {
    nodes_.emplace_back();
    root_.fill(-1);
    for (const auto& needle : needles) {
      if (needle.empty()) continue;
      int at = 0;
      for (unsigned char c : needle) {
        if (fold_) c = fold(c);
        int next = child(at, c);
        if (next < 0) {
          next = static_cast<int>(nodes_.size());
          nodes_.emplace_back();
          if (at == 0) root_[c] = next;
          else nodes_[at].next.emplace_back(c, next);
        }
        at = next;
      }
      nodes_[at].longest = std::max(nodes_[at].longest, needle.size());
    }
    // Breadth first, so every shorter suffix is linked before it is needed.
    std::vector<int> order;
    for (int c = 0; c < 256; ++c)
      if (root_[c] > 0) order.push_back(root_[c]);
    for (std::size_t i = 0; i < order.size(); ++i) {
      const int node = order[i];
      for (auto [c, next] : nodes_[node].next) {
        int f = nodes_[node].fail;
        while (f != 0 && child(f, c) < 0) f = nodes_[f].fail;
        const int target = child(f, c);
        nodes_[next].fail = target > 0 && target != next ? target : 0;
        nodes_[next].longest = std::max(nodes_[next].longest, nodes_[nodes_[next].fail].longest);
        order.push_back(next);
      }
    }
  }

  bool empty() const { return nodes_.size() == 1; }

  // Adds the span of the longest match ending at each position of `text`.
  void scan(std::string_view text, std::vector<Span>& spans) const {
    if (empty()) return;
    int state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (fold_) c = fold(c);
      int next = child(state, c);
      while (next < 0 && state != 0) {
        state = nodes_[state].fail;
        next = child(state, c);
      }
      state = next < 0 ? 0 : next;
      if (const std::size_t n = nodes_[state].longest; n > 0) spans.emplace_back(i + 1 - n, i + 1);
    }
  }

 private:
  struct Node {
    std::vector<std::pair<unsigned char, int>> next;
    int fail = 0;
    std::size_t longest = 0;  // of the needles ending here, this node's suffixes included
  };

  int child(int node, unsigned char c) const {
    if (node == 0) return root_[c];
    for (auto [k, next] : nodes_[node].next)
      if (k == c) return next;
    return -1;
  }

  bool fold_;
  std::array<int, 256> root_{};
  std::vector<Node> nodes_;
};

// `text` with the merged spans replaced, built once.
std::string replace_spans(std::string_view text, std::vector<Span> spans) {
  if (spans.empty()) return std::string(text);
  std::sort(spans.begin(), spans.end());
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < spans.size();) {
    auto [begin, end] = spans[i];
    for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
    out.append(text.substr(copied, begin - copied));
    out += kRedacted;
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

// The text as a reader of its escapes sees it: JSON escapes ("\u0073",
// "\/", surrogate pairs) and percent escapes decoded. Each piece is a plain
// run, copied byte for byte, or one escape, whose original is longer than
// what it decodes to; a match maps back to whole escapes.
struct Decoded {
  struct Piece {
    std::size_t view, original;  // where the piece starts in each
  };
  std::string text;
  std::vector<Piece> pieces;
  std::size_t original_size = 0;

  std::size_t view_end(std::size_t k) const { return k + 1 < pieces.size() ? pieces[k + 1].view : text.size(); }
  std::size_t original_end(std::size_t k) const {
    return k + 1 < pieces.size() ? pieces[k + 1].original : original_size;
  }
  std::size_t piece_of(std::size_t view) const {
    auto it = std::upper_bound(pieces.begin(), pieces.end(), view,
                               [](std::size_t v, const Piece& p) { return v < p.view; });
    return static_cast<std::size_t>(it - pieces.begin()) - 1;
  }
  Span original_span(Span s) const {
    const std::size_t first = piece_of(s.first), last = piece_of(s.second - 1);
    const bool first_plain = view_end(first) - pieces[first].view == original_end(first) - pieces[first].original;
    const bool last_plain = view_end(last) - pieces[last].view == original_end(last) - pieces[last].original;
    return {first_plain ? pieces[first].original + (s.first - pieces[first].view) : pieces[first].original,
            last_plain ? pieces[last].original + (s.second - pieces[last].view) : original_end(last)};
  }
};

// The code unit of "\uXXXX" at `at`, or -1.
long unit_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int h = hex_digit_value(text[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The escape at `at`: how many bytes of `text` it takes (0: none there).
std::size_t decode_escape(std::string_view text, std::size_t at, std::string& out) {
  const char c = text[at];
  if (c == '%') {
    if (at + 2 < text.size() && hex_digit_value(text[at + 1]) >= 0 && hex_digit_value(text[at + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[at + 1]) * 16 + hex_digit_value(text[at + 2]));
      return 3;
    }
    return 0;
  }
  if (c != '\\' || at + 1 >= text.size()) return 0;
  static constexpr std::string_view kSimple = "\"\\/bfnrt", kMeaning = "\"\\/\b\f\n\r\t";
  if (auto k = kSimple.find(text[at + 1]); k != std::string_view::npos) {
    out += kMeaning[k];
    return 2;
  }
  const long unit = unit_at(text, at);
  if (unit < 0) return 0;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    const long low = unit_at(text, at + 6);
    if (low < 0xDC00 || low > 0xDFFF) return 0;
    append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                         (static_cast<std::uint32_t>(low) - 0xDC00));
    return 12;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) return 0;
  append_utf8(out, static_cast<std::uint32_t>(unit));
  return 6;
}

Decoded decode_escapes(std::string_view text) {
  Decoded d;
  d.original_size = text.size();
  d.text.reserve(text.size());
  bool in_plain = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t view = d.text.size();
    if (std::size_t used = decode_escape(text, i, d.text); used > 0) {
      d.pieces.push_back({view, i});
      in_plain = false;
      i += used;
      continue;
    }
    if (!in_plain) d.pieces.push_back({view, i});
    in_plain = true;
    d.text += text[i++];
  }
  return d;
}

// The Base64 characters that depend on `secret` alone, for each of the three
// byte offsets it may sit at inside a longer encoded text.
void add_base64_forms(std::string_view secret, std::vector<std::string>& out) {
  for (std::size_t offset = 0; offset < 3; ++offset) {
    std::string padded(offset, '\0');
    padded.append(secret);
    const std::string encoded = base64_encode(padded);
    const std::size_t first = (8 * offset + 5) / 6, stop = 8 * (offset + secret.size()) / 6;
    if (stop <= first) continue;
    std::string form = encoded.substr(first, stop - first);
    out.push_back(form);
    std::replace(form.begin(), form.end(), '+', '-');
    std::replace(form.begin(), form.end(), '/', '_');
    out.push_back(std::move(form));
  }
}

// Spans [begin, end) of the secret query values and of any user info, in
// order and without overlaps.
std::vector<Span> secret_spans(std::string_view url) {
  std::vector<Span> spans;
  // Only a "://" before any path, query or fragment opens an authority; one
  // inside the query is text, and taking it for one made spans overlap.
  std::size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos && url.find_first_of("/?#") > scheme_end) {
    std::size_t auth_begin = scheme_end + 3;
    std::size_t auth_end = url.find_first_of("/?#", auth_begin);
    if (auth_end == std::string_view::npos) auth_end = url.size();
    std::size_t at = url.substr(auth_begin, auth_end - auth_begin).rfind('@');
    if (at != std::string_view::npos) spans.emplace_back(auth_begin, auth_begin + at);
  }
  std::size_t q = url.find('?');
  if (q == std::string_view::npos) return spans;
  std::size_t end_all = url.find('#', q);
  if (end_all == std::string_view::npos) end_all = url.size();
  std::size_t pos = q + 1;
  while (pos <= end_all) {
    std::size_t amp = url.find('&', pos);
    if (amp == std::string_view::npos || amp > end_all) amp = end_all;
    std::string_view pair = url.substr(pos, amp - pos);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && credential_name(percent_decode_query(pair.substr(0, eq))) && eq + 1 < pair.size()) {
      spans.emplace_back(pos + eq + 1, amp);
    }
    pos = amp + 1;
  }
  std::sort(spans.begin(), spans.end());
  std::vector<Span> merged;
  for (auto span : spans) {
    if (!merged.empty() && span.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

}  // namespace

std::string redact_exact(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<Span> spans;
  Matcher(secrets, false).scan(text, spans);
  return replace_spans(text, std::move(spans));
}

std::string redact_url(std::string_view url) {
  std::string out;
  std::size_t copied = 0;
  for (auto [b, e] : secret_spans(url)) {
    out.append(url.substr(copied, b - copied));
    out += kRedacted;
    copied = e;
  }
  out.append(url.substr(copied));
  return out;
}

std::string redact_secrets_in(std::string_view text, std::string_view url) {
  std::vector<std::string> secrets;
  for (auto [b, e] : secret_spans(url)) secrets.emplace_back(url.substr(b, e - b));
  return redact_exact(text, secrets);
}

std::vector<std::string> request_credentials(const Request& request) {
  std::vector<std::string> out;
  for (const auto& [name, value] : request.headers) {
    const std::string n = ascii_lower(name);
    if (n == "authorization" || n == "proxy-authorization") {
      out.push_back(value);
      if (auto space = value.find(' '); space != std::string::npos) out.push_back(value.substr(space + 1));
    } else if (n == "cookie") {
      // Cookies carry sessions: every value counts.
      std::string_view rest = value;
      while (!rest.empty()) {
        std::size_t end = std::min(rest.find(';'), rest.size());
        std::string_view part = rest.substr(0, end);
        if (auto eq = part.find('='); eq != std::string_view::npos) out.emplace_back(trim_ascii(part.substr(eq + 1)));
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
    } else if (credential_name(n)) {
      out.push_back(value);
    }
  }
  std::string_view url = request.url;
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  if (auto q = url.find('?'); q != std::string_view::npos) {
    std::string_view query = url.substr(q + 1);
    while (!query.empty()) {
      std::size_t amp = std::min(query.find('&'), query.size());
      std::string_view pair = query.substr(0, amp);
      std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && credential_name(percent_decode_query(pair.substr(0, eq)))) {
        out.emplace_back(pair.substr(eq + 1));
        out.push_back(percent_decode_query(pair.substr(eq + 1)));
      }
      query.remove_prefix(std::min(amp + 1, query.size()));
    }
  }
  std::erase_if(out, [](const std::string& c) { return c.empty(); });
  return out;
}

std::string redact_credentials(std::string_view text, const std::vector<std::string>& credentials) {
  // A credential of a few letters in any case would take words with it; it
  // is matched exactly.
  std::vector<std::string> long_ones, exact_forms;
  for (const auto& c : credentials) {
    if (c.size() >= 4) long_ones.push_back(c);
    else exact_forms.push_back(c);
    if (c.size() >= 6) add_base64_forms(c, exact_forms);
  }
  const Matcher any_case(long_ones, true), exact(exact_forms, false);
  std::vector<Span> spans;
  any_case.scan(text, spans);
  exact.scan(text, spans);
  if (text.find_first_of("\\%") != std::string_view::npos) {
    const Decoded decoded = decode_escapes(text);
    std::vector<Span> found;
    any_case.scan(decoded.text, found);
    exact.scan(decoded.text, found);
    for (auto s : found) spans.push_back(decoded.original_span(s));
  }
  return replace_spans(text, std::move(spans));
}

bool credential_name(std::string_view name) {
  const std::string n = ascii_lower(name);
  return n == "key" || n == "sig" || n == "signature" || n == "auth" || n.ends_with("key") ||
         n.find("token") != std::string::npos || n.find("secret") != std::string::npos ||
         n.find("password") != std::string::npos;
}

}  // namespace lumora::http
