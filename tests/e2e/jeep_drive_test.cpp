// The demo jeep driven with the keys held in its driver's seat: into the
// hall's walls head on and at a slant, flat or carved rough by pistol rounds,
// it stays level and stops or slides along the wall (it used to rear up the
// wall, its view tilting by about 30 degrees, and on carved walls to tip onto
// its side), and a guard in its way is run over. Left empty, it comes to rest
// on its springs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/jeep_place.h"
#include "tests/support/test_support.h"
#include "tools/demo_clutter.h"
#include "tools/demo_level.h"

namespace {

using jeep_place::place_facing;
using jeep_place::place_jeep;
using jeep_place::the_jeep;

constexpr float DEG = 3.14159265f / 180.0f;
// The use key at USE_AT seats the player; W is held from DRIVE_FROM for
// drive_length frames (DRIVE_FRAMES unless a test asks for longer).
constexpr int USE_AT = 12, DRIVE_FROM = 30, DRIVE_FRAMES = 300;
int drive_length = DRIVE_FRAMES;
// After the drive W is let go and the use key pressed: the player gets out.
bool drive_then_leave = false;
// The guards taken out of the level at the first frame.
bool drive_no_guards = false;
constexpr int LEAVE_AFTER = 30, LEAVE_SETTLE_FRAMES = 60;

// Where the jeep stands (its heading from north towards east) before the
// player gets in, and whether the hall guard stands ahead of it.
Vector3 drive_jeep_pos = {0, 0, 0};
float drive_jeep_heading = 0.0f;
int drive_frames = 0;
FILE *drive_trace = nullptr;
// Points of the level the player's pistol digs before the drive (none: the
// drive starts at once).
std::vector<Vector3> drive_carve;
size_t drive_carved = 0;
int drive_carve_since = 0;
// The frame at which the carving was done and the jeep placed.
int drive_start = 0;

Entity *hall_guard()
{
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (!strcmp(e->name.c_str(), demo_level::guards[0].script_name))
			return e;
	return nullptr;
}


// Each frame: the jeep and the player put in place first, then the use key,
// then W held; the jeep's place and up axis, the view's pitch and bank as the
// camera shows them, and the hall guard's life into the trace.
int drive_frame()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int counted = e2e::count_frame(&drive_frames);
	Entity *body = e2e::local_body();
	Entity *v = the_jeep();
	if (!body || !v)
		return ran;
	if (counted == 1 && drive_no_guards && drive_carve.empty())
		for (const demo_level::GuardPlan &g : demo_level::guards)
			if (Entity *guard = entity_from_handle(entity_handle_by_name(g.script_name)))
				obj_flag_for_deletion(guard);
	if (drive_carved < drive_carve.size()) {
		if (counted == 1) {
			// Without the guards, whose rounds would dig craters of their own.
			for (const demo_level::GuardPlan &g : demo_level::guards)
				if (Entity *guard = entity_from_handle(entity_handle_by_name(g.script_name)))
					obj_flag_for_deletion(guard);
		}
		// The pistol in hand, a round fired at each point in turn.
		const Vector3 &at = drive_carve[drive_carved];
		const int since = ++drive_carve_since;
		if (since == 1) {
			Vector3 stand = at + Vector3{0.0f, 0.0f, 0.0f};
			stand.y = 1.0f;
			stand.z += at.z < 30.0f ? 4.0f : -4.0f;
			obj_set_position(body, &stand);
			body->physics.pos = body->physics.next_pos = stand;
		} else if (since == 4) {
			e2e::aim_at(body, at);
		} else if (since == 6) {
			push_button(SDL_BUTTON_LEFT, true);
		} else if (since == 8) {
			push_button(SDL_BUTTON_LEFT, false);
		} else if (since > 40 && delvex_stage() == -1 && delvex_pending_count() == 0) {
			drive_carved++;
			drive_carve_since = 0;
		}
		drive_start = counted;
		return ran;
	}
	const int frame = counted - drive_start;
	if (frame <= 10) {
		const Matrix3 m = place_jeep(v, drive_jeep_pos, drive_jeep_heading);
		// Beside the driver's door, facing it.
		place_facing(body, drive_jeep_pos + Vector3{-2.2f, 0.2f, 0.2f}.unrotated(m),
			     drive_jeep_pos + Vector3{-0.45f, 0.5f, 0.2f}.unrotated(m));
		return ran;
	}
	if (frame == USE_AT)
		push_key(SDL_SCANCODE_RETURN, true);
	else if (frame == USE_AT + 2)
		push_key(SDL_SCANCODE_RETURN, false);
	else if (frame == DRIVE_FROM)
		push_key(SDL_SCANCODE_W, true);
	const int driven = DRIVE_FROM + drive_length;
	if (drive_then_leave) {
		if (frame == driven)
			push_key(SDL_SCANCODE_W, false);
		else if (frame == driven + LEAVE_AFTER)
			push_key(SDL_SCANCODE_RETURN, true);
		else if (frame == driven + LEAVE_AFTER + 2)
			push_key(SDL_SCANCODE_RETURN, false);
	}
	if (frame >= DRIVE_FROM && drive_trace) {
		const Matrix3 *view = camera_get_orient(player_local->camera_slot);
		const Entity *g = hall_guard();
		const Vector3 &vel = v->physics.vel;
		fprintf(drive_trace, "%d %d %f %f %f %f %f %f %f %f %d %f %f %f %f %f\n", frame, body->host_handle == v->handle,
			v->pos.x, v->pos.y, v->pos.z, v->orient.uvec.y, view ? std::asin(view->fvec.y) / DEG : 90.0f,
			view ? std::asin(view->rvec.y) / DEG : 90.0f, g ? g->life : 0.0f, v->life, delvex_crater_count(),
			vel.x, vel.y, vel.z, body->life, body->pos.y);
	}
	if (frame == driven + (drive_then_leave ? LEAVE_AFTER + LEAVE_SETTLE_FRAMES : 0)) {
		gr_screenshot("jeep_drive", false, 0);
		e2e::close_trace_and_quit(&drive_trace);
	}
	return ran;
}

