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
#include "tests/support/movemodes_tbl_writer.h"
#include "tests/support/solid_builder.h"

class WalkTest : public EntityTest {
protected:
	std::unique_ptr<SolidBuilder> level;
	Player local;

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
		level_globals.solid = nullptr;
		player_local = nullptr;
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
