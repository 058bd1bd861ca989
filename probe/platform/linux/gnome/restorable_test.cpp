#include "gnome/restorable.h"

#include <gtest/gtest.h>

namespace ax::gnome {
namespace {

PasteboardItem item(std::vector<std::pair<std::string, std::string>> types) {
  PasteboardItem result;
  result.types = std::move(types);
  return result;
}

TEST(GnomeRestorableText, OnlyPlainTextThatMutterKeepsWhole) {
  const std::string text = "caf\xc3\xa9 text";
  struct Case {
    const char* name;
    std::vector<PasteboardItem> items;
    bool restorable;
  };
  const std::vector<Case> cases = {
      {"utf-8 alone", {item({{kPlainTextType, text}})}, true},
      {"a toolkit's text family",
       {item({{kPlainTextType, text},
              {"UTF8_STRING", text},
              {"text/plain", text},
              {"STRING", "caf\xe9 text"},
              {"TEXT", "x"},
              {"COMPOUND_TEXT", "x"},
              {"text/plain;charset=iso-8859-1", "caf\xe9 text"}})},
       true},
      // An X client owning the clipboard on Xwayland (xclip -i): mutter
      // lists its TARGETS beside the text.
      {"an X owner's text and targets",
       {item({{kPlainTextType, text},
              {"UTF8_STRING", text},
              {"TARGETS", std::string("\x01\x02\x03\x04", 4)},
              {"TIMESTAMP", "\x05"},
              {"MULTIPLE", ""},
              {"SAVE_TARGETS", ""}})},
       true},
      {"an X owner's targets beside rich text",
       {item({{kPlainTextType, text}, {"TARGETS", "x"}, {"text/html", "<b>x</b>"}})},
       false},
      {"targets alone", {item({{"TARGETS", "x"}})}, false},
      {"text/plain with other bytes",
       {item({{kPlainTextType, text}, {"text/plain", "other"}})},
       false},
      {"rich text beside", {item({{kPlainTextType, text}, {"text/html", "<b>x</b>"}})}, false},
      {"an image", {item({{"image/png", "\x89PNG"}})}, false},
      {"no utf-8 type", {item({{"UTF8_STRING", text}})}, false},
      {"invalid utf-8", {item({{kPlainTextType, "\xff\xfe"}})}, false},
      {"a NUL byte", {item({{kPlainTextType, std::string("a\0b", 3)}})}, false},
      {"two items", {item({{kPlainTextType, text}}), item({{kPlainTextType, text}})}, false},
      {"nothing", {}, false},
      {"just under the limit",
       {item({{kPlainTextType, std::string(kMutterKeptTextLimit - 1, 'a')}})},
       true},
      {"at the limit (mutter cuts it)",
       {item({{kPlainTextType, std::string(kMutterKeptTextLimit, 'a')}})},
       false},
  };
  for (const Case& c : cases) {
    std::optional<std::string> restored = restorableText(c.items);
    EXPECT_EQ(restored.has_value(), c.restorable) << c.name;
    if (restored && c.restorable) {
      EXPECT_EQ(*restored, c.items[0].types[0].second) << c.name;
    }
  }
}

}  // namespace
}  // namespace ax::gnome
