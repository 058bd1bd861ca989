// A desktop with no front application and nothing to read: the platform of
// builds without a desktop backend.
#include "ax/desktop.h"

#include <thread>

namespace ax {
namespace {

class NoElement final : public ElementImpl {
 public:
  Reply copyAttribute(std::string_view) override { return {kCannotComplete, std::nullopt}; }
  Error copyMultipleAttributes(std::span<const std::string_view>, std::vector<Value>&) override {
    return kCannotComplete;
  }
  Reply copyParameterizedAttribute(std::string_view, const Value&) override {
    return {kCannotComplete, std::nullopt};
  }
  SettableReply isAttributeSettable(std::string_view) override { return {kCannotComplete, false}; }
  Error setMessagingTimeout(float) override { return kSuccess; }
};

class NoPasteboard final : public Pasteboard {
 public:
  std::int64_t changeCount() override { return 0; }
  std::size_t itemCount() override { return 0; }
  std::optional<std::vector<std::string>> itemTypes(std::size_t,
                                                    const PasteboardReadBound&) override {
    return std::vector<std::string>{};
  }
  std::optional<std::string> dataForType(std::size_t, const std::string&,
                                         const PasteboardReadBound&) override {
    return std::nullopt;
  }
  std::optional<std::string> stringForType(const std::string&,
                                           const PasteboardReadBound&) override {
    return std::nullopt;
  }
  void clearContents() override {}
  bool writeItems(const std::vector<PasteboardItem>&) override { return false; }
  bool canRestore() override { return false; }
};

class NoKeyboard final : public Keyboard {
 public:
  ShortcutResult send(Shortcut, Duration) override { return ShortcutResult::kRefused; }
};

class NoDesktop final : public Desktop {
 public:
  Element systemWide() override { return Element(std::make_shared<NoElement>()); }
  Element application(std::int32_t) override { return Element(std::make_shared<NoElement>()); }
  std::optional<RunningApp> frontmostApplication() override { return std::nullopt; }
  Pasteboard& pasteboard() override { return pasteboard_; }
  Keyboard& keyboard() override { return keyboard_; }
  Instant now() override { return Clock::now(); }
  void sleepFor(Duration d) override { std::this_thread::sleep_for(d); }

 private:
  NoPasteboard pasteboard_;
  NoKeyboard keyboard_;
};

}  // namespace

std::unique_ptr<Desktop> makeDesktop(Instant) { return std::make_unique<NoDesktop>(); }

}  // namespace ax
