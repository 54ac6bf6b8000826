// The demo level of the demo data, read from its pack by the real loader and
// its services: the rooms of its plan joined by portals, a closed solid, lit
// surfaces, and walls a crater carves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "g_solid/delvex.h"
#include "g_solid/gsolid.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/lightmap.h"
#include "g_solid/nav.h"
#include "g_solid/ray.h"
#include "g_solid/room.h"
#include "gamesrc/level/level_effects.h"
#include "gamesrc/effects/bolt.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/level/level_objects.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/math/rand.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "tests/support/carve_check.h"
#include "tests/support/test_support.h"
#include "tools/demo_bench_level.h"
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
		// (A suite before may have left the file system on its own folder.)
		if (file_system_initialized())
			file_system_shutdown();
		file_system_init(BC_BINARY_DIR, true);
		file_register_path_type("", ".kpp .tbl", 1);
		bm_init();
		// The item classes the level's items are placed from.
		item_init();
		level_load_services = level_load_services_default();
		// The game empties the waypoint lists at each level's start.
		waypoint_list_reset();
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
		// No crater records or carves left for the next level.
		delvex_level_init();
		delvex_crater_init();
		item_classes_clear();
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
	RoomLiquidInfo pool;
	room_get_liquid_info(room_named("pool room"), &pool);
	EXPECT_TRUE(pool.glowball) << "motes drift under the pool's surface";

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
// switches on the hall's red lamp, off until then, and passes the signal on to
// an event that blows a crater into the hall's north wall.
TEST_F(DemoLevelFile, ATriggerAndEventsSwitchOnALampAndBlowACrater)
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
	auto *blast = static_cast<EventExplode *>(event_find_by_uid(dl::BLAST_EVENT_UID));
	ASSERT_NE(blast, nullptr);
	EXPECT_EQ(blast->event_type, EVENT_EXPLODE);
	EXPECT_EQ(blast->room, room_named(dl::rooms[dl::HALL].name));
	// The trigger's link became the event's handle; the event's links name the
	// lamp by uid and the blast by handle.
	ASSERT_EQ(t->links.count, 2);
	EXPECT_EQ(obj_from_handle(t->links.data[0]), e);
	EXPECT_EQ(obj_from_handle(t->links.data[1]), event_find_by_uid(dl::HALL_CUTSCENE_UID));
	ASSERT_EQ(e->links.count, 2);
	EXPECT_EQ(e->links.data[0], dl::SWITCHED_LAMP_UID);
	EXPECT_EQ(obj_from_handle(e->links.data[1]), blast);
	LevelLight *lamp = level_find_light_by_uid(dl::SWITCHED_LAMP_UID);
	ASSERT_NE(lamp, nullptr);
	EXPECT_EQ(lamp->on, 0);
	EXPECT_FLOAT_EQ(lamp->red, 1.0f);
	// The alarm lamp, the pool door's lamp, the goal lamp and the start room's
	// switched lamp are off at first.
	EXPECT_EQ(level_globals.lights.count, int(std::size(dl::lights)) + 4);
	LevelLight *start_lamp = level_find_light_by_uid(dl::START_LAMP_UID);
	ASSERT_NE(start_lamp, nullptr);
	EXPECT_EQ(start_lamp->on, 0);

	// The trigger fires: the lamp comes on and the blast asks for its crater,
	// which the carve driver then cuts into the wall over a few frames.
	delvex_shapes_init();
	delvex_level_init();
	delvex_crater_init();
	// The load searched the level once: the crater's piece search starts with its bound.
	EXPECT_GE(solid->pieces_other_max, 0);
	auto never_drawn = [](const GFace *f) {
		return face_is_portal(&f->attributes) || (f->attributes.flags & (FACE_INVISIBLE | FACE_HIDDEN));
	};
	int never_drawn_before = 0;
	for (GFace *f = solid->faces.head; f; f = f->solid_next)
		if (never_drawn(f)) {
			never_drawn_before++;
			EXPECT_LT(f->attributes.lightmap_surface, 0) << "the level baked no portal or invisible face";
		}
	ASSERT_GT(never_drawn_before, 0);
	const int faces_before = solid->faces.count;
	const double volume_before = carve_open_volume(solid);
	// The crater's shape draws on the random generator: the same draws
	// whatever ran before.
	os_srand(1);
	ASSERT_TRUE(trigger_fire(t, -1, false));
	EXPECT_EQ(lamp->on, 1);
	// Its one use spent, the trigger goes at the next object pass.
	EXPECT_TRUE(t->flags & OF_DELETE);
	obj_delete(t);
	ASSERT_EQ(delvex_crater_count(), 1);
	EXPECT_EQ(delvex_crater_record(0)->room, solid->rooms.find(room_named(dl::rooms[dl::HALL].name)));
	for (int frame = 0; frame < 1000 && (delvex_pending_count() > 0 || delvex_stage() >= 0); frame++)
		delvex_do_frame(0.016f);
	EXPECT_EQ(delvex_pending_count(), 0);
	EXPECT_GT(solid->faces.count, faces_before);
	EXPECT_GT(carve_open_volume(solid), volume_before + 1.0);
	EXPECT_EQ(carve_check_closed(solid), "");
	// The crater lit every face it left to be drawn, and no face that is never drawn.
	int unlit_drawn = 0, lit_never_drawn = 0;
	for (GFace *f = solid->faces.head; f; f = f->solid_next) {
		if (never_drawn(f))
			lit_never_drawn += f->attributes.lightmap_surface >= 0;
		else if (f->room)
			unlit_drawn += f->attributes.lightmap_surface < 0;
	}
	EXPECT_EQ(unlit_drawn, 0);
	EXPECT_EQ(lit_never_drawn, 0);
	// Open space now reaches into the rock behind the wall.
	EXPECT_EQ(gsolid_find_room_containing(solid, Vector3{dl::BLAST_POS[0], dl::BLAST_POS[1], 45.0f}),
		  room_named(dl::rooms[dl::HALL].name));
}

