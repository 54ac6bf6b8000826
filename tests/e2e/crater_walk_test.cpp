// A body walks into and out of the fresh floor crater of every demo weapon
// that digs one, through the game's own input: the weapon is taken by its key
// and a click, the mouse pitches the view down at the floor a few metres
// ahead, the fire button digs the crater (a remote charge is thrown, then set
// off by the detonator's click), the view comes level again, W held takes the
// body down into the crater and on out over its far rim, S held back through
// it and out where it came from; in the hollow the mouse still turns the view.
// Also through rockets' craters dug over one another at the corridor's mouth
// (where the hall's cutscene starts: W is pressed again after it), and with
// the game's frames long, as on a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/os.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/weapon_keys.h"
#include "tools/demo_level.h"

namespace {

// The hall's west half, clear of its items, its crates and the jeep: the body
// starts facing north and digs its crater a few metres before it.
constexpr float CW_HALL[3] = {1.0f, 1.0f, 22.0f};
// In the corridor, facing north: its craters are dug where it opens into the
// hall, into the corridor's walls and floor and the hall's floor at once.
constexpr float CW_CORRIDOR[3] = {4.0f, 1.0f, 15.5f};
constexpr float CW_AIM_AHEAD = 4.0f;
// The eye stands about this high over the floor.
constexpr float CW_EYE_HEIGHT = 1.6f;
// Mouse counts a frame while the view turns, and the frames it turns.
constexpr int CW_TURN_COUNTS = 8, CW_TURN_FRAMES = 10;
// The most a walk across the crater may take (seconds), and the whole run.
constexpr float CW_WALK_SECONDS = 8.0f, CW_GIVE_UP_SECONDS = 60.0f;
// Frames between the shots of a weapon fired more than once.
constexpr int CW_SHOT_GAP = 90;

enum CwPhase { CW_TAKE, CW_TURN_ON_FLOOR, CW_AIM_DOWN, CW_FIRE, CW_SET_OFF, CW_DUG, CW_LEVEL, CW_WALK_ON, CW_WALK_BACK, CW_DONE };

// A turn of the view by the mouse, right and back again: how far it went.
struct CwTurn {
	int frame = 0;
	float before = 0.0f;
	float turned = -1.0f;
	// One frame of it; true once it is back.
	bool step(const Entity *me, const char *shot_before = nullptr, const char *shot_after = nullptr)
	{
		const int w = gr_screen_width() / 2, h = gr_screen_height() / 2;
		if (frame == 0) {
			before = me->wanted_angles.y;
			if (shot_before)
				gr_screenshot(shot_before, false, 0);
		}
		if (frame < CW_TURN_FRAMES) {
			push_motion(w + CW_TURN_COUNTS, h, CW_TURN_COUNTS, 0);
		} else if (frame == 2 * CW_TURN_FRAMES) {
			turned = std::fabs(std::remainder(me->wanted_angles.y - before, 6.2831853f));
			if (shot_after)
				gr_screenshot(shot_after, false, 0);
		} else if (frame > 2 * CW_TURN_FRAMES && frame <= 3 * CW_TURN_FRAMES) {
			push_motion(w - CW_TURN_COUNTS, h, -CW_TURN_COUNTS, 0);
		}
		return ++frame > 4 * CW_TURN_FRAMES;
	}
};

// A row of the table: the weapon, where the body starts, how many times it
// fires at the one spot, and the length of the game's frames.
struct CwRow {
	const char *weapon;
	const float *start;
	int shots;
	uint64_t frame_us;
};

struct CwRun {
	int weapon = -1;
	int shot = 0;
	weapon_keys::Walk take;
	CwPhase phase = CW_TAKE;
	int since = 0;
	float standing_y = 0.0f;
	float lowest_y = 1e9f;
	// The craters' middles and sizes; their span along the walk.
	std::vector<Vector3> craters;
	std::vector<float> crater_sizes;
	float near_rim = 0.0f, far_rim = 0.0f;
	CwTurn on_floor, in_hollow;
	bool turning_in_hollow = false;
	// Frames of a cutscene that held the body in this walk, and frames since
	// it ended.
	int scene_frames = 0, after_scene = 0;
};

CwRun cw_run;
FILE *cw_report = nullptr;
int cw_frames = 0;
CwRow cw_row = {"", CW_HALL, 1, e2e::GAME_FRAME_US};
uint32_t cw_seed = 1;

// Frames in so many seconds of game time.
int cw_frames_in(float seconds)
{
	return int(seconds * 1e6f / float(cw_row.frame_us));
}

void cw_next(CwPhase p)
{
	cw_run.phase = p;
	cw_run.since = 0;
}

// The view's pitch, up positive.
float cw_pitch(const Entity *me)
{
	return std::asin(std::clamp(me->eye_orient.fvec.y, -1.0f, 1.0f));
}

// The mouse moved towards a pitch of the view (moved down, it looks down);
// true once the view holds it.
bool cw_pitch_to(const Entity *me, float target)
{
	const float gap = cw_pitch(me) - target;
	if (std::fabs(gap) < 0.02f)
		return cw_run.since > 10;
	const int dy = (gap > 0.0f ? 1 : -1) * std::min(20, 2 + int(std::fabs(gap) * 40.0f));
	push_motion(gr_screen_width() / 2, gr_screen_height() / 2 + dy, 0, dy);
	return false;
}

int cw_frames_in(float seconds);

// A click of fire, held for 50 ms of game time (a frame at the least): held
// longer, an automatic weapon fires again.
void cw_click(int since)
{
	if (since == 1)
		push_button(SDL_BUTTON_LEFT, true);
	else if (since == 1 + std::max(1, cw_frames_in(0.05f)))
		push_button(SDL_BUTTON_LEFT, false);
}

void cw_end()
{
	fclose(cw_report);
	cw_report = nullptr;
	FILE *none = nullptr;
	e2e::close_trace_and_quit(&none);
}

int cw_frame()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME || !cw_report)
		return ran;
	CwRun &r = cw_run;
	// The weapon is taken at the usual frame rate: the weapon display's
	// timing is not what a row with long frames is about.
	const int frame = e2e::count_frame(&cw_frames, cw_run.phase == CW_TAKE ? e2e::GAME_FRAME_US : cw_row.frame_us);
	r.since++;
	Entity *me = e2e::local_body();
	if (!me)
		return ran;
	if (frame == 1) {
		// The game's frames before this one are as many as the machine was
		// slow: the random numbers start again here, so that its speed while
		// loading does not choose how the craters lie.
		os_srand(cw_seed);
		// The level without its guards, whose rounds would dig craters of
		// their own; the body takes no harm from its own blasts.
		for (const demo_level::GuardPlan &g : demo_level::guards)
			if (Entity *guard = entity_from_handle(entity_handle_by_name(g.script_name)))
				obj_flag_for_deletion(guard);
		console_execute("quorbanestix");
		console_execute("tralfonix");
		r.weapon = weapon_type_by_name(cw_row.weapon);
		r.take.weapons = {r.weapon};
		r.take.key_only = true;
		// Every weapon the body now carries that digs.
		fprintf(cw_report, "diggers");
		for (int w : weapon_keys::carried(me))
			if (weapon_info[w].crater_radius > 0.0f)
				fprintf(cw_report, " [%s]", weapon_info[w].name.c_str());
		fprintf(cw_report, "\n");
	}
	switch (r.phase) {
	case CW_TAKE:
		weapon_keys::step(r.take, player_local, me, cw_report);
		if (r.take.done) {
			r.standing_y = me->pos.y;
			cw_next(CW_TURN_ON_FLOOR);
		}
		break;
	case CW_TURN_ON_FLOOR:
		if (r.on_floor.step(me)) {
			fprintf(cw_report, "floor turn %f\n", r.on_floor.turned);
			cw_next(CW_AIM_DOWN);
		}
		break;
	case CW_AIM_DOWN:
		if (cw_pitch_to(me, -std::atan2(CW_EYE_HEIGHT, CW_AIM_AHEAD)))
			cw_next(CW_FIRE);
		break;
	case CW_FIRE:
		cw_click(r.since);
		// A thrown charge lies where it landed until the detonator sets it off.
		if (weapon_is_remote_charge(r.weapon)) {
			if (r.since > 90)
				cw_next(CW_SET_OFF);
		} else if (r.since > CW_SHOT_GAP || (r.since > 4 && r.shot + 1 == cw_row.shots)) {
			cw_next(++r.shot < cw_row.shots ? CW_FIRE : CW_DUG);
		}
		break;
	case CW_SET_OFF:
		cw_click(r.since);
		if (r.since > 4)
			cw_next(CW_DUG);
		break;
	case CW_DUG:
		if (delvex_crater_count() >= cw_row.shots && delvex_stage() == -1 && delvex_pending_count() == 0) {
			r.near_rim = 1e9f;
			r.far_rim = -1e9f;
			for (int i = 0; i < delvex_crater_count(); i++) {
				const DelvexCraterRecord *record = delvex_crater_record(i);
				const Vector3 at = delvex_crater_placement(i)->position;
				const float size = record->scale * delvex_shape_get(record->shape)->bsphere_radius;
				r.craters.push_back(at);
				r.crater_sizes.push_back(size);
				r.near_rim = std::min(r.near_rim, at.z - size);
				r.far_rim = std::max(r.far_rim, at.z + size);
				fprintf(cw_report, "crater %f %f %f %f %d\n", at.x, at.y, at.z, size, delvex_crater_count());
			}
			cw_next(CW_LEVEL);
		}
		break;
	case CW_LEVEL:
		if (cw_pitch_to(me, 0.0f)) {
			push_key(SDL_SCANCODE_W, true);
			cw_next(CW_WALK_ON);
		}
		break;
	case CW_WALK_ON:
	case CW_WALK_BACK: {
		const bool on = r.phase == CW_WALK_ON;
		// The hall's cutscene starts as the body walks through the
		// corridor's mouth; it holds the body and lets go of the keys held.
		// A moment after it is over the walk key is pressed again, as a
		// person does.
		if (camera_get_mode(player_local->camera_slot) == CAMERA_CUTSCENE) {
			if (r.scene_frames++ == 0)
				fprintf(cw_report, "cutscene\n");
			r.after_scene = 0;
		}
		if (r.scene_frames > 0) {
			r.since--;
			if (++r.after_scene == 10) {
				push_key(on ? SDL_SCANCODE_W : SDL_SCANCODE_S, false);
			} else if (r.after_scene == 12) {
				push_key(on ? SDL_SCANCODE_W : SDL_SCANCODE_S, true);
				r.scene_frames = 0;
			}
			break;
		}
		r.lowest_y = std::min(r.lowest_y, me->pos.y);
		// Down in the hollow, the view is turned right and back.
		bool deep_inside = false;
		for (size_t i = 0; i < r.craters.size(); i++)
			deep_inside |= std::hypot(me->pos.x - r.craters[i].x, me->pos.z - r.craters[i].z) <
				       r.crater_sizes[i] * 0.75f;
		if (on && !r.turning_in_hollow && r.in_hollow.turned < 0.0f && deep_inside &&
		    me->pos.y < r.standing_y - 0.2f)
			r.turning_in_hollow = true;
		if (r.turning_in_hollow && r.in_hollow.step(me, "hollow_before", "hollow_turned")) {
			fprintf(cw_report, "hollow turn %f\n", r.in_hollow.turned);
			r.turning_in_hollow = false;
		}
		// Out past the rim, clear of it by a body's width.
		const float past = on ? me->pos.z - (r.far_rim + 0.6f) : (r.near_rim - 0.6f) - me->pos.z;
		if ((past > 0.0f && !r.turning_in_hollow) || r.since > cw_frames_in(CW_WALK_SECONDS)) {
			fprintf(cw_report, "%s %d %f %f %f\n", on ? "on" : "back", past > 0.0f ? 1 : 0, me->pos.x, me->pos.y,
				me->pos.z);
			push_key(on ? SDL_SCANCODE_W : SDL_SCANCODE_S, false);
			if (on)
				push_key(SDL_SCANCODE_S, true);
			cw_next(on ? CW_WALK_BACK : CW_DONE);
		}
		break;
	}
	case CW_DONE:
		if (r.since > 5) {
			fprintf(cw_report, "standing %f\nlowest %f\nlife %f\n", r.standing_y, r.lowest_y, me->life);
			cw_end();
		}
		return ran;
	}
	if (frame > cw_frames_in(CW_GIVE_UP_SECONDS)) {
		fprintf(cw_report, "gave up in phase %d\n", int(r.phase));
		cw_end();
	}
	return ran;
}