struct DriveFrame {
	int frame = 0, seated = 0;
	Vector3 pos = {0, 0, 0};
	float up_y = 0, pitch = 0, bank = 0, guard_life = 0, jeep_life = 0;
	int craters = 0;
	Vector3 vel = {0, 0, 0};
	// The player's life and the height of his body.
	float life = 0, height = 0;
};

// The jeep placed and driven; every frame from the first with W held.
void drive(const Vector3 &pos, float heading_degrees, std::vector<DriveFrame> *out, const std::string &picture,
	   const std::vector<Vector3> &carve = {}, int length = DRIVE_FRAMES, bool leave = false, bool no_guards = false)
{
	drive_no_guards = no_guards;
	drive_carve = carve;
	drive_length = length;
	drive_then_leave = leave;
	drive_jeep_pos = pos;
	drive_jeep_heading = heading_degrees * DEG;
	TempDir folder;
	// Only a guard against a hang: the sanitized game of a 15 s drive took
	// more than two minutes on a loaded machine.
	ASSERT_TRUE(e2e::play_to_end(folder, drive_frame, {"-level", "demo01"}, 300000, [] {
		e2e::seeded<1>();
		drive_frames = 0;
		drive_carved = 0;
		drive_carve_since = 0;
		drive_start = 0;
		drive_trace = e2e::open_trace("drive.txt");
	}));
	const std::string text = folder.read("drive.txt");
	for (size_t at = 0; at < text.size();) {
		const size_t end = text.find('\n', at);
		DriveFrame f;
		if (sscanf(text.c_str() + at, "%d %d %f %f %f %f %f %f %f %f %d %f %f %f %f %f", &f.frame, &f.seated, &f.pos.x,
			   &f.pos.y, &f.pos.z, &f.up_y, &f.pitch, &f.bank, &f.guard_life, &f.jeep_life, &f.craters, &f.vel.x,
			   &f.vel.y, &f.vel.z, &f.life, &f.height) == 16)
			out->push_back(f);
		at = end == std::string::npos ? text.size() : end + 1;
	}
	ASSERT_EQ(out->size(), size_t(length + (leave ? LEAVE_AFTER + LEAVE_SETTLE_FRAMES : 0) + 1)) << text;
	e2e::Shot shot;
	ASSERT_TRUE(e2e::read_shot(folder, "jeep_drive.tga", &shot, picture));
}

