// The demo jeep driven with the keys among fresh hollows: into the hall's
// north-east corner while grenades burst under its back, or north through the
// hall into rocket hollows ahead. It stays on its wheels over the hollows,
// drives on, and backs away afterwards. And let down on a barrel, it drives
// off it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/weapon/weapon.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/jeep_place.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

constexpr float JC_DEG = 3.14159265f / 180.0f;
// The player gets in at JC_USE_AT and holds W from JC_DRIVE_FROM; the
// frames of the drive count from there.
constexpr int JC_USE_AT = 12, JC_DRIVE_FROM = 30;

// A burst on the floor at a point (in the jeep's own frame, x to its right
// and z ahead, or in the world's), at the first frame of the drive from
// `frame` on when no carve is under way, so each hollow is whole before the
// next blast.
struct Burst {
	int frame;
	float x, z;
};

// A key going down or up at a frame of the drive.
struct JcKey {
	int frame;
	SDL_Scancode key;
	bool down;
};

// A drive: where the jeep stands and heads, the weapon whose bursts dig the
// hollows and where, W held for `forward` frames (D as well from `right_from`
// to `right_to`), no key for `rest` frames, then S for `back` frames, with
// the `keys` besides; and what it must make of them.
struct JcCase {
	const char *name;
	Vector3 start;
	float heading;
	const char *weapon;
	bool around_jeep; // burst points in the jeep's frame, else the world's
	float burst_y;
	std::vector<Burst> bursts;
	int forward, back, right_from, right_to;
	float min_ahead; // metres it drives on with W held
	float min_up;	 // its up axis' height at the lowest
	int rest = 0;
	std::vector<JcKey> keys = {};
	float min_away = 5.0f; // metres it backs with S held
};

const JcCase *jc_case = nullptr;
size_t jc_next_burst = 0;
float jc_clearance = 99.0f; // the least gap between a burst and a sphere
std::vector<Vector3> jc_burst_points;
int jc_frames = 0;
FILE *jc_trace = nullptr;

void jc_burst(const Entity *v, const Burst &b)
{
	const Vector3 flat = {b.x, 0.0f, b.z};
	Vector3 at = jc_case->around_jeep ? v->pos + flat.unrotated(v->orient) : flat;
	at.y = jc_case->burst_y;
	Matrix3 down;
	physics_matrix_from_angles(&down, {1.5707964f, 0.0f, 0.0f});
	// At the end of its fuse or flight: it bursts there in the next frame.
	Weapon *w = weapon_create(weapon_type_by_name(jc_case->weapon), -1, at, down, false, 0);
	if (!w)
		return;
	w->lifetime_left = 0.001f;
	jc_burst_points.push_back(at);
	// How far it is from the jeep's spheres: a burst meant for the floor
	// beside and under the jeep must not start inside its body.
	for (int i = 0; i < v->physics.spheres.count; i++) {
		const CollisionSphere &s = v->physics.spheres.data[i];
		const Vector3 centre = v->pos + s.centre.unrotated(v->orient);
		jc_clearance = std::min(jc_clearance, (centre - at).length() - s.radius - w->physics.radius);
	}
}

// A frame of a drive up to W: the jeep stands at `start`, turned to `m`, with
// the player beside it for the first ten frames, then he gets in, and W goes
// down at the drive's frame 0. The guards stay out of it. The drive's frame
// (negative before W), or INT_MIN while the game is not in play or still
// setting up.
int jc_set_up(const Vector3 &start, const Matrix3 &m, Entity **body, Entity **v)
{
	const int frame = e2e::count_frame(&jc_frames);
	*body = e2e::local_body();
	*v = jeep_place::the_jeep();
	if (!*body || !*v)
		return INT_MIN;
	if (frame == 1)
		for (const demo_level::GuardPlan &g : demo_level::guards)
			if (Entity *guard = entity_from_handle(entity_handle_by_name(g.script_name)))
				obj_flag_for_deletion(guard);
	if (frame <= 10) {
		jeep_place::place_jeep(*v, start, m);
		jeep_place::place_facing(*body, start + Vector3{-2.2f, 0.2f, 0.2f}.unrotated(m),
					 start + Vector3{-0.45f, 0.5f, 0.2f}.unrotated(m));
		return INT_MIN;
	}
	if (frame == JC_USE_AT || frame == JC_USE_AT + 2)
		push_key(SDL_SCANCODE_RETURN, frame == JC_USE_AT);
	const int drive = frame - JC_DRIVE_FROM;
	if (drive == 0)
		push_key(SDL_SCANCODE_W, true);
	return drive;
}

