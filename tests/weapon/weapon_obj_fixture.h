/*
 * Prepares the ground that live weapon objects are tested on: an object system, two rooms, a guard
 * class and seven weapon types, the last two written as table text and read back through the
 * game's own parsers. SetUp goes from the object system to the level to the tables, so that
 * guard() and fire() can create objects from a position and a direction as soon as a test body
 * starts. Tests then step those objects one by one or with frame(). TearDown empties the object
 * system and clears the global level pointer before the level itself is destroyed.
 */
#pragma once
// Weapon objects: a fresh object system, a small level (room A x 0..20, a thin
// wall of 0.2 at x 20, room C x 20.2..30; a thick wall on every other side),
// a guard class, and a weapons table with a bullet with tracers, a piercing
// rifle (ricochet 60), a grenade, a homing rocket (wakeup 0.5), an energy
// homer, a sticky remote charge and a knife.
#include <memory>

#include "g_solid/bbox_tree.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/timer.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/solid_builder.h"
#include "tests/weapon/weapon_fixture.h"

class WeaponObjTest : public WeaponTableTest {
protected:
	// A type's index is its place in the table, so this order must match the list written at the
	// end of table(): CHARGE is 5 because the charge is written sixth.
	enum { BULLET, RIFLE, GRENADE, ROCKET, HOMER, CHARGE, KNIFE };

	std::unique_ptr<SolidBuilder> level;
	Room *room_a = nullptr;
	Room *room_c = nullptr;

	void SetUp() override
	{
		WeaponTableTest::SetUp();
		obj_system_shutdown();
		obj_system_init();
		obj_delete_all_but_persistent();
		obj_pairs_init();
		multi_state = MultiState{};
		player_local = nullptr;
		// Lifetimes are counted down in these steps, so a shot with 0.01 s left is spent after a
		// single step of about 0.0167 s.
		frame_time = 1.0f / 60.0f;
		os_srand(1);
		timestamp_advance(100);
		game_set_difficulty(1);

		level = std::make_unique<SolidBuilder>();
		room_a = level->add_box_room({0, 0, 0}, {20, 10, 10});
		room_c = level->add_box_room({20.2f, 0, 0}, {30, 10, 10});
		level->finish();
		// The global only borrows the solid; the fixture's level member owns it and has to outlive
		// every use through this pointer.
		level_globals.solid = &level->solid;
		// Every room with its face tree and seen, so that its bodies take
		// part in physics.
		for (Room *r : {room_a, room_c}) {
			room_rebuild_tree(r);
			r->visited = true;
		}
		physics_set_gravity(9.8f);

		TableParser tp;
		parse_open_text(tp, entity_tbl::write({entity_tbl::Class("guard")
							   .set("$Flags:", "(\"walk\" \"sentient\" \"humanoid\" \"holds_weapons\")")
							   .set("$Collision Radius:", "0.6")})
					    .c_str());
		entity_read_classes(tp);
		read(table());
		weapon_list_init();
	}

	void TearDown() override
	{
		// Objects go first, while the classes and the level they were made from still exist.
		obj_system_shutdown();
		entity_shutdown();
		level_globals.solid = nullptr;
		multi_state = MultiState{};
		player_local = nullptr;
		WeaponTableTest::TearDown();
	}

	static std::string table()
	{
		using weapons_tbl::Weapon;
		Weapon bullet("bullet");
		// set gives a key its value, while add places a whole line of text under a key, which is
		// how the + options come to follow their $ line.
		bullet.set("$Velocity:", "300")
			.set("$Damage:", "20")
			.add("$Tracers:", "$Tracers: true")
			.add("$Tracers:", "+Tracer Frequency: 2");
		Weapon rifle("rifle");
		rifle.set("$Velocity:", "300")
			.set("$Damage:", "40")
			.add("$Piercing:", "$Piercing: true")
			.add("$Piercing:", "+Piercing Power: 1")
			.add("$Piercing:", "+Ricochet Angle: 60");
		Weapon grenade("grenade");
		grenade.set("$Flags:", "(\"gravity\")")
			.set("$Damage Type:", "\"explosive\"")
			.set("$Velocity:", "15")
			.set("$Lifetime:", "3")
			.set("$Damage:", "100")
			.set("$Damage Radius:", "5");
		Weapon rocket("rocket");
		rocket.set("$Damage Type:", "\"explosive\"")
			.set("$Velocity:", "20")
			.set("$Lifetime:", "5")
			.set("$Damage:", "100")
			.set("$Damage Radius:", "3")
			.set("$Homing:", "true")
			.add("$Homing:", "+Turn Time: 1")
			.add("$Homing:", "+View Cone: 90")
			.add("$Homing:", "+Scanning Range: 50")
			.add("+Wakeup Time:", "+Wakeup Time: 0.5");
		Weapon homer("homer");
		homer.set("$Damage Type:", "\"energy\"")
			.set("$Velocity:", "20")
			.set("$Lifetime:", "5")
			.set("$Homing:", "true")
			.add("$Homing:", "+Turn Time: 1")
			.add("$Homing:", "+View Cone: 90")
			.add("$Homing:", "+Scanning Range: 50");
		Weapon charge("remote charge");
		charge.set("$Flags:", "(\"remote_charge\" \"gravity\")")
			.set("$Damage Type:", "\"explosive\"")
			.set("$Velocity:", "5")
			.set("$Lifetime:", "10")
			.set("$Damage:", "200")
			.set("$Damage Radius:", "6")
			.set("$Sticky:", "true");
		Weapon knife("knife");
		// A speed of 10 for 0.2 s gives the swing a reach of 2 m.
		knife.set("$Flags:", "(\"melee\")")
			.set("$Damage Type:", "\"bash\"")
			.set("$Velocity:", "10")
			.set("$Lifetime:", "0.2")
			.set("$Damage:", "30");
		return weapons_tbl::write({bullet, rifle, grenade, rocket, homer, charge, knife});
	}

	static Matrix3 facing(const Vector3 &dir)
	{
		Matrix3 m;
		m.set_from_forward(dir);
		return m;
	}

	Entity *guard(const Vector3 &pos, const Vector3 &dir = {0, 0, 1})
	{
		Entity *e = entity_new(entity_class_by_name("guard"), "", -1, pos, facing(dir), 0, -1);
		// The eyes sit 0.5 above the position, so a guard placed at y 4.5 has them at y 5, level
		// with a shot fired from y 5.
		if (e)
			e->eye_pos = pos + Vector3{0, 0.5f, 0};
		return e;
	}

	// The owner is an object handle, or -1 for no shooter. Alt fire is fixed to false here, so a
	// test that needs it calls weapon_create itself.
	Weapon *fire(int type, const Vector3 &pos, const Vector3 &dir, int owner = -1, uint32_t flags = 0)
	{
		return weapon_create(type, owner, pos, facing(dir), false, flags);
	}

	// One object pass: moves, physics, contacts, deletions.
	static void frame()
	{
		// Stuck weapons are placed after the move, so that they end the pass where their host is
		// now and not where it was.
		obj_move_all();
		weapon_update_stuck();
	}
};
