#include "atspi/address.h"

#include "atspi/collection.h"
#include "atspi/errors.h"
#include "atspi/requests.h"
#include "ax/attributes.h"
#include "ax/roles.h"

namespace ax::atspi {
namespace {

class AddressElement final : public ElementImpl {
 public:
  explicit AddressElement(std::string address) : address_(std::move(address)) {}

  Reply copyAttribute(std::string_view name) override {
    if (name == attr::kRole) return valueReply(Value(std::string(role::kTextField)));
    if (name == attr::kSubrole) return valueReply(Value(std::string(subrole::kAddressField)));
    if (name == attr::kValue) return valueReply(Value(address_));
    if (name == attr::kTitle || name == attr::kDescription) return valueReply(Value(std::string()));
    if (name == attr::kChildren) return valueReply(Value(List{}));
    return {kAttributeUnsupported, std::nullopt};
  }
  Error copyMultipleAttributes(std::span<const std::string_view> names,
                               std::vector<Value>& values) override {
    return copyEachAttribute(*this, names, values);
  }
  Reply copyParameterizedAttribute(std::string_view, const Value&) override {
    return {kParameterizedAttributeUnsupported, std::nullopt};
  }
  SettableReply isAttributeSettable(std::string_view) override { return {kSuccess, false}; }
  Error setMessagingTimeout(float seconds) override { return setProcessTimeout(seconds); }

 private:
  std::string address_;
};

}  // namespace

Error pageAddress(const ObjectReference* window, AppLink* link, std::optional<std::string>& out) {
  out.reset();
  std::vector<Handle> found;
  Error code =
      collectionMatches(window, ATSPI_STATE_SHOWING, ATSPI_ROLE_DOCUMENT_WEB, 1, true, found, link);
  if (code == kInvalidElement || code == kCannotComplete) return code;
  if (found.empty()) return kSuccess;
  // An editable document (a mail body, a page in design mode) is a text area
  // of the window, not a page it shows.
  StateSet set;
  code = states(found.front().get(), set);
  if (code == kInvalidElement || code == kCannotComplete) return code;
  if (code != kSuccess || set.has(ATSPI_STATE_EDITABLE)) {
    return kSuccess;
  }
  return documentAddress(found.front().get(), out);
}

Error documentAddress(const ObjectReference* document, std::optional<std::string>& out) {
  out.reset();
  // Gecko names the page's address "DocURL", Chromium "URI": both come in
  // the one request for the document's attributes.
  std::map<std::string, std::string> attributes;
  Error code = documentAttributes(document, attributes);
  // A document without the Document interface has no address to tell.
  if (code != kSuccess) return code == kInvalidElement || code == kCannotComplete ? code : kSuccess;
  for (const char* name : {"DocURL", "URI"}) {
    auto found = attributes.find(name);
    if (found != attributes.end() && !found->second.empty()) {
      out = found->second;
      break;
    }
  }
  return kSuccess;
}

Element addressElement(std::string address) {
  return Element(std::make_shared<AddressElement>(std::move(address)));
}

}  // namespace ax::atspi
