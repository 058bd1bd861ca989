// The demo worlds' captures checked key by key, and the secure control proof
// from the request log, end to end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/process.h"
#include "world_run.h"

namespace {

using nlohmann::json;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

RunResult captureExample(const std::string& name) {
  RunOptions options;
  options.env["FOCUSCOPE_SIM_DESKTOP"] = std::string(EXAMPLES_DIR) + "/" + name;
  options.env["FOCUSCOPE_SIM_LOG"] = "";
  return testsupport::run(FOCUSCOPE_SIM_BIN, options);
}

TEST(ExtractE2E, MailComposeWindow) {
  RunResult r = captureExample("mail-compose.json");
  ASSERT_EQ(r.exitStatus, 0);
  EXPECT_EQ(json::parse(r.out),
            json({
                {"app", "Mail"},
                {"bundleId", "com.apple.mail"},
                {"windowTitle", "Lunch on Friday?"},
                {"focusedText",
                 "Hi team,\nAre you free for lunch on Friday? The new place on Elm Street opens "
                 "at noon.\nBest regards"},
                {"recipient", "Project Team team, facilities"},
                {"subject", "Lunch on Friday?"},
                // Lines touching the body's scroll area first (the window's own
                // title fragment spans the window), then the rest top to bottom.
                {"axText",
                 "Lunch on Friday?\nHi team,\nAre you free for lunch on Friday? The new place on "
                 "Elm Street opens at noon.\nBest regards\nSend Attach\nTo: Project Team "
                 "<team@example.com>, facilities@example.org\nCc:\nSubject: Lunch on Friday?"},
                {"selectedText", "Are you free for lunch on Friday?"},
                {"focusedRole", "AXTextArea"},
                {"focusedEditable", "true"},
            }));
  EXPECT_NE(r.err.find("softLimit=2200 softLimitHit=false\n"), std::string::npos) << r.err;
}

TEST(ExtractE2E, BrowserPage) {
  RunResult r = captureExample("browser-page.json");
  ASSERT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find(R"("url":"https:\/\/bistro.example\/menu\/today?lang=en")"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(json::parse(r.out),
            json({
                {"app", "Safari"},
                {"bundleId", "com.apple.Safari"},
                {"windowTitle", "Today's menu - Corner Bistro"},
                {"url", "https://bistro.example/menu/today?lang=en"},
                {"focusedText", "pasta"},
                // The walk starts at the web area: the toolbar stays out; the
                // page's own "Address or dish" field is never the address; the
                // footer lies below the window.
                {"axText",
                 "Today's menu pasta Address or dish\nSoup of the day: roasted tomato\nMain: "
                 "mushroom risotto\nOpening hours"},
                {"selectedText", "pasta"},
                {"focusedRole", "AXTextField"},
                {"focusedEditable", "true"},
            }));
  EXPECT_NE(r.err.find(" softLimit=4000 "), std::string::npos) << r.err;
}

// A focused password field: its role and subrole are read, and nothing of its
// text. The field shows what the platform answers for secure fields (bullets),
// while its ranges would let an excerpt be read if the code asked.
TEST(ExtractE2E, SecureFieldTextNeverRead) {
  TempDir dir;
  RunOptions options;
  options.env["FOCUSCOPE_SIM_DESKTOP"] =
      dir.write("world.json", R"({"frontmost":"app","apps":[{"id":"app","pid":8,"name":"Login",
          "bundleId":"com.example.login","focused":"pw","windows":[{"id":"w","title":"Sign in",
          "children":[
            {"id":"user","role":"AXTextField","value":"a new user","frame":[0,0,100,20]},
            {"id":"pw","role":"AXTextField","subrole":"AXSecureTextField","value":"•••••••",
             "visibleRange":[0,7],"selectedRange":[7,0],"settable":true,)"
                              R"("frame":[0,30,100,20]}]}]}]})")
          .string();
  options.env["FOCUSCOPE_SIM_LOG"] = (dir.path() / "log.jsonl").string();
  RunResult r = testsupport::run(FOCUSCOPE_SIM_BIN, options);
  ASSERT_EQ(r.exitStatus, 0);
  json out = json::parse(r.out);
  EXPECT_EQ(out.count("focusedText"), 0u);
  EXPECT_EQ(out["focusedRole"], "AXTextField");

  std::istringstream log(testsupport::readFile(dir.path() / "log.jsonl"));
  std::vector<std::string> singleReads;
  std::vector<json> multipleReads;
  for (std::string line; std::getline(log, line);) {
    json entry = json::parse(line);
    if (entry.value("element", "") != "pw") continue;
    EXPECT_NE(entry["op"], "copyParameterized") << line;
    if (entry["op"] == "copy") singleReads.push_back(entry["attr"]);
    if (entry["op"] == "copyMultiple") multipleReads.push_back(entry["attrs"]);
  }
  for (const char* attr : {"AXVisibleCharacterRange", "AXSelectedTextRange", "AXNumberOfCharacters",
                           "AXStringForRange", "AXValue"}) {
    EXPECT_EQ(std::count(singleReads.begin(), singleReads.end(), attr), 0) << attr;
  }
  // Once by the caret excerpt, once (with the role) by the focus read before
  // any selection.
  EXPECT_EQ(std::count(singleReads.begin(), singleReads.end(), "AXSubrole"), 1);
  EXPECT_EQ(std::count(multipleReads.begin(), multipleReads.end(), json({"AXRole", "AXSubrole"})),
            1);
}

// A mail compose window of `bundleId` whose header row holds `header` (JSON
// elements) beside a subject field; `window` adds members to the window.
std::string composeWorld(const std::string& header, const std::string& window = "",
                         const std::string& bundleId = "com.apple.mail") {
  return R"({"frontmost":"m","apps":[{"id":"m","pid":12,"name":"Mail","bundleId":")" + bundleId +
         R"(","focused":"body","windows":[{"id":"w","role":"AXWindow","title":"New message",)" +
         window + R"("frame":[0,0,800,600],"children":[
           {"id":"row","role":"AXGroup","frame":[0,0,800,30],"children":[)" +
         header + R"(]},
           {"role":"AXTextField","title":"Subject","value":"Spring trip","frame":[0,40,800,20]},
           {"id":"body","role":"AXTextArea","value":"Hello both","settable":true,
            "frame":[0,80,800,400]}]}]}]})";
}

