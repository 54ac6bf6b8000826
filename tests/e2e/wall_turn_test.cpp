// Turning at a wall in the training room, through the game's own keys and
// mouse: the turn keys turn a player who leans on the south wall (or stands
// at it) as far as in the open, and a player whose class turns directly with
// the mouse stops turning when the mouse stops, at the wall as in the open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace {

// A key (or the mouse, moved sideways by mouse_dx pixels a frame) held from
// one frame of the level to another.
struct Hold {
	SDL_Scancode key;
	int from, to;
};

std::vector<Hold> turn_holds;
int turn_mouse_dx = 0;
int turn_mouse_from = 0, turn_mouse_to = 0;
bool turn_mouselook = false;
int turn_last = 0;
int turn_frames = 0;
FILE *turn_trace = nullptr;

// Each frame: the keys and the mouse of the script; the view's heading as
// the camera shows it, the body's place and the turn the mouse asked for so
// far into the trace.
int turn_frame()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&turn_frames);
	Entity *body = e2e::local_body();
	if (!body)
		return ran;
	static float asked = 0.0f;
	if (frame == 1) {
		asked = 0.0f;
		if (turn_mouselook) {
			// As a player made of a class that turns directly with the
			// mouse is made.
			body->info->flags |= ECF_MOUSELOOK;
			body->ai.direct_turn = 1;
		}
	}
	for (const Hold &h : turn_holds) {
		if (frame == h.from || frame == h.to)
			push_key(h.key, frame == h.from);
	}
	if (frame >= turn_mouse_from && frame < turn_mouse_to) {
		push_motion(gr_screen_width() / 2 + turn_mouse_dx, gr_screen_height() / 2, turn_mouse_dx, 0);
		asked += player_local->controls.mouse_sensitivity * 0.01f * float(turn_mouse_dx);
	}
	const Matrix3 *view = camera_get_orient(player_local->camera_slot);
	if (turn_trace && view)
		fprintf(turn_trace, "%d %f %f %f %f\n", frame, std::atan2(view->fvec.x, view->fvec.z), body->pos.x,
			body->pos.z, asked);
	if (frame == turn_last)
		e2e::close_trace_and_quit(&turn_trace);
	return ran;
}

struct Seen {
	int frame = 0;
	float heading = 0, x = 0, z = 0, asked = 0;
};

// The training room from a place, facing south, the script played; a row
// for every frame.
void play_turn(float x, float z, const std::vector<Hold> &holds, int mouse_dx, int mouse_from, int mouse_to,
	       bool mouselook, int last, std::vector<Seen> *out)
{
	TempDir folder;
	char start[64];
	snprintf(start, sizeof start, "1,%.2f;1,1;1,%.2f", x, z);
	ASSERT_TRUE(e2e::play_to_end(folder, turn_frame, {"-level", "train01", "-startpos", start, "-startdir", "1,0;1,0;0,1"},
				     120000, [&] {
					     turn_holds = holds;
					     turn_mouse_dx = mouse_dx;
					     turn_mouse_from = mouse_from;
					     turn_mouse_to = mouse_to;
					     turn_mouselook = mouselook;
					     turn_last = last;
					     turn_frames = 0;
					     turn_trace = e2e::open_trace("turn.txt");
				     }));
	const std::string text = folder.read("turn.txt");
	for (size_t at = 0; at < text.size();) {
		const size_t end = text.find('\n', at);
		Seen s;
		if (sscanf(text.c_str() + at, "%d %f %f %f %f", &s.frame, &s.heading, &s.x, &s.z, &s.asked) == 5)
			out->push_back(s);
		at = end == std::string::npos ? text.size() : end + 1;
	}
	ASSERT_EQ(out->size(), size_t(last)) << text;
}

// How far the view turned from one frame to another, whichever way, the
// heading followed frame by frame across its wrap.
float turned(const std::vector<Seen> &rows, int from, int to)
{
	float sum = 0.0f;
	for (int f = from; f < to; f++) {
		float d = rows[size_t(f)].heading - rows[size_t(f - 1)].heading;
		d = std::remainder(d, 2.0f * float(M_PI));
		sum += d;
	}
	return std::fabs(sum);
}

