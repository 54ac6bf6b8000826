// The demo level's breakable window and its movers, played headless: a shot at
// the pane shatters it (its faces go, shards show as they fall and all come to
// rest); the pool door opens for the player walking up to it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/gsolid.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "platform/plat_time.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::read_shot;
using e2e::Shot;

using e2e::game_folder;
constexpr int GIVE_UP_AT = 900;
int frame = 0;

int breakable_faces()
{
	int n = 0;
	for (GFace *f = level_globals.solid ? level_globals.solid->faces.head : nullptr; f; f = f->solid_next)
		n += face_in_breakable_room(f) ? 1 : 0;
	return n;
}

// Live shards, and those still moving or hanging.
void count_shards(int *live, int *moving)
{
	*live = glass_live_shards();
	*moving = 0;
	const GSolid *s = level_globals.solid;
	for (int i = 0; s && i < s->rooms.count; i++) {
		GlassShard *head = glass_room_ring(static_cast<Room *>(s->rooms.data[i]));
		for (GlassShard *g = head; g; g = g->next == head ? nullptr : g->next)
			*moving += g->bounces_left > 0 ? 1 : 0;
	}
}

// ---- The shot at the pane ----
//
// From the hall, 5.5 m east of the window and facing it, the player looks up a
// little (onto the middle of the pane) and fires once at frame 10. Half a
// second later the falling shards are photographed; five seconds after the
// shot the counts are written and the program quits.
constexpr int FIRE_AT = 10;
constexpr int FALLING_SHOT = FIRE_AT + 30;
constexpr int COUNT_AT = FIRE_AT + 300;
int faces_before = -1;
constexpr int LOOK_UP_FRAMES = 4, LOOK_UP_STEP = -12;

int shoot_the_pane()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	e2e::count_frame(&frame);
	// The mouse moved up a little: the view rises onto the pane.
	if (frame >= 3 && frame < 3 + LOOK_UP_FRAMES) {
		SDL_Event m{};
		m.type = SDL_MOUSEMOTION;
		m.motion.windowID = test_window_id();
		m.motion.yrel = LOOK_UP_STEP;
		SDL_PushEvent(&m);
	}
	if (frame == 2) {
		faces_before = breakable_faces();
		gr_screenshot("pane_before", false, 0);
	}
	if (frame == FIRE_AT || frame == FIRE_AT + 2)
		push_button(SDL_BUTTON_LEFT, frame == FIRE_AT);
	if (frame == FALLING_SHOT)
		gr_screenshot("pane_falling", false, 0);
	if (frame == COUNT_AT || frame == GIVE_UP_AT) {
		int live = 0, moving = 0;
		count_shards(&live, &moving);
		if (FILE *f = fopen((game_folder + "/glass.txt").c_str(), "w")) {
			fprintf(f, "%d %d %d %d\n", faces_before, breakable_faces(), live, moving);
			fclose(f);
		}
		gamestate_set(GS_QUIT, false);
	}
	return ran;
}

// ---- The pool door ----
//
// From the hall, 6 m west of the door and facing it, the player walks east
// for a second and a half into the door's trigger box and stops there. The
// door's keyframe and its brush's position are noted when the walk ends and
// again two seconds after that; the picture is kept before the walk (the
// closed slab) and a second after it (the pool through the open doorway).
constexpr int WALK_FROM = 4, WALK_TO = 94, DOOR_LOOK_1 = WALK_TO + 60, DOOR_LOOK_2 = WALK_TO + 180;
float door_z[2] = {0, 0};
int door_key[2] = {-1, -1};

int walk_to_the_door()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	e2e::count_frame(&frame);
	if (frame == WALK_FROM || frame == WALK_TO)
		push_key(SDL_SCANCODE_W, frame == WALK_FROM);
	if (frame == WALK_FROM - 1)
		gr_screenshot("door_closed", false, 0);
	if (frame == DOOR_LOOK_1)
		gr_screenshot("door_open", false, 0);
	for (int k = 0; k < 2; k++)
		if (frame == (k ? DOOR_LOOK_2 : DOOR_LOOK_1)) {
			const Mover *m = mover_find_by_uid(demo_level::POOL_DOOR_KEY_UID);
			const Object *b = obj_find_by_uid(demo_level::POOL_DOOR_BRUSH_UID);
			door_key[k] = m ? m->current_keyframe : -2;
			door_z[k] = b ? b->pos.z : -1.0f;
		}
	if (frame == DOOR_LOOK_2 || frame == GIVE_UP_AT) {
		const Entity *e = e2e::local_body();
		if (FILE *f = fopen((game_folder + "/door.txt").c_str(), "w")) {
			fprintf(f, "%d %.3f %d %.3f %.3f\n", door_key[0], door_z[0], door_key[1], door_z[1],
				e ? e->pos.x : -100.0f);
			fclose(f);
		}
		gamestate_set(GS_QUIT, false);
	}
	return ran;
}