// The jeep stays level however it meets something: its up axis and the view
// never tilt by more than a few degrees, and it never rises above the height
// it drove at.
void expect_level(const std::vector<DriveFrame> &frames)
{
	float pitch = 0, bank = 0, up = 1, rise = 0;
	for (const DriveFrame &f : frames) {
		pitch = std::max(pitch, std::fabs(f.pitch));
		bank = std::max(bank, std::fabs(f.bank));
		up = std::min(up, f.up_y);
		rise = std::max(rise, f.pos.y - frames.front().pos.y);
	}
	EXPECT_EQ(frames.front().seated, 1) << "in the driver's seat";
	EXPECT_LT(pitch, 3.0f) << "the view's pitch, degrees";
	EXPECT_LT(bank, 3.0f) << "the view's bank, degrees";
	EXPECT_GT(up, std::cos(3.0f * DEG)) << "the jeep's up axis";
	EXPECT_LT(rise, 0.25f) << "metres the jeep rose";
	printf("view pitch up to %.1f, bank up to %.1f degrees, rose %.2f m\n", pitch, bank, rise);
}

// The demo hall, whose walls and corners the jeep is driven into.
const demo_level::Box &hall_box = demo_level::rooms[demo_level::HALL].box;

// Into the hall's walls, W held for five seconds: head on the wall stops the
// jeep where it is; at a slant it slides on along the wall; it loses no
// armour. Each row of the table is a test of its own, so that each takes its
// share of a parallel run.
struct Wall {
	const char *name;
	Vector3 start;
	float heading;
	int axis;      // of the wall's normal: 0 x, 2 z
	float plane;   // the wall's face
	bool slides;
	// Whether its armour is checked: the hall guard, in the north-west
	// corner, shoots at a jeep that slides up to him.
	bool armour;
	// Run in the sanitizer build too: the slants at other walls run what
	// the slant into the north wall runs, and are judged in the optimised
	// build only.
	bool sanitized;
};
const Wall wall_rows[] = {
	{"HeadOnIntoTheNorthWall", {9, 1, 27}, 0.0f, 2, hall_box.hi[2], false, true, true},
	{"AtTwentyDegreesIntoTheNorthWall", {3, 1, 27}, 20.0f, 2, hall_box.hi[2], true, true, true},
	{"AtFortyFiveDegreesIntoTheEastWall", {4, 1, 27}, 45.0f, 0, hall_box.hi[0], true, true, false},
	{"AtSixtyDegreesIntoTheWestWall", {4, 1, 30}, -60.0f, 0, hall_box.lo[0], true, false, false},
};

class JeepIntoAWall : public ::testing::TestWithParam<Wall> {};

TEST_P(JeepIntoAWall, ItStaysLevelAndStopsOrSlides)
{
	const Wall &w = GetParam();
#ifdef BC_SANITIZED
	if (!w.sanitized)
		GTEST_SKIP() << "the slant into the north wall covers it under the sanitizers";
#endif
	std::vector<DriveFrame> frames;
	const std::string picture = std::string("jeep_wall_") + std::to_string(int(w.heading)) + ".png";
	ASSERT_NO_FATAL_FAILURE(drive(w.start, w.heading, &frames, picture));
	expect_level(frames);
	// Where it came to the wall: its middle 2 m from the wall's face (its
	// front sphere reaches 1.7 m ahead of it).
	auto gap = [&](const DriveFrame &f) { return std::fabs(w.plane - f.pos[w.axis]); };
	const float last_gap = gap(frames.back());
	size_t met = 0;
	while (met < frames.size() && gap(frames[met]) > 2.0f)
		met++;
	ASSERT_LT(met, frames.size()) << "the jeep never reached the wall";
	const int along = w.axis == 0 ? 2 : 0;
	const float slid = std::fabs(frames.back().pos[along] - frames[met].pos[along]);
	if (w.slides) {
		EXPECT_GT(slid, 1.5f) << "metres along the wall after meeting it";
	} else {
		EXPECT_LT(slid, 0.3f) << "metres along the wall after meeting it";
	}
	// A vehicle on the ground loses no armour to a wall.
	if (w.armour) {
		EXPECT_EQ(frames.back().jeep_life, frames.front().jeep_life);
	}
	printf("%s: met it at frame %d, %.2f m from its face at the end, slid %.2f m\n", w.name, frames[met].frame,
	       last_gap, slid);
}

