// The multiplayer scoreboard drawn for 32 players through the graphics front
// end on a hidden GL window (one frame each, flipped), and one second of
// chat, flag, team score, pickup sound and glass traffic from a server to 32
// clients (every packet family of the game's capture-the-flag play), with the
// bytes it queues per client.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_chat.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_events.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_gl_device.h"
#include "tests/support/entity_tbl_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int PLAYERS = 32;

void make_players(bool ctf)
{
	while (player_list)
		player_delete(player_list);
	multi_state = Netgame{};
	multi_state.active = true;
	multi_state.server = true;
	multi_state.game_type = ctf ? MULTI_GAME_CTF : MULTI_GAME_DEATHMATCH;
	for (int i = 0; i <= PLAYERS; i++) {
		Player *p = player_create(i == 0);
		if (i == 0)
			player_local = p;
		p->net->id = (uint8_t)i;
		p->net->state = NETPLAYER_STATE_IN_GAME;
		p->net->reliable_socket = 1;
		p->net->ping = 40 + i;
		p->team = (uint8_t)(i % 2);
		p->name = ("Player number " + std::to_string(i)).c_str();
		p->score->score = (int16_t)(i * 3 % 17);
	}
}

void BM_ScoreboardDraw32Players(benchmark::State &state)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 0);
	setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
	SDL_Window *window = plat_gl_window_create_hidden(640, 480);
	std::string error;
	auto driver = window ? plat_gl_driver_create(window, &error) : nullptr;
	if (!driver) {
		state.SkipWithError("no GL device");
		return;
	}
	gr_direct3d_use_driver(std::move(driver));
	gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
	// A font of the game's medium size, written here.
	const fs::path dir = fs::temp_directory_path() / ("bench_scoreboard_" + std::to_string(getpid()));
	fs::create_directories(dir);
	FontSource s;
	s.first_char = 32;
	s.height = 10;
	s.default_spacing = 7;
	for (int c = 32; c <= 126; c++) {
		FontSourceGlyph g;
		g.width = g.spacing = 6;
		g.pixels.assign(60, 14);
		s.glyphs.push_back(g);
	}
	std::string bytes;
	font_build(s, bytes, &error);
	FILE *f = fopen((dir / "bcpc-medium.kf").c_str(), "wb");
	if (f) {
		fwrite(bytes.data(), 1, bytes.size(), f);
		fclose(f);
	}
	file_system_init(dir.c_str(), false);
	file_register_path_type("", ".kf", 0);
	multi_scoreboard_init();
	make_players(state.range(0) != 0);
	for (auto _ : state) {
		multi_scoreboard_draw(true);
		gr_flip();
	}
	state.counters["players"] = PLAYERS;
	while (player_list)
		player_delete(player_list);
	player_local = nullptr;
	font_free_all();
	gr_close();
	gr_screen.mode = 0;
	plat_gl_window_destroy(window);
	fs::remove_all(dir);
}
BENCHMARK(BM_ScoreboardDraw32Players)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One simulated second of the server's capture-the-flag traffic to 32
// clients: each client says one line every 5 s (relayed to all) and one of
// them a team line, one flag event (taken, dropped or returned) every 2 s,
// team_score every 5 s, one pickup sound near every client each second and
// one pane of glass every 10 s. The batches are emptied, not sent.
void BM_ServerCtfChatTrafficSecond(benchmark::State &state)
{
	console_init(false); // the chat's console echo stays in the console's ring
	obj_system_init();
	TableParser tp;
	const std::string classes = entity_tbl::write({entity_tbl::Class("miner1")});
	parse_open_text(tp, classes.c_str());
	entity_read_classes(tp);
	parse_close(tp);
	multi_ctf_level_init();
	multi_chat_reset();
	make_players(true);
	// Every client's body within reach of the pickups at the origin.
	const Matrix3 identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	for (Player *p : player_list_snapshot())
		if (Entity *e = entity_new(0, "", -1, {0.1f * p->net->id, 0, 0}, identity, 0, -1))
			p->entity_handle = e->handle;
	long long queued = 0;
	int seconds = 0;
	uint8_t chat[MULTI_PACKET_HEADER + 48];
	for (auto _ : state) {
		for (Player *p : player_list_snapshot())
			p->net->stats.bytes_out_total = 0;
		// Chat: a fifth of the clients speak this second.
		int k = 0;
		for (Player *p : player_list_snapshot()) {
			if (p == player_local || k++ % 5 != seconds % 5)
				continue;
			NetWriter out(chat, (int)sizeof chat, MULTI_PACKET_CHAT_LINE);
			out.u8(p->net->id);
			out.u8(k % 8 == 0 ? 1 : 0);
			out.text("nice shot, see you at the flag");
			const int len = out.finish();
			NetReader in(chat + MULTI_PACKET_HEADER, len - MULTI_PACKET_HEADER);
			timestamp_advance(MULTI_CHAT_PACE_MS);
			multi_handle_chat_line(in, p->net->addr, p);
		}
		if (seconds % 2 == 0)
			multi_ctf_send_flag_update(nullptr);
		if (seconds % 5 == 0)
			multi_send_team_score(nullptr);
		for (Player *p : player_list_snapshot())
			if (p != player_local)
				multi_send_sound(nullptr, 12, Vector3{0, 0, 0}, 10.0f);
		if (seconds % 10 == 0)
			multi_send_glass_kill(7, Vector3{1, 2, 3}, Vector3{0, 0, 1}, 0);
		for (Player *p : player_list_snapshot()) {
			queued += p->net->stats.bytes_out_total;
			p->net->reliable_fill = p->net->unreliable_fill = 0;
		}
		seconds++;
	}
	state.counters["bytes/s/client"] = double(queued) / double(seconds) / PLAYERS;
	while (player_list)
		player_delete(player_list);
	player_local = nullptr;
}
BENCHMARK(BM_ServerCtfChatTrafficSecond);

} // namespace
