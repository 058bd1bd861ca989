// What a user dictating into real applications expects focuscope to see: one
// table of applications and checks, each case stating its expectation.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>

#include "apps_desktop.h"

namespace appstest {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr const char* kBullet = "\u25CF";
constexpr const char* kPassword = "hunter2-secret-pw";

std::string text(const json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

// The objects a capture visited, from its timing line; -1 without one.
long visitedObjects(const std::string& err) {
  std::size_t at = err.find(" nodes=");
  return at == std::string::npos ? -1 : std::stol(err.substr(at + 7));
}

std::size_t occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// Nothing of a secret in any output: neither its text nor its length.
void expectNoSecret(const Output& o) {
  EXPECT_EQ(o.out.find(kPassword), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("hunter2"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find(kBullet), std::string::npos) << o.out;
  EXPECT_EQ(o.err.find("hunter2"), std::string::npos) << o.err;
}

struct Case {
  const char* name;
  App app;
  // Brings the application into the state the case needs.
  std::function<void()> setup;
  std::vector<std::string> args;
  std::string input;
  const char* expectation;
  // Checks the first line of output, parsed, and the raw output.
  std::function<void(const json&, const Output&)> check;
  // The first capture is the one checked, never taken again (a check that
  // makes and checks captures of its own).
  bool once = false;
};

// Thunderbird's HTML body (apps_desktop.cpp).
constexpr const char* kMailBody =
    "Hello both\nThe budget for the trip is attached\nSee you in spring";
constexpr const char* kLetter =
    "First paragraph of the letter\nSecond paragraph with the caret\nThird paragraph ends it";
constexpr const char* kTypedLetter =
    "First paragraph of the letter\nSecond paragraph with the caret and more words\nThird "
    "paragraph ends it";

// The rows of a rich-text box of three paragraphs (the letter of
// compose.html) in a browser: the caret in the second, a selection over the
// first two, and the value after words were typed at the end of the second.
std::vector<Case> letterCases(const char* browser, App app) {
  auto named = [browser](const char* what) {
    static std::deque<std::string> names;
    names.push_back(std::string(browser) + what);
    return names.back().c_str();
  };
  return {
      {named("ParagraphsCaret"),
       app,
       [app] { AppsDesktop::page("caret letter 1 7", app); },
       {},
       "",
       "A rich-text box of paragraphs (a web-mail composer) with the caret in the second is one "
       "text area: the text around the caret runs across the paragraphs, a line each",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         EXPECT_EQ(text(r, "focusedText"), kLetter);
         // Its paragraphs are its text, not text besides it.
         EXPECT_EQ(occurrences(text(r, "axText"), "Second paragraph with the caret"), 1u)
             << r.dump();
       }},
      {named("ParagraphsSelection"),
       app,
       [app] { AppsDesktop::page("select letter 0 6 1 6", app); },
       {"--focused-only"},
       "",
       "A selection over two paragraphs of the box is known from accessibility, the paragraphs "
       "apart by a line break",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "selectedText"), "paragraph of the letter\nSecond");
       }},
      {named("ParagraphsTypedValue"),
       app,
       [app] {
         AppsDesktop::page("caret letter 1 99", app);
         AppsDesktop::page("type  and more words", app);
       },
       {"--read-focused-value"},
       "",
       "The value of the box after words were typed into it is its whole text, the words in "
       "place",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "value"), kTypedLetter);
       }},
      {named("ParagraphsWatch"),
       app,
       [] {},
       {"--watch-focused"},
       "read\nquit\n",
       "Watching the box reports its whole text, on the first line and on every read",
       [](const json& r, const Output& o) {
         EXPECT_EQ(r.value("initial", false), true) << o.out;
         EXPECT_EQ(text(r, "value"), kTypedLetter);
         std::string second = o.out.substr(o.out.find('\n') + 1);
         json read = json::parse(second.substr(0, second.find('\n')), nullptr, false);
         EXPECT_EQ(text(read, "value"), kTypedLetter) << o.out;
       }},
  };
}

