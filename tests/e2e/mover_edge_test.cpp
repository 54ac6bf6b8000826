// A body that falls beside a mover brush's wall (the pool door's slab, the
// lift's platform), pressed against it by the walk key or not, goes down
// along it: it never stays in the air with no move, as it did when each
// step met the brush afresh within the contact gap and made no move at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "tests/e2e/e2e_support.h"
#include "tools/demo_level.h"

namespace {

struct BrushSide {
	const char *what;
	int brush_uid;
	// Frame at which the body is put beside the brush, falling from rest.
	int place_at;
	// The body's place from the low corner of the brush's box where the
	// brush stands at that frame, and the way it faces.
	Vector3 at;
	Vector3 facing;
	bool hold_w;
	// Where it is seen to end: on the brush (riding it) or below it.
	bool ends_on_brush;
};

// Frame at which the body first stands in the brush's trigger box and starts
// its mover, the walk key held from then on when the case holds it.
constexpr int TRIGGER_AT = 20;
constexpr int WATCH_FRAMES = 90;
BrushSide bs_case;
int bs_frames = 0;
FILE *bs_trace = nullptr;
Vector3 bs_brush_start;

const demo_level::Box &box_of(int uid)
{
	return uid == demo_level::LIFT_BRUSH_UID ? demo_level::LIFT_PLATFORM : demo_level::POOL_DOOR_SLAB;
}

void put_body(Entity *e, const Vector3 &at)
{
	obj_set_position(e, &at);
	e->physics.pos = e->physics.next_pos = at;
	e->physics.vel = {0, 0, 0};
}

// Each frame: the mover started, the body put beside the brush, its place,
// move mode and the brush's top into the trace.
int beside_brush()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&bs_frames);
	Entity *e = e2e::local_body();
	const Object *b = obj_find_by_uid(bs_case.brush_uid);
	if (!e || !b)
		return ran;
	const demo_level::Box &box = box_of(bs_case.brush_uid);
	if (frame == 1)
		bs_brush_start = b->pos;
	if (frame == TRIGGER_AT) {
		// In the middle of the trigger box over the lift, or in the
		// water before the pool door.
		put_body(e, bs_case.brush_uid == demo_level::LIFT_BRUSH_UID ? Vector3{-6.5f, 0.9f, 21.5f}
									    : Vector3{18.0f, -0.5f, 31.0f});
		if (bs_case.hold_w)
			push_key(SDL_SCANCODE_W, true);
	}
	if (frame == bs_case.place_at) {
		const Vector3 corner = Vector3{box.lo[0], box.lo[1], box.lo[2]} + (b->pos - bs_brush_start);
		put_body(e, corner + bs_case.at);
		e->wanted_angles = {0.0f, std::atan2(bs_case.facing.x, bs_case.facing.z), 0.0f};
	}
	if (frame >= bs_case.place_at && bs_trace)
		fprintf(bs_trace, "%d %f %f %f %s %f\n", frame, e->pos.x, e->pos.y, e->pos.z,
			e->movemode ? movemode_names[e->movemode->kind] : "none",
			box.hi[1] + (b->pos.y - bs_brush_start.y));
	if (frame == bs_case.place_at + WATCH_FRAMES)
		e2e::close_trace_and_quit(&bs_trace);
	return ran;
}

TEST(MoverBrush, ABodyFallingBesideItsWallGoesDownAlongItAndNeverHangs)
{
	using demo_level::LIFT_BRUSH_UID;
	using demo_level::POOL_DOOR_BRUSH_UID;
	// The slab is 0.2 m thick across x, its side faces the pool; the
	// platform's east side is 2 m from its corner. The body's lowest sphere
	// has a radius of 0.5: put 0.51 from a side, it all but touches it.
	const std::vector<BrushSide> cases = {
		// Level with the slab's middle as it slides open, 1 m from its end.
		{"the pool door sliding open, W into its side", POOL_DOOR_BRUSH_UID, 30, {0.71f, 1.2f, 1.0f},
		 {-1, 0, 0}, true, false},
		{"the pool door sliding open, W across its side", POOL_DOOR_BRUSH_UID, 30, {0.71f, 1.2f, 1.0f},
		 {-1, 0, 1}, true, false},
		{"the pool door sliding open, nothing held", POOL_DOOR_BRUSH_UID, 30, {0.71f, 1.2f, 1.0f},
		 {-1, 0, 0}, false, false},
		// Level with the platform, beside its east side, as it rises and
		// while it waits at the top.
		{"the lift rising, W into its side", LIFT_BRUSH_UID, 60, {2.51f, 0.15f, 1.0f}, {-1, 0, 0}, true, false},
		{"the lift waiting at the top, W into its side", LIFT_BRUSH_UID, 160, {2.51f, 0.15f, 1.0f}, {-1, 0, 0},
		 true, false},
		{"the lift waiting at the top, nothing held", LIFT_BRUSH_UID, 160, {2.51f, 0.15f, 1.0f}, {-1, 0, 0},
		 false, false},
		// Over its edge at the top: he lands on it and stands there.
		{"the lift waiting at the top, W onto its edge", LIFT_BRUSH_UID, 160, {1.8f, 0.9f, 1.0f}, {-1, 0, 0},
		 true, true},
	};
	for (const BrushSide &c : cases) {
		// Under the sanitizers: into the door's side as it slides, into the
		// lift's as it rises, and onto its edge.
		if (!e2e::row_runs_here(c.what, {"the pool door sliding open, W into its side",
						 "the lift rising, W into its side",
						 "the lift waiting at the top, W onto its edge"}))
			continue;
		SCOPED_TRACE(c.what);
		TempDir folder;
		ASSERT_TRUE(e2e::play_to_end(folder, beside_brush, {"-level", "demo01"}, 120000, [&] {
			// The game's clock is the test's from the start: the movers'
			// timers are set as the level loads.
			FakeClock::install();
			bs_case = c;
			bs_frames = 0;
			bs_trace = e2e::open_trace("beside.txt");
		}));
		const std::string text = folder.read("beside.txt");
		int held = 0, longest = 0, frames = 0;
		float x0 = 0, y0 = 0, z0 = 0, x = 0, y = 0, z = 0, top = 0;
		char mode[32] = "";
		for (size_t at = 0; at < text.size();) {
			const size_t end = text.find('\n', at);
			int f;
			float px = x, py = y, pz = z;
			if (sscanf(text.c_str() + at, "%d %f %f %f %31s %f", &f, &x, &y, &z, mode, &top) == 6) {
				if (frames++ == 0)
					x0 = x, y0 = y, z0 = z, px = x, py = y, pz = z;
				// In the air and not moved since the frame before.
				const bool still = std::fabs(x - px) + std::fabs(y - py) + std::fabs(z - pz) < 1e-4f;
				held = still && strcmp(mode, "fall") == 0 ? held + 1 : 0;
				longest = std::max(longest, held);
			}
			at = end == std::string::npos ? text.size() : end + 1;
		}
		ASSERT_GT(frames, WATCH_FRAMES / 2) << text;
		printf("%s: held in the air for %d frames at most; from %.2f, %.2f, %.2f to %.2f, %.2f, %.2f (%s), "
		       "the brush's top at %.2f\n",
		       c.what, longest, x0, y0, z0, x, y, z, mode, top);
		EXPECT_LT(longest, 3) << "hung in the air against the brush";
		if (c.ends_on_brush)
			EXPECT_NEAR(y, top + 0.5f, 0.1f) << "not standing on the brush";
		else
			EXPECT_LT(y, y0 - 0.5f) << "never went down";
	}
}

} // namespace
