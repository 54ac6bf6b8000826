// The use key on the demo level, pressed through the window's event queue:
// the player stands beside the hall's jeep, looking at its driver's door,
// presses use and sits in the driver's seat (the camera shows the body in the
// seat), presses it again and stands beside the jeep. At the back room's bomb
// switch the use key opens the bomb panel. From every side of the jeep the use
// key seats the player where the use key lets him out again, and out of a jeep
// resting tilted he gets onto the floor beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/hud/bombdefuse.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/jeep_place.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {


int frames_in_game = 0;
FILE *trace_file = nullptr;
bool bomb_scenario = false;
bool drive_scenario = false;


void press_use(int frame, int down_at)
{
	if (frame == down_at)
		push_key(SDL_SCANCODE_RETURN, true);
	else if (frame == down_at + 2)
		push_key(SDL_SCANCODE_RETURN, false);
}

void jeep_frame(int frame)
{
	Entity *e = e2e::local_body();
	Entity *v = jeep_place::the_jeep();
	if (!e || !v)
		return;
	if (frame <= 10) {
		// Two metres west of the jeep, level with its driver's seat.
		jeep_place::place_facing(e, v->pos + Vector3{-2.2f, 0.2f, 0.2f}, v->pos + Vector3{-0.45f, 0.5f, 0.2f});
		return;
	}
	press_use(frame, 12);
	press_use(frame, 40);
	// In the driver's seat: the cockpit's picture.
	if (frame == 30)
		gr_screenshot("jeep_seat", false, 0);
	const Entity *view = player_get_view_entity(player_local);
	if (trace_file && (frame == 30 || frame == 43))
		fprintf(trace_file, "%d %d %d %d %d %d %d %f %f %f %f %f %f %f\n", frame, e->host_handle == v->handle,
			e->host_prop, v->num_seats > 0 ? v->seats[0].point : -2, view == e,
			v->num_seats > 0 && v->seats[0].rider == e->handle, player_shows_fpgun(player_local), e->pos.x,
			e->pos.y, e->pos.z, v->pos.x, v->pos.y, v->pos.z, v->physics.radius);
}

// In the driver's seat: forward for a while, a long turn to the right, then
// straight on until a wall stops the jeep; then the use key lets him out.
// Each frame notes where the jeep is and whether its impact sound plays; at
// the end, which way he and the jeep face.
constexpr int DRIVE_FROM = 30, TURN_FROM = 80, TURN_TO = 100, DRIVE_TO = 420, DRIVE_LEAVE = 440, DRIVE_LAST = 500;
Vector3 drive_start = {0, 0, 0};
float drive_farthest = 0.0f, drive_heading[2] = {0, 0};
int drive_seated = 0, drive_impacts = 0;
bool drive_quiet_before = false;

void drive_frame(int frame)
{
	Entity *e = e2e::local_body();
	Entity *v = jeep_place::the_jeep();
	if (!e || !v)
		return;
	if (frame <= 10) {
		jeep_place::place_facing(e, v->pos + Vector3{-2.2f, 0.2f, 0.2f}, v->pos + Vector3{-0.45f, 0.5f, 0.2f});
		return;
	}
	press_use(frame, 12);
	if (frame == DRIVE_FROM) {
		drive_start = v->pos;
		drive_heading[0] = std::atan2(v->orient.fvec.x, v->orient.fvec.z);
		drive_seated = e->host_handle == v->handle;
		drive_quiet_before = v->impact_sound < 0;
		push_key(SDL_SCANCODE_W, true);
	}
	if (frame == TURN_FROM || frame == TURN_TO)
		push_key(SDL_SCANCODE_KP_6, frame == TURN_FROM); // turn right
	if (frame == TURN_TO + 1)
		drive_heading[1] = std::atan2(v->orient.fvec.x, v->orient.fvec.z);
	if (frame > DRIVE_FROM) {
		drive_farthest = std::max(drive_farthest, (v->pos - drive_start).length());
		drive_impacts += v->impact_sound >= 0 ? 1 : 0;
	}
	if (frame == DRIVE_TO)
		push_key(SDL_SCANCODE_W, false);
	press_use(frame, DRIVE_LEAVE);
	if (frame == DRIVE_LAST && trace_file)
		fprintf(trace_file, "%d %d %f %f %f %f %f %d %f %f\n", drive_seated, drive_quiet_before ? drive_impacts : -1,
			drive_farthest, (v->pos - drive_start).length(), drive_heading[0], drive_heading[1], v->pos.x,
			e->host_handle == v->handle ? 1 : 0, std::atan2(v->orient.fvec.x, v->orient.fvec.z),
			std::atan2(e->eye_orient.fvec.x, e->eye_orient.fvec.z));
}

