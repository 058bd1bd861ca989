/* What focuscope and focuscope-kwin-connect agree on; C, for both. */
#pragma once

/* The descriptor of the helper's end of the socket pair. */
#define FOCUSCOPE_KWIN_CONNECT_FD 3
/* The bytes of the helper's random challenge, which focuscope sends back
 * unchanged before the connection is handed over. */
#define FOCUSCOPE_KWIN_CHALLENGE_BYTES 16
/* The ids the helper's registry and round-trip callback take on the
 * connection it hands over. */
#define FOCUSCOPE_KWIN_REGISTRY_ID 2
#define FOCUSCOPE_KWIN_CALLBACK_ID 3
