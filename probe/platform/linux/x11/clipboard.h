// The general pasteboard as the X11 CLIPBOARD selection: one item whose types
// are the selection's targets ("UTF8_STRING" is the plain-text type), a change
// count that grows with every change of owner XFixes reports, reads through
// selection conversion (incremental ones included, up to a cap), and writes
// served by the clipboard owner process (clipboard_owner/launcher.h). Main thread
// only.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ax/desktop.h"

namespace ax::x11 {

// The interface's type name for an X target and back.
std::string typeForTarget(const std::string& target);
std::string targetForType(const std::string& type);

class X11Clipboard final : public Pasteboard {
 public:
  // Connects lazily to `displayName` on first use; without an X server the
  // pasteboard is empty and never changes.
  explicit X11Clipboard(std::string displayName) : displayName_(std::move(displayName)) {}
  ~X11Clipboard() override;

  std::int64_t changeCount() override;
  std::size_t itemCount() override;
  std::optional<std::vector<std::string>> itemTypes(std::size_t item,
                                                    const PasteboardReadBound& bound) override;
  std::optional<std::string> dataForType(std::size_t item, const std::string& type,
                                         const PasteboardReadBound& bound) override;
  std::optional<std::string> stringForType(const std::string& type,
                                           const PasteboardReadBound& bound) override;
  void clearContents() override;
  bool writeItems(const std::vector<PasteboardItem>& items) override;
  bool canRestore() override;

 private:
  bool connect();
  // Drains the owner-change events the server has sent so far.
  void drainEvents();
  // The selection converted to `target`; absent when the owner refuses, does
  // not answer (or send its next chunk) within the conversion bound or by the
  // bound's deadline, or sends more than the bound's bytes. Only the owner's
  // answer to this very request counts: a SelectionNotify of another
  // selection, target, property or time (a late answer to an abandoned
  // request, an owner answering for another type) is ignored.
  std::optional<std::string> convert(Atom target, const PasteboardReadBound& bound,
                                     Atom* type = nullptr);
  // The X server's time now, from a property change it reports; 0 when it
  // does not report within the conversion bound.
  unsigned long serverTime();
  // Gives up the conversion under way: later conversions use a fresh
  // property, so a late answer or chunk can never be taken for theirs.
  // Absent, for convert to return.
  std::nullopt_t abandonTransfer();

  std::string displayName_;
  Display* display_ = nullptr;
  bool failed_ = false;
  Window window_ = 0;
  Atom clipboard_ = 0;
  Atom property_ = 0;
  int fixesEventBase_ = 0;
  std::int64_t changes_ = 0;
  int abandoned_ = 0;
};

}  // namespace ax::x11