// Every side of the jeep in turn: the player stands there facing the jeep's
// middle, presses use, and presses it again a moment later. Each approach
// notes whether he sat in the jeep (and in which seat) and whether the second
// press let him out again.
struct Approach {
	const char *side;
	Vector3 offset; // in the jeep's frame
};
constexpr Approach approaches[] = {
	{"driver's door", {-2.2f, 0.2f, 0.2f}},
	{"behind, where a gunner would sit", {0.45f, 0.2f, -2.3f}},
	{"the other side", {1.6f, 0.2f, 0.2f}},
	{"in front", {0.0f, 0.2f, 2.8f}},
};
constexpr int APPROACH_FRAMES = 70;
bool seats_scenario = false;

void seats_frame(int frame)
{
	Entity *e = e2e::local_body();
	Entity *v = jeep_place::the_jeep();
	if (!e || !v || frame < 10)
		return;
	const int k = (frame - 10) / APPROACH_FRAMES, at = (frame - 10) % APPROACH_FRAMES;
	if (k >= (int)std::size(approaches))
		return;
	if (at < 6)
		jeep_place::place_facing(e, v->pos + approaches[k].offset.unrotated(v->orient), v->pos);
	press_use(at, 8);
	press_use(at, 36);
	static int seated = 0, seat = -1;
	if (at == 30) {
		seated = e->host_handle == v->handle;
		seat = -1;
		for (int i = 0; i < v->num_seats; i++)
			seat = v->seats[i].rider == e->handle ? i : seat;
	}
	if (at == 60 && trace_file)
		fprintf(trace_file, "%d %d %d %d %d\n", k, seated, seat, e->host_handle == v->handle ? 1 : 0, v->num_seats);
}

// A jeep resting tilted (on the lift, on a prop): the jeep is held in a pose
// rolled or pitched by 30 degrees, its low edge on the hall's floor; the player
// walks up to its driver's door (standing on the floor first, which gives his
// standing height), gets in and out by the use key, and the jeep stays held
// while he comes to rest.
struct Tilt {
	const char *what;
	// Degrees the jeep (heading north) is rolled, its left (the driver's)
	// side up, and pitched, its nose up; the height of its middle over the
	// floor with its lowest corner on it.
	float roll, pitch, height;
};
constexpr Tilt tilts[] = {
	{"the driver's side raised 30 degrees", 30.0f, 0.0f, 1.11f},
	{"the driver's side lowered 30 degrees", -30.0f, 0.0f, 1.11f},
	{"the driver's side raised 50 degrees", 50.0f, 0.0f, 1.22f},
	{"the driver's side lowered 50 degrees", -50.0f, 0.0f, 1.22f},
	{"its nose raised 30 degrees", 0.0f, 30.0f, 1.51f},
};
constexpr int TILT_IN = 60, TILT_OUT = 90, TILT_LAST = 210;
int tilt_case = -1;

Matrix3 tilted(const Tilt &t)
{
	constexpr float deg = 3.14159265f / 180.0f;
	const float sr = std::sin(t.roll * deg), cr = std::cos(t.roll * deg);
	const float sp = std::sin(t.pitch * deg), cp = std::cos(t.pitch * deg);
	if (t.pitch != 0.0f)
		return Matrix3({1, 0, 0}, {0, cp, -sp}, {0, sp, cp});
	return Matrix3({cr, -sr, 0}, {sr, cr, 0}, {0, 0, 1});
}

