#pragma once
// The use key's world: a hall with a closed room beside it, a player's body
// looking down the hall, and the vehicles, turrets, switches, bodies, triggers
// and remote charges the use key acts on.
#include <string>
#include <vector>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/hud/hud_use.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/entity/walk_fixture.h"

class UseTest : public WalkTest {
protected:
	static constexpr int CHARGE = 3;
	Room *hall = nullptr;
	Room *closet = nullptr;
	Entity *me = nullptr;

	static k3m::Dummy dummy(const char *name, k3m::V3 pos)
	{
		k3m::Dummy d;
		d.name = name;
		d.pos = pos;
		return d;
	}
	// A static mesh with these named points.
	void mesh(const char *file, const std::vector<k3m::Dummy> &points)
	{
		k3m::K3mWriter w = k3m::simple_mesh();
		w.submeshes[0].levels[0].dummies = points;
		dir.write(file, w.bytes());
	}

	void SetUp() override
	{
		WalkTest::SetUp();
		// Seats half a unit to either side of the middle, at 1 up.
		mesh("car.k3m", {dummy("interface_1", {-0.5f, 1, 0}), dummy("interface_2", {0.5f, 1, 0})});
		// Seat points 1, 2, 3 and 5: the fourth is missing.
		mesh("gappy.k3m", {dummy("interface_1", {0, 1, 0}), dummy("interface_2", {0, 1, 0}),
				   dummy("interface_3", {0, 1, 0}), dummy("interface_5", {0, 1, 0})});
		mesh("apc.k3m", {dummy("interface_1", {0, 1, 0}), dummy("bumper_1", {0, 0.5f, 2})});
		mesh("gun.k3m", {dummy("interface_1", {0, 0.5f, 0})});
		file_register_path_type("", ".k3m .k3c .bca .tga", 0);
		bm_init(true);
		character_system_init(-1);
		meshes_ = true;

		auto vehicle = [](const char *name, const char *file, const char *flags, const char *use) {
			return entity_tbl::Class(name)
				.set("$K3D Filename:", std::string("\"") + file + "\"")
				.set("$Flags:", flags)
				.set("$Movemode:", "\"apc\"")
				.set("$Max Vel:", "10")
				.set("$Mass:", "100")
				.add("$Use:", use);
		};
		read({entity_tbl::Class("walker").set("$Max Vel:", "5"),
		      vehicle("jeep", "car.k3m", "(\"jeep\")", "$Use: \"vehicle\" +radius: 3"),
		      vehicle("gappy", "gappy.k3m", "(\"jeep\")", "$Use: \"vehicle\" +radius: 3"),
		      vehicle("apc", "apc.k3m", "(\"apc\")", "$Use: \"vehicle\" +radius: 3"),
		      vehicle("sub", "car.k3m", "(\"sub\" \"water_only\")", "$Use: \"vehicle\" +radius: 3"),
		      vehicle("turret", "gun.k3m", "(\"turret\")", "$Use: \"turret\" +radius: 3"),
		      entity_tbl::Class("answerer").add("$Use:", "$Use: \"ai response\" +radius: 2")});
		// A hall 30 long; beside it, behind 1 unit of rock, a closed room.
		hall = level->add_box_room({0, 0, 0}, {30, 10, 10});
		closet = level->add_box_room({0, 0, 11}, {30, 10, 20});
		finish_level();

		// The props: a switch, a bell that rings when used.
		clutter_classes_clear();
		clutter_classes[0].name = "switch";
		clutter_classes[0].use_type = 2;
		clutter_classes[0].use_radius = 3.0f;
		clutter_classes[1].name = "bell";
		clutter_classes[1].use_type = 10;
		clutter_classes[1].use_radius = 3.0f;
		clutter_classes[1].use_sound = 0;
		num_clutter_classes = 2;
		hud_use_indicators_reset();
		trigger_init();

		num_weapon_types = 4;
		weapon_info[CHARGE].name = "remote charge";
		weapon_info[CHARGE].flags = WEAPON_FLAG_REMOTE_CHARGE;
		weapon_info[CHARGE].ammo_type = CHARGE;
		weapon_info[CHARGE].max_ammo = 4;
		remote_charge_weapon_type = CHARGE;

		// The player stands at (5, 1, 5) looking along +x.
		me = spawn("walker", {5, 1, 5}, true);
		local.flags |= PLAYER_FLAG_LOCAL;
		look(me, {1, 0, 0});
		gameplay_set_trace(record);
		traced().clear();
	}
	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		hud_use_indicators_reset();
		clutter_classes_clear();
		remote_charge_weapon_type = -1;
		WalkTest::TearDown();
	}

	static void look(Entity *e, Vector3 dir)
	{
		dir.normalize_safe();
		e->eye_orient.set_from_forward(dir);
		e->orient = e->eye_orient;
		e->eye_pos = e->pos;
	}
	Entity *put(const char *cls, const Vector3 &at)
	{
		Entity *e = spawn(cls, at);
		if (e)
			obj_set_position(e, &at);
		return e;
	}
	Clutter *prop(int cls, const Vector3 &at, bool indicated)
	{
		Clutter *c = clutter_create(cls, "", -1, at, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), true);
		if (c && indicated)
			hud_use_indicator_add(c->handle, -1);
		return c;
	}
	// A use-key trigger of radius 2 there that nothing answers to but the player.
	Trigger *use_trigger(const Vector3 &at)
	{
		TriggerCreateInfo info;
		info.pos = at;
		info.radius = 2.0f;
		info.flags = TF_USE_KEY;
		info.resets = -1;
		return trigger_create(info);
	}
	// A remote charge the player threw, lying still there.
	Weapon *charge(const Vector3 &at, int owner)
	{
		Weapon *w = weapon_create(CHARGE, owner, at, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), false, 0);
		if (w)
			w->physics.flags &= ~PF_AWAKE;
		return w;
	}

	static std::vector<std::string> &traced()
	{
		static std::vector<std::string> t;
		return t;
	}
	static void record(const char *step, const char *detail)
	{
		traced().push_back(std::string(step) + (detail ? std::string(" ") + detail : ""));
	}
	static int count(const std::string &what)
	{
		int n = 0;
		for (const std::string &s : traced())
			n += s == what;
		return n;
	}
};
