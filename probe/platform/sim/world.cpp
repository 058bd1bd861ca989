#include "platform/sim/world.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ax/attributes.h"
#include "platform/sim/base64.h"

namespace focuscope::sim {
namespace {

// A plain document: the order-keeping one builds deep trees far more slowly.
// An item's types are therefore listed in name order.
using json = nlohmann::json;

// Walks the document with a JSON pointer at hand, so that every error names
// where it is.
class Reader {
 public:
  explicit Reader(std::string origin) : origin_(std::move(origin)) {}

  [[noreturn]] void fail(const std::string& pointer, const std::string& what) const {
    throw WorldError(origin_ + ": at " + (pointer.empty() ? "/" : pointer) + ": " + what);
  }

  const json* member(const json& object, const char* key) const {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::string text(const json& v, const std::string& at) const {
    if (!v.is_string()) fail(at, "expected a string");
    return v.get<std::string>();
  }
  double number(const json& v, const std::string& at) const {
    if (!v.is_number()) fail(at, "expected a number");
    return v.get<double>();
  }
  bool boolean(const json& v, const std::string& at) const {
    if (!v.is_boolean()) fail(at, "expected true or false");
    return v.get<bool>();
  }
  std::vector<double> numbers(const json& v, std::size_t count, const std::string& at) const {
    if (!v.is_array() || v.size() != count) {
      fail(at, "expected a list of " + std::to_string(count) + " numbers");
    }
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i)
      out.push_back(number(v[i], at + "/" + std::to_string(i)));
    return out;
  }
  // A range's two numbers as 64-bit integers (a fraction is cut off); a
  // number beyond what such an integer holds is an error, not undefined
  // behaviour. 9223372036854775807 in a file reads as 2^63 as a double and
  // stands for the largest integer.
  ax::Range range(const json& v, const std::string& at) const {
    constexpr double kTwo63 = 9223372036854775808.0;
    auto n = numbers(v, 2, at);
    std::int64_t out[2];
    for (std::size_t i = 0; i < 2; ++i) {
      if (!(n[i] >= -kTwo63 && n[i] <= kTwo63)) {
        fail(at + "/" + std::to_string(i),
             "expected a number within the range of a 64-bit integer");
      }
      out[i] = n[i] >= kTwo63 ? std::numeric_limits<std::int64_t>::max()
                              : static_cast<std::int64_t>(n[i]);
    }
    return ax::Range{out[0], out[1]};
  }
  ax::Error errorCode(const json& v, const std::string& at) const {
    if (!v.is_number_integer()) fail(at, "expected an integer error code");
    return v.get<ax::Error>();
  }
  std::optional<std::string> optionalText(const json& object, const char* key,
                                          const std::string& at) const {
    const json* v = member(object, key);
    if (!v) return std::nullopt;
    return text(*v, at + "/" + key);
  }

  WorldValue value(const json& v, const std::string& at) const {
    if (v.is_null()) return {Null{}};
    if (v.is_string()) return {v.get<std::string>()};
    if (v.is_number()) return {v.get<double>()};
    if (v.is_array()) {
      std::vector<WorldValue> list;
      for (std::size_t i = 0; i < v.size(); ++i)
        list.push_back(value(v[i], at + "/" + std::to_string(i)));
      return {std::move(list)};
    }
    if (v.is_object() && v.size() == 1) {
      // Through the object's own iterator: a key taken from items() would
      // refer into a temporary that is gone by the time it is read.
      auto only = v.begin();
      const std::string& key = only.key();
      const json& inner = only.value();
      std::string innerAt = at + "/" + key;
      if (key == "point") {
        auto n = numbers(inner, 2, innerAt);
        return {ax::Point{n[0], n[1]}};
      }
      if (key == "size") {
        auto n = numbers(inner, 2, innerAt);
        return {ax::Size{n[0], n[1]}};
      }
      if (key == "range") return {range(inner, innerAt)};
      if (key == "ref") return {Ref{text(inner, innerAt)}};
      if (key == "error") return {ErrorCode{errorCode(inner, innerAt)}};
      // Text of any bytes, as a platform may hand over text that is not
      // valid UTF-8 (which a JSON string cannot hold).
      if (key == "base64") {
        std::optional<std::string> bytes = decodeBase64(text(inner, innerAt));
        if (!bytes) fail(innerAt, "invalid base64");
        return {std::move(*bytes)};
      }
    }
    fail(at,
         "expected a string, number, list, null or one of {\"point\"}, {\"size\"}, "
         "{\"range\"}, {\"ref\"}, {\"error\"}, {\"base64\"}");
  }