// The flow scripts as the loader made them: the pool door's use switch
// lights its lamp, the hall blast starts the corridor lamp's blinking, the
// two goal steps light the back room's lamp, the garden starts the countdown,
// and the back room's far wall leads to the second level, which is in the pack
// with its arrival marker.
// The corridor's radio trigger sends ops's line; the hall's cutscene flies its
// path looking at the blast, and its end shows the controls hint.
TEST_F(DemoLevelFile, TheRadioAndTheHallCutsceneAreWired)
{
	Trigger *radio = trigger_find_by_uid(dl::CORRIDOR_RADIO_TRIGGER_UID);
	ASSERT_NE(radio, nullptr);
	ASSERT_EQ(radio->links.count, 1);
	auto *ops = static_cast<EventMessage *>(event_find_by_uid(dl::OPS_MESSAGE_UID));
	auto *hint = static_cast<EventMessage *>(event_find_by_uid(dl::HINT_MESSAGE_UID));
	ASSERT_NE(ops, nullptr);
	ASSERT_NE(hint, nullptr);
	EXPECT_EQ(obj_from_handle(radio->links.data[0]), ops);
	Event *over = event_find_by_uid(dl::CUTSCENE_OVER_UID);
	ASSERT_NE(over, nullptr);
	EXPECT_EQ(over->event_type, EVENT_WHEN_CUTSCENE_OVER);
	ASSERT_EQ(over->links.count, 1);
	EXPECT_EQ(obj_from_handle(over->links.data[0]), hint);
	EXPECT_EQ(ops->persona, 0);
	EXPECT_TRUE(ops->persona_message);
	EXPECT_EQ(hint->persona, -1);

	const Cutscene *c = cutscene_find(dl::HALL_CUTSCENE_UID);
	ASSERT_NE(c, nullptr);
	ASSERT_EQ(c->shot_count, 2);
	EXPECT_EQ(c->shots[0].look_at_uid, dl::BLAST_EVENT_UID);
	const CutscenePath *path = cutscene_find_path(c->shots[0].path_name.c_str());
	ASSERT_NE(path, nullptr);
	EXPECT_TRUE(path->valid);
	EXPECT_EQ(cutscene_camera_count(), 2);
	EXPECT_GE(cutscene_find_camera_index(dl::HALL_CAMERA_CORNER_UID), 0);
}

