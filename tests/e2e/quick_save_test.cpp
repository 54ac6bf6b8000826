// The demo level played in a child: the guard is hurt, the window pane
// broken, the start room's first aid kit taken and the pool door set moving; the quick-save key is pressed while the door is half open,
// play goes on and the world is changed again, then the quick-load key brings
// the saved world back: every one of them as it was at the save, and the door
// moving on from where it stood.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/gsolid.h"
#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/player/player.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "platform/plat_time.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {


// The script, in frames of the level: the changes, the door set moving, the
// save with the door half way, the world changed again, the load, the look.
constexpr int CHANGE_AT = 5, DOOR_AT = 8, SAVE_AT = 8 + 30, CHANGE_AGAIN_AT = SAVE_AT + 40, LOAD_AT = SAVE_AT + 50,
	      LOOK_AT = LOAD_AT + 3, LATER_AT = LOOK_AT + 10, QUIT_AT = LATER_AT + 1;

int qs_frame = 0;
FILE *qs_trace = nullptr;

int qs_breakable_faces()
{
	int n = 0;
	for (GFace *f = level_globals.solid ? level_globals.solid->faces.head : nullptr; f; f = f->solid_next)
		n += face_in_breakable_room(f) ? 1 : 0;
	return n;
}

GFace *qs_first_pane_face()
{
	for (GFace *f = level_globals.solid ? level_globals.solid->faces.head : nullptr; f; f = f->solid_next)
		if (face_in_breakable_room(f))
			return f;
	return nullptr;
}

Entity *qs_hall_guard()
{
	Object *o = obj_find_by_uid(demo_level::FIRST_GUARD_UID);
	return o && o->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(o) : nullptr;
}

float qs_door_z()
{
	const Object *b = obj_find_by_uid(demo_level::POOL_DOOR_BRUSH_UID);
	return b ? b->pos.z : -1.0f;
}

// One line of what the test compares: name value.
void qs_look(const char *when)
{
	const Entity *g = qs_hall_guard();
	fprintf(qs_trace, "%s guard %.2f\n", when, g ? g->life : -1.0f);
	fprintf(qs_trace, "%s pane %d\n", when, qs_breakable_faces());
	fprintf(qs_trace, "%s kit %d\n", when, item_find_by_uid(demo_level::FIRST_ITEM_UID) ? 1 : 0);
	fprintf(qs_trace, "%s door %.3f\n", when, qs_door_z());
	fflush(qs_trace);
}

int qs_save_change_load()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	e2e::count_frame(&qs_frame);
	const int f = qs_frame;
	Entity *body = e2e::local_body();
	if (f == CHANGE_AT && body) {
		qs_look("start");
		if (Entity *g = qs_hall_guard())
			obj_apply_damage(g->handle, 30.0f, body->handle, -1, 0, nullptr, -1, true);
		if (GFace *pane = qs_first_pane_face())
			glass_shatter_face(pane, (pane->box_min + pane->box_max) * 0.5f, true);
		// The kit heals: the body must need it.
		body->life = 50.0f;
		if (Item *kit = item_find_by_uid(demo_level::FIRST_ITEM_UID))
			item_touch(kit, body, false, true);
	} else if (f == DOOR_AT) {
		if (Mover *door = mover_find_by_uid(demo_level::POOL_DOOR_KEY_UID))
			mover_activate(door->handle, -1, body ? body->handle : -1);
	} else if (f == SAVE_AT) {
		qs_look("saved");
		push_key(SDL_SCANCODE_F6, true);
	} else if (f == SAVE_AT + 1) {
		push_key(SDL_SCANCODE_F6, false);
	} else if (f == CHANGE_AGAIN_AT) {
		if (Entity *g = qs_hall_guard())
			g->life = 1.0f;
		qs_look("changed");
	} else if (f == LOAD_AT) {
		push_key(SDL_SCANCODE_F9, true);
	} else if (f == LOAD_AT + 1) {
		push_key(SDL_SCANCODE_F9, false);
	} else if (f == LOOK_AT) {
		qs_look("loaded");
	} else if (f == LATER_AT) {
		qs_look("later");
	} else if (f == QUIT_AT) {
		e2e::close_trace_and_quit(&qs_trace);
	}
	return ran;
}

TEST(DemoQuickSave, WhatWasSavedComesBackWithTheQuickLoadKey)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, qs_save_change_load, {"-level", "demo01"}, 120000, [] {
		e2e::seeded<4321>();
		qs_trace = e2e::open_trace("quick_save.txt");
	}));

	std::map<std::string, float> seen;
	std::istringstream in(folder.read("quick_save.txt"));
	std::string when, what;
	float value;
	while (in >> when >> what >> value)
		seen[when + " " + what] = value;
	ASSERT_EQ(seen.count("later door"), 1u) << folder.read("quick_save.txt");
	// What the changes made, and that the second round changed it again.
	EXPECT_LT(seen["saved guard"], seen["start guard"]) << "the guard was hurt";
	EXPECT_GT(seen["saved guard"], 1.0f) << "the guard was hurt, not killed";
	EXPECT_EQ(seen["changed guard"], 1.0f);
	EXPECT_EQ(seen["saved kit"], 0.0f) << "the kit was taken";
	EXPECT_LT(seen["saved pane"], seen["start pane"]) << "the pane was broken";
	EXPECT_EQ(seen["start kit"], 1.0f);
	const float closed = seen["start door"];
	EXPECT_GT(seen["saved door"], closed + 0.5f) << "the door was half open at the save";
	EXPECT_LT(seen["saved door"], closed + demo_level::POOL_DOOR_SLIDE - 0.5f);
	// Each came back as it was at the save.
	for (const char *name : {"guard", "pane", "kit"})
		EXPECT_EQ(seen[std::string("loaded ") + name], seen[std::string("saved ") + name]) << name;
	EXPECT_NEAR(seen["loaded door"], seen["saved door"], 0.4f) << "the door is where it was";
	EXPECT_GT(seen["later door"], seen["loaded door"]) << "and moves on";
	printf("guard %.1f -> %.1f saved, %.1f changed, %.1f loaded; door %.2f saved, %.2f loaded, %.2f later\n",
	       seen["start guard"], seen["saved guard"], seen["changed guard"], seen["loaded guard"], seen["saved door"],
	       seen["loaded door"], seen["later door"]);
}

} // namespace
