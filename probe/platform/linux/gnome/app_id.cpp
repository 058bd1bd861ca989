#include "platform/linux/gnome/app_id.h"

#include <algorithm>
#include <chrono>

#include "platform/linux/gnome/gio.h"

namespace ax::atspi {
namespace {

// The bound of each call to the bus daemon, which answers in microseconds.
constexpr int kCallTimeoutMs = 250;
// The most names asked about: a session bus holds a few hundred.
constexpr std::size_t kMaxNames = 2048;

std::size_t elements(const std::string& name) {
  return static_cast<std::size_t>(std::count(name.begin(), name.end(), '.')) + 1;
}

GVariant* callBus(GDBusConnection* bus, const char* method, GVariant* parameters,
                  const GVariantType* reply) {
  return gio::callSync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       method, parameters, reply, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                       nullptr);
}

}  // namespace

std::optional<std::string> pickApplicationId(const std::vector<std::string>& names,
                                             bool (*installed)(const std::string&)) {
  std::vector<std::string> ids;
  for (const std::string& name : names) {
    if (gio::applicationIdIsValid(name.c_str())) ids.push_back(name);
  }
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) {
    if (installed(id)) return id;
  }
  auto fewest = std::min_element(ids.begin(), ids.end(), [](const auto& a, const auto& b) {
    return elements(a) < elements(b);
  });
  if (fewest == ids.end()) return std::nullopt;
  return *fewest;
}

bool desktopFileInstalled(const std::string& id) {
  GDesktopAppInfo* info = gio::desktopAppInfoNew((id + ".desktop").c_str());
  if (!info) return false;
  g_object_unref(info);
  return true;
}

std::optional<std::string> applicationIdOfProcess(GDBusConnection* bus, std::int32_t pid) {
  if (!bus || pid <= 0) return std::nullopt;
  GVariant* listed = callBus(bus, "ListNames", nullptr, G_VARIANT_TYPE("(as)"));
  if (!listed) return std::nullopt;
  std::vector<std::string> owned;
  GVariantIter* iter = nullptr;
  g_variant_get(listed, "(as)", &iter);
  const gchar* name = nullptr;
  std::size_t asked = 0;
  while (g_variant_iter_loop(iter, "&s", &name)) {
    // Unique names (":1.42") are connections, not applications; names that
    // cannot be an id are not asked about.
    if (name[0] == ':' || !gio::applicationIdIsValid(name)) continue;
    if (++asked > kMaxNames) break;
    GVariant* owner = callBus(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", name),
                              G_VARIANT_TYPE("(u)"));
    if (!owner) continue;
    guint32 ownerPid = 0;
    g_variant_get(owner, "(u)", &ownerPid);
    g_variant_unref(owner);
    if (static_cast<std::int32_t>(ownerPid) == pid) owned.emplace_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(listed);
  return pickApplicationId(owned, desktopFileInstalled);
}

}  // namespace ax::atspi
