#pragma once
// The game tracker client: a server announces itself with heartbeats and says
// goodbye when it stops; the server list asks for the list of running servers
// and receives it in parts. Everything goes over the game socket on channel 2.
//
// Every message this client sends is 10 bytes: marker 6, u16 type, u32
// sequence number, u16 length (10) and one zero byte, little-endian. A message
// from the tracker counts the channel byte in its length field.
#include <cstdint>

#include "gamesrc/multi/psnet.h"

constexpr uint16_t TRACKER_PORT = 18444;
constexpr int TRACKER_MESSAGE_SIZE = 10;
constexpr int TRACKER_HEADER_SIZE = 9;
constexpr int TRACKER_MAX_READ = 509;
// Addresses a list part can hold in TRACKER_MAX_READ bytes.
constexpr int TRACKER_MAX_PART = 82;
constexpr int TRACKER_POOL_SIZE = 500;
// The largest list total believed: a list of more servers is taken as this many.
constexpr uint32_t TRACKER_MAX_TOTAL = 4096;
constexpr int TRACKER_HEARTBEAT_S = 100;
constexpr int TRACKER_RESEND_MS = 5000;
constexpr int TRACKER_LIST_TIMEOUT_S = 10;
constexpr int TRACKER_LOOKUP_MS = 4000;

enum TrackerType : uint16_t {
	TRACKER_ACK = 0,
	TRACKER_LIST_ACK = 1,
	TRACKER_GOODBYE = 3,
	TRACKER_HEARTBEAT = 4,
	TRACKER_LIST_REQUEST = 5,
	TRACKER_LIST_PART = 6,
	TRACKER_LIST_END = 7,
};

// The tracker named by the settings value "GameTracker" or by -trackerip (the
// later wins; an empty one counts as not given), else the built-in host (none):
// the text, "" when no tracker is named.
const char *tracker_host_setting();
// Splits "host[:port]" into the host and the port (TRACKER_PORT when none):
// false for an empty host or a port that is not a number in 1..65535.
bool tracker_split_host(const char *text, char *host, int host_size, uint16_t *port);

// Makes the tracker usable: true at once when it already is. A dotted address
// is used as it is; a host name is looked up, waiting at most 4000 ms. False
// when no tracker is named or the name does not resolve in time.
bool tracker_init();
bool tracker_ready();
// The tracker's address (host byte order; port 0 while not ready).
NetAddress tracker_address();
// The first heartbeat goes out at the next poll; then one every 100 s, resent
// every 5 s until acknowledged.
void tracker_start_heartbeat();
void tracker_stop_heartbeat();
// Once per frame: the timers, then at most one tracker message.
void tracker_poll();
void tracker_request_list();
// The next listed address (host byte order) and the list's total: -3 not
// ready, -2 the request timed out (reported once), 1 an address, 0 none yet
// but the list is still coming, -1 none and the list is complete. total is -1
// unless an address is returned.
int tracker_get_server(NetAddress *addr, int *total);
// A stopping server's goodbye: true when not ready; otherwise the first call
// sends it and stops the heartbeat, later calls poll; false.
bool tracker_server_goodbye();

// One received message (the bytes after the channel byte) from its sender.
// Replies are taken only from the tracker's address and port.
void tracker_handle_message(const uint8_t *msg, int len, const NetAddress &from);

// Tests: the client back to not ready with every state cleared; and a view of
// its state.
void tracker_reset();
struct TrackerState {
	bool heartbeat_active, heartbeat_acked, list_pending, list_timed_out;
	int goodbye_state;
	uint32_t list_total;
	int queued; // addresses received and not yet handed out
	int free_nodes;
};
TrackerState tracker_state();