  std::vector<ax::PasteboardItem> items(const json& v, const std::string& at) const {
    if (!v.is_array()) fail(at, "expected a list of pasteboard items");
    std::vector<ax::PasteboardItem> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::string itemAt = at + "/" + std::to_string(i);
      if (!v[i].is_object()) fail(itemAt, "expected an object of type names to data");
      ax::PasteboardItem item;
      for (const auto& [type, data] : v[i].items()) {
        std::string dataAt = itemAt + "/" + type;
        if (data.is_string()) {
          item.types.emplace_back(type, data.get<std::string>());
        } else if (data.is_object() && data.size() == 1 && data.contains("base64")) {
          std::optional<std::string> bytes = decodeBase64(text(data["base64"], dataAt + "/base64"));
          if (!bytes) fail(dataAt + "/base64", "invalid base64");
          item.types.emplace_back(type, std::move(*bytes));
        } else {
          fail(dataAt, "expected a string or {\"base64\": \"...\"}");
        }
      }
      out.push_back(std::move(item));
    }
    return out;
  }

  void attrsInto(std::map<std::string, WorldValue, std::less<>>& attrs, const json& object,
                 const std::string& at) const {
    if (!object.is_object()) fail(at, "expected an object of attribute names to values");
    for (const auto& [name, v] : object.items()) attrs[name] = value(v, at + "/" + name);
  }

  void element(App& app, const json& v, const std::string& path, int parent,
               const std::string& at) const {
    if (!v.is_object()) fail(at, "expected an element object");
    int index = static_cast<int>(app.nodes.size());
    app.nodes.emplace_back();
    {
      Node& node = app.nodes.back();
      node.parent = parent;
      std::optional<std::string> id = optionalText(v, "id", at);
      node.name = id ? *id : path;
      if (const json* attrs = member(v, "attrs")) attrsInto(node.attrs, *attrs, at + "/attrs");
      auto shorthand = [&](const char* key, std::string_view attr) {
        const json* m = member(v, key);
        if (!m || node.attrs.count(attr)) return;
        if (std::string(key) == "value") {
          if (!m->is_string() && !m->is_number())
            fail(at + "/value", "expected a string or number");
          node.attrs[std::string(attr)] = value(*m, at + "/value");
        } else {
          node.attrs[std::string(attr)] = {text(*m, at + "/" + key)};
        }
      };
      // Sets `attr` unless "attrs" did.
      auto derived = [&](std::string_view attr, WorldValue derivedValue) {
        node.attrs.try_emplace(std::string(attr), std::move(derivedValue));
      };
      shorthand("role", ax::attr::kRole);
      shorthand("subrole", ax::attr::kSubrole);
      shorthand("title", ax::attr::kTitle);
      shorthand("description", ax::attr::kDescription);
      shorthand("value", ax::attr::kValue);
      shorthand("help", ax::attr::kHelp);
      if (const json* frame = member(v, "frame")) {
        auto n = numbers(*frame, 4, at + "/frame");
        derived(ax::attr::kPosition, {ax::Point{n[0], n[1]}});
        derived(ax::attr::kSize, {ax::Size{n[2], n[3]}});
      }
      if (const json* r = member(v, "selectedRange")) {
        node.selectedRange = range(*r, at + "/selectedRange");
        derived(ax::attr::kSelectedTextRange, {*node.selectedRange});
      }
      if (const json* r = member(v, "visibleRange")) {
        ax::Range visible = range(*r, at + "/visibleRange");
        derived(ax::attr::kVisibleCharacterRange, {visible});
      }
      if (const json* s = member(v, "settable")) {
        if (s->is_boolean()) {
          node.settable = s->get<bool>();
        } else if (s->is_object() && s->contains("error")) {
          node.settableError = errorCode((*s)["error"], at + "/settable/error");
        } else {
          fail(at + "/settable", "expected true, false or {\"error\": code}");
        }
      }
      if (const json* l = member(v, "latencyMs")) node.latencyMs = number(*l, at + "/latencyMs");
      if (const json* g = member(v, "gone")) node.gone = boolean(*g, at + "/gone");
      if (const json* b = member(v, "batchError"))
        node.batchError = errorCode(*b, at + "/batchError");
      if (const json* c = member(v, "copy")) {
        CopyReaction reaction;
        if (c->is_boolean()) {
          reaction.enabled = c->get<bool>();
        } else if (c->is_object()) {
          if (const json* d = member(*c, "delayMs"))
            reaction.delayMs = number(*d, at + "/copy/delayMs");
          if (const json* i = member(*c, "items")) reaction.items = items(*i, at + "/copy/items");
        } else {
          fail(at + "/copy", "expected false or {\"delayMs\": ..., \"items\": [...]}");
        }
        node.copy = std::move(reaction);
      }
      if (const json* p = member(v, "paste")) {
        if (p->is_boolean()) {
          if (p->get<bool>()) node.pasteDelayMs = 0;
        } else if (p->is_object()) {
          node.pasteDelayMs = 0;
          if (const json* d = member(*p, "delayMs"))
            node.pasteDelayMs = number(*d, at + "/paste/delayMs");
        } else {
          fail(at + "/paste", "expected true, false or {\"delayMs\": ...}");
        }
      }
    }
    if (!app.byName.emplace(app.nodes[static_cast<std::size_t>(index)].name, index).second) {
      fail(at + "/id", "element id \"" + app.nodes[static_cast<std::size_t>(index)].name +
                           "\" is used twice in application \"" + app.id + "\"");
    }
    if (app.nodes[static_cast<std::size_t>(index)].name != path) app.byName.emplace(path, index);
    if (const json* children = member(v, "children")) {
      if (!children->is_array()) fail(at + "/children", "expected a list of elements");
      app.nodes[static_cast<std::size_t>(index)].hasChildrenShorthand = true;
      for (std::size_t i = 0; i < children->size(); ++i) {
        int childIndex = static_cast<int>(app.nodes.size());
        element(app, (*children)[i], path + "/" + std::to_string(i), index,
                at + "/children/" + std::to_string(i));
        app.nodes[static_cast<std::size_t>(index)].children.push_back(childIndex);
      }
    }
  }