// ---- Shards that cut the player ----
//
// In the glass house, the player stands half a metre south of its first pane,
// facing it, looks up a little and fires once at frame 10: the shards fall
// past him, and bounce about his feet. Each frame a shard cuts him, the
// arrows the HUD lights (those at full strength) are written beside the sides
// the shards that cut him in that frame came in from.
constexpr int CUT_FIRE_AT = 10, CUT_WATCH_TO = 200;
FILE *cut_trace = nullptr;
std::set<const GlassShard *> cut_already;

// The HUD's arrow bits (1 front, 2 right, 4 back, 8 left) for a shard moving
// along vel seen from the body: the side it moves toward in the body's own
// frame, or all four for a shard that falls straight down.
unsigned arrows_for(const Entity *body, const Vector3 &vel)
{
	if (vel.x == 0.0f && vel.z == 0.0f)
		return 15;
	const float right = vel.dot(body->orient.rvec), ahead = vel.dot(body->orient.fvec);
	if (std::fabs(right) >= std::fabs(ahead))
		return right > 0.0f ? 2 : 8;
	return ahead > 0.0f ? 4 : 1;
}

int stand_under_the_pane()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	e2e::count_frame(&frame);
	if (frame == 1)
		cut_trace = e2e::open_trace("cuts.txt");
	if (frame >= 3 && frame < 3 + LOOK_UP_FRAMES)
		push_motion(0, 0, 0, LOOK_UP_STEP);
	if (frame == CUT_FIRE_AT || frame == CUT_FIRE_AT + 2)
		push_button(SDL_BUTTON_LEFT, frame == CUT_FIRE_AT);
	const Entity *me = e2e::local_body();
	unsigned due = 0;
	const GSolid *s = level_globals.solid;
	for (int i = 0; me && s && i < s->rooms.count; i++) {
		GlassShard *head = glass_room_ring(static_cast<Room *>(s->rooms.data[i]));
		for (GlassShard *g = head; g; g = g->next == head ? nullptr : g->next)
			if ((g->hurt & GLASS_HURT) && cut_already.insert(g).second)
				due |= arrows_for(me, g->vel);
	}
	if (due && cut_trace && player_local) {
		unsigned lit = 0;
		for (int k = 0; k < 4; k++)
			lit |= player_local->damage_intensity[k] == 1.0f ? 1u << k : 0u;
		fprintf(cut_trace, "%d %u %u %.3f\n", frame, due, lit, me->life);
	}
	if (frame == CUT_WATCH_TO)
		e2e::close_trace_and_quit(&cut_trace);
	return ran;
}

// Bright, pale pixels: the shards' bitmap (the rooms around hold none).
int pale_pixels(const Shot &shot)
{
	int n = 0;
	for (int y = 0; y < shot.h; y++)
		for (int x = 0; x < shot.w; x++) {
			int r, g, b;
			shot.at(x, y, &r, &g, &b);
			n += r >= 170 && g >= 195 && b >= 200;
		}
	return n;
}

// Pixels of the pool's blue tiles in the middle third of the picture (the
// hall's stone and the door's metal are greyer).
int pool_blue_pixels(const Shot &shot)
{
	int n = 0;
	for (int y = shot.h / 3; y < shot.h * 2 / 3; y++)
		for (int x = shot.w / 3; x < shot.w * 2 / 3; x++) {
			int r, g, b;
			shot.at(x, y, &r, &g, &b);
			n += b >= 150 && r < 110 && b > g + 20;
		}
	return n;
}

