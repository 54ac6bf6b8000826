// The demo level of the demo data, read from its pack by the real loader and
// its services: the rooms of its plan joined by portals, a closed solid, lit
// surfaces, and walls a crater carves.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "g_solid/delvex.h"
#include "g_solid/gsolid.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/lightmap.h"
#include "g_solid/ray.h"
#include "g_solid/room.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "tests/support/carve_check.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

namespace dl = demo_level;

class DemoLevelFile : public testing::Test {
protected:
	GSolid *solid = nullptr;
	std::string error;

	void SetUp() override
	{
		// The build folder is the game folder: the demo data's packs are there.
		file_system_init(BC_BINARY_DIR, true);
		bm_init();
		level_load_services = level_load_services_default();
		char why[512] = "";
		ASSERT_EQ(level_load(dl::LEVEL_FILE, "", why, (int)sizeof why), 0) << why;
		solid = level_globals.solid;
		ASSERT_NE(solid, nullptr);
		for (int i = 0; i < solid->rooms.count; i++)
			room_make_liquid(static_cast<Room *>(solid->rooms.data[i]), solid);
	}
	void TearDown() override
	{
		level_unload();
		lightmap_free_all();
		file_system_shutdown();
	}

	Room *room_named(const char *name)
	{
		for (int i = 0; i < solid->rooms.count; i++) {
			Room *r = static_cast<Room *>(solid->rooms.data[i]);
			if (std::string(r->name) == name)
				return r;
		}
		return nullptr;
	}
	Room *room_at(const float p[3]) { return gsolid_find_room_containing(solid, Vector3{p[0], p[1], p[2]}); }
};

TEST_F(DemoLevelFile, RoomsOfThePlanJoinedByPortalsAroundAClosedSolid)
{
	EXPECT_EQ(level_globals.level_name, dl::LEVEL_NAME);
	// The plan's rooms, the glass pane and the sky room.
	ASSERT_EQ(solid->rooms.count, dl::ROOM_COUNT + 2);
	EXPECT_EQ(solid->portals.count, int(std::size(dl::openings)));
	int sky = 0, see_through = 0, liquid = 0;
	for (int i = 0; i < solid->rooms.count; i++) {
		const Room *r = static_cast<const Room *>(solid->rooms.data[i]);
		sky += r->sky;
		see_through += r->see_through && r->detail;
		liquid += r->has_liquid;
	}
	EXPECT_EQ(sky, 1);
	EXPECT_EQ(see_through, 1);
	EXPECT_EQ(liquid, 1);
	EXPECT_TRUE(room_named("pool room")->has_liquid);

	// Every room is reached from the player start through the portals.
	Room *start = room_at(dl::PLAYER_START);
	ASSERT_EQ(start, room_named(dl::rooms[dl::START_ROOM].name));
	std::set<Room *> seen = {start};
	std::vector<Room *> todo = {start};
	while (!todo.empty()) {
		Room *r = todo.back();
		todo.pop_back();
		for (int i = 0; i < r->portals.count; i++) {
			const Portal *p = static_cast<const Portal *>(r->portals.data[i]);
			Room *other = p->room_a == r ? p->room_b : p->room_a;
			if (seen.insert(other).second)
				todo.push_back(other);
		}
	}
	EXPECT_EQ(int(seen.size()), dl::ROOM_COUNT);
	for (const dl::NavPlan &n : dl::nav_points)
		EXPECT_NE(room_at(n.pos), nullptr) << "a navigation point in rock";
	EXPECT_EQ(level_nav_points().count, int(std::size(dl::nav_points)));

	// Rooms touch only at their openings, cut on shared lines: every edge of
	// the walls has its twin (no cracks, no T-junctions).
	EXPECT_EQ(carve_check_closed(solid), "");
}

// Walking from the corridor into the hall fires a trigger whose event
// switches on the hall's red lamp, off until then.
TEST_F(DemoLevelFile, ATriggerAndEventSwitchOnALamp)
{
	Trigger *t = trigger_find_by_uid(dl::HALL_TRIGGER_UID);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->shape, 1);
	EXPECT_FLOAT_EQ(t->box_size.x, 2.0f);
	EXPECT_FLOAT_EQ(t->box_size.y, 3.0f);
	EXPECT_FLOAT_EQ(t->box_size.z, 1.0f);
	EXPECT_EQ(t->resets, 1);
	Event *e = event_find_by_uid(dl::LIGHT_EVENT_UID);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->event_type, EVENT_SET_LIGHT_STATE);
	EXPECT_EQ(static_cast<EventSetLightState *>(e)->state, 0) << "state 0 switches its lights on";
	// The trigger's link became the event's handle; the event's link names the
	// lamp by uid.
	ASSERT_EQ(t->links.count, 1);
	EXPECT_EQ(obj_from_handle(t->links.data[0]), e);
	ASSERT_EQ(e->links.count, 1);
	EXPECT_EQ(e->links.data[0], dl::SWITCHED_LAMP_UID);
	LevelLight *lamp = level_find_light_by_uid(dl::SWITCHED_LAMP_UID);
	ASSERT_NE(lamp, nullptr);
	EXPECT_EQ(lamp->on, 0);
	EXPECT_FLOAT_EQ(lamp->red, 1.0f);
	EXPECT_EQ(level_globals.lights.count, int(std::size(dl::lights)) + 1);
}