INSTANTIATE_TEST_SUITE_P(HallWalls, JeepIntoAWall, ::testing::ValuesIn(wall_rows),
			 [](const ::testing::TestParamInfo<Wall> &i) { return std::string(i.param.name); });

// The hall guard stands 12 m ahead: the jeep, W held, runs him over (the
// squash takes all his life at once) and drives on past where he stood,
// level, to the north wall.
TEST(JeepDrive, AGuardInItsPathIsRunOver)
{
	const demo_level::NavPlan &post = demo_level::nav_points[demo_level::guards[0].nav_point];
	std::vector<DriveFrame> frames;
	ASSERT_NO_FATAL_FAILURE(drive({post.pos[0], 1, post.pos[2] - 12.0f}, 0.0f, &frames, "jeep_guard.png"));
	expect_level(frames);
	// (He is deleted some time after his death: his life reads 0 then.)
	float least = frames.front().guard_life;
	for (const DriveFrame &f : frames)
		least = std::min(least, f.guard_life);
	EXPECT_GT(frames.front().guard_life, 0.0f) << "the guard alive at the start";
	EXPECT_LT(least, -1000.0f) << "squashed";
	EXPECT_GT(frames.back().pos.z, post.pos[2] + 1.0f) << "the jeep drove on past where he stood";
	for (const DriveFrame &f : frames)
		if (f.guard_life <= 0.0f) {
			printf("run over at frame %d, the jeep at z %.2f; it ended at z %.2f\n", f.frame, f.pos.z,
			       frames.back().pos.z);
			break;
		}
}

// The hall's walls carved first by the player's pistol, a round at each of a
// few points about chest height (each round digs a crater into the rock
// behind the wall), then the jeep driven into the rough wall, W held: it is
// pushed back as by a flat wall, stays level and slides along the wall, where
// it used to climb the craters' leaning faces, and, held at them, tip onto
// its side. Each row of the table is a test of its own.
struct Corner {
	const char *name;
	std::vector<Vector3> carve;
	Vector3 start;
	float heading;
	// Run in the sanitizer build too: the corner's walls are met there by
	// the north-west corner's row of the held jeep.
	bool sanitized;
};
const Corner corner_rows[] = {
	{"AtThirtyDegreesIntoTheCarvedNorthWall",
	 {{-2.6f, 1.2f, 44.0f}, {-1.4f, 1.6f, 44.0f}, {-2.2f, 1.9f, 44.0f}, {-3.2f, 1.3f, 44.0f}, {-1.8f, 1.4f, 44.0f},
	  {-0.8f, 1.3f, 44.0f}},
	 {1.0f, 1, 37.5f},
	 -30.0f,
	 true},
	{"IntoTheCarvedNorthWestCorner",
	 {{-7.6f, 1.3f, 44.0f}, {-8.0f, 1.6f, 43.4f}, {-6.8f, 1.5f, 44.0f}, {-8.0f, 1.2f, 42.4f}, {-7.2f, 1.9f, 44.0f}},
	 {-3.0f, 1, 39},
	 -45.0f,
	 false},
};

class JeepIntoACarvedWall : public ::testing::TestWithParam<Corner> {};

TEST_P(JeepIntoACarvedWall, ItStaysLevel)
{
	const Corner &c = GetParam();
#ifdef BC_SANITIZED
	if (!c.sanitized)
		GTEST_SKIP() << e2e::SANITIZED_ROWS_COVER_IT;
#endif
	std::vector<DriveFrame> frames;
	ASSERT_NO_FATAL_FAILURE(drive(c.start, c.heading, &frames, "", c.carve));
	ASSERT_GE(frames.front().craters, int(c.carve.size())) << "a crater for each round";
	expect_level(frames);
	// It came to the carved wall and stayed in the hall.
	const DriveFrame &e = frames.back();
	EXPECT_LT(std::min(e.pos.z - hall_box.lo[2], hall_box.hi[2] - e.pos.z), 2.5f) << "at the wall";
	EXPECT_GT(e.pos.x, hall_box.lo[0]);
	printf("%s: ended at %.2f %.2f %.2f\n", c.name, e.pos.x, e.pos.y, e.pos.z);
}

INSTANTIATE_TEST_SUITE_P(HallWalls, JeepIntoACarvedWall, ::testing::ValuesIn(corner_rows),
			 [](const ::testing::TestParamInfo<Corner> &i) { return std::string(i.param.name); });

