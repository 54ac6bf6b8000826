// The multiplayer scoreboard drawn for 32 players through the graphics front
// end on a hidden GL window (one frame each, flipped), in deathmatch (0) and
// capture the flag (1).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/font_writer.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "platform/plat_gl_device.h"

namespace fs = std::filesystem;

namespace {

// Counts the remote players only: the loop in make_players runs from 0 to PLAYERS inclusive, so
// the local player with id 0 comes on top and the list holds 33.
constexpr int PLAYERS = 32;

void make_players(bool ctf)
{
	// Ends only because player_delete takes the head off player_list.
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
		// Scores repeat every 17 players, so the list has ties: players 1 and 18 both get 3.
		p->score->score = (int16_t)(i * 3 % 17);
	}
}

void BM_ScoreboardDraw32Players(benchmark::State &state)
{
	// The last argument 0 keeps a value already set in the environment. Both variables must be in
	// place before the window and its GL context are made.
	setenv("SDL_VIDEODRIVER", "offscreen", 0);
	setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
	SDL_Window *window = plat_gl_window_create_hidden(640, 480);
	std::string error;
	auto driver = window ? plat_gl_driver_create(window, &error) : nullptr;
	if (!driver) {
		state.SkipWithError("no GL device");
		return;
	}
	// Ownership of the driver moves here, ahead of the gr_init call that selects Direct3D.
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
		// 60 pixels are one glyph of 6 x 10, matching the width and height above.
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
	// The benchmark library calls this function several times in one process, so each run must
	// undo its setup. The window goes after gr_close because the driver was created on it.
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


} // namespace
