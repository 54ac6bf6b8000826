/*
 * Talks to a game tracker over its own psnet channel, announcing this server with heartbeats,
 * withdrawing it with a goodbye, and fetching the list of other servers. tracker_init must succeed
 * first, because it finds the tracker's address and fills the node pool; until then most calls do
 * nothing. tracker_poll then drives everything: it resends on timers, gives up on a silent list
 * request and handles one waiting packet per call. Addresses from list parts wait in a queue that
 * tracker_get_server empties one at a time.
 */
#include "gamesrc/multi/tracker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_join.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/cmdline.h"
#include "ksdk/os/registry.h"
#include "ksdk/os/timer.h"

namespace {

// The host used when neither the settings nor the command line name one: none,
// so the game contacts no tracker unless the person names one.
constexpr const char *DEFAULT_TRACKER_HOST = "";

// A server address from a list part, linked into either the free list or the received queue.
struct Node {
	uint32_t ip = 0; // as received (network byte order)
	uint16_t port = 0;
	Node *prev = nullptr, *next = nullptr;
};

// Fixed storage, so receiving a list allocates nothing; entries that arrive while no node is free
// are dropped.
Node pool[TRACKER_POOL_SIZE];
Node free_list, received; // sentinels of two circular lists

bool ready = false;
NetAddress address;
bool heartbeat_active = false, heartbeat_acked = false;
// The same send time in two units: seconds for the regular interval, milliseconds for the quicker
// resend while no ack has come.
int heartbeat_s = 0, heartbeat_ms = 0;
// 0 when no goodbye is outstanding, 1 while one is resent until an ack arrives.
int goodbye_state = 0;
int goodbye_ms = 0;
bool list_pending = false, list_timed_out = false;
int list_s = 0;
uint32_t list_total = 0;

void unlink(Node *n)
{
	n->prev->next = n->next;
	n->next->prev = n->prev;
}

void append(Node &list, Node *n)
{
	n->prev = list.prev;
	n->next = &list;
	list.prev->next = n;
	list.prev = n;
}

void reset_pool()
{
	// (The sentinels link to themselves before the nodes go in.)
	free_list.prev = free_list.next = &free_list;
	received.prev = received.next = &received;
	for (Node &n : pool)
		append(free_list, &n);
}

int count(const Node &list)
{
	int c = 0;
	// The sentinels hold null links until reset_pool runs, so a state query before tracker_init
	// counts 0.
	if (!list.next)
		return 0;
	for (const Node *n = list.next; n != &list; n = n->next)
		c++;
	return c;
}

void send(uint16_t type, const uint8_t *sequence)
{
	uint8_t msg[TRACKER_MESSAGE_SIZE] = {};
	msg[0] = 6;
	le::put16(msg + 1, type);
	if (sequence)
		memcpy(msg + 3, sequence, 4);
	// Bytes 1-2 hold the type, 3-6 the sequence (zero unless echoing one) and 7-8 the size, all
	// little-endian.
	le::put16(msg + 7, TRACKER_MESSAGE_SIZE);
	psnet_send_channel(msg, TRACKER_MESSAGE_SIZE, 0, address, PSNET_CHANNEL_TRACKER);
}

void send_heartbeat(int now_s, int now_ms)
{
	send(TRACKER_HEARTBEAT, nullptr);
	heartbeat_acked = false;
	heartbeat_s = now_s;
	heartbeat_ms = now_ms;
}

// Payload layout: a count byte, a 32-bit total, then 6 bytes per server (4 of IP, 2 of port).
void store_part(const uint8_t *payload, int bytes)
{
	if (bytes < 5)
		return;
	list_total = le::get32(payload + 1);
	if (list_total > TRACKER_MAX_TOTAL)
		list_total = TRACKER_MAX_TOTAL;
	// The count is read as signed, so a byte of 200 becomes -56 and the loop stores nothing.
	int n = (int8_t)payload[0];
	if (n > TRACKER_MAX_PART)
		n = TRACKER_MAX_PART;
	// Limits the count to the entries really present: 17 bytes hold (17 - 5) / 6 = 2, whatever the
	// count byte claims.
	if (n > (bytes - 5) / 6)
		n = (bytes - 5) / 6;
	for (int i = 0; i < n; i++) {
		Node *node = free_list.next;
		if (node == &free_list)
			return;
		unlink(node);
		const uint8_t *e = payload + 5 + 6 * i;
		memcpy(&node->ip, e, 4);
		memcpy(&node->port, e + 4, 2);
		append(received, node);
	}
}

bool is_dotted(const char *host)
{
	NetAddress a;
	return multi_parse_address(host, &a) && !strchr(host, ':');
}

} // namespace