void tilt_frame(int frame)
{
	Entity *e = e2e::local_body();
	Entity *v = jeep_place::the_jeep();
	if (!e || !v || tilt_case < 0)
		return;
	const Tilt &t = tilts[tilt_case];
	const Matrix3 m = tilted(t);
	const Vector3 at = {6.0f, t.height, 27.0f};
	jeep_place::place_jeep(v, at, m);
	v->physics.vel = v->physics.rot_vel = v->physics.ang_momentum = {0, 0, 0};
	// Two metres left of the driver's seat, level, facing it.
	const Vector3 seat = at + Vector3{-0.45f, 0.5f, 0.2f}.unrotated(m);
	if (frame <= 10)
		jeep_place::place_facing(e, {seat.x - 2.2f, 1.0f, seat.z}, seat);
	press_use(frame, TILT_IN);
	press_use(frame, TILT_OUT);
	if (trace_file && (frame == TILT_IN - 1 || frame == TILT_OUT - 1 || frame == TILT_LAST)) {
		// Where he is from the jeep, across and along its heading on the floor.
		const Vector3 d = e->pos - v->pos;
		fprintf(trace_file, "%d %d %f %f %f\n", frame, e->host_handle == v->handle ? 1 : 0, e->pos.y, std::fabs(d.x),
			std::fabs(d.z));
	}
}

// Standing in the start room switch's use trigger, facing the switch: the
// picture shows the switch and the use key's brackets round it.
bool brackets_scenario = false;

void brackets_frame(int frame)
{
	Entity *e = e2e::local_body();
	if (!e)
		return;
	const Vector3 sw = {demo_level::START_SWITCH_POS[0], demo_level::START_SWITCH_POS[1],
			    demo_level::START_SWITCH_POS[2]};
	if (frame <= 10)
		jeep_place::place_facing(e, {sw.x, 1.0f, sw.z - 1.35f}, sw);
	if (frame == 30)
		gr_screenshot("switch_brackets", false, 0);
}

void bomb_frame(int frame)
{
	Entity *e = e2e::local_body();
	if (!e)
		return;
	const Vector3 sw = {demo_level::BOMB_SWITCH_POS[0], demo_level::BOMB_SWITCH_POS[1], demo_level::BOMB_SWITCH_POS[2]};
	const Vector3 at = {demo_level::BOMB_TRIGGER_POS[0], demo_level::BOMB_TRIGGER_POS[1],
			    demo_level::BOMB_TRIGGER_POS[2]};
	if (frame <= 10) {
		jeep_place::place_facing(e, at, sw);
		return;
	}
	press_use(frame, 12);
}

// The bomb panel played to its end: the arrows of both rows entered on the
// arrow keys (the test reads the rows the panel drew), then the states the
// game passes through noted until the main menu is back.
bool defuse_scenario = false;
int defuse_frames = 0, defuse_arrows = 0, defuse_last_state = -1;

void defuse_frame(int state)
{
	// Game time goes on outside the level too (the panel's door and clock,
	// the credits' fade).
	defuse_frames++;
	FakeClock::now += e2e::GAME_FRAME_US;
	if (state != defuse_last_state && trace_file)
		fprintf(trace_file, "%d\n", state);
	defuse_last_state = state;
	if (state == GS_BOMB_DEFUSE && defuse_frames % 6 == 0 && defuse_arrows < BOMB_SEQ_A + BOMB_SEQ_B) {
		const BombDefuse &b = bombdefuse_state();
		if (b.door_opening && b.door < BOMB_DOOR_OPEN)
			return;
		const int d = defuse_arrows < BOMB_SEQ_A ? b.seq_a[defuse_arrows] : b.seq_b[defuse_arrows - BOMB_SEQ_A];
		const SDL_Scancode keys[4] = {SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_DOWN};
		push_tap(keys[d]);
		defuse_arrows++;
	}
	// The credits roll past their fade-in; Esc ends them.
	static int credits_frames = 0;
	if (state == GS_CREDITS && ++credits_frames == 90)
		push_tap(SDL_SCANCODE_ESCAPE);
	if (state == GS_MAIN_MENU && defuse_arrows > 0)
		e2e::close_trace_and_quit(&trace_file);
}

int use_then_quit()
{
	const int ran = gamestate_process();
	const int state = gamestate_current();
	if (defuse_scenario && frames_in_game > 12 && state != GS_IN_GAME) {
		defuse_frame(state);
		return ran;
	}
	if (bomb_scenario && frames_in_game > 12 && state != GS_IN_GAME && trace_file) {
		fprintf(trace_file, "state %d\n", state);
		e2e::close_trace_and_quit(&trace_file);
		return ran;
	}
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = e2e::count_frame(&frames_in_game);
	if (bomb_scenario || defuse_scenario)
		bomb_frame(frame);
	else if (drive_scenario)
		drive_frame(frame);
	else if (seats_scenario)
		seats_frame(frame);
	else if (brackets_scenario)
		brackets_frame(frame);
	else if (tilt_case >= 0)
		tilt_frame(frame);
	else
		jeep_frame(frame);
	const int last = drive_scenario	     ? DRIVE_LAST
			 : seats_scenario    ? 10 + APPROACH_FRAMES * (int)std::size(approaches)
			 : brackets_scenario ? 31
			 : tilt_case >= 0    ? TILT_LAST
					     : 90;
	if (frame == last)
		e2e::close_trace_and_quit(&trace_file);
	return ran;
}

