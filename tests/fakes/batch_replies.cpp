// The routes of the fake batch services and their controls.

#include "batch_replies.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "batch_store.h"

namespace lumora::fakes {

using namespace batch_store;

namespace {

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

DefaultReply ok(const json& body) { return {200, "application/json", body.dump()}; }

std::string string_member(const json& j, const char* name) {
  if (!j.is_object()) return {};
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json& member_or_null(const json& j, std::initializer_list<const char*> names) {
  static const json null;
  const json* at = &j;
  for (const char* n : names) {
    if (!at->is_object() || !at->contains(n)) return null;
    at = &(*at)[n];
  }
  return *at;
}

// "a=1&b=2" as its pairs; a part without "=" is left out.
std::vector<std::pair<std::string, std::string>> query_pairs(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t start = 0; start < query.size();) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos) out.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
  }
  return out;
}

RecordedRequest chat_request(std::string path, const json& body) {
  RecordedRequest r;
  r.method = "POST";
  r.path = std::move(path);
  r.body = body.dump();
  return r;
}

}  // namespace

BatchMode BatchMode::from_json(const json& j) {
  BatchMode m;
  if (!j.is_object()) return m;
  m.polls_to_end = std::max(0, j.value("pollsToEnd", 1));
  m.fail_every = std::max(0, j.value("failEvery", 0));
  m.expire_after = j.value("expireAfter", -1);
  m.refuse_submit = j.value("refuseSubmit", false);
  return m;
}

struct FakeBatches::State {
  // State below is protected by mu.
  mutable std::mutex mu;
  BatchMode mode;
  std::map<std::string, std::string> files;  // uploaded files by id
  std::map<std::string, Batch> batches;
  std::map<std::string, int> submits;  // batches created, by path prefix
  int cancels = 0;
  int next = 1;

  std::string new_id(const char* head) { return head + std::to_string(next++); }

  Batch* find(const std::string& id, Family family) {
    auto it = batches.find(id);
    return it == batches.end() || it->second.family != family ? nullptr : &it->second;
  }

  Batch& create(Family family, std::string prefix, std::string id) {
    ++submits[prefix];
    Batch& b = batches[id];
    b.family = family;
    b.id = std::move(id);
    b.prefix = std::move(prefix);
    b.mode = mode;
    return b;
  }

  // Reads an uploaded JSONL file into items; a line OpenAI or Mistral would
  // refuse fails the whole batch, as their validation does.
  void read_file(Batch& b, const std::string& content, bool method_and_url) {
    std::size_t start = 0, number = 0;
    while (start < content.size()) {
      std::size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      std::string text = content.substr(start, end - start);
      start = end + 1;
      if (text.empty()) continue;
      ++number;
      json line = json::parse(text, nullptr, false);
      json body = member_or_null(line, {"body"});
      const bool shaped = line.is_object() && body.is_object() && !string_member(line, "custom_id").empty() &&
                          (!method_and_url || (string_member(line, "method") == "POST" &&
                                               string_member(line, "url") == "/v1/chat/completions"));
      if (!shaped) {
        b.failure = "Line " + std::to_string(number) + " is not a valid batch request.";
        return;
      }
      if (!body.contains("model")) body["model"] = b.model;
      b.items.push_back({string_member(line, "custom_id"), chat_request("/v1/chat/completions", body)});
    }
  }

  std::optional<DefaultReply> upload(const RecordedRequest& r) {
    auto purpose = r.form.find("purpose");
    auto file = r.form.find("file");
    if (purpose == r.form.end() || purpose->second != "batch" || file == r.form.end()) {
      return openai_error(400, "A file upload needs purpose \"batch\" and a file.");
    }
    std::string id = new_id("file-");
    files[id] = file->second;
    return ok({{"id", id}, {"object", "file"}, {"bytes", file->second.size()}, {"created_at", 1700000000},
               {"filename", "batch.jsonl"}, {"purpose", "batch"}});
  }

