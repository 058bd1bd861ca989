#include "soak_world.h"

#include <random>

namespace soak {
namespace {

using nlohmann::json;

class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

  // Text that makes normalisation, grapheme counting and UTF-16 ranges work:
  // combining marks, emoji sequences, astral letters, right-to-left script,
  // zero-width and replacement-object characters, every kind of line break
  // and white space, a NUL, escapes the JSON writer must get right.
  std::string awkwardText(std::size_t pieces) {
    static const std::vector<std::string> kPieces = {"plain words",
                                                     "e\u0301\u0301",
                                                     "\U0001F469\u200D\U0001F4BB",
                                                     "\U0001F1E9\U0001F1EA",
                                                     "\U0001D49C\U0001D49E",
                                                     "\u05E9\u05DC\u05D5\u05DD",
                                                     "\u0645\u0631\u062D\u0628\u0627",
                                                     "\u200B",
                                                     "\uFEFF",
                                                     "\uFFFC",
                                                     "\r\n",
                                                     "\r",
                                                     "\n\n\n",
                                                     "\u2028",
                                                     "\u2029",
                                                     "\u0085",
                                                     "\t",
                                                     "   ",
                                                     "\u00A0",
                                                     "\u3000",
                                                     std::string("nul\0byte", 8),
                                                     "\"quoted\" \\ back/slash",
                                                     "\u65E5\u672C\u8A9E",
                                                     "\uD55C\uAD6D\uC5B4",
                                                     "caf\u00E9",
                                                     "\U00010348",
                                                     "<>&'",
                                                     "\x7F",
                                                     "x",
                                                     ""};
    std::string out;
    for (std::size_t i = 0; i < pieces; ++i) out += pick(kPieces);
    return out;
  }

  // Long texts are few per world, so that a huge tree stays a file that
  // loads in milliseconds: the run's time bound starts before the load.
  std::string text() {
    std::uint64_t kind = below(10);
    if ((kind == 1 || kind == 2) && longTexts_-- <= 0) kind = 3;
    switch (kind) {
      case 0: return "";
      case 1:
        return awkwardText(1 + below(40)) +
               std::string(4000 + below(300), 'a');  // past the threshold
      case 2: {
        std::string big;
        while (big.size() < 20000) big += awkwardText(4);
        return big;
      }
      default: return awkwardText(1 + below(6));
    }
  }

  double coordinate() {
    switch (below(12)) {
      case 0: return -1e9;
      case 1: return 1e15;
      case 2: return -0.5;
      case 3: return 0;
      default: return static_cast<double>(below(1600)) + (chance(30) ? 0.25 : 0);
    }
  }
  json frame() {
    double w = chance(10)   ? -static_cast<double>(below(50))
               : chance(10) ? 0
                            : static_cast<double>(below(900));
    double h = chance(10) ? 0 : static_cast<double>(below(400)) + 0.5;
    return json::array({coordinate(), coordinate(), w, h});
  }
  json range(std::int64_t textLength) {
    static const std::vector<std::int64_t> kOdd = {-5, -1, 0, 1, 3, 1 << 20, 4611686018427387904LL};
    std::int64_t loc =
        chance(60) ? static_cast<std::int64_t>(below(static_cast<std::uint64_t>(textLength) + 2))
                   : pick(kOdd);
    std::int64_t len =
        chance(60) ? static_cast<std::int64_t>(below(static_cast<std::uint64_t>(textLength) + 2))
                   : pick(kOdd);
    return json::array({loc, len});
  }

  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
  int longTexts_ = 4;
};

const std::vector<std::string> kRoles = {"AXStaticText", "AXTextField", "AXTextArea", "AXGroup",
                                         "AXScrollArea", "AXButton",    "AXWebArea",  "AXLink",
                                         "AXRow",        "AXCell",      "AXImage",    "AXHeading"};
const std::vector<json> kErrors = {-25204, -25202, -25200, -25212, -25205};
// Names that the mail header and browser address searches look for, given
// to secure fields now and then: none of them may make one readable.
const std::vector<std::string> kLureNames = {"TOTP code", "To",      "Subject password",
                                             "Subject",   "Address", "Password"};
// Texts that are not valid UTF-8 (as {"base64"} text): a Latin-1 title, a
// cut sequence, an encoded surrogate, a truncated emoji, an overlong solidus
// and a NUL.
const std::vector<std::string> kInvalidUtf8 = {
    "Q2Fm6SD/IG5vdGVz", "ZHJhZnQgww==", "7aCAIHg=", "dGFiCfCfmA==", "wK8vAGVuZA=="};

struct Builder {
  Gen& gen;
  std::vector<std::string>& secrets;
  std::vector<std::string> ids;        // every element id, for focus references
  std::vector<std::string> secureIds;  // the secure fields among them
  int counter = 0;
  int budget = 0;  // elements left for this application

