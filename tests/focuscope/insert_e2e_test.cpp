// The insertion of the host's text as the host sees it: one JSON line on
// standard output, a line on standard error when nothing arrived, and in the
// simulated desktop's log the pasteboard's changes, the keys and the
// application's paste or edit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "world_run.h"

namespace {

using nlohmann::json;
using worldrun::runWorld;

// Every kind of item a user's clipboard may hold, bytes that are no text
// included.
const json kUserClipboard = json::parse(R"([
    {"public.utf8-plain-text":"old clip","public.html":"<b>old<\/b> clip"},
    {"public.png":{"base64":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB/wD+AA=="}},
    {"com.example.private":{"base64":"AAECA/7/"}}])");

// A front application whose focused field holds "one two three" with "two"
// selected; `field` adds members to it (its paste reaction, settable).
std::string world(const std::string& field, const json& clipboard = kUserClipboard,
                  const std::string& extra = "") {
  return R"({"frontmost":"app",)" + extra +
         R"("apps":[{"id":"app","pid":40,"bundleId":"com.example.writer","name":"Writer",)"
         R"("focused":"f","windows":[{"id":"w","title":"Draft","children":[)"
         R"({"id":"f","role":"AXTextArea","value":"one two three","selectedRange":[4,3])" +
         field + R"(}]}]}],"pasteboard":{"changeCount":12,"items":)" + clipboard.dump() + "}}";
}

json outcome(const std::string& out) {
  auto lines = worldrun::jsonLines(out);
  return lines.size() == 1 ? lines[0] : json();
}

json expected(bool inserted, const char* method, const char* reason) {
  return {{"inserted", inserted}, {"method", method}, {"reason", reason}};
}

TEST(Insert, PastesTheTextAndPutsTheWholeClipboardBack) {
  struct Case {
    const char* name;
    json clipboard;
    const char* paste;  // the application's paste reaction
    json result;
  };
  const std::vector<Case> cases = {
      {"rich clipboard", kUserClipboard, R"(,"paste":true)", expected(true, "paste", "ok")},
      {"empty clipboard", json::array(), R"(,"paste":true)", expected(true, "paste", "ok")},
      {"slow application, within the bound", kUserClipboard, R"(,"paste":{"delayMs":400})",
       expected(true, "paste", "ok")},
      {"application that never reads", kUserClipboard, "", expected(false, "paste", "not_taken")},
      {"application that reads too late", kUserClipboard, R"(,"paste":{"delayMs":1500})",
       expected(false, "paste", "not_taken")},
  };
  for (const Case& c : cases) {
    auto run = runWorld(world(c.paste, c.clipboard), {"--insert"}, "héllo 🌍");
    EXPECT_EQ(run.result.exitStatus, 0) << c.name;
    EXPECT_EQ(outcome(run.result.out), c.result) << c.name;
    EXPECT_EQ(run.result.err.empty(), c.result["inserted"].get<bool>()) << c.name;
    // The text alone, then the clear and the restore of every item.
    auto changes = run.ops("pasteboard");
    ASSERT_GE(changes.size(), 2u) << c.name;
    EXPECT_EQ(changes.front()["items"], json::parse(R"([{"public.utf8-plain-text":"héllo 🌍"}])"))
        << c.name;
    EXPECT_EQ(changes.back()["items"], c.clipboard) << c.name;
    EXPECT_EQ(run.ops("key").size(), 4u) << c.name;
    auto pastes = run.ops("paste");
    if (c.result["inserted"].get<bool>()) {
      ASSERT_EQ(pastes.size(), 1u) << c.name;
      EXPECT_EQ(pastes[0]["element"], "f") << c.name;
      EXPECT_EQ(pastes[0]["text"], "héllo 🌍") << c.name;
      // Read before the restore began with its clear.
      EXPECT_LT(pastes[0]["t"].get<double>(), changes[1]["t"].get<double>()) << c.name;
    } else {
      EXPECT_TRUE(pastes.empty()) << c.name;
    }
  }
}

TEST(Insert, InputThatIsNoTextDoesNothing) {
  struct Case {
    const char* name;
    std::string input;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"empty", "", "empty_input"},
      {"invalid UTF-8", "caf\xC3", "invalid_utf8"},
      {"encoded surrogate", "\xED\xA0\x80", "invalid_utf8"},
      {"one byte past 1 MiB", std::string((1u << 20) + 1, 'a'), "input_too_large"},
  };
  for (const Case& c : cases) {
    auto run = runWorld(world(R"(,"paste":true)"), {"--insert"}, c.input);
    EXPECT_EQ(run.result.exitStatus, 0) << c.name;
    EXPECT_EQ(outcome(run.result.out), expected(false, "none", c.reason)) << c.name;
    // One line on standard error, except for empty input, which is no fault.
    EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'),
              std::string(c.reason) == "empty_input" ? 0 : 1)
        << c.name;
    EXPECT_TRUE(run.ops("pasteboard").empty()) << c.name;
    EXPECT_TRUE(run.ops("key").empty()) << c.name;
  }
}

TEST(Insert, ExactlyOneMebibyteIsTaken) {
  std::string text(1u << 20, 'a');
  auto run = runWorld(world(R"(,"paste":true)"), {"--insert"}, text);
  EXPECT_EQ(outcome(run.result.out), expected(true, "paste", "ok"));
  ASSERT_EQ(run.ops("paste").size(), 1u);
  EXPECT_EQ(run.ops("paste")[0]["text"].get<std::string>().size(), text.size());
}