// Held into what stops it, W held all along (without the guards): the
// hall's north-west and north-east corners for 15 seconds, and the barrel in
// its south-east corner at a slant and head on. The jeep stays level and
// alive, stops against it or slides on along it, and never claims a speed it
// does not make: held there, it used to build up speed without moving, up to
// 7.5 m/s into the north-west corner, until at about 11 s it reared up the
// corner and rolled onto its side, where its downward speed grew until the
// jeep was destroyed and the player with it; in the north-east corner it
// banked over; it rode up onto the barrel and tipped over. Out of the
// north-west corner the use key lets the player out. A row of the table is a
// test of its own, so that each takes its share of a parallel run.
struct Held {
	const char *name;
	Vector3 start;
	float heading;
	// What it is driven into.
	Vector3 at;
	int frames;
	bool leave;
	// Run in the sanitizer build too: a row that runs the same code as
	// another at the same length is judged in the optimised build only.
	bool sanitized;
};

// The barrel of the hall's south-east corner.
Vector3 the_barrel()
{
	for (const demo_clutter::Placement &c : demo_clutter::placements)
		if (!strcmp(c.class_name, demo_clutter::BARREL_CLASS))
			return {c.pos[0], 0.0f, c.pos[2]};
	return {0, 0, 0};
}

const Vector3 held_barrel = the_barrel();
const Held held_rows[] = {
	{"FifteenSecondsIntoTheNorthWestCornerThenOut", {-2, 1, 38}, -45.0f, {hall_box.lo[0], 0, hall_box.hi[2]}, 900,
	 true, true},
	// Two walls met in the steps of 15 s held, as in the north-west corner.
	{"FifteenSecondsIntoTheNorthEastCorner", {10, 1, 38}, 45.0f, {hall_box.hi[0], 0, hall_box.hi[2]}, 900, false,
	 false},
	{"IntoTheBarrelAtASlant", {held_barrel.x - 3.6f, 1, held_barrel.z + 3.6f}, 135.0f, held_barrel, 420, false,
	 true},
	{"IntoTheBarrelHeadOn", {held_barrel.x, 1, held_barrel.z + 6.1f}, 180.0f, held_barrel, 420, false, true},
};

class JeepHeld : public ::testing::TestWithParam<Held> {};

TEST_P(JeepHeld, ItStaysLevelAndStops)
{
	const Held &h = GetParam();
#ifdef BC_SANITIZED
	// The north-west corner's row takes the same code through the
	// sanitizers; this row's own outcome is judged in the optimised build.
	if (!h.sanitized)
		GTEST_SKIP() << "the north-west corner covers it under the sanitizers";
#endif
	// Half a second.
	constexpr size_t HELD_FRAMES = 30;
	std::vector<DriveFrame> frames;
	ASSERT_NO_FATAL_FAILURE(drive(h.start, h.heading, &frames, "", {}, h.frames, h.leave, true));
	std::vector<DriveFrame> seated;
	for (const DriveFrame &f : frames)
		if (f.frame <= DRIVE_FROM + h.frames)
			seated.push_back(f);
	expect_level(seated);
	// Where it stood still for half a second, its speed.
	float held = 0.0f, nearest = 1e9f;
	for (size_t i = 0; i < seated.size(); i++) {
		Vector3 to = h.at - seated[i].pos;
		to.y = 0.0f;
		nearest = std::min(nearest, to.length());
		if (i >= HELD_FRAMES && (seated[i].pos - seated[i - HELD_FRAMES].pos).length() < 0.05f)
			held = std::max(held, seated[i].vel.length());
	}
	EXPECT_LT(nearest, 3.5f) << "metres from what it was driven into";
	EXPECT_LT(held, 1.0f) << "m/s of speed, standing still";
	// Neither the jeep nor its driver is hurt.
	const DriveFrame &last = seated.back();
	EXPECT_EQ(last.jeep_life, seated.front().jeep_life) << "the jeep's armour";
	EXPECT_EQ(last.life, seated.front().life) << "the player's life";
	if (h.leave) {
		EXPECT_EQ(frames.back().seated, 0) << "the use key let him out";
		EXPECT_LT(frames.back().height, 1.0f) << "his height: on the floor";
		EXPECT_EQ(frames.back().life, seated.front().life);
	}
	printf("%s: ended %.2f m from it, up to %.2f m/s standing still\n", h.name, nearest, held);
}

