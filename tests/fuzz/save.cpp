// Save files as the load screen, quick load and the level loader read them:
// the input's bytes are the file. A file is either refused or summarised with
// a current level that is one of its stored levels, and then restored onto a
// small level of events of every saved kind and triggers; the restored
// message log is then laid out, scrolled and drawn by the message log screen
// on the recording graphics device.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <memory>

#include "g_solid/bbox_tree.h"
#include "g_solid/nav.h"
#include "g_solid/room.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/interface/message_log.h"
#include "gamesrc/level/waypoint.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/glass.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "gamesrc/save_restore/sr.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/save_writer.h"
#include "tests/support/solid_builder.h"

namespace {

// The fixture level's mover (three keyframes from this uid on) and its solid:
// a box room with a breakable pane.
constexpr int FIXTURE_MOVER_UID = 400;
constexpr int FIXTURE_ROOM_UID = 2147483647; // room uids count down from here
constexpr int FIXTURE_PANE_UID = 2147483646;
// The fixture level's three clutter objects (from this uid on).
constexpr int FIXTURE_CLUTTER_UID = 600;
std::unique_ptr<SolidBuilder> fixture_solid;

std::vector<FuzzSeed> seeds()
{
	using namespace save_writer;
	Builder one;
	Builder four;
	four.header({"a.bcl", "b.bcl", "c.bcl", "d.bcl"}, 3, "Four", 10.0f, 5.0f, "m.wav");
	PlayerFields p;
	p.entity_class = 2;
	four.player(p);
	four.msglog(3, 2, 6);
	for (int i = 0; i < 4; i++) {
		four.event(i, GOAL_CREATE, 0, 100 + i, 80, true, 1500, 1, 2);
		four.count(i, GOAL_CREATE, 1);
		const uint16_t pos[3] = {1, 2, 3};
		four.trigger(i, 0, 200 + i, pos, 2, 1.0f, 0);
		four.count(i, TRIGGERS, 1);
		four.goal(i, 0, "g", 3);
		four.count(i, GOALS, 1);
	}
	// The player's body and a guard in the entity section.
	Builder bodies;
	EntityFields e;
	e.uid = -999;
	e.class_index = 1;
	e.life = 50;
	e.pos[0] = e.pos[1] = e.pos[2] = 30000;
	bodies.entity(0, 0, e);
	e.uid = 300;
	e.flags2 = 1u << 10; // made while playing: made again
	bodies.entity(0, 1, e);
	bodies.count(0, ENTITIES, 2);
	// A decal laid while playing.
	const size_t d = bodies.record(0, DECALS, 0);
	for (int k = 0; k < 9; k++)
		bodies.f32(d + 12 + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
	for (int k = 0; k < 3; k++)
		bodies.f32(d + 48 + 4 * k, 0.5f);
	bodies.str(d + 60, "mark.tga");
	bodies.u32(d + 92, 255 | (0x2 << 8));
	bodies.f32(d + 96, 1.0f);
	bodies.count(0, DECALS, 1);
	// A mover stopped mid-leg, and two broken-glass uids: the fixture's pane
	// and one of its normal rooms.
	Builder moving;
	const size_t m = moving.record(0, MOVERS, 0);
	moving.i32(m, FIXTURE_MOVER_UID);
	moving.f32(m + 60, 0.5f);
	moving.u8(m + 64, 1);
	moving.u8(m + 65, 2);
	moving.u32(m + 66, 0x2000);
	moving.f32(m + 68, 0.25f);
	moving.i32(m + 76, 500);
	moving.i32(m + 80, 200);
	moving.f32(m + 84, 1.0f);
	moving.f32(m + 88, 2.0f);
	moving.i32(m + 92, 2);
	moving.count(0, MOVERS, 1);
	moving.i32(moving.record(0, GLASS, 0), FIXTURE_PANE_UID);
	moving.i32(moving.record(0, GLASS, 1), FIXTURE_ROOM_UID);
	moving.count(0, GLASS, 2);
	// A dropped item and a guard's corpse.
	Builder props;
	const size_t item = props.record(0, ITEMS, 0);
	props.i32(item, 510);
	props.i32(item + 4, -1);
	props.u16(item + 8, 25 * 8);
	props.f32(item + 64, 1.0f);
	props.f32(item + 68, 2.5f);
	props.u32(item + 72, 0x1);
	props.i32(item + 76, 0);
	props.count(0, ITEMS, 1);
	const size_t corpse = props.record(0, CORPSES, 0);
	props.i32(corpse, 520);
	props.i32(corpse + 4, -1);
	props.f32(corpse + 60, 80.0f);
	props.f32(corpse + 64, 0.5f);
	props.i32(corpse + 68, 1);
	props.f32(corpse + 72 + 4, 0.5f);
	props.f32(corpse + 72 + 12, 0.5f);
	props.i32(corpse + 384, 1);
	props.f32(corpse + 392, 1.0f);
	props.f32(corpse + 444, 98.0f);
	for (int k = 0; k < 5; k++)
		props.i32(corpse + 448 + 4 * k, -1);
	props.str(corpse + 500, "guard.k3c");
	props.count(0, CORPSES, 1);
	// A full message log whose newest entry sits in slot 5, with a speaker
	// no table has, a negative height and a text that fills its record.
	Builder log;
	for (int i = 0; i < 80; i++)
		log.msglog_entry(i, "\"entry " + std::to_string(i) + "\"\n", i % 3, 20);
	log.msglog_entry(4, "\"a speaker from nowhere\"\n", 12, -5);
	log.msglog_entry(3, std::string(260, 'w'), 0, 30000);
	log.msglog(80, 5, 80 * 20);
	// The fixture's clutter with skins, timers and a hidden one, a uid the
	// level lacks and a skin the class lacks; a guard mid-path with list
	// indices in and out of the level, burning, and one in panic.
	Builder cluttered;
	const uint16_t at[3] = {32768, 32768, 32768};
	cluttered.clutter(0, 0, FIXTURE_CLUTTER_UID, 1, false, at, 1500, 3, 200);
	cluttered.clutter(0, 1, FIXTURE_CLUTTER_UID + 1, 9, true, at, 0x7FFFFFFF, -5, -1);
	cluttered.clutter(0, 2, 12345, 0, false, at);
	cluttered.count(0, CLUTTER, 3);
	EntityFields g;
	g.uid = 310;
	g.flags2 = 1u << 10;
	g.pos[0] = g.pos[1] = g.pos[2] = 32768;
	g.mode = 2;
	g.submode = 1;
	g.path_nodes[0] = 0, g.path_nodes[1] = 1, g.path_nodes[2] = 999;
	g.path_current = 0, g.path_next = 1;
	g.from_node = 1, g.list = 4, g.list_index = 3, g.climb_region = 7;
	g.speed = 0x82;
	g.attackers = {300, 310, -1};
	cluttered.entity(0, 0, g);
	g.uid = 311;
	g.mode = 17;
	g.path_nodes[0] = -1;
	cluttered.entity(0, 1, g);
	cluttered.count(0, ENTITIES, 2);
	return {{"one", one.b},	      {"four", four.b},	       {"bodies", bodies.b},
		{"movers_glass", moving.b}, {"props", props.b}, {"log", log.b},
		{"clutter_entities", cluttered.b}};
}

// The level a restore applies to, as the loader would have made it.
void load_fixture_level(const char *name)
{
	obj_system_shutdown();
	obj_system_init();
	event_system_init();
	event_goal_reset_flag();
	trigger_init();
	level_globals.level_filename = name;
	level_globals.solid = nullptr;
	const int types[] = {EVENT_GOAL_CREATE, EVENT_ALARM_SIREN, EVENT_WHEN_DEAD, EVENT_CYCLIC_TIMER,
			     EVENT_MAKE_INVULNERABLE, EVENT_DELAY};
	int uid = 100;
	for (int type : types)
		if (Event *e = event_create_at({0, 0, 0}, type))
			e->uid = uid++;
	for (int i = 0; i < 4; i++) {
		TriggerCreateInfo info;
		info.resets = 3;
		if (Trigger *t = trigger_create(info))
			t->uid = 200 + i;
	}
	room_uid_reset();
	fixture_solid = std::make_unique<SolidBuilder>();
	Room *room = fixture_solid->add_box_room({-10, 0, -10}, {10, 5, 10});
	Room *pane = fixture_solid->add_room(true);
	pane->life = 10.0f;
	pane->unbreakable = false;
	fixture_solid->add_quad(pane, 2, 0, -1, 1, 1, 3, {0, 2, -1}, 0);
	fixture_solid->add_detail(room, pane);
	fixture_solid->finish();
	for (int i = 0; i < fixture_solid->solid.rooms.count; i++)
		room_rebuild_tree(static_cast<Room *>(fixture_solid->solid.rooms.data[i]));
	level_globals.solid = &fixture_solid->solid;
	// Two navigation nodes for saved paths to name.
	for (int i = 0; i < 2; i++) {
		auto *n = new NavNode;
		n->pos = n->target = {float(4 * i), 1, 0};
		n->radius = n->radius_copy = 1.5f;
		n->height = 2.0f;
		fixture_solid->solid.nav_nodes.add(n);
	}
	for (int i = 0; i < 3; i++)
		if (Clutter *c = clutter_create(0, "", -1, {float(i), 1, 0}, mat_identity, true))
			c->uid = FIXTURE_CLUTTER_UID + i;
	glass_level_init();
	mover_init();
	MovingGroupDesc d;
	for (int k = 0; k < 3; k++) {
		MoverKeyframe *f = new MoverKeyframe;
		f->uid = FIXTURE_MOVER_UID + k;
		f->pos = {(float)k, 1, 0};
		f->travel_time_1 = f->travel_time_2 = 1.0f;
		d.keyframes.push_back(f);
	}
	d.movement_type = 3;
	mover_create(&d);
}

// The message log screen over the restored log: every offset it reaches
// stays within the entries, every entry it shows within its record.
void lay_out_message_log()
{
	menu_msglog_enter();
	const int count = menu_msglog_count();
	FUZZ_CHECK(count >= 0 && count <= HUD_MSGLOG_ENTRIES);
	for (int i = 0; i < count; i++) {
		const MsgLogShown e = menu_msglog_entry(i);
		FUZZ_CHECK(memchr(e.text, 0, sizeof e.text) != nullptr);
		FUZZ_CHECK(e.height > 0 && e.height <= 16 * (HUD_MSGLOG_LINES + 1));
	}
	for (int i = 0; i < HUD_MSGLOG_ENTRIES + 2; i++)
		menu_msglog_scroll_down();
	FUZZ_CHECK(menu_msglog_offset() >= 0 && menu_msglog_offset() <= (count > 0 ? count - 1 : 0));
	menu_msglog_draw();
	menu_msglog_scroll_to(0.5f);
	FUZZ_CHECK(menu_msglog_offset() >= 0 && menu_msglog_offset() <= (count > 0 ? count - 1 : 0));
	menu_msglog_draw();
	gr_direct3d_flush();
}

// Whether the current block's entity section holds the local player's record.
bool has_player_record(const uint8_t *data, int index)
{
	const size_t block = save_writer::HEADER + size_t(index) * save_writer::BLOCK;
	const save_writer::SectionInfo &e = save_writer::SECTIONS[save_writer::ENTITIES];
	const int count = data[block + e.count_at];
	for (int i = 0; i < count && i < (int)e.capacity; i++) {
		int32_t uid;
		std::memcpy(&uid, data + block + e.offset + size_t(i) * e.record, 4);
		if (uid == OBJ_UID_LOCAL_PLAYER)
			return true;
	}
	return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	num_entity_classes = 4;
	// One item class, so that item records have a class to name.
	item_classes[0].name = "kit";
	num_item_classes = 1;
	// The message log screen draws on the recording device (no files: its
	// pictures and fonts are missing, as a reader of any save must bear).
	file_system_init(fuzz_scratch_dir().c_str(), false);
	bm_init();
	fuzz_use_record_device();
	gr_init(640, 480, 32, GR_API_DIRECT3D, GR_WINDOW_AS_IS, nullptr, -1, -1);
	// One clutter class of two skins for the fixture's clutter.
	clutter_classes[0].name = "lamp";
	clutter_classes[0].skins[0].name = "on";
	clutter_classes[0].skins[1].name = "off";
	clutter_classes[0].num_skins = 2;
	num_clutter_classes = 1;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_forget_drawing();
	try {
		const std::string path = fuzz_scratch_dir() + "/fuzz.svl";
		if (!fuzz_write_file(path, std::string((const char *)data, size)))
			return 0;
		SaveSummary s;
		const bool ok = sr_read_save_summary(path.c_str(), &s);
		FUZZ_CHECK(ok == sr_check_save(data, size, nullptr));
		if (ok) {
			int32_t count, index;
			std::memcpy(&count, data + offsetof(SaveHeader, level_count), 4);
			std::memcpy(&index, data + offsetof(SaveHeader, current_index), 4);
			FUZZ_CHECK(index >= 0 && index < count && s.level_filename[0]);
			// Held against a level's own box: a block that fits unpacks no
			// position far from it.
			static SaveImage image;
			std::memcpy(&image, data, sizeof image);
			const SaveLevelBlock &b = image.blocks[index];
			const Vector3 own_min{-100, -10, -100}, own_max{100, 10, 100};
			if (sr_check_block_fits_level(b, own_min, own_max, nullptr, nullptr)) {
				const uint16_t far_corner[3] = {65535, 65535, 65535};
				Vector3 p;
				sr_unpack_pos(b.box_min, b.box_max, far_corner, &p);
				for (int k = 0; k < 3; k++)
					FUZZ_CHECK(p[k] >= own_min[k] - 300.0f && p[k] <= own_max[k] + 300.0f);
			}
			load_fixture_level(s.level_filename);
			// The fixture stands for the level the file was saved on: its box
			// is the block's, so the block fits it.
			fixture_solid->solid.box_min = b.box_min;
			fixture_solid->solid.box_max = b.box_max;
			// Only the player's body may fail to be made again (its class).
			Player player;
			const bool restored = sr_restore_level(path.c_str(), &player);
			FUZZ_CHECK(restored || has_player_record(data, index));
			if (restored)
				lay_out_message_log();
			// Nothing a file holds names a skin, a node, a list or a region
			// the level lacks.
			for (Clutter *c = clutter_first(); c; c = clutter_next(c)) {
				FUZZ_CHECK(c->skin >= -1 && c->skin < clutter_classes[0].num_skins);
				FUZZ_CHECK(!c->timer.valid() || c->timer.time_left() <= 24 * 3600 * 1000);
			}
			for (Entity *e = entity_first(); e; e = entity_next(e)) {
				const AiPath &ap = e->ai.path;
				FUZZ_CHECK(ap.count >= 0 && ap.count <= AI_PATH_POINTS);
				for (int k = 0; k < ap.count; k++)
					FUZZ_CHECK(ap.points[k] != nullptr);
				FUZZ_CHECK(ap.current >= -1 && ap.current < AI_PATH_POINTS);
				FUZZ_CHECK(ap.next_point >= -1 && ap.next_point < AI_PATH_POINTS);
				FUZZ_CHECK(ap.list == -1 || waypoint_list_count(ap.list) > 0);
				FUZZ_CHECK(!e->last_climb_region || level_globals.climb_regions.find(e->last_climb_region) >= 0);
				FUZZ_CHECK(e->ai.attackers.count >= 0 && e->ai.attackers.count <= 8);
			}
			mover_level_start();
			for (int i = 0; i < 3; i++) {
				timestamp_advance(1000);
				event_process_all();
				trigger_process_all();
				for (Mover *m = mover_first(); m; m = mover_next(m))
					mover_move(m);
				mover_move_members(0);
				for (Mover *m = mover_first(); m; m = mover_next(m))
					mover_post_move(m);
			}
			event_set_record_deleted(false);
			obj_system_shutdown();
			event_set_record_deleted(true);
			event_free_all();
			trigger_init();
			level_globals.solid = nullptr;
			fixture_solid.reset();
		}
	} catch (const FuzzExit &) {
	}
	return 0;
}
