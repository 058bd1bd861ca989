// What the user keeps when the capture reads the selection through the
// clipboard against owners that are slow, hung, flooding or cannot be put
// back, and against editors that copy the caret's line: the clipboard (the
// simulated desktop's log of every pasteboard change) and the capture's keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "world_run.h"

namespace {

using nlohmann::json;
using worldrun::runWorld;

const json kUserClipboard = json::parse(R"([
    {"public.utf8-plain-text":"old clip","public.rtf":"{\\rtf1 old clip}"},
    {"com.example.private":{"base64":"AAECA/7/"}}])");

// An editor in front whose focused text area holds `value` with `range`
// selected (null: it reports no range), `selectedText` as its accessibility
// reports the selection (null: none), reacting to Command-C with `copy`.
// `pasteboard` adds members to the world's pasteboard.
std::string editor(const std::string& value, const json& range, const json& selectedText,
                   const json& copy, const std::string& pasteboard = "",
                   const json& clipboard = kUserClipboard) {
  json field = {{"id", "f"},      {"role", "AXTextArea"},
                {"value", value}, {"settable", true},
                {"copy", copy},   {"attrs", {{"AXSelectedText", selectedText}}}};
  if (!range.is_null()) field["selectedRange"] = range;
  json world = {{"frontmost", "ed"},
                {"apps",
                 {{{"id", "ed"},
                   {"pid", 41},
                   {"bundleId", "com.example.editor"},
                   {"name", "Editor"},
                   {"focused", "f"},
                   {"windows", {{{"id", "w"}, {"title", "notes.txt"}, {"children", {field}}}}}}}},
                {"pasteboard", {{"changeCount", 3}, {"items", clipboard}}}};
  std::string text = world.dump();
  if (!pasteboard.empty()) {
    const std::string key = R"("pasteboard":{)";
    text.replace(text.find(key), key.size(), key + pasteboard);
  }
  return text;
}

json copyOf(const std::string& text) { return {{"items", {{{"public.utf8-plain-text", text}}}}}; }

// The user's clipboard after the run: untouched, or put back as it was.
void expectClipboardKept(const worldrun::SimRun& run, const std::string& name) {
  auto changes = run.ops("pasteboard");
  if (!changes.empty()) {
    EXPECT_EQ(changes.back()["items"], kUserClipboard) << name;
  }
}

// The editor's text of the line-copy cases: three lines.
const std::string kNotes = "first line\nsecond line\nthird";

// One copy by the editor: its caret or selection, what its Command-C puts on
// the clipboard, and the selection the capture reports (none when absent).
struct CopyCase {
  const char* name;
  json range;
  json copy;
  std::optional<std::string> selected;
  json selectedText = "";  // as the editor's accessibility reports it
  int latencyMs = 0;       // of each request to the editor
};

// The copy keystroke was sent, the capture reports `c.selected`, and the
// clipboard it changed was put back.
void expectCopied(const worldrun::SimRun& run, const json& out, const CopyCase& c) {
  EXPECT_EQ(run.ops("key").size(), 2u) << c.name << " " << out;
  if (c.selected) {
    EXPECT_EQ(out.value("selectedText", ""), *c.selected) << c.name << " " << out;
  } else {
    EXPECT_FALSE(out.contains("selectedText")) << c.name << " " << out;
  }
  EXPECT_FALSE(run.ops("pasteboard").empty()) << c.name;
  expectClipboardKept(run, c.name);
}