  std::optional<DefaultReply> file_content(const std::string& id, const std::string& origin) {
    for (bool output : {true, false}) {
      if (id.rfind(output ? "file-out-" : "file-err-", 0) != 0) continue;
      auto it = batches.find(id.substr(9));
      if (it == batches.end() || !it->second.done()) break;
      return DefaultReply{200, "application/octet-stream", result_file(it->second, output, origin)};
    }
    auto it = files.find(id);
    if (it == files.end()) return openai_error(404, "No such File object: " + id);
    return DefaultReply{200, "application/octet-stream", it->second};
  }

  std::optional<DefaultReply> file_batch(Family family, const std::string& prefix, const RecordedRequest& r) {
    const bool mistral = family == Family::Mistral;
    auto refuse = mistral ? mistral_error : openai_error;
    if (mode.refuse_submit) return refuse(400, "The fake provider refuses batch submissions.");
    json req = r.body_json();
    std::string file = string_member(req, "input_file_id");
    if (const json& ids = member_or_null(req, {"input_files"}); mistral && ids.is_array() && !ids.empty()) {
      file = ids[0].is_string() ? ids[0].get<std::string>() : "";
    }
    auto it = files.find(file);
    if (it == files.end()) return refuse(404, "No such File object: " + file);
    if (string_member(req, "endpoint") != "/v1/chat/completions") return refuse(400, "Unsupported endpoint.");
    if (!mistral && string_member(req, "completion_window") != "24h") return refuse(400, "Invalid completion_window.");
    Batch& b = create(family, prefix, new_id(mistral ? "job-" : "batch_"));
    b.model = string_member(req, "model");
    b.input_file = file;
    read_file(b, it->second, !mistral);
    return ok(mistral ? mistral_job(b) : openai_batch(b));
  }

  // Inline requests under one model; a request OpenRouter would refuse fails
  // the batch once validated, as the accepted batch is checked afterwards.
  std::optional<DefaultReply> openrouter_create(const std::string& prefix, const RecordedRequest& r,
                                                const std::string& origin) {
    if (mode.refuse_submit) return openrouter_error(400, "The fake provider refuses batch submissions.");
    json req = r.body_json();
    const json& requests = member_or_null(req, {"requests"});
    const std::string model = string_member(req, "model");
    if (string_member(req, "endpoint") != "/v1/chat/completions") return openrouter_error(400, "Unsupported endpoint.");
    if (model.empty()) return openrouter_error(400, "model: Required");
    if (!requests.is_array() || requests.empty()) return openrouter_error(400, "requests: Required");
    Batch& b = create(Family::OpenRouter, prefix, new_id("orb_"));
    b.model = model;
    std::size_t number = 0;
    for (const json& one : requests) {
      ++number;
      json body = member_or_null(one, {"body"});
      if (string_member(one, "custom_id").empty() || !body.is_object() || !body.contains("messages")) {
        b.failure = "Request " + std::to_string(number) + " needs custom_id and a body with messages.";
        b.items.clear();
        break;
      }
      body["model"] = model;
      b.items.push_back({string_member(one, "custom_id"), chat_request("/v1/chat/completions", body)});
    }
    DefaultReply reply = ok(openrouter_batch(b, origin));
    reply.status = 202;
    return reply;
  }

