// Records cross the bridge with their members in the documented order, the
// order a reader of the raw answer (or a log) sees them in.

#include <string>
#include <vector>

#include "store_test_support.h"

namespace lumora::testing {
namespace {

class RecordOrderTest : public StoreFixture {
 protected:
  // The answer's text exactly as a transport sends it.
  std::string text_of(std::string_view cmd, std::string_view args) {
    std::optional<Result<json>> answer;
    dispatcher_->invoke_text(cmd, args, [&](Result<json> r) { answer.emplace(std::move(r)); });
    EXPECT_TRUE(answer && answer->ok()) << cmd << " " << args;
    return answer && answer->ok() ? json_text::to_text(**answer) : std::string();
  }
};

// The member names of `text`'s object (or its array's first object), in the
// order written: an ordered_json keeps the order it reads.
std::vector<std::string> member_order(const std::string& text) {
  auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (parsed.is_array() && !parsed.empty()) parsed = parsed.front();
  std::vector<std::string> names;
  if (parsed.is_object()) {
    for (const auto& [name, value] : parsed.items()) names.push_back(name);
  }
  return names;
}

TEST_F(RecordOrderTest, RecordsListTheirMembersInTheDocumentedOrder) {
  const std::vector<std::string> provider{"id",         "name",       "provider_kind",         "has_api_key",
                                          "created_at", "updated_at", "max_parallel_requests", "max_attempts",
                                          "base_url"};
  const std::vector<std::string> saved_model{"id",
                                             "providerId",
                                             "modelId",
                                             "displayName",
                                             "modality",
                                             "referenceImage",
                                             "referenceAudio",
                                             "acceptsFileAttachments",
                                             "inputPricePerMTok",
                                             "outputPricePerMTok",
                                             "createdAt",
                                             "updatedAt"};
  const std::vector<std::string> scenario{"scenario_id", "name", "description", "tags", "studio_state", "created_at",
                                          "updated_at"};
  const std::vector<std::string> draft{"id", "title", "body", "updated_at"};

  const std::string provider_id = add_provider("P")["id"];
  const std::string saved_model_input = R"({"providerId":")" + provider_id +
                                        R"(","modelId":"m","displayName":"M","modality":"text",)"
                                        R"("referenceImage":false,"referenceAudio":false,"acceptsFileAttachments":false)";

  struct Case {
    const char* cmd;
    std::string args;
    const std::vector<std::string>& members;
  } cases[] = {
      {"providers_upsert", R"({"input":{"name":"Q","providerKind":"openai"}})", provider},
      {"providers_list", "{}", provider},
      {"saved_models_add", R"({"input":)" + saved_model_input + "}}", saved_model},
      {"saved_models_list", "{}", saved_model},
      {"scenarios_save", R"({"input":{"name":"S","tags":["t"],"studioState":{"z":{"b":1,"a":2}}}})", scenario},
      {"scenarios_list", "{}", scenario},
      {"drafts_save", R"({"input":{"title":"T","body":"B"}})", draft},
      {"drafts_list", "{}", draft},
  };
  for (const auto& c : cases) {
    const std::string text = text_of(c.cmd, c.args);
    EXPECT_EQ(member_order(text), c.members) << c.cmd << " answered " << text;
  }
}

}  // namespace
}  // namespace lumora::testing