INSTANTIATE_TEST_SUITE_P(HallCornersAndBarrel, JeepHeld, ::testing::ValuesIn(held_rows),
			 [](const ::testing::TestParamInfo<Held> &i) { return std::string(i.param.name); });


// Leaving the jeep pressed against a wall. The jeep stands with one side a
// hand's width from the hall's west wall, or is driven into it head on or
// backing; the player gets in by the use key and out by it again.
struct Leave {
	Vector3 jeep = {0, 0, 0};
	float heading = 0.0f;
	Vector3 stand = {0, 0, 0};
	// Frames of W (or S when negative) held before the use key lets him out.
	int drive = 0;
};
Leave leave_case;
int leave_frames = 0;
FILE *leave_trace = nullptr;
constexpr int LEAVE_SEAT_AT = 12, LEAVE_DRIVE_FROM = 30, LEAVE_SETTLE = 120;

int leave_frame()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&leave_frames);
	Entity *body = e2e::local_body();
	Entity *v = the_jeep();
	if (!body || !v)
		return ran;
	const Leave &c = leave_case;
	if (frame <= 10) {
		place_jeep(v, c.jeep, c.heading * DEG);
		place_facing(body, c.stand, c.jeep);
		return ran;
	}
	const SDL_Scancode drive_key = c.drive < 0 ? SDL_SCANCODE_S : SDL_SCANCODE_W;
	const int out_at = LEAVE_DRIVE_FROM + std::abs(c.drive) + 30;
	if (frame == LEAVE_SEAT_AT || frame == out_at)
		push_key(SDL_SCANCODE_RETURN, true);
	else if (frame == LEAVE_SEAT_AT + 2 || frame == out_at + 2)
		push_key(SDL_SCANCODE_RETURN, false);
	else if (c.drive != 0 && frame == LEAVE_DRIVE_FROM)
		push_key(drive_key, true);
	else if (c.drive != 0 && frame == LEAVE_DRIVE_FROM + std::abs(c.drive))
		push_key(drive_key, false);
	if (frame == out_at - 1 || frame == out_at + LEAVE_SETTLE) {
		// Seated, the body's place in the jeep's own axes, its height over
		// the floor, and the jeep's up axis.
		const Vector3 local = (body->pos - v->pos).rotated(v->orient);
		fprintf(leave_trace, "%d %f %f %f %f %f %f\n", body->host_handle == v->handle ? 1 : 0, local.x, local.y,
			local.z, body->pos.y, v->orient.uvec.y, body->pos.x);
	}
	if (frame == out_at + LEAVE_SETTLE)
		e2e::close_trace_and_quit(&leave_trace);
	return ran;
}

// Against the west wall on each side: the use key lets him out on the floor
// beside the jeep, clear of its body and on the hall's side of the wall;
// never onto its roof (he was put on top of it) nor into the wall. Where
// walls close on both sides, in the corridor or driven nose first into a
// corner, he gets out behind it (he used to stay in: the spots ahead and
// behind lay inside its body, which reaches past its radius). Each row of the
// table is a test of its own.
struct Side {
	const char *name;
	Leave c;
	// Run in the sanitizer build too: a side to the wall, and walls on both
	// sides.
	bool sanitized;
};
const float west_wall = hall_box.lo[0];
const Side side_rows[] = {
	// Its left side, the driver's door, to the wall: heading north.
	{"TheDriversSideToTheWall", {{west_wall + 1.15f, 1, 34}, 0.0f, {west_wall + 2.7f, 1, 34}, 0}, true},
	{"TheRightSideToTheWall", {{west_wall + 1.15f, 1, 34}, 180.0f, {west_wall + 3.5f, 1, 34}, 0}, false},
	{"DrivenIntoTheWallHeadOn", {{west_wall + 6.0f, 1, 34}, -90.0f, {west_wall + 6.0f, 1, 36.2f}, 60}, false},
	{"BackedIntoTheWall", {{west_wall + 6.0f, 1, 34}, 90.0f, {west_wall + 6.0f, 1, 31.8f}, -60}, false},
	{"InTheCorridor", {{4, 1, 14}, 0.0f, {4, 1, 11.6f}, 0}, false},
	{"DrivenNoseFirstIntoTheNorthWestCorner", {{6, 1, 28}, -45.0f, {4.9f, 1, 26.9f}, 600}, true},
};

