#pragma once
// AI tests: a box room 40 x 6 x 40 with a small navigation graph, a guard
// class (armed, sentient humanoid), a neutral and a class that cannot turn,
// the driven game clock and a seeded random.
#include <initializer_list>

#include "g_solid/nav.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamewide.h"
#include "ksdk/math/timestamp.h"
#include "tests/entity/walk_fixture.h"

class AiTest : public WalkTest {
protected:
	// The graph: a square of walkable nodes a-b-c-d around the room's middle
	// and an air node e on the short way from a to c.
	NavNode *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *air = nullptr;
	Player player_record;

	void SetUp() override
	{
		WalkTest::SetUp();
		using entity_tbl::Class;
		const char *guard_flags = "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")";
		read({Class("guard").set("$Flags:", guard_flags).set("$Default Primary:", "\"Pistol\""),
		      Class("neutral").set("$Flags:", "(\"walk\" \"sentient\" \"humanoid\")"),
		      Class("statue").set("$Flags:", guard_flags).set("$Max Rot Vel:", "0")});
		weapon_info[0].ai_attack_range = 30.0f;
		level->add_box_room({0, 0, 0}, {40, 6, 40});
		finish_level();
		a = node({5, 1, 5});
		b = node({5, 1, 20});
		c = node({20, 1, 20});
		d = node({20, 1, 5});
		air = node({12, 4, 12});
		air->air_only = 1;
		link(a, b);
		link(b, c);
		link(c, d);
		link(a, air);
		link(air, c);
		game_use_difficulty(3);
		game_time = 10.0f;
		ai_init();
		ai_level_reset();
	}

	void TearDown() override
	{
		ai_unpause();
		game_use_difficulty(0);
		WalkTest::TearDown();
	}

	NavNode *node(const Vector3 &pos, float radius = 1.5f, float height = 2.0f)
	{
		auto *n = new NavNode;
		n->pos = n->target = pos;
		n->radius = n->radius_copy = radius;
		n->height = height;
		level->solid.nav_nodes.add(n);
		return n;
	}
	static void link(NavNode *x, NavNode *y)
	{
		x->links.add(y);
		y->links.add(x);
	}

	// A guard (friendliness 0) at pos, facing +z; a player's entity (2) when asked.
	Entity *guard(const Vector3 &pos, const char *cls = "guard")
	{
		Entity *e = spawn(cls, pos);
		if (e)
			obj_set_friendliness(e, 0);
		return e;
	}
	Entity *player(const Vector3 &pos)
	{
		Entity *e = spawn("guard", pos, true);
		if (e)
			obj_set_friendliness(e, 2);
		return e;
	}

	// Time goes on by ms on the game clock (and in game seconds).
	static void advance(int ms)
	{
		timestamp_advance(ms);
		game_time += (float)ms / 1000.0f;
	}
};
