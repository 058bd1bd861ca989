/* What focuscope and focuscope-kwin-connect agree on; C, for both. */
#pragma once

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>

/* The descriptor of the helper's end of the socket pair. */
#define FOCUSCOPE_KWIN_CONNECT_FD 3
/* The bytes of the helper's random challenge, which focuscope sends back
 * unchanged before the connection is handed over. */
#define FOCUSCOPE_KWIN_CHALLENGE_BYTES 16
/* The ids the helper's registry and round-trip callback take on the
 * connection it hands over. */
#define FOCUSCOPE_KWIN_REGISTRY_ID 2
#define FOCUSCOPE_KWIN_CALLBACK_ID 3

/* Receives one message on `fd` without waiting into `part`, with room for
 * `controlSize` bytes of control messages at `control` (descriptors that
 * come are close-on-exec), going on after an interrupted call. `message`
 * then holds what came with it; the result is recvmsg's. */
static inline ssize_t focuscopeKwinReceive(int fd, struct iovec* part, void* control,
                                           size_t controlSize, struct msghdr* message) {
  memset(message, 0, sizeof *message);
  message->msg_iov = part;
  message->msg_iovlen = 1;
  message->msg_control = control;
  message->msg_controllen = controlSize;
  ssize_t got;
  do {
    got = recvmsg(fd, message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  return got;
}