class JeepLeftAgainstAWall : public ::testing::TestWithParam<Side> {};

TEST_P(JeepLeftAgainstAWall, ThePlayerStandsOnTheFloorBesideIt)
{
	const Side &s = GetParam();
#ifdef BC_SANITIZED
	if (!s.sanitized)
		GTEST_SKIP() << e2e::SANITIZED_ROWS_COVER_IT;
#endif
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, leave_frame, {"-level", "demo01"}, 120000, [&] {
		e2e::seeded<1>();
		leave_case = s.c;
		leave_frames = 0;
		leave_trace = e2e::open_trace("leave.txt");
	}));
	const std::string text = folder.read("leave.txt");
	int seated[2] = {-1, -1};
	float x[2], y[2], z[2], height[2], up[2], world_x[2];
	ASSERT_EQ(sscanf(text.c_str(), "%d %f %f %f %f %f %f %d %f %f %f %f %f %f", &seated[0], &x[0], &y[0], &z[0],
			 &height[0], &up[0], &world_x[0], &seated[1], &x[1], &y[1], &z[1], &height[1], &up[1], &world_x[1]),
		  14)
		<< text;
	EXPECT_EQ(seated[0], 1) << "in the driver's seat";
	EXPECT_GT(up[1], 0.99f) << "the jeep stayed upright";
	EXPECT_EQ(seated[1], 0) << "out of the jeep";
	// Clear of its body (1.8 wide, 3.6 long) by more than his own width,
	// standing on the hall's floor (not on the jeep's roof), on the hall's
	// side of the wall.
	EXPECT_TRUE(std::fabs(x[1]) > 1.2f || std::fabs(z[1]) > 2.0f) << "beside the jeep: " << x[1] << " " << z[1];
	EXPECT_LT(height[1], 1.0f) << "his height: on the floor, not the roof";
	EXPECT_GT(world_x[1], west_wall + 0.4f) << "not in the wall";
	printf("%s: out at %.2f %.2f %.2f of the jeep, height %.2f\n", s.name, x[1], y[1], z[1], height[1]);
}

INSTANTIATE_TEST_SUITE_P(HallWestWall, JeepLeftAgainstAWall, ::testing::ValuesIn(side_rows),
			 [](const ::testing::TestParamInfo<Side> &i) { return std::string(i.param.name); });


int hitch_frames = 0;
FILE *hitch_trace = nullptr;
// Whether the frames before the level's first are slow, and how far the
// jeep is lifted (and woken) at the second frame.
bool hitch_slow = false;
float hitch_lift = 0.0f;
constexpr int HITCH_FRAMES = 150;

// The heights of an upright vehicle over a floor at which its springs are
// pressed right in, and at which their push carries its weight: where the
// springs' probes (half a sphere's radius, from half a radius below its
// middle, reaching the spring's length down) meet the floor.
void spring_heights(const Entity *v, float floor, float *pressed, float *carried)
{
	const PhysicsInfo &p = v->physics;
	auto push = [&](float y) {
		float sum = 0.0f;
		for (int i = 0; i < p.spheres.count; i++) {
			const CollisionSphere &c = p.spheres.data[i];
			if (c.spring_constant > 0.0f)
				sum += (1.0f - std::clamp((y + c.centre.y - c.radius - floor) / c.spring_length, 0.0f, 1.0f)) *
				       c.spring_constant;
		}
		return sum;
	};
	*pressed = 1e9f;
	for (int i = 0; i < p.spheres.count; i++)
		if (p.spheres.data[i].spring_constant > 0.0f)
			*pressed = std::min(*pressed, floor + p.spheres.data[i].radius - p.spheres.data[i].centre.y);
	float lo = *pressed, hi = *pressed + 10.0f;
	for (int i = 0; i < 40; i++) {
		const float mid = 0.5f * (lo + hi);
		(push(mid) >= physics_get_gravity() ? lo : hi) = mid;
	}
	*carried = lo;
}

