#include "clipboard_owner/wayland_selection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>

#include "common/wayland_display.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace ax::clipboard_owner {
namespace {

// One read in progress: what is left of a type's data for one reader.
struct Transfer {
  int fd = -1;
  const std::string* data = nullptr;
  std::size_t offset = 0;
};

struct Owner {
  const OwnerItems* types = nullptr;
  std::list<Transfer> transfers;
  bool cancelled = false;
};

void onSend(void* data, zwlr_data_control_source_v1*, const char* mimeType, int fd) {
  auto* owner = static_cast<Owner*>(data);
  for (const auto& [type, bytes] : *owner->types) {
    if (type == mimeType) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      owner->transfers.push_back({fd, &bytes, 0});
      return;
    }
  }
  close(fd);
}

void onCancelled(void* data, zwlr_data_control_source_v1*) {
  static_cast<Owner*>(data)->cancelled = true;
}

// Writes what the reader takes without blocking; false once the transfer is
// over (all written, or the reader gone).
bool advance(Transfer& transfer) {
  while (transfer.offset < transfer.data->size()) {
    ssize_t n = write(transfer.fd, transfer.data->data() + transfer.offset,
                      transfer.data->size() - transfer.offset);
    if (n > 0) {
      transfer.offset += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return false;
}

}  // namespace

void serveWaylandSelection(const OwnerItems& types, const std::string& name,
                           const std::function<void(bool)>& ready) {
  common::WaylandDisplay display;
  zwlr_data_control_manager_v1* manager = nullptr;
  if (!types.empty() && display.connect(name) && display.seat()) {
    manager = static_cast<zwlr_data_control_manager_v1*>(
        display.bind(zwlr_data_control_manager_v1_interface, 1));
  }
  if (!manager) {
    ready(false);
    return;
  }
  Owner owner;
  owner.types = &types;
  zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager);
  static const zwlr_data_control_source_v1_listener events = {onSend, onCancelled};
  zwlr_data_control_source_v1_add_listener(source, &events, &owner);
  for (const auto& type : types) zwlr_data_control_source_v1_offer(source, type.first.c_str());
  zwlr_data_control_device_v1* device =
      zwlr_data_control_manager_v1_get_data_device(manager, display.seat());
  zwlr_data_control_device_v1_set_selection(device, source);
  bool owned = display.roundtrip() && !owner.cancelled;
  ready(owned);

  wl_display* connection = display.display();
  // Reads asked for before another client took the selection still get
  // their whole data.
  while (owned && (!owner.cancelled || !owner.transfers.empty())) {
    if (wl_display_dispatch_pending(connection) < 0 || wl_display_flush(connection) < 0) break;
    if (owner.cancelled && owner.transfers.empty()) break;
    std::vector<pollfd> fds = {{wl_display_get_fd(connection), POLLIN, 0}};
    for (const Transfer& transfer : owner.transfers) fds.push_back({transfer.fd, POLLOUT, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::size_t index = 1;
    for (auto it = owner.transfers.begin(); it != owner.transfers.end(); ++index) {
      if (fds[index].revents != 0 && !advance(*it)) {
        close(it->fd);
        it = owner.transfers.erase(it);
      } else {
        ++it;
      }
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) break;
    if ((fds[0].revents & POLLIN) && wl_display_dispatch(connection) < 0) break;
  }
  for (Transfer& transfer : owner.transfers) close(transfer.fd);
  zwlr_data_control_source_v1_destroy(source);
  zwlr_data_control_device_v1_destroy(device);
  zwlr_data_control_manager_v1_destroy(manager);
  wl_display_flush(connection);
}

}  // namespace ax::clipboard_owner