std::string cw_start_text(const float *start)
{
	char buf[96];
	snprintf(buf, sizeof buf, "1,%.4f;1,%.4f;1,%.4f", start[0], start[1], start[2]);
	return buf;
}

// A number of the report's line that starts with the words, or NAN.
float cw_value(const std::string &report, const std::string &word, int index = 0)
{
	const std::string text = "\n" + report;
	size_t at = text.find("\n" + word + " ");
	if (at == std::string::npos)
		return NAN;
	at += 1;
	float v[5] = {NAN, NAN, NAN, NAN, NAN};
	sscanf(text.c_str() + at + word.size(), "%f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4]);
	return v[index];
}

// The table: every digging weapon of the demo in the hall; rockets' craters
// dug over one another where the corridor opens into the hall (walls of one
// crater stand in another); and frames four times as long, where the walk
// meets the faces in fewer, longer steps. A row's name is the test's.
struct CwCase {
	const char *name;
	CwRow row;
};
constexpr CwCase cw_cases[] = {
	{"Pistol", {"Pistol", CW_HALL, 1, e2e::GAME_FRAME_US}},
	{"Grenade", {"grenade", CW_HALL, 1, e2e::GAME_FRAME_US}},
	{"RocketLauncher", {"Rocket Launcher", CW_HALL, 1, e2e::GAME_FRAME_US}},
	{"ShoulderCannon", {"shoulder_cannon", CW_HALL, 1, e2e::GAME_FRAME_US}},
	{"RemoteCharge", {"remote charge", CW_HALL, 1, e2e::GAME_FRAME_US}},
	{"ThreeRocketsAtTheCorridorsMouth", {"Rocket Launcher", CW_CORRIDOR, 3, e2e::GAME_FRAME_US}},
	{"ShoulderCannonWithLongFrames", {"shoulder_cannon", CW_HALL, 1, 4 * e2e::GAME_FRAME_US}},
};

class CraterWalk : public ::testing::TestWithParam<CwCase> {};

// The craters lie at random orientations, the game's random numbers started
// from each seed: a body must get out of every one.
TEST_P(CraterWalk, IntoAndOutOfTheCrater)
{
	const CwRow &row = GetParam().row;
	// Under the sanitizers: the pistol's small crater, three rockets' craters
	// dug into one another, and the long frames. The other weapons dig
	// through the same carve, and their rounds fly under the sanitizers in
	// the weapon tests.
	if (!e2e::row_runs_here(GetParam().name,
				{"Pistol", "ThreeRocketsAtTheCorridorsMouth", "ShoulderCannonWithLongFrames"}))
		GTEST_SKIP() << e2e::SANITIZED_ROWS_COVER_IT;
	std::set<std::string> table;
	for (const CwCase &c : cw_cases)
		table.insert(std::string("[") + c.row.weapon + "]");
#ifdef BC_SANITIZED
	// The second seed lays the same craters at other angles: the same code
	// runs, which the first seed's walk takes through the sanitizers. Both
	// seeds' craters are walked in the optimised build.
	const uint32_t seeds[] = {1u};
#else
	const uint32_t seeds[] = {1u, 2u};
#endif
	for (uint32_t seed : seeds) {
		SCOPED_TRACE(std::string("seed ") + std::to_string(seed));
		TempDir folder;
		e2e::small_screen(folder);
		const std::string start = cw_start_text(row.start);
		ASSERT_TRUE(e2e::play_to_end(folder, cw_frame,
					     {"-level", "demo01", "-startpos", start.c_str(), "-startdir", "1,0;1,0;1,1"},
					     120000, [&] {
						     // The game's clock is the test's from the start,
						     // not only from the level's first frame: the
						     // level's timers (its bolts' arcs, which draw
						     // random numbers as they are drawn) are set as it
						     // loads, and the machine's time to the first frame
						     // chose the frame they went off in, and so the
						     // draws before the craters and how those lie.
						     FakeClock::install();
						     cw_row = row;
						     cw_seed = seed;
						     os_set_random_seed_hook([](uint32_t) { os_srand(cw_seed); });
						     cw_report = e2e::open_trace("report.txt");
					     }));
		const std::string report = folder.read("report.txt");
		SCOPED_TRACE(report);
		// The test's table is every weapon the demo gives that digs.
		std::set<std::string> found;
		const size_t line = report.find("diggers");
		for (size_t at = report.find('[', line); at < report.find('\n', line); at = report.find('[', at + 1))
			found.insert(report.substr(at, report.find(']', at) - at + 1));
		EXPECT_EQ(found, table);
		ASSERT_NE(report.find(std::string("key ") + row.weapon + " 1"), std::string::npos) << "taken by its key";
		// A crater for each shot, dug in the floor ahead.
		ASSERT_EQ(cw_value(report, "crater", 4), float(row.shots));
		EXPECT_NEAR(cw_value(report, "crater", 0), row.start[0], 1.0f);
		EXPECT_GT(cw_value(report, "crater", 2), row.start[2] + 2.0f);
		EXPECT_LT(cw_value(report, "crater", 1), 0.5f);
		// Down into it, out over its far rim, back through it and out.
		EXPECT_LT(cw_value(report, "lowest"), cw_value(report, "standing") - 0.2f) << "went down into it";
		EXPECT_EQ(cw_value(report, "on"), 1.0f) << "W took him out over the far rim";
		EXPECT_EQ(cw_value(report, "back"), 1.0f) << "S took him back out";
		EXPECT_GT(cw_value(report, "life"), 0.0f);
		// The mouse turns the view in the hollow, and the picture turns
		// with it. Less far than on the floor: each step that meets the
		// crater's faces stops the body's turn, which the mouse then
		// builds up again.
		const float floor_turn = cw_value(report, "floor turn");
		ASSERT_GT(floor_turn, 0.05f);
		EXPECT_GT(cw_value(report, "hollow turn"), 0.35f * floor_turn) << "turned in the hollow";
		e2e::Shot before, after;
		ASSERT_TRUE(e2e::read_shot(folder, "hollow_before.tga", &before));
		ASSERT_TRUE(e2e::read_shot(folder, "hollow_turned.tga", &after,
					   seed == 1 ? std::string("crater_walk_") + GetParam().name + ".png" : ""));
		EXPECT_GT(e2e::difference(before, after, 0, 0, before.w, before.h * 3 / 4), 10.0f)
			<< "the picture turned";
	}
}

INSTANTIATE_TEST_SUITE_P(DiggingWeapons, CraterWalk, ::testing::ValuesIn(cw_cases),
			 [](const ::testing::TestParamInfo<CwCase> &i) { return std::string(i.param.name); });

} // namespace