// With hitch_slow each frame before the level's first takes longer than the
// game lets a frame last, so the first in-game frame is as long as it may be
// (a slow load). The game runs on the test's clock from its start (seeded),
// so that clock is what the frame takes longer on. First the jeep's spring
// heights over the hall's floor, then each frame its height and whether it
// sleeps.
int hitch_frame()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME) {
		if (hitch_slow)
			FakeClock::advance_ms(300);
		return ran;
	}
	const int frame = e2e::count_frame(&hitch_frames);
	Entity *v = the_jeep();
	if (!v)
		return ran;
	if (frame == 1) {
		float pressed, carried;
		spring_heights(v, float(demo_level::rooms[demo_level::HALL].box.lo[1]), &pressed, &carried);
		fprintf(hitch_trace, "%f %f\n", pressed, carried);
	}
	if (hitch_lift > 0.0f && frame == 2) {
		place_jeep(v, v->pos + Vector3{0, hitch_lift, 0}, v->orient);
		v->physics.flags |= PF_AWAKE;
	}
	fprintf(hitch_trace, "%d %f %d\n", frame, v->pos.y, physics_is_awake(&v->physics) ? 1 : 0);
	if (frame == HITCH_FRAMES)
		e2e::close_trace_and_quit(&hitch_trace);
	return ran;
}

// The jeep's spring heights, its highest and last heights and whether it
// sleeps at the end.
struct Hitch {
	float pressed = 0.0f, carried = 0.0f;
	float top = -1e9f, end = 0.0f;
	int awake = 1;
};

void start_level(bool slow, float lift, Hitch *out)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, hitch_frame, {"-level", "demo01"}, 120000, [slow, lift] {
		e2e::seeded<1>();
		hitch_slow = slow;
		hitch_lift = lift;
		hitch_frames = 0;
		hitch_trace = e2e::open_trace("hitch.txt");
	}));
	const std::string text = folder.read("hitch.txt");
	ASSERT_EQ(sscanf(text.c_str(), "%f %f", &out->pressed, &out->carried), 2) << text;
	int frame = 0, lines = 0;
	for (const char *at = strchr(text.c_str(), '\n');
	     at && sscanf(++at, "%d %f %d", &frame, &out->end, &out->awake) == 3; at = strchr(at, '\n'), lines++)
		out->top = std::max(out->top, out->end);
	ASSERT_EQ(lines, HITCH_FRAMES) << text;
}

// The empty jeep, however it starts, comes to rest and sleeps on its
// springs: no higher than where they carry its weight, no lower than where
// they are pressed right in. Bounced up by a long first frame, or lifted and
// let go, it comes back down. It used to stop wherever it was slow, and
// hang in the air for good: as it rose from the long frame; lifted a little,
// at once, on springs that barely reached the floor; lifted a metre, on the
// ground its springs had found the frame before. Each start of the table is
// a test of its own.
struct Start {
	const char *name;
	bool slow;
	float lift;
	// Run in the sanitizer build too: the long first frame and the metre's
	// lift.
	bool sanitized;
};
const Start start_rows[] = {
	{"AnOrdinaryStart", false, 0.0f, false},
	{"ASlowStart", true, 0.0f, true},
	{"LiftedAFifthOfAMetre", false, 0.2f, false},
	{"LiftedAMetre", false, 1.0f, true},
};

class JeepBounced : public ::testing::TestWithParam<Start> {};

TEST_P(JeepBounced, OffItsSpringsItComesBackDown)
{
	const Start &c = GetParam();
#ifdef BC_SANITIZED
	if (!c.sanitized)
		GTEST_SKIP() << e2e::SANITIZED_ROWS_COVER_IT;
#endif
	Hitch h;
	ASSERT_NO_FATAL_FAILURE(start_level(c.slow, c.lift, &h));
	printf("%s: highest %.3f, at the end %.3f; its springs carry it at %.3f, pressed right in at %.3f\n", c.name,
	       h.top, h.end, h.carried, h.pressed);
	if (c.slow || c.lift > 0.0f) {
		EXPECT_GT(h.top, h.carried + 0.05f) << "it left its rest";
	}
	EXPECT_LE(h.end, h.carried + 0.02f) << "back down on its springs";
	EXPECT_GE(h.end, h.pressed - 0.05f) << "not into the floor";
	EXPECT_EQ(h.awake, 0) << "asleep at rest";
}

INSTANTIATE_TEST_SUITE_P(LongFrameAndLifts, JeepBounced, ::testing::ValuesIn(start_rows),
			 [](const ::testing::TestParamInfo<Start> &i) { return std::string(i.param.name); });

} // namespace
