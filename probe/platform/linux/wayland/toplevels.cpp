#include "wayland/toplevels.h"

#include <algorithm>

#include "text/unicode.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace ax::wayland {

// One toplevel: the state the compositor has confirmed with "done", and the
// state being assembled from the events since.
struct WaylandToplevels::Handle {
  zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
  Toplevel done;
  Toplevel pending;
  bool closed = false;

  ~Handle() {
    if (proxy) zwlr_foreign_toplevel_handle_v1_destroy(proxy);
  }

  static const zwlr_foreign_toplevel_handle_v1_listener& listener();
  static Handle* of(void* data) { return static_cast<Handle*>(data); }
  // The protocol's strings are meant to be UTF-8, but nothing on the way
  // checks that they are: each ill-formed sequence becomes U+FFFD.
  static void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    of(data)->pending.title = focuscope::text::validUtf8(title ? title : "");
  }
  static void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    of(data)->pending.appId = focuscope::text::validUtf8(appId ? appId : "");
  }
  static void onOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    bool activated = false;
    const auto* begin = static_cast<const std::uint32_t*>(states->data);
    const auto* end = begin + states->size / sizeof(std::uint32_t);
    for (const auto* state = begin; state != end; ++state) {
      activated = activated || *state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    }
    of(data)->pending.activated = activated;
  }
  static void onDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    of(data)->done = of(data)->pending;
  }
  static void onClosed(void* data, zwlr_foreign_toplevel_handle_v1*) { of(data)->closed = true; }
  static void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
};

const zwlr_foreign_toplevel_handle_v1_listener& WaylandToplevels::Handle::listener() {
  static const zwlr_foreign_toplevel_handle_v1_listener events = {
      onTitle, onAppId, onOutput, onOutput, onState, onDone, onClosed, onParent};
  return events;
}

WaylandToplevels::WaylandToplevels(common::WaylandDisplay& display) : display_(display) {
  manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      display_.bind(zwlr_foreign_toplevel_manager_v1_interface, 3));
  if (!manager_) return;
  static const zwlr_foreign_toplevel_manager_v1_listener events = {onToplevel, onFinished};
  zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &events, this);
  // The compositor announces every toplevel and its state after the bind.
  display_.roundtrip();
}

WaylandToplevels::~WaylandToplevels() {
  handles_.clear();
  if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
}

void WaylandToplevels::onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                  zwlr_foreign_toplevel_handle_v1* proxy) {
  auto* self = static_cast<WaylandToplevels*>(data);
  auto handle = std::make_unique<Handle>();
  handle->proxy = proxy;
  zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &Handle::listener(), handle.get());
  self->handles_.push_back(std::move(handle));
}

void WaylandToplevels::onFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
  auto* self = static_cast<WaylandToplevels*>(data);
  zwlr_foreign_toplevel_manager_v1_destroy(self->manager_);
  self->manager_ = nullptr;
}

std::optional<Toplevel> WaylandToplevels::activated() {
  if (!manager_ || !display_.roundtrip()) return std::nullopt;
  std::erase_if(handles_, [](const std::unique_ptr<Handle>& handle) { return handle->closed; });
  for (const std::unique_ptr<Handle>& handle : handles_) {
    if (handle->done.activated) return handle->done;
  }
  return std::nullopt;
}

}  // namespace ax::wayland
