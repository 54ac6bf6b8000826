// The game's own table readers over a table text: the game constants
// ("game.tbl") and the localised strings ("strings.tbl"), each opened by name
// through the file system as start-up does (a mod's pack may supply both), and
// the entity classes ("entity.tbl"), the move modes ("movemodes.tbl"), the
// ammunition types ("ammo.tbl"), the weapon types ("weapons.tbl"), the
// point-of-no-return table ("ponr.tbl"), the HUD's colours and points
// ("hud.tbl") and the item classes ("items.tbl", read while the weapon types
// it may name are there), the first-person gun table ("fpgun.tbl"), the
// effect tables ("emitters.tbl", "kclip.tbl"
// and "explosion.tbl", read in that order as start-up reads them), the
// clutter classes ("clutter.tbl", read while the kclips it may name are there)
// and the multiplayer characters ("pc_multi.tbl"), the texts of the credits
// ("credits.tbl") and of the named endings ("endgame.tbl") in each language,
// the material table ("materials.tbl") with the custom sound sets of
// "foley.tbl", a level's text table ("f_text.tbl"), the glares of
// "effects.tbl", the voice personas ("personas.tbl") and the radio personas
// of the HUD ("hud_personas.tbl").
// A malformed table ends in the parser's fatal error: a pass.
//
// The input is the table's text; it is read as both tables, the strings in
// one of the three languages.
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/bc/localize.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/explosion.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/persona.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level_text.h"
#include "gamesrc/level/material.h"
#include "ksdk/bmpman/bmpman.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_persona.h"
#include "gamesrc/interface/credits.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/weapon/ammo.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/parse/parse.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/clutter_tbl_writer.h"
#include "tests/support/endings_tbl_writer.h"
#include "tests/support/glare_tbl_writer.h"
#include "tests/support/hud_tbl_writer.h"
#include "tests/support/hud_personas_tbl_writer.h"
#include "tests/support/ponr_tbl_writer.h"
#include "tests/support/items_tbl_writer.h"
#include "tests/support/materials_tbl_writer.h"
#include "tests/support/weapons_tbl_writer.h"
#include "tools/demo_clutter.h"
#include "tools/demo_effects.h"
#include "tools/demo_fpgun.h"

