#include "stages/clipboard_stage.h"

#include "keys/clipboard.h"
#include "tables.h"
#include "text/normalize.h"

namespace focuscope {
namespace {

// Controls that may hold a selection the accessibility interface does not
// report, and applications known to keep it to themselves.
bool worthCopying(const Capture& c) {
  return (c.focusedRole && contains(textLikeAXRoles, *c.focusedRole)) || c.editable ||
         contains(clipboardSelectionFallbackBundleIds, c.app.bundleId) ||
         inAppSet(AppSet::browser, c.app.bundleId);
}

}  // namespace

void clipboardStage(Capture& c) {
  // Never a copy keystroke to a password field.
  if (c.result.get("selectedText") || c.secureFocus || !c.beforeDeadline() || !worthCopying(c)) {
    return;
  }
  std::optional<std::string> copied = clipboardSelectionFallback(c.desktop, c.deadline);
  if (!copied) return;
  if (std::optional<std::string> text = normalizeAXText(*copied)) {
    c.result.set("selectedText", std::move(*text));
  }
}

}  // namespace focuscope
