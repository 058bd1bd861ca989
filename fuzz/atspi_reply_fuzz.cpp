// The Linux backend's reading of what another application answers on the
// accessibility bus: the input is one D-Bus message as it comes over the
// wire (libdbus checks its form, as it does for every message it reads), and
// every reader of a reply takes it: the cache's items as a snapshot, with
// each of the snapshot's searches from every object in it, and the answers
// of the single requests (states, role, interfaces, counts, box, text,
// variants, object references). A crash, undefined behaviour, a search that
// does not end or memory past the fuzzer's limit is a fault.
#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "atspi/app_cache.h"
#include "atspi/bus_call.h"
#include "atspi/requests.h"

using namespace ax::atspi;

namespace {

// The bus name of the seeds' application; the fuzzer finds others in the
// messages' own items.
constexpr const char* kBusName = ":1.7";

void searchEverywhere(const AppSnapshot& snapshot) {
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    // The snapshot finds its objects by path; the seeds' paths are short.
    const std::string path = "/" + std::to_string(i);
    if (const CachedObject* object = snapshot.find(kBusName, path)) {
      (void)snapshot.focusedBelow(*object, 16);
      (void)snapshot.firstShowingBelow(*object, ATSPI_ROLE_DOCUMENT_WEB);
      (void)snapshot.topLevels(path);
    }
  }
  if (const CachedObject* root = snapshot.find(kBusName, "/org/a11y/atspi/accessible/root")) {
    (void)snapshot.focusedBelow(*root, 16);
    (void)snapshot.firstShowingBelow(*root, ATSPI_ROLE_DOCUMENT_WEB);
    (void)snapshot.topLevels(root->path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  DBusError error;
  dbus_error_init(&error);
  Message reply(
      dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error));
  dbus_error_free(&error);
  if (!reply) return 0;

  if (std::unique_ptr<AppSnapshot> snapshot = snapshotFromItems(reply.get(), kBusName)) {
    searchEverywhere(*snapshot);
  }
  StateSet states;
  (void)statesFrom(reply, states);
  AtspiRole role{};
  (void)roleFrom(reply, role);
  std::uint32_t interfaces = 0;
  (void)interfacesFrom(reply, interfaces);
  int count = 0;
  (void)countFrom(reply, count);
  Box box{};
  (void)extentsFrom(reply, box);
  std::string text;
  (void)textFrom(reply, text);
  (void)variantText(reply.get());
  (void)variantInt(reply.get());
  (void)variantDouble(reply.get());
  (void)variantReference(reply.get());
  std::vector<ObjectReference> references;
  (void)referencesOf(reply.get(), references);
  return 0;
}