TEST(DemoGlass, AShotShattersThePaneIntoShardsThatFallAndRest)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, shoot_the_pane,
				     {"-level", "demo01", "-startpos", "0,3;1,1;1,32", "-startdir", "0,1;1,0;1,0"},
				     90000, e2e::seeded<4321>));
	int before = -1, after = -1, live = -1, moving = -1;
	const std::string text = folder.read("glass.txt");
	ASSERT_EQ(sscanf(text.c_str(), "%d %d %d %d", &before, &after, &live, &moving), 4) << text;
	EXPECT_EQ(before, 2) << "the pane's two faces";
	EXPECT_EQ(after, 0) << "gone once shot";
	EXPECT_GT(live, 100);
	EXPECT_EQ(moving, 0) << "all shards rest within 5 s";
	Shot shot_before, falling;
	ASSERT_TRUE(read_shot(folder, "pane_before.tga", &shot_before, "demo_glass_before.png"));
	ASSERT_TRUE(read_shot(folder, "pane_falling.tga", &falling, "demo_glass_falling.png"));
	EXPECT_GT(pale_pixels(falling), pale_pixels(shot_before) + 100) << "shards show as they fall";
}

TEST(DemoDoor, ThePoolDoorOpensForThePlayerAndHoldsWhileTheyStandThere)
{
	TempDir folder;
	ASSERT_TRUE(e2e::play_to_end(folder, walk_to_the_door,
				     {"-level", "demo01", "-startpos", "1,9;1,1;1,32", "-startdir", "1,1;1,0;1,0"},
				     90000, e2e::seeded<4321>));
	const std::string text = folder.read("door.txt");
	int key1 = -1, key2 = -1;
	float z1 = 0, z2 = 0, player_x = 0;
	ASSERT_EQ(sscanf(text.c_str(), "%d %f %d %f %f", &key1, &z1, &key2, &z2, &player_x), 5) << text;
	EXPECT_GT(player_x, demo_level::POOL_DOOR_TRIGGER_BOX.lo[0]) << "the player reached the door's box";
	const float closed_z = (demo_level::POOL_DOOR_SLAB.lo[2] + demo_level::POOL_DOOR_SLAB.hi[2]) * 0.5f;
	EXPECT_EQ(key1, 1) << "open";
	EXPECT_NEAR(z1, closed_z + demo_level::POOL_DOOR_SLIDE, 1e-3f);
	EXPECT_EQ(key2, 1) << "still open while the player stands in its box";
	EXPECT_NEAR(z2, closed_z + demo_level::POOL_DOOR_SLIDE, 1e-3f);
	// The slab is drawn where it stands: shut, it hides the pool; open, the
	// pool shows through the doorway.
	Shot closed, open;
	ASSERT_TRUE(read_shot(folder, "door_closed.tga", &closed, "demo_door_closed.png"));
	ASSERT_TRUE(read_shot(folder, "door_open.tga", &open, "demo_door_open.png"));
	const int third = closed.w / 3 * (closed.h / 3);
	EXPECT_LT(pool_blue_pixels(closed), third / 20) << "the closed door hides the pool";
	EXPECT_GT(pool_blue_pixels(open), third / 4) << "the open doorway shows the pool";
}


// A shard that cuts the player lights the HUD's arrow of the side it came in
// from, as debris and rounds do; a shard falling straight down on him lights
// all four.
TEST(DemoGlass, ShardsThatCutThePlayerLightTheArrowsOfTheirSides)
{
	TempDir folder;
	e2e::small_screen(folder);
	frame = 0;
	ASSERT_TRUE(e2e::play_to_end(folder, stand_under_the_pane,
				     {"-level", "glass_house", "-startpos", "1,5.5;1,1;1,5.4", "-startdir", "1,0;1,0;1,1"},
				     90000, e2e::seeded<4321>));
	const std::string text = folder.read("cuts.txt");
	int cuts = 0, from_a_side = 0, from_above = 0;
	float life = 100.0f;
	for (const char *p = text.c_str(); *p;) {
		int at = 0, used = 0;
		unsigned due = 0, lit = 0;
		if (sscanf(p, "%d %u %u %f\n%n", &at, &due, &lit, &life, &used) != 4)
			break;
		p += used;
		cuts++;
		EXPECT_EQ(lit, due) << "frame " << at;
		from_above += due == 15;
		from_a_side += due != 15;
	}
	printf("%d frames with cuts (%d from above, %d from a side only), life %.2f\n", cuts, from_above, from_a_side,
	       life);
	EXPECT_LT(life, 100.0f) << "the shards cut him";
	EXPECT_GT(from_above, 0);
	EXPECT_GT(from_a_side, 0);
}

} // namespace