int jc_frame()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const JcCase &c = *jc_case;
	Matrix3 m;
	physics_matrix_from_angles(&m, {0.0f, c.heading * JC_DEG, 0.0f});
	Entity *body, *v;
	const int drive = jc_set_up(c.start, m, &body, &v);
	if (drive == INT_MIN)
		return ran;
	if (c.right_to > c.right_from && (drive == c.right_from || drive == c.right_to))
		push_key(SDL_SCANCODE_D, drive == c.right_from);
	if (drive == c.forward)
		push_key(SDL_SCANCODE_W, false);
	if (drive == c.forward + c.rest)
		push_key(SDL_SCANCODE_S, true);
	for (const JcKey &k : c.keys)
		if (drive == k.frame)
			push_key(k.key, k.down);
	const bool carving = delvex_stage() != -1 || delvex_pending_count() > 0;
	if (jc_next_burst < c.bursts.size() && drive >= c.bursts[jc_next_burst].frame && !carving)
		jc_burst(v, c.bursts[jc_next_burst++]);
	// The bursts so far that dug their own hollow (the level's own blast
	// may dig one too, in the hall's north wall).
	int dug = 0;
	for (const Vector3 &at : jc_burst_points)
		for (int i = 0; i < delvex_crater_count(); i++)
			if ((delvex_crater_placement(i)->position - at).length() < 0.5f) {
				dug++;
				break;
			}
	if (drive >= 0 && jc_trace)
		fprintf(jc_trace, "%d %d %f %f %f %f %f %f %f %d %f\n", drive, body->host_handle == v->handle, v->pos.x,
			v->pos.y, v->pos.z, v->orient.uvec.y, std::asin(v->orient.fvec.y) / JC_DEG,
			std::asin(v->orient.rvec.y) / JC_DEG, v->life, dug, jc_clearance);
	if (drive == c.forward + c.rest + c.back)
		e2e::close_trace_and_quit(&jc_trace);
	return ran;
}

struct JcRow {
	int drive, seated;
	Vector3 pos;
	float up, pitch, bank, life;
	float clear; // the least gap between a burst so far and the spheres
	int dug; // bursts that dug their own hollow
};

std::vector<JcRow> jc_read(const std::string &text)
{
	std::vector<JcRow> rows;
	for (size_t at = 0; at < text.size();) {
		const size_t end = text.find('\n', at);
		JcRow r;
		if (sscanf(text.c_str() + at, "%d %d %f %f %f %f %f %f %f %d %f", &r.drive, &r.seated, &r.pos.x,
			   &r.pos.y, &r.pos.z, &r.up, &r.pitch, &r.bank, &r.life, &r.dug, &r.clear) == 11)
			rows.push_back(r);
		at = end == std::string::npos ? text.size() : end + 1;
	}
	return rows;
}