// The command line wins over the registry, which wins over the default. The result is a static
// buffer that the next call overwrites.
const char *tracker_host_setting()
{
	static char host[256];
	snprintf(host, sizeof host, "%s", DEFAULT_TRACKER_HOST);
	char reg[256] = "";
	if (reg_read_string_buf(nullptr, "GameTracker", reg, sizeof reg) >= 0 && reg[0])
		snprintf(host, sizeof host, "%s", reg);
	if (cmdline_trackerip.found() && cmdline_trackerip.arg() && cmdline_trackerip.arg()[0])
		snprintf(host, sizeof host, "%s", cmdline_trackerip.arg());
	return host;
}

// Splits "host:port" at the last colon; without a colon the port is TRACKER_PORT. Host and port
// may already be written when a bad port makes it return false, so use them only on true.
bool tracker_split_host(const char *text, char *host, int host_size, uint16_t *port)
{
	if (!text || host_size <= 0)
		return false;
	const char *colon = strrchr(text, ':');
	const size_t len = colon ? (size_t)(colon - text) : strlen(text);
	if (len == 0 || len >= (size_t)host_size)
		return false;
	memcpy(host, text, len);
	host[len] = 0;
	*port = TRACKER_PORT;
	if (colon) {
		char *end = nullptr;
		const long p = strtol(colon + 1, &end, 10);
		// Rejects an empty port, trailing characters and numbers outside 1..65535, before the cast
		// to 16 bits could wrap them.
		if (!colon[1] || *end || p < 1 || p > 65535)
			return false;
		*port = (uint16_t)p;
	}
	return true;
}

// Blocks while a host name is looked up, for about TRACKER_LOOKUP_MS at most. ready is set last,
// so a failed call can simply be repeated.
bool tracker_init()
{
	if (ready)
		return true;
	heartbeat_active = heartbeat_acked = false;
	goodbye_state = 0;
	list_pending = list_timed_out = false;
	list_total = 0;
	char host[256];
	uint16_t port = TRACKER_PORT;
	if (!tracker_split_host(tracker_host_setting(), host, sizeof host, &port))
		return false;
	uint32_t ip = 0;
	if (is_dotted(host)) {
		NetAddress a;
		multi_parse_address(host, &a);
		ip = a.ip;
	} else {
		if (psnet_resolve_host_async(&ip, PSNET_LOOKUP_START, host) != 1)
			return false;
		const int start = timer_get(1000);
		for (;;) {
			const int r = psnet_resolve_host_async(&ip, PSNET_LOOKUP_POLL, nullptr);
			if (r == 1)
				break;
			if (r < 0)
				return false;
			if (timer_get(1000) - start > TRACKER_LOOKUP_MS) {
				psnet_resolve_host_async(&ip, PSNET_LOOKUP_END, nullptr);
				return false;
			}
			timer_sleep(10);
		}
	}
	address.ip = ip;
	address.port = port;
	reset_pool();
	ready = true;
	return true;
}

bool tracker_ready()
{
	return ready;
}

NetAddress tracker_address()
{
	return ready ? address : NetAddress{};
}

void tracker_start_heartbeat()
{
	if (!ready)
		return;
	goodbye_state = 0;
	heartbeat_active = true;
	heartbeat_acked = false;
	// One second more than the interval, so that the next poll sends at once.
	heartbeat_s = timer_get(1) - TRACKER_HEARTBEAT_S - 1;
	heartbeat_ms = timer_get(1000) - (TRACKER_HEARTBEAT_S + 1) * 1000;
}

// Sends nothing; tracker_server_goodbye is what tells the tracker.
void tracker_stop_heartbeat()
{
	heartbeat_active = false;
}

void tracker_handle_message(const uint8_t *msg, int len, const NetAddress &from)
{
	if (!ready || !msg || len < TRACKER_HEADER_SIZE)
		return;
	// Only packets from the resolved tracker's exact IP and port are taken.
	if (from.ip != address.ip || from.port != address.port)
		return;
	if (len > TRACKER_MAX_READ)
		len = TRACKER_MAX_READ;
	if ((int)le::getu16(msg + 7) != len + 1)
		return;
	switch (le::getu16(msg + 1)) {
	case TRACKER_ACK:
		// The same ack type answers heartbeats and goodbyes, so it settles both.
		heartbeat_acked = true;
		goodbye_state = 0;
		break;
	case TRACKER_LIST_PART:
		if (list_pending) {
			store_part(msg + TRACKER_HEADER_SIZE, len - TRACKER_HEADER_SIZE);
			// Each part restarts the timeout, which therefore measures silence rather than the
			// length of the whole transfer.
			list_s = timer_get(1);
		}
		// Acknowledged with the part's own sequence even when no list is pending; such a part is
		// not stored.
		send(TRACKER_LIST_ACK, msg + 3);
		break;
	case TRACKER_LIST_END:
		list_pending = false;
		send(TRACKER_LIST_ACK, msg + 3);
		break;
	default: break;
	}
}

