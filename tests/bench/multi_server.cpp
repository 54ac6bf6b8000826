// A dedicated server's frame for 8, 16 and 32 players of capture the flag at
// 60 frames a second (the rows side by side show how the frame grows with
// the players): every packet family the server sends each frame (object
// replication, the netgame table every 2.5 s, the visibility of 200 listed
// items at most four times a second) and the traffic of play (each client
// says a line every 5 s, relayed to all; a flag event every 2 s; the team
// score every 5 s; a pickup sound near every client each second; a pane of
// glass every 10 s), batched per player and flushed to the wire. The counters
// give the bytes a client receives per second from each family (packet
// headers included, datagram overhead not), in all, and its datagrams.
//
// A family is a row of the table below: its name, its per-frame send and
// the packet types it is counted by. A new family adds a row.
#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_chat.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_events.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_requests.h"
#include "gamesrc/multi/net_history.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "tests/support/entity_tbl_writer.h"

namespace {

constexpr uint32_t LOOPBACK = 0x7F000001u;
constexpr int ITEMS = MULTI_ITEM_LIST_MAX;
constexpr int FRAME_US = 16667;
constexpr int NETGAME_UPDATE_MS = 2500;

uint64_t clock_us = 1000000;
uint64_t read_us()
{
	return clock_us;
}
void sleep_ms(int ms)
{
	clock_us += (uint64_t)ms * 1000;
}
uint64_t cycles()
{
	return clock_us * 3000;
}
const TimerClock bench_clock = {read_us, sleep_ms, cycles};

RealTimestamp netgame_timer;

void netgame_update_frame()
{
	if (netgame_timer.valid() && !netgame_timer.elapsed())
		return;
	multi_send_netgame_update();
	netgame_timer.set(NETGAME_UPDATE_MS);
}

// Frames since the run began: the play families act on whole seconds.
int64_t frame_number = 0;
constexpr int FRAMES_PER_SECOND = 60;
bool every_seconds(int n)
{
	return frame_number % (FRAMES_PER_SECOND * n) == 0;
}

// Spread over the second: client k speaks in frame k of every fifth second.
void chat_frame()
{
	const int in_second = (int)(frame_number % FRAMES_PER_SECOND);
	const int second = (int)(frame_number / FRAMES_PER_SECOND);
	uint8_t chat[MULTI_PACKET_HEADER + 48];
	for (Player *p : player_list_snapshot()) {
		if (p == player_local || p->net->id != in_second || p->net->id % 5 != second % 5)
			continue;
		NetWriter out(chat, (int)sizeof chat, MULTI_PACKET_CHAT_LINE);
		out.u8(p->net->id);
		out.u8(p->net->id % 8 == 0 ? 1 : 0);
		out.text("nice shot, see you at the flag");
		const int len = out.finish();
		NetReader in(chat + MULTI_PACKET_HEADER, len - MULTI_PACKET_HEADER);
		multi_handle_chat_line(in, p->net->addr, p);
	}
}
void flag_frame()
{
	if (every_seconds(2))
		multi_ctf_send_flag_update(nullptr);
}
void team_score_frame()
{
	if (every_seconds(5))
		multi_send_team_score(nullptr);
}
// One pickup sound at each client's body a second, spread over the second.
void sound_frame()
{
	const int in_second = (int)(frame_number % FRAMES_PER_SECOND);
	for (Player *p : player_list_snapshot())
		if (p != player_local && p->net->id == in_second)
			if (Object *o = obj_from_handle(p->entity_handle))
				multi_send_sound(nullptr, 12, o->pos, 10.0f);
}
void glass_frame()
{
	if (every_seconds(10))
		multi_send_glass_kill(7, Vector3{1, 2, 3}, Vector3{0, 0, 1}, 0);
}

struct Family {
	const char *name;
	void (*frame)();
	std::vector<int> types;
};
const Family families[] = {
	{"replication", multi_server_send_obj_updates, {38}},
	{"netgame_update", netgame_update_frame, {MULTI_PACKET_NETGAME_UPDATE}},
	{"item_update", multi_send_item_updates, {MULTI_PACKET_ITEM_UPDATE}},
	{"chat", chat_frame, {MULTI_PACKET_CHAT_LINE}},
	{"ctf_flag", flag_frame, {31, 32, 33, 34, 35}},
	{"team_score", team_score_frame, {53}},
	{"pickup_sound", sound_frame, {52}},
	{"glass", glass_frame, {54}},
};

uint16_t open_socket()
{
	for (uint16_t p = (uint16_t)(43000 + getpid() % 1000 * 7), i = 0; i < 500; i++, p++) {
		psnet_init(p);
		if (psnet_ready())
			return psnet_port();
	}
	return 0;
}

void read_classes()
{
	static bool done = false;
	if (done)
		return;
	TableParser tp;
	const std::string table = entity_tbl::write({entity_tbl::Class("soldier")});
	parse_open_text(tp, table.c_str());
	entity_read_classes(tp);
	parse_close(tp);
	item_classes_clear();
	item_classes[0].name = "medical kit";
	item_classes[0].count = 25;
	num_item_classes = 1;
	done = true;
}

void BM_ServerFrame(benchmark::State &state)
{
	const int players = (int)state.range(0);
	timer_set_clock(&bench_clock);
	timer_init();
	if (!open_socket()) {
		state.SkipWithError("no free port");
		return;
	}
	console_init(false); // the chat's console echo stays in the console's ring
	obj_system_init();
	read_classes();
	multi_state = MultiState{};
	multi_state.active = true;
	multi_state.server = true;
	multi_state.game_type = MULTI_GAME_CTF;
	multi_ctf_level_init();
	multi_chat_reset();
	multi_replication_level_init();
	multi_requests_level_init();
	multi_item_list_clear();
	Player *host = player_create(true);
	host->net->flags |= NETPLAYER_FLAG_SERVER_OWN;
	std::vector<Player *> clients;
	for (int i = 0; i < players; i++) {
		Entity *e = entity_new(0, "", -1, {(float)i, 0, 0}, Matrix3(0, 0, 0), 0, -1);
		if (!e) {
			state.SkipWithError("no entity");
			return;
		}
		e->flags |= OF_PLAYER;
		if (i == 0) {
			host->entity_handle = e->handle;
			continue;
		}
		// A client's entity has poses in its history.
		e->net_history = new NetHistory;
		e->net_history->count = 1;
		Player *p = player_create(false);
		p->net->id = (uint8_t)i;
		p->net->state = NETPLAYER_STATE_IN_GAME;
		// Addresses in 127/8 on the discard port: nothing listens there.
		p->net->addr = NetAddress{LOOPBACK + (uint32_t)i * 0x100u, 9};
		p->net->reliable_socket = 1;
		p->team = (uint8_t)(i % 2);
		p->entity_handle = e->handle;
		clients.push_back(p);
	}
	for (int i = 0; i < ITEMS; i++) {
		Item *item = item_spawn(0, "kit", 25, -1, {(float)i, 1, 0}, Matrix3(0, 0, 0), 20000, false, true);
		if (item)
			multi_item_list_add(item->handle);
		// A few are picked up and waiting to come back.
		if (item && i % 7 == 0)
			obj_hide(item);
	}
	for (Player *p : clients) {
		multi_update_obj_interval(p);
		p->net->stats.reset();
	}
	netgame_timer.invalidate();
	int64_t frames = 0;
	frame_number = 0;
	for (auto _ : state) {
		clock_us += FRAME_US;
		timestamp_advance(FRAME_US / 1000);
		timer_get(1000);
		for (const Family &f : families)
			f.frame();
		multi_flush_all();
		frames++;
		frame_number++;
	}
	const double seconds = (double)frames * FRAME_US / 1e6;
	double total = 0;
	for (const Family &f : families) {
		double bytes = 0;
		for (Player *p : clients)
			for (int t : f.types)
				bytes += p->net->stats.bytes_out_by_type[t];
		const double per_client = bytes / (double)clients.size() / seconds;
		state.counters[std::string(f.name) + "_bytes_per_s_per_client"] = per_client;
		total += per_client;
	}
	state.counters["all_bytes_per_s_per_client"] = total;
	// Datagrams a client receives a second: each costs the server a system
	// call, which is most of the frame; the packet rules (a batch a frame,
	// 512 bytes at most) decide how many there are.
	double datagrams = 0;
	for (const auto &kind : psnet_stats().history[1])
		for (int32_t overhead : kind[1])
			datagrams += overhead / PSNET_OVERHEAD;
	state.counters["datagrams_per_s_per_client"] = datagrams / (double)clients.size() / seconds;
	while (player_list)
		player_delete(player_list);
	player_local = nullptr;
	multi_item_list_clear();
	obj_delete_all_but_persistent();
	multi_state = MultiState{};
	psnet_shutdown();
	timer_set_clock(nullptr);
}
// 20 s of game time, so that the slow families are counted fairly.
BENCHMARK(BM_ServerFrame)->ArgName("players")->Arg(8)->Arg(16)->Arg(32)->Iterations(1200);

} // namespace
