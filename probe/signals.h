// The signals that end focuscope at a host's request (SIGTERM, SIGINT,
// SIGHUP) are held while a clipboard restore is pending, so that the user's
// clipboard is never left holding our copy: they end the process as before,
// but only once the restore is done (at most kRestoreGrace, emit.h).
#pragma once

namespace focuscope {

// Blocks the three signals in the calling thread, and so in every thread it
// starts afterwards, and starts the one thread that takes them and ends the
// process through endBySignal. Call first thing in main, before any thread
// exists (a thread started earlier could take a signal at once). Children
// started by exec must unblock them (the clipboard owner's start does).
void holdTerminationSignals();

}  // namespace focuscope
