#include "platform/sim/sim_elements.h"

#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "ax/attributes.h"
#include "ax/roles.h"
#include "platform/sim/node_text.h"
#include "text/unicode.h"

namespace focuscope::sim {
namespace {

using State = SimState;
using json = LogEntry;
constexpr const char* kSystemWideName = "systemWide";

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
  template <typename MakeEntry, typename Answer>
  ax::Error request(MakeEntry logEntry, Answer answer) {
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
      double boundMs =
          double(state_->timeoutFor(state_->elementTimeouts.empty() ? nullptr : elementTimeoutKey(),
                                    target->app->pid)) *
          1000.0;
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
      state_->log.write(entry, t);
    }
    return error;
  }

 public:
  ax::Reply copyAttribute(std::string_view name) override {
    ax::Reply reply;
    reply.error = request(
        [&] {
          return json{{"op", "copy"}, {"attr", name}};
        },
        [&](const Target& target) {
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
          values.emplace_back(ax::Unreadable{r.error == ax::kSuccess ? ax::kNoValue : r.error});
        }
      }
      return ax::kSuccess;
    });
  }

  ax::Reply copyParameterizedAttribute(std::string_view name, const ax::Value& parameter) override {
    ax::Reply reply;
    reply.error = request(
        [&] {
          return json{{"op", "copyParameterized"}, {"attr", name}};
        },
        [&](const Target& target) {
          reply = parameterized(target, name, parameter);
          return reply.error;
        });
    if (reply.error != ax::kSuccess) reply.value.reset();
    return reply;
  }

  ax::SettableReply isAttributeSettable(std::string_view name) override {
    ax::SettableReply reply;
    reply.error = request(
        [&] {
          return json{{"op", "isSettable"}, {"attr", name}};
        },
        [&](const Target& target) {
          if (!target.node) return ax::kSuccess;
          if (name == ax::attr::kValue) {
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
      state_->log.write({{"op", "setTimeout"},
                         {"element", logName()},
                         {"seconds", seconds},
                         {"error", ax::kSuccess}},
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
      : HandleBase(std::move(state)), appId_(std::move(appId)), name_(std::move(name)) {}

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
  AppHandle(std::shared_ptr<State> state, std::int32_t pid)
      : HandleBase(std::move(state)), pid_(pid) {}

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

ax::Reply HandleBase::attribute(const Target& target, std::string_view name) {
  const App& app = *target.app;
  if (!target.node) {
    if (auto it = app.attrs.find(name); it != app.attrs.end()) return fromWorld(it->second, app);
    auto windowList = [&] {
      ax::List list;
      for (int w : app.windows) list.push_back(nodeHandleAt(app, w));
      return list;
    };
    if (name == ax::attr::kRole) {
      return {ax::kSuccess, ax::Value(std::string(ax::role::kApplication))};
    }
    if (name == ax::attr::kTitle) {
      if (app.name) return {ax::kSuccess, ax::Value(*app.name)};
      return {ax::kNoValue, std::nullopt};
    }
    if (name == ax::attr::kWindows || name == ax::attr::kChildren) {
      return {ax::kSuccess, windowList()};
    }
    if (name == ax::attr::kFocusedWindow || name == ax::attr::kFocusedUIElement) {
      const auto& ref = name == ax::attr::kFocusedWindow ? app.focusedWindow : app.focused;
      if (!ref) return {ax::kNoValue, std::nullopt};
      return {ax::kSuccess, nodeHandle(app, *ref)};
    }
    return {ax::kAttributeUnsupported, std::nullopt};
  }

  const Node& node = *target.node;
  if (auto it = node.attrs.find(name); it != node.attrs.end()) return fromWorld(it->second, app);
  if (name == ax::attr::kChildren) {
    ax::List list;
    list.reserve(node.children.size());
    for (int c : node.children) list.emplace_back(nodeHandleAt(app, c));
    return {ax::kSuccess, std::move(list)};
  }
  if (name == ax::attr::kParent) {
    if (node.parent < 0)
      return {ax::kSuccess, ax::Element(std::make_shared<AppHandle>(state_, app.pid))};
    return {ax::kSuccess, nodeHandleAt(app, node.parent)};
  }
  // Only the derived attributes below look at the value.
  if (name == ax::attr::kNumberOfCharacters) {
    if (const std::string* value = textValue(node)) {
      return {ax::kSuccess, ax::Value(double(text::utf16Length(*value)))};
    }
  } else if (name == ax::attr::kSelectedText) {
    if (std::optional<std::string> selected = selectedPart(node)) {
      return {ax::kSuccess, ax::Value(std::move(*selected))};
    }
  }
  return {ax::kAttributeUnsupported, std::nullopt};
}

ax::Reply HandleBase::parameterized(const Target& target, std::string_view name,
                                    const ax::Value& parameter) {
  if (!target.node) return {ax::kParameterizedAttributeUnsupported, std::nullopt};
  const Node& node = *target.node;
  if (auto it = node.attrs.find(name); it != node.attrs.end())
    return fromWorld(it->second, *target.app);
  if (name != ax::attr::kStringForRange) {
    return {ax::kParameterizedAttributeUnsupported, std::nullopt};
  }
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
  return {ax::kSuccess, ax::Value(text::toUtf8(std::u16string_view(units).substr(
                            std::size_t(range->location), std::size_t(range->length))))};
}
}  // namespace

ax::Element systemWideElement(std::shared_ptr<SimState> state) {
  return ax::Element(std::make_shared<SystemWideHandle>(std::move(state)));
}

ax::Element applicationElement(std::shared_ptr<SimState> state, std::int32_t pid) {
  return ax::Element(std::make_shared<AppHandle>(std::move(state), pid));
}

ax::Element nodeElement(std::shared_ptr<SimState> state, std::string appId, std::string name) {
  return ax::Element(
      std::make_shared<NodeHandle>(std::move(state), std::move(appId), std::move(name)));
}

}  // namespace focuscope::sim