std::string run(TempDir &folder, bool bomb, bool drive = false, bool seats = false, bool brackets = false)
{
	bomb_scenario = bomb;
	drive_scenario = drive;
	seats_scenario = seats;
	brackets_scenario = brackets;
	const ::testing::AssertionResult played = e2e::play_to_end(folder, use_then_quit, {"-level", "demo01"}, 120000,
								   [] { trace_file = e2e::open_trace("use.txt"); });
	return played ? "" : played.message();
}

TEST(DemoUseKey, EntersAndLeavesTheJeep)
{
	TempDir folder;
	ASSERT_EQ(run(folder, false), "");
	std::ifstream in(folder.file("use.txt"));
	int frame, seated, prop, driver_point, view_is_body, in_seat, fpgun;
	float x, y, z, vx, vy, vz, radius;
	auto read = [&]() {
		std::string line;
		return std::getline(in, line) &&
		       sscanf(line.c_str(), "%d %d %d %d %d %d %d %f %f %f %f %f %f %f", &frame, &seated, &prop,
			      &driver_point, &view_is_body, &in_seat, &fpgun, &x, &y, &z, &vx, &vy, &vz, &radius) == 14;
	};
	ASSERT_TRUE(read()) << "a line after the first press";
	EXPECT_EQ(frame, 30);
	EXPECT_EQ(seated, 1) << "the body rides the jeep";
	EXPECT_EQ(prop, driver_point) << "in the driver's seat";
	EXPECT_EQ(in_seat, 1);
	EXPECT_EQ(view_is_body, 1) << "the camera shows the driver's own eye";
	EXPECT_EQ(fpgun, 0) << "the cockpit, not the gun";
	// The jeep's dashboard below the view: its armour gauge (left) full (a
	// bright green bar) at the jeep's full life, and its ammunition gauge
	// (right) empty. The demo jeep has no gunner's seat, and a jeep's gun
	// fires from there alone; the gauge showed the 500 rounds of a gun the
	// driver could never fire, which this test took for right until then.
	e2e::Shot seat;
	ASSERT_TRUE(e2e::read_shot(folder, "jeep_seat.tga", &seat, "jeep_cockpit.png"));
	int green[2] = {0, 0};
	for (int y = seat.h * 2 / 3; y < seat.h; y++)
		for (int x = 0; x < seat.w; x++) {
			int r, g, b;
			seat.at(x, y, &r, &g, &b);
			green[x >= seat.w / 2] += g > 180 && r < 100 && b < 100;
		}
	EXPECT_GT(green[0], 500) << "the armour gauge of the cockpit";
	EXPECT_LT(green[1], 20) << "no rounds on the ammunition gauge of the cockpit";
	ASSERT_TRUE(read()) << "a line after the second press";
	EXPECT_EQ(frame, 43);
	EXPECT_EQ(seated, 0) << "out of the jeep";
	EXPECT_EQ(in_seat, 0);
	EXPECT_EQ(fpgun, 1);
	// Out at one of the spots beside it: the jeep's radius away from where it stands.
	const float dx = x - vx, dy = y - vy, dz = z - vz;
	EXPECT_GT(radius, 1.0f) << "the jeep's spheres";
	EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), radius * 0.9f) << "beside the jeep";
	printf("got out at %.2f %.2f %.2f, jeep at %.2f %.2f %.2f, radius %.2f\n", x, y, z, vx, vy, vz, radius);
}

