// tracker_lite [-bind a.b.c.d] [-port n] [-foreign] [-wronglength] [-hugetotal]
//              [-shortcount] [-extra n]
// A small game tracker on 127.0.0.1:18444 by default (see tracker_lite.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamesrc/multi/multi_join.h"
#include "tools/tracker_lite.h"

// Turns the arguments into the tracker's switches, address and port, opens its socket, then polls
// until the process is killed. Bad usage returns 2, a socket that cannot be had 1.
int main(int argc, char **argv)
{
	tracker_lite::Tracker t;
	uint32_t ip = 0x7F000001u;
	int port = 18444;
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
		// Without a value after it, an option that needs one falls through to the usage message.
		if (!strcmp(a, "-bind") && next) {
			NetAddress addr;
			if (!multi_parse_address(next, &addr)) {
				fprintf(stderr, "tracker_lite: -bind needs an address a.b.c.d\n");
				return 2;
			}
			ip = addr.ip, i++;
		} else if (!strcmp(a, "-port") && next) {
			port = atoi(next), i++;
		} else if (!strcmp(a, "-extra") && next) {
			t.sw.extra_addresses = atoi(next), i++;
		} else if (!strcmp(a, "-foreign")) {
			t.sw.foreign_sender = true;
		} else if (!strcmp(a, "-wronglength")) {
			t.sw.wrong_length = true;
		} else if (!strcmp(a, "-hugetotal")) {
			t.sw.huge_total = true;
		} else if (!strcmp(a, "-shortcount")) {
			t.sw.short_count = true;
		} else {
			fprintf(stderr, "usage: tracker_lite [-bind a.b.c.d] [-port n] [-foreign] [-wronglength] "
					"[-hugetotal] [-shortcount] [-extra n]\n");
			return 2;
		}
	}
	// The range check comes before the cast, which would turn 65536 into 0, the system's choice of
	// port.
	if (port < 0 || port > 65535 || !t.open(ip, (uint16_t)port)) {
		fprintf(stderr, "tracker_lite: cannot open UDP port %d\n", port);
		return 1;
	}
	t.verbose = true;
	// Asks the tracker for its port, since with -port 0 the variable still holds 0.
	printf("tracker_lite on %u.%u.%u.%u:%u\n", ip >> 24, ip >> 16 & 255, ip >> 8 & 255, ip & 255, t.port());
	fflush(stdout);
	for (;;) {
		t.step();
		fflush(stdout);
		// Paces the polling, so an idle tracker doesn't spin.
		plat_sleep_ms(5);
	}
}
