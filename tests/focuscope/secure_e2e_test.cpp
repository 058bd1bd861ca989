// Password fields: no value, title or selection of a secure field is ever
// asked for, in a window, inside a web page or with the focus, and no copy
// keystroke is sent to one. Proven from the simulated desktop's request log.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "world_run.h"

namespace {

using nlohmann::json;
using worldrun::runWorld;

const std::set<std::string> kSecretAttrs = {"AXValue",
                                            "AXTitle",
                                            "AXDescription",
                                            "AXHelp",
                                            "AXSelectedText",
                                            "AXSelectedTextRange",
                                            "AXStringForRange",
                                            "AXVisibleCharacterRange",
                                            "AXNumberOfCharacters"};

// Every request on element `id` that asks for one of kSecretAttrs.
std::vector<json> secretReads(const worldrun::SimRun& run, const std::string& id) {
  std::vector<json> reads;
  for (const json& entry : run.log) {
    // Whether its value can be set says nothing of what it holds.
    if (entry.value("element", "") != id || entry.value("op", "") == "isSettable") continue;
    std::vector<std::string> attrs;
    if (entry.contains("attr")) attrs.push_back(entry["attr"]);
    if (entry.contains("attrs")) {
      for (const json& a : entry["attrs"]) attrs.push_back(a);
    }
    for (const std::string& a : attrs) {
      if (kSecretAttrs.count(a)) reads.push_back(entry);
    }
  }
  return reads;
}

// The secure fields of loginWorld.
const std::vector<std::string> kSecureIds = {"pw", "pw2"};

// A password field "pw" titled `pwTitle` (with a value and a selection the
// desktop would hand out) and a one-time code field "pw2" described as a
// password, beside a user-name field, in a window (or a web page in it) of
// `bundleId`; `focused` names the focused element. Titled "TOTP code" and
// described "Subject password", the secure fields carry the names the mail
// header fallback looks for; titled "Address", the one the browser address
// search looks for. With `subroleFails`, reading the password field's
// subrole times out (and its batched reads fail): a control that cannot be
// told from a password field. With `containerError`, reading the subrole of
// the window and of a group around the fields fails with that error: they
// are containers, walked all the same.
std::string loginWorld(const std::string& bundleId, const std::string& focused, bool inWebArea,
                       const std::string& pwTitle = "pw-title-secret", bool subroleFails = false,
                       int containerError = 0) {
  std::string containerFails = containerError == 0 ? ""
                                                   : R"("attrs":{"AXSubrole":{"error":)" +
                                                         std::to_string(containerError) + "}},";
  std::string failing =
      subroleFails ? R"("attrs":{"AXSubrole":{"error":-25204}},"batchError":-25202,)" : "";
  std::string fields = R"(
      {"id":"user","role":"AXTextField","title":"User","value":"a new user","frame":[0,0,100,20],
       "settable":true},
      {"id":"pw","role":"AXTextField","subrole":"AXSecureTextField",)" +
                       failing + R"("title":")" + pwTitle + R"(",
       "value":"pw-value-secret","selectedRange":[0,15],"visibleRange":[0,15],"settable":true,
       "frame":[0,30,100,20],"copy":{"delayMs":5}},
      {"id":"pw2","role":"AXTextField","subrole":"AXSecureTextField",
       "description":"Subject password","value":"hunter2-secret","frame":[0,90,100,20]},
      {"role":"AXStaticText","value":"Sign in below","frame":[0,60,100,20]})";
  if (containerError != 0) {
    fields = R"({"id":"box","role":"AXGroup",)" + containerFails +
             R"("frame":[0,0,800,600],"children":[)" + fields + "]}";
  }
  std::string children =
      inWebArea
          ? R"({"id":"page","role":"AXWebArea","frame":[0,0,800,600],"children":[)" + fields + "]}"
          : fields;
  return R"({"frontmost":"app","apps":[{"id":"app","pid":8,"name":"Login","bundleId":")" +
         bundleId + R"(","focused":")" + focused +
         R"(","focusedWindow":"w","windows":[{"id":"w","role":"AXWindow",)" + containerFails +
         R"("title":"Sign in","frame":[0,0,800,600],"children":[)" + children +
         R"(]}]}],"pasteboard":{"items":[{"public.utf8-plain-text":"old clip"}]}})";
}

