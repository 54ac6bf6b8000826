// The demo jeep driven into the pool through the game's own keys: the water
// throws its driver out beside it, where he swims; the jeep takes nobody in
// again; and he swims to the doorway and climbs back into the hall. (The
// water once held him in the sunken jeep for good: every way out was refused,
// the sides because the water's surface stopped the test of the way out as a
// wall would, and the use key only clicked.)
#include <gtest/gtest.h>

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
#include "tests/e2e/jeep_place.h"
#include "tests/e2e/mouse_aim.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

constexpr float POOL_DEG = 3.14159265f / 180.0f;
// Frames of the run: the use key seats him, W is held from DRIVE_FROM to
// DRIVE_TO (the jeep is in the water well before), then he turns to the jeep
// and presses the use key, and from SWIM_FROM turns to the doorway and swims,
// Space tapped now and then to lift him at its ledge.
constexpr int POOL_SEAT_AT = 12, POOL_DRIVE_FROM = 30, POOL_DRIVE_TO = 150, POOL_TURN_TO_JEEP = 200,
	      POOL_USE_AGAIN = 250, SWIM_FROM = 300, POOL_LAST = 900;
const Vector3 POOL_JEEP_START = {12.0f, 1.0f, 32.0f};
constexpr float POOL_JEEP_HEADING = 90.0f; // east, through the pool's door

int pool_frames = 0;
FILE *pool_trace = nullptr;
mouse_aim::Hand pool_hand;

void pool_use_key(int frame, int at)
{
	if (frame == at)
		push_key(SDL_SCANCODE_RETURN, true);
	else if (frame == at + 2)
		push_key(SDL_SCANCODE_RETURN, false);
}

// Each frame: the jeep and the player placed first, then the keys; whether
// he rides the jeep, his place and move mode, his life, the jeep's place and
// whether it takes riders into the trace.
int pool_frame()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&pool_frames);
	Entity *body = e2e::local_body();
	Entity *v = jeep_place::the_jeep();
	if (!body || !v)
		return ran;
	if (frame <= 10) {
		const Matrix3 m = jeep_place::place_jeep(v, POOL_JEEP_START, POOL_JEEP_HEADING * POOL_DEG);
		// Beside the driver's door, facing it.
		jeep_place::place_facing(body, POOL_JEEP_START + Vector3{-2.2f, 0.2f, 0.2f}.unrotated(m),
					 POOL_JEEP_START + Vector3{-0.45f, 0.5f, 0.2f}.unrotated(m));
		return ran;
	}
	pool_use_key(frame, POOL_SEAT_AT);
	pool_use_key(frame, POOL_USE_AGAIN);
	if (frame == POOL_DRIVE_FROM || frame == POOL_DRIVE_TO)
		push_key(SDL_SCANCODE_W, frame == POOL_DRIVE_FROM);
	float yaw = 0.0f, pitch = 0.0f;
	if (frame == POOL_TURN_TO_JEEP || frame == SWIM_FROM)
		pool_hand.start(body);
	if (frame >= POOL_TURN_TO_JEEP && frame < POOL_USE_AGAIN)
		mouse_aim::turn_toward(pool_hand, body, v->pos, &yaw, &pitch);
	if (frame >= SWIM_FROM) {
		// The middle of the doorway, a little above its floor.
		const Vector3 door = {demo_level::rooms[demo_level::POOL_DOOR].box.lo[0] - 1.0f, 0.5f, 32.0f};
		mouse_aim::turn_toward(pool_hand, body, door, &yaw, &pitch);
		if (frame == SWIM_FROM + 20)
			push_key(SDL_SCANCODE_W, true);
		if (frame > SWIM_FROM + 20 && frame % 20 == 0)
			push_key(SDL_SCANCODE_SPACE, true);
		else if (frame > SWIM_FROM + 20 && frame % 20 == 2)
			push_key(SDL_SCANCODE_SPACE, false);
	}
	if (pool_trace)
		fprintf(pool_trace, "%d %d %f %f %f %s %f %f %f %d\n", frame, body->host_handle == v->handle ? 1 : 0,
			body->pos.x, body->pos.y, body->pos.z,
			body->movemode ? movemode_names[body->movemode->kind] : "none", body->life, v->pos.x, v->pos.y,
			player_is_vehicle_blocked(v) ? 1 : 0);
	if (frame == POOL_LAST)
		e2e::close_trace_and_quit(&pool_trace);
	return ran;
}

