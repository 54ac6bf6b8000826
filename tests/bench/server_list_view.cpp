// The server list's view rebuilt over 4,096 servers, once per sort key
// (0 favourite, 1 name, 2 ping, 3 map, 4 players, 5 game type).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "gamesrc/multi/server_list.h"

// The fixed seed gives the same servers on each call, so the six sort keys are timed over
// identical lists.
static void fill_list()
{
	server_list_free();
	server_list_reserve(SERVER_LIST_MAX_TOTAL + SERVER_LIST_EXTRA);
	std::mt19937 rng(7);
	for (int i = 0; i < SERVER_LIST_MAX_TOTAL; i++) {
		// Braced initialisers are evaluated left to right, so the address is drawn before the
		// port; ports span 7755 to 7758.
		const int at = server_list_insert(NetAddress{(uint32_t)rng(), (uint16_t)(7755 + rng() % 4)});
		if (at < 0)
			continue;
		ServerListEntry &e = server_list.entries[at];
		snprintf(e.name, sizeof e.name, "Server %u", (unsigned)(rng() % 100000));
		snprintf(e.level, sizeof e.level, "dm_level%u.bcl", (unsigned)(rng() % 40));
		e.game_type = (int)(rng() % 3);
		e.players = (uint8_t)(rng() % 33);
		e.max_players = 32;
		// About one server in eight gets ping -1 and the rest 0 to 599, so the sort by ping meets
		// negative values as well.
		e.ping = rng() % 8 ? (int16_t)(rng() % 600) : (int16_t)-1;
		if (rng() % 16 == 0)
			e.flags |= SERVER_FAVOURITE;
	}
}

static void BM_ServerListViewRebuild(benchmark::State &state)
{
	fill_list();
	server_list.filter = SERVER_FILTER_ALL;
	server_list.sort_key = (int)state.range(0);
	for (auto _ : state) {
		server_list_rebuild_view();
		benchmark::DoNotOptimize(server_list.view[0]);
	}
	state.counters["entries"] = server_list.view_count;
	server_list_free();
}
BENCHMARK(BM_ServerListViewRebuild)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