  // A page of rows: ?limit=N&cursor=C, the cursor being the offset of the next row.
  DefaultReply openrouter_page(const Batch& b, const RecordedRequest& r, const std::string& origin) {
    if (!b.done()) return openrouter_error(409, "Batch " + b.id + " has not finished.");
    std::size_t limit = 500, offset = 0;
    for (const auto& [name, value] : query_pairs(r.query)) {
      if (name == "limit") limit = std::clamp<std::size_t>(std::strtoul(value.c_str(), nullptr, 10), 1, 1000);
      if (name == "cursor" && value.rfind("c", 0) == 0) offset = std::strtoul(value.c_str() + 1, nullptr, 10);
    }
    json rows = openrouter_rows(b, origin);
    json data = json::array();
    for (std::size_t i = offset; i < rows.size() && i < offset + limit; ++i) data.push_back(rows[i]);
    const bool more = offset + limit < rows.size();
    return ok({{"object", "list"}, {"data", data}, {"has_more", more},
               {"next_cursor", more ? json("c" + std::to_string(offset + limit)) : json(nullptr)}});
  }

  // An empty named batch; its requests come afterwards, any number of calls.
  std::optional<DefaultReply> xai_create(const std::string& prefix, const RecordedRequest& r) {
    if (mode.refuse_submit) return xai_error(400, "The fake provider refuses batch submissions.");
    if (string_member(r.body_json(), "name").empty()) return xai_error(400, "name: a batch needs a name");
    return ok(xai_batch(create(Family::Xai, prefix, new_id("xbatch_"))));
  }

  DefaultReply xai_add(Batch& b, const RecordedRequest& r) {
    if (b.cancelled) return xai_error(400, "Batch " + b.id + " was cancelled.");
    const json body = r.body_json();
    const json& requests = member_or_null(body, {"batch_requests"});
    if (!requests.is_array() || requests.empty()) return xai_error(400, "batch_requests: Field required");
    std::vector<Item> items;
    for (const json& one : requests) {
      const json& chat = member_or_null(one, {"batch_request", "chat_get_completion"});
      if (string_member(one, "batch_request_id").empty() || !chat.is_object() || !chat.contains("messages") ||
          string_member(chat, "model").empty()) {
        return xai_error(400, "Each batch request needs batch_request_id and a chat_get_completion with a model.");
      }
      items.push_back({string_member(one, "batch_request_id"), chat_request("/v1/chat/completions", chat)});
    }
    b.items.insert(b.items.end(), items.begin(), items.end());
    return ok(json::object());
  }

  // ?page_size=N&pagination_token=T, the token being the offset of the next row.
  DefaultReply xai_page(const Batch& b, const RecordedRequest& r, const std::string& origin) {
    std::size_t limit = 100, offset = 0;
    for (const auto& [name, value] : query_pairs(r.query)) {
      if (name == "page_size") limit = std::clamp<std::size_t>(std::strtoul(value.c_str(), nullptr, 10), 1, 100);
      if (name == "pagination_token" && value.rfind("t", 0) == 0) offset = std::strtoul(value.c_str() + 1, nullptr, 10);
    }
    bool more = false;
    json rows = xai_rows(b, offset, limit, origin, more);
    return ok({{"results", rows},
               {"pagination_token", more ? json("t" + std::to_string(offset + limit)) : json(nullptr)}});
  }

  std::optional<DefaultReply> anthropic_create(const std::string& prefix, const RecordedRequest& r,
                                               const std::string& origin) {
    if (mode.refuse_submit) return anthropic_error(400, "The fake provider refuses batch submissions.");
    json req = r.body_json();
    const json& requests = member_or_null(req, {"requests"});
    if (!requests.is_array() || requests.empty()) return anthropic_error(400, "requests: Field required");
    std::vector<Item> items;
    for (const json& one : requests) {
      const json& params = member_or_null(one, {"params"});
      if (string_member(one, "custom_id").empty() || !params.is_object() || !params.contains("max_tokens")) {
        return anthropic_error(400, "requests: each needs custom_id and params with max_tokens");
      }
      items.push_back({string_member(one, "custom_id"), chat_request("/v1/messages", params)});
    }
    Batch& b = create(Family::Anthropic, prefix, new_id("msgbatch_"));
    b.items = std::move(items);
    return ok(anthropic_batch(b, origin));
  }

