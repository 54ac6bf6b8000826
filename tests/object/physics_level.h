#pragma once
// The physics test level: room A (x 0..20) with a floor at y 0, its walls and a
// 30-degree ramp strip (x 10..18, z 0..4) rising towards +x; room B (x 20..30)
// joined to A by a portal, with a door brush standing across it at x 25; a
// liquid room C (x 40..50) with its surface at y 5, apart. Every room is 10
// high and 10 deep (z 0..10); the rock between B and C is 10 thick.
#include <cmath>
#include <memory>

#include "g_solid/bbox_tree.h"
#include "g_solid/room.h"
#include "gamesrc/object/mover.h"
#include "tests/object/obj_fixture.h"

class PhysicsLevel : public ObjTest {
protected:
	static constexpr float ramp_x0 = 10.0f, ramp_x1 = 18.0f, ramp_z0 = 0.0f, ramp_z1 = 4.0f;
	static constexpr float slope = 0.52359878f; // 30 degrees
	// The door's half sizes about its position (it stands on the floor).
	static constexpr float door_half_x = 0.25f, door_height = 4.0f, door_half_z = 1.0f;
	const Vector3 door_pos = {25.0f, 0.0f, 7.0f};

	void SetUp() override
	{
		ObjTest::SetUp();
		level = std::make_unique<SolidBuilder>();
		room_a = level->add_box_room({0, 0, 0}, {20, 10, 10});
		room_b = level->add_box_room({20, 0, 0}, {30, 10, 10});
		level->add_portal(room_a, room_b);
		room_liquid = level->add_box_room({40, 0, 0}, {50, 10, 10});
		room_liquid->has_liquid = true;
		room_liquid->liquid_depth = 5.0f;
		// The ramp: one face looking up the slope's normal.
		const float top = (ramp_x1 - ramp_x0) * std::tan(slope);
		BuildCorner c[4];
		c[0].pos = {ramp_x0, 0, ramp_z0};
		c[1].pos = {ramp_x1, top, ramp_z0};
		c[2].pos = {ramp_x1, top, ramp_z1};
		c[3].pos = {ramp_x0, 0, ramp_z1};
		level->add_face(room_a, {c[0], c[1], c[2], c[3]}, {ramp_x0, 5, 2}, 0);
		level->finish();
		room_make_liquid(room_liquid, &level->solid);
		for (int i = 0; i < level->solid.rooms.count; i++) {
			Room *r = static_cast<Room *>(level->solid.rooms.data[i]);
			room_rebuild_tree(r);
			r->visited = true;
		}
		level_globals.solid = &level->solid;
		frame_time = 1.0f / 60.0f;
		physics_set_gravity(9.8f);

		// The door: a closed box with its faces looking out, no rooms.
		door_solid = std::make_unique<SolidBuilder>();
		door_solid->add_lump(nullptr, {-door_half_x, 0.0f, -door_half_z}, {door_half_x, door_height, door_half_z}, 0);
		door = mover_brush_create(1, &door_solid->solid, door_pos, Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
	}

	void TearDown() override
	{
		// The brush does not own the builder's solid.
		for (MoverBrush *b = mover_brush_first(); b; b = mover_brush_next(b))
			b->solid = nullptr;
		ObjTest::TearDown();
	}

	std::unique_ptr<SolidBuilder> door_solid;
	MoverBrush *door = nullptr;
};
