// Level files as a level start reads them: the input's bytes are the file,
// started by name. A load either fails, leaving nothing of the level loaded,
// or starts the level, which then unloads to nothing. A fatal end through the
// exit seam (a preload mesh that does not load: names beginning with 'x') is
// a clean refusal.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "g_solid/decal.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_load.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/gr/gas_region.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/parse/parse.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/entity_tbl_writer.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/level_writer.h"
#include "tests/support/test_level.h"

namespace {

bool mesh_loads(const char *name)
{
	return name[0] != 'x';
}

int no_bitmap(const char *)
{
	return -1;
}

std::vector<FuzzSeed> seeds()
{
	const float r[3] = {1, 0, 0}, u[3] = {0, 1, 0}, f[3] = {0, 0, 1};
	LevelWriter full;
	LevelProperties p;
	p.directional = true;
	p.fog_far = 100.0f;
	full.properties(p);
	full.preload(0x7001, {"miner.k3c"});
	full.preload(0x7002, {"walk.bca"});
	full.preload(0x7003, {"crate.k3m"});
	full.preload(0x7004, {"spark.kfx"});
	full.chunk(0x1200, LevelBytes().i32(1).i32(2).i32(2).raw(std::string(12, '\x40')).b);
	full.geometry("geometry");
	full.player_start(1, 2, 3, r, u, f);
	full.entities({LevelWriter::Entity()});

	LevelWriter old;
	old.version = 113;
	old.geometry();
	old.chunk(0, "zero");
	old.player_start(4, 5, 6, r, u, f);

	LevelWriter named;
	named.level_name = "XSTR(12)";
	named.mod_name = "";
	named.geometry();

	// Placed records at the newest version and at the versions their layouts
	// change, in a level of box rooms so that objects are made.
	std::unique_ptr<TestLevel> lv = make_test_level();
	const Vector3 at = lv->centre(0);
	std::vector<LevelWriter> placed;
	for (uint32_t version : {200u, 169u, 158u, 154u, 140u, 139u, 106u, 97u, 66u}) {
		LevelWriter w;
		w.version = version;
		const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), (int)version);
		w.geometry(std::string(block.begin(), block.end()));
		LevelWriter::Entity guard, corpse;
		guard.p.class_name = "guard";
		guard.primary = "glock";
		guard.secondary = "grenade";
		guard.carried[0] = "crate";
		guard.custom_range = true;
		guard.name_values = {{"name", 1}};
		corpse = guard;
		corpse.p.uid = 2;
		corpse.corpse_pose = "death";
		corpse.default_mode = -1;
		LevelWriter::Item item;
		item.p.class_name = "medkit";
		LevelWriter::Clutter crate;
		crate.p.class_name = "crate";
		crate.skin = "lit";
		crate.light_uids = {1, 9};
		LevelWriter::Placement drop;
		for (LevelWriter::Placement *p : {&guard.p, &corpse.p, &item.p, &crate.p, &drop}) {
			p->pos[0] = at.x;
			p->pos[1] = at.y;
			p->pos[2] = at.z;
		}
		w.entities({guard, corpse}).items({item}).clutter({crate}).drop_points({drop});
		w.respawn_points({LevelWriter::RespawnPoint()});
		LevelWriter::Light spot;
		spot.type = 2;
		spot.mode = 4;
		spot.fade = true;
		w.lights({LevelWriter::Light(), spot});
		w.lights({LevelWriter::Light()}, 0x4000000);
		w.ambient_sounds({LevelWriter::Ambient()});
		LevelWriter::MovingGroup g;
		g.keyframes.push_back(LevelWriter::Keyframe());
		g.members = 1;
		g.object_uids = {3};
		g.brush_uids = {4};
		w.moving_groups({g});
		LevelWriter::MoverBrush b;
		GeomBlockWriter solid((int)version);
		solid.header("", 0);
		solid.textures({}).scrolls_early({}).rooms({}).detail_links({}).portals({});
		solid.vertices({}).faces({}).surfaces({}).scrolls_late({});
		b.solid.assign(solid.bytes().begin(), solid.bytes().end());
		w.mover_brushes({b});
		std::vector<LevelWriter::NavPoint> nav(3);
		nav[0].links = {1, 2};
		nav[1].links = {0};
		nav[2].directional = true;
		nav[2].events = {5};
		w.nav_points(nav);
		std::vector<LevelWriter::Event> events(3);
		events[0].links = {1, 2};
		events[0].delay = 1.5f;
		events[1].class_name = "Teleport";
		events[1].uid = 2;
		events[2].class_name = "Play_Animation";
		events[2].str2 = "wave.bca";
		w.events(events);
		std::vector<LevelWriter::Trigger> triggers(2);
		triggers[0].links = {1, 50};
		triggers[1].shape = 1;
		triggers[1].hold_time = 2.0f;
		triggers[1].room_uid = 9;
		w.triggers(triggers);
		placed.push_back(w);
	}

	// Guards on navigation points in every default mode, one with a waypoint
	// list the level does not have, over a graph with a point turned off
	// (radius 0), an air point and a link to itself.
	LevelWriter guards;
	{
		const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), (int)guards.version);
		guards.geometry(std::string(block.begin(), block.end()));
		std::vector<LevelWriter::NavPoint> nav(4);
		std::vector<LevelWriter::Entity> list;
		for (int i = 0; i < 4; i++) {
			const Vector3 c = lv->centre(i % lv->spec.rooms);
			nav[i].uid = 100 + i;
			nav[i].pos[0] = c.x + (float)i;
			nav[i].pos[1] = c.y;
			nav[i].pos[2] = c.z;
			nav[i].links = {(i + 1) % 4, i};
			LevelWriter::Entity g;
			g.p.uid = 10 + i;
			g.p.class_name = "guard";
			g.p.pos[0] = nav[i].pos[0];
			g.p.pos[1] = nav[i].pos[1];
			g.p.pos[2] = nav[i].pos[2];
			g.friendliness = i % 4;
			g.default_mode = (int8_t)i;
			g.default_submode = (int8_t)(3 - i);
			g.primary = "12mm handgun";
			if (i == 2) {
				g.waypoint_list = "patrol";
				g.waypoint_mode = "Ping Pong";
			}
			list.push_back(g);
		}
		nav[1].radius = 0.0f;
		nav[2].kind = 1;
		guards.nav_points(nav);
		guards.entities(list);
	}

	// Regions, waypoint lists, emitters, bolts and decals at the newest version
	// and at every version that changes their records.
	std::vector<std::pair<std::string, std::string>> records;
	for (uint32_t version : {200u, 163u, 158u, 151u, 140u, 139u, 137u, 136u, 119u, 103u, 101u, 99u, 96u, 95u, 67u,
				 66u}) {
		LevelWriter w;
		w.version = version;
		const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), (int)version);
		w.geometry(std::string(block.begin(), block.end()));
		LevelWriter::GeoRegion ball, box, old_shape;
		ball.has_plane = true;
		ball.plane_offset = 0.5f;
		ball.ice_texture = "ice_sheet.tga";
		box.shape = 4;
		box.hardness = 100;
		box.ice = true;
		old_shape.shape = 3;
		w.geo_regions({ball, box, old_shape});
		LevelWriter::GasRegion haze, fog;
		fog.shape = 2;
		w.gas_regions({haze, fog});
		w.climb_regions({LevelWriter::ClimbRegion()});
		LevelWriter::PushRegion sphere, box_push, turned;
		box_push.shape = 2;
		turned.shape = 3;
		turned.flags = 0x40 | 0x30000;
		w.push_regions({sphere, box_push, turned});
		LevelWriter::WaypointList patrol;
		patrol.nodes = {0, 1, 2, 9};
		patrol.points = {{{1, 2, 3}, 0.5f}, {{4, 5, 6}, 1.0f}};
		w.waypoint_lists({patrol, patrol});
		LevelWriter::Emitter sparks;
		sparks.bitmap = "sparks.kbm";
		sparks.off_time = 1.0f;
		w.emitters({sparks, LevelWriter::Emitter()});
		LevelWriter::Bolt bolt, unbounded;
		bolt.target_uid = 1;
		unbounded.segments = 100000;
		unbounded.jitter = std::nanf("");
		w.bolts({bolt, unbounded});
		LevelWriter::Decal inside, outside;
		for (int k = 0; k < 3; k++)
			inside.p.pos[k] = at[k];
		inside.tiling = 2;
		outside.p.pos[0] = -1000.0f;
		w.decals({inside, outside});
		w.nav_points(std::vector<LevelWriter::NavPoint>(3));
		records.push_back({"records-" + std::to_string(version), w.bytes()});
	}
	// A region chunk whose count its payload cannot hold.
	{
		LevelWriter w;
		w.geometry();
		w.chunk(0x1100, LevelBytes().i32(100000).i32(1).b);
		records.push_back({"push-count-beyond-payload", w.bytes()});
	}
	// Cutscene cameras, path nodes, paths and cutscenes, with and without the
	// fields of later versions.
	for (uint32_t version : {200u, 143u, 120u}) {
		LevelWriter w;
		w.version = version;
		w.fixed_cameras = false;
		w.geometry();
		LevelWriter::Placement cam, node;
		cam.uid = 10;
		w.cutscene_cameras({cam});
		std::vector<LevelWriter::Placement> nodes;
		for (int i = 0; i < 4; i++) {
			node.uid = 20 + i;
			node.pos[0] = (float)i;
			nodes.push_back(node);
		}
		w.cutscene_path_nodes(nodes);
		w.cutscene_paths({{"fly", {20, 21, 22, 23}}, {"short", {20, 99}}});
		LevelWriter::Cutscene c;
		LevelWriter::CutsceneShot shot;
		shot.camera_uid = 10;
		shot.wait = 0.5f;
		shot.path = 1.0f;
		shot.path_name = "fly";
		c.shots = {shot, LevelWriter::CutsceneShot()};
		w.cutscenes({c});
		records.push_back({"cutscenes-" + std::to_string(version), w.bytes()});
	}

	LevelWriter fatal;
	fatal.preload(0x7003, {"xcrate.k3m"});
	std::vector<FuzzSeed> out = {
		{"full", full.bytes()},
		{"version-113", old.bytes()},
		{"xstr", named.bytes()},
		{"fatal-preload", fatal.bytes()},
		{"placed-200", placed[0].bytes()},
		{"placed-169", placed[1].bytes()},
		{"placed-158", placed[2].bytes()},
		{"placed-154", placed[3].bytes()},
		{"placed-140", placed[4].bytes()},
		{"placed-139", placed[5].bytes()},
		{"placed-106", placed[6].bytes()},
		{"placed-97", placed[7].bytes()},
		{"placed-66", placed[8].bytes()},
		{"guards-on-nav", guards.bytes()},
	};
	for (const auto &[name, bytes] : records)
		out.push_back({name, bytes});
	return out;
}

