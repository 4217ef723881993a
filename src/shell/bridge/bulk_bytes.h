#pragma once
// Byte arrays cross between the page and the native side as binary. A
// byte-array argument or result crosses the message handler as a small
// marker {"__lumoraBytes": id} while its bytes travel as one binary body
// through the app scheme (POST app://localhost/__bridge/bytes, GET
// …/__bridge/bytes/ID); a small result rides inside its marker as an array
// of numbers instead. The page's side turns markers into Uint8Array. The
// commands themselves keep taking and giving arrays of numbers.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "base/result.h"
#include "shell/bridge/wire.h"

namespace lumora::shell {

inline constexpr std::string_view kBytesPath = "/__bridge/bytes";
// Smaller results go through the message channel as usual.
inline constexpr std::size_t kBulkThreshold = 64 * 1024;

// Bytes waiting to be fetched or claimed, each taken at most once. Not
// thread-safe: the shell uses it on the main thread only.
class BulkBytes {
 public:
  std::string put(std::vector<std::uint8_t> bytes);
  std::optional<std::vector<std::uint8_t>> take(std::string_view id);
  std::size_t size() const { return entries_.size(); }

 private:
  // Oldest first; unclaimed entries beyond this many are dropped.
  static constexpr std::size_t kMaxEntries = 16;
  std::deque<std::pair<std::string, std::vector<std::uint8_t>>> entries_;
};

// A byte-array result of at least kBulkThreshold bytes is put into `store`
// and replaced by its marker {"__lumoraBytes": id}; a smaller one becomes
// {"__lumoraBytes": bytes}; anything else is returned as it is.
json stash_bulk_result(json result, BulkBytes& store);

// Replaces markers among the top-level members named in `byte_keys` by the
// stored bytes. Fails when a marker names nothing stored, or sits elsewhere.
Status claim_bulk_args(json& args, const std::vector<std::string_view>& byte_keys, BulkBytes& store,
                       std::string_view command);

}  // namespace lumora::shell