TEST(SecureField, NothingOfItIsReadOrReported) {
  struct Case {
    const char* name;
    std::string world;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"in a window", loginWorld("com.example.login", "user", false), {}},
      {"in a web page", loginWorld("com.apple.Safari", "user", true), {}},
      {"focused", loginWorld("com.example.login", "pw", false), {}},
      {"focused in a browser page", loginWorld("com.apple.Safari", "pw", true), {}},
      {"focused, focused-only", loginWorld("com.example.login", "pw", false), {"--focused-only"}},
      {"mail sign-in sheet", loginWorld("com.apple.mail", "user", false, "TOTP code"), {}},
      {"focused in a mail sign-in sheet",
       loginWorld("com.apple.mail", "pw", false, "TOTP code"),
       {}},
      {"titled as the address in a browser",
       loginWorld("com.apple.Safari", "user", false, "Address"),
       {}},
      {"in a window, its subrole unreadable",
       loginWorld("com.example.login", "user", false, "pw-title-secret", true),
       {}},
      {"focused, its subrole unreadable",
       loginWorld("com.example.login", "pw", false, "pw-title-secret", true),
       {}},
      {"in a window and a group whose subrole reads fail",
       loginWorld("com.example.login", "user", false, "pw-title-secret", false, -25200),
       {}},
      {"in a window and a group whose subrole reads are not implemented",
       loginWorld("com.example.login", "user", false, "pw-title-secret", false, -25208),
       {}},
      {"in a browser page below containers whose subrole reads fail",
       loginWorld("com.apple.Safari", "user", true, "pw-title-secret", true, -25200),
       {}},
      {"focused, its subrole unreadable, focused-only",
       loginWorld("com.example.login", "pw", false, "pw-title-secret", true),
       {"--focused-only"}},
  };
  for (const Case& c : cases) {
    auto run = runWorld(c.world, c.args);
    ASSERT_EQ(run.result.exitStatus, 0) << c.name;
    json out = json::parse(run.result.out);
    EXPECT_EQ(run.result.out.find("secret"), std::string::npos) << c.name << ": " << out;
    for (const std::string& id : kSecureIds) {
      EXPECT_EQ(secretReads(run, id), std::vector<json>{}) << c.name << " " << id;
    }
    for (const char* key : {"recipient", "subject", "url"}) {
      EXPECT_FALSE(out.contains(key)) << c.name << ": " << out;
    }
    EXPECT_TRUE(run.ops("pasteboard").empty()) << c.name;
    if (c.args.empty()) {
      // The rest of the window is still read.
      EXPECT_NE(out.value("axText", "").find("Sign in below"), std::string::npos) << c.name << out;
      EXPECT_NE(out.value("axText", "").find("a new user"), std::string::npos) << c.name << out;
    }
    if (std::string(c.name).starts_with("focused")) {
      EXPECT_EQ(out.value("focusedRole", ""), "AXTextField") << c.name;
      EXPECT_FALSE(out.contains("selectedText")) << c.name;
      EXPECT_FALSE(out.contains("focusedText")) << c.name;
      EXPECT_TRUE(run.ops("key").empty()) << c.name;
    }
  }
}

// The same world with an ordinary field focused and selected: the copy
// keystroke and the selection are not withheld from fields that are not
// secure (the user-name field's selection comes through the clipboard).
TEST(SecureField, OrdinaryFieldBesideItIsStillCopied) {
  std::string world = loginWorld("com.example.login", "user", false);
  auto run = runWorld(world);
  EXPECT_EQ(run.ops("key").size(), 2u);
}

}  // namespace
