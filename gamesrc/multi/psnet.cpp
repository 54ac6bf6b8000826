#include "gamesrc/multi/psnet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "gamesrc/multi/nw.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "platform/plat_exit.h"
#include "platform/plat_net.h"
#include "platform/plat_time.h"

namespace {

struct QueueSlot {
	int64_t arrival = -1; // -1: free
	int len = 0;
	NetAddress from;
	// The sender holds a reliable connection with us.
	bool from_peer = false;
	uint8_t payload[PSNET_MAX_PAYLOAD];
};

struct PacketQueue {
	QueueSlot slots[PSNET_QUEUE_SLOTS];
	int64_t next = 0;
	int64_t oldest = -1;
	int64_t newest = -1;
	int used = 0;
};

// A drain takes at most this many datagrams, so that a sender that keeps the
// socket readable cannot hold the frame in the drain; what it left waits in
// the system's buffer for the next drain.
constexpr int DRAIN_MAX = 1024;

int sock = PLAT_NET_INVALID;
bool started = false;
bool ready = false;
bool exit_handler_registered = false;
uint16_t game_port = 0;
uint32_t broadcast_ip = PSNET_BROADCAST_IP;

PacketQueue queues[PSNET_CHANNELS];

PsnetStats stats;
bool stats_clock_running = false;
int stats_second_start = 0;

// The lookup's state is shared with its worker, which may outlive the lookup:
// an abandoned worker writes into its own state that nobody reads any more.
struct Lookup {
	std::string name;
	PsnetResolver resolve = nullptr;
	uint32_t ip = 0;
	std::atomic<bool> done{false};
	std::atomic<bool> failed{false};
};
std::shared_ptr<Lookup> lookup;
PsnetResolver resolver = plat_resolve_ipv4;

void clear_queue(PacketQueue &q)
{
	for (QueueSlot &s : q.slots)
		s.arrival = -1;
	q.oldest = -1;
	q.newest = q.next - 1;
	q.used = 0;
}

// The slot a new datagram goes into: a free one; in a full queue, for a
// datagram from a peer of a reliable connection, the newest datagram of a
// sender that is none (junk sent at our port must not crowd out the
// acknowledgements and data of the players, whose connections would break
// after their silence); else none.
QueueSlot *slot_for(PacketQueue &q, bool from_peer)
{
	QueueSlot *taken = nullptr;
	for (QueueSlot &s : q.slots) {
		if (q.used < PSNET_QUEUE_SLOTS) {
			if (s.arrival == -1)
				return &s;
		} else if (from_peer && !s.from_peer && (!taken || s.arrival > taken->arrival)) {
			taken = &s;
		}
	}
	return taken;
}

void queue_put(PacketQueue &q, const uint8_t *payload, int len, const NetAddress &from, bool from_peer)
{
	if (q.used == PSNET_QUEUE_SLOTS && !from_peer)
		return;
	QueueSlot *s = slot_for(q, from_peer);
	if (!s)
		return;
	if (s->arrival == -1)
		q.used++;
	s->arrival = q.next++;
	s->len = len;
	s->from = from;
	s->from_peer = from_peer;
	memcpy(s->payload, payload, (size_t)len);
	q.newest = s->arrival;
	if (q.oldest == -1)
		q.oldest = s->arrival;
}

bool queue_empty(const PacketQueue &q)
{
	return q.oldest == -1 || q.oldest > q.newest;
}

int queue_get(PacketQueue &q, void *buf, NetAddress *from)
{
	while (!queue_empty(q)) {
		int64_t want = q.oldest++;
		for (QueueSlot &s : q.slots) {
			if (s.arrival != want)
				continue;
			memcpy(buf, s.payload, (size_t)s.len);
			if (from)
				*from = s.from;
			s.arrival = -1;
			q.used--;
			return s.len;
		}
	}
	return -1;
}

// Which of the two channel kinds of the statistics a channel counts under.
int stats_kind(int channel)
{
	return channel == PSNET_CHANNEL_RELIABLE ? 0 : 1;
}

void stats_count(int direction, int channel, int bytes)
{
	int bucket = stats.seconds < PSNET_STATS_SECONDS - 1 ? stats.seconds : PSNET_STATS_SECONDS - 1;
	int k = stats_kind(channel);
	stats.history[direction][k][0][bucket] += bytes;
	stats.history[direction][k][1][bucket] += PSNET_OVERHEAD;
}

void stats_tick()
{
	int now = timer_get(1000);
	if (!stats_clock_running) {
		stats_clock_running = true;
		stats_second_start = now;
		return;
	}
	if (stats_second_start > now)
		stats_second_start = now;
	if (now - stats_second_start < 1000)
		return;
	stats_second_start = now;
	if (stats.seconds < PSNET_STATS_SECONDS)
		stats.seconds++;
	if (stats.seconds < PSNET_STATS_SECONDS)
		return;
	for (auto &dir : stats.history)
		for (auto &kind : dir)
			for (auto &h : kind) {
				memmove(h, h + 1, sizeof h[0] * (PSNET_STATS_SECONDS - 1));
				h[PSNET_STATS_SECONDS - 1] = 0;
			}
}

// A drain's batch: fixed, so that draining allocates nothing.
uint8_t batch[PLAT_UDP_BATCH][PSNET_MAX_DATAGRAM];
PlatDatagram batch_info[PLAT_UDP_BATCH];

void take_datagram(const uint8_t *datagram, int len, const NetAddress &from)
{
	// An empty datagram has no channel, and one longer than the largest we
	// take arrived cut: both are dropped uncounted.
	if (len <= 0 || len > PSNET_MAX_DATAGRAM || datagram[0] >= PSNET_CHANNELS)
		return;
	const int channel = datagram[0];
	stats_count(0, channel, len);
	const bool from_peer = channel != PSNET_CHANNEL_TRACKER && nw_is_peer(from);
	queue_put(queues[channel], datagram + 1, len - 1, from, from_peer);
}

void close_socket()
{
	if (sock != PLAT_NET_INVALID)
		plat_udp_close(sock);
	sock = PLAT_NET_INVALID;
	ready = false;
}

void lookup_worker(std::shared_ptr<Lookup> l)
{
	uint32_t ip = 0;
	if (l->resolve(l->name.c_str(), &ip, 1) == 1) {
		l->ip = ip;
		l->done.store(true, std::memory_order_release);
	} else {
		l->failed.store(true, std::memory_order_release);
	}
}

} // namespace