struct PoolFrame {
	int frame = 0, seated = 0, blocked = 0;
	Vector3 body = {0, 0, 0};
	std::string mode;
	float life = 0.0f, jeep_x = 0.0f, jeep_y = 0.0f;
};

TEST(JeepPool, DrivenIntoThePoolTheDriverIsThrownOutSwimsAndClimbsOut)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, pool_frame, {"-level", "demo01"}, 120000, [] {
		e2e::seeded<1>();
		pool_frames = 0;
		pool_hand = {};
		pool_trace = e2e::open_trace("pool.txt");
	}));
	const std::string text = folder.read("pool.txt");
	std::vector<PoolFrame> frames;
	for (size_t at = 0; at < text.size();) {
		const size_t end = text.find('\n', at);
		PoolFrame f;
		char mode[32] = "";
		if (sscanf(text.c_str() + at, "%d %d %f %f %f %31s %f %f %f %d", &f.frame, &f.seated, &f.body.x, &f.body.y,
			   &f.body.z, mode, &f.life, &f.jeep_x, &f.jeep_y, &f.blocked) == 10) {
			f.mode = mode;
			frames.push_back(f);
		}
		at = end == std::string::npos ? text.size() : end + 1;
	}
	ASSERT_FALSE(frames.empty()) << text;
	auto at_frame = [&](int n) -> const PoolFrame & {
		for (const PoolFrame &f : frames)
			if (f.frame == n)
				return f;
		return frames.back();
	};
	const demo_level::Box &pool = demo_level::rooms[demo_level::POOL_ROOM].box;
	EXPECT_EQ(at_frame(POOL_DRIVE_FROM).seated, 1) << "driving from the driver's seat";
	// Thrown out while the key is still held, the jeep in the pool.
	int out = -1;
	for (const PoolFrame &f : frames)
		if (f.frame > POOL_DRIVE_FROM && !f.seated) {
			out = f.frame;
			break;
		}
	ASSERT_GE(out, 0) << "still in the jeep at the end; it stands at " << frames.back().jeep_x << ", "
			  << frames.back().jeep_y;
	const PoolFrame &thrown = at_frame(out);
	EXPECT_GT(thrown.jeep_x, float(pool.lo[0])) << "out of the jeep only in the pool";
	EXPECT_GT(thrown.body.x, float(pool.lo[0])) << "into the water";
	EXPECT_EQ(thrown.blocked, 1) << "the jeep takes nobody in now";
	// He swims beside the sunken jeep, and the use key at it leaves him out.
	const PoolFrame &before_use = at_frame(POOL_USE_AGAIN - 1), &after_use = at_frame(SWIM_FROM - 1);
	EXPECT_EQ(before_use.mode, "swim");
	EXPECT_EQ(after_use.seated, 0) << "the use key let him into the drowned jeep";
	EXPECT_LT(frames.back().jeep_y, float(pool.lo[1]) + 1.5f) << "the jeep lies in the water";
	// Then he swims to the doorway and climbs out into the hall, alive.
	int in_hall = -1;
	for (const PoolFrame &f : frames)
		if (f.frame > SWIM_FROM && f.body.x < float(pool.lo[0]) - 1.5f && f.body.y > 0.0f) {
			in_hall = f.frame;
			break;
		}
	EXPECT_GE(in_hall, 0) << "he never climbed out; ended at " << frames.back().body.x << ", "
			      << frames.back().body.y << ", " << frames.back().body.z << " (" << frames.back().mode << ")";
	EXPECT_GT(frames.back().life, 0.0f);
	printf("thrown out at frame %d at %.2f %.2f %.2f, the jeep at x %.2f; back in the hall at frame %d\n", out,
	       thrown.body.x, thrown.body.y, thrown.body.z, thrown.jeep_x, in_hall);
}

} // namespace
