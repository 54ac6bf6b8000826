#pragma once
// Entities walking through the object pass on a small level of box rooms: the
// move modes read, the classes of a test read, the rooms seen so that their
// entities take part in the physics.
#include <memory>

#include "g_solid/bbox_tree.h"
#include "g_solid/room.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/object/physics.h"
#include "ksdk/os/timer.h"
#include "tests/entity/entity_fixture.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/kmesh.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"
#include "tests/support/movemodes_tbl_writer.h"
#include "tests/support/solid_builder.h"

class WalkTest : public EntityTest {
protected:
	std::unique_ptr<SolidBuilder> level;
	Player local;
	bool meshes_ = false;

	void SetUp() override
	{
		EntityTest::SetUp();
		TableParser tp;
		parse_open_text(tp, movemodes_tbl::write(movemodes_tbl::standard()).c_str());
		movemode_read_table(tp);
		physics_set_gravity(9.8f);
		frame_time = 1.0f / 60.0f;
		level = std::make_unique<SolidBuilder>();
	}
	void TearDown() override
	{
		EntityTest::TearDown();
		if (meshes_)
			kmesh_shutdown();
		level_globals.solid = nullptr;
		player_local = nullptr;
	}

	// A character "walkman.k3c" of two bones with a body sphere of radius 0.5
	// at its origin and an eye 0.6 above it, and an animation file for each
	// state name given ("crouch" lowers the body by 0.5, the others hold still).
	// The class line that names it and its states.
	entity_tbl::Class character(const char *name, const std::vector<std::string> &states)
	{
		k3m::K3mWriter w = k3m::character({-1, 0});
		w.prop_points = {{"body", 0, {0, 0, 0}, 0.5f}, {"eye", 0, {0, 0.6f, 0}, 0.05f}};
		dir.write("walkman.k3c", w.bytes());
		entity_tbl::Class c(name);
		c.set("$K3D Filename:", "\"walkman.kcm\"");
		for (const std::string &state : states) {
			bca::BcaWriter anim;
			anim.tracks.resize(2);
			if (state == "crouch" || state == "attack_crouch")
				anim.tracks[0].translations = {{0, {0, -0.5f, 0}, {}, {}}};
			dir.write(state + ".bca", anim.bytes());
			c.add("+State:", "+State: \"" + state + "\" \"" + state + ".kaf\"");
		}
		if (!meshes_) {
			file_register_path_type("", ".k3c .bca .tga", 0);
			bm_init(true);
			character_system_init(-1);
			meshes_ = true;
		}
		return c;
	}

	// Every room seen and its face tree built; the level becomes the level's solid.
	void finish_level()
	{
		level->finish();
		for (int i = 0; i < level->solid.rooms.count; i++) {
			Room *r = static_cast<Room *>(level->solid.rooms.data[i]);
			room_rebuild_tree(r);
			r->visited = true;
		}
		level_globals.solid = &level->solid;
	}

	Entity *spawn(const char *cls, const Vector3 &pos, bool player = false)
	{
		Entity *e = entity_new(entity_class_by_name(cls), "", -1, pos, Matrix3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
				       player ? ECREATE_PLAYER : 0, -1);
		if (e && player) {
			local.entity_handle = e->handle;
			player_local = &local;
		}
		return e;
	}

	// One frame of the object pass with the wished movement held. (The
	// entity's own move clears its wishes, as its controller would refill
	// them: the wish goes in just before the physics.)
	static void frame(Entity *e, const Vector3 &move)
	{
		wish_entity() = e;
		wish() = move;
		obj_set_trace([](const char *step, Object *obj) {
			if (obj && obj == wish_entity() && std::string(step) == "physics_step_entity" &&
			    !(obj->physics.flags & PF_INTEGRATED))
				wish_entity()->ai.move_input = wish();
		});
		obj_move_all();
		obj_set_trace(nullptr);
	}
	static Entity *&wish_entity()
	{
		static Entity *e = nullptr;
		return e;
	}
	static Vector3 &wish()
	{
		static Vector3 v;
		return v;
	}
};