  App application(const json& v, const std::string& at) const {
    if (!v.is_object()) fail(at, "expected an application object");
    App app;
    const json* id = member(v, "id");
    if (!id) fail(at, "an application needs an \"id\"");
    app.id = text(*id, at + "/id");
    const json* pid = member(v, "pid");
    if (!pid) fail(at, "an application needs a \"pid\"");
    if (!pid->is_number_integer()) fail(at + "/pid", "expected an integer");
    app.pid = pid->get<std::int32_t>();
    app.bundleId = optionalText(v, "bundleId", at);
    app.name = optionalText(v, "name", at);
    if (const json* l = member(v, "latencyMs")) app.latencyMs = number(*l, at + "/latencyMs");
    if (const json* h = member(v, "hang")) app.hang = boolean(*h, at + "/hang");
    app.focused = optionalText(v, "focused", at);
    app.focusedWindow = optionalText(v, "focusedWindow", at);
    if (const json* attrs = member(v, "attrs")) attrsInto(app.attrs, *attrs, at + "/attrs");
    if (const json* windows = member(v, "windows")) {
      if (!windows->is_array()) fail(at + "/windows", "expected a list of windows");
      for (std::size_t i = 0; i < windows->size(); ++i) {
        int index = static_cast<int>(app.nodes.size());
        element(app, (*windows)[i], app.id + "/" + std::to_string(i), -1,
                at + "/windows/" + std::to_string(i));
        app.windows.push_back(index);
      }
    }
    return app;
  }

