#include "base/zip_read.h"

#include <gtest/gtest.h>

#include "zip_writer.h"

namespace lumora {
namespace {

using testing::ZipItem;
using testing::zip_of;

constexpr std::size_t kPlenty = 1 << 20;

Result<std::string> read_one(const std::string& archive, std::string_view name, std::size_t budget = kPlenty) {
  LU_ASSIGN_OR_RETURN(const auto zip, ZipArchive::open(archive));
  const ZipEntry* e = zip.find(name);
  if (!e) return fail("missing");
  return zip.read(*e, budget);
}

TEST(ZipRead, ReadsStoredAndDeflatedEntriesAndTheLastOfARepeatedName) {
  const std::string text(5000, 'x');
  const auto archive = zip_of({{"a.txt", text, false}, {"dir/b.xml", "<b>" + text + "</b>"}, {"a.txt", "second", true}});
  auto zip = ZipArchive::open(archive);
  ASSERT_TRUE(zip.ok()) << zip.error();
  EXPECT_EQ(zip->size(), 2u);
  EXPECT_EQ(zip->find("missing"), nullptr);
  std::size_t budget = kPlenty;
  auto b = zip->read(*zip->find("dir/b.xml"), budget);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(*b, "<b>" + text + "</b>");
  EXPECT_EQ(budget, kPlenty - b->size());
  auto a = zip->read(*zip->find("a.txt"), budget);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, "second");
}

TEST(ZipRead, RefusesEntriesThatLieOrBreak) {
  const std::string text = "<sheet>" + std::string(3000, 'y') + "</sheet>";
  struct Case {
    const char* what;
    ZipItem item;
    std::size_t budget;
  } cases[] = {
      {"a wrong CRC, stored", {"e", text, false, std::nullopt, 0x12345678}, kPlenty},
      {"a wrong CRC, deflated", {"e", text, true, std::nullopt, 0x12345678}, kPlenty},
      {"more data than declared", {"e", text, true, 100}, kPlenty},
      {"less data than declared", {"e", text, true, static_cast<std::uint32_t>(text.size() + 1)}, kPlenty},
      {"a stored entry with two sizes", {"e", text, false, 10}, kPlenty},
      {"an unknown method", {"e", text, false, std::nullopt, std::nullopt, 12}, kPlenty},
      {"a claim past the budget", {"e", "tiny", true, 0xFFFFFFFF}, kPlenty},
      {"an entry past the budget", {"e", text, true}, text.size() - 1},
      {"deflated bytes that are not deflate", {"e", "not deflate at all", false, std::nullopt, std::nullopt, 8},
       kPlenty},
  };
  for (const auto& c : cases) {
    auto r = read_one(zip_of({c.item}), "e", c.budget);
    EXPECT_FALSE(r.ok()) << c.what;
  }
  EXPECT_TRUE(read_one(zip_of({{"e", text}}), "e", text.size()).ok()) << "exactly the budget";
}

TEST(ZipRead, EveryCutOfAnArchiveFailsCleanly) {
  const auto archive = zip_of({{"one", std::string(2000, 'a')}, {"two", "hello", false}});
  for (std::size_t n = 0; n < archive.size(); ++n) {
    const std::string cut = archive.substr(0, n);
    auto zip = ZipArchive::open(cut);
    if (!zip.ok()) continue;
    // The end record may survive a cut that only shortens its comment; entries must then fail or be whole.
    for (const char* name : {"one", "two"}) {
      if (const ZipEntry* e = zip->find(name)) {
        std::size_t budget = kPlenty;
        auto r = zip->read(*e, budget);
        if (r.ok()) {
          EXPECT_EQ(r->size(), e->size) << "cut at " << n;
        }
      }
    }
  }
  // Inflate must notice a stream that stops short even when the sizes are consistent.
  std::string long_text(50000, 'q');
  long_text.append("tail");
  auto whole = zip_of({{"e", long_text}});
  const auto zip = ZipArchive::open(whole);
  ASSERT_TRUE(zip.ok());
  std::string shortened = whole;
  ZipEntry e = *zip->find("e");
  e.compressed_size /= 2;
  auto again = ZipArchive::open(shortened);
  std::size_t budget = kPlenty;
  EXPECT_FALSE(again->read(e, budget).ok());
}

TEST(ZipRead, OpenRefusesWhatIsNoArchive) {
  std::string empty_end("PK\x05\x06");
  empty_end.append(18, '\0');
  empty_end.append("junk");
  std::vector<std::string> inputs{"", std::string("PK\x03\x04", 4), std::string(100, 'z'), empty_end};
  for (const std::string& bytes : inputs) {
    auto zip = ZipArchive::open(bytes);
    if (zip.ok()) {
      EXPECT_EQ(zip->size(), 0u) << bytes;
    }
  }
  // An end record that promises entries the directory does not hold.
  std::string lying = zip_of({{"a", "b"}});
  lying[lying.size() - 12] = 5;
  EXPECT_FALSE(ZipArchive::open(lying).ok());
}

}  // namespace
}  // namespace lumora