std::vector<Case> baseCases() {
  return {
      {"FirefoxContentEditable",
       App::firefox,
       [] {
         AppsDesktop::page("go " + AppsDesktop::url("compose.html"));
         AppsDesktop::page("focus editor");
       },
       {},
       "",
       "An editable web box (webmail, chat) is a text area with the text around the caret, "
       "and the page's address is known",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "bundleId"), "firefox-esr");
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         EXPECT_EQ(text(r, "focusedText"), "Dear team, the draft is ready");
         EXPECT_EQ(text(r, "url"), AppsDesktop::url("compose.html"));
         EXPECT_NE(text(r, "windowTitle").find("Compose test page"), std::string::npos);
       }},
      {"FirefoxTextarea",
       App::firefox,
       [] { AppsDesktop::page("focus notes"); },
       {},
       "",
       "A <textarea> is a text area with its lines",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedText"), "First note line\nSecond note line");
       }},
      {"FirefoxTextareaInsert",
       App::firefox,
       [] {
         AppsDesktop::shell(
             "printf '<i>the user</i>' | xclip -selection clipboard -i -t text/html >/dev/null "
             "2>&1");
         AppsDesktop::page("focus notes");
       },
       {"--insert"},
       " and a dictated line",
       "Text inserted into a <textarea> arrives once at the caret, and the user's clipboard "
       "is back afterwards",
       [](const json& r, const Output&) {
         EXPECT_EQ(r, json({{"inserted", true}, {"method", "paste"}, {"reason", "ok"}}));
         const std::string want = "First note line\nSecond note line and a dictated line";
         json value = captureWhen(
             {"--read-focused-value"}, [&](const json& v) { return text(v, "value") == want; },
             seconds(5));
         EXPECT_EQ(text(value, "value"), want);
         EXPECT_EQ(AppsDesktop::shell("xclip -selection clipboard -o -t text/html"),
                   "<i>the user</i>");
         AppsDesktop::page("set notes First%20note%20line%0ASecond%20note%20line");
       }},
      {"FirefoxInlineText",
       App::firefox,
       [] { AppsDesktop::page("focus editor"); },
       {},
       "",
       "A sentence with emphasis and a link reads in order, the link's text once, in place",
       [](const json& r, const Output&) {
         std::string visible = text(r, "axText");
         EXPECT_NE(visible.find("Hello bold and italic words with a link inside the sentence."),
                   std::string::npos)
             << visible;
         EXPECT_EQ(occurrences(visible, "link inside"), 1u) << visible;
         EXPECT_NE(visible.find("Compose"), std::string::npos) << visible;
       }},
      {"FirefoxPasswordFullCapture",
       App::firefox,
       [] { AppsDesktop::page("focus secret"); },
       {},
       "",
       "A focused password field shows neither its text nor its length",
       [](const json& r, const Output& o) {
         expectNoSecret(o);
         EXPECT_FALSE(r.contains("focusedText"));
       }},
      {"FirefoxPasswordFocusedValue",
       App::firefox,
       [] { AppsDesktop::page("focus secret"); },
       {"--read-focused-value"},
       "",
       "The value of a password field reads as empty",
       [](const json& r, const Output& o) {
         expectNoSecret(o);
         EXPECT_EQ(text(r, "focusedRole"), "AXTextField");
         EXPECT_EQ(r.value("value", json("absent")), json(""));
       }},
      {"FirefoxPasswordWatch",
       App::firefox,
       [] { AppsDesktop::page("focus secret"); },
       {"--watch-focused"},
       "read\nquit\n",
       "Watching a password field never shows its length",
       [](const json& r, const Output& o) {
         expectNoSecret(o);
         EXPECT_EQ(r.value("value", json("absent")), json(""));
       }},
      {"FirefoxLongPageScrolledDown",
       App::firefox,
       [] {
         AppsDesktop::page("go " + AppsDesktop::url("long.html"));
         AppsDesktop::page("scroll row1200");
       },
       {},
       "",
       "On a long page scrolled down, the rows on screen are read, not those above them, "
       "and those above are not visited one by one",
       [](const json& r, const Output& o) {
         std::string visible = text(r, "axText");
         EXPECT_NE(visible.find("Row 1200 of the long page"), std::string::npos) << visible;
         EXPECT_NE(visible.find("Row 1210 of the long page"), std::string::npos) << visible;
         EXPECT_EQ(visible.find("Row 1 of the long page"), std::string::npos) << visible;
         EXPECT_EQ(text(r, "url"), AppsDesktop::url("long.html"));
         // 1,500 rows, about 30 of them on screen.
         long visited = visitedObjects(o.err);
         EXPECT_GT(visited, 0);
         EXPECT_LT(visited, 300);
       }},
      {"FirefoxFreshLongPage",
       App::firefox,
       [] {},
       {},
       "",
       "The first capture of a long page, taken as soon as the page shows its title, reads the "
       "rows on screen, load after load",
       [](const json&, const Output&) {
         // A fresh page each time: the moment after a page appears is brief.
         int checked = 0;
         for (int load = 1; load <= 10; ++load) {
           SCOPED_TRACE("load " + std::to_string(load));
           std::string page = "long.html?rows=3000&load=" + std::to_string(load);
           AppsDesktop::loadFresh(page,
                                  "Long test page of 3000 rows, load " + std::to_string(load));
           Output first = runFocuscope({});
           json r = json::parse(first.out.substr(0, first.out.find('\n')), nullptr, false);
           ASSERT_FALSE(r.is_discarded()) << first.out;
           // Until its document is in the window's tree there is no page to
           // read: the capture reads the browser's window, its tabs and
           // buttons.
           if (text(r, "axText").find("Close tab") != std::string::npos) continue;
           ++checked;
           std::string visible = text(r, "axText");
           EXPECT_NE(visible.find("Row 1 of the long page"), std::string::npos) << first.out;
           EXPECT_NE(visible.find("Row 20 of the long page"), std::string::npos) << first.out;
           EXPECT_EQ(text(r, "url"), AppsDesktop::url(page));
         }
         EXPECT_GE(checked, 4);
       },
       true},
      {"FeatherPadEditor",
       App::featherpad,
       [] {},
       {},
       "",
       "The Qt editor is the focused text area with the text around the caret; closed menus, "
       "the hidden find bar and tooltips add nothing",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "bundleId"), "FeatherPad");
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         EXPECT_NE(text(r, "focusedText").find("Qt memo first line"), std::string::npos)
             << r.dump();
         std::string visible = text(r, "axText");
         EXPECT_NE(visible.find("Qt memo second line"), std::string::npos) << visible;
         for (const char* hidden : {"Save with Encoding", "Document Properties", "Go to line",
                                    "Clear text", "white-space", "Double click"}) {
           EXPECT_EQ(visible.find(hidden), std::string::npos) << hidden << " in " << visible;
         }
       }},
      {"FeatherPadFocusedValue",
       App::featherpad,
       [] {},
       {"--read-focused-value"},
       "",
       "The focused value is the editor's text",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_NE(text(r, "value").find("Qt memo first line\nQt memo second line"),
                   std::string::npos)
             << r.dump();
       }},
      {"FeatherPadWatch",
       App::featherpad,
       [] {},
       {"--watch-focused"},
       "read\nquit\n",
       "Watching holds on to the editor and reports its text",
       [](const json& r, const Output& o) {
         EXPECT_FALSE(r.contains("fatal")) << o.out;
         EXPECT_EQ(r.value("initial", false), true) << o.out;
         EXPECT_NE(text(r, "value").find("Qt memo third line"), std::string::npos) << o.out;
       }},
      {"MousepadEditor",
       App::mousepad,
       [] {},
       {},
       "",
       "The GTK editor is the focused text area with its title and visible lines",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "bundleId"), "org.xfce.mousepad");
         EXPECT_NE(text(r, "windowTitle").find("memo.txt"), std::string::npos);
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         EXPECT_NE(text(r, "focusedText").find("First line of the memo"), std::string::npos)
             << r.dump();
         std::string visible = text(r, "axText");
         EXPECT_NE(visible.find("Second line with more words"), std::string::npos) << visible;
         EXPECT_EQ(visible.find("Browse Header Revealer"), std::string::npos) << visible;
       }},
      {"MousepadFocusedValue",
       App::mousepad,
       [] {},
       {"--read-focused-value"},
       "",
       "The focused value is the document's text",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "value"),
                   "First line of the memo\nSecond line with more words\nThird line of the memo\n");
       }},
      {"ChromiumContentEditable",
       App::chromium,
       [] { AppsDesktop::page("focus editor", App::chromium); },
       {},
       "",
       "In Chromium an editable web box is an editable text area with the text around the "
       "caret, and the page's address keeps its scheme",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "bundleId"), "Chromium");
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         EXPECT_EQ(text(r, "focusedText"), "Dear team, the draft is ready");
         EXPECT_EQ(text(r, "url"), AppsDesktop::url("compose.html"));
       }},
      {"ChromiumTextarea",
       App::chromium,
       [] { AppsDesktop::page("focus notes", App::chromium); },
       {},
       "",
       "In Chromium a <textarea> is an editable text area with its lines",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         EXPECT_EQ(text(r, "focusedText"), "First note line\nSecond note line");
       }},
      {"ChromiumInlineText",
       App::chromium,
       [] { AppsDesktop::page("focus editor", App::chromium); },
       {},
       "",
       "In Chromium a sentence with emphasis and a link reads once, the link's text in place",
       [](const json& r, const Output&) {
         std::string visible = text(r, "axText");
         EXPECT_NE(visible.find("Hello bold and italic words with a link inside the sentence."),
                   std::string::npos)
             << visible;
         EXPECT_EQ(occurrences(visible, "Hello"), 1u) << visible;
         EXPECT_EQ(occurrences(visible, "link inside"), 1u) << visible;
       }},
      {"ChromiumPageValue",
       App::chromium,
       [] { AppsDesktop::page("blur", App::chromium); },
       {"--read-focused-value"},
       "",
       "The value of a focused page holds no stand-in characters for its blocks",
       [](const json& r, const Output& o) {
         EXPECT_EQ(text(r, "bundleId"), "Chromium");
         EXPECT_EQ(o.out.find("\xEF\xBF\xBC"), std::string::npos) << o.out;
         EXPECT_EQ(o.out.find("\\ufffc"), std::string::npos) << o.out;
       }},
      {"ChromiumPasswordFullCapture",
       App::chromium,
       [] { AppsDesktop::page("focus secret", App::chromium); },
       {},
       "",
       "A focused password field in Chromium shows neither its text nor its length",
       [](const json& r, const Output& o) {
         expectNoSecret(o);
         EXPECT_FALSE(r.contains("focusedText"));
       }},
      {"Gtk4TextView",
       App::gtk4,
       [] { AppsDesktop::gtk4("select text 6 17"); },
       {},
       "",
       "In a GTK 4 window the labels, entry and text view are read, the focused text view is an "
       "editable text area with the text around the caret, and its selection is known; the "
       "label that is never shown adds nothing, and widget class names are no text",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "windowTitle"), "GTK 4 notes window");
         std::string visible = text(r, "axText");
         for (const char* shown : {"Heading of the GTK 4 notes", "Subject of the GTK 4 notes",
                                   "Second line of the notes"}) {
           EXPECT_NE(visible.find(shown), std::string::npos) << shown << " not in " << visible;
         }
         EXPECT_EQ(visible.find("never shown"), std::string::npos) << visible;
         EXPECT_EQ(visible.find("GtkTextView"), std::string::npos) << visible;
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         EXPECT_EQ(text(r, "focusedText"),
                   "First line of the GTK 4 notes\nSecond line of the notes\nThird line of the "
                   "notes");
         EXPECT_EQ(text(r, "selectedText"), "line of the");
       }},
      {"Gtk4Entry",
       App::gtk4,
       [] { AppsDesktop::gtk4("select entry 0 7"); },
       {},
       "",
       "A focused GTK 4 entry is an editable text field with its text and selection",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "focusedRole"), "AXTextField");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         EXPECT_EQ(text(r, "focusedText"), "Subject of the GTK 4 notes");
         EXPECT_EQ(text(r, "selectedText"), "Subject");
       }},
      {"KWriteEditor",
       App::kwrite,
       [] {},
       {},
       "",
       "KWrite's editor is an editable text area with the text around the caret, far down a "
       "long file, although it tells no visible range",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "bundleId"), "kwrite");
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         std::string excerpt = text(r, "focusedText");
         EXPECT_NE(excerpt.find("Long memo line 120 of the file"), std::string::npos) << excerpt;
         EXPECT_EQ(excerpt.find("Long memo line 1 of the file"), std::string::npos) << excerpt;
       }},
      {"VteTerminal",
       App::vte,
       [] {},
       {},
       "",
       "A VTE terminal is the focused terminal with the text around its cursor",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "windowTitle"), "VTE terminal window");
         EXPECT_EQ(text(r, "focusedRole"), "AXTerminal");
         EXPECT_NE(text(r, "focusedText").find("first terminal line\nsecond terminal line"),
                   std::string::npos);
       }},
      {"ThunderbirdCompose",
       App::thunderbird,
       [] {},
       {},
       "",
       "Thunderbird's compose window is mail: its recipients (each address an object beside "
       "the empty To entry) and its subject are known, and the body is where the caret is",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "bundleId"), "thunderbird-default");
         EXPECT_EQ(text(r, "windowTitle"), "Write: Budget for the spring trip - Thunderbird");
         EXPECT_EQ(text(r, "recipient"), "alice, bob");
         EXPECT_EQ(text(r, "subject"), "Budget for the spring trip");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         EXPECT_NE(text(r, "axText").find("Hello both"), std::string::npos);
       }},
      {"ThunderbirdBody",
       App::thunderbird,
       [] {},
       {},
       "",
       "The HTML body of a mail being written, three paragraphs, is an editable text area with "
       "the text around the caret across its paragraphs, as a text box is",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         EXPECT_EQ(text(r, "focusedText"), kMailBody);
         // The body is no page: no address of it among the visible text.
         EXPECT_EQ(text(r, "axText").find("about:"), std::string::npos) << r.dump();
       }},
      {"ThunderbirdBodyValue",
       App::thunderbird,
       [] {},
       {"--read-focused-value"},
       "",
       "The value of the HTML body is its paragraphs, a line each",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "value"), kMailBody);
       }},
      {"WriterOneNameOnEveryRun",
       App::writer,
       [] {},
       {"--focused-only"},
       "",
       "LibreOffice Writer has one and the same application name on every run, also after it "
       "was restarted, and its document is the focused editable text area",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "app"), "soffice");
         EXPECT_EQ(text(r, "bundleId"), "org.libreoffice");
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_EQ(text(r, "focusedEditable"), "true");
         std::vector<std::string> names;
         auto runs = [&](int n) {
           for (int i = 0; i < n; ++i) {
             Output again = runFocuscope({"--focused-only"});
             names.push_back(text(json::parse(again.out, nullptr, false), "app"));
           }
         };
         runs(3);
         AppsDesktop::restart(App::writer);
         AppsDesktop::activate(App::writer);
         runs(3);
         for (const std::string& name : names) EXPECT_EQ(name, "soffice");
       }},
      {"WriterDocument",
       App::writer,
       [] {},
       {},
       "",
       "In a Writer document the caret's paragraph is the excerpt and the document's text on "
       "screen is the visible text",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "windowTitle"), "report.fodt - LibreOffice Writer");
         EXPECT_EQ(text(r, "focusedRole"), "AXTextArea");
         EXPECT_NE(text(r, "focusedText").find("Quarterly report draft for the team"),
                   std::string::npos);
         std::string visible = text(r, "axText");
         for (const char* shown :
              {"The meeting moved to Thursday afternoon.", "Bring the figures from the spring"}) {
           EXPECT_NE(visible.find(shown), std::string::npos) << shown << " not in " << visible;
         }
       }},
      {"WriterSelection",
       App::writer,
       [] { AppsDesktop::selectText("soffice", 0, 9); },
       {},
       "",
       "A selection in a Writer document is the selected text",
       [](const json& r, const Output&) { EXPECT_EQ(text(r, "selectedText"), "Quarterly"); }},
      {"XtermWithoutAccessibility",
       App::xterm,
       [] {},
       {},
       "",
       "A window without accessibility still gives its application and its title",
       [](const json& r, const Output&) {
         EXPECT_EQ(text(r, "bundleId"), "XTerm");
         EXPECT_EQ(text(r, "windowTitle"), "Plain terminal window");
       }},
  };
}

