#include "base/zip_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/write_whole.h"
#include "python_test_support.h"
#include "store_test_support.h"

namespace lumora {
namespace {

using testing::python_has;
using testing::run_python;

TEST(ZipWrite, PythonsZipfileReadsEveryEntryBackIntact) {
  if (!python_has("zipfile")) GTEST_SKIP() << "python3 is not installed";
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  std::string repetitive;
  for (int i = 0; i < 100'000; ++i) repetitive += "row " + std::to_string(i % 97) + "\n";
  const std::vector<ZipEntry> entries = {
      {"empty.txt", ""},
      {"bytes.bin", binary},
      {"folder/big.txt", repetitive},
      {"dossier/\xC3\xBCn\xC3\xAF.xml", "<a>\xC3\xA9</a>"},
  };
  auto zip = zip_write(entries);
  ASSERT_TRUE(zip.ok()) << zip.error();
  EXPECT_LT(zip->size(), repetitive.size() / 4) << "entries are deflated";

  testing::TempDir dir;
  const auto path = dir.path() / "a.zip";
  ASSERT_TRUE(write_file_whole(path, std::string_view(*zip)).ok());
  auto seen = run_python(path, R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    out = [{"name": i.filename, "method": i.compress_type, "utf8": bool(i.flag_bits & 0x800),
            "bytes": list(z.read(i)) if i.file_size <= 256 else None, "size": i.file_size}
           for i in z.infolist()]
print(json.dumps({"bad": bad, "entries": out}))
)");
  EXPECT_TRUE(seen["bad"].is_null()) << seen;
  ASSERT_EQ(seen["entries"].size(), entries.size()) << seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = seen["entries"][i];
    EXPECT_EQ(e["name"], entries[i].name);
    EXPECT_EQ(e["method"], 8) << e;
    EXPECT_TRUE(e["utf8"].get<bool>()) << e;
    EXPECT_EQ(e["size"], entries[i].data.size()) << e;
    if (!e["bytes"].is_null()) {
      std::string back;
      for (const auto& b : e["bytes"]) back += static_cast<char>(b.get<int>());
      EXPECT_EQ(back, entries[i].data) << e["name"];
    }
  }
}

TEST(ZipWrite, EqualInputGivesEqualBytesAndBadNamesAreRefused) {
  const std::vector<ZipEntry> entries = {{"a.txt", "alpha"}, {"b/c.txt", "gamma"}};
  auto first = zip_write(entries);
  auto second = zip_write(entries);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, *second);

  auto empty_archive = zip_write({});
  ASSERT_TRUE(empty_archive.ok());
  EXPECT_EQ(empty_archive->size(), 22u) << "only the end of the central directory";

  auto unnamed = zip_write({{"", "x"}});
  ASSERT_FALSE(unnamed.ok());
  EXPECT_EQ(unnamed.error(), "Bad file name in archive: ");
}

}  // namespace
}  // namespace lumora