const JcCase jc_cases[] = {
	// Grenades under its back and its side, as the back room's guard threw
	// them at a jeep driven into the hall's north-east corner. A sphere hangs
	// lower than a grenade's top over the floor, so a burst is beside it:
	// under the jeep's back right, then its front left (in front of the
	// corner the floor lies in the hard east wall's box and takes no hollow).
	{"GrenadesBehindAndAhead", {10.0f, 1.0f, 38.0f}, 45.0f, "grenade", true, 0.15f,
	 {{100, 0.6f, -1.2f}, {200, -0.6f, 0.8f}}, 420, 180, 0, 0, 0.0f, 0.85f},
	{"ThreeGrenadesBehind", {10.0f, 1.0f, 38.0f}, 45.0f, "grenade", true, 0.15f,
	 {{100, -0.6f, -1.2f}, {160, 0.6f, -1.2f}, {220, 0.0f, -0.3f}}, 420, 180, 0, 0, 0.0f, 0.85f},
	{"GrenadesBesideAndBehind", {10.0f, 1.0f, 38.0f}, 45.0f, "grenade", true, 0.15f,
	 {{100, -0.9f, 0.0f}, {160, 0.0f, -1.6f}}, 420, 180, 0, 0, 0.0f, 0.85f},
	// Rocket hollows side by side or one behind the other at the foot of the
	// hall's north wall, driven into with a turn to the right, then backed
	// out of. Their leaning faces (about 0.4 up) were walls whose bounce
	// took out nothing of the speed into them, nor of the spin: the jeep
	// met one some five times a frame and stood there, spinning up, then
	// rolled over (to 148 degrees) or stuck for good. A pair of them is
	// longer than its wheelbase: it noses down into them, by up to 37
	// degrees, and its springs take it again as it levels out backing.
	{"RocketsSideBySide", {9.0f, 1.0f, 27.0f}, 0.0f, "Rocket Launcher", false, 0.2f,
	 {{0, 8.0f, 43.2f}, {0, 9.5f, 43.2f}}, 300, 120, 120, 150, 3.0f, 0.75f},
	{"RocketsAskew", {9.0f, 1.0f, 27.0f}, 0.0f, "Rocket Launcher", false, 0.2f,
	 {{0, 7.0f, 43.0f}, {0, 8.5f, 43.4f}}, 300, 120, 120, 150, 3.0f, 0.75f},
	{"RocketsInLine", {9.0f, 1.0f, 27.0f}, 0.0f, "Rocket Launcher", false, 0.2f,
	 {{0, 9.0f, 43.4f}, {0, 9.0f, 42.6f}}, 300, 120, 120, 150, 3.0f, 0.75f},
	// Rocket hollows in its way, met at 9 to 10 m/s: a front sphere drops in
	// and runs into the far side. Bounced there as off the floor, the jeep
	// was thrown nose up and over (to 122 degrees), or rolled onto its side
	// and the north wall turned it over (142). Driven on at an angle, or
	// straight in and backed out at once or after it stopped.
	{"RocketsAheadAtAnAngle", {6.0f, 1.0f, 29.0f}, 25.0f, "Rocket Launcher", false, 0.2f,
	 {{0, 9.0f, 36.0f}, {0, 9.8f, 37.0f}}, 300, 120, 0, 0, 3.0f, 0.75f},
	{"RocketsAheadThenBack", {12.0f, 1.0f, 30.0f}, 0.0f, "Rocket Launcher", false, 0.2f,
	 {{0, 12.0f, 37.0f}, {0, 12.0f, 38.2f}}, 75, 175, 0, 0, 3.0f, 0.75f},
	{"RocketsAheadStopThenBack", {12.0f, 1.0f, 30.0f}, 0.0f, "Rocket Launcher", false, 0.2f,
	 {{0, 12.0f, 37.0f}, {0, 12.0f, 38.2f}}, 75, 175, 0, 0, 3.0f, 0.75f, 75},
	// The same pair eased into at walking pace, W in short pulses, then
	// backed out; and driven into, turned right inside and backed out
	// turning left. Sunk in the pair, a sphere rests on the rim, narrower
	// than itself, at the level of the ground around: taken as a wall on
	// every side, it let the jeep go nowhere (0.00 m backed), its speed and
	// spin building up while it stood.
	{"RocketsEasedIntoThenBack", {12.0f, 1.0f, 33.0f}, 0.0f, "Rocket Launcher", false, 0.2f,
	 {{0, 12.0f, 37.0f}, {0, 12.0f, 38.2f}}, 200, 240, 0, 0, 2.0f, 0.75f, 40,
	 {{20, SDL_SCANCODE_W, false},
	  {60, SDL_SCANCODE_W, true},
	  {80, SDL_SCANCODE_W, false},
	  {120, SDL_SCANCODE_W, true},
	  {140, SDL_SCANCODE_W, false},
	  {180, SDL_SCANCODE_W, true}}},
	{"RocketsTurnedInThenBack", {12.0f, 1.0f, 33.0f}, 0.0f, "Rocket Launcher", false, 0.2f,
	 {{0, 12.0f, 37.0f}, {0, 12.0f, 38.2f}}, 160, 240, 0, 0, 2.0f, 0.75f, 0,
	 {{60, SDL_SCANCODE_KP_6, true},
	  {160, SDL_SCANCODE_KP_6, false},
	  {160, SDL_SCANCODE_KP_4, true},
	  {300, SDL_SCANCODE_KP_4, false},
	  {300, SDL_SCANCODE_S, false}},
	 3.0f},
	// Full speed into a row of three grenade hollows, then S. A front sphere
	// met the far side of the first, a face leaning 17 degrees, at 10.6 m/s:
	// bounced there as off the floor, the jeep flew 6.5 m nose up and the
	// north wall turned it onto its back (177 degrees).
	{"GrenadesAheadAtFullSpeed", {12.0f, 1.0f, 27.0f}, 0.0f, "grenade", false, 0.15f,
	 {{0, 12.0f, 35.0f}, {0, 11.6f, 36.0f}, {0, 12.4f, 37.0f}}, 220, 180, 0, 0, 3.0f, 0.75f},
	// Into the north-east corner with grenades under its back, backed out
	// turning left, then driven on turning right.
	{"GrenadesInTheCornerBackedTurning", {10.0f, 1.0f, 38.0f}, 45.0f, "grenade", true, 0.15f,
	 {{90, 0.6f, -1.2f}, {130, -0.6f, -1.2f}, {170, 0.0f, -0.2f}}, 300, 300, 0, 0, 0.0f, 0.75f, 0,
	 {{300, SDL_SCANCODE_KP_4, true},
	  {440, SDL_SCANCODE_KP_4, false},
	  {440, SDL_SCANCODE_S, false},
	  {440, SDL_SCANCODE_W, true},
	  {440, SDL_SCANCODE_KP_6, true}},
	 2.0f},
};