  World world(const json& root) const {
    if (!root.is_object()) fail("", "expected an object at the top level");
    World world;
    world.frontmost = optionalText(root, "frontmost", "");
    if (const json* apps = member(root, "apps")) {
      if (!apps->is_array()) fail("/apps", "expected a list of applications");
      for (std::size_t i = 0; i < apps->size(); ++i) {
        std::string at = "/apps/" + std::to_string(i);
        world.apps.push_back(application((*apps)[i], at));
        for (std::size_t k = 0; k + 1 < world.apps.size(); ++k) {
          if (world.apps[k].id == world.apps.back().id)
            fail(at + "/id", "application id used twice");
        }
      }
    }
    if (const json* pb = member(root, "pasteboard")) {
      if (!pb->is_object()) fail("/pasteboard", "expected an object");
      if (const json* items = member(*pb, "items"))
        world.pasteboardItems = this->items(*items, "/pasteboard/items");
      if (const json* cc = member(*pb, "changeCount")) {
        if (!cc->is_number_integer()) fail("/pasteboard/changeCount", "expected an integer");
        world.pasteboardChangeCount = cc->get<std::int64_t>();
      }
      if (const json* w = member(*pb, "writeLatencyMs")) {
        if (!w->is_number() || w->get<double>() < 0)
          fail("/pasteboard/writeLatencyMs", "expected a number of at least 0");
        world.pasteboardWriteLatencyMs = w->get<double>();
      }
      if (const json* r = member(*pb, "readLatencyMs")) {
        if (!r->is_number() || r->get<double>() < 0)
          fail("/pasteboard/readLatencyMs", "expected a number of at least 0");
        world.pasteboardReadLatencyMs = r->get<double>();
      }
      if (const json* t = member(*pb, "typesUnreadable")) {
        if (!t->is_boolean()) fail("/pasteboard/typesUnreadable", "expected true or false");
        world.pasteboardTypesUnreadable = t->get<bool>();
      }
      if (const json* r = member(*pb, "restorable")) {
        if (!r->is_boolean()) fail("/pasteboard/restorable", "expected true or false");
        world.pasteboardRestorable = r->get<bool>();
      }
      if (const json* r = member(*pb, "reportsReads")) {
        if (!r->is_boolean()) fail("/pasteboard/reportsReads", "expected true or false");
        world.pasteboardReportsReads = r->get<bool>();
      }
      if (const json* u = member(*pb, "unreadableTypes")) {
        if (!u->is_array()) fail("/pasteboard/unreadableTypes", "expected a list of type names");
        for (std::size_t i = 0; i < u->size(); ++i) {
          if (!(*u)[i].is_string())
            fail("/pasteboard/unreadableTypes/" + std::to_string(i), "expected a type name");
          world.pasteboardUnreadableTypes.push_back((*u)[i].get<std::string>());
        }
      }
    }
    if (const json* kb = member(root, "keyboard")) {
      if (!kb->is_object()) fail("/keyboard", "expected an object");
      if (const json* k = member(*kb, "keys")) {
        if (!k->is_boolean()) fail("/keyboard/keys", "expected true or false");
        world.keyboardKeys = k->get<bool>();
      }
      if (const json* codes = member(*kb, "failKeyCodes")) {
        if (!codes->is_array()) fail("/keyboard/failKeyCodes", "expected a list of key codes");
        for (std::size_t i = 0; i < codes->size(); ++i) {
          const json& code = (*codes)[i];
          if (!code.is_number_unsigned() || code.get<std::uint64_t>() > 0xFFFF) {
            fail("/keyboard/failKeyCodes/" + std::to_string(i), "expected a key code (0 to 65535)");
          }
          world.keyboardFailCodes.push_back(code.get<std::uint16_t>());
        }
      }
    }
    return world;
  }

 private:
  std::string origin_;
};

// Line and column (from 1) of a byte offset, for parse errors.
std::string position(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

const App* World::appById(const std::string& id) const {
  for (const App& app : apps) {
    if (app.id == id) return &app;
  }
  return nullptr;
}

const App* World::appByPid(std::int32_t pid) const {
  for (const App& app : apps) {
    if (app.pid == pid) return &app;
  }
  return nullptr;
}

World parseWorld(const std::string& text, const std::string& origin) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    // The parser reports the offset just past the offending character.
    std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
    std::string what = e.what();
    if (auto colon = what.rfind(": "); colon != std::string::npos) what = what.substr(colon + 2);
    throw WorldError(origin + ": " + position(text, at) + ": " + what);
  } catch (const json::exception& e) {
    throw WorldError(origin + ": " + e.what());
  }
  return Reader(origin).world(root);
}

World loadWorldFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WorldError(path + ": cannot be read");
  std::ostringstream content;
  content << in.rdbuf();
  return parseWorld(content.str(), path);
}

}  // namespace focuscope::sim