TEST(Insert, ClipboardThatCannotBeGivenBackIsNotTouched) {
  struct Case {
    const char* name;
    std::string pasteboard;  // members added to the world's pasteboard
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"types unreadable", R"("typesUnreadable":true)", "clipboard_unreadable"},
      {"a type unreadable", R"("unreadableTypes":["public.png"])", "clipboard_unreadable"},
      {"owner too slow", R"("readLatencyMs":600)", "clipboard_unreadable"},
      {"writes not kept", R"("restorable":false)", "clipboard_not_restorable"},
      {"reads not told", R"("reportsReads":false)", "clipboard_unwatchable"},
  };
  for (const Case& c : cases) {
    std::string w = world(R"(,"paste":true)");
    w.replace(w.find(R"("pasteboard":{)") + 14, 0, c.pasteboard + ",");
    auto run = runWorld(w, {"--insert"}, "hello");
    EXPECT_EQ(outcome(run.result.out), expected(false, "none", c.reason)) << c.name;
    EXPECT_NE(run.result.err.find("[focuscope] insert: "), std::string::npos) << c.name;
    EXPECT_TRUE(run.ops("pasteboard").empty()) << c.name;
    EXPECT_TRUE(run.ops("key").empty()) << c.name;
    EXPECT_TRUE(run.ops("paste").empty()) << c.name;
  }
}

TEST(Insert, PasteThatCannotBeMadeStillRestores) {
  auto run =
      runWorld(world(R"(,"paste":true)", kUserClipboard, R"("keyboard":{"failKeyCodes":[9]},)"),
               {"--insert"}, "hello");
  EXPECT_EQ(outcome(run.result.out), expected(false, "none", "paste_refused"));
  EXPECT_TRUE(run.ops("key").empty());
  auto changes = run.ops("pasteboard");
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back()["items"], kUserClipboard);
}

TEST(Insert, WithoutKeysEditsTheFocusedControlAndLeavesTheClipboard) {
  const std::string noKeys = R"("keyboard":{"keys":false},)";
  auto run = runWorld(world(R"(,"settable":true)", kUserClipboard, noKeys), {"--insert"}, "2");
  EXPECT_EQ(outcome(run.result.out), expected(true, "accessibility", "ok"));
  EXPECT_EQ(run.result.err, "");
  auto edits = run.ops("insertText");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0]["element"], "f");
  EXPECT_EQ(edits[0]["text"], "2");
  EXPECT_TRUE(run.ops("pasteboard").empty());
  EXPECT_TRUE(run.ops("key").empty());

  auto notEditable = runWorld(world("", kUserClipboard, noKeys), {"--insert"}, "2");
  EXPECT_EQ(outcome(notEditable.result.out), expected(false, "none", "not_editable"));
  EXPECT_NE(notEditable.result.err.find("[focuscope] insert: "), std::string::npos);
  EXPECT_TRUE(notEditable.ops("insertText").empty());
  EXPECT_TRUE(notEditable.ops("pasteboard").empty());
}

TEST(Insert, PasteWithoutKeysGoesThroughAccessibilityToo) {
  auto run = runWorld(world(R"(,"settable":true)", kUserClipboard, R"("keyboard":{"keys":false},)"),
                      {"--paste"});
  EXPECT_EQ(run.result.err, "[focuscope] paste: posted Cmd+V\n");
  auto edits = run.ops("insertText");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0]["text"], "old clip");
}

TEST(Insert, ComesAfterPasteInTheOrderOfModes) {
  const std::string w = world(R"(,"paste":true)");
  for (std::vector<std::string> args : {std::vector<std::string>{"--focused-only", "--insert"},
                                        {"--insert", "--read-focused-value"},
                                        {"--watch-focused", "--insert"}}) {
    auto run = runWorld(w, args, "hello");
    EXPECT_EQ(outcome(run.result.out), expected(true, "paste", "ok")) << args[0];
    EXPECT_TRUE(run.ops("copy").empty()) << args[0];
  }
  auto paste = runWorld(w, {"--insert", "--paste"}, "hello");
  EXPECT_EQ(paste.result.out, "");
  EXPECT_EQ(paste.result.err, "[focuscope] paste: posted Cmd+V\n");
  EXPECT_TRUE(paste.ops("pasteboard").empty());
}

// A host ends focuscope while its text is on the user's clipboard and the
// application has not read it: the wait is cut short, the clipboard put
// back, and the process ends by the signal with nothing written.
TEST(Insert, SignalDuringTheWaitRestoresTheClipboardFirst) {
  testsupport::TempDir dir;
  std::filesystem::path log = dir.path() / "log";
  std::filesystem::path w = dir.write("world.json", world(""));
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    setenv("FOCUSCOPE_SIM_DESKTOP", w.c_str(), 1);
    setenv("FOCUSCOPE_SIM_LOG", log.c_str(), 1);
    execl(FOCUSCOPE_SIM_BIN, FOCUSCOPE_SIM_BIN, "--insert", nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  ASSERT_EQ(write(in[1], "hello", 5), 5);
  close(in[1]);
  // Until the keystroke has gone out after the text.
  auto start = std::chrono::steady_clock::now();
  bool sent = false;
  while (!sent && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    sent = worldrun::parseLog(testsupport::readFile(log)).size() >= 5;  // the text, four keys
    if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(sent);
  auto signalled = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  std::string printed;
  char chunk[256];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) printed.append(chunk, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(printed, "");
  // Well before the read's own bound of 1 s would have ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(800));
  std::vector<json> changes;
  for (const json& entry : worldrun::parseLog(testsupport::readFile(log))) {
    if (entry.value("op", "") == "pasteboard") changes.push_back(entry);
  }
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back()["items"], kUserClipboard);
}

}  // namespace