// Wherever the player stands by the jeep, the use key puts him in a seat he
// can leave with the use key again.
TEST(DemoUseKey, EverySeatTheJeepOffersCanBeLeft)
{
	TempDir folder;
	ASSERT_EQ(run(folder, false, false, true), "");
	std::ifstream in(folder.file("use.txt"));
	std::string line;
	int lines = 0, seated_at_door = 0;
	while (std::getline(in, line)) {
		int k = -1, seated = 0, seat = -1, still_in = 1, seats = 0;
		ASSERT_EQ(sscanf(line.c_str(), "%d %d %d %d %d", &k, &seated, &seat, &still_in, &seats), 5) << line;
		ASSERT_GE(k, 0);
		ASSERT_LT(k, (int)std::size(approaches));
		SCOPED_TRACE(approaches[k].side);
		printf("%s: %s\n", approaches[k].side, seated ? "seated, then out" : "no seat in reach");
		EXPECT_EQ(seats, 1) << "the driver's seat only";
		if (seated) {
			EXPECT_EQ(seat, 0) << "in the driver's seat";
		}
		EXPECT_EQ(still_in, 0) << "the use key lets him out";
		seated_at_door += k == 0 && seated;
		lines++;
	}
	EXPECT_EQ(lines, (int)std::size(approaches));
	EXPECT_EQ(seated_at_door, 1) << "the driver's door seats him";
}

// The green brackets frame the switch: their box's middle is the plate's
// middle (they were drawn below it while the switch's mesh stood above its
// place).
TEST(DemoUseKey, TheBracketsFrameTheSwitch)
{
	TempDir folder;
	ASSERT_EQ(run(folder, false, false, false, true), "");
	e2e::Shot shot;
	ASSERT_TRUE(e2e::read_shot(folder, "switch_brackets.tga", &shot, "demo_switch_brackets.png"));
	// The brackets: bright green laid over the stone. The plate: grey, left of
	// the gun in the middle of the picture (the wall's stone is brown).
	int box[2][4] = {{shot.w, shot.h, -1, -1}, {shot.w, shot.h, -1, -1}};
	auto grow = [&](int k, int x, int y) {
		box[k][0] = std::min(box[k][0], x), box[k][1] = std::min(box[k][1], y);
		box[k][2] = std::max(box[k][2], x), box[k][3] = std::max(box[k][3], y);
	};
	for (int y = shot.h / 4; y < shot.h * 3 / 4; y++)
		for (int x = shot.w / 4; x < shot.w * 7 / 12; x++) {
			int r, g, b;
			shot.at(x, y, &r, &g, &b);
			if (g >= 200 && g > r + 50 && g > b + 80)
				grow(0, x, y);
			else if (std::max({r, g, b}) - std::min({r, g, b}) < 16 && r < 140)
				grow(1, x, y);
		}
	ASSERT_GE(box[0][2], 0) << "brackets on the picture";
	ASSERT_GE(box[1][2], 0) << "the switch on the picture";
	const float brackets_y = (box[0][1] + box[0][3]) * 0.5f, plate_y = (box[1][1] + box[1][3]) * 0.5f;
	const float brackets_x = (box[0][0] + box[0][2]) * 0.5f, plate_x = (box[1][0] + box[1][2]) * 0.5f;
	const float plate_h = float(box[1][3] - box[1][1]), plate_w = float(box[1][2] - box[1][0]);
	printf("brackets %d..%d x %d..%d, plate %d..%d x %d..%d\n", box[0][0], box[0][2], box[0][1], box[0][3], box[1][0],
	       box[1][2], box[1][1], box[1][3]);
	EXPECT_NEAR(brackets_y, plate_y, plate_h * 0.2f) << "level with the switch";
	EXPECT_NEAR(brackets_x, plate_x, plate_w * 0.2f);
}

// Both rows of arrows entered in time: the bomb is defused and the game ends
// in the credits (the demo data has no end movie), then the main menu.
TEST(DemoUseKey, DefusingTheBombEndsTheGameInTheCredits)
{
	TempDir folder;
	defuse_scenario = true;
	const std::string played = run(folder, false);
	defuse_scenario = false;
	ASSERT_EQ(played, "");
	std::ifstream in(folder.file("use.txt"));
	std::vector<int> states;
	for (std::string line; std::getline(in, line);)
		states.push_back(std::atoi(line.c_str()));
	const std::vector<int> wanted = {GS_BOMB_DEFUSE, GS_CREDITS, GS_MAIN_MENU};
	size_t next = 0;
	for (int st : states)
		if (next < wanted.size() && st == wanted[next])
			next++;
	EXPECT_EQ(next, wanted.size());
	for (int st : states)
		printf("state %d\n", st);
}

