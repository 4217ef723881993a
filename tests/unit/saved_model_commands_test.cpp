/*
 * Runs the saved-model add, update, list and remove commands against a real database and pins
 * their answers and refusals. SetUp stores two providers to attach entries to, input() builds a
 * full set of members, and add() and update() wrap that in the "input" object the commands take.
 * Refusals are compared as whole strings, and several inputs break two rules at once, so the order
 * of the checks is fixed as well as the wording. The closing list calls show that a refused
 * command left the stored entries alone.
 */
#include <gtest/gtest.h>

#include "store_test_support.h"

namespace lumora {
namespace {

class SavedModelCommands : public testing::StoreFixture {
 protected:
  // The base SetUp has to run first, because it opens the database and the dispatcher that
  // add_provider calls through.
  void SetUp() override {
    StoreFixture::SetUp();
    p1_ = add_provider("One")["id"];
    p2_ = add_provider("Two")["id"];
  }
  static json input(const std::string& provider, const std::string& model, const std::string& name = "Model",
                    const std::string& modality = "text") {
    return {{"providerId", provider}, {"modelId", model}, {"displayName", name}, {"modality", modality},
            {"referenceImage", true}, {"referenceAudio", false}, {"acceptsFileAttachments", true}};
  }
  Result<json> add(const json& in) { return call("saved_models_add", json{{"input", in}}.dump()); }
  // Takes the object by value, so the id goes into a copy and the caller's table of cases stays
  // unchanged.
  Result<json> update(const std::string& id, json in) {
    in["id"] = id;
    return call("saved_models_update", json{{"input", in}}.dump());
  }
  std::string p1_, p2_;
};

TEST_F(SavedModelCommands, AddReturnsTheStoredEntry) {
  auto r = add(input(p1_, "gpt-4o", "GPT-4o", "image"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["providerId"], p1_);
  EXPECT_EQ((*r)["modality"], "image");
  EXPECT_EQ((*r)["referenceImage"], true);
  // A new entry carries one time in both members. Reading the clock separately for each could make
  // this fail now and then.
  EXPECT_EQ((*r)["createdAt"], (*r)["updatedAt"]);
  EXPECT_EQ(ok("saved_models_list"), json::array({*r}));
}

TEST_F(SavedModelCommands, AddChecksInOrder) {
  ASSERT_TRUE(add(input(p1_, "m")).ok());
  // The modality check comes first: two blanks as provider together with "bad" must report the
  // modality. Matching is exact, so "Image" is refused although "image" is accepted. A provider of
  // blanks counts as missing. The pair ("missing", "m") is no duplicate of ("One", "m"), so it
  // gets as far as the provider lookup.
  struct Case { json in; std::string expected; } cases[] = {
      {input(p1_, "x", "X", "Image"), "Invalid modality 'Image'. Use: text, image, video, audio_music."},
      {input(p1_, "x", "X", "audio"), "Invalid modality 'audio'. Use: text, image, video, audio_music."},
      {input("  ", "x", "X", "bad"), "Invalid modality 'bad'. Use: text, image, video, audio_music."},
      {input("  ", "x"), "Provider and model are required."},
      {input(p1_, ""), "Provider and model are required."},
      {input(p1_, "m"), "This model is already in your list."},
      {input("missing", "m"), "Provider not found."},
  };
  for (const auto& c : cases) {
    auto r = add(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error(), c.expected) << c.in;
  }
  EXPECT_TRUE(add(input(p2_, "m")).ok()) << "the same model under another provider is fine";
  // The two entries are the first add and the one under the second provider; the seven refusals
  // stored nothing.
  EXPECT_EQ(ok("saved_models_list").size(), 2u);
}

TEST_F(SavedModelCommands, UpdateChecksInOrderAndExcludesItself) {
  auto a = add(input(p1_, "a"));
  auto b = add(input(p1_, "b"));
  ASSERT_TRUE(a.ok() && b.ok());
  const std::string id = (*a)["id"];

  // Provider and model equal those of the entry itself. The duplicate check must skip the row
  // being updated, or an entry could not be renamed.
  auto same = update(id, input(p1_, "a", "Renamed"));
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ((*same)["displayName"], "Renamed");
  EXPECT_EQ((*same)["createdAt"], (*a)["createdAt"]);

  // The "unknown" case has a wrong entry id and a wrong provider and must report the entry, so the
  // entry is looked up before the provider. A blank id or provider is refused before either
  // lookup, with a message that differs from the one add gives.
  struct Case { std::string id; json in; std::string expected; } cases[] = {
      {id, input(p1_, "b"), "This model is already in your list."},
      {"unknown", input("unknown-provider", "z"), "Model entry not found."},
      {" ", input(p1_, "z"), "Saved entry id, provider, and model are required."},
      {id, input(" ", "z"), "Saved entry id, provider, and model are required."},
      {id, input("nope", "z"), "Provider not found."},
      {id, input(p1_, "z", "Z", "Video"), "Invalid modality 'Video'. Use: text, image, video, audio_music."},
  };
  for (const auto& c : cases) {
    auto r = update(c.id, c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error(), c.expected) << c.in;
  }
  // Model "b" is taken under the first provider but free under the second, so the move is allowed:
  // uniqueness is on the pair, not on the model.
  auto moved = update(id, input(p2_, "b", "Moved", "audio_music"));
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ((*moved)["providerId"], p2_);
}

TEST_F(SavedModelCommands, ListIgnoresAsciiCaseAndRemoveIsIdempotent) {
  ASSERT_TRUE(add(input(p1_, "1", "Bravo")).ok());
  ASSERT_TRUE(add(input(p1_, "2", "alpha")).ok());
  ASSERT_TRUE(add(input(p1_, "3", "Charlie")).ok());
  auto list = ok("saved_models_list");
  ASSERT_EQ(list.size(), 3u);
  // Plain byte order would put "Bravo" (B is 66) ahead of "alpha" (a is 97), and so would the
  // order of adding. Only a comparison that ignores case gives alpha, Bravo, Charlie.
  EXPECT_EQ(list[0]["displayName"], "alpha");
  EXPECT_EQ(list[1]["displayName"], "Bravo");
  EXPECT_EQ(ok("saved_models_remove", json{{"id", list[0]["id"]}}.dump()), json(nullptr));
  // An unknown id also answers null, so the answer does not tell whether a row went. The size of 2
  // below shows that just "alpha" did.
  EXPECT_EQ(ok("saved_models_remove", R"({"id":"gone"})"), json(nullptr));
  EXPECT_EQ(ok("saved_models_list").size(), 2u);
}

TEST_F(SavedModelCommands, PricesAreStoredAsGivenOrRefusedWithoutStoringAnything) {
  json priced = input(p1_, "m");
  priced["inputPricePerMTok"] = 3;
  priced["outputPricePerMTok"] = 0.6;
  auto r = add(priced);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["inputPricePerMTok"], 3.0);
  EXPECT_EQ((*r)["outputPricePerMTok"], 0.6);
  auto listed = ok("saved_models_list");
  EXPECT_EQ(listed[0]["inputPricePerMTok"], 3.0);
  EXPECT_EQ(listed[0]["outputPricePerMTok"], 0.6);

  // One price is left out and the other is null, and both end up null. An update therefore
  // replaces the prices and does not keep the old value of a member that is absent.
  json unpriced = input(p1_, "m");
  unpriced["outputPricePerMTok"] = nullptr;
  auto cleared = update((*r)["id"], unpriced);
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_TRUE((*cleared)["inputPricePerMTok"].is_null());
  EXPECT_TRUE((*cleared)["outputPricePerMTok"].is_null());

  const char* message = "Price must be a number of 0 or more (USD per million tokens).";
  // Besides negative numbers, the list holds values that a loose conversion would accept: the
  // string "3" and true must not turn into 3 and 1.
  const json bad[] = {-1, -0.01, "3", true, json::array(), json::object()};
  for (const json& price : bad) {
    for (const char* member : {"inputPricePerMTok", "outputPricePerMTok"}) {
      // Each pass spoils one member only, and "other" is not stored yet, so the price is the sole
      // reason for refusal.
      json in = input(p1_, "other");
      in[member] = price;
      auto refused = add(in);
      ASSERT_FALSE(refused.ok()) << member << " " << price;
      EXPECT_EQ(refused.error(), message) << member << " " << price;
      // The new name is a marker: had an update written anything before checking the price, the
      // last list would show "Renamed".
      json changed = input(p1_, "m", "Renamed");
      changed[member] = price;
      auto not_updated = update((*r)["id"], changed);
      ASSERT_FALSE(not_updated.ok()) << member << " " << price;
      EXPECT_EQ(not_updated.error(), message);
    }
  }
  listed = ok("saved_models_list");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["displayName"], "Model");
}

}  // namespace
}  // namespace lumora
