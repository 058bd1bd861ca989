#include "platform/sim/sim_desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/sim/base64.h"
#include "text/unicode.h"

namespace focuscope::sim {
namespace {

// Ordered: log entries keep their members, and items their types, in the order given.
using json = nlohmann::ordered_json;
constexpr double kDefaultTimeoutSeconds = 6.0;
constexpr const char* kSystemWideName = "systemWide";

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size,
                   std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

json itemsToJson(const std::vector<ax::PasteboardItem>& items) {
  json out = json::array();
  for (const auto& item : items) {
    json object = json::object();
    for (const auto& [type, data] : item.types) {
      if (text::isValidUtf8(data)) {
        object[type] = data;
      } else {
        object[type] = {{"base64", encodeBase64(data)}};
      }
    }
    out.push_back(std::move(object));
  }
  return out;
}

}  // namespace

struct PendingCopy {
  ax::Instant due;
  std::vector<ax::PasteboardItem> items;
};

struct SimDesktop::State {
  SimOptions options;
  std::optional<std::string> path;
  std::optional<FileStamp> stamp;
  World world;
  std::uint64_t generation = 0;

  ax::Instant start = ax::Clock::now();
  ax::Duration virtualElapsed{0};

  // Messaging time-outs set on elements (by application id and element
  // name), on application elements (by pid) and on the system-wide element;
  // kept apart so that a request finds its bound without building a key.
  std::map<std::string, float, std::less<>> elementTimeouts;
  std::map<std::int32_t, float> appTimeouts;
  std::optional<float> systemTimeout;

  int logFd = -1;
  bool memoryLog = false;
  std::string memory;

  std::vector<ax::PasteboardItem> pasteboardItems;
  std::int64_t changeCount = 0;
  std::vector<PendingCopy> pendingCopies;

  ~State() {
    if (logFd >= 0) ::close(logFd);
  }

  ax::Instant now() const {
    return options.virtualTime ? start + virtualElapsed : ax::Clock::now();
  }
  void wait(ax::Duration d) {
    if (d <= ax::Duration::zero()) return;
    if (options.virtualTime) {
      virtualElapsed += d;
    } else {
      std::this_thread::sleep_for(d);
    }
  }
  double msSinceStart() const {
    return std::chrono::duration<double, std::milli>(now() - start).count();
  }