uint16_t psnet_port_rule(uint16_t port)
{
	return (port <= 1023 || port == 65535) ? 4200 : port;
}

void psnet_open_socket(uint16_t port)
{
	close_socket();
	game_port = psnet_port_rule(port);
	sock = plat_udp_open(game_port);
	ready = sock != PLAT_NET_INVALID;
	nw_InitSockets();
}

void psnet_init(uint16_t port, bool free_port_if_taken)
{
	started = true;
	if (!exit_handler_registered) {
		exit_handler_registered = true;
		plat_atexit(psnet_shutdown);
	}
	psnet_open_socket(port);
	if (!ready && free_port_if_taken) {
		// Another program on this machine holds the port, most often a
		// server started from the same folder (it reads the same port
		// setting). A game that only joins can answer from any port, and
		// without a socket every join would go unanswered.
		uint16_t wanted = game_port;
		sock = plat_udp_open(0);
		ready = sock != PLAT_NET_INVALID;
		if (ready) {
			game_port = plat_udp_bound_port(sock);
			console_printf("UDP port %u is in use; this game uses port %u.\n", (unsigned)wanted, (unsigned)game_port);
		}
	}
	if (!ready)
		console_printf("Cannot open UDP port %u (another program may hold it): no network games.\n", (unsigned)game_port);
	for (PacketQueue &q : queues) {
		q = PacketQueue{};
		clear_queue(q);
	}
	stats = PsnetStats{};
	stats_clock_running = false;
}

void psnet_shutdown()
{
	exit_handler_registered = false;
	if (!started)
		return;
	close_socket();
	started = false;
}

uint16_t psnet_port()
{
	return game_port;
}

bool psnet_ready()
{
	return ready;
}

int psnet_send_channel(const void *payload, int len, int, const NetAddress &to, int channel)
{
	if (!ready || len < 0 || len > PSNET_MAX_PAYLOAD || channel < 0 || channel >= PSNET_CHANNELS)
		return -1;
	uint8_t datagram[PSNET_MAX_DATAGRAM];
	datagram[0] = (uint8_t)channel;
	if (len)
		memcpy(datagram + 1, payload, (size_t)len);
	int r = plat_udp_send(sock, datagram, len + 1, to.ip, to.port);
	if (r == PLAT_NET_WOULD_BLOCK)
		return -2;
	if (r < 0)
		return -1;
	stats_count(1, channel, len + 1);
	return r;
}

int psnet_send(const NetAddress &to, const void *payload, int len)
{
	if (!ready || to.port == 0)
		return 0;
	// The socket does not block: a datagram it cannot take comes back as
	// would-block, so no readiness check (a second system call for every
	// datagram) is asked first.
	return psnet_send_channel(payload, len, 0, to, PSNET_CHANNEL_GAME) > 0 ? 1 : 0;
}

int psnet_broadcast(uint16_t port, const void *payload, int len)
{
	return psnet_send(NetAddress{broadcast_ip, port}, payload, len);
}

void psnet_set_broadcast_address(uint32_t ip)
{
	broadcast_ip = ip;
}

