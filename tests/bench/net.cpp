// Game packets: framing and dispatch in memory; the whole path through the
// loopback interface (batched sends, the socket, the receive queue and
// dispatch); and the bytes a server puts on the wire per player and frame,
// batched and as one datagram per packet.
#include <benchmark/benchmark.h>

#include <cstring>
#include <unistd.h>
#include <vector>

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/player/player.h"
#include "ksdk/os/timer.h"

namespace {

constexpr uint32_t LOOPBACK = 0x7F000001u;

int64_t handled_bytes = 0;
int64_t handled_packets = 0;

// What a handler does at least: reads its payload.
void read_payload(NetReader &in, const NetAddress &, Player *)
{
	handled_packets++;
	handled_bytes += in.u8();
	in.u16();
	in.u32();
	in.f32();
}

void install_handlers()
{
	for (int t = 0; t < MULTI_PACKET_TYPES; t++)
		multi_set_packet_handler(t, read_payload);
}

// The mix of packets in a batch: an obj_update entry block, a weapon_fire, a
// sound packet, a chat line; all handled by a server (types both ways or from clients).
struct Kind {
	int type, payload;
};
const Kind mix[] = {{38, 24}, {48, 28}, {38, 24}, {25, 4}, {38, 24}, {12, 40}, {38, 24}, {48, 28}};

int frame_packet(uint8_t *out, const Kind &k)
{
	NetWriter w(out, MULTI_MAX_PACKET, k.type);
	uint8_t payload[64] = {};
	payload[0] = 1;
	w.bytes(payload, k.payload);
	return w.finish();
}

void as_server()
{
	multi_state = MultiState{};
	multi_state.active = true;
	multi_state.server = true;
}

void clear_players()
{
	while (player_list)
		player_delete(player_list);
}

// Frames packets into 512-byte batches and dispatches each batch as a
// server would, from a player among eight.
void BM_FrameAndDispatchInMemory(benchmark::State &state)
{
	install_handlers();
	as_server();
	Player *from = nullptr;
	for (int i = 0; i < 8; i++) {
		Player *p = player_create(i == 0);
		p->net->addr = NetAddress{LOOPBACK, (uint16_t)(30000 + i)};
		from = p;
	}
	uint8_t batch[NETPLAYER_BATCH_SIZE];
	int64_t packets = 0;
	size_t k = 0;
	for (auto _ : state) {
		int fill = 0;
		uint8_t one[MULTI_MAX_PACKET];
		for (;;) {
			int n = frame_packet(one, mix[k % std::size(mix)]);
			if (fill + n > NETPLAYER_BATCH_SIZE)
				break;
			memcpy(batch + fill, one, (size_t)n);
			fill += n;
			k++;
			packets++;
		}
		benchmark::DoNotOptimize(multi_dispatch_packets(batch, fill, from->net->addr, from));
	}
	state.SetItemsProcessed(packets);
	clear_players();
}
BENCHMARK(BM_FrameAndDispatchInMemory);

uint16_t open_socket()
{
	for (uint16_t p = (uint16_t)(42000 + getpid() % 1000 * 7), i = 0; i < 500; i++, p++) {
		psnet_init(p);
		if (psnet_ready())
			return psnet_port();
	}
	return 0;
}

// The game's socket sends to its own address on 127.0.0.1: packets go
// through multi_send into batches, out as datagrams, into the receive queue
// and through multi_receive to their handlers.
void BM_LoopbackSendReceiveDispatch(benchmark::State &state)
{
	timer_init();
	uint16_t port = open_socket();
	if (!port) {
		state.SkipWithError("no free port");
		return;
	}
	install_handlers();
	as_server();
	Player *local = player_create(true);
	(void)local;
	Player *self = player_create(false);
	self->net->addr = NetAddress{LOOPBACK, port};
	self->net->reliable_socket = 1; // sends need one; the unreliable batches do not use it
	uint8_t one[MULTI_MAX_PACKET];
	int64_t packets = 0, handled0 = handled_packets;
	size_t k = 0;
	for (auto _ : state) {
		// 64 datagrams' worth at most: within the receive queue's 96 slots.
		for (int i = 0; i < 64 * 16; i++, k++) {
			int n = frame_packet(one, mix[k % std::size(mix)]);
			multi_send(self, one, n);
		}
		multi_flush_all();
		multi_receive();
		packets += 64 * 16;
	}
	state.SetItemsProcessed(packets);
	// The share of the packets sent that reached their handler (1 when none was lost).
	state.counters["delivered"] = (double)(handled_packets - handled0) / (double)packets;
	clear_players();
	psnet_shutdown();
}
BENCHMARK(BM_LoopbackSendReceiveDispatch);

// Everything sent so far: datagram bytes (what = 0) or the overhead counted
// per datagram (what = 1).
int64_t sent(int what)
{
	int64_t total = 0;
	const PsnetStats &s = psnet_stats();
	for (int kind = 0; kind < 2; kind++)
		for (int v : s.history[1][kind][what])
			total += v;
	return total;
}

// One server frame for `players` players: each client gets an obj_update of
// 24 bytes per player (in packets of at most 20 entries), a weapon_fire of 28
// bytes for every fourth player, and one 12-byte sound packet. Batched
// (range(1) = 1) or one datagram per packet (0). Counters: bytes on the wire
// per player per frame (channel byte, packet headers and 30 bytes of
// overhead per datagram) and datagrams per player per frame.
void BM_ServerFrameBytesPerPlayer(benchmark::State &state)
{
	const int players = (int)state.range(0);
	const bool batched = state.range(1) != 0;
	uint16_t port = open_socket();
	if (!port) {
		state.SkipWithError("no free port");
		return;
	}
	as_server();
	player_create(true)->net->flags |= NETPLAYER_FLAG_SERVER_OWN;
	std::vector<Player *> clients;
	for (int i = 1; i < players; i++) {
		Player *p = player_create(false);
		// Addresses in 127/8 on the discard port: nothing listens there.
		p->net->addr = NetAddress{LOOPBACK + (uint32_t)i * 0x100u, 9};
		p->net->reliable_socket = 1;
		clients.push_back(p);
	}
	std::vector<std::vector<uint8_t>> frame;
	auto add = [&](int type, int payload) {
		uint8_t one[MULTI_MAX_PACKET];
		NetWriter w(one, sizeof one, type);
		std::vector<uint8_t> zeros((size_t)payload);
		w.bytes(zeros.data(), payload);
		int n = w.finish();
		frame.emplace_back(one, one + n);
	};
	for (int left = players; left > 0; left -= 20)
		add(38, 24 * (left < 20 ? left : 20));
	for (int i = 0; i < players / 4; i++)
		add(48, 28);
	add(52, 12);
	const int64_t bytes0 = sent(0), overhead0 = sent(1);
	int64_t frames = 0;
	for (auto _ : state) {
		for (Player *p : clients)
			for (const auto &pk : frame) {
				if (batched)
					multi_send(p, pk.data(), (int)pk.size());
				else
					psnet_send(p->net->addr, pk.data(), (int)pk.size());
			}
		multi_flush_all();
		frames++;
	}
	const double per = (double)frames * (double)clients.size();
	const int64_t overhead = sent(1) - overhead0;
	state.counters["wire_bytes_per_player_frame"] = (double)(sent(0) - bytes0 + overhead) / per;
	state.counters["datagrams_per_player_frame"] = (double)overhead / PSNET_OVERHEAD / per;
	state.counters["packets_per_player_frame"] = (double)frame.size();
	clear_players();
	psnet_shutdown();
}

BENCHMARK(BM_ServerFrameBytesPerPlayer)
	->ArgNames({"players", "batched"})
	->Args({8, 1})
	->Args({8, 0})
	->Args({32, 1})
	->Args({32, 0});

} // namespace