void PrintTo(const JcCase &c, std::ostream *os) { *os << c.name; }

struct JeepCrater : ::testing::TestWithParam<JcCase> {};

TEST_P(JeepCrater, StaysOnItsWheelsOverFreshHollowsAndDrivesAway)
{
	const JcCase &c = GetParam();
	// Under the sanitizers: grenade hollows under its back, a rocket pair
	// backed out of, one turned in, and a row met at full speed.
	if (!e2e::row_runs_here(c.name, {"ThreeGrenadesBehind", "RocketsSideBySide", "RocketsTurnedInThenBack",
					 "GrenadesAheadAtFullSpeed"}))
		GTEST_SKIP() << e2e::SANITIZED_ROWS_COVER_IT;
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, jc_frame, {"-level", "demo01"}, 120000, [&] {
		e2e::seeded<1>();
		jc_frames = 0;
		jc_case = &c;
		jc_next_burst = 0;
		jc_clearance = 99.0f;
		jc_burst_points.clear();
		jc_trace = e2e::open_trace("jc.txt");
	}));
	const std::vector<JcRow> rows = jc_read(folder.read("jc.txt"));
	ASSERT_EQ(rows.size(), size_t(c.forward + c.rest + c.back + 1));
	float pitch = 0.0f, bank = 0.0f, up = 1.0f, top = rows[0].pos.y;
	for (const JcRow &r : rows) {
		pitch = std::max(pitch, std::fabs(r.pitch));
		bank = std::max(bank, std::fabs(r.bank));
		up = std::min(up, r.up);
		top = std::max(top, r.pos.y);
	}
	const JcRow &first = rows[0], &held = rows[c.forward], &last = rows.back();
	const float ahead = std::hypot(held.pos.x - first.pos.x, held.pos.z - first.pos.z);
	const float away = std::hypot(last.pos.x - held.pos.x, last.pos.z - held.pos.z);
	const float rise = top - first.pos.y;
	printf("%s: pitch up to %.1f, bank up to %.1f, tilt up to %.1f degrees; rose %.2f m; %d hollows dug, armour %.0f; "
	       "drove %.2f m, backed %.2f m; bursts %.3f m clear of the spheres\n",
	       c.name, pitch, bank, std::acos(up) / JC_DEG, rise, last.dug, last.life, ahead, away, last.clear);
	// Each burst is on the floor, clear of the jeep's body, and digs its own
	// hollow. (Changed: the first row threw its bursts inside the spheres,
	// the second in front of the corner where nothing is dug, and counted
	// the level's own blast in the north wall, when it went off, as its
	// second hollow.)
	EXPECT_GT(last.clear, 0.0f) << "metres between a burst and the jeep's spheres";
	EXPECT_EQ(last.dug, int(c.bursts.size())) << "a hollow for each burst";
	// On its wheels all along: its springs carry it while it leans less than
	// 32 degrees (up axis 0.85 high), and a sphere sunk in a fresh hollow
	// tips it no further than the hollow lets it sink. When the hollow's
	// floor was met as a wall, it held the sphere nowhere: the jeep sank and
	// rolled over (96 degrees) or froze where it stood.
	EXPECT_GT(up, c.min_up) << "the jeep's up axis at its lowest";
	// Over a hollow's rim it rides a bump, never thrown up into the air.
	EXPECT_LT(rise, 1.5f) << "metres above where it stood";
	// It drives on with W held, and backs out of the corner and the hollows
	// with S held.
	EXPECT_TRUE(held.seated && last.seated);
	EXPECT_GE(ahead, c.min_ahead) << "metres driven with W held";
	EXPECT_GT(away, c.min_away) << "metres backed with S held";
}