void psnet_receive_all()
{
	stats_tick();
	if (!ready)
		return;
	// Read in batches, a system call for many datagrams rather than a check
	// and a read for each: a server that reads one at a time spends its core
	// on the system's calls, and a sender that batches outruns it.
	for (int taken = 0; taken < DRAIN_MAX;) {
		const int want = std::min(PLAT_UDP_BATCH, DRAIN_MAX - taken);
		const int got = plat_udp_receive_batch(sock, &batch[0][0], PSNET_MAX_DATAGRAM, batch_info, want);
		if (got <= 0)
			break;
		taken += got;
		for (int i = 0; i < got; i++)
			take_datagram(batch[i], batch_info[i].len, NetAddress{batch_info[i].ip, batch_info[i].port});
		// A short batch emptied the socket.
		if (got < want)
			break;
	}
}

bool psnet_wait(int ms)
{
	if (!ready)
		return false;
	return plat_udp_wait_readable(sock, ms) > 0;
}

void psnet_receive_for(int ms)
{
	if (!ready || ms <= 0)
		return;
	const uint64_t end = plat_time_us() + (uint64_t)ms * 1000;
	for (;;) {
		const uint64_t now = plat_time_us();
		if (now >= end)
			return;
		// Rounded up: a wait cut to 0 ms would spin on an empty socket.
		const int left_ms = (int)((end - now + 999) / 1000);
		if (plat_udp_wait_readable(sock, left_ms) != 1)
			return;
		psnet_receive_all();
	}
}

int psnet_has_packet(int channel)
{
	if (channel < 0 || channel >= PSNET_CHANNELS)
		return -1;
	return queue_empty(queues[channel]) ? 0 : 1;
}

int psnet_get_packet(void *buf, int channel, NetAddress *from)
{
	if (channel < 0 || channel >= PSNET_CHANNELS)
		return -1;
	return queue_get(queues[channel], buf, from);
}

int psnet_get_game_packet(void *buf, NetAddress *from)
{
	int len = psnet_get_packet(buf, PSNET_CHANNEL_GAME, from);
	return len < 0 ? 0 : len;
}

void psnet_flush()
{
	for (PacketQueue &q : queues)
		clear_queue(q);
}

int psnet_same_address(const NetAddress &a, const NetAddress &b, bool compare_ports)
{
	if (a.ip != b.ip)
		return -1;
	if (compare_ports && a.port != b.port)
		return -1;
	return 0;
}

bool psnet_get_local_address(NetAddress *out)
{
	*out = NetAddress{};
	char name[256];
	uint32_t ip = 0;
	if (!plat_host_name(name, sizeof name) || plat_resolve_ipv4(name, &ip, 1) != 1)
		return false;
	out->ip = ip;
	out->port = game_port;
	return true;
}

void psnet_address_to_text(char *text, int size, const NetAddress &a)
{
	if (!text || size <= 0)
		return;
	snprintf(text, (size_t)size, "IP: %u.%u.%u.%u:%d", (a.ip >> 24) & 0xFF, (a.ip >> 16) & 0xFF, (a.ip >> 8) & 0xFF,
		 a.ip & 0xFF, a.port);
}

int psnet_address_kind(const uint32_t *ips, int count)
{
	bool any_private = false;
	for (int i = 0; i < count; i++) {
		uint32_t a = ips[i] >> 24, b = (ips[i] >> 16) & 0xFF;
		if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) {
			any_private = true;
			continue;
		}
		// Link-local, and every loopback address: a host name that maps to
		// 127.0.1.1 is no public address either.
		if ((a == 169 && b == 254) || a == 127)
			continue;
		return 1;
	}
	return any_private ? 2 : 0;
}

int psnet_local_address_kind()
{
	uint32_t ips[64];
	int n = plat_interface_ipv4(ips, 64);
	if (n < 0)
		return 0;
	return psnet_address_kind(ips, n);
}

void psnet_set_resolver(PsnetResolver r)
{
	resolver = r ? r : plat_resolve_ipv4;
}

int psnet_resolve_host_async(uint32_t *ip, int op, const char *host_name)
{
	switch (op) {
	case PSNET_LOOKUP_START: {
		lookup.reset();
		auto l = std::make_shared<Lookup>();
		l->name = host_name ? host_name : "";
		l->resolve = resolver;
		lookup = l;
		std::thread(lookup_worker, l).detach();
		return 1;
	}
	case PSNET_LOOKUP_END:
		lookup.reset();
		return 0;
	case PSNET_LOOKUP_POLL: {
		if (!lookup)
			return -1;
		if (lookup->done.load(std::memory_order_acquire)) {
			if (ip)
				*ip = lookup->ip;
			lookup.reset();
			return 1;
		}
		if (lookup->failed.load(std::memory_order_acquire)) {
			lookup.reset();
			return -1;
		}
		return 0;
	}
	default:
		return -2;
	}
}

const PsnetStats &psnet_stats()
{
	return stats;
}