TEST_F(DemoLevelFile, TheFlowScriptsAreWired)
{
	auto *sw = static_cast<EventSwitch *>(event_find_by_uid(dl::POOL_SWITCH_UID));
	ASSERT_NE(sw, nullptr);
	ASSERT_EQ(sw->event_type, EVENT_SWITCH);
	LevelLight *pool_lamp = level_find_light_by_uid(dl::POOL_LAMP_UID);
	ASSERT_NE(pool_lamp, nullptr);
	EXPECT_EQ(pool_lamp->on, 0);
	Trigger *use = trigger_find_by_uid(dl::POOL_USE_TRIGGER_UID);
	ASSERT_NE(use, nullptr);
	ASSERT_TRUE(trigger_fire(use, -1, false));
	EXPECT_EQ(pool_lamp->on, 1);
	event_trigger(sw, -1, -1, true);
	EXPECT_EQ(pool_lamp->on, 0) << "the switch toggles";

	auto *timer = static_cast<EventCyclicTimer *>(event_find_by_uid(dl::BLINK_TIMER_UID));
	ASSERT_NE(timer, nullptr);
	EXPECT_EQ(timer->max_count, dl::BLINK_FIRINGS);
	Event *blast = event_find_by_uid(dl::BLAST_EVENT_UID);
	ASSERT_NE(blast, nullptr);
	ASSERT_EQ(blast->links.count, 1);
	EXPECT_EQ(obj_from_handle(blast->links.data[0]), timer);

	ASSERT_NE(goal_find(dl::GOAL_NAME), nullptr);
	LevelLight *goal_lamp = level_find_light_by_uid(dl::GOAL_LAMP_UID);
	ASSERT_NE(goal_lamp, nullptr);
	Trigger *garden = trigger_find_by_uid(dl::GOAL_GARDEN_TRIGGER_UID);
	Trigger *passage = trigger_find_by_uid(dl::GOAL_PASSAGE_TRIGGER_UID);
	ASSERT_TRUE(garden && passage);
	ASSERT_TRUE(trigger_fire(garden, -1, false));
	EXPECT_EQ(goal_lamp->on, 0);
	EXPECT_EQ(level_countdown, (float)dl::COUNTDOWN_SECONDS);
	ASSERT_TRUE(trigger_fire(passage, -1, false));
	EXPECT_EQ(goal_find(dl::GOAL_NAME)->value, 2);
	EXPECT_EQ(goal_lamp->on, 1);
	level_countdown = 0.0f;
	// Their one use spent, the two triggers would go at the next object pass.
	EXPECT_TRUE(garden->flags & passage->flags & OF_DELETE);
	obj_delete(garden);
	obj_delete(passage);

	auto *load = static_cast<EventLoadLevel *>(event_find_by_uid(dl::LOAD_EVENT_UID));
	ASSERT_NE(load, nullptr);
	EXPECT_EQ(load->level_file, String(dl::SECOND_LEVEL_FILE));
	EXPECT_EQ(load->name, String(dl::ARRIVAL_MARKER));
	EXPECT_FALSE(load->keep_with_player);
	ASSERT_NE(trigger_find_by_uid(dl::LOAD_TRIGGER_UID), nullptr);

	level_unload();
	char why[512] = "";
	ASSERT_EQ(level_load(dl::SECOND_LEVEL_FILE, "", why, (int)sizeof why), 0) << why;
	Event *marker = event_find_by_name(dl::ARRIVAL_MARKER);
	ASSERT_NE(marker, nullptr);
	EXPECT_EQ(marker->pos.x, dl::ARRIVAL_POS[0]);
	solid = level_globals.solid;
}

// Health and ammunition lie about, each an item of its class where the plan
// puts it, in a room.
// The north passage's arc reaches the alarm trigger and is drawn with the
// passage; walking through the trigger sets off the alarm event.
TEST_F(DemoLevelFile, TheNorthPassageArcReachesTheAlarmTrigger)
{
	BoltEmitter *arc = level_find_bolt_by_uid(dl::NORTH_BOLT_UID);
	ASSERT_NE(arc, nullptr);
	Trigger *t = trigger_find_by_uid(dl::ALARM_TRIGGER_UID);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(arc->target_handle, t->handle);
	EXPECT_EQ(arc->room, room_named(dl::rooms[dl::NORTH_PASSAGE].name));
	ASSERT_EQ(t->links.count, 1);
	Event *alarm = event_find_by_uid(dl::ALARM_EVENT_UID);
	ASSERT_NE(alarm, nullptr);
	EXPECT_EQ(obj_from_handle(t->links.data[0]), alarm);
	EXPECT_EQ(alarm->event_type, EVENT_ALARM);
}

TEST_F(DemoLevelFile, ItemsLieWhereThePlanPutsThem)
{
	EXPECT_EQ(level_object_counts().items, int(std::size(dl::items) + std::size(dl::weapon_items)) + 1);
	std::vector<std::pair<int, dl::ItemPlan>> placed;
	int uid = dl::FIRST_ITEM_UID;
	for (const dl::ItemPlan &plan : dl::items)
		placed.push_back({uid++, plan});
	uid = dl::FIRST_WEAPON_ITEM_UID;
	for (const dl::ItemPlan &plan : dl::weapon_items)
		placed.push_back({uid++, plan});
	placed.push_back({dl::FLAMETHROWER_ITEM_UID, dl::FLAMETHROWER_ITEM});
	for (const auto &[id, plan] : placed) {
		SCOPED_TRACE(id);
		const Object *obj = obj_find_by_uid(id);
		ASSERT_NE(obj, nullptr);
		Item *item = item_from_handle(obj->handle);
		ASSERT_NE(item, nullptr);
		EXPECT_EQ(item->class_index, item_info_by_name(plan.class_name));
		EXPECT_EQ(item->count, plan.count);
		EXPECT_TRUE(item->item_flags & ITEM_FLAG_PLACED);
		EXPECT_LT(item->respawn, 0) << "a single-player game never brings it back";
		EXPECT_NE(item->room, nullptr);
		EXPECT_FLOAT_EQ(item->pos.x, plan.pos[0]);
	}
}