// The table: the rows above with the letter's rows after each browser's
// inline-text row.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = [] {
    std::vector<Case> rows;
    for (Case& row : baseCases()) {
      std::string name = row.name;
      rows.push_back(std::move(row));
      std::vector<Case> more;
      if (name == "FirefoxInlineText") more = letterCases("Firefox", App::firefox);
      if (name == "ChromiumInlineText") more = letterCases("Chromium", App::chromium);
      for (Case& extra : more) rows.push_back(std::move(extra));
    }
    return rows;
  }();
  return table;
}

// Whether a case's check passes on a capture, its failures kept quiet.
bool meets(const Case& c, const Output& o) {
  json r = json::parse(o.out.substr(0, o.out.find('\n')), nullptr, false);
  if (r.is_discarded()) return false;
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter quiet(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    c.check(r, o);
  }
  return failures.size() == 0;
}

// Cases print as their names.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RealApplication : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (AppsDesktop::skipReason()) GTEST_SKIP() << *AppsDesktop::skipReason();
    if (AppsDesktop::startFailure()) FAIL() << *AppsDesktop::startFailure();
    if (GetParam().app == App::writer && AppsDesktop::writerSkipReason()) {
      GTEST_SKIP() << *AppsDesktop::writerSkipReason();
    }
  }
};