  json element(int depth, std::uint64_t seed) {
    json e = json::object();
    std::string id = "e" + std::to_string(counter++);
    e["id"] = id;
    ids.push_back(id);
    --budget;
    bool secure = gen.chance(8);
    if (secure) {
      e["role"] = "AXTextField";
      e["subrole"] = gen.chance(50) ? "AXSecureTextField" : "AXPasswordField";
      std::string secret = "s3cr3t-" + std::to_string(seed) + "-" + std::to_string(counter);
      secrets.push_back(secret);
      secureIds.push_back(id);
      e["value"] = secret;
      e["settable"] = true;
      if (gen.chance(50)) e["selectedRange"] = json::array({0, static_cast<int>(secret.size())});
      if (gen.chance(40)) e["title"] = gen.pick(kLureNames);
      if (gen.chance(30)) e["description"] = gen.pick(kLureNames);
    } else {
      e["role"] = gen.pick(kRoles);
      if (gen.chance(60)) {
        std::string v = gen.text();
        e["value"] = v;
        if (gen.chance(40)) e["selectedRange"] = gen.range(static_cast<std::int64_t>(v.size()));
        if (gen.chance(20)) e["visibleRange"] = gen.range(static_cast<std::int64_t>(v.size()));
      } else if (gen.chance(10)) {
        e["value"] = static_cast<double>(gen.below(3));
      }
      if (gen.chance(40)) e["title"] = gen.awkwardText(1 + gen.below(3));
      if (gen.chance(20)) e["description"] = gen.awkwardText(1 + gen.below(3));
      if (gen.chance(5)) e["help"] = gen.awkwardText(1);
      if (gen.chance(30)) e["settable"] = true;
      if (gen.chance(3)) e["settable"] = {{"error", -25200}};
    }
    if (gen.chance(85)) e["frame"] = gen.frame();
    if (gen.chance(4)) e["gone"] = true;
    if (gen.chance(5)) e["batchError"] = gen.pick(kErrors);
    if (gen.chance(4))
      e["latencyMs"] = static_cast<double>(gen.below(3) == 0 ? 400 : gen.below(30));
    if (gen.chance(6)) {
      static const std::vector<std::string> kAttrs = {"AXValue",
                                                      "AXRole",
                                                      "AXChildren",
                                                      "AXPosition",
                                                      "AXSelectedText",
                                                      "AXSelectedTextRange",
                                                      "AXVisibleCharacterRange",
                                                      "AXSubrole"};
      e["attrs"] = {{gen.pick(kAttrs), {{"error", gen.pick(kErrors)}}}};
    }
    if (gen.chance(3)) e["attrs"]["AXStringForRange"] = {{"error", -25204}};
    if (!secure && gen.chance(4)) {
      e["attrs"][gen.chance(50) ? "AXTitle" : "AXValue"] = {{"base64", gen.pick(kInvalidUtf8)}};
    }
    if (gen.chance(40)) {
      switch (gen.below(4)) {
        case 0: e["copy"] = false; break;
        case 1: e["copy"] = {{"delayMs", static_cast<double>(gen.below(150))}}; break;
        case 2:
          e["copy"] = {{"delayMs", static_cast<double>(gen.below(40))},
                       {"items", json::array({{{"public.png", {{"base64", "iVBORw0KGgo="}}}}})}};
          break;
        default:
          e["copy"] = {{"delayMs", static_cast<double>(gen.below(100))},
                       {"items", json::array({{{"public.utf8-plain-text", gen.awkwardText(2)},
                                               {"public.rtf", "{\\rtf1 copied}"}}})}};
      }
    }
    if (depth > 0 && budget > 0) {
      std::uint64_t fan = gen.chance(10) ? 40 : gen.below(6);
      json children = json::array();
      for (std::uint64_t i = 0; i < fan && budget > 0; ++i)
        children.push_back(element(depth - 1, seed));
      if (!children.empty()) e["children"] = std::move(children);
    }
    return e;
  }
};

const std::vector<json> kBundleIds = {
    "com.apple.mail", "com.apple.Safari", "com.google.Chrome",  "com.tinyspeck.slackmacgap",
    "WhatsApp",       "notion.id",        "com.example.editor", "",
    nullptr};

}  // namespace