void check_nothing_loaded()
{
	FUZZ_CHECK(level_globals.solid == nullptr);
	FUZZ_CHECK(!level_is_loaded());
	FUZZ_CHECK(level_globals.lights.count == 0 && level_globals.emitters.count == 0 &&
		   level_globals.bolts.count == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	const std::string &dir = fuzz_scratch_dir();
	fuzz_write_file(dir + "/f.bcl", "");
	file_system_init(dir.c_str(), false);
	file_register_path_type("", ".bcl", 0);
	LevelLoadServices services = level_load_services_default();
	services.load_static_mesh = mesh_loads;
	services.load_effect_mesh = mesh_loads;
	services.bm_load = no_bitmap;
	level_load_services = services;
	// The level's decals and emitters go into their pools as at start-up.
	decal_free_list_init();
	emitter_pool_reset();

	// Classes for the placed records: an entity table read as the game reads
	// it, weapons, one item and one clutter class with two skins.
	TableParser tp;
	const std::string classes = entity_tbl::write({entity_tbl::Class("guard"), entity_tbl::Class("camera2")});
	parse_open_text(tp, classes.c_str());
	entity_read_classes(tp);
	const char *weapons[] = {"12mm handgun", "Rocket Launcher", "grenade"};
	for (int i = 0; i < 3; i++) {
		weapon_info[i].name = weapons[i];
		weapon_info[i].ammo_type = i;
		weapon_info[i].max_ammo = 10;
	}
	num_weapon_types = 3;
	num_primary_weapon_types = 2;
	item_classes[0].name = "medkit";
	num_item_classes = 1;
	clutter_classes[0].name = "crate";
	clutter_classes[0].skins[0].name = "plain";
	clutter_classes[0].skins[1].name = "lit";
	clutter_classes[0].num_skins = 2;
	num_clutter_classes = 1;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!fuzz_write_file(fuzz_scratch_dir() + "/f.bcl", std::string((const char *)data, size)))
		abort();
	char error[512];
	try {
		int result = level_load_and_start("f.bcl", "", error, (int)sizeof error);
		if (result == 0) {
			FUZZ_CHECK(level_is_loaded());
			// The placed entities think for a few frames: the modes, lists and
			// positions the file gave them are used.
			for (int frame = 0; frame < 3; frame++) {
				timestamp_advance(600);
				for (Entity *e = entity_first(); e; e = entity_next(e))
					ai_do_frame(&e->ai);
			}
		} else {
			FUZZ_CHECK(result == -1);
			FUZZ_CHECK(error[0] != 0);
			check_nothing_loaded();
		}
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(cutscene_path_node_count() <= CUTSCENE_MAX_PATH_NODES && cutscene_path_count() <= CUTSCENE_MAX_PATHS);
	for (int i = 0; i < cutscene_count(); i++)
		FUZZ_CHECK(cutscene_find(i) == nullptr || cutscene_find(i)->shot_count <= CUTSCENE_MAX_SHOTS);
	level_unload();
	cutscene_level_reset();
	check_nothing_loaded();
	// The gas volumes belong to the graphics layer, which the level reset empties.
	gr_3d_light_list_clear();
	return 0;
}
