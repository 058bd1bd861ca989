// The simulated desktop's world: what a world file describes, loaded into
// plain records. Element references stay names (id or path) and are resolved
// per request, so that handles survive a reload of the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ax/desktop.h"
#include "ax/element.h"

namespace focuscope::sim {

struct Ref {
  std::string name;  // an element's id or path
};
struct ErrorCode {
  ax::Error code = ax::kSuccess;
};
struct Null {};

// An attribute value as the world file types it.
struct WorldValue {
  std::variant<Null, std::string, double, ax::Point, ax::Size, ax::Range, Ref, ErrorCode,
               std::vector<WorldValue>>
      data;
};

// How the application reacts to a copy keystroke while the element has the
// focus.
struct CopyReaction {
  bool enabled = true;
  double delayMs = 0;
  // Absent: the element's selected text as one plain-text item.
  std::optional<std::vector<ax::PasteboardItem>> items;
};

struct Node {
  std::string name;  // id, else path
  int parent = -1;   // index in the application's nodes; -1: the application element
  std::vector<int> children;
  // Explicit "attrs", then shorthands not set there; derived attributes are
  // computed on request.
  std::map<std::string, WorldValue, std::less<>> attrs;
  bool hasChildrenShorthand = false;
  std::optional<ax::Range> selectedRange;
  bool settable = false;
  std::optional<ax::Error> settableError;
  std::optional<double> latencyMs;
  bool gone = false;
  std::optional<ax::Error> batchError;
  std::optional<CopyReaction> copy;
  // "paste": how long after the paste keystroke the application reads the
  // pasteboard's plain text and puts it in place of the selection; absent:
  // the keystroke is ignored.
  std::optional<double> pasteDelayMs;
};

struct App {
  std::string id;
  std::int32_t pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  double latencyMs = 0;
  bool hang = false;
  std::optional<std::string> focused;
  std::optional<std::string> focusedWindow;
  std::vector<int> windows;
  std::map<std::string, WorldValue, std::less<>> attrs;
  std::vector<Node> nodes;
  std::unordered_map<std::string, int> byName;  // ids and paths

  const Node* find(const std::string& name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : &nodes[static_cast<std::size_t>(it->second)];
  }
};

struct World {
  std::optional<std::string> frontmost;
  std::vector<App> apps;
  std::vector<ax::PasteboardItem> pasteboardItems;
  std::int64_t pasteboardChangeCount = 0;
  // "pasteboard.writeLatencyMs": how long clearing and writing the pasteboard
  // take before they take effect (the copy reaction is not slowed).
  double pasteboardWriteLatencyMs = 0;
  // "pasteboard.readLatencyMs": how long the owner takes to answer each read
  // (an item's types, one type's data); a very large value is an owner that
  // never answers.
  double pasteboardReadLatencyMs = 0;
  // "pasteboard.typesUnreadable": the owner cannot list its types.
  bool pasteboardTypesUnreadable = false;
  // "pasteboard.unreadableTypes": types the owner lists but whose data it
  // cannot give.
  std::vector<std::string> pasteboardUnreadableTypes;
  // "pasteboard.restorable" (default true): false is a platform that cannot
  // keep written items: writes fail and change nothing.
  bool pasteboardRestorable = true;
  // "pasteboard.reportsReads" (default true): false is a platform whose
  // pasteboard cannot tell this process that an application read its text.
  bool pasteboardReportsReads = true;
  // "keyboard.failKeyCodes": keys whose events cannot be created.
  std::vector<std::uint16_t> keyboardFailCodes;
  // "keyboard.keys" (default true): false is a session that offers no keys;
  // its paste edits the focused element through accessibility.
  bool keyboardKeys = true;

  const App* appById(const std::string& id) const;
  const App* appByPid(std::int32_t pid) const;
};

// A world file that cannot be read or does not follow the format. The message
// names the file and the place in it (line and column, or a JSON pointer).
class WorldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `origin` names the source in error messages.
World parseWorld(const std::string& json, const std::string& origin);
World loadWorldFile(const std::string& path);

}  // namespace focuscope::sim
