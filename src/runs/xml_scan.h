#pragma once
// A forgiving scan for elements in workbook XML, as loose as the studio's
// reader so both take the same cells from odd files: any element may carry
// one namespace prefix ("x:row"), the end tag may carry another, and what
// does not match is skipped rather than refused.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace lumora::runs {

enum class Body {
  Optional,  // <name …/> or <name …>body</name>
  Required,  // <name …>body</name> only
  None,      // the start tag only; its attributes are what is wanted
  Span,      // <name …body…</name>, the start tag's end not looked for
};

struct ElementRule {
  std::string_view name;
  // The name ends at white space, "/>" or ">" ("t" must not take "<tab>");
  // otherwise at any non-word character.
  bool space_after_name = false;
  Body body = Body::Optional;
};

struct Element {
  std::size_t begin = 0, end = 0;  // the match in the scanned text
  std::string_view attrs;          // between the name and the start tag's end
  std::string_view body;           // empty for a self-closing element
};

// Elements matching `rule`, in order, without overlap. Each failed search
// is remembered, so a text full of unclosed tags costs linear time.
class ElementScanner {
 public:
  ElementScanner(std::string_view xml, ElementRule rule) : xml_(xml), rule_(rule) {}
  std::optional<Element> next();

 private:
  std::optional<Element> match(std::size_t lt, std::size_t name_end);
  std::optional<Element> finish(std::size_t name_end, std::size_t attrs_from);
  std::size_t next_gt(std::size_t from);
  // The first end tag of the rule's name at or after `from`: {begin, end}.
  std::pair<std::size_t, std::size_t> next_close(std::size_t from);

  std::string_view xml_;
  ElementRule rule_;
  std::size_t pos_ = 0;
  // Last answers of next_gt and next_close and where they were asked from.
  std::size_t gt_from_ = std::string_view::npos, gt_ = 0;
  std::size_t close_from_ = std::string_view::npos;
  std::pair<std::size_t, std::size_t> close_{};
};

// The value of the first ` name="…"` in `attrs`.
std::optional<std::string_view> xml_attr(std::string_view attrs, std::string_view name);

// The value of the first namespaced ` prefix:id="…"` in `attrs`.
std::optional<std::string_view> xml_namespaced_id(std::string_view attrs);

// Character references (&lt; &gt; &amp; &quot; &apos; &#65; &#x41;) and the
// workbook's "_x000D_" escapes decoded in one pass. A reference past
// U+10FFFF fails; an unpaired surrogate becomes U+FFFD.
Result<std::string> xml_text(std::string_view s);

}  // namespace lumora::runs