TEST_F(DemoLevelFile, EveryDrawnFaceIsLitFromItsLamps)
{
	int drawn = 0, unlit = 0;
	for (GFace *f = solid->faces.head; f; f = f->solid_next) {
		if (face_is_portal(&f->attributes) || (f->attributes.flags & (FACE_INVISIBLE | FACE_LIQUID)))
			continue;
		drawn++;
		unlit += f->attributes.lightmap_surface < 0;
	}
	EXPECT_GT(drawn, 400);
	EXPECT_EQ(unlit, 0);

	// The start room's floor under its lamp, and its ceiling above it, are
	// far brighter than the ambient light alone (0.3 x 128 = 38 a channel).
	Room *start = room_named(dl::rooms[dl::START_ROOM].name);
	auto brightness_at = [&](const Vector3 &p, float normal_y) {
		for (GFace *f = start->faces.head; f; f = f->room_next)
			if (f->plane.normal.y == normal_y && std::fabs(f->plane.distance(p)) < 0.01f) {
				const Vector3 lo = f->vertices->vertex->pos;
				bool inside = true;
				// Cells are axis-aligned boxes: the point is in the one whose
				// corners surround it.
				float min_x = lo.x, max_x = lo.x, min_z = lo.z, max_z = lo.z;
				const GFaceVertex *fv = f->vertices;
				do {
					min_x = std::min(min_x, fv->vertex->pos.x), max_x = std::max(max_x, fv->vertex->pos.x);
					min_z = std::min(min_z, fv->vertex->pos.z), max_z = std::max(max_z, fv->vertex->pos.z);
					fv = fv->next;
				} while (fv != f->vertices);
				inside = p.x > min_x && p.x < max_x && p.z > min_z && p.z < max_z;
				if (inside) {
					// The stored light of the texel under the point (the
					// drawn 16-bit page is built from it).
					const auto *s = static_cast<const LightmapSurface *>(
						solid->lightmap_surfaces.data[f->attributes.lightmap_surface]);
					const Vector2 uv = s->world_to_uv(p);
					const int col = int(uv.x * float(s->page->width));
					const int row = int(uv.y * float(s->page->height));
					const uint8_t *t = s->page->pixels + (size_t(row) * size_t(s->page->width) + size_t(col)) * 3;
					return int(t[0]) + t[1] + t[2];
				}
			}
		return -1;
	};
	const dl::LightPlan &lamp = dl::lights[0];
	const int floor = brightness_at({lamp.pos[0] + 0.3f, 0, lamp.pos[2] + 0.3f}, 1.0f);
	const int ceiling = brightness_at({lamp.pos[0] + 0.3f, dl::rooms[dl::START_ROOM].box.hi[1], lamp.pos[2] + 0.3f},
					  -1.0f);
	EXPECT_GT(floor, 3 * 38 * 2);
	EXPECT_GT(ceiling, 3 * 38 * 2);
	// A corner far from the lamp is darker than the floor beneath it.
	const int corner = brightness_at({0.3f, 0, 7.7f}, 1.0f);
	EXPECT_GT(corner, 0);
	EXPECT_LT(corner, floor);
}

// A crater into the start room's west wall: the open space grows, the solid
// stays closed and the rock shows where the wall was.
TEST_F(DemoLevelFile, ACraterCarvesIntoAWall)
{
	GSolid *shape = gsolid_make_shape("Holey01.k3d");
	ASSERT_NE(shape, nullptr);
	const int faces_before = solid->faces.count;
	const double volume_before = carve_open_volume(solid);
	const Vector3 at = {0.0f, 1.5f, 4.0f};
	const Matrix3 turn(0.4f, 0.1f, 0.9f);
	gbool_run(solid, shape, 3, &at, &turn, nullptr, 0, 10.0f, nullptr, nullptr, nullptr);
	EXPECT_GT(solid->faces.count, faces_before);
	EXPECT_GT(carve_open_volume(solid), volume_before + 0.5);
	EXPECT_EQ(carve_check_closed(solid), "");
	// The crater's open space belongs to the room it was carved from.
	EXPECT_EQ(gsolid_find_room_containing(solid, Vector3{-0.3f, 1.5f, 4.0f}),
		  room_named(dl::rooms[dl::START_ROOM].name));
	gsolid_delete(shape, 1);
}

} // namespace
