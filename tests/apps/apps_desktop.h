// A private virtual desktop with real applications for focuscope's
// end-to-end tests: Firefox ESR and Chromium (its accessibility switched on)
// on test pages served from 127.0.0.1 by tests/desktop/serve.py, FeatherPad
// (Qt 5) and Mousepad (GTK 3), each on a file of its own, a plain GTK 4
// window (tests/desktop/gtk4win.py), KWrite (KTextEditor) on a long file
// with the caret far down, the VTE terminal xfce4-terminal, xterm (no
// accessibility at all), Thunderbird's compose window (a fresh profile with a
// local account that never goes online; an HTML body of three paragraphs, as
// Thunderbird writes by default) and LibreOffice Writer on a
// document of its own (a fresh profile).
// Everything is started once for the test program and ended at its end, by
// process id.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace appstest {

enum class App {
  firefox,
  featherpad,
  mousepad,
  chromium,
  xterm,
  gtk4,
  kwrite,
  vte,
  thunderbird,
  writer
};

const char* appName(App app);

class AppsDesktop {
 public:
  // Starts the desktop and the applications. `skipReason` is set when the
  // X server cannot start or an application is not installed; any other
  // failure throws.
  static void start();
  static void stop();
  static const std::optional<std::string>& skipReason();
  // Why start() failed (it then ended what it had started), for the tests
  // to fail with.
  static std::optional<std::string>& startFailure();
  // Why LibreOffice Writer was not started (it is not installed); absent
  // when it runs.
  static const std::optional<std::string>& writerSkipReason();

  // Ends the application and starts it again as at the start, waiting for
  // its window.
  static void restart(App app);
  // Selects characters [start, end) of the focused text object of the
  // application named `atspiName` through AT-SPI (tests/desktop/atspi_select.py).
  static void selectText(const std::string& atspiName, int start, int end);

  // Makes the application's window the active one and waits until focuscope
  // reports it as the front application (bounded).
  static void activate(App app);
  // Sends one command to the page open in the browser (Firefox or Chromium,
  // see pages/control.js) and waits until the page has carried it out.
  static void page(const std::string& command, App browser = App::firefox);
  // Loads a test page in Firefox and returns as soon as its window shows the
  // page's title, without waiting for any capture to read it.
  static void loadFresh(const std::string& page, const std::string& title);
  // Sends one command to the GTK 4 window (see gtk4win.py) and waits until
  // it has carried it out.
  static void gtk4(const std::string& command);
  // The address of a test page, such as "compose.html".
  static std::string url(const std::string& page);
  // The file each editor shows.
  static std::string editorFile(App app);
  // Runs a shell command line in the desktop's environment; its standard
  // output.
  static std::string shell(const std::string& line);
};

// A Firefox profile that opens only the address it is given and asks nothing
// of the network.
void writeFirefoxProfile(const std::filesystem::path& profile);
// A Thunderbird profile that asks nothing at start and never goes online;
// its mail is written in HTML.
void writeThunderbirdProfile(const std::filesystem::path& profile);
// A Writer document of three paragraphs (report.fodt's text).
void writeWriterDocument(const std::filesystem::path& file);

struct Output {
  int exitStatus = -1;
  std::string out;
  std::string err;
};
// Runs focuscope in the desktop.
Output runFocuscope(const std::vector<std::string>& args, const std::string& input = "");

// Runs focuscope until `ready` holds for its parsed output or `limit` has
// passed; the last output either way.
nlohmann::json captureWhen(const std::vector<std::string>& args,
                           const std::function<bool(const nlohmann::json&)>& ready,
                           std::chrono::seconds limit);

}  // namespace appstest