// The recipient is what the To field holds: its value, its tokens, or the
// address objects beside it (Thunderbird), never another field's.
TEST(ExtractE2E, MailRecipientIsTheToFieldsOwn) {
  const std::string pills = R"(
      {"role":"AXGroup","title":"alice@example.com, 1 of 2","frame":[0,0,100,20],"children":[
        {"role":"AXStaticText","value":"alice@example.com","frame":[0,0,100,20]}]},
      {"role":"AXGroup","title":"Bob, 2 of 2","frame":[100,0,100,20],"children":[
        {"role":"AXStaticText","value":"Bob <bob@example.com>","frame":[100,0,100,20]}]},)";
  const std::string emptyTo =
      R"({"role":"AXTextField","title":"To","value":"","frame":[200,0,100,20]})";
  const std::string cc = R"(,
      {"role":"AXTextField","title":"Cc","value":"","frame":[300,0,100,20],"children":[
        {"role":"AXStaticText","value":"carol@example.com","frame":[300,0,100,20]}]})";
  const std::string ccCombo = R"(,
      {"role":"AXComboBox","title":"Cc","frame":[300,0,100,20],"children":[
        {"role":"AXStaticText","value":"dave@example.com","frame":[300,0,100,20]}]})";
  struct Case {
    const char* name;
    std::string world;
    std::optional<std::string> recipient;
  };
  const std::vector<Case> cases = {
      {"address objects beside an empty To field", composeWorld(pills + emptyTo), "alice, Bob bob"},
      {"address objects beside it, a Cc field with a token after it",
       composeWorld(pills + emptyTo + cc + ccCombo), "alice, Bob bob"},
      {"an empty To field, a Cc field with a token beside it", composeWorld(emptyTo + cc),
       std::nullopt},
      {"an empty To field, a Cc combo box with a token beside it", composeWorld(emptyTo + ccCombo),
       std::nullopt},
      // A window whose subrole cannot be read is no password field.
      {"the window's subrole read failing",
       composeWorld(pills + emptyTo, R"("attrs":{"AXSubrole":{"error":-25200}},)"),
       "alice, Bob bob"},
      {"the window's subrole read not implemented",
       composeWorld(pills + emptyTo, R"("attrs":{"AXSubrole":{"error":-25208}},)"),
       "alice, Bob bob"},
  };
  for (const Case& c : cases) {
    auto run = worldrun::runWorld(c.world);
    ASSERT_EQ(run.result.exitStatus, 0) << c.name;
    json out = json::parse(run.result.out);
    EXPECT_EQ(out.value("subject", ""), "Spring trip") << c.name << out;
    if (c.recipient) {
      EXPECT_EQ(out.value("recipient", ""), *c.recipient) << c.name << out;
    } else {
      EXPECT_FALSE(out.contains("recipient")) << c.name << out;
    }
  }
}

// The caret excerpt's ends are counted in UTF-16 units: where one falls
// inside an emoji's surrogate pair, the excerpt takes the whole emoji, and
// never shows a replacement character for it.
TEST(ExtractE2E, CaretExcerptKeepsWholeCharacters) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  // The caret at 500: the excerpt is units 100 to 700 of the 751.
  auto field = [&](const std::string& value, const std::string& extra) {
    return R"({"frontmost":"e","apps":[{"id":"e","pid":9,"name":"Editor",
        "bundleId":"com.example.editor","focused":"f","windows":[{"id":"w","title":"notes",
        "children":[{"id":"f","role":"AXTextArea","value":")" +
           value + R"(","selectedRange":[500,0],"settable":true,)" + extra + R"(
        "frame":[0,0,800,600]}]}]}]})";
  };
  const std::string middle(598, 'b');
  struct Case {
    const char* name;
    std::string value;
    std::string extra;
    std::string excerpt;
  };
  const std::vector<Case> cases = {
      {"both ends inside a pair", std::string(99, 'x') + emoji + middle + emoji + "ccc",
       R"("visibleRange":[0,704],)", emoji + middle + emoji},
      {"both ends beside a pair", std::string(98, 'x') + emoji + "b" + middle + "c" + emoji,
       R"("visibleRange":[0,702],)", "b" + middle + "c"},
      {"inside a pair at the visible range's ends",
       std::string(99, 'x') + emoji + middle + emoji + "ccc", R"("visibleRange":[0,701],)",
       emoji + middle + emoji},
  };
  for (const Case& c : cases) {
    auto run = worldrun::runWorld(field(c.value, c.extra));
    ASSERT_EQ(run.result.exitStatus, 0) << c.name;
    json out = json::parse(run.result.out);
    std::string excerpt = out.value("focusedText", "");
    EXPECT_EQ(excerpt.find("\xEF\xBF\xBD"), std::string::npos) << c.name;
    EXPECT_EQ(excerpt, c.excerpt) << c.name;
  }
}

}  // namespace