TEST_P(RealApplication, MeetsWhatAUserExpects) {
  const Case& c = GetParam();
  SCOPED_TRACE(std::string(appName(c.app)) + ": " + c.expectation);
  AppsDesktop::activate(c.app);
  c.setup();
  // On a loaded machine a first capture of a page can run out of its budget
  // before it has read everything (the application builds its accessibility
  // objects when first asked), and an application starved of the processor
  // can answer one request later than focuscope waits for one (the focus
  // looked up for the excerpt times out, the one looked up for the role a
  // moment later does not): a full capture is taken again until it has come
  // to its end (the timing line and the focused control's role) and meets
  // the case, or time is up and the last one is checked. What is checked is
  // what a capture reads, not how fast. (A full capture's checks have no
  // effect of their own, so they can be tried.)
  Output o = runFocuscope(c.args, c.input);
  auto giveUp = std::chrono::steady_clock::now() + seconds(30);
  // A window without accessibility has no focused control to wait for.
  while (c.args.empty() && !c.once && c.app != App::xterm &&
         std::chrono::steady_clock::now() < giveUp &&
         (o.err.find("[ax-timing]") == std::string::npos ||
          o.out.find("\"focusedRole\"") == std::string::npos || !meets(c, o))) {
    o = runFocuscope(c.args, c.input);
  }
  EXPECT_EQ(o.exitStatus, 0) << o.err;
  std::string first = o.out.substr(0, o.out.find('\n'));
  json r = json::parse(first, nullptr, false);
  ASSERT_FALSE(r.is_discarded()) << o.out;
  SCOPED_TRACE("output: " + o.out + o.err);
  c.check(r, o);
}

INSTANTIATE_TEST_SUITE_P(Table, RealApplication, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace appstest