// The lists a bot roams for health, ammunition and weapons: each leads over
// the navigation points of the plan, and each passes within a few metres of
// an item of its kind.
TEST_F(DemoLevelFile, ItemListsLeadPastTheirItems)
{
	const std::pair<const char *, const char *> kinds[] = {
		{"health_1", "First Aid Kit"}, {"ammo_1", "Pistol Rounds"}, {"weapon_1", "Flamethrower"}};
	for (const auto &[list_name, item_class] : kinds) {
		SCOPED_TRACE(list_name);
		const int list = waypoint_list_find(list_name);
		ASSERT_GE(list, 0);
		const dl::ItemListPlan *plan = nullptr;
		for (const dl::ItemListPlan &p : dl::ITEM_LISTS)
			if (std::string(p.name) == list_name)
				plan = &p;
		ASSERT_NE(plan, nullptr);
		ASSERT_EQ(waypoint_list_count(list), plan->count);
		float nearest = 1e9f;
		for (int i = 0; i < plan->count; i++) {
			const NavNode *n = waypoint_list_node(list, i);
			ASSERT_NE(n, nullptr);
			EXPECT_FLOAT_EQ(n->pos.z, dl::nav_points[plan->points[i]].pos[2]);
			for (const Object *o = obj_first(); o; o = obj_next(o))
				if (o->type == OBJ_TYPE_ITEM && static_cast<const Item *>(o)->class_index == item_info_by_name(item_class))
					nearest = std::min(nearest, (o->pos - n->pos).length());
		}
		EXPECT_LT(nearest, 5.0f);
	}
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

// Links and lookups go by uid, so two things of the demo sharing one would
// make a trigger or event reach the wrong one: every object and light of each
// demo level has its own uid.
TEST_F(DemoLevelFile, EveryUidOfTheDemoLevelsIsItsOwn)
{
	for (const char *file : {dl::LEVEL_FILE, dl::SECOND_LEVEL_FILE, "dm_bramble.bcl", "ctf_bramble.bcl", "train01.bcl",
				 dl::DUEL_LEVEL_FILE, demo_bench_level::LEVEL_FILE}) {
		if (file != dl::LEVEL_FILE) {
			level_unload();
			char why[512] = "";
			ASSERT_EQ(level_load(file, "", why, (int)sizeof why), 0) << why;
			solid = level_globals.solid;
		}
		std::map<int, std::string> seen;
		auto note = [&](int uid, const std::string &what) {
			if (uid == -1)
				return;
			auto [it, fresh] = seen.emplace(uid, what);
			EXPECT_TRUE(fresh) << file << ": uid " << uid << " of " << what << " is also " << it->second;
		};
		for (Object *o = obj_first(); o; o = obj_next(o))
			note(o->uid, "object '" + std::string(o->name.c_str()) + "' of type " + std::to_string(o->type));
		for (int i = 0; i < level_globals.lights.count; i++)
			note(static_cast<LevelLight *>(level_globals.lights.data[i])->uid, "a light");
		if (file == dl::LEVEL_FILE) {
			EXPECT_GT(seen.size(), 40u) << "the lookups above found the demo's things";
		}
	}
}

// The benchmark arena as the game loads it: four rooms open to each other
// through portals, and the player start of its plan inside them (its guards
// need the game's entity classes: the benchmark that runs it shows them).
TEST_F(DemoLevelFile, TheBenchmarkArenaLoadsAsFourRoomsAroundItsPlayerStart)
{
	namespace bl = demo_bench_level;
	level_unload();
	char why[512] = "";
	ASSERT_EQ(level_load(bl::LEVEL_FILE, "", why, (int)sizeof why), 0) << why;
	GSolid *arena = level_globals.solid;
	ASSERT_NE(arena, nullptr);
	EXPECT_EQ(arena->normal_rooms.count, 4);
	const Vector3 start{bl::PLAYER_START[0], bl::PLAYER_START[1], bl::PLAYER_START[2]};
	EXPECT_LT((level_globals.player_start_pos - start).length(), 0.01f);
	EXPECT_NE(gsolid_find_room_containing(arena, start), nullptr);
	// Each quarter opens into its two neighbours.
	for (int i = 0; i < arena->normal_rooms.count; i++)
		EXPECT_EQ(static_cast<Room *>(arena->normal_rooms.data[i])->portals.count, 2) << "room " << i;
}