INSTANTIATE_TEST_SUITE_P(Hollows, JeepCrater, ::testing::ValuesIn(jc_cases),
			 [](const ::testing::TestParamInfo<JcCase> &i) { return std::string(i.param.name); });

// The jeep let down with its back on the barrel in the hall's south-east
// corner (as it came down there from a hop out of a hollow), then driven off
// with W held for JB_DRIVE frames.
constexpr int JB_DRIVE = 160;

int jb_frame()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	// Tipped a little forward and to the right, its back sphere on the
	// barrel's top.
	Matrix3 m;
	m.uvec = Vector3{-0.112f, 0.9925f, 0.048f}.normalized_safe();
	m.fvec = Vector3{-0.767f, -0.117f, 0.630f}.normalized_safe();
	m.rvec = m.uvec.cross(m.fvec).normalized_safe();
	m.fvec = m.rvec.cross(m.uvec).normalized_safe();
	Entity *body, *v;
	const int drive = jc_set_up({12.625f, 1.2f, 21.33f}, m, &body, &v);
	if (drive == INT_MIN)
		return ran;
	if (drive >= 0 && jc_trace)
		fprintf(jc_trace, "%d %d %f %f %f %f %f %f\n", drive, body->host_handle == v->handle, v->pos.x, v->pos.y,
			v->pos.z, v->orient.uvec.y, v->physics.vel.length(), v->physics.rot_vel.length());
	if (drive == JB_DRIVE)
		e2e::close_trace_and_quit(&jc_trace);
	return ran;
}

// Held on the barrel by its back sphere, it stood there with W held, its
// speed and spin growing at every frame (12 m/s and 36 rad/s) while neither
// its place nor its heading changed. It now drives off, spinning no faster
// than its springs rock it.
TEST(JeepOnABarrel, LetDownOnItDrivesOffWithItsSpinBounded)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, jb_frame, {"-level", "demo01"}, 120000, [&] {
		e2e::seeded<1>();
		jc_frames = 0;
		jc_trace = e2e::open_trace("jb.txt");
	}));
	const std::string text = folder.read("jb.txt");
	struct Row {
		int drive, seated;
		Vector3 pos;
		float up, speed, spin;
	};
	std::vector<Row> rows;
	for (size_t at = 0; at < text.size();) {
		const size_t end = text.find('\n', at);
		Row r;
		if (sscanf(text.c_str() + at, "%d %d %f %f %f %f %f %f", &r.drive, &r.seated, &r.pos.x, &r.pos.y, &r.pos.z,
			   &r.up, &r.speed, &r.spin) == 8)
			rows.push_back(r);
		at = end == std::string::npos ? text.size() : end + 1;
	}
	ASSERT_EQ(rows.size(), size_t(JB_DRIVE + 1));
	float spin = 0.0f, up = 1.0f;
	for (const Row &r : rows) {
		spin = std::max(spin, r.spin);
		up = std::min(up, r.up);
	}
	const Row &first = rows[0], &last = rows.back();
	const float away = std::hypot(last.pos.x - first.pos.x, last.pos.z - first.pos.z);
	printf("on the barrel: spin up to %.2f rad/s, tilt up to %.1f degrees; drove %.2f m, %.2f m/s at the end\n", spin,
	       std::acos(up) / JC_DEG, away, last.speed);
	EXPECT_TRUE(first.seated && last.seated);
	EXPECT_LT(spin, 8.0f) << "rad/s at most";
	EXPECT_GT(up, 0.85f) << "the jeep's up axis at its lowest";
	EXPECT_GT(away, 5.0f) << "metres driven off the barrel with W held";
}

} // namespace