void tracker_poll()
{
	if (!ready)
		return;
	psnet_receive_all();
	const int now_s = timer_get(1), now_ms = timer_get(1000);
	if (heartbeat_active) {
		if (now_s - heartbeat_s > TRACKER_HEARTBEAT_S && goodbye_state == 0)
			send_heartbeat(now_s, now_ms);
		else if (!heartbeat_acked && now_ms - heartbeat_ms > TRACKER_RESEND_MS)
			send_heartbeat(now_s, now_ms);
	}
	// abs also ends the wait if the seconds clock jumps backwards.
	if (list_pending && abs(now_s - list_s) >= TRACKER_LIST_TIMEOUT_S) {
		list_timed_out = true;
		list_pending = false;
	}
	if (goodbye_state == 1 && now_ms - goodbye_ms > TRACKER_RESEND_MS) {
		send(TRACKER_GOODBYE, nullptr);
		goodbye_ms = now_ms;
	}
	uint8_t buf[PSNET_MAX_PAYLOAD];
	NetAddress from;
	const int len = psnet_get_packet(buf, PSNET_CHANNEL_TRACKER, &from);
	if (len > 0)
		tracker_handle_message(buf, len, from);
}

void tracker_request_list()
{
	if (!ready)
		return;
	send(TRACKER_LIST_REQUEST, nullptr);
	list_pending = true;
	list_timed_out = false;
	list_s = timer_get(1);
}

// Returns 1 with a server, 0 while more may come, -1 when the queue is empty and no request is
// pending, -2 once after a timeout, and -3 before tracker_init. A timeout is reported ahead of
// servers still queued, which later calls return.
int tracker_get_server(NetAddress *addr, int *total)
{
	if (total)
		*total = -1;
	if (!ready)
		return -3;
	if (list_timed_out) {
		list_timed_out = false;
		return -2;
	}
	Node *n = received.next;
	if (n == &received)
		return list_pending ? 0 : -1;
	unlink(n);
	if (addr) {
		const uint8_t *ip = (const uint8_t *)&n->ip;
		const uint8_t *port = (const uint8_t *)&n->port;
		// Builds host-order values from the network-order bytes on any CPU: 10, 0, 0, 5 gives
		// 0x0A000005, and port bytes 0x1F, 0x90 give 8080.
		addr->ip = (uint32_t)ip[0] << 24 | (uint32_t)ip[1] << 16 | (uint32_t)ip[2] << 8 | ip[3];
		addr->port = (uint16_t)(port[0] << 8 | port[1]);
	}
	if (total)
		*total = (int)list_total;
	append(free_list, n);
	return 1;
}

// The first call sends the goodbye and stops the heartbeat; calls made while it is unacknowledged
// poll, which resends it.
bool tracker_server_goodbye()
{
	if (!ready)
		return true;
	if (goodbye_state == 0) {
		goodbye_ms = timer_get(1000);
		send(TRACKER_GOODBYE, nullptr);
		goodbye_state = 1;
		heartbeat_active = false;
	} else {
		tracker_poll();
	}
	return false;
}

// Forgets the tracker and any queued servers without sending anything; tracker_init has to run
// again afterwards.
void tracker_reset()
{
	ready = false;
	address = NetAddress{};
	heartbeat_active = heartbeat_acked = false;
	goodbye_state = 0;
	list_pending = list_timed_out = false;
	list_total = 0;
	reset_pool();
}

TrackerState tracker_state()
{
	TrackerState s;
	s.heartbeat_active = heartbeat_active;
	s.heartbeat_acked = heartbeat_acked;
	s.list_pending = list_pending;
	s.list_timed_out = list_timed_out;
	s.goodbye_state = goodbye_state;
	s.list_total = list_total;
	s.queued = count(received);
	s.free_nodes = count(free_list);
	return s;
}

void multi_tracker_poll()
{
	tracker_poll();
}

void multi_tracker_goodbye()
{
	tracker_server_goodbye();
}
