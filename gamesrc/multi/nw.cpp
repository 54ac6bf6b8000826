#include "gamesrc/multi/nw.h"

#include <algorithm>
#include <cstring>

#include "ksdk/os/timer.h"

namespace {

ReliableSocket sockets[NW_SOCKETS];
int client_socket = -1;
int32_t connect_start_time = 0;
int32_t last_confirm_time = 0;
uint8_t receive_buffer[NW_RECEIVE_BUFFER];
NwRefusals refusals;

constexpr int CONNECT_TIMEOUT = NW_PENDING_TIMEOUT_MS;
constexpr int REQUEST_REPEAT = 2000;
constexpr int CONFIRM_REPEAT = 750;
constexpr int SILENCE_TIMEOUT = 40000;
constexpr int HEARTBEAT_INTERVAL = 10000;
constexpr int WOULD_BLOCK_BACKDATE = 3000;

int32_t now_ms()
{
	return timer_get(1000);
}

// Milliseconds since a stored time; a stored time ahead of now (the timer
// restarted) is first pulled back to now, so no wait becomes endless.
int64_t since(int32_t &stored, int32_t now)
{
	if (stored > now)
		stored = now;
	return (int64_t)now - stored;
}

void put16(uint8_t *p, uint16_t v)
{
	p[0] = (uint8_t)v;
	p[1] = (uint8_t)(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (uint8_t)(v >> (8 * i));
}

uint16_t get16(const uint8_t *p)
{
	return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t get32(const uint8_t *p)
{
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int send_packet(const NetAddress &to, uint8_t kind, uint16_t sequence, uint32_t time, const void *payload, int len)
{
	uint8_t d[NW_HEADER + NW_MAX_PAYLOAD];
	d[0] = kind;
	d[1] = 0;
	put16(d + 2, sequence);
	put16(d + 4, (uint16_t)len);
	put32(d + 6, time);
	if (len > 0)
		memcpy(d + NW_HEADER, payload, (size_t)len);
	return psnet_send_channel(d, NW_HEADER + len, 0, to, PSNET_CHANNEL_RELIABLE);
}

int send_ack(const NetAddress &to, uint32_t acked, uint32_t echoed_time)
{
	uint8_t p[4];
	put32(p, acked);
	return send_packet(to, NW_ACK, 0, echoed_time, p, 4);
}

void free_buffers(ReliableSocket &s)
{
	for (auto &slot : s.send)
		slot.payload.reset();
	for (auto &slot : s.receive)
		slot.payload.reset();
}

void clear_socket(ReliableSocket &s)
{
	free_buffers(s);
	s = ReliableSocket{};
}

bool same_peer(const ReliableSocket &s, const NetAddress &a)
{
	return psnet_same_address(s.peer, a, true) == 0;
}

int allocate_socket()
{
	for (int i = 1; i < NW_SOCKETS; i++)
		if (sockets[i].status == NW_FREE)
			return i;
	return -1;
}

void set_up_socket(ReliableSocket &s, const NetAddress &peer, int32_t now)
{
	clear_socket(s);
	s.peer = peer;
	s.last_receive_time = now;
	s.last_send_time = now;
	s.status = NW_CONNECTING;
}

// A channel-1 datagram's header, checked against the bytes that arrived.
struct Header {
	uint8_t kind;
	uint16_t sequence;
	uint16_t len;
	uint32_t time;
	const uint8_t *payload;
};

bool parse(const uint8_t *d, int len, Header *h)
{
	if (len < NW_HEADER || len > NW_RECEIVE_BUFFER)
		return false;
	h->kind = d[0];
	h->sequence = get16(d + 2);
	h->len = get16(d + 4);
	h->time = get32(d + 6);
	h->payload = d + NW_HEADER;
	if (h->len > NW_MAX_PAYLOAD || NW_HEADER + h->len > len)
		return false;
	// An acknowledgement carries the sequence it acknowledges.
	return h->kind != NW_ACK || h->len >= 4;
}

void take_ack(ReliableSocket &s, const Header &h, int32_t now)
{
	s.samples[s.sample_index] = (int32_t)((int64_t)now - (int32_t)h.time);
	s.sample_count++;
	if (s.sample_count >= 10) {
		int32_t sorted[10];
		std::copy(s.samples, s.samples + 10, sorted);
		std::sort(sorted, sorted + 10);
		s.ping = (int32_t)(((int64_t)sorted[5] + sorted[6]) / 2);
	}
	s.sample_index = (uint8_t)((s.sample_index + 1) % 10);
	uint32_t acked = get32(h.payload);
	for (auto &slot : s.send)
		if (slot.payload && slot.sequence == acked)
			slot.payload.reset();
}

void take_data(ReliableSocket &s, const Header &h)
{
	// Sequences compare across the wrap from 65535 to 0. A packet behind the
	// next expected one was handed up already and is acknowledged again however
	// far behind it is: its first acknowledgement may have been lost while the
	// sender went on, and without another one the sender would resend it until
	// the connection broke. Only packets too far ahead are dropped.
	int distance = (int16_t)(uint16_t)(h.sequence - s.next_receive);
	if (distance >= NW_WINDOW - 1)
		return;
	if (distance >= 0) {
		bool held = false;
		for (const auto &slot : s.receive)
			held = held || (slot.payload && slot.sequence == h.sequence);
		if (!held) {
			auto *slot = std::find_if(std::begin(s.receive), std::end(s.receive),
						  [](const ReliableSocket::ReceiveSlot &r) { return !r.payload; });
			if (slot == std::end(s.receive))
				return;
			slot->payload = std::make_unique<uint8_t[]>(NW_MAX_PAYLOAD);
			memcpy(slot->payload.get(), h.payload, h.len);
			slot->len = h.len;
			slot->sequence = h.sequence;
		}
	}
	send_ack(s.peer, h.sequence, h.time);
}

void take_request(const Header &h, const NetAddress &from, int32_t now)
{
	bool connecting = false;
	for (int i = 1; i < NW_SOCKETS; i++) {
		ReliableSocket &s = sockets[i];
		if ((s.status == NW_CONNECTED || s.status == NW_CONNECTING) && same_peer(s, from)) {
			send_ack(from, h.sequence, h.time);
			connecting = connecting || s.status == NW_CONNECTING;
		}
	}
	// A repeated request while its socket is still being set up takes no
	// other socket: otherwise one sender could hold all of them. Nor can one
	// host do it from many ports: its connections that are not connected yet
	// are capped.
	if (connecting)
		return;
	// At the cap, a new request takes the place of the address's request
	// that has been silent longest: a storm of requests that are never
	// confirmed then cannot shut a real joiner from that address out until
	// the silent ones time out.
	int pending = 0, oldest = -1;
	for (int i = 1; i < NW_SOCKETS; i++) {
		ReliableSocket &s = sockets[i];
		if ((s.status != NW_CONNECTING && s.status != NW_WAITING) || psnet_same_address(s.peer, from, false) != 0)
			continue;
		pending++;
		if (s.status == NW_CONNECTING &&
		    (oldest < 0 || since(s.last_receive_time, now) > since(sockets[oldest].last_receive_time, now)))
			oldest = i;
	}
	if (pending >= NW_MAX_PENDING_PER_ADDRESS) {
		// Every pending connection of the address has confirmed and waits
		// for the game: the request goes unanswered on purpose, as one
		// does when the table is full. The layer has no refusal to send,
		// and silence tells a flood nothing; a real joiner's repeated
		// requests get in once the game takes or drops one of the four.
		if (oldest < 0) {
			refusals.address_busy++;
			return;
		}
		clear_socket(sockets[oldest]);
		refusals.replaced++;
	}
	int n = allocate_socket();
	if (n < 0) {
		refusals.table_full++;
		return;
	}
	set_up_socket(sockets[n], from, now);
	send_ack(from, h.sequence, h.time);
}

void close_socket(int n, bool send_close)
{
	int copy = n;
	nw_NewCloseSocket(&copy, send_close);
}

void work_socket(int n, int32_t now)
{
	ReliableSocket &s = sockets[n];
	if (s.status == NW_CONNECTING && n == client_socket) {
		if (since(connect_start_time, now) > CONNECT_TIMEOUT)
			s.status = NW_BROKEN;
		return;
	}
	if (s.status == NW_FREE || (s.status == NW_BROKEN && n == client_socket))
		return;
	// A socket nobody finished (connecting), nobody took (waiting) or nobody
	// closed (broken) would otherwise hold its place for ever.
	if (s.status != NW_CONNECTED) {
		if (since(s.last_receive_time, now) > NW_PENDING_TIMEOUT_MS) {
			clear_socket(s);
			refusals.timed_out++;
		}
		return;
	}
	int t = nw_resend_time(s.ping, s.resend_floor);
	for (auto &slot : s.send) {
		if (!slot.payload || since(slot.send_time, now) < t)
			continue;
		int r = send_packet(s.peer, NW_DATA, slot.sequence, (uint32_t)now, slot.payload.get(), slot.len);
		if (r == -2) {
			slot.send_time = now - WOULD_BLOCK_BACKDATE;
		} else {
			s.last_send_time = now;
			slot.send_time = now;
		}
	}
	if (since(s.last_send_time, now) > HEARTBEAT_INTERVAL) {
		if (send_packet(s.peer, NW_HEARTBEAT, 0, (uint32_t)now, nullptr, 0) > 0)
			s.last_send_time = now;
	}
	if (since(s.last_receive_time, now) > SILENCE_TIMEOUT)
		s.status = NW_BROKEN;
}

bool valid(int n)
{
	return n >= 0 && n < NW_SOCKETS;
}

} // namespace

int nw_resend_time(int ping, int resend_floor)
{
	int t = 750;
	if (ping >= 1 && ping <= 3000)
		t = ping >= resend_floor ? ping + ping / 4 : resend_floor;
	return t < 333 ? 333 : t;
}

void nw_InitSockets()
{
	for (ReliableSocket &s : sockets)
		clear_socket(s);
	client_socket = -1;
	refusals = NwRefusals{};
}

const NwRefusals &nw_refusals()
{
	return refusals;
}

void nw_handle_datagram(const uint8_t *data, int len, const NetAddress &from)
{
	Header h;
	if (!data || !parse(data, len, &h))
		return;
	int32_t now = now_ms();
	if (h.kind == NW_REQUEST) {
		take_request(h, from, now);
		return;
	}
	int n = -1;
	for (int i = 1; i < NW_SOCKETS && n < 0; i++)
		if (sockets[i].status != NW_FREE && same_peer(sockets[i], from))
			n = i;
	if (n < 0)
		return;
	ReliableSocket &s = sockets[n];
	s.last_receive_time = now;
	bool data_kind = h.kind == NW_DATA || h.kind == NW_DATA_OTHER;
	bool client = n == client_socket;
	switch (s.status) {
	case NW_CONNECTED:
		break;
	case NW_CONNECTING:
		if (client) {
			if (h.kind == NW_ACK && get32(h.payload) == NW_CONFIRM_SEQUENCE) {
				s.status = NW_CONNECTED;
				return;
			}
			if (!data_kind)
				return;
			s.status = NW_CONNECTED;
		} else {
			if (h.kind == NW_CONFIRM) {
				s.status = NW_WAITING;
				send_ack(from, h.sequence, h.time);
			}
			return;
		}
		break;
	default: // broken or waiting
		if (!client || !data_kind)
			return;
		s.status = NW_CONNECTED;
		break;
	}
	switch (h.kind) {
	case NW_ACK:
		take_ack(s, h, now);
		break;
	case NW_DATA:
	case NW_DATA_OTHER:
		take_data(s, h);
		break;
	case NW_CLOSE:
		close_socket(n, false);
		break;
	default: // a heartbeat only renews the receive time
		break;
	}
}

void nw_WorkReliable()
{
	psnet_receive_all();
	int32_t now = now_ms();
	if (client_socket >= 0 && sockets[client_socket].status == NW_CONNECTING &&
	    since(last_confirm_time, now) > CONFIRM_REPEAT) {
		int r = send_packet(sockets[client_socket].peer, NW_CONFIRM, NW_CONFIRM_SEQUENCE, 0, nullptr, 0);
		last_confirm_time = r == -1 ? now - CONFIRM_REPEAT : now;
	}
	uint8_t d[PSNET_MAX_PAYLOAD];
	while (psnet_has_packet(PSNET_CHANNEL_RELIABLE) == 1) {
		NetAddress from;
		int len = psnet_get_packet(d, PSNET_CHANNEL_RELIABLE, &from);
		if (len < 0)
			return;
		if (len > NW_RECEIVE_BUFFER)
			continue;
		memcpy(receive_buffer, d, (size_t)len);
		nw_handle_datagram(receive_buffer, len, from);
	}
	now = now_ms();
	for (int i = 0; i < NW_SOCKETS; i++)
		work_socket(i, now);
}

void nw_ConnectToServer(int *out, const NetAddress &server)
{
	if (!psnet_ready())
		return;
	psnet_flush();
	memset(receive_buffer, 0, sizeof receive_buffer);
	if (send_packet(server, NW_REQUEST, NW_REQUEST_SEQUENCE, 0, nullptr, 0) < 0)
		return;
	int32_t start = now_ms();
	int32_t last_request = start;
	bool acknowledged = false;
	uint8_t d[PSNET_MAX_PAYLOAD];
	while (!acknowledged && since(start, now_ms()) < CONNECT_TIMEOUT) {
		psnet_receive_all();
		timer_sleep(10);
		if (psnet_has_packet(PSNET_CHANNEL_RELIABLE) == 1) {
			NetAddress from;
			int len = psnet_get_packet(d, PSNET_CHANNEL_RELIABLE, &from);
			if (len < 0)
				return;
			// Only the server asked may accept: anyone else's acknowledgement
			// would steer the connection elsewhere.
			Header h;
			acknowledged = psnet_same_address(from, server, true) == 0 && parse(d, len, &h) &&
				       h.kind == NW_ACK && get32(h.payload) == NW_REQUEST_SEQUENCE;
		} else if (since(last_request, now_ms()) > REQUEST_REPEAT) {
			send_packet(server, NW_REQUEST, NW_REQUEST_SEQUENCE, 0, nullptr, 0);
			last_request = now_ms();
		}
	}
	if (!acknowledged)
		return;
	int n = allocate_socket();
	if (n < 0)
		return;
	int32_t now = now_ms();
	set_up_socket(sockets[n], server, now);
	client_socket = n;
	*out = n;
	if (send_packet(server, NW_CONFIRM, NW_CONFIRM_SEQUENCE, 0, nullptr, 0) == -1) {
		clear_socket(sockets[n]);
		client_socket = -1;
		return;
	}
	connect_start_time = now;
	last_confirm_time = now;
	int32_t wait_start = now;
	while (sockets[n].status != NW_CONNECTED && since(wait_start, now_ms()) < REQUEST_REPEAT) {
		nw_WorkReliable();
		if (sockets[n].status != NW_CONNECTED)
			timer_sleep(10);
	}
}

int nw_CheckForNewConnection(NetAddress *from)
{
	nw_WorkReliable();
	for (int i = 1; i < NW_SOCKETS; i++) {
		if (sockets[i].status != NW_WAITING)
			continue;
		sockets[i].status = NW_CONNECTED;
		if (from)
			*from = sockets[i].peer;
		return i;
	}
	return -1;
}

int nw_SendReliable(int n, const void *data, int len)
{
	if (!psnet_ready() || !valid(n) || len < 0 || len > NW_MAX_PAYLOAD || (len > 0 && !data))
		return 0;
	nw_WorkReliable();
	ReliableSocket &s = sockets[n];
	if (s.status != NW_CONNECTED)
		return 0;
	auto *slot = std::find_if(std::begin(s.send), std::end(s.send),
				  [](const ReliableSocket::SendSlot &x) { return !x.payload; });
	if (slot == std::end(s.send)) {
		s.status = NW_BROKEN;
		return 0;
	}
	slot->payload = std::make_unique<uint8_t[]>(NW_MAX_PAYLOAD);
	if (len > 0)
		memcpy(slot->payload.get(), data, (size_t)len);
	slot->len = (uint16_t)len;
	slot->sequence = s.next_send++;
	int32_t now = now_ms();
	int r = send_packet(s.peer, NW_DATA, slot->sequence, (uint32_t)now, data, len);
	slot->send_time = r == -2 ? now - WOULD_BLOCK_BACKDATE : now;
	return r;
}

int nw_ReceiveReliable(int n, void *buf, int size)
{
	if (!valid(n))
		return -1;
	nw_WorkReliable();
	ReliableSocket &s = sockets[n];
	if (s.status != NW_CONNECTED && s.status != NW_CONNECTING)
		return 0;
	for (auto &slot : s.receive) {
		if (!slot.payload || slot.sequence != s.next_receive)
			continue;
		int len = std::min(slot.len, size < 0 ? 0 : size);
		if (len > 0)
			memcpy(buf, slot.payload.get(), (size_t)len);
		slot.payload.reset();
		s.next_receive++;
		return len;
	}
	return 0;
}

void nw_NewCloseSocket(int *n, bool send_close)
{
	if (!n || !valid(*n))
		return;
	ReliableSocket &s = sockets[*n];
	free_buffers(s);
	if (client_socket == *n)
		client_socket = -1;
	if (!psnet_ready())
		return;
	if (send_close)
		send_packet(s.peer, NW_CLOSE, NW_REQUEST_SEQUENCE, 0, nullptr, 0);
	*n = -1;
	clear_socket(s);
}

void nw_close_sockets_to_address(const NetAddress &addr, bool send_close)
{
	for (int i = 0; i < NW_SOCKETS; i++)
		if (sockets[i].status != NW_FREE && same_peer(sockets[i], addr))
			close_socket(i, send_close);
}

bool nw_is_peer(const NetAddress &addr)
{
	for (int i = 1; i < NW_SOCKETS; i++)
		if (sockets[i].status != NW_FREE && same_peer(sockets[i], addr))
			return true;
	return false;
}

int net_get_reliable_socket_status(int n)
{
	return valid(n) ? sockets[n].status : -1;
}

void nw_SetPingEstimate(int n, int ms)
{
	if (valid(n) && sockets[n].sample_count < 10)
		sockets[n].ping = ms;
}

void nw_SetResendFloor(int n, int ms)
{
	if (valid(n) && ms > 332)
		sockets[n].resend_floor = ms;
}

int nw_get_ping(int n)
{
	return valid(n) ? sockets[n].ping : -1;
}

ReliableSocket *nw_socket(int n)
{
	return valid(n) ? &sockets[n] : nullptr;
}

int nw_client_socket()
{
	return client_socket;
}

void nw_set_client_socket(int n)
{
	client_socket = valid(n) ? n : -1;
	connect_start_time = last_confirm_time = now_ms();
}