// The room's south wall is at z 0; the body's sphere is half a metre wide.
constexpr float WALL_GAP = 0.6f;

// The turn-left key held for a second: leaning on the south wall (W held,
// the walk pressing him into it) or standing at it after W was let go, the
// view turns as far as in the middle of the room. Leaning, it used to turn a
// third as far: he met the wall again every few frames, and each contact
// stopped the turn the key had built up.
TEST(WallTurn, TheTurnKeysTurnAPlayerAtAWallAsInTheOpen)
{
	constexpr int TURN_FROM = 45, TURN_TO = TURN_FROM + 60;
	struct Row {
		const char *what;
		float z;
		int walk_to; // frames of W from frame 5 (0: none)
	};
	const Row rows[] = {
		{"in the middle of the room", 4.0f, 0},
		{"leaning on the wall, W held", 1.5f, TURN_TO + 5},
		{"at the wall, W let go", 1.5f, TURN_FROM - 5},
	};
	float open = 0.0f;
	for (const Row &r : rows) {
		SCOPED_TRACE(r.what);
		std::vector<Hold> holds = {{SDL_SCANCODE_KP_4, TURN_FROM, TURN_TO}};
		if (r.walk_to > 0)
			holds.push_back({SDL_SCANCODE_W, 5, r.walk_to});
		std::vector<Seen> seen;
		ASSERT_NO_FATAL_FAILURE(play_turn(4.0f, r.z, holds, 0, 0, 0, false, TURN_TO + 10, &seen));
		if (r.walk_to > 0) {
			EXPECT_LT(seen[size_t(TURN_FROM - 1)].z, WALL_GAP) << "at the wall when the key went down";
		}
		const float turn = turned(seen, TURN_FROM, TURN_TO);
		if (r.walk_to == 0)
			open = turn;
		EXPECT_GT(turn, float(M_PI) / 2.0f) << "radians in a second";
		EXPECT_GT(turn, 0.9f * open) << "radians in a second, against " << open << " in the open";
		printf("%s: the key turned the view %.2f radians in a second\n", r.what, turn);
	}
}

// A player whose class turns directly with the mouse walks south (W held)
// into the south wall, or in the middle of the room, and moves the mouse
// sideways for half a second, asking 0.3 radians of turn; then he lets go of
// both. The view turns by what was asked and stops with the mouse. At the
// wall it used to turn about twice as far as asked and went on turning with
// no input for good.
TEST(WallTurn, AMouselookPlayerStopsTurningWhenTheMouseStops)
{
	constexpr int WALK_FROM = 20, MOUSE_FROM = 40, MOUSE_TO = MOUSE_FROM + 30, LAST = MOUSE_TO + 60;
	struct Row {
		const char *what;
		float z;
		bool wall;
	};
	const Row rows[] = {{"walking into the wall", 1.5f, true}, {"walking in the middle of the room", 5.8f, false}};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.what);
		std::vector<Seen> seen;
		ASSERT_NO_FATAL_FAILURE(
			play_turn(4.0f, r.z, {{SDL_SCANCODE_W, WALK_FROM, MOUSE_TO}}, 5, MOUSE_FROM, MOUSE_TO, true, LAST, &seen));
		const float asked = seen.back().asked;
		ASSERT_NEAR(asked, 0.3f, 0.01f) << "radians the mouse asked";
		EXPECT_EQ(seen[size_t(MOUSE_FROM - 1)].z < WALL_GAP, r.wall) << "at the wall when the mouse moved";
		EXPECT_GT(seen[size_t(MOUSE_TO - 1)].z, r.wall ? 0.0f : WALL_GAP + 0.5f) << "in the middle of the room";
		// The mouse's last motion is read a frame or two later.
		const float during = turned(seen, MOUSE_FROM - 1, MOUSE_TO + 2);
		const float after = turned(seen, MOUSE_TO + 2, LAST);
		EXPECT_NEAR(during, asked, 0.05f * asked) << "radians while the mouse moved";
		EXPECT_LT(after, 0.005f) << "radians after the mouse stopped";
		printf("%s: turned %.3f radians for %.3f asked, then %.3f with no input\n", r.what, during, asked, after);
	}
}

} // namespace
