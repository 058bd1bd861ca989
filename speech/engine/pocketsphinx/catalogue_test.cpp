#include "engine/pocketsphinx/catalogue.h"

#include <gtest/gtest.h>

namespace speech::ps {
namespace {

const std::string kSha(64, 'a');

std::string catalogueOf(const std::string& entry) { return R"({"models":[)" + entry + "]}"; }

std::string entry(const std::string& locale, const std::string& url, const std::string& size,
                  const std::string& sha) {
  return R"({"locale":")" + locale + R"(","url":")" + url + R"(","size":)" + size +
         R"(,"sha256":")" + sha + "\"}";
}

TEST(Catalogue, EntriesAsATable) {
  struct Case {
    std::string text;
    bool kept;
  } cases[] = {
      {catalogueOf(entry("de-DE", "https://host/de.tar.gz", "10", kSha)), true},
      {catalogueOf(entry("de-DE", "http://127.0.0.1:8000/de.tar.gz", "10", kSha)), true},
      {catalogueOf(entry("de-DE", "file:///tmp/de.tar.gz", "10", kSha)), true},
      {catalogueOf(entry("de-DE", "file:///tmp/de.tar.gz", "10", std::string(64, 'A'))), true},
      {catalogueOf(entry("de-DE", "ftp://host/de.tar.gz", "10", kSha)), false},
      {catalogueOf(entry("de-DE", "https://host/de.tar.gz", "0", kSha)), false},
      {catalogueOf(entry("de-DE", "https://host/de.tar.gz", "\"10\"", kSha)), false},
      {catalogueOf(entry("de-DE", "https://host/de.tar.gz", "10", "abc")), false},
      {catalogueOf(entry("de-DE", "https://host/de.tar.gz", "10", std::string(64, 'g'))), false},
      {catalogueOf(entry("../de", "https://host/de.tar.gz", "10", kSha)), false},
      {R"({"models":{}})", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    std::map<std::string, CatalogueEntry> parsed = parseCatalogue(c.text);
    EXPECT_EQ(parsed.size(), c.kept ? 1u : 0u) << c.text;
  }
}

TEST(Catalogue, KeepsTheFieldsAndLowerCasesTheChecksum) {
  auto parsed = parseCatalogue(
      catalogueOf(entry("de-DE", "https://host/x", "10", std::string(64, 'A')) + "," +
                  R"({"locale":"fr-FR"},)" + entry("it-IT", "file:///m.tar", "7", kSha)));
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed["de-DE"].url, "https://host/x");
  EXPECT_EQ(parsed["de-DE"].size, 10);
  EXPECT_EQ(parsed["de-DE"].sha256, kSha);
  EXPECT_EQ(parsed["it-IT"].size, 7);
}

}  // namespace
}  // namespace speech::ps