// Getting out of a jeep that rests tilted puts him on the floor beside it:
// the spot to the raised side lay over the jeep's side (he was put standing on
// it, a metre above the floor), and the spots across and along a tilted
// jeep's own axes rise over it or sink under it.
TEST(DemoUseKey, LeavingATiltedJeepPutsThePlayerOnTheFloor)
{
	for (int k = 0; k < (int)std::size(tilts); k++) {
		SCOPED_TRACE(tilts[k].what);
		TempDir folder;
		tilt_case = k;
		const std::string played = run(folder, false);
		tilt_case = -1;
		ASSERT_EQ(played, "");
		std::ifstream in(folder.file("use.txt"));
		int frame[3], seated[3];
		float y[3], across[3], along[3];
		for (int i = 0; i < 3; i++) {
			std::string line;
			ASSERT_TRUE(std::getline(in, line)) << "line " << i;
			ASSERT_EQ(sscanf(line.c_str(), "%d %d %f %f %f", &frame[i], &seated[i], &y[i], &across[i], &along[i]), 5)
				<< line;
		}
		EXPECT_EQ(seated[0], 0);
		ASSERT_EQ(seated[1], 1) << "the use key seats him";
		EXPECT_EQ(seated[2], 0) << "the use key lets him out";
		EXPECT_NEAR(y[2], y[0], 0.1f) << "standing on the floor, as before he got in";
		// Clear of the jeep's spheres, which reach 0.7 m from the line down its
		// middle, by his own half width.
		EXPECT_GT(std::sqrt(across[2] * across[2] + std::fmax(0.0f, along[2] - 1.0f) * std::fmax(0.0f, along[2] - 1.0f)),
			  1.2f)
			<< across[2] << " " << along[2];
		printf("%s: out at height %.2f (standing %.2f), %.2f m across, %.2f m along\n", tilts[k].what, y[2], y[0],
		       across[2], along[2]);
	}
}

TEST(DemoUseKey, BombSwitchOpensTheBombPanel)
{
	TempDir folder;
	ASSERT_EQ(run(folder, true), "");
	std::ifstream in(folder.file("use.txt"));
	std::string line;
	ASSERT_TRUE(std::getline(in, line)) << "the game left the level's state";
	EXPECT_EQ(line, "state " + std::to_string(GS_BOMB_DEFUSE)) << line;
}

// Out of the jeep he faces the way it points (he used to face the way it
// stood when the level began, however it had been driven).
TEST(DemoUseKey, DrivesTheJeepRoundTheHallIntoAWallAndGetsOutFacingItsWay)
{
	TempDir folder;
	ASSERT_EQ(run(folder, false, true), "");
	std::ifstream in(folder.file("use.txt"));
	std::string line;
	ASSERT_TRUE(std::getline(in, line)) << "a line at the end of the drive";
	int seated = 0, impacts = 0, still_in = 0;
	float farthest = 0, from_start = 0, heading0 = 0, heading1 = 0, x = 0, jeep_heading = 0, view_heading = 0;
	ASSERT_EQ(sscanf(line.c_str(), "%d %d %f %f %f %f %f %d %f %f", &seated, &impacts, &farthest, &from_start,
			 &heading0, &heading1, &x, &still_in, &jeep_heading, &view_heading),
		  10)
		<< line;
	EXPECT_EQ(seated, 1) << "driving from the driver's seat";
	EXPECT_GT(farthest, 5.0f) << "the jeep was driven across the hall";
	float turned = std::fabs(heading1 - heading0);
	turned = std::min(turned, 2.0f * 3.14159265f - turned);
	EXPECT_GT(turned, 0.3f) << "the turn key turned the jeep";
	EXPECT_NE(impacts, -1) << "no impact sound before the drive";
	EXPECT_GT(impacts, 0) << "running into the wall played the impact sound";
	EXPECT_EQ(still_in, 0) << "the use key let him out";
	float off = std::fabs(view_heading - jeep_heading);
	off = std::min(off, 2.0f * 3.14159265f - off);
	EXPECT_LT(off, 0.1f) << "out of the jeep he faces " << view_heading << ", the jeep " << jeep_heading;
	printf("drove %.1f m at most, %.1f m from the start, turned %.2f rad, impact sound in %d frames\n", farthest,
	       from_start, turned, impacts);
}

} // namespace