  std::optional<DefaultReply> gemini_create(const RecordedRequest& r, const std::string& origin) {
    if (mode.refuse_submit) return gemini_error(400, "The fake provider refuses batch submissions.");
    const std::size_t models = r.path.rfind("/models/");
    const std::size_t colon = r.path.rfind(':');
    if (models == std::string::npos || colon < models) return gemini_error(404, "Model not found.");
    const std::string model = r.path.substr(models + 8, colon - models - 8);
    json req = r.body_json();
    const json& requests = member_or_null(req, {"batch", "input_config", "requests", "requests"});
    if (!requests.is_array() || requests.empty()) return gemini_error(400, "batch.input_config.requests is empty.");
    std::vector<Item> items;
    for (const json& one : requests) {
      const json& request = member_or_null(one, {"request"});
      if (!request.is_object()) return gemini_error(400, "Each inlined request needs a request.");
      items.push_back({string_member(member_or_null(one, {"metadata"}), "key"),
                       chat_request("/v1beta/models/" + model + ":generateContent", request)});
    }
    Batch& b = create(Family::Gemini, r.path.substr(0, models), new_id("gb-"));
    b.model = model;
    b.items = std::move(items);
    return ok(gemini_operation(b, origin));
  }

  DefaultReply status(Batch& b, const std::string& origin) {
    b.poll();
    switch (b.family) {
      case Family::Mistral: return ok(mistral_job(b));
      case Family::OpenRouter: return ok(openrouter_batch(b, origin));
      case Family::Xai: return ok(xai_batch(b));
      case Family::Anthropic: return ok(anthropic_batch(b, origin));
      case Family::Gemini: return ok(gemini_operation(b, origin));
      default: return ok(openai_batch(b));
    }
  }

  DefaultReply cancel(Batch& b, const std::string& origin) {
    if (b.done()) {
      const std::string text = "A batch that has ended cannot be cancelled.";
      switch (b.family) {
        case Family::Mistral: return mistral_error(400, text);
        // OpenRouter answers a cancel of a batch with a final status with 409.
        case Family::OpenRouter: return openrouter_error(409, text);
        case Family::Xai: return xai_error(400, text);
        case Family::Anthropic: return anthropic_error(400, text);
        case Family::Gemini: return gemini_error(400, text);
        default: return openai_error(400, text);
      }
    }
    ++cancels;
    b.cancel();
    switch (b.family) {
      case Family::Mistral: return ok(mistral_job(b));
      case Family::OpenRouter: return ok(openrouter_batch(b, origin));
      case Family::Xai: return ok(xai_batch(b));
      case Family::Anthropic: return ok(anthropic_batch(b, origin));
      case Family::Gemini: return ok(json::object());
      default: return ok(openai_batch(b));
    }
  }

  // "<id>", "<id>/cancel", "<id>/results" or "<id>:cancel" after a route.
  std::optional<DefaultReply> on_batch(Family family, const std::string& rest, const RecordedRequest& r,
                                       const std::string& origin) {
    const std::size_t cut = rest.find_first_of("/:");
    Batch* b = find(rest.substr(0, cut), family);
    if (!b) return std::nullopt;
    const std::string tail = cut == std::string::npos ? "" : rest.substr(cut);
    if (tail.empty() && r.method == "GET") return status(*b, origin);
    if ((tail == "/cancel" || tail == ":cancel") && r.method == "POST") return cancel(*b, origin);
    if (tail == "/results" && r.method == "GET" && family == Family::OpenRouter) return openrouter_page(*b, r, origin);
    if (tail == "/results" && r.method == "GET" && family == Family::Xai) return xai_page(*b, r, origin);
    if (tail == "/requests" && r.method == "POST" && family == Family::Xai) return xai_add(*b, r);
    if (tail == "/results" && r.method == "GET") {
      if (!b->done()) return anthropic_error(400, "Batch " + b->id + " is still in progress.");
      return DefaultReply{200, "application/binary", anthropic_results(*b, origin)};
    }
    return std::nullopt;
  }