  bool logging() const { return logFd >= 0 || memoryLog; }
  void log(const json& entry, double t) {
    json timed = {{"t", t}};
    for (const auto& [key, value] : entry.items()) timed[key] = value;
    std::string line = timed.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    if (memoryLog) memory += line;
    if (logFd >= 0) {
      std::string_view rest = line;
      while (!rest.empty()) {
        ssize_t n = ::write(logFd, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
  }

  void maybeReload() {
    if (!path) return;
    std::optional<FileStamp> current = stampOf(*path);
    if (current == stamp) return;
    try {
      world = loadWorldFile(*path);
      stamp = current;
      ++generation;
    } catch (const WorldError&) {
      // A file caught half-written keeps the last good world; the next request
      // tries again.
    }
  }

  // `elementKey` is null for application elements.
  float timeoutFor(const std::string* elementKey, std::int32_t pid) const {
    if (elementKey && !elementTimeouts.empty()) {
      if (auto it = elementTimeouts.find(*elementKey); it != elementTimeouts.end()) return it->second;
    }
    if (auto it = appTimeouts.find(pid); it != appTimeouts.end()) return it->second;
    if (systemTimeout) return *systemTimeout;
    return static_cast<float>(kDefaultTimeoutSeconds);
  }

  void logPasteboard() {
    if (!logging()) return;
    log({{"op", "pasteboard"}, {"changeCount", changeCount}, {"items", itemsToJson(pasteboardItems)}},
        msSinceStart());
  }

  void applyDueCopies() {
    ax::Instant t = now();
    for (auto it = pendingCopies.begin(); it != pendingCopies.end();) {
      if (it->due <= t) {
        pasteboardItems = std::move(it->items);
        ++changeCount;
        logPasteboard();
        it = pendingCopies.erase(it);
      } else {
        ++it;
      }
    }
  }
};

namespace {

using State = SimDesktop::State;

ax::Duration fromMs(double ms) {
  return std::chrono::duration_cast<ax::Duration>(std::chrono::duration<double, std::milli>(ms));
}

class NodeHandle;

// What a request on a node or application element reaches after a reload.
struct Target {
  const App* app = nullptr;
  const Node* node = nullptr;  // null for the application element
};

class HandleBase : public ax::ElementImpl {
 public:
  explicit HandleBase(std::shared_ptr<State> state) : state_(std::move(state)) {}

 protected:
  // The name in the log and the key of this element's own time-out.
  virtual std::string logName() = 0;
  // The key of a time-out set on this very element; null for application
  // and system-wide elements, whose time-outs are kept by pid and apart.
  virtual const std::string* elementTimeoutKey() = 0;
  // Sets (or, with nothing, removes) the time-out of this element.
  virtual void storeTimeout(std::optional<float> seconds) = 0;
  // Absent when the element's application no longer runs; `gone` is set when
  // the application runs but the element does not exist.
  virtual std::optional<Target> resolve(bool& gone) = 0;

  ax::Value convert(const WorldValue& v, const App& app);
  ax::Reply fromWorld(const WorldValue& v, const App& app);
  ax::Element nodeHandle(const App& app, const std::string& name);
  // The handle of the node at `index` of `app` in the current world: it
  // starts resolved, so its first request needs no lookup by name.
  ax::Element nodeHandleAt(const App& app, int index);
  ax::Reply attribute(const Target& target, std::string_view name);
  ax::Reply parameterized(const Target& target, std::string_view name, const ax::Value& parameter);

  // Runs one request: reload, latency and time-out, vanished elements, the
  // answer, the log entry. `logEntry` makes the entry and runs only when the
  // log is on: building JSON for every request was most of the cost of a
  // request without latency.
  template <typename LogEntry, typename Answer>
  ax::Error request(LogEntry logEntry, Answer answer) {
    state_->maybeReload();
    double t = state_->msSinceStart();
    bool gone = false;
    std::optional<Target> target = resolve(gone);
    ax::Error error = ax::kSuccess;
    if (!target) {
      error = gone ? ax::kInvalidElement : ax::kCannotComplete;
    } else {
      double latency = target->app->latencyMs;
      if (target->node && target->node->latencyMs) latency = *target->node->latencyMs;
      double boundMs = double(state_->timeoutFor(
          state_->elementTimeouts.empty() ? nullptr : elementTimeoutKey(), target->app->pid)) * 1000.0;
      if (target->app->hang || latency >= boundMs) {
        state_->wait(fromMs(boundMs));
        error = ax::kCannotComplete;
      } else {
        state_->wait(fromMs(latency));
        if (gone || (target->node && target->node->gone)) {
          error = ax::kInvalidElement;
        } else {
          error = answer(*target);
        }
      }
    }
    if (state_->logging()) {
      json entry = logEntry();
      entry["element"] = logName();
      entry["error"] = error;
      state_->log(std::move(entry), t);
    }
    return error;
  }

 public:
  ax::Reply copyAttribute(std::string_view name) override {
    ax::Reply reply;
    reply.error = request([&] { return json{{"op", "copy"}, {"attr", name}}; }, [&](const Target& target) {
      reply = attribute(target, name);
      return reply.error;
    });
    if (reply.error != ax::kSuccess) reply.value.reset();
    return reply;
  }

  ax::Error copyMultipleAttributes(std::span<const std::string_view> names,
                                   std::vector<ax::Value>& values) override {
    values.clear();
    auto entry = [&] {
      json list = json::array();
      for (std::string_view n : names) list.push_back(n);
      return json{{"op", "copyMultiple"}, {"attrs", std::move(list)}};
    };
    return request(entry, [&](const Target& target) {
      if (target.node && target.node->batchError) return *target.node->batchError;
      values.reserve(names.size());
      for (std::string_view n : names) {
        ax::Reply r = attribute(target, n);
        if (r.error == ax::kSuccess && r.value) {
          values.push_back(std::move(*r.value));
        } else {
          values.push_back(ax::Unreadable{r.error == ax::kSuccess ? ax::kNoValue : r.error});
        }
      }
      return ax::kSuccess;
    });
  }

  ax::Reply copyParameterizedAttribute(std::string_view name, const ax::Value& parameter) override {
    ax::Reply reply;
    reply.error = request([&] { return json{{"op", "copyParameterized"}, {"attr", name}}; }, [&](const Target& target) {
      reply = parameterized(target, name, parameter);
      return reply.error;
    });
    if (reply.error != ax::kSuccess) reply.value.reset();
    return reply;
  }

  ax::SettableReply isAttributeSettable(std::string_view name) override {
    ax::SettableReply reply;
    reply.error = request([&] { return json{{"op", "isSettable"}, {"attr", name}}; }, [&](const Target& target) {
      if (!target.node) return ax::kSuccess;
      if (name == "AXValue") {
        if (target.node->settableError) return *target.node->settableError;
        reply.settable = target.node->settable;
      }
      return ax::kSuccess;
    });
    if (reply.error != ax::kSuccess) reply.settable = false;
    return reply;
  }

  ax::Error setMessagingTimeout(float seconds) override {
    storeTimeout(seconds <= 0 ? std::nullopt : std::optional<float>(seconds));
    if (state_->logging()) {
      state_->log({{"op", "setTimeout"}, {"element", logName()}, {"seconds", seconds}, {"error", 0}},
                  state_->msSinceStart());
    }
    return ax::kSuccess;
  }

 protected:
  std::shared_ptr<State> state_;
};

// An element of an application's tree, named by id or path.
class NodeHandle final : public HandleBase {
 public:
  NodeHandle(std::shared_ptr<State> state, std::string appId, std::string name)
      : HandleBase(std::move(state)),
        appId_(std::move(appId)),
        name_(std::move(name)) {}

  // Records what the handle names in the world of `generation`.
  void prime(const Target& target, std::uint64_t generation) {
    cached_ = target;
    cachedGeneration_ = generation;
  }

 protected:
  std::string logName() override { return name_; }
  // Built on first use: most handles never need it.
  const std::string* elementTimeoutKey() override {
    if (timeoutKey_.empty()) timeoutKey_ = appId_ + "\x1f" + name_;
    return &timeoutKey_;
  }
  void storeTimeout(std::optional<float> seconds) override {
    if (seconds) {
      state_->elementTimeouts[*elementTimeoutKey()] = *seconds;
    } else {
      state_->elementTimeouts.erase(*elementTimeoutKey());
    }
  }
  std::optional<Target> resolve(bool& gone) override {
    if (cachedGeneration_ != state_->generation || cached_.app == nullptr) {
      cached_ = Target{};
      cachedGeneration_ = state_->generation;
      cached_.app = state_->world.appById(appId_);
      if (cached_.app) cached_.node = cached_.app->find(name_);
    }
    if (!cached_.app) {
      gone = true;
      return std::nullopt;
    }
    if (!cached_.node) {
      gone = true;
      return Target{cached_.app, nullptr};
    }
    return cached_;
  }

 private:
  std::string appId_;
  std::string name_;
  std::string timeoutKey_;
  Target cached_;
  std::uint64_t cachedGeneration_ = ~std::uint64_t{0};
};

// The element of the application with a process id.
class AppHandle final : public HandleBase {
 public:
  AppHandle(std::shared_ptr<State> state, std::int32_t pid) : HandleBase(std::move(state)), pid_(pid) {}

 protected:
  std::string logName() override {
    const App* app = state_->world.appByPid(pid_);
    return app ? app->id : "pid:" + std::to_string(pid_);
  }
  const std::string* elementTimeoutKey() override { return nullptr; }
  void storeTimeout(std::optional<float> seconds) override {
    if (seconds) {
      state_->appTimeouts[pid_] = *seconds;
    } else {
      state_->appTimeouts.erase(pid_);
    }
  }
  std::optional<Target> resolve(bool&) override {
    const App* app = state_->world.appByPid(pid_);
    if (!app) return std::nullopt;
    return Target{app, nullptr};
  }

 private:
  std::int32_t pid_;
};

class SystemWideHandle final : public HandleBase {
 public:
  using HandleBase::HandleBase;

 protected:
  std::string logName() override { return kSystemWideName; }
  const std::string* elementTimeoutKey() override { return nullptr; }
  void storeTimeout(std::optional<float> seconds) override { state_->systemTimeout = seconds; }
  std::optional<Target> resolve(bool&) override { return std::nullopt; }
};

ax::Element HandleBase::nodeHandleAt(const App& app, int index) {
  const Node& node = app.nodes[std::size_t(index)];
  auto handle = std::make_shared<NodeHandle>(state_, app.id, node.name);
  handle->prime(Target{&app, &node}, state_->generation);
  return ax::Element(std::move(handle));
}

ax::Element HandleBase::nodeHandle(const App& app, const std::string& name) {
  return ax::Element(std::make_shared<NodeHandle>(state_, app.id, name));
}

ax::Value HandleBase::convert(const WorldValue& v, const App& app) {
  return std::visit(
      [&](const auto& x) -> ax::Value {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null> || std::is_same_v<T, ErrorCode>) {
          return ax::Unreadable{};  // only inside lists; top level handled by fromWorld
        } else if constexpr (std::is_same_v<T, Ref>) {
          return nodeHandle(app, x.name);
        } else if constexpr (std::is_same_v<T, std::vector<WorldValue>>) {
          ax::List list;
          list.reserve(x.size());
          for (const WorldValue& e : x) list.push_back(convert(e, app));
          return list;
        } else {
          return ax::Value(x);
        }
      },
      v.data);
}

ax::Reply HandleBase::fromWorld(const WorldValue& v, const App& app) {
  if (const auto* e = std::get_if<ErrorCode>(&v.data)) return {e->code, std::nullopt};
  if (std::holds_alternative<Null>(v.data)) return {ax::kSuccess, std::nullopt};
  return {ax::kSuccess, convert(v, app)};
}

const std::string* textValue(const Node& node) {
  auto it = node.attrs.find("AXValue");
  if (it == node.attrs.end()) return nullptr;
  return std::get_if<std::string>(&it->second.data);
}

ax::Reply HandleBase::attribute(const Target& target, std::string_view name) {
  const App& app = *target.app;
  if (!target.node) {
    if (auto it = app.attrs.find(name); it != app.attrs.end()) return fromWorld(it->second, app);
    auto windowList = [&] {
      ax::List list;
      for (int w : app.windows) list.push_back(nodeHandleAt(app, w));
      return list;
    };
    if (name == "AXRole") return {ax::kSuccess, ax::Value("AXApplication")};
    if (name == "AXTitle") {
      if (app.name) return {ax::kSuccess, ax::Value(*app.name)};
      return {ax::kNoValue, std::nullopt};
    }
    if (name == "AXWindows" || name == "AXChildren") return {ax::kSuccess, windowList()};
    if (name == "AXFocusedWindow" || name == "AXFocusedUIElement") {
      const auto& ref = name == "AXFocusedWindow" ? app.focusedWindow : app.focused;
      if (!ref) return {ax::kNoValue, std::nullopt};
      return {ax::kSuccess, nodeHandle(app, *ref)};
    }
    return {ax::kAttributeUnsupported, std::nullopt};
  }

  const Node& node = *target.node;
  if (auto it = node.attrs.find(name); it != node.attrs.end()) return fromWorld(it->second, app);
  if (name == "AXChildren") {
    ax::List list;
    list.reserve(node.children.size());
    for (int c : node.children) list.push_back(nodeHandleAt(app, c));
    return {ax::kSuccess, std::move(list)};
  }
  if (name == "AXParent") {
    if (node.parent < 0) return {ax::kSuccess, ax::Element(std::make_shared<AppHandle>(state_, app.pid))};
    return {ax::kSuccess, nodeHandleAt(app, node.parent)};
  }
  // Only the derived attributes below look at the value.
  if (name != "AXNumberOfCharacters" && name != "AXSelectedText") {
    return {ax::kAttributeUnsupported, std::nullopt};
  }
  const std::string* value = textValue(node);
  if (name == "AXNumberOfCharacters" && value) {
    return {ax::kSuccess, ax::Value(double(text::utf16Length(*value)))};
  }
  if (name == "AXSelectedText" && value && node.selectedRange) {
    std::u16string units = text::toUtf16(*value);
    auto size = std::int64_t(units.size());
    std::int64_t loc = std::clamp<std::int64_t>(node.selectedRange->location, 0, size);
    std::int64_t len = std::clamp<std::int64_t>(node.selectedRange->length, 0, size - loc);
    return {ax::kSuccess, ax::Value(text::toUtf8(std::u16string_view(units).substr(std::size_t(loc), std::size_t(len))))};
  }
  return {ax::kAttributeUnsupported, std::nullopt};
}

ax::Reply HandleBase::parameterized(const Target& target, std::string_view name,
                                    const ax::Value& parameter) {
  if (!target.node) return {ax::kParameterizedAttributeUnsupported, std::nullopt};
  const Node& node = *target.node;
  if (auto it = node.attrs.find(name); it != node.attrs.end()) return fromWorld(it->second, *target.app);
  if (name != "AXStringForRange") return {ax::kParameterizedAttributeUnsupported, std::nullopt};
  const ax::Range* range = parameter.range();
  if (!range) return {ax::kIllegalArgument, std::nullopt};
  const std::string* value = textValue(node);
  if (!value) return {ax::kNoValue, std::nullopt};
  std::u16string units = text::toUtf16(*value);
  auto size = std::int64_t(units.size());
  if (range->location < 0 || range->length < 0 || range->location > size ||
      range->length > size - range->location) {
    return {ax::kIllegalArgument, std::nullopt};
  }
  return {ax::kSuccess, ax::Value(text::toUtf8(
                            std::u16string_view(units).substr(std::size_t(range->location),
                                                              std::size_t(range->length))))};
}

class SimPasteboard final : public ax::Pasteboard {
 public:
  explicit SimPasteboard(State& state) : state_(state) {}

  std::int64_t changeCount() override {
    state_.applyDueCopies();
    return state_.changeCount;
  }
  std::size_t itemCount() override {
    state_.applyDueCopies();
    return state_.pasteboardItems.size();
  }
  std::vector<std::string> itemTypes(std::size_t item) override {
    state_.applyDueCopies();
    std::vector<std::string> types;
    if (item >= state_.pasteboardItems.size()) return types;
    for (const auto& [type, data] : state_.pasteboardItems[item].types) types.push_back(type);
    return types;
  }
  std::optional<std::string> dataForType(std::size_t item, const std::string& type) override {
    state_.applyDueCopies();
    if (item >= state_.pasteboardItems.size()) return std::nullopt;
    for (const auto& [t, data] : state_.pasteboardItems[item].types) {
      if (t == type) return data;
    }
    return std::nullopt;
  }
  std::optional<std::string> stringForType(const std::string& type) override {
    state_.applyDueCopies();
    for (const auto& item : state_.pasteboardItems) {
      for (const auto& [t, data] : item.types) {
        if (t == type) return data;
      }
    }
    return std::nullopt;
  }
  void clearContents() override {
    state_.wait(fromMs(state_.world.pasteboardWriteLatencyMs));
    state_.applyDueCopies();
    state_.pasteboardItems.clear();
    ++state_.changeCount;
    state_.logPasteboard();
  }
  bool writeItems(const std::vector<ax::PasteboardItem>& items) override {
    state_.wait(fromMs(state_.world.pasteboardWriteLatencyMs));
    state_.applyDueCopies();
    for (const auto& item : items) state_.pasteboardItems.push_back(item);
    state_.logPasteboard();
    return true;
  }

 private:
  State& state_;
};

class SimKeyboard final : public ax::Keyboard {
 public:
  explicit SimKeyboard(State& state) : state_(state) {}

  std::optional<ax::KeyEvent> createKeyEvent(int, std::uint16_t keyCode, bool down) override {
    state_.maybeReload();
    const auto& failing = state_.world.keyboardFailCodes;
    if (std::find(failing.begin(), failing.end(), keyCode) != failing.end()) return std::nullopt;
    return ax::KeyEvent{keyCode, down, 0};
  }

  void post(const ax::KeyEvent& event, int tap) override {
    state_.maybeReload();
    if (state_.logging()) {
      state_.log({{"op", "key"}, {"code", event.keyCode}, {"down", event.down}, {"flags", event.flags},
                  {"tap", tap}},
                 state_.msSinceStart());
    }
    if (event.keyCode == kKeyC && event.down && (event.flags & ax::kCommandFlag)) copyKeystroke();
  }

 private:
  static constexpr std::uint16_t kKeyC = 8;

  // The front application's focused element reacts to the copy keystroke.
  void copyKeystroke() {
    const World& world = state_.world;
    if (!world.frontmost) return;
    const App* app = world.appById(*world.frontmost);
    if (!app || app->hang || !app->focused) return;
    const Node* node = app->find(*app->focused);
    if (!node || node->gone) return;
    CopyReaction reaction = node->copy.value_or(CopyReaction{});
    if (!reaction.enabled) return;
    std::vector<ax::PasteboardItem> items;
    if (reaction.items) {
      items = *reaction.items;
    } else {
      std::optional<std::string> selected = selectedText(*node);
      if (!selected || selected->empty()) return;
      items.push_back(ax::PasteboardItem{{{ax::kPlainTextType, *selected}}});
    }
    state_.pendingCopies.push_back({state_.now() + fromMs(reaction.delayMs), std::move(items)});
    state_.applyDueCopies();
  }

  static std::optional<std::string> selectedText(const Node& node) {
    if (auto it = node.attrs.find("AXSelectedText"); it != node.attrs.end()) {
      if (const auto* s = std::get_if<std::string>(&it->second.data)) return *s;
      return std::nullopt;
    }
    const std::string* value = textValue(node);
    if (!value || !node.selectedRange) return std::nullopt;
    std::u16string units = text::toUtf16(*value);
    auto size = std::int64_t(units.size());
    std::int64_t loc = std::clamp<std::int64_t>(node.selectedRange->location, 0, size);
    std::int64_t len = std::clamp<std::int64_t>(node.selectedRange->length, 0, size - loc);
    return text::toUtf8(std::u16string_view(units).substr(std::size_t(loc), std::size_t(len)));
  }

  State& state_;
};

}  // namespace

SimDesktop::SimDesktop(std::shared_ptr<State> state) : state_(std::move(state)) {
  if (state_->options.logPath) {
    state_->logFd = ::open(state_->options.logPath->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  state_->pasteboardItems = state_->world.pasteboardItems;
  state_->changeCount = state_->world.pasteboardChangeCount;
  pasteboard_ = std::make_unique<SimPasteboard>(*state_);
  keyboard_ = std::make_unique<SimKeyboard>(*state_);
}

SimDesktop::~SimDesktop() = default;

std::unique_ptr<SimDesktop> SimDesktop::fromFile(const std::string& path, SimOptions options) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->path = path;
  state->stamp = stampOf(path);
  state->world = loadWorldFile(path);
  return std::unique_ptr<SimDesktop>(new SimDesktop(std::move(state)));
}

std::unique_ptr<SimDesktop> SimDesktop::fromJson(const std::string& json, SimOptions options) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->world = parseWorld(json, "world");
  return std::unique_ptr<SimDesktop>(new SimDesktop(std::move(state)));
}

std::unique_ptr<SimDesktop> SimDesktop::empty(SimOptions options) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  return std::unique_ptr<SimDesktop>(new SimDesktop(std::move(state)));
}

ax::Element SimDesktop::systemWide() { return ax::Element(std::make_shared<SystemWideHandle>(state_)); }

ax::Element SimDesktop::application(std::int32_t pid) {
  return ax::Element(std::make_shared<AppHandle>(state_, pid));
}

std::optional<ax::RunningApp> SimDesktop::frontmostApplication() {
  state_->maybeReload();
  const World& world = state_->world;
  if (!world.frontmost) return std::nullopt;
  const App* app = world.appById(*world.frontmost);
  if (!app) return std::nullopt;
  return ax::RunningApp{app->pid, app->bundleId, app->name};
}

ax::Pasteboard& SimDesktop::pasteboard() { return *pasteboard_; }
ax::Keyboard& SimDesktop::keyboard() { return *keyboard_; }
ax::Instant SimDesktop::now() { return state_->now(); }
void SimDesktop::sleepFor(ax::Duration d) { state_->wait(d); }

const std::string& SimDesktop::memoryLog() const { return state_->memory; }
void SimDesktop::enableMemoryLog() { state_->memoryLog = true; }

ax::Element SimDesktop::element(const std::string& appId, const std::string& name) {
  return ax::Element(std::make_shared<NodeHandle>(state_, appId, name));
}

}  // namespace focuscope::sim
