// A fight with the hall guard of the demo level: the player stands in the
// hall looking at the guard in its corner and fires once; the guard turns on
// the player and shoots back until the player has been hit; then the player
// keeps firing at the guard until it falls, dropping its pistol, and a corpse
// lies there. Between hits the player is patched up, so the fight never ends
// with the player.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/kstring.h"
#include "ksdk/math/rand.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

namespace dl = demo_level;

using e2e::aim_at;
using e2e::game_folder;
constexpr int FIRST_SHOT = 10;
// A minute of play at most.
constexpr int GIVE_UP_AT = 60 * 60;

struct Fight {
	int frame = 0;
	int guard = -1;
	float full_life = 0.0f;
	float full_guard_life = 0.0f;
	bool player_hit = false;
	bool guard_attacked = false;
	bool guard_fired = false;
	bool guard_dead = false;
	bool corpse = false;
	bool pistol = false;
	int hit_frame = -1, dead_frame = -1;
	int rounds = 0; // rounds the player fired
	int held = 0;	// rounds held before the last pull of the trigger
	Vector3 last_guard_pos = {0, 0, 0};
} fight;

int rounds_held(const Entity *e)
{
	const int w = weapon_type_by_name("Pistol");
	return w >= 0 ? e->ai.ammo[weapon_info[w].ammo_type] + e->ai.clip[w] : 0;
}

bool corpse_near(const Vector3 &pos)
{
	for (Object *o = obj_first(); o; o = obj_next(o))
		if (o->type == OBJ_TYPE_CORPSE && vec_dist(o->pos, pos) < 3.0f)
			return true;
	return false;
}

// The pistol a guard let go at its death lies near where it fell.
bool dropped_pistol_near(const Vector3 &pos)
{
	for (Item *i = item_first(); i; i = item_next(i))
		if ((i->item_flags & ITEM_FLAG_DROPPED) && i->class_index >= 0 && i->class_index < num_item_classes &&
		    cstr_compare_nocase(item_classes[i->class_index].name.c_str(), "Pistol") == 0 &&
		    vec_dist(i->pos, pos) < 3.0f)
			return true;
	return false;
}

void finish()
{
	if (FILE *f = fopen((game_folder + "/fight.txt").c_str(), "w")) {
		const int w = weapon_type_by_name("Pistol");
		fprintf(f, "%d %d %d %d %d %d %d %d %d %f %f\n", fight.guard_attacked, fight.guard_fired, fight.player_hit,
			fight.guard_dead, fight.corpse, fight.hit_frame, fight.dead_frame, fight.pistol, fight.rounds,
			w >= 0 ? weapon_info[w].damage : 0.0f, fight.full_guard_life);
		fclose(f);
	}
	gamestate_set(GS_QUIT, false);
}

int play_the_fight()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	Fight &s = fight;
	if (e2e::count_frame(&s.frame) == 1) {
		s.guard = entity_handle_by_name("hall guard");
	}
	Entity *me = e2e::local_body();
	if (!me) {
		finish();
		return ran;
	}
	Entity *g = entity_from_handle(s.guard);
	if (s.frame == 1) {
		s.full_life = me->life;
		s.full_guard_life = g ? g->life : 0.0f;
	}
	if (g && !entity_is_dying(g)) {
		s.last_guard_pos = g->pos;
		s.guard_attacked = s.guard_attacked || g->ai.mode == AI_MODE_ATTACK;
		s.guard_fired = s.guard_fired || g->ai.last_fire_time > 0.0f;
		aim_at(me, g->pos + Vector3{0, 0.3f, 0});
	} else if (!s.guard_dead) {
		s.guard_dead = true;
		s.dead_frame = s.frame;
	}
	// The guard's rounds hurt; the player is patched up so the fight goes on.
	if (me->life < s.full_life) {
		if (!s.player_hit)
			s.hit_frame = s.frame;
		s.player_hit = true;
		me->life = s.full_life;
	}
	// One shot to start the fight, then a shot every 30 frames once the guard
	// has hit back.
	const bool shooting = s.frame == FIRST_SHOT || (s.player_hit && !s.guard_dead && s.frame % 30 == 0);
	if (shooting) {
		s.held = rounds_held(me);
		push_button(SDL_BUTTON_LEFT, true);
	} else if (s.frame == FIRST_SHOT + 2 || (s.player_hit && s.frame % 30 == 2)) {
		push_button(SDL_BUTTON_LEFT, false);
		if (rounds_held(me) < s.held)
			s.rounds++;
	}
	if (s.guard_dead && corpse_near(s.last_guard_pos))
		s.corpse = true;
	if (s.guard_dead && dropped_pistol_near(s.last_guard_pos))
		s.pistol = true;
	if (s.corpse || s.frame >= GIVE_UP_AT)
		finish();
	return ran;
}

TEST(DemoGuards, HallGuardFightsThePlayerAndFallsToThePistol)
{
	TempDir folder;
	e2e::small_screen(folder);
	// In the hall, east of the guard's corner, looking toward it.
	ASSERT_TRUE(e2e::play_to_end(folder, play_the_fight,
				     {"-level", "demo01", "-startpos", "1,4;1,1;1,32", "-startdir", "1,-1;1,0;1,1"},
				     240000, e2e::seeded<2468>));
	const std::string text = folder.read("fight.txt");
	int attacked = 0, fired = 0, hit = 0, dead = 0, corpse = 0, hit_frame = -1, dead_frame = -1, pistol = 0;
	int rounds = 0;
	float damage = 0, guard_life = 0;
	ASSERT_EQ(sscanf(text.c_str(), "%d %d %d %d %d %d %d %d %d %f %f", &attacked, &fired, &hit, &dead, &corpse,
			 &hit_frame, &dead_frame, &pistol, &rounds, &damage, &guard_life),
		  11)
		<< text;
	ASSERT_GT(damage, 0.0f);
	EXPECT_EQ(attacked, 1) << "the guard took up the fight";
	EXPECT_EQ(fired, 1) << "the guard fired";
	EXPECT_EQ(hit, 1) << "the guard's rounds lowered the player's life";
	EXPECT_EQ(dead, 1) << "the player's rounds killed the guard";
	EXPECT_EQ(corpse, 1) << "a corpse lies where the guard fell";
	EXPECT_EQ(pistol, 1) << "the guard's pistol lies where it fell";
	// The guard's life over the pistol's damage, and a few rounds more: the
	// guard runs and side-steps across the hall while the player aims at
	// where it stood a frame ago. (Before, the fight ran to the guard's death
	// with no count.)
	const int needed = (int)std::ceil(guard_life / damage);
	EXPECT_LE(rounds, needed + 3) << "the guard fell after " << rounds << " rounds; the tables give " << needed;
	printf("the guard hit the player at frame %d and fell at frame %d after %d rounds\n", hit_frame, dead_frame,
	       rounds);
}

} // namespace
