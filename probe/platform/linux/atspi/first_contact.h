// What libatspi does at its first contact with an application, kept within
// a capture's budget. On making its object for an application, libatspi asks
// it for an address of its own (GetApplicationBusAddress); when that answer
// is handed to it, it opens a second connection to the application (a
// handshake without a timeout) and asks there, or on the shared bus when the
// application offers no such address, for the application's whole cache.
// LibreOffice takes most of a capture's budget to build that cache, in every
// new process, and answers nothing else meanwhile. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace ax::atspi {

// Takes the answers to libatspi's address requests to the applications of
// `busNames` off the accessibility bus before libatspi sees them, so that it
// neither opens a connection of its own nor asks for a whole cache: every
// request then goes over the shared bus, and a snapshot is asked for only
// where the backend wants one. Waits at most `timeoutMs` for the answers;
// one that comes later is libatspi's as before. Each bus name is waited for
// once per process (libatspi asks once per process). Call it right after
// making the applications' objects, before any other libatspi request.
void declineFirstContact(const std::vector<std::string>& busNames, int timeoutMs);

}  // namespace ax::atspi
