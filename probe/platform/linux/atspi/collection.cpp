#include "platform/linux/atspi/collection.h"

#include "platform/linux/atspi/element.h"

namespace ax::atspi {

Error collectionMatches(AtspiAccessible* root, AtspiStateType state, std::optional<AtspiRole> role,
                        gint limit, bool traverse, std::vector<Ref<AtspiAccessible>>& out,
                        AppLink* link) {
  if (!offersInterface(root, link, kCollectionInterface)) return kNoValue;
  // The handle itself is the interface's (AT-SPI's own cast, unchecked).
  AtspiCollection* collection = ATSPI_COLLECTION(root);
  GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
  g_array_append_val(wanted, state);
  Ref<AtspiStateSet> states(atspi_state_set_new(wanted));
  g_array_free(wanted, TRUE);
  GArray* roles = nullptr;
  if (role) {
    roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    g_array_append_val(roles, *role);
  }
  Ref<AtspiMatchRule> rule(atspi_match_rule_new(
      states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, roles,
      roles ? ATSPI_Collection_MATCH_ANY : ATSPI_Collection_MATCH_NONE, nullptr,
      ATSPI_Collection_MATCH_NONE, FALSE));
  if (roles) g_array_free(roles, TRUE);
  GError* error = nullptr;
  GArray* matches =
      atspi_collection_get_matches(collection, rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL,
                                   limit, traverse ? TRUE : FALSE, &error);
  Error code = finishRequest(error);
  if (matches) {
    for (guint i = 0; i < matches->len; ++i) {
      Ref<AtspiAccessible> match(g_array_index(matches, AtspiAccessible*, i));
      if (code == kSuccess) out.push_back(std::move(match));
    }
    g_array_free(matches, TRUE);
  }
  return code;
}

}  // namespace ax::atspi
