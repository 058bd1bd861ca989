#include "keys/insert.h"

#include <gtest/gtest.h>

#include "ax/attributes.h"
#include "ax/readers.h"
#include "platform/sim/sim_desktop.h"

namespace focuscope {
namespace {

using sim::SimDesktop;

// The text lands in place of the selection, counted in UTF-16 units (the
// emoji is two), and the caret after it: read back as the focused value.
TEST(InsertText, ReplacesTheSelectionOfTheFocusedValue) {
  struct Case {
    const char* name;
    const char* world;  // members of the world itself
    const char* field;  // members of the focused field
    const char* method;
  };
  const Case cases[] = {
      {"paste", "", R"("paste":{"delayMs":30})", "paste"},
      {"accessibility", R"("keyboard":{"keys":false},)", R"("settable":true)", "accessibility"},
  };
  for (const Case& c : cases) {
    auto desktop = SimDesktop::fromJson(
        std::string("{") + c.world + R"("frontmost":"ed","apps":[{"id":"ed","pid":3,"focused":"f",
        "windows":[{"id":"w","children":[{"id":"f","role":"AXTextArea","value":"a😀b",
        "selectedRange":[1,2],)" +
            c.field + R"(}]}]}],"pasteboard":{"items":[{"public.utf8-plain-text":"mine"}]}})",
        sim::virtualTime());
    InsertOutcome outcome = insertText(*desktop, {InsertInput::Status::kText, "xé"});
    EXPECT_TRUE(outcome.inserted) << c.name;
    EXPECT_EQ(outcome.method, c.method) << c.name;
    ax::Element field = desktop->element("ed", "f");
    EXPECT_EQ(ax::axString(field, ax::attr::kValue), "axéb") << c.name;
    std::optional<ax::Range> caret = ax::axTextRange(field, ax::attr::kSelectedTextRange);
    ASSERT_TRUE(caret) << c.name;
    EXPECT_EQ(caret->location, 3) << c.name;
    EXPECT_EQ(caret->length, 0) << c.name;
    EXPECT_EQ(desktop->pasteboard().stringForType(ax::kPlainTextType, {}), "mine") << c.name;
  }
}

}  // namespace
}  // namespace focuscope
