#pragma once
// Whether a pattern with the page's regular-expression flags finds a match,
// as the page's RegExp.test does. The engine is std::regex (ECMAScript), so
// patterns read bytes of UTF-8 (ASCII patterns behave alike) and lookbehind
// and named groups are refused as invalid; flag "u" and "v" change nothing.
// Matching never recurses per byte of the subject except for patterns with
// back-references, which are tried on subjects up to kMaxBackrefSubject
// bytes only; all of it runs on a thread of its own with a deep stack, so
// large replies and deeply nested patterns cannot exhaust the caller's.

#include <cstddef>
#include <string_view>

namespace lumora::runs {

enum class RegexTest {
  Match,
  NoMatch,
  Invalid,  // the pattern or the flags would not compile
  TooLong,  // not tried: the subject is too long for this pattern, or no thread
};

inline constexpr std::size_t kMaxBackrefSubject = 64 * 1024;

// Flags are letters of "dgimsuvy", each at most once and not both u and v;
// "g" and "d" do not change a test, "y" anchors it at the start.
// Safe to call from any thread.
RegexTest regex_test(std::string_view pattern, std::string_view flags, std::string_view subject);

}  // namespace lumora::runs