// An editor that copies the caret's whole line when nothing is selected: its
// copy is put back and reported as no selection; a real selection (reported
// or not) still is one.
TEST(ClipboardStageE2E, NoSelectionIsInvented) {
  const std::vector<CopyCase> cases = {
      {"caret in a line, the line copied with its break",
       {14, 0},
       copyOf("second line\n"),
       std::nullopt},
      {"caret in a line, the line copied without a break",
       {14, 0},
       copyOf("second line"),
       std::nullopt},
      {"caret in the last line, a break added", {25, 0}, copyOf("third\n"), std::nullopt},
      {"caret, but a copy that is no whole line", {14, 0}, copyOf("second"), "second"},
      {"caret, but another line copied", {14, 0}, copyOf("first line\n"), "first line"},
      {"no range reported, a selection copied", nullptr, copyOf("second line\n"), "second line",
       nullptr},
  };
  // A line longer than the caret excerpt: the line is read again after the
  // restore.
  const std::string longLine(1000, 'x');
  const std::string longNotes = "first line\n" + longLine + "\nthird";
  const std::vector<CopyCase> longCases = {
      {"caret in a line longer than the excerpt, the line copied",
       {511, 0},
       copyOf(longLine + "\n"),
       std::nullopt},
      {"caret in a line longer than the excerpt, part of it copied",
       {511, 0},
       copyOf(longLine.substr(1)),
       longLine.substr(1)},
  };
  std::vector<std::pair<std::string, CopyCase>> all;
  for (const CopyCase& c : cases) all.emplace_back(kNotes, c);
  for (const CopyCase& c : longCases) all.emplace_back(longNotes, c);
  for (const auto& [value, c] : all) {
    auto run = runWorld(editor(value, c.range, c.selectedText, c.copy));
    ASSERT_EQ(run.result.exitStatus, 0) << c.name;
    json out = json::parse(run.result.out);
    EXPECT_EQ(out["app"], "Editor") << c.name;
    EXPECT_EQ(out["windowTitle"], "notes.txt") << c.name;
    expectCopied(run, out, c);
  }
}

// A slow editor without a window the capture can find: the copy keystroke
// is sent whenever it fits (the text around the caret is the one the caret
// excerpt read, or is read after the restore), so its selection comes
// through the clipboard, and its copy of the caret's line is still no
// selection. At 48 ms a request the stage starts some 620 ms in.
TEST(ClipboardStageE2E, SlowEditorStillCopiesWhenTheKeystrokeFits) {
  const std::vector<CopyCase> cases = {
      {"a selection, 40 ms a request", {11, 6}, copyOf("second"), "second", "", 40},
      {"a selection, 48 ms a request", {11, 6}, copyOf("second"), "second", "", 48},
      {"a caret, its line copied, 48 ms a request",
       {14, 0},
       copyOf("second line\n"),
       std::nullopt,
       "",
       48},
  };
  for (const CopyCase& c : cases) {
    json world = json::parse(editor(kNotes, c.range, c.selectedText, c.copy));
    world["apps"][0]["latencyMs"] = c.latencyMs;
    world["apps"][0]["attrs"] = {{"AXWindows", json::array()}};
    auto run = runWorld(world.dump());
    ASSERT_EQ(run.result.exitStatus, 0) << c.name;
    json out = json::parse(run.result.out);
    EXPECT_EQ(out.value("focusedRole", ""), "AXTextArea") << c.name << " " << out;
    expectCopied(run, out, c);
  }
}

// Owners that cannot hand over the whole clipboard in time, and a clipboard
// that could not be put back: no copy keystroke, the clipboard untouched, and
// the capture keeps every key it collected (no hard timeout).
TEST(ClipboardStageE2E, NoKeystrokeWithoutASureRestore) {
  std::string flood = R"({"public.utf8-plain-text":"old clip")";
  for (int i = 0; i < 20000; ++i) flood += ",\"x-type-" + std::to_string(i) + "\":\"x\"";
  flood += "}";
  const json selection = copyOf("picked");
  struct Case {
    const char* name;
    std::string pasteboard;
    json clipboard;
  };
  const std::vector<Case> cases = {
      {"owner answering each type after 400 ms", R"("readLatencyMs":400,)", kUserClipboard},
      {"owner that never answers", R"("readLatencyMs":1e9,)", kUserClipboard},
      {"owner that cannot list its types", R"("typesUnreadable":true,)", kUserClipboard},
      {"owner refusing a type it lists", R"("unreadableTypes":["public.rtf"],)", kUserClipboard},
      {"owner listing 20,000 types", "", json::array({json::parse(flood)})},
      {"no way to put the clipboard back", R"("restorable":false,)", kUserClipboard},
  };
  for (const Case& c : cases) {
    auto run = runWorld(editor("one two", nullptr, nullptr, selection, c.pasteboard, c.clipboard));
    ASSERT_EQ(run.result.exitStatus, 0) << c.name;
    EXPECT_EQ(run.result.err.find("hard timeout"), std::string::npos) << c.name;
    json out = json::parse(run.result.out);
    EXPECT_EQ(out["app"], "Editor") << c.name;
    EXPECT_EQ(out["bundleId"], "com.example.editor") << c.name;
    EXPECT_EQ(out["windowTitle"], "notes.txt") << c.name;
    EXPECT_EQ(out["focusedRole"], "AXTextArea") << c.name;
    EXPECT_FALSE(out.contains("selectedText")) << c.name;
    EXPECT_TRUE(run.ops("key").empty()) << c.name;
    EXPECT_TRUE(run.ops("pasteboard").empty()) << c.name;
  }
}

