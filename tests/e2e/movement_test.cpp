// The player's body moved through the game's own input on the demo level:
// walking into walls at a slant carries him along them (walls, a door frame,
// the corridor), and one who walks into the pool swims out of it again.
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

// Each frame in the level: the keys of the script, the body's place, move
// mode and life and the pool door's place along its slide into the trace, a
// screenshot where asked.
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
	if (const Entity *e = e2e::local_body(); e && move_trace) {
		const Object *door = obj_find_by_uid(demo_level::POOL_DOOR_BRUSH_UID);
		fprintf(move_trace, "%d %f %f %f %s %f %f\n", frame, e->pos.x, e->pos.y, e->pos.z,
			e->movemode ? movemode_names[e->movemode->kind] : "none", e->life, door ? door->pos.z : 0.0f);
	}
	if (frame == move_last_frame)
		e2e::close_trace_and_quit(&move_trace);
	return ran;
}

struct Place {
	int frame;
	float x, y, z;
	std::string mode;
	float life;
	float door_z;
};

// The demo level from a place and a heading, the keys played; the body's
// place at every frame.
void play(const char *startpos, const char *startdir, std::vector<KeyAt> keys, int last, std::vector<Place> *out,
	  const TempDir &folder, std::vector<int> shots = {})
{
	ASSERT_TRUE(e2e::play_to_end(folder, move_by_script, {"-level", "demo01", "-startpos", startpos, "-startdir", startdir},
				     120000, [&] {
					     // The game's clock is the test's from the start, not
					     // only from the level's first frame: the level's
					     // timers (its doors and lifts among them) are set as
					     // it loads, and the machine's time to the first frame
					     // would choose where they stand when the keys play.
					     FakeClock::install();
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
		if (sscanf(text.c_str() + at, "%d %f %f %f %31s %f %f", &p.frame, &p.x, &p.y, &p.z, mode, &p.life,
			   &p.door_z) == 7) {
			p.mode = mode;
			out->push_back(p);
		}
		at = end == std::string::npos ? text.size() : end + 1;
	}
	ASSERT_FALSE(out->empty()) << text;
}

// "-startpos"/"-startdir" text of a vector: each part a sign flag (0 makes
// it negative) and its size.
std::string start_text(float x, float y, float z)
{
	char buf[96];
	snprintf(buf, sizeof buf, "%d,%.4f;%d,%.4f;%d,%.4f", x >= 0, std::fabs(x), y >= 0, std::fabs(y), z >= 0,
		 std::fabs(z));
	return buf;
}

const Place *at_frame(const std::vector<Place> &places, int frame)
{
	for (const Place &p : places)
		if (p.frame == frame)
			return &p;
	return nullptr;
}

constexpr int HOLD_FROM = 5;
constexpr float RUN_SPEED = 5.0f; // the demo player's "$Max Vel:"
constexpr float BODY_RADIUS = 0.5f;

// Walking north-west into the start room's west wall (x = 0) at a slant:
// once the body is at the wall it goes on northwards at about the speed the
// part of the walk along the wall gives (the stop used to be dead: the body
// stood at the wall with W held and the picture did not change).
TEST(WallSlide, WalkingIntoAWallAtASlantCarriesTheBodyAlongIt)
{
	for (const float degrees : {10.0f, 20.0f, 45.0f}) {
		SCOPED_TRACE(degrees);
		const float a = degrees * float(M_PI) / 180.0f;
		// From the south end, near enough that the wall is met within a second.
		const float start_x = 0.5f + 0.5f * std::tan(a) * 2.0f;
		constexpr int HOLD_TO = HOLD_FROM + 100;
		TempDir folder;
		std::vector<Place> places;
		ASSERT_NO_FATAL_FAILURE(play(start_text(start_x, 1.0f, 0.8f).c_str(),
					     start_text(-std::sin(a), 0.0f, std::cos(a)).c_str(),
					     {{HOLD_FROM, SDL_SCANCODE_W, true}, {HOLD_TO, SDL_SCANCODE_W, false}}, HOLD_TO + 2,
					     &places, folder, {HOLD_TO - 30, HOLD_TO}));
		// The frames while the body is against the wall, W held.
		int first = -1, last = -1;
		for (const Place &p : places) {
			EXPECT_GT(p.x, BODY_RADIUS - 0.01f) << "frame " << p.frame << ": into the wall";
			if (p.frame > HOLD_FROM && p.frame <= HOLD_TO && p.x < BODY_RADIUS + 0.08f) {
				if (first < 0)
					first = p.frame;
				last = p.frame;
			}
		}
		ASSERT_GE(first, 0) << "the body never reached the wall";
		ASSERT_GE(last - first, 30) << "the body met the wall too late to see it slide";
		const Place *from = at_frame(places, first), *to = at_frame(places, last);
		ASSERT_TRUE(from && to);
		const float along = (to->z - from->z) / (float(last - first) / 60.0f);
		EXPECT_GT(along, 0.8f * RUN_SPEED * std::cos(a)) << "metres a second along the wall";
		// What the person sees: the view moves on along the wall.
		e2e::Shot before, after;
		ASSERT_TRUE(e2e::read_shot(folder, "move_" + std::to_string(HOLD_TO - 30) + ".tga", &before));
		ASSERT_TRUE(e2e::read_shot(folder, "move_" + std::to_string(HOLD_TO) + ".tga", &after,
					   "wall_slide_" + std::to_string(int(degrees)) + ".png"));
		const float changed = e2e::difference(before, after, 0, 0, before.w, before.h * 3 / 4);
		printf("%.0f degrees: %.2f m/s along the wall, the picture changed by %.1f\n", degrees, along, changed);
		EXPECT_GT(changed, 20.0f) << "the picture changed as he slid";
	}
}

// Along the start room's north wall at a slant, the body passes into the
// corridor's doorway, meets its east frame and the corridor's east wall, and
// runs the corridor's length to the hall; the corridor walked at about 15
// degrees off its line does the same.
TEST(WallSlide, DoorFramesAndTheCorridorCarryTheBodyThrough)
{
	struct Walk {
		const char *what;
		float start[3];
		float degrees; // off north, towards the east
		int frames;
	};
	const Walk walks[] = {
		{"from the start room through the door frame", {2.0f, 1.0f, 6.5f}, 60.0f, 420},
		{"up the corridor at 15 degrees", {4.0f, 1.0f, 9.0f}, 15.0f, 240},
	};
	for (const Walk &w : walks) {
		SCOPED_TRACE(w.what);
		const float a = w.degrees * float(M_PI) / 180.0f;
		TempDir folder;
		std::vector<Place> places;
		ASSERT_NO_FATAL_FAILURE(play(start_text(w.start[0], w.start[1], w.start[2]).c_str(),
					     start_text(std::sin(a), 0.0f, std::cos(a)).c_str(),
					     {{HOLD_FROM, SDL_SCANCODE_W, true}}, w.frames, &places, folder));
		// He reaches the corridor's far end (the hall's cut-scene, which
		// starts at its mouth, lets the key go there).
		EXPECT_GT(places.back().z, float(demo_level::rooms[demo_level::CORRIDOR].box.hi[2]) - 2.0f)
			<< "ended at " << places.back().x << ", " << places.back().z;
	}
}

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

// Dropped just above the water against the pool's west wall, W held into the
// wall: the body falls along the wall as a free body falls and is in the
// water within half a second (it used to slide down at a third of that speed,
// its fall stopped every few frames as if held, and a body truly held there
// built up speed without moving until the overspeed rule killed it).
TEST(Pool, DroppedAgainstItsWallTheBodyFallsAlongItIntoTheWater)
{
	const demo_level::Box &pool = demo_level::rooms[demo_level::POOL_ROOM].box;
	TempDir folder;
	std::vector<Place> places;
	ASSERT_NO_FATAL_FAILURE(play(start_text(pool.lo[0] + BODY_RADIUS + 0.0001f, -0.4159f, 32.0f).c_str(),
				     "0,1;1,0;1,0", {{HOLD_FROM, SDL_SCANCODE_W, true}}, 60, &places, folder));
	int in_water = -1;
	for (const Place &p : places) {
		EXPECT_GT(p.x, pool.lo[0] + BODY_RADIUS - 0.01f) << "frame " << p.frame << ": into the wall";
		if (in_water < 0 && p.mode == "swim")
			in_water = p.frame;
	}
	const float fell = places.front().y - at_frame(places, in_water >= 0 ? in_water : places.back().frame)->y;
	printf("in the water at frame %d, %.2f m below where the fall started\n", in_water, fell);
	ASSERT_GE(in_water, 0) << "never reached the water; ended at " << places.back().y;
	EXPECT_LE(in_water, 30) << "frames to fall " << fell << " m";
	EXPECT_GT(places.back().life, 0.0f);
}


// A swimmer who comes at the pool's shut door, head on, at a slant or along
// the wall, W held: the door opens to him while he still swims, and with
// Space tapped he climbs out and into the hall, alive. (The door's box began
// at the hall's floor, above a swimmer's middle, so it opened only once a
// jump had lifted him; and the open door's slab stood at the doorway's north
// edge, where a body that came along the wall hung in the air against it.)
TEST(Pool, ASwimmerComingAtTheDoorwayAtASlantGetsOut)
{
	const demo_level::Box &pool = demo_level::rooms[demo_level::POOL_ROOM].box;
	const demo_level::Box &doorway = demo_level::rooms[demo_level::POOL_DOOR].box;
	const float door_z = 0.5f * float(doorway.lo[2] + doorway.hi[2]);
	const float shut = 0.5f * (demo_level::POOL_DOOR_SLAB.lo[2] + demo_level::POOL_DOOR_SLAB.hi[2]);
	// He is out within 110 frames at every angle; LAST leaves him three times
	// that. (Over 900 frames he walked on into the hall, W held, for 13 s,
	// where one busy run found him dead long after he was out.)
	constexpr int JUMPS_FROM = 40, LAST = 330, ALIVE_AFTER = 30;
#ifdef BC_SANITIZED
	// The angles differ in where he meets the doorway, not in the code that
	// runs: the slant takes it through the sanitizers, and every angle is
	// judged in the optimised build.
	const float angles[] = {45.0f};
#else
	const float angles[] = {0.0f, 45.0f, 60.0f};
#endif
	for (const float degrees : angles) {
		SCOPED_TRACE(degrees);
		const float a = degrees * float(M_PI) / 180.0f;
		// In the water 2 m from the doorway's middle, facing it.
		const float x = float(pool.lo[0]) + 2.0f * std::cos(a), z = door_z - 2.0f * std::sin(a);
		std::vector<KeyAt> keys = {{HOLD_FROM, SDL_SCANCODE_W, true}};
		for (int f = JUMPS_FROM; f < LAST; f += 20) {
			keys.push_back({f, SDL_SCANCODE_SPACE, true});
			keys.push_back({f + 2, SDL_SCANCODE_SPACE, false});
		}
		TempDir folder;
		std::vector<Place> places;
		ASSERT_NO_FATAL_FAILURE(play(start_text(x, -1.0f, z).c_str(),
					     start_text(-std::cos(a), 0.0f, std::sin(a)).c_str(), keys, LAST, &places,
					     folder));
		int opens = -1, out = -1;
		for (const Place &p : places) {
			if (opens < 0 && p.door_z > shut + 0.05f)
				opens = p.frame;
			if (out < 0 && p.x < pool.lo[0] - 1.5f && p.y > 0.0f)
				out = p.frame;
		}
		printf("%.0f degrees: the door opens at frame %d, he is in the hall at frame %d\n", degrees, opens, out);
		EXPECT_GE(opens, 0) << "the door never opened";
		EXPECT_LT(opens, JUMPS_FROM) << "the door opened only once he jumped";
		EXPECT_GE(out, 0) << "still in the pool; ended at " << places.back().x << ", " << places.back().y << ", "
				  << places.back().z << " (" << places.back().mode << ")";
		// Alive once out: neither the water nor the door hurt him on the way.
		if (const Place *after =
			    out >= 0 ? at_frame(places, std::min(out + ALIVE_AFTER, places.back().frame)) : nullptr)
			EXPECT_GT(after->life, 0.0f) << "frame " << after->frame;
	}
}

} // namespace