  std::optional<DefaultReply> route(const RecordedRequest& r, const std::string& origin) {
    const std::string& p = r.path;
    const bool post = r.method == "POST";
    // Anthropic's paths also end in "/batches"; they are told apart first.
    if (auto at = p.find("/messages/batches"); at != std::string::npos) {
      const std::string rest = p.substr(at + 17);
      if (rest.empty()) return post ? anthropic_create(p.substr(0, at), r, origin) : std::nullopt;
      return rest[0] == '/' ? on_batch(Family::Anthropic, rest.substr(1), r, origin) : std::nullopt;
    }
    if (post && ends_with(p, ":batchGenerateContent")) return gemini_create(r, origin);
    if (auto at = p.find("/batch/jobs"); at != std::string::npos) {
      const std::string rest = p.substr(at + 11);
      if (rest.empty()) return post ? file_batch(Family::Mistral, p.substr(0, at), r) : std::nullopt;
      return rest[0] == '/' ? on_batch(Family::Mistral, rest.substr(1), r, origin) : std::nullopt;
    }
    if (post && ends_with(p, "/files") && !r.form.empty()) return upload(r);
    if (auto at = p.rfind("/files/"); at != std::string::npos && at > 0 && r.method == "GET" &&
                                      ends_with(p, "/content")) {
      return file_content(p.substr(at + 7, p.size() - at - 7 - 8), origin);
    }
    // OpenRouter's /batches carries its requests inline, OpenAI's names a
    // file, xAI's names only the batch.
    if (post && ends_with(p, "/batches")) {
      const std::string prefix = p.substr(0, p.size() - 8);
      const json body = r.body_json();
      if (body.contains("requests")) return openrouter_create(prefix, r, origin);
      if (body.contains("name") && !body.contains("input_file_id")) return xai_create(prefix, r);
      return file_batch(Family::OpenAi, prefix, r);
    }
    if (auto at = p.rfind("/batches/"); at != std::string::npos) {
      const std::string rest = p.substr(at + 9);
      for (Family family : {Family::Gemini, Family::OpenRouter, Family::Xai}) {
        if (auto found = on_batch(family, rest, r, origin)) return found;
      }
      return on_batch(Family::OpenAi, rest, r, origin);
    }
    return std::nullopt;
  }

  json report() const {
    json list = json::array();
    for (const auto& [id, b] : batches) {
      list.push_back({{"id", id}, {"family", family_name(b.family)}, {"prefix", b.prefix}, {"model", b.model},
                      {"state", b.state()}, {"total", b.items.size()}, {"answered", b.answered()},
                      {"polls", b.polls}});
    }
    return {{"submits", submits}, {"batches", list}, {"cancels", cancels}, {"files", files.size()}};
  }
};

FakeBatches::FakeBatches() : state_(std::make_unique<State>()) {}
FakeBatches::~FakeBatches() = default;

std::optional<DefaultReply> FakeBatches::answer(const RecordedRequest& r, const std::string& origin) {
  std::lock_guard lock(state_->mu);
  return state_->route(r, origin);
}

DefaultReply FakeBatches::control(const RecordedRequest& r) {
  if (r.method == "POST") {
    set_mode(r.body_json());
    return ok({{"ok", true}});
  }
  return ok(report());
}

void FakeBatches::set_mode(const json& settings) {
  std::lock_guard lock(state_->mu);
  state_->mode = BatchMode::from_json(settings);
}

json FakeBatches::report() const {
  std::lock_guard lock(state_->mu);
  return state_->report();
}

void FakeBatches::reset() {
  std::lock_guard lock(state_->mu);
  state_->mode = BatchMode{};
  state_->files.clear();
  state_->batches.clear();
  state_->submits.clear();
  state_->cancels = 0;
  state_->next = 1;
}

}  // namespace lumora::fakes