// A slow owner whose whole clipboard still fits before the keystroke must be
// posted: copied, read and put back whole.
TEST(ClipboardStageE2E, SlowButTimelyOwnerIsPutBackWhole) {
  auto run =
      runWorld(editor("one two", nullptr, nullptr, copyOf("picked"), R"("readLatencyMs":40,)"));
  json out = json::parse(run.result.out);
  EXPECT_EQ(out.value("selectedText", ""), "picked") << out;
  ASSERT_FALSE(run.ops("pasteboard").empty());
  expectClipboardKept(run, "slow owner");
}

}  // namespace

namespace {

// focuscope-sim started on `world` with its log; the caller waits for it.
struct Started {
  pid_t pid = -1;
  int out = -1;
};

Started startSim(const std::filesystem::path& world, const std::filesystem::path& log,
                 const std::vector<std::string>& args = {}) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    setenv("FOCUSCOPE_SIM_DESKTOP", world.c_str(), 1);
    setenv("FOCUSCOPE_SIM_LOG", log.c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>(FOCUSCOPE_SIM_BIN)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(FOCUSCOPE_SIM_BIN, argv.data());
    _exit(127);
  }
  close(ends[1]);
  return {pid, ends[0]};
}

std::string readAll(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// A host ends focuscope while the user's clipboard holds our copy and the
// restore (a pasteboard taking 0.4 s a write) is under way: the signal is
// held until the clipboard is back, then ends the process as it would have
// (by that signal, with nothing written). Without a restore pending, the
// signal ends the process at once.
TEST(ClipboardStageE2E, SignalDuringThePendingRestoreWaitsForIt) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    testsupport::TempDir dir;
    std::filesystem::path log = dir.path() / "log";
    std::filesystem::path world = dir.write(
        "world.json", editor("one two", nullptr, nullptr,
                             {{"delayMs", 5}, {"items", {{{"public.utf8-plain-text", "picked"}}}}},
                             R"("writeLatencyMs":400,)"));
    Started sim = startSim(world, log);
    ASSERT_GT(sim.pid, 0);
    // Until our copy is on the user's clipboard.
    auto start = std::chrono::steady_clock::now();
    bool copied = false;
    while (!copied && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      copied = testsupport::readFile(log).find(R"("picked")") != std::string::npos;
      if (!copied) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(copied) << signal;
    auto sent = std::chrono::steady_clock::now();
    kill(sim.pid, signal);
    std::string out = readAll(sim.out);
    int status = 0;
    waitpid(sim.pid, &status, 0);
    double heldMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
    EXPECT_EQ(out, "") << signal;
    auto run = worldrun::parseLog(testsupport::readFile(log));
    std::vector<json> changes;
    for (const json& entry : run) {
      if (entry.value("op", "") == "pasteboard") changes.push_back(entry);
    }
    ASSERT_EQ(changes.size(), 3u) << signal;  // the copy, the clear, the write back
    EXPECT_EQ(changes.back()["items"], kUserClipboard) << signal;
    // The clear and the write back took their 0.8 s after the signal came.
    EXPECT_GT(heldMs, 600) << signal;
  }
  // Nothing pending: the watcher waiting for a request ends at once.
  testsupport::TempDir dir;
  std::filesystem::path world = dir.write("world.json", editor("one two", nullptr, nullptr, false));
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setenv("FOCUSCOPE_SIM_DESKTOP", world.c_str(), 1);
    execl(FOCUSCOPE_SIM_BIN, FOCUSCOPE_SIM_BIN, "--watch-focused", nullptr);
    _exit(127);
  }
  close(in[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(in[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
}

}  // namespace
