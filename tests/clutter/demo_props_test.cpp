// The demo data's props, read from its packs by the real loaders: the level
// places crates and a barrel in the hall and the glass cabinet in the back
// room, and each breaks as its class says (a crate into its six boards, the
// barrel in a blast, the cabinet into glass shards).
#include <gtest/gtest.h>

#include <string>

#include "g_solid/gsolid.h"
#include "g_solid/room.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level_effects.h"
#include "gamesrc/object/monitor.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_material.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/item/item.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/object/debris.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_move.h"
#include "gamesrc/particle/particle.h"
#include "g_solid/lightmap.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "tests/support/game_reset.h"
#include "tests/support/test_support.h"
#include "tools/demo_clutter.h"
#include "tools/demo_garden.h"
#include "tools/demo_level.h"
#include "tools/demo_monitor.h"

namespace demo_props_test {

namespace dc = demo_clutter;
namespace dl = demo_level;

std::vector<std::string> traced;

class DemoProps : public testing::Test {
protected:
	void SetUp() override
	{
		file_system_init(BC_BINARY_DIR, true);
		file_register_path_type("", ".kpp .tbl", 1);
		bm_init();
		test_reset_game_state();
		particle_init();
		kclip_init();
		item_init();
		clutter_init();
		debris_init();
		level_load_services = level_load_services_default();
		char why[512] = "";
		ASSERT_EQ(level_load(dl::LEVEL_FILE, "", why, (int)sizeof why), 0) << why;
		particle_level_init(level_globals.solid);
		traced.clear();
		gameplay_set_trace([](const char *step, const char *) { traced.push_back(step); });
	}
	void TearDown() override
	{
		gameplay_set_trace(nullptr);
		level_unload();
		delvex_level_init();
		delvex_crater_init();
		item_classes_clear();
		clutter_classes_clear();
		kclip_shutdown();
		lightmap_free_all();
		file_system_shutdown();
	}
	static int count(const char *step)
	{
		int n = 0;
		for (const std::string &s : traced)
			n += s == step;
		return n;
	}
	static Clutter *placed(const char *cls, int nth = 0)
	{
		for (Object *o = obj_first(); o; o = obj_next(o)) {
			if (o->type != OBJ_TYPE_CLUTTER)
				continue;
			Clutter *c = static_cast<Clutter *>(o);
			if (c->class_index == clutter_class_by_name(cls) && nth-- == 0)
				return c;
		}
		return nullptr;
	}
	// Kills it with the damage type and steps it once.
	static void break_it(Clutter *c, int damage_type)
	{
		obj_apply_damage(c->handle, 1000.0f, -1, -1, damage_type, nullptr, -1, true);
		clutter_move(c);
	}
};

TEST_F(DemoProps, TheLevelPlacesItsPropsWithTheirMeshesInTheirRooms)
{
	// The props, the back room's bomb switch, the start room's switch and its
	// lamp, the security screen and its switch, the medic's supplies, the
	// garden's strip light.
	EXPECT_EQ(clutter_count(), int(std::size(dc::placements)) + 7);
	const Object *strip = obj_find_by_uid(demo_garden::STRIP_UID);
	ASSERT_NE(strip, nullptr);
	ASSERT_NE(strip->room, nullptr);
	EXPECT_STREQ(strip->room->name, dl::rooms[dl::GARDEN].name);
	const Object *lamp = obj_find_by_uid(dc::LAMP_UID);
	ASSERT_NE(lamp, nullptr);
	EXPECT_EQ(clutter_from_handle(lamp->handle)->class_index, clutter_class_by_name(dc::LAMP_CLASS));
	EXPECT_GE(clutter_class_by_name(dc::SWITCH_CLASS), 0) << "a switch class for the use key";
	Clutter *sw = placed(dl::BOMB_SWITCH_CLASS, 0);
	ASSERT_NE(sw, nullptr);
	ASSERT_NE(sw->room, nullptr);
	EXPECT_STREQ(sw->room->name, dl::rooms[dl::BACK_ROOM].name);
	const Object *placed_start = obj_find_by_uid(dl::START_SWITCH_UID);
	ASSERT_NE(placed_start, nullptr);
	Clutter *start = clutter_from_handle(placed_start->handle);
	ASSERT_NE(start, nullptr);
	ASSERT_NE(start->room, nullptr);
	EXPECT_STREQ(start->room->name, dl::rooms[dl::START_ROOM].name);
	int i = 0;
	for (const dc::Placement &p : dc::placements) {
		SCOPED_TRACE(i++);
		const bool cabinet = std::string(p.class_name) == dc::CABINET_CLASS;
		int nth = 0;
		for (int k = 0; &dc::placements[k] != &p; k++)
			nth += std::string(dc::placements[k].class_name) == p.class_name;
		Clutter *c = placed(p.class_name, nth);
		ASSERT_NE(c, nullptr);
		EXPECT_NE(c->mesh, nullptr);
		ASSERT_NE(c->room, nullptr);
		EXPECT_STREQ(c->room->name, dl::rooms[cabinet ? dl::BACK_ROOM : dl::HALL].name);
		EXPECT_GE(c->level_index, 0);
		// No prop stands in the lift's shaft, where it would hide the
		// platform and ride it.
		const dl::Box &shaft = dl::LIFT_TRIGGER_BOX;
		const float r = c->radius;
		const bool in_shaft = c->pos.x + r > shaft.lo[0] && c->pos.x - r < shaft.hi[0] &&
				      c->pos.z + r > shaft.lo[2] && c->pos.z - r < shaft.hi[2];
		EXPECT_FALSE(in_shaft) << p.class_name << " at " << c->pos.x << " " << c->pos.z;
	}
}

TEST_F(DemoProps, ACrateThrowsSixBoardsTheBarrelBlowsUpTheCabinetShatters)
{
	Clutter *crate = placed(dc::CRATE_CLASS);
	ASSERT_NE(crate, nullptr);
	break_it(crate, 1);
	EXPECT_EQ(debris_count(), 6);

	Clutter *barrel = placed(dc::BARREL_CLASS);
	ASSERT_NE(barrel, nullptr);
	break_it(barrel, 1);
	EXPECT_EQ(count("kclip_play"), 1);
	EXPECT_TRUE(barrel->flags & OF_DELETE);

	Clutter *cabinet = placed(dc::CABINET_CLASS);
	ASSERT_NE(cabinet, nullptr);
	const int before = particle_pool_used(PARTICLE_POOL_FREE);
	break_it(cabinet, 1);
	EXPECT_EQ(particle_pool_used(PARTICLE_POOL_FREE) - before, 16);
	EXPECT_TRUE(cabinet->flags & OF_DELETE);
}

// The back room's security screen: a screen clutter whose monitor texture
// stands in for "screen.tga" on its own mesh; the auto trigger hands it the
// hall's camera and the switch's trigger turns it to static; the back room's
// bolt comes down on that switch, so it has a room to be drawn with.
TEST_F(DemoProps, TheBackRoomScreenIsWiredToTheHallCameraAndItsSwitch)
{
	const Object *placed_screen = obj_find_by_uid(dl::SCREEN_UID);
	ASSERT_NE(placed_screen, nullptr);
	Clutter *screen = clutter_from_handle(placed_screen->handle);
	ASSERT_NE(screen, nullptr);
	ASSERT_NE(screen->room, nullptr);
	EXPECT_STREQ(screen->room->name, dl::rooms[dl::BACK_ROOM].name);
	EXPECT_EQ(screen->orient.fvec.x, 1.0f) << "it faces into the room";
	const Monitor *m = monitor_find(screen->handle);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->width, demo_monitor::SCREEN_W);
	EXPECT_EQ(m->height, demo_monitor::SCREEN_H);
	ASSERT_GE(m->render_target, 0);
	int count = 0, on_screen = 0;
	MeshMaterial *materials = kmesh_get_materials(screen->mesh, &count);
	for (int i = 0; i < count; i++)
		on_screen += materials[i].layers[0].bitmap == m->render_target;
	EXPECT_EQ(on_screen, 1) << "the panel's material shows the monitor's texture";

