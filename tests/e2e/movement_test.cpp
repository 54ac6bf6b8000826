// The player's body moved through the game's own input on the demo level:
// one who walks into the pool swims out of it again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "tests/e2e/e2e_support.h"
#include "tools/demo_level.h"

namespace {

// A key pressed or released at a frame of the level.
struct KeyAt {
	int frame;
	SDL_Scancode key;
	bool down;
};

std::vector<KeyAt> move_keys;
int move_last_frame = 0;
int move_frames = 0;
FILE *move_trace = nullptr;
// Frames whose picture is kept.
std::vector<int> move_shots;

// Each frame in the level: the keys of the script, the body's place, speed
// and move mode into the trace, a screenshot where asked.
int move_by_script()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&move_frames);
	for (const KeyAt &k : move_keys)
		if (k.frame == frame)
			push_key(k.key, k.down);
	for (int shot : move_shots)
		if (shot == frame)
			gr_screenshot(("move_" + std::to_string(frame)).c_str(), false, 0);
	if (const Entity *e = e2e::local_body(); e && move_trace)
		fprintf(move_trace, "%d %f %f %f %s %f\n", frame, e->pos.x, e->pos.y, e->pos.z,
			e->movemode ? movemode_names[e->movemode->kind] : "none", e->life);
	if (frame == move_last_frame)
		e2e::close_trace_and_quit(&move_trace);
	return ran;
}

struct Place {
	int frame;
	float x, y, z;
	std::string mode;
	float life;
};

// The demo level from a place and a heading, the keys played; the body's
// place at every frame.
void play(const char *startpos, const char *startdir, std::vector<KeyAt> keys, int last, std::vector<Place> *out,
	  const TempDir &folder, std::vector<int> shots = {})
{
	ASSERT_TRUE(e2e::play_to_end(folder, move_by_script, {"-level", "demo01", "-startpos", startpos, "-startdir", startdir},
				     120000, [&] {
					     move_keys = keys;
					     move_last_frame = last;
					     move_shots = shots;
					     move_trace = e2e::open_trace("move.txt");
				     }));
	const std::string text = folder.read("move.txt");
	size_t at = 0;
	while (at < text.size()) {
		const size_t end = text.find('\n', at);
		Place p;
		char mode[32] = "";
		if (sscanf(text.c_str() + at, "%d %f %f %f %31s %f", &p.frame, &p.x, &p.y, &p.z, mode, &p.life) == 6) {
			p.mode = mode;
			out->push_back(p);
		}
		at = end == std::string::npos ? text.size() : end + 1;
	}
	ASSERT_FALSE(out->empty()) << text;
}

constexpr int HOLD_FROM = 5;

// The pool: its floor lies 2 m below the doorway and its water stands 1.5 m
// deep. Walked into from the hall he goes under; S held takes him back the way
// he came, Space tapped lifts him from the water when his eyes are above it,
// and he climbs out onto the ledge and back into the hall, alive.
TEST(Pool, WalkedIntoItThePlayerSwimsOutAgain)
{
	std::vector<KeyAt> keys = {{HOLD_FROM, SDL_SCANCODE_W, true}, {80, SDL_SCANCODE_W, false}, {90, SDL_SCANCODE_S, true}};
	for (int f = 100; f < 400; f += 20) {
		keys.push_back({f, SDL_SCANCODE_SPACE, true});
		keys.push_back({f + 2, SDL_SCANCODE_SPACE, false});
	}
	TempDir folder;
	std::vector<Place> places;
	ASSERT_NO_FATAL_FAILURE(play("1,13;1,1;1,32", "1,1;1,0;1,0", keys, 420, &places, folder));
	const demo_level::Box &pool = demo_level::rooms[demo_level::POOL_ROOM].box;
	bool swam = false, back_in_hall = false;
	for (const Place &p : places) {
		swam = swam || (p.mode == "swim" && p.x > pool.lo[0]);
		if (swam && p.x < pool.lo[0] - 1.5f && p.y > 0.0f)
			back_in_hall = true;
	}
	EXPECT_TRUE(swam) << "he fell into the water and swam";
	EXPECT_TRUE(back_in_hall) << "he climbed out into the hall; ended at " << places.back().x << ", "
				  << places.back().y;
	EXPECT_GT(places.back().life, 0.0f);
}

} // namespace