namespace {

std::string materials_seed()
{
	materials_tbl::Table t = materials_tbl::standard();
	t.materials[1].prefixes = {"rck", "stone"};
	t.materials[8].debris_bitmap = "ice_chunk.tga";
	t.hit_counts[1][1] = 2;
	t.hit_counts[2][1] = -1;
	return materials_tbl::write(t);
}

std::string weapons_seed()
{
	using weapons_tbl::Weapon;
	Weapon rail("rail");
	rail.player(2, 3, "\"alt_fire\"")
		.add("+State:", "+State: \"idle\" \"i.kaf\"")
		.add("+Action:", "+Action: \"fire\" \"f.kaf\" \"\"")
		.set("$Bitmap Filename:", "\"slug.tga\"")
		.add("$Head Radius:", "$Head Radius: 0.2")
		.add("+Length:", "+Length: 3")
		.add("+Tail Radius:", "+Tail Radius: 0.05")
		.set("$Ammo Type:", "\"bullets\"")
		.set("$Homing:", "true")
		.add("$Homing:", "+Turn Time: 0.5")
		.add("$Homing:", "+View Cone: 60")
		.add("$Homing:", "+Scanning Range: 80")
		.add("$Impact Sound:", "$Impact Sound: \"Metal underwater\" \"\"")
		.set("$Impact Kclips:", "(\"a\" \"b\" \"c\")")
		.set("$Impact Kclips Radius:", "(1 2 3)")
		.add("$Piercing:", "$Piercing: true")
		.add("$Piercing:", "+Piercing Power: 1.5")
		.add("$Piercing:", "+Ricochet Angle: 60");
	return weapons_tbl::write({rail}, {Weapon("turret")});
}

std::string items_seed()
{
	using items_tbl::Item;
	Item rockets("rocket pack");
	rockets.add("$Pickup Msg Single:", "$Pickup Msg Single: XSTR(3, \"a rocket\")")
		.set("$K3D Filename:", "\"pack.k3m\"")
		.add("$Count Multi:", "$Count Multi: 8")
		.add("$Ammo For:", "$Ammo For: \"rail\"")
		.add("$Gives Weapon:", "$Gives Weapon: \"turret\"")
		.set("$Flags:", "(\"no_pickup\" \"spins_in_multi\")");
	return items_tbl::write({rockets, Item("health")});
}

std::string clutter_seed()
{
	using clutter_tbl::Clutter;
	Clutter lamp("lamp");
	lamp.set("$K3D Filename:", "\"lamp.kfx\"")
		.opt("$Debris Filename:", "\"bits.k3m\"")
		.opt("$Debris Sound Set:", "\"glass\"")
		.opt("$Corpse Class Name:", "\"broken lamp\"")
		.opt("$Emitter:", "\"sparks\"")
		.opt("$Emitter:", "\"smoke\"")
		.opt("$Emitter Life:", "1.5")
		.opt("$Radius:", "0.4")
		.opt("$Damage Type Factor:", "\"bullet\" 0.5")
		.opt("$Sound:", "\"hum\"")
		.opt("$Use Sound:", "\"click\"")
		.opt("$Explode Anim:", "\"blast\"")
		.opt("$Explode Anim Radius:", "2")
		.opt("$Explode Damage:", "5")
		.opt("$Explode Offset:", "<0, 1, 0>")
		.opt("$Glare:", "\"lamp glare\"")
		.opt("$Rod Glare:", "\"rod\"")
		.set("$Flags:", "(\"shatters\" \"is_screen\" \"is_switch\" \"is_clock\")")
		.opt("$Screen Width:", "128")
		.opt("$Screen Height:", "32")
		.opt("$Use:", "\"switch\"\r\n+radius: 2")
		.opt("$Debris Velocity:", "3")
		.opt("$Skin:", "\"on\" (\"a.tga\" \"b.tga\") +Glare: \"g\"")
		.opt("$Skin:", "\"off\" (\"c.tga\")");
	return clutter_tbl::write({lamp, Clutter("broken lamp")});
}

std::string glares_seed()
{
	glare_tbl::Glare beam, plain;
	beam.name = "beam";
	beam.volumetric = "beam.tga";
	beam.reflection = "floor.tga";
	plain.name = "plain";
	plain.corona.clear();
	return glare_tbl::write({beam, plain, glare_tbl::Glare{}});
}

std::vector<FuzzSeed> seeds()
{
	return {
		{"clutter", clutter_seed()},
		{"clutter_demo", demo_clutter::table()},
		{"items", items_seed()},
		{"weapons", weapons_seed()},
		{"hud", hud_tbl::write({{255, 255, 255, 255}, {1, 2, 3, 0}},
				       {{{37, 440, 40}, {48, 0, 0}, {2, 1, 1}}, {{-3, 1, 1}}, {{47, 9, 9}}, {{0, -5, 70000}}})},
		{"ponr", ponr_tbl::write({{"l2.bcl", {"l1.bcl", "l0.bcl"}}, {"l3.bcl", {}}})},
		{"ammo", ammo_tbl::write({{"bullets", ""}, {"rockets", "rocket_icon.tga"}})},
		{"emitters", demo_effects::emitters_tbl()},
		{"kclip", demo_effects::kclip_tbl()},
		{"explosion", demo_effects::explosion_tbl()},
		{"fpgun", demo_fpgun::fpgun_tbl()},
		{"materials", materials_seed()},
		{"sound_sets", "#Entity Sounds\r\n#End\r\n" +
				   materials_tbl::sound_sets_section({{"bounce", {{"rock", {{"a.wav", 2, 1}}}, {"all", {{"b.wav"}}}}}})},
		{"level_text", level_text_tbl::write({{0, "voice.wav", {"a", "b", "c"}}, {63, "", {"d"}}, {64, "x", {"e"}}})},
		{"glares", glares_seed()},
		{"personas", glare_tbl::write_personas({glare_tbl::Persona{}, glare_tbl::Persona{}})},
		{"hud_personas", hud_personas_tbl::write({{"ops", "Operations", "ops.tga"}, {"pilot", "", "pilot.tga"}})},
		{"game", "// Game-wide constants\r\n$Min Fall Damage Height: 4.0\r\n$Max Fall Damage Height: 20.0\r\n"
			 "$Max Entity Jump Height: 1.5\r\n$Player Footstep Pan: 0.3\r\n$Player Step Distance: 1.8\r\n"
			 "$Player Step Distance Climb: 0.9\r\n$First Level Filename: \"demo01.bcl\"\r\n"
			 "$Lava Damage Per Second: 50\r\n$Acid Damage Per Second: 12\r\n$Legs Pos Y: -1.2\r\n"
			 "$Legs Pos Z: 0.4\r\n$Legs FOV: 90\r\n$Main Menu Music Filename: \"menu.wav\"\r\n"
			 "$Intro Movie Filename: \"intro.bik\"\r\n$Default Player Weapon: \"Pistol\"\r\n"
			 "$Multi Damage Modifier: 0.75\r\n$Multi Player Acceleration: 2\r\n+No Delvex Limit\r\n"},
		{"strings", "// Texts\r\n#Strings\r\n#0 En: \"Use\" Gr: \"Benutzen\" Fr: \"Utiliser\"\r\n"
			    "#914 En: \"Available functions:\\n\" Gr: \"\" Fr: \"\"\r\n"
			    "#999 En: \"\\v065\\v1\" Gr: \"x\" Fr: \"y\"\r\n#End\r\n"},
		{"pc_multi", "// Characters\r\n#Characters\r\n$Name: \"Warden\"\r\n"
			     "$ScreenName: En: \"Warden\" Gr: \"Aufseher\" Fr: \"Gardien\"\r\n$ImageName: \"w.tga\"\r\n"
			     "$EntityType: \"miner1\"\r\n$EntityAnimType: \"miner1\"\r\n$SkinName: \"red\"\r\n"
			     "+Custom Fpgun: \"rail\" \"rail_fp\"\r\n#End\r\n"},
		{"lf", "#Strings\n#12\nEn: \"a\"\nGr: \"b\"\nFr: \"c\"\n#End\n"},
		{"credits", endings_tbl::credits({{"#English", {"Bramblecort", "", std::string(300, 'x'), "after"}},
						  {"#German", {"Bramblecort", "Danke"}},
						  {"#French", {"Merci"}}})},
		{"endgame", endings_tbl::endgame({{"warden",
						   {{"En:", {"The warden falls.", "", "Quiet."}},
						    {"Fr:", {"Le gardien tombe."}, "#END"}}},
						  {"Warden", {{"En:", {std::string(300, 'y')}}}},
						  {"guard", {{"Gr:", {"Nur Deutsch."}}}}})},
		{"movemodes", "#movement modes\r\n$name: \"run\"\r\n$move x ref: \"body\"\r\n$move y ref: \"none\"\r\n"
			      "$move z ref: \"body\"\r\n$rot x ref: \"eye-obj\"\r\n$rot y ref: \"body-world\"\r\n"
			      "$rot z ref: \"none\"\r\n#end\r\n"},
		{"entity", "#Entity Classes\r\n$Name: \"miner1\"\r\n$K3D Filename: \"miner1.kcm\"\r\n"
			   "$LOD Distances: { 10, 20 }\r\n$Movemode: \"run\"\r\n$Mass: 80\r\n$Material: \"Flesh\"\r\n"
			   "$Flags: (\"walk\" \"humanoid\")\r\n$Collision Radius: 0.5\r\n$Collision Damage Given: 0\r\n"
			   "$FOV: 90\r\n$Envirosuit: 0\r\n$Life: 100\r\n$Damage Type Factor: \"fire\" 0.5\r\n"
			   "$Min Relative Eye PHB: <-45, 0, 0>\r\n$Max Relative Eye PHB: <45, 0, 0>\r\n"
			   "$Max Vel: 5\r\n+slow factor: 0.5\r\n$Acceleration: 20\r\n$Max Rot Vel: 3\r\n"
			   "$Rot Acceleration: 10\r\n$Allowed Weapons: (\"Pistol\")\r\n$Default Primary: \"\"\r\n"
			   "$Default Secondary: \"\"\r\n$Thruster KFX 1: \"t.kfx\"\r\n$Corona (Glare) 1: \"\" \"\"\r\n"
			   "$Attack Style: \"none\"\r\n$Blind Pursuit Time: 5\r\n$FlySnd: \"fly.wav\" 2 1\r\n"
			   "$Min FlySnd Volume: 0\r\n+State: \"stand\" \"s.kaf\"\r\n+Footstep Trigger: 0.1 0.5\r\n"
			   "+Action: \"reload\" \"r.kaf\" \"\"\r\n$Use: \"vehicle\" +radius: 2\r\n"
			   "$Collision Sphere: \"head\" 2 3 +radius: 0.2 +spring constant: 5 +spring length: 1\r\n"
			   "$Num Skins: 1\r\n$Skin: \"red\" (\"a.tga\")\r\n$Body Temperature(F): 98\r\n#End\r\n"},
	};
}

void check_text(const char *s, size_t capacity)
{
	FUZZ_CHECK(memchr(s, 0, capacity) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	const std::string &dir = fuzz_scratch_dir();
	// There before the folder is registered, so lookups by name find them.
	fuzz_write_file(dir + "/game.tbl", "");
	fuzz_write_file(dir + "/strings.tbl", "");
	for (const char *name : {"/materials.tbl", "/foley.tbl", "/f_text.tbl"})
		fuzz_write_file(dir + name, "");
	file_system_init(dir.c_str(), false);
	// Every picture a table names is an empty one: no file is read.
	bm_init(true);
	file_register_path_type("", ".tbl", 0);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text((const char *)data, size);
	const std::string &dir = fuzz_scratch_dir();
	if (!fuzz_write_file(dir + "/game.tbl", text) || !fuzz_write_file(dir + "/strings.tbl", text))
		abort();
	try {
		TableParser tp;
		FUZZ_CHECK(parse_open(tp, "game.tbl", PATH_TYPE_SEARCH_ALL) == 0);
		game_constants_read(tp);
		const GameConstants &g = game_constants;
		check_text(g.first_level_filename, sizeof g.first_level_filename);
		check_text(g.main_menu_music_filename, sizeof g.main_menu_music_filename);
		check_text(g.intro_movie_filename, sizeof g.intro_movie_filename);
		check_text(g.default_player_weapon, sizeof g.default_player_weapon);
	} catch (const FuzzExit &) {
	}
	try {
		xstr_init((int)(size % 3));
		for (int i = 0; i < XSTR_MAX_STRINGS; i++) {
			const char *t = *xstr_get(nullptr, i);
			if (t)
				FUZZ_CHECK(strlen(t) <= (size_t)XSTR_MAX_TEXT);
		}
	} catch (const FuzzExit &) {
	}
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		entity_read_classes(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(num_entity_classes >= 0 && num_entity_classes <= MAX_ENTITY_CLASSES);
	// A class cut short by a fatal error sits in the record after the count.
	for (int i = 0; i <= num_entity_classes && i < MAX_ENTITY_CLASSES; i++) {
		const EntityClass &c = entity_classes[i];
		FUZZ_CHECK(c.states.count >= 0 && c.states.count <= ENTITY_NUM_STATES);
		FUZZ_CHECK(c.actions.count >= 0 && c.actions.count <= ENTITY_NUM_ACTIONS);
		FUZZ_CHECK(c.num_thrusters >= 0 && c.num_thrusters <= ENTITY_MAX_THRUSTERS);
		FUZZ_CHECK(c.num_skins >= 0 && c.num_skins <= ENTITY_MAX_SKINS);
		FUZZ_CHECK(c.num_lods >= 0 && c.num_lods <= ENTITY_MAX_LODS);
		FUZZ_CHECK(c.coronas.count <= 8 && c.sphere_defs.count <= 8 && c.emitters.count <= 32);
		for (int t = 0; t < c.num_thrusters; t++)
			check_text(c.thrusters[t], sizeof c.thrusters[t]);
		for (int s = 0; s < c.num_skins; s++)
			FUZZ_CHECK(c.skins[s].num_textures <= ENTITY_SKIN_TEXTURES);
	}
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		movemode_read_table(tp);
	} catch (const FuzzExit &) {
	}
	for (int k = 0; k < MOVEMODE_KINDS; k++) {
		const MoveMode *m = movemode_by_index(k);
		for (int a = 0; a < 3; a++)
			FUZZ_CHECK(m->move_ref[a] >= 0 && m->move_ref[a] < 4 && m->rot_ref[a] >= 0 && m->rot_ref[a] < 4);
	}
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		ammo_table_load(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(num_ammo_types >= 0 && num_ammo_types <= AMMO_TYPES_MAX);
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		weapon_read_table(tp);
		weapon_compute_range();
		weapon_derive_flags2();
		weapon_find_named_types();
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(num_weapon_types >= 0 && num_weapon_types <= WEAPON_TYPES_MAX);
	// A type cut short by a fatal error sits in the record after the count.
	for (int i = 0; i <= num_weapon_types && i < WEAPON_TYPES_MAX; i++) {
		const WeaponInfo &w = weapon_info[i];
		FUZZ_CHECK(w.num_states >= 0 && w.num_states <= WEAPON_STATES_MAX);
		FUZZ_CHECK(w.num_actions >= 0 && w.num_actions <= WEAPON_ACTIONS_MAX);
		FUZZ_CHECK(w.num_impact_kclips >= 0 && w.num_impact_kclips <= WEAPON_IMPACT_KCLIPS_MAX);
	}
	for (const WeaponCycleEntry &c : weapon_cycle_table)
		FUZZ_CHECK(c.weapon_type >= -1 && c.weapon_type < WEAPON_TYPES_MAX);
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		sr_ponr_read(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(sr_ponr_count() >= 0 && sr_ponr_count() <= SAVE_MAX_PONR_ENTRIES);
	if (const SavePonrEntry *e = sr_ponr_find("l2.bcl")) {
		FUZZ_CHECK(e->count >= 0 && e->count <= SAVE_MAX_LEVELS);
		for (int k = 0; k < e->count; k++)
			check_text(e->keep[k], sizeof e->keep[k]);
	}
	sr_ponr_clear();
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		hud_read_table(tp);
	} catch (const FuzzExit &) {
	}
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		item_read_table(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(item_class_count() >= 0 && item_class_count() <= ITEM_MAX_CLASSES);
	for (int i = 0; i < item_class_count(); i++)
		FUZZ_CHECK(item_classes[i].ammo_for >= -1 && item_classes[i].ammo_for < num_weapon_types);
	item_classes_clear();
	ammo_shutdown();
	weapon_shutdown();
	for (WeaponInfo &w : weapon_info)
		w = WeaponInfo{};
	num_weapon_types = 0;
	// The effect tables: a reader that stops part-way leaves its counts within
	// the tables, and every type an explosion names is a known emitter type.
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		emitter_read_table(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(num_emitter_types >= 0 && num_emitter_types <= EMITTER_MAX_TYPES);
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		kclip_table_load(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(num_kclip_types >= 0 && num_kclip_types <= KCLIP_MAX_TYPES);
	// The clutter classes: the count stays within the table, every kclip a
	// class names is a known one, and no run-time mark comes from the file.
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		clutter_read_table(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(num_clutter_classes >= 0 && num_clutter_classes <= CLUTTER_MAX_CLASSES);
	for (int i = 0; i < num_clutter_classes; i++) {
		const ClutterClass &c = clutter_classes[i];
		FUZZ_CHECK(c.num_skins >= 0 && c.num_skins <= CLUTTER_MAX_SKINS);
		FUZZ_CHECK(c.explode_clip >= -1 && c.explode_clip < num_kclip_types);
		FUZZ_CHECK((c.flags & ~0x1FFu) == 0);
		FUZZ_CHECK(c.mesh_kind == CLUTTER_MESH_STATIC || c.mesh_kind == CLUTTER_MESH_EFFECT);
	}
	clutter_classes_clear();
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		explosion_read_table(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(num_explosion_types >= 0 && num_explosion_types <= EXPLOSION_MAX_TYPES);
	for (int i = 0; i < num_explosion_types; i++) {
		const ExplosionType &x = explosion_types[i];
		FUZZ_CHECK(x.central_count >= 0 && x.central_count <= EXPLOSION_MAX_CENTRAL);
		for (int c = 0; c < x.central_count; c++)
			FUZZ_CHECK(x.central[c] >= 0 && x.central[c] < num_emitter_types);
		check_text(x.name, sizeof x.name);
	}
	num_explosion_types = 0;
	// The first-person gun table: a reader stopped part-way keeps its count
	// within the table.
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		fpgun_table_read(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(num_fpgun_types >= 0 && num_fpgun_types <= FPGUN_TYPES_MAX);
	fpgun_table_clear();
	kclip_shutdown();
	emitter_shutdown();
	// The multiplayer characters over the classes read above: at most 31,
	// their texts within their fields, and the team skins within each class's
	// skin table.
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		multi_read_characters(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(multi_character_count() >= 0 && multi_character_count() <= MULTI_MAX_CHARACTERS);
	for (int i = 0; i < multi_character_count(); i++) {
		const MultiCharacter *c = multi_character_get(i);
		check_text(c->name, sizeof c->name);
		check_text(c->skin, sizeof c->skin);
	}
	for (int i = 0; i < num_entity_classes; i++)
		FUZZ_CHECK(entity_classes[i].num_skins >= 0 && entity_classes[i].num_skins <= ENTITY_MAX_SKINS);
	// The credits and the endings: each text stays within its buffer and ends
	// in its zero, in whichever language and at whatever width.
	for (int language = 0; language < 3; language++) {
		static char credits[CREDITS_TEXT_SIZE + 1];
		try {
			TableParser tp;
			parse_open_text(tp, text.c_str());
			credits_read(tp, language, (int)(size % 700), credits, sizeof credits);
		} catch (const FuzzExit &) {
		}
		check_text(credits, sizeof credits);
		FUZZ_CHECK(strlen(credits) <= (size_t)CREDITS_TEXT_SIZE);
		char ending[ENDGAME_TEXT_SIZE + 1];
		ending[0] = 0;
		try {
			TableParser tp;
			parse_open_text(tp, text.c_str());
			endgame_read(tp, language == 1 ? "WARDEN" : "warden", language, 640, -1, ending, sizeof ending);
		} catch (const FuzzExit &) {
		}
		check_text(ending, sizeof ending);
		FUZZ_CHECK(strlen(ending) <= (size_t)ENDGAME_TEXT_SIZE);
	}
	// The material tables (the input as "materials.tbl" and as "foley.tbl")
	// and a level's text table.
	for (const char *name : {"/materials.tbl", "/foley.tbl", "/f_text.tbl"})
		if (!fuzz_write_file(dir + name, text))
			abort();
	try {
		material_init();
	} catch (const FuzzExit &) {
	}
	for (int a = 0; a < MATERIAL_COUNT; a++)
		FUZZ_CHECK(material_pick_hit_sound(a, 9 - a, 0.5f) >= -1);
	for (int i = 0; i < sound_set_count(); i++)
		(void)sound_set_pick(sound_set_by_name("bounce"), i % MATERIAL_COUNT);
	try {
		level_text_load("f.bcl");
	} catch (const FuzzExit &) {
	}
	for (int i = 0; i < LEVEL_TEXT_SLOTS; i++) {
		String t;
		int sound = 0;
		FUZZ_CHECK(level_text_get(i, &t, &sound));
		FUZZ_CHECK(t.length() < 1024);
	}
	// The glares and the personas: a reader stopped part-way keeps its count
	// within its table; unknown bitmaps and groups are -1.
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		glare_read_table(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(num_glare_types >= 0 && num_glare_types <= GLARE_MAX_TYPES);
	for (int i = 0; i < num_glare_types; i++)
		FUZZ_CHECK(glare_types[i].corona_bitmap >= -1 && glare_types[i].volumetric_bitmap >= -1);
	glare_types_clear();
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		persona_read_table(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(num_personas >= 0 && num_personas <= PERSONA_MAX);
	for (int i = 0; i < num_personas; i++)
		for (int slot : personas[i].slots)
			FUZZ_CHECK(slot >= -1 && slot < foley_group_count());
	persona_shutdown();
	// The radio personas: at most ten, whatever the text.
	try {
		TableParser tp;
		parse_open_text(tp, text.c_str());
		hud_personas_read(tp);
	} catch (const FuzzExit &) {
	}
	FUZZ_CHECK(hud_persona_count >= 0 && hud_persona_count <= MAX_HUD_PERSONAS);
	hud_personas_free();
	const int partial = num_entity_classes;
	entity_shutdown();
	if (partial < MAX_ENTITY_CLASSES)
		entity_classes[partial].reset();
	return 0;
}