SoakWorld generateWorld(std::uint64_t seed) {
  Gen gen(seed);
  SoakWorld out;
  json apps = json::array();
  std::size_t appCount = 1 + gen.below(3);
  for (std::size_t a = 0; a < appCount; ++a) {
    Builder b{gen, out.secrets, {}, {}, 0, 0};
    b.counter = static_cast<int>(a) * 100000;
    b.budget = gen.chance(10) ? 5000 : static_cast<int>(5 + gen.below(120));
    json app = {{"id", "app" + std::to_string(a)}, {"pid", 500 + static_cast<int>(a)}};
    app["bundleId"] = gen.pick(kBundleIds);
    if (gen.chance(85)) app["name"] = gen.awkwardText(1 + gen.below(2));
    switch (gen.below(8)) {
      case 0: app["hang"] = true; break;
      case 1: app["latencyMs"] = static_cast<double>(100 + gen.below(400)); break;
      case 2: app["latencyMs"] = static_cast<double>(gen.below(20)); break;
      default: app["latencyMs"] = static_cast<double>(gen.below(100)) / 100.0;
    }
    json windows = json::array();
    std::size_t windowCount = gen.chance(15) ? 0 : 1 + gen.below(2);
    for (std::size_t w = 0; w < windowCount; ++w) {
      json window = b.element(gen.chance(10) ? 14 : static_cast<int>(2 + gen.below(8)), seed);
      window["role"] = "AXWindow";
      window["title"] = gen.awkwardText(gen.below(3));
      if (gen.chance(10)) window["attrs"]["AXTitle"] = {{"base64", gen.pick(kInvalidUtf8)}};
      windows.push_back(std::move(window));
    }
    app["windows"] = windows;
    if (!windows.empty() && gen.chance(90)) {
      app["focusedWindow"] = windows[gen.below(windows.size())]["id"];
    }
    if (!b.ids.empty() && gen.chance(85)) {
      // Prefer a secure field now and then, so that the excerpt meets one.
      std::string focused =
          !b.secureIds.empty() && gen.chance(40) ? gen.pick(b.secureIds) : gen.pick(b.ids);
      app["focused"] = gen.chance(5) ? "no-such-element" : focused;
    }
    apps.push_back(std::move(app));
  }
  out.world["apps"] = std::move(apps);
  if (!gen.chance(8)) {
    out.world["frontmost"] =
        gen.chance(3) ? "no-such-app" : "app" + std::to_string(gen.below(appCount));
  }
  json items = json::array();
  std::size_t itemCount = gen.below(3);
  for (std::size_t i = 0; i < itemCount; ++i) {
    json item = json::object();
    item["public.utf8-plain-text"] = "clip " + std::to_string(i) + " " + gen.awkwardText(2);
    if (gen.chance(50)) item["public.rtf"] = "{\\rtf1 clip}";
    if (gen.chance(30)) item["public.png"] = {{"base64", "iVBORw0KGgo="}};
    items.push_back(std::move(item));
  }
  out.world["pasteboard"] = {{"items", std::move(items)}, {"changeCount", gen.below(50)}};
  // The user's clipboard may be held by an owner that is slow, never
  // answers, or cannot list its types.
  if (gen.chance(15))
    out.world["pasteboard"]["readLatencyMs"] = static_cast<double>(gen.below(400));
  if (gen.chance(5)) out.world["pasteboard"]["readLatencyMs"] = 1e9;
  if (gen.chance(5)) out.world["pasteboard"]["typesUnreadable"] = true;
  return out;
}

}  // namespace soak