	Trigger *start = trigger_find_by_uid(dl::SCREEN_START_TRIGGER_UID);
	ASSERT_NE(start, nullptr);
	EXPECT_TRUE(start->trigger_flags & TF_AUTO);
	ASSERT_EQ(start->links.count, 1);
	const Event *view = event_find_by_uid(dl::SCREEN_VIEW_EVENT_UID);
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(obj_from_handle(start->links.data[0]), view);
	EXPECT_EQ(view->event_type, EVENT_MONITOR_STATE);
	EXPECT_EQ(static_cast<const EventMonitorState *>(view)->state, MONITOR_VIEW);
	// The screen first (the camera entity, its second link, is made only with
	// the entity classes, which this fixture leaves out).
	ASSERT_GE(view->links.count, 1);
	EXPECT_EQ(view->links.data[0], screen->handle);

	Trigger *use = trigger_find_by_uid(dl::SCREEN_USE_TRIGGER_UID);
	ASSERT_NE(use, nullptr);
	const Event *noise = event_find_by_uid(dl::SCREEN_STATIC_EVENT_UID);
	ASSERT_NE(noise, nullptr);
	const Object *sw = obj_find_by_uid(dl::SCREEN_SWITCH_UID);
	ASSERT_NE(sw, nullptr);
	ASSERT_EQ(use->links.count, 2);
	EXPECT_EQ(use->links.data[0], sw->handle);
	EXPECT_EQ(obj_from_handle(use->links.data[1]), noise);
	EXPECT_EQ(static_cast<const EventMonitorState *>(noise)->state, MONITOR_STATIC);
	ASSERT_EQ(noise->links.count, 1);
	EXPECT_EQ(noise->links.data[0], screen->handle);

	const BoltEmitter *bolt = level_find_bolt_by_uid(dl::BACK_ROOM_BOLT_UID);
	ASSERT_NE(bolt, nullptr);
	EXPECT_EQ(bolt->target_handle, sw->handle);
	ASSERT_NE(bolt->room, nullptr);
	EXPECT_STREQ(bolt->room->name, dl::rooms[dl::BACK_ROOM].name);
}

} // namespace demo_props_test
