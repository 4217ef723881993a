#pragma once
// One fake batch and how it advances; the wire bodies of each family are in
// batch_formats.cpp, the routes in batch_replies.cpp.

#include <cstdint>
#include <string>
#include <vector>

#include "batch_replies.h"

namespace lumora::fakes::batch_store {

enum class Family { OpenAi, Mistral, OpenRouter, Xai, Anthropic, Gemini };
enum class Outcome { Ok, Failed, Expired, Cancelled };
enum class Phase { Running, Cancelling, Done };

const char* family_name(Family f);

struct Item {
  std::string custom_id;
  RecordedRequest chat;  // the live chat request the item stands for
};

struct Tally {
  std::size_t ok = 0, failed = 0, expired = 0, cancelled = 0, pending = 0;
  std::size_t not_ok() const { return failed + expired + cancelled; }
};

struct Batch {
  Family family = Family::OpenAi;
  std::string id;
  std::string prefix;  // the path before the batch route
  std::string model;
  std::string input_file;
  std::vector<Item> items;
  BatchMode mode;  // as set when the batch was created
  int polls = 0;
  Phase phase = Phase::Running;
  bool cancelled = false;
  std::size_t answered_at_cancel = 0;
  int polls_since_cancel = 0;  // the first poll after a cancel still sees it cancelling
  std::string failure;  // refused when validated: failed from the start

  // Items answered so far: a share per poll, all once ended.
  std::size_t answered() const;
  Outcome outcome(std::size_t index) const;
  Tally tally() const;
  // "queued", "running", "cancelling", "cancelled", "ended", "expired", "failed".
  std::string state() const;
  bool done() const { return phase == Phase::Done || !failure.empty(); }
  // One status poll.
  void poll();
  void cancel();
};

// What the fake provider says of a failed item.
std::string item_failure(const Item& item);
// The live chat's answer to an item, as JSON.
json chat_answer(const Item& item, const std::string& origin);

// Wire bodies, per family.
json openai_batch(const Batch& b);
json mistral_job(const Batch& b);
json openrouter_batch(const Batch& b, const std::string& origin);
// OpenRouter's result rows: the answered items of an ended or expired batch,
// none of a cancelled one.
json openrouter_rows(const Batch& b, const std::string& origin);
// xAI's batch: counts instead of a status word, cancel and expiry times.
json xai_batch(const Batch& b);
// xAI's result rows from `offset`, at most `limit`: the answered items only.
json xai_rows(const Batch& b, std::size_t offset, std::size_t limit, const std::string& origin, bool& more);
json anthropic_batch(const Batch& b, const std::string& origin);
json gemini_operation(const Batch& b, const std::string& origin);
// The output (`output`) or error file of an OpenAI-style batch, as JSONL.
std::string result_file(const Batch& b, bool output, const std::string& origin);
std::string anthropic_results(const Batch& b, const std::string& origin);

// Error bodies as each provider words them.
DefaultReply openai_error(int status, const std::string& message);
DefaultReply mistral_error(int status, const std::string& message);
DefaultReply openrouter_error(int status, const std::string& message);
DefaultReply xai_error(int status, const std::string& message);
DefaultReply anthropic_error(int status, const std::string& message);
DefaultReply gemini_error(int status, const std::string& message);

}  // namespace lumora::fakes::batch_store
