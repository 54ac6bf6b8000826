/*
 * Reads weapons.tbl into a table of weapon records and answers questions about a weapon type by
 * its index in that table. weapon_init drives the load: reading the table fills the records and
 * picks the single-player values, and only then can ranges, derived flags and the named indices be
 * worked out from them. Values that differ between single player and multiplayer are stored side
 * by side, and apply_values copies one set into the fields that the queries read. Prop point tags
 * are looked up on first use and kept in the record. The queries check their index first and give
 * a neutral answer such as false, zero, null or -1 for a bad one.
 */
#include "gamesrc/weapon/weapon.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamesrc/ai/ai.h"
#include "gamesrc/bc/localize.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/material.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_splitscreen.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/ammo.h"
#include "gamesrc/weapon/trail.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/gr/gr.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

// read_entry passes the count 23 as a plain number along with this list, so a name added here
// needs that number raised as well.
const char *const weapon_flag_names[23] = {
	"alt_fire",	    "continuous_fire", "alt_continuous_fire", "flickers",	 "thruster",	  "melee",
	"remote_charge",    "player_wep",      "alt_zoom",	      "underwater",	 "from_eye",	  "infrared",
	"gravity",	    "fixed_muz_flash", "alt_lock",	      "silent",		 "torpedo",	  "drill",
	"detonator",	    "alt_custom_mode", "semi_automatic",      "autoaim",	 "ps2_fp_full_clip",
};

// The count 11 is repeated in read_entry. The fast and single-shot bits of flags2 have no name
// here because weapon_derive_flags2 works them out from the other values.
const char *const weapon_flag2_names[11] = {
	"pierces_all", "random_bmp_orient", "cycle_alpha", "no_fire_through", "no_world_collide", "undeviating",
	"flame",       "has_scanner",	    "damage_self", "has_pilot_flame", "multi_mesh_collide",
};

WeaponInfo weapon_info[WEAPON_TYPES_MAX];
// While the table is read this is also the index of the record being filled. It goes up only after
// an entry is complete, so lookups by name do not see a half-read weapon.
int num_weapon_types = 0;
// Primary weapons take the indices below this count; secondary weapons follow, up to
// num_weapon_types.
int num_primary_weapon_types = 0;
// Indexed by cycle position; a weapon_type of -1 marks a free position. Only primary weapons with
// the player flag are entered.
WeaponCycleEntry weapon_cycle_table[WEAPON_CYCLE_POSITIONS];
// Holds the weapon index for each preference position, or -1 where no weapon claimed it.
int weapon_pref_table[WEAPON_PREF_POSITIONS];

// These indices are set by weapon_find_named_types. One stays at -1 when the table has no weapon
// of that name, so code comparing an index with them must rule out negative indices first.
int rocket_launcher_weapon_type = -1;
int remote_charge_weapon_type = -1;
int remote_charge_detonator_weapon_type = -1;
int sniper_rifle_weapon_type = -1;
int handgun_12mm_weapon_type = -1;
int machine_pistol_weapon_type = -1;
int machine_pistol_special_weapon_type = -1;
int grenade_weapon_type = -1;
int riot_shield_weapon_type = -1;
int riot_stick_weapon_type = -1;
int flamethrower_weapon_type = -1;
int shotgun_weapon_type = -1;
int rail_gun_weapon_type = -1;
int assault_rifle_weapon_type = -1;
int heavy_machine_gun_weapon_type = -1;
int shoulder_cannon_weapon_type = -1;
int scope_assault_rifle_weapon_type = -1;
int undercover_handgun_weapon_type = -1;
int apc_minigun_weapon_type = -1;
int apc_rocket_weapon_type = -1;
int fighter_minigun_weapon_type = -1;
int fighter_rocket_weapon_type = -1;
int jeep_gun_weapon_type = -1;
int drill_weapon_type = -1;
int torpedo_weapon_type = -1;
int heap_weapon_type = -1;
int vauss_weapon_type = -1;
int sea_creature_attack_weapon_type = -1;

namespace {

constexpr const char *SOURCE = "gamesrc/weapon/weapon";
constexpr float DEG_TO_RAD = 0.0174533f;

[[noreturn]] void fatal(int line, const char *text)
{
	console_fatal_error(SOURCE, line, text);
}

// The table went past one of the record's fixed limits: stop rather than write
// past an array.
[[noreturn]] void limit_error(int line, const WeaponInfo &w, const char *what)
{
	// A long weapon name is cut to fit the buffer; snprintf still ends the text with a zero.
	char text[512];
	snprintf(text, sizeof text, "Too many %s for weapon '%s' in weapons.tbl!", what, w.name.c_str());
	fatal(line, text);
}

// True only for entries that have been read completely. This is stricter than in_table, which
// accepts any index inside the array, filled or not.
bool valid(int t)
{
	return t >= 0 && t < num_weapon_types && t < WEAPON_TYPES_MAX;
}

void read_string(TableParser &tp, String *out)
{
	parse_read_string(tp, out, '"', '"');
}

void read_name(TableParser &tp, char *buffer, int size)
{
	parse_read_delimited_string(tp, buffer, size, '"', '"');
}

int read_foley(TableParser &tp)
{
	char name[PARSE_NAME_SIZE];
	read_name(tp, name, sizeof name);
	return foley_find(name);
}

// Leaves *out alone when the key is absent, and so do optional_sound and optional_float.
// read_entry depends on this: it stores a fallback first and lets the optional key replace it.
void optional_foley(TableParser &tp, const char *key, int *out)
{
	if (parse_optional_string(tp, key))
		*out = read_foley(tp);
}

void optional_sound(TableParser &tp, const char *key, int *out)
{
	if (parse_optional_string(tp, key))
		*out = gamesound_parse_sound_ref(tp);
}

void optional_float(TableParser &tp, const char *key, float *out)
{
	if (parse_optional_string(tp, key))
		*out = parse_read_float(tp);
}

// A bitmap named by an optional key: loaded and paged in, -1 when absent or
// empty.
int load_bitmap(const char *name)
{
	if (!name[0])
		return -1;
	int handle = bm_load(name);
	// A failed load does not stop the program; the negative handle goes back to the caller and is
	// simply not paged in.
	if (handle >= 0)
		gr_page_in_bitmap(handle);
	return handle;
}

// An absent key leaves *out as it was, while a key with an empty name sets it to -1.
void optional_bitmap(TableParser &tp, const char *key, int *out)
{
	if (!parse_optional_string(tp, key))
		return;
	char name[PARSE_NAME_SIZE];
	read_name(tp, name, sizeof name);
	*out = load_bitmap(name);
}

void optional_hud_bitmap(TableParser &tp, const char *key, int *out)
{
	if (!parse_optional_string(tp, key))
		return;
	char name[PARSE_NAME_SIZE];
	read_name(tp, name, sizeof name);
	*out = name[0] ? hud_load_bitmap_0(name) : -1;
}

// The three keys are required in this order. Colour parts are scaled from 0..255 to 0..1, so 128
// becomes about 0.5. A weight of 1 marks the light as present; read_entry sets 0 where the table
// says there is none.
void read_light(TableParser &tp, WeaponLight &light)
{
	parse_required_string(tp, "+Inner Radius:");
	light.inner_radius = parse_read_float(tp);
	parse_required_string(tp, "+Outer Radius:");
	light.outer_radius = parse_read_float(tp);
	parse_required_string(tp, "+Color:");
	Color c = parse_read_color(tp);
	light.r = c.r / 255.0f;
	light.g = c.g / 255.0f;
	light.b = c.b / 255.0f;
	light.weight = 1.0f;
}

// A name of four characters or fewer has no room for a stem and an extension like ".kfx", so it
// counts as no mesh and gives 0. The extension is compared without regard to case: "spark.KFX" is
// an effect, while other extensions, or none, give a static mesh.
int mesh_kind_of(const char *name)
{
	if (strlen(name) <= 4)
		return 0;
	const char *dot = strrchr(name, '.');
	if (dot && cstr_compare_nocase(dot, ".kfx") == 0)
		return OBJ_MESH_EFFECT;
	return OBJ_MESH_STATIC;
}

// "+State:" and "+Action:" entries: an entry with an empty animation file is
// dropped (with an action's sound).
void read_anims(TableParser &tp, WeaponInfo &w)
{
	// States and actions may be mixed in any order; the first key that is neither ends the list
	// and is left for the caller.
	for (;;) {
		if (parse_optional_string(tp, "+State:")) {
			WeaponAnim a;
			read_string(tp, &a.name);
			read_string(tp, &a.file);
			if (a.file.length() == 0)
				continue;
			// The limit is tested before the store, and limit_error does not return, so the index
			// below stays inside the array.
			if (w.num_states >= WEAPON_STATES_MAX)
				limit_error(__LINE__, w, "+State: entries");
			w.states[w.num_states++] = a;
		} else if (parse_optional_string(tp, "+Action:")) {
			WeaponAnim a;
			read_string(tp, &a.name);
			read_string(tp, &a.file);
			// The sound is read before the test for an empty file, so that dropping the action
			// still leaves the parser past the whole entry.
			a.sound = read_foley(tp);
			if (a.file.length() == 0)
				continue;
			if (w.num_actions >= WEAPON_ACTIONS_MAX)
				limit_error(__LINE__, w, "+Action: entries");
			w.actions[w.num_actions++] = a;
		} else {
			return;
		}
	}
}

// "$Impact Sound:" lines: a material name, or a material name followed by
// " underwater" for the sound under water, then a foley group.
void read_impact_sounds(TableParser &tp, WeaponInfo &w)
{
	// Lines may repeat in any number; a later line for the same material and the same table
	// replaces the earlier group.
	while (parse_optional_string(tp, "$Impact Sound:")) {
		char name[PARSE_NAME_SIZE];
		read_name(tp, name, sizeof name);
		int group = read_foley(tp);
		int *table = w.impact_sound;
		if (strstr(name, "underwater")) {
			// " underwater" is 11 characters; a shorter name keeps no material
			// text rather than cutting before its start.
			size_t n = strlen(name);
			// For example "metal underwater" has 16 characters, so the cut falls at 5 and leaves
			// "metal" for the material lookup.
			name[n >= 11 ? n - 11 : 0] = 0;
			table = w.impact_sound_underwater;
		}
		table[material_type_by_name(name)] = group;
	}
}

// Names, handles and radii are parallel arrays: entry i of each describes the same effect. Both
// keys are required, even for a weapon whose list is empty.
void read_impact_kclips(TableParser &tp, WeaponInfo &w)
{
	parse_required_string(tp, "$Impact Kclips:");
	// One slot past the record's limit, so a fourth name is told apart from
	// a malformed list (the parser refuses a fifth itself).
	String names[WEAPON_IMPACT_KCLIPS_MAX + 1];
	int count = parse_read_string_list(tp, names, WEAPON_IMPACT_KCLIPS_MAX + 1);
	// This must come before the loop, which writes count entries into arrays that hold only
	// WEAPON_IMPACT_KCLIPS_MAX.
	if (count > WEAPON_IMPACT_KCLIPS_MAX)
		limit_error(__LINE__, w, "$Impact Kclips:");
	w.num_impact_kclips = count;
	for (int i = 0; i < count; i++) {
		w.impact_kclip_names[i] = names[i];
		w.impact_kclips[i] = kclip_find(names[i].c_str());
	}
	parse_required_string(tp, "$Impact Kclips Radius:");
	parse_read_float_list(tp, w.impact_kclip_radius, WEAPON_IMPACT_KCLIPS_MAX);
}

// Reads one weapon from its name to its last optional key. The keys are tried in the order of
// these calls, so a new key must be read at the place where it stands in the table. Fields with no
// default set here keep the one that next_record gave them.
void read_entry(TableParser &tp, WeaponInfo &w)
{
	char name[PARSE_NAME_SIZE];
	parse_required_string(tp, "$Name:");
	read_string(tp, &w.name);
	w.display_name = w.name;
	if (parse_optional_string(tp, "$Display Name:")) {
		// A non-negative id takes the text from the string table; otherwise the text written in
		// the table itself, read into name, is used. A null text becomes an empty name.
		int id = parse_read_xstr(tp, name, sizeof name, '"', '"');
		const char *text = id >= 0 ? *xstr_get(nullptr, id) : name;
		w.display_name = text ? text : "";
	}
	parse_required_string(tp, "$K3D Filename:");
	read_string(tp, &w.mesh_name);
	w.mesh_kind = mesh_kind_of(w.mesh_name.c_str());
	parse_required_string(tp, "$Flags:");
	w.flags = parse_read_flags(tp, weapon_flag_names, 23);
	w.flags2 = 0;
	if (parse_optional_string(tp, "$Flags2:"))
		w.flags2 = parse_read_flags(tp, weapon_flag2_names, 11);

	// -1 means the weapon has no place in the cycle or preference order.
	w.cycle_pos = -1;
	w.pref_pos = -1;
	w.fine_aim_region = 0.65f;
	w.fine_aim_region_ss = 0.65f;
	// The player flag just read decides whether these four keys are required or optional.
	// parse_primary later uses both positions as table indices for player weapons, so such an
	// entry cannot leave them out.
	if (w.flags & WEAPON_FLAG_PLAYER_WEP) {
		parse_required_string(tp, "$Cycle Position:");
		w.cycle_pos = parse_read_int(tp);
		parse_required_string(tp, "$Pref Position:");
		w.pref_pos = parse_read_int(tp);
		parse_required_string(tp, "$Fine Aim Region Size:");
		w.fine_aim_region = parse_read_float(tp);
		parse_required_string(tp, "$Fine Aim Region Size SS:");
		w.fine_aim_region_ss = parse_read_float(tp);
	} else {
		if (parse_optional_string(tp, "$Cycle Position:"))
			w.cycle_pos = parse_read_int(tp);
		if (parse_optional_string(tp, "$Pref Position:"))
			w.pref_pos = parse_read_int(tp);
		optional_float(tp, "$Fine Aim Region Size:", &w.fine_aim_region);
		optional_float(tp, "$Fine Aim Region Size SS:", &w.fine_aim_region_ss);
	}

	w.weapon_class = -1;
	if (parse_optional_string(tp, "$Weapon Type:")) {
		static const char *const classes[] = {"close combat", "semi-auto", "heavy", "explosive"};
		read_name(tp, name, sizeof name);
		// The class is the position in the list, so "Heavy" gives 2. An unknown name matches
		// nothing and leaves -1.
		for (int i = 0; i < 4; i++)
			if (cstr_compare_nocase(name, classes[i]) == 0)
				w.weapon_class = i;
		parse_required_string(tp, "$Weapon Icon:");
		read_string(tp, &w.weapon_icon_name);
	}
	parse_required_string(tp, "$Damage Type:");
	read_name(tp, name, sizeof name);
	w.damage_type = obj_damage_type_by_name(name);

	if (parse_optional_string(tp, "$3rd Person K3D:"))
		read_string(tp, &w.mesh_3p_name);
	if (parse_optional_string(tp, "$3rd Person Muzzle Flash Glare:")) {
		read_name(tp, name, sizeof name);
		w.muzzle_glare_3p = glare_type_by_name(name);
	}
	// The two field-of-view keys are read only after a first-person mesh is named; without one
	// both values stay at 90.
	w.fpgun_fov = 90;
	w.fpgun_fov_ss = 90;
	if (parse_optional_string(tp, "$1st Person Mesh:")) {
		read_string(tp, &w.fpgun_mesh_name);
		optional_float(tp, "$1st person FOV:", &w.fpgun_fov);
		optional_float(tp, "$Splitscreen FOV:", &w.fpgun_fov_ss);
		parse_required_string(tp, "$1st Person offset:");
		w.fpgun_offset = parse_read_vector(tp);
		parse_required_string(tp, "$1st Person offset SS:");
		w.fpgun_offset_ss = parse_read_vector(tp);
	}
	if (parse_optional_string(tp, "$1st person muzzle flash bitmap:")) {
		read_name(tp, name, sizeof name);
		w.muzzle_flash_bitmap = load_bitmap(name);
		parse_required_string(tp, "$1st person muzzle flash radius:");
		w.muzzle_flash_radius = parse_read_float(tp);
	}
	if (parse_optional_string(tp, "$1st person alt muzzle flash bitmap:")) {
		read_name(tp, name, sizeof name);
		w.alt_muzzle_flash_bitmap = load_bitmap(name);
		parse_required_string(tp, "$1st person alt muzzle flash radius:");
		w.alt_muzzle_flash_radius = parse_read_float(tp);
	}
	if (parse_optional_string(tp, "$Silencer K3D:"))
		read_string(tp, &w.silencer_mesh_name);
	if (parse_optional_string(tp, "$Spark KFX:"))
		read_string(tp, &w.spark_mesh_name);
	read_anims(tp, w);

	parse_required_string(tp, "$Bitmap Filename:");
	read_name(tp, name, sizeof name);
	// A name this short means the weapon has no bitmap. The head radius and beam keys are then not
	// read at all, so such an entry must not contain them.
	if (strlen(name) <= 4) {
		w.bitmap = -1;
	} else {
		const char *dot = strrchr(name, '.');
		if (dot && cstr_compare_nocase(dot, ".kbm") == 0) {
			int frames = 0, fps = 0;
			// The frame count and rate are needed only for the call; the record keeps just the
			// first frame's handle.
			w.bitmap = bm_load_animation_first(name, &frames, &fps);
		} else {
			w.bitmap = bm_load(name);
		}
		if (w.bitmap >= 0)
			gr_page_in_bitmap(w.bitmap);
		parse_required_string(tp, "$Head Radius:");
		w.head_radius = parse_read_float(tp);
		// Giving a length is what makes the bitmap a beam: the flag is set here, not by a name in
		// $Flags, and the tail radius becomes required.
		if (parse_optional_string(tp, "+Length:")) {
			w.length = parse_read_float(tp);
			w.flags |= WEAPON_FLAG_BEAM;
			parse_required_string(tp, "+Tail Radius:");
			w.tail_radius = parse_read_float(tp);
		}
	}
	optional_hud_bitmap(tp, "$HUD Icon Filename:", &w.hud_icon);
	optional_hud_bitmap(tp, "$HUD Reticle Filename:", &w.hud_reticle);
	optional_hud_bitmap(tp, "$HUD Zoomed Reticle Filename:", &w.hud_zoomed_reticle);
	optional_hud_bitmap(tp, "$HUD Locked Reticle Filename:", &w.hud_locked_reticle);
	// The name is read only to step past it; nothing is kept.
	if (parse_optional_string(tp, "$PS2 Selection Icon Filemame:"))
		read_name(tp, name, sizeof name);

	parse_required_string(tp, "$Collision Radius:");
	w.collision_radius = parse_read_float(tp);
	// Two numbers follow the key, single player first and multiplayer second. The AI range, clip
	// size, AI spreads and AI damage scale use the same layout.
	parse_required_string(tp, "$Max Ammo:");
	w.max_ammo_single = parse_read_int(tp);
	w.max_ammo_multi = parse_read_int(tp);
	parse_required_string(tp, "$Ammo Type:");
	read_name(tp, name, sizeof name);
	w.ammo_type = ammo_type_by_name(name);
	parse_required_string(tp, "$AI Attack Range:");
	w.ai_attack_range_single = parse_read_float(tp);
	w.ai_attack_range_multi = parse_read_float(tp);
	// A clip size of 0 means the weapon does not use clips, which is what weapon_uses_clip tests.
	w.clip_size_single = w.clip_size_multi = 0;
	if (parse_optional_string(tp, "$Clip Size:")) {
		w.clip_size_single = parse_read_int(tp);
		w.clip_size_multi = parse_read_int(tp);
	}
	w.clip_reload_time = 2.0f;
	optional_float(tp, "$Clip Reload Time:", &w.clip_reload_time);
	w.clip_drain_time = 1.0f;
	optional_float(tp, "$Clip Drain Time:", &w.clip_drain_time);
	parse_required_string(tp, "$Mass:");
	w.mass = parse_read_float(tp);
	parse_required_string(tp, "$Velocity:");
	w.velocity_single = parse_read_float(tp);
	// The multiplayer value starts as a copy, so a table that gives only a velocity of 300 has 300
	// in both modes. The copy must come after the single value is read and before the optional
	// key. Spread, damage, lifetime and damage radius follow the same pattern.
	w.velocity_multi = w.velocity_single;
	optional_float(tp, "$Velocity Multi:", &w.velocity_multi);
	parse_required_string(tp, "$Fire Wait:");
	w.fire_wait = parse_read_float(tp);
	// Without its own key the alternate fire waits as long as the primary one.
	w.alt_fire_wait = w.fire_wait;
	optional_float(tp, "$Alt Fire Wait:", &w.alt_fire_wait);
	w.num_projectiles = 1;
	if (parse_optional_string(tp, "$Num Projectiles:"))
		w.num_projectiles = parse_read_int(tp);
	optional_float(tp, "$Spread Degrees:", &w.spread_single);
	w.spread_multi = w.spread_single;
	optional_float(tp, "$Spread Degrees Multi:", &w.spread_multi);
	if (parse_optional_string(tp, "$AI Spread Degrees:")) {
		w.ai_spread_single = parse_read_float(tp);
		w.ai_spread_multi = parse_read_float(tp);
	}
	optional_float(tp, "$Alt Spread Degrees:", &w.alt_spread_single);
	w.alt_spread_multi = w.alt_spread_single;
	optional_float(tp, "$Alt Spread Degrees Multi:", &w.alt_spread_multi);
	if (parse_optional_string(tp, "$AI Alt Spread Degrees:")) {
		w.ai_alt_spread_single = parse_read_float(tp);
		w.ai_alt_spread_multi = parse_read_float(tp);
	}
	optional_foley(tp, "$Start Sound:", &w.start_sound);
	optional_float(tp, "$Start Delay:", &w.start_delay);
	optional_foley(tp, "$Stop Sound:", &w.stop_sound);
	// The yes/no value is read only when the key is present, since && stops at the first false.
	// After a "no" the burst keys are not read and must be absent.
	if (parse_optional_string(tp, "$Burst Mode:") && parse_read_bool(tp)) {
		parse_required_string(tp, "+Burst Count:");
		w.burst_count = parse_read_int(tp);
		parse_required_string(tp, "+Burst Delay:");
		w.burst_delay = parse_read_float(tp);
		parse_required_string(tp, "+Burst Launch Sound:");
		w.burst_launch_sound = gamesound_parse_sound_ref(tp);
		parse_required_string(tp, "+Burst Alt Fire:");
		// A burst belongs to one firing mode: yes gives it to the alternate fire, no to the
		// primary.
		w.flags |= parse_read_bool(tp) ? WEAPON_FLAG_BURST_ALT : WEAPON_FLAG_BURST_PRIMARY;
	}
	parse_required_string(tp, "$Damage:");
	w.damage = parse_read_float(tp);
	w.damage_multi = w.damage;
	optional_float(tp, "$Damage Multi:", &w.damage_multi);
	w.alt_damage = w.damage;
	optional_float(tp, "$Alt Damage:", &w.alt_damage);
	// The fallback here is the primary multiplayer damage, not the alternate single-player one.
	// With damage 50, multiplayer damage 30, alternate damage 80 and no alternate multiplayer key,
	// the result is 30.
	w.alt_damage_multi = w.damage_multi;
	optional_float(tp, "$Alt Damage Multi:", &w.alt_damage_multi);
	w.ai_damage_scale_single = w.ai_damage_scale_multi = 1.0f;
	if (parse_optional_string(tp, "$AI Damage Scale:")) {
		w.ai_damage_scale_single = parse_read_float(tp);
		w.ai_damage_scale_multi = parse_read_float(tp);
	}
	parse_required_string(tp, "$Lifetime:");
	w.lifetime_single = parse_read_float(tp);
	w.lifetime_multi = w.lifetime_single;
	optional_float(tp, "$Lifetime Multi:", &w.lifetime_multi);
	// The homing flag comes from this key and not from $Flags. The turn time, cone and range are
	// required once it is set and not read otherwise.
	parse_required_string(tp, "$Homing:");
	if (parse_read_bool(tp)) {
		w.flags |= WEAPON_FLAG_HOMING;
		parse_required_string(tp, "+Turn Time:");
		w.turn_time = parse_read_float(tp);
		parse_required_string(tp, "+View Cone:");
		w.view_cone = parse_read_float(tp);
		parse_required_string(tp, "+Scanning Range:");
		w.scanning_range = parse_read_float(tp);
	}
	// Read whether or not the weapon is homing, despite the "+" it shares with the homing keys.
	optional_float(tp, "+Wakeup Time:", &w.wakeup_time);
	parse_required_string(tp, "$Launch:");
	w.launch_sound = read_foley(tp);
	optional_foley(tp, "$Alt Launch:", &w.alt_launch_sound);
	optional_foley(tp, "$Silent Launch:", &w.silent_launch_sound);
	optional_foley(tp, "$Underwater Launch:", &w.underwater_launch_sound);
	optional_foley(tp, "$Launch Fail:", &w.launch_fail_sound);
	parse_required_string(tp, "$Fly Sound:");
	w.fly_sound = gamesound_parse_sound_ref(tp);
	optional_sound(tp, "$Zoom Sound:", &w.zoom_sound);
	// Only the first two delays are kept. Further lines are still read, so that the parser gets
	// past them.
	for (int n = 0; parse_optional_string(tp, "$Impact Delay:"); n++) {
		float v = parse_read_float(tp);
		if (n < 2)
			w.impact_delay[n] = v;
	}
	for (int n = 0; parse_optional_string(tp, "$Alt Impact Delay:"); n++) {
		float v = parse_read_float(tp);
		if (n < 2)
			w.alt_impact_delay[n] = v;
	}
	read_impact_sounds(tp, w);
	optional_foley(tp, "$Near Miss Sound:", &w.near_miss_sound);
	optional_foley(tp, "$Near Miss Underwater:", &w.near_miss_underwater_sound);
	optional_foley(tp, "$Delvex Sound:", &w.delvex_sound);
	read_impact_kclips(tp, w);
	// The decal's name and two numbers are read only to move the parser on; the record stores none
	// of them.
	if (parse_optional_string(tp, "$Impact Decal:")) {
		read_name(tp, name, sizeof name);
		parse_read_float(tp);
		parse_read_float(tp);
	}
	if (parse_optional_string(tp, "$Trail emitter:")) {
		read_name(tp, name, sizeof name);
		w.trail_emitter = emitter_type_by_name(name);
	}
	parse_required_string(tp, "$Damage Radius:");
	w.damage_radius_single = parse_read_float(tp);
	w.damage_radius_multi = w.damage_radius_single;
	optional_float(tp, "$Damage Radius Multi:", &w.damage_radius_multi);
	optional_float(tp, "+Crater Radius:", &w.crater_radius);
	// Stick sounds are stored by material. A material with no line keeps the -1 set by
	// clear_sound_tables before this entry was read.
	parse_required_string(tp, "$Sticky:");
	if (parse_read_bool(tp)) {
		w.flags |= WEAPON_FLAG_STICKY;
		while (parse_optional_string(tp, "+Stick Sound:")) {
			read_name(tp, name, sizeof name);
			int sound = gamesound_parse_sound_ref(tp);
			w.stick_sound[material_type_by_name(name)] = sound;
		}
		if (parse_optional_string(tp, "+Embedded K3D Filename:"))
			read_string(tp, &w.embedded_mesh_name);
	}
	parse_required_string(tp, "$Glow:");
	if (parse_read_bool(tp))
		read_light(tp, w.glow);
	else
		w.glow.weight = 0;
	if (parse_optional_string(tp, "$Muzzle Flash Light:")) {
		if (parse_read_bool(tp))
			read_light(tp, w.muzzle_flash_light);
		else
			w.muzzle_flash_light.weight = 0;
	}
	optional_float(tp, "$Drill Time:", &w.drill_time);
	optional_float(tp, "$Drill Range:", &w.drill_range);
	optional_float(tp, "$Drill Charge:", &w.drill_charge);
	optional_bitmap(tp, "$Scorch Bitmap:", &w.scorch_bitmap);
	if (parse_optional_string(tp, "$Scorch Size:"))
		w.scorch_size = parse_read_vector(tp);
	optional_bitmap(tp, "$Glass Decal Bitmap:", &w.glass_decal_bitmap);
	if (parse_optional_string(tp, "$Glass Decal Size:"))
		w.glass_decal_size = parse_read_vector(tp);
	if (parse_optional_string(tp, "$Shells Ejected:")) {
		parse_required_string(tp, "+K3D:");
		read_string(tp, &w.shell_mesh_name);
		parse_required_string(tp, "+Base Dir:");
		w.shell_base_dir = parse_read_vector(tp);
		// Brings the direction to length 1, so that the speed comes from the eject velocity alone:
		// (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A zero vector is left as it is, which
		// avoids a division by zero.
		float len = std::sqrt(w.shell_base_dir.x * w.shell_base_dir.x + w.shell_base_dir.y * w.shell_base_dir.y +
				      w.shell_base_dir.z * w.shell_base_dir.z);
		if (len > 0) {
			w.shell_base_dir.x /= len;
			w.shell_base_dir.y /= len;
			w.shell_base_dir.z /= len;
		}
		parse_required_string(tp, "+Eject Velocity:");
		w.shell_eject_velocity = parse_read_float(tp);
		if (parse_optional_string(tp, "+Custom Sound Set:")) {
			read_name(tp, name, sizeof name);
			w.shell_sound_set = sound_set_by_name(name);
		}
		optional_float(tp, "+Primary Pause Time Before Eject:", &w.shell_pause_time);
	}
	if (parse_optional_string(tp, "$Clips Ejected:")) {
		parse_required_string(tp, "+K3D:");
		read_string(tp, &w.clip_mesh_name);
		parse_required_string(tp, "+Drop Pause Time:");
		w.clip_drop_pause = parse_read_float(tp);
		if (parse_optional_string(tp, "+Custom Sound Set:")) {
			read_name(tp, name, sizeof name);
			w.clip_sound_set = sound_set_by_name(name);
		}
	}
	// The presence of the key is enough to turn the shake on; unlike $Tracers and $Piercing it has
	// no yes/no value.
	if (parse_optional_string(tp, "$Camera Shake:")) {
		w.flags |= WEAPON_FLAG_CAMERA_SHAKE;
		parse_required_string(tp, "+Distance:");
		w.shake_distance = parse_read_float(tp);
		parse_required_string(tp, "+Time:");
		w.shake_time = parse_read_float(tp);
	}
	if (parse_optional_string(tp, "$Tracers:") && parse_read_bool(tp)) {
		w.flags |= WEAPON_FLAG_TRACERS;
		parse_required_string(tp, "+Tracer Frequency:");
		w.tracer_frequency = parse_read_int(tp);
		if (parse_optional_string(tp, "+Tracer Effect:"))
			read_string(tp, &w.tracer_effect_name);
	}
	// The angle is given in degrees but stored as its cosine, so 60 becomes 0.5. The default of -1
	// is the cosine of 180 degrees and stands when no angle is given.
	w.ricochet_cos = -1;
	if (parse_optional_string(tp, "$Piercing:") && parse_read_bool(tp)) {
		w.flags |= WEAPON_FLAG_PIERCING;
		parse_required_string(tp, "+Piercing Power:");
		w.piercing_power = parse_read_float(tp);
		if (parse_optional_string(tp, "+Ricochet Angle:"))
			w.ricochet_cos = std::cos(parse_read_float(tp) * DEG_TO_RAD);
		optional_bitmap(tp, "+Ricochet Bitmap:", &w.ricochet_bitmap);
		if (parse_optional_string(tp, "+Ricochet Size:"))
			w.ricochet_size = parse_read_vector(tp);
	}
	optional_float(tp, "$Thrust Lifetime:", &w.thrust_lifetime);
	optional_float(tp, "$Reload Zero Drain:", &w.reload_zero_drain);
	w.multi_bbox_factor = 1.0f;
	optional_float(tp, "$Multi BBox Size Factor:", &w.multi_bbox_factor);

	// For the tags, -1 means not looked up yet; fpgun_tag replaces it the first time the prop
	// point is asked for.
	w.ps2_icon = -1;
	w.silencer_tag = -1;
	w.thruster_tag = -1;
	w.fpgun_weapon_tag = -1;
}

// The next entry goes into record index; more entries than records stop the
// program rather than overrun the table.
WeaponInfo &next_record(int index)
{
	if (index >= WEAPON_TYPES_MAX)
		fatal(__LINE__, "Too many weapon types in weapons.tbl!");
	// Each entry starts from the defaults, so a table read again never adds
	// to what the last reading left.
	weapon_info[index] = WeaponInfo{};
	return weapon_info[index];
}

// Sets -1, no sound, for each material, because 0 could be a real index. It must run after
// next_record resets the record and before read_entry, which fills in only the materials the table
// names.
void clear_sound_tables(WeaponInfo &w)
{
	for (int m = 0; m < WEAPON_MATERIALS; m++)
		w.impact_sound[m] = w.impact_sound_underwater[m] = w.stick_sound[m] = -1;
}

void parse_primary(TableParser &tp)
{
	// The count is raised by weapon_read_table after this returns, so the index stays correct
	// while the entry is read and when it goes into the two order tables.
	const int index = num_weapon_types;
	WeaponInfo &w = next_record(index);
	clear_sound_tables(w);
	read_entry(tp, w);
	if (w.flags & WEAPON_FLAG_PLAYER_WEP) {
		// The range is tested before the position is used as an index; this also catches a
		// negative position written in the table.
		if (w.cycle_pos < 0 || w.cycle_pos >= WEAPON_CYCLE_POSITIONS)
			fatal(__LINE__, "Invalid cycle position in weapons.tbl!");
		WeaponCycleEntry &slot = weapon_cycle_table[w.cycle_pos];
		// Two weapons cannot share a position. The test works because weapon_read_table frees all
		// positions before the first entry.
		if (slot.weapon_type != -1)
			fatal(__LINE__, "Duplicate cycle positions in weapons.tbl!");
		slot.weapon_type = index;
		slot.weapon_class = w.weapon_class;
		if (w.pref_pos < 0 || w.pref_pos >= WEAPON_PREF_POSITIONS)
			fatal(__LINE__, "Invalid pref position in weapons.tbl!");
		if (weapon_pref_table[w.pref_pos] != -1)
			fatal(__LINE__, "Duplicate pref positions in weapons.tbl!");
		weapon_pref_table[w.pref_pos] = index;
	}
	w.is_secondary = 0;
}

// Secondary weapons share the index range of the primary ones but never enter the cycle or
// preference tables, whatever positions or flags their entry gives.
void parse_secondary(TableParser &tp)
{
	WeaponInfo &w = next_record(num_weapon_types);
	clear_sound_tables(w);
	read_entry(tp, w);
	w.is_secondary = 1;
}

// Copies one of the two stored sets into the working fields and leaves the stored sets untouched,
// so the game can switch back and forth. Damage and alternate damage have no working field here;
// their two versions stay separate.
void apply_values(bool multi)
{
	for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++) {
		WeaponInfo &w = weapon_info[i];
		w.clip_size = multi ? w.clip_size_multi : w.clip_size_single;
		w.max_ammo = multi ? w.max_ammo_multi : w.max_ammo_single;
		w.ai_attack_range = multi ? w.ai_attack_range_multi : w.ai_attack_range_single;
		w.ai_spread = multi ? w.ai_spread_multi : w.ai_spread_single;
		w.ai_alt_spread = multi ? w.ai_alt_spread_multi : w.ai_alt_spread_single;
		w.ai_damage_scale = multi ? w.ai_damage_scale_multi : w.ai_damage_scale_single;
		w.lifetime = multi ? w.lifetime_multi : w.lifetime_single;
		w.velocity = multi ? w.velocity_multi : w.velocity_single;
		w.spread = multi ? w.spread_multi : w.spread_single;
		w.alt_spread = multi ? w.alt_spread_multi : w.alt_spread_single;
		w.damage_radius = multi ? w.damage_radius_multi : w.damage_radius_single;
	}
}

// Takes the pointer by reference so that the record's own field becomes null; a second call then
// does nothing instead of freeing the mesh twice.
void free_mesh(KMesh *&mesh)
{
	if (mesh)
		kmesh_free(mesh);
	mesh = nullptr;
}

} // namespace

// Gives null for a position outside the table and for a free one. The text belongs to the weapon
// record, so the pointer should not be kept across a new reading of the table or weapon_shutdown.
const char *weapon_cycle_name(int position)
{
	if (position < 0 || position >= WEAPON_CYCLE_POSITIONS)
		return nullptr;
	int type = weapon_cycle_table[position].weapon_type;
	if (type < 0 || type >= WEAPON_TYPES_MAX)
		return nullptr;
	return weapon_info[type].name.c_str();
}

// Expects the two sections in this order, each closed by "#End". Entries are added from the
// current num_weapon_types on, so the caller must set it to zero before a fresh load, as
// weapon_init does.
void weapon_read_table(TableParser &tp)
{
	for (WeaponCycleEntry &c : weapon_cycle_table)
		c = WeaponCycleEntry{};
	for (int &p : weapon_pref_table)
		p = -1;
	parse_required_string(tp, "#Primary Weapons");
	while (!parse_optional_string(tp, "#End")) {
		parse_primary(tp);
		num_weapon_types++;
	}
	num_primary_weapon_types = num_weapon_types;
	parse_required_string(tp, "#Secondary Weapons");
	while (!parse_optional_string(tp, "#End")) {
		parse_secondary(tp);
		num_weapon_types++;
	}
	// Fills the working fields, which are still at their defaults here; weapon_compute_range and
	// weapon_derive_flags2 read them.
	weapon_use_single_values();
}

// The range is the distance flown in a lifetime: velocity 300 for 2 seconds gives 600. It uses the
// working velocity and lifetime, so one of the two value sets must have been applied before.
void weapon_compute_range()
{
	for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++)
		weapon_info[i].range = weapon_info[i].velocity * weapon_info[i].lifetime;
}

// Weapons slower than 100 get none of these bits. A faster one is marked fast, and each firing
// mode counts as single shot when it is not continuous and is either semi-automatic or waits at
// most 0.25 seconds. With velocity 300 and a wait of 0.2, a weapon with neither continuous flag
// gets the primary bit, and also the alternate one if it has no alternate wait of its own. Bits
// are only added, so the flags must be freshly read.
void weapon_derive_flags2()
{
	for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++) {
		WeaponInfo &w = weapon_info[i];
		if (w.velocity < 100)
			continue;
		w.flags2 |= WEAPON_FLAG2_FAST;
		if (!(w.flags & WEAPON_FLAG_CONTINUOUS_FIRE) &&
		    ((w.flags & WEAPON_FLAG_SEMI_AUTOMATIC) || w.fire_wait <= 0.25f))
			w.flags2 |= WEAPON_FLAG2_SINGLE_SHOT;
		if (!(w.flags & WEAPON_FLAG_ALT_CONTINUOUS_FIRE) &&
		    ((w.flags & WEAPON_FLAG_SEMI_AUTOMATIC) || w.alt_fire_wait <= 0.25f))
			w.flags2 |= WEAPON_FLAG2_SINGLE_SHOT_ALT;
	}
}

// Pairs weapon names with the globals that hold their indices. The match ignores case, and a name
// the table lacks sets its global to -1, replacing an index from an earlier load. A weapon renamed
// in weapons.tbl must be renamed here too.
void weapon_find_named_types()
{
	struct Named {
		const char *name;
		int *index;
	};
	static const Named named[] = {
		{"Rocket Launcher", &rocket_launcher_weapon_type},
		{"remote charge", &remote_charge_weapon_type},
		{"remote charge detonator", &remote_charge_detonator_weapon_type},
		{"Sniper Rifle", &sniper_rifle_weapon_type},
		{"12mm handgun", &handgun_12mm_weapon_type},
		{"machine pistol", &machine_pistol_weapon_type},
		{"machine pistol special", &machine_pistol_special_weapon_type},
		{"grenade", &grenade_weapon_type},
		{"riot shield", &riot_shield_weapon_type},
		{"Riot Stick", &riot_stick_weapon_type},
		{"flamethrower", &flamethrower_weapon_type},
		{"Shotgun", &shotgun_weapon_type},
		{"rail_gun", &rail_gun_weapon_type},
		{"Assault Rifle", &assault_rifle_weapon_type},
		{"heavy_machine_gun", &heavy_machine_gun_weapon_type},
		{"shoulder_cannon", &shoulder_cannon_weapon_type},
		{"scope_assault_rifle", &scope_assault_rifle_weapon_type},
		{"Undercover 12mm handgun", &undercover_handgun_weapon_type},
		{"APC Minigun", &apc_minigun_weapon_type},
		{"APC Rocket", &apc_rocket_weapon_type},
		{"Fighter Minigun", &fighter_minigun_weapon_type},
		{"Fighter Rocket", &fighter_rocket_weapon_type},
		{"Jeep Gun", &jeep_gun_weapon_type},
		{"Drill", &drill_weapon_type},
		{"Torpedo", &torpedo_weapon_type},
		{"HEAP", &heap_weapon_type},
		{"Vauss", &vauss_weapon_type},
		{"Sea Creature Attack", &sea_creature_attack_weapon_type},
	};
	for (const Named &n : named)
		*n.index = weapon_type_by_name(n.name);
}

// The order matters: the table is read first, and ranges, derived flags and named indices all
// depend on its records. A missing table is fatal, as nothing after it could work without weapons.
void weapon_init()
{
	// Goes over the whole array, so records that the table does not reach also start without
	// flags, mesh or tags.
	for (WeaponInfo &w : weapon_info) {
		w.mesh_3p = nullptr;
		w.muzzle_tag_3p = -1;
		w.grip_tag_3p = -1;
		w.crater_radius = 0;
		w.flags = 0;
	}
	num_weapon_types = 0;
	num_primary_weapon_types = 0;
	TableParser tp;
	if (parse_open(tp, "weapons.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		fatal(__LINE__, "Unable to open weapons.tbl");
	weapon_read_table(tp);
	weapon_compute_range();
	trail_init_bitmap();
	weapon_derive_flags2();
	weapon_find_named_types();
	// The handle is not kept here; the call only has the bitmap loaded and paged in. A failed load
	// is ignored.
	int bubble = bm_load("bubble01_A.tga");
	if (bubble >= 0)
		gr_page_in_bitmap(bubble);
	weapon_list_init();
	plat_atexit(weapon_shutdown);
}

// Frees the meshes held by the types but keeps their names. Calling it again is harmless, because
// free_mesh leaves null pointers behind.
void weapon_release_type_meshes()
{
	for (WeaponInfo &w : weapon_info) {
		free_mesh(w.mesh_3p);
		free_mesh(w.silencer_mesh);
		free_mesh(w.spark_mesh);
		free_mesh(w.tracer_effect_mesh);
	}
}

// Runs at program exit through plat_atexit. It frees the meshes and empties the strings, but the
// numbers and num_weapon_types stay, so an index can still pass the checks afterwards and find an
// empty name.
void weapon_shutdown()
{
	weapon_release_type_meshes();
	for (WeaponInfo &w : weapon_info) {
		w.name = "";
		w.display_name = "";
		w.mesh_name = "";
		w.embedded_mesh_name = "";
		w.mesh_3p_name = "";
		w.fpgun_mesh_name = "";
		for (WeaponAnim &a : w.states)
			a.name = a.file = "";
		for (WeaponAnim &a : w.actions)
			a.name = a.file = "";
		for (String &s : w.impact_kclip_names)
			s = "";
		w.shell_mesh_name = "";
		w.clip_mesh_name = "";
		w.silencer_mesh_name = "";
		w.spark_mesh_name = "";
		w.weapon_icon_name = "";
		w.tracer_effect_name = "";
	}
}

// Also puts back the difficulty the player chose, which weapon_use_multi_values replaces with 0.
void weapon_use_single_values()
{
	game_use_difficulty(game_get_chosen_difficulty());
	apply_values(false);
}

// Multiplayer runs at difficulty 0 whatever the player chose. weapon_use_single_values undoes both
// changes.
void weapon_use_multi_values()
{
	game_use_difficulty(0);
	apply_values(true);
}

// Case is ignored and the first match wins, so of two entries with the same name only the earlier
// can be found. A null or empty name gives -1, as does an unknown one.
int weapon_type_by_name(const char *name)
{
	if (!name || !*name)
		return -1;
	for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++)
		if (cstr_compare_nocase(weapon_info[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

// A null entity means the player: the current split-screen entity when split screen is active,
// otherwise the local player's. If neither yields an entity, nothing happens.
void weapon_give_all(Entity *entity)
{
	if (!entity && multi_splitscreen_active())
		entity = multi_splitscreen_current_entity();
	else if (!entity && player_local)
		entity = entity_from_handle(player_local->entity_handle);
	if (!entity)
		return;
	for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++) {
		const WeaponInfo &w = weapon_info[i];
		if (!(w.flags & WEAPON_FLAG_PLAYER_WEP))
			continue;
		ai_give_weapon(&entity->ai, i);
		// Ammo is set, not added. When several weapons share an ammo type the last one in the
		// table decides: maxima of 100 and then 60 leave 60.
		if (w.ammo_type >= 0 && w.ammo_type < AI_AMMO_TYPES)
			entity->ai.ammo[w.ammo_type] = w.max_ammo;
	}
	// When the entity has a host, that host gets ammo but no weapons. Here the player flag is not
	// asked for, so the types used only by vehicles are filled too.
	Entity *vehicle = entity_from_handle(entity->host_handle);
	if (vehicle) {
		for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++) {
			const WeaponInfo &w = weapon_info[i];
			if (w.ammo_type >= 0 && w.ammo_type < AI_AMMO_TYPES)
				vehicle->ai.ammo[w.ammo_type] = w.max_ammo;
		}
	}
}

// Returns how many effects were paged in, which is 0 for an unknown weapon.
int weapon_page_in_impact_kclips(int weapon_type)
{
	if (!valid(weapon_type))
		return 0;
	const WeaponInfo &w = weapon_info[weapon_type];
	int n = 0;
	for (; n < w.num_impact_kclips && n < WEAPON_IMPACT_KCLIPS_MAX; n++)
		kclip_page_in(w.impact_kclips[n]);
	return n;
}

void weapon_page_in_player_weapons()
{
	for (int i = 0; i < num_weapon_types && i < WEAPON_TYPES_MAX; i++)
		if (weapon_info[i].flags & WEAPON_FLAG_PLAYER_WEP)
			weapon_page_in_impact_kclips(i);
}

// Null can mean a bad index, a type that names no third-person mesh, or one whose mesh has not
// been loaded. A non-null result also proves the index is in range, which the two tag functions
// below rely on.
KMesh *weapon_get_3p_mesh(int weapon_type)
{
	if (weapon_type < 0 || weapon_type >= WEAPON_TYPES_MAX)
		return nullptr;
	const WeaponInfo &w = weapon_info[weapon_type];
	return w.mesh_3p_name.length() > 0 ? w.mesh_3p : nullptr;
}

int weapon_grip_tag(int weapon_type)
{
	KMesh *mesh = weapon_get_3p_mesh(weapon_type);
	if (!mesh)
		return -1;
	WeaponInfo &w = weapon_info[weapon_type];
	// -1 stands for not looked up yet. If the search itself gives -1, nothing is remembered and
	// the next call searches again.
	if (w.grip_tag_3p == -1)
		w.grip_tag_3p = kmesh_find_prop_point_pub(mesh, "grip_1");
	return w.grip_tag_3p;
}

int weapon_muzzle_tag(int weapon_type)
{
	KMesh *mesh = weapon_get_3p_mesh(weapon_type);
	if (!mesh)
		return -1;
	WeaponInfo &w = weapon_info[weapon_type];
	// Cached in the same way as the grip tag; weapon_init sets both to -1.
	if (w.muzzle_tag_3p == -1)
		w.muzzle_tag_3p = kmesh_find_prop_point_pub(mesh, "muzzle_1");
	return w.muzzle_tag_3p;
}

namespace {

// A prop point of the mesh in the player's hand, kept in the type once found.
int fpgun_tag(const Player *player, int *cache, const char *name)
{
	if (*cache == -1 && player && player->fpgun_hand_mesh)
		*cache = kmesh_find_prop_point_pub(player->fpgun_hand_mesh, name);
	return *cache;
}

// Checks only that the record exists in the array, so it also accepts indices past the loaded
// weapons, unlike valid.
bool in_table(int t)
{
	return t >= 0 && t < WEAPON_TYPES_MAX;
}

} // namespace

int weapon_shell_eject_tag(Player *player, int weapon_type)
{
	if (!in_table(weapon_type))
		return -1;
	// The special machine pistol ejects from its second point. If the table lacks that weapon its
	// index is -1, which cannot match here because negative types have already been turned away.
	const char *name = weapon_type == machine_pistol_special_weapon_type ? "shell_eject_2" : "shell_eject_1";
	return fpgun_tag(player, &weapon_info[weapon_type].shell_eject_tag, name);
}

int weapon_fpgun_weapon_tag(Player *player, int weapon_type)
{
	return in_table(weapon_type) ? fpgun_tag(player, &weapon_info[weapon_type].fpgun_weapon_tag, "weapon") : 0;
}

int weapon_silencer_tag(Player *player, int weapon_type)
{
	return in_table(weapon_type) ? fpgun_tag(player, &weapon_info[weapon_type].silencer_tag, "silencer") : 0;
}

int weapon_thruster_tag(Player *player, int weapon_type)
{
	return in_table(weapon_type) ? fpgun_tag(player, &weapon_info[weapon_type].thruster_tag, "thruster_1") : 0;
}

// The result is an index into the states or into the actions, so it has meaning only together with
// the same is_state value. Names are compared without regard to case.
int weapon_find_anim(int weapon_type, const char *name, bool is_state)
{
	if (!valid(weapon_type) || !name)
		return -1;
	const WeaponInfo &w = weapon_info[weapon_type];
	const WeaponAnim *list = is_state ? w.states : w.actions;
	const int count = is_state ? w.num_states : w.num_actions;
	for (int i = 0; i < count; i++)
		if (cstr_compare_nocase(list[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

// Returns whether the weapon has such an animation, not whether it was loaded: with a null mesh it
// still answers true and stores nothing. Otherwise the result of adding the animation goes into
// the type's record, replacing the one from an earlier call.
bool weapon_load_anim(KMesh *mesh, int weapon_type, const char *anim_name, int state_flag)
{
	const int i = weapon_find_anim(weapon_type, anim_name, state_flag != 0);
	if (i < 0)
		return false;
	WeaponInfo &w = weapon_info[weapon_type];
	WeaponAnim &a = state_flag ? w.states[i] : w.actions[i];
	if (mesh)
		a.anim = kmesh_add_anim_pub(mesh, a.file.c_str(), state_flag != 0);
	return true;
}

float weapon_get_spread(bool is_player, int weapon_type, bool burst_shot, bool alt)
{
	if (weapon_type < 0 || weapon_type >= WEAPON_TYPES_MAX)
		return 0;
	const WeaponInfo &w = weapon_info[weapon_type];
	// A burst shot uses the alternate spread only if the burst belongs to the alternate fire; for
	// a primary burst the alt argument alone decides.
	const bool use_alt = alt || (burst_shot && (w.flags & WEAPON_FLAG_BURST_ALT));
	if (is_player)
		return use_alt ? w.alt_spread : w.spread;
	// Only AI shooters are affected, and their aim gets tighter as the difficulty rises: a spread
	// of 2 degrees becomes 3.6 at difficulty 0 and stays 2 at difficulty 3. A value outside 0..3
	// is treated as 3, which keeps the index inside the array.
	static const float difficulty_factor[4] = {1.8f, 1.5f, 1.2f, 1.0f};
	int d = game_get_difficulty();
	if (d < 0 || d > 3)
		d = 3;
	return (use_alt ? w.ai_alt_spread : w.ai_spread) * difficulty_factor[d];
}

int weapon_get_fire_wait_ms(int weapon_type, bool alt)
{
	if (weapon_type < 0 || weapon_type >= WEAPON_TYPES_MAX)
		return 0;
	const WeaponInfo &w = weapon_info[weapon_type];
	// Adding 0.5 before the cast rounds to the nearest millisecond: 0.0667 seconds gives 67, where
	// plain truncation would give 66.
	return (int)((alt ? w.alt_fire_wait : w.fire_wait) * 1000.0f + 0.5f);
}

namespace {

// An index that is not a loaded weapon, including -1 for no weapon, answers false, so the one-line
// queries below need no check of their own.
bool has_flag(int t, uint32_t flag)
{
	return valid(t) && (weapon_info[t].flags & flag) != 0;
}

bool has_flag2(int t, uint32_t flag)
{
	return valid(t) && (weapon_info[t].flags2 & flag) != 0;
}

} // namespace

bool weapon_is_continuous(int t, bool alternate)
{
	return has_flag(t, alternate ? WEAPON_FLAG_ALT_CONTINUOUS_FIRE : WEAPON_FLAG_CONTINUOUS_FIRE);
}

bool weapon_mode_is_continuous(int t, bool alternate)
{
	return weapon_is_continuous(t, alternate);
}

// read_entry sets just one of the two burst flags for a burst weapon, so the caller must ask about
// the mode being fired.
bool weapon_has_burst(int t, bool alternate)
{
	return has_flag(t, alternate ? WEAPON_FLAG_BURST_ALT : WEAPON_FLAG_BURST_PRIMARY);
}

bool weapon_has_alt_fire(int t) { return has_flag(t, WEAPON_FLAG_ALT_FIRE); }
bool weapon_has_alt_zoom(int t) { return has_flag(t, WEAPON_FLAG_ALT_ZOOM); }
bool weapon_has_alt_lock(int t) { return has_flag(t, WEAPON_FLAG_ALT_LOCK); }
bool weapon_fires_underwater(int t) { return has_flag(t, WEAPON_FLAG_UNDERWATER); }
bool weapon_is_detonator(int t) { return has_flag(t, WEAPON_FLAG_DETONATOR); }
bool weapon_is_remote_charge(int t) { return has_flag(t, WEAPON_FLAG_REMOTE_CHARGE); }
bool weapon_is_drill(int t) { return has_flag(t, WEAPON_FLAG_DRILL); }
bool weapon_is_melee(int t) { return has_flag(t, WEAPON_FLAG_MELEE); }
bool weapon_is_silent(int t) { return has_flag(t, WEAPON_FLAG_SILENT); }
bool weapon_has_alt_custom_mode(int t) { return has_flag(t, WEAPON_FLAG_ALT_CUSTOM_MODE); }
bool weapon_is_semi_automatic(int t) { return has_flag(t, WEAPON_FLAG_SEMI_AUTOMATIC); }
bool weapon_has_autoaim(int t) { return has_flag(t, WEAPON_FLAG_AUTOAIM); }
bool weapon_has_scanner(int t) { return has_flag2(t, WEAPON_FLAG2_HAS_SCANNER); }
bool weapon_is_flame(int t) { return has_flag2(t, WEAPON_FLAG2_FLAME); }
bool weapon_has_pilot_flame(int t) { return has_flag2(t, WEAPON_FLAG2_HAS_PILOT_FLAME); }

// Callers pass a valid index; a bad one still answers false rather than read
// outside the table.
bool weapon_damages_self(int t)
{
	return t >= 0 && t < WEAPON_TYPES_MAX && (weapon_info[t].flags2 & WEAPON_FLAG2_DAMAGE_SELF) != 0;
}

// The test for a negative index is needed in these comparisons: when the table lacks the named
// weapon its global is -1, and "no weapon" would otherwise count as a match.
bool weapon_is_riot_stick(int t) { return t >= 0 && t == riot_stick_weapon_type; }
bool weapon_is_grenade(int t) { return t >= 0 && t == grenade_weapon_type; }
bool weapon_is_shotgun(int t) { return t >= 0 && t == shotgun_weapon_type; }

// Both the plain and the undercover handgun count, with the same guard against -1 matching an
// absent type.
bool weapon_is_handgun(int t)
{
	return t >= 0 && (t == handgun_12mm_weapon_type || t == undercover_handgun_weapon_type);
}

// Reads the working clip size, so the answer can change between single player and multiplayer if
// the table gives 0 for only one of them.
bool weapon_uses_clip(int t) { return valid(t) && weapon_info[t].clip_size > 0; }
bool weapon_has_thrust(int t) { return valid(t) && weapon_info[t].thrust_lifetime > 0; }

// One positive delay of the two is enough. The delays of the primary and alternate fire are kept
// apart, with no fallback from one to the other.
bool weapon_has_impact_delay(int t, bool alternate)
{
	if (!valid(t))
		return false;
	const float *d = alternate ? weapon_info[t].alt_impact_delay : weapon_info[t].impact_delay;
	return d[0] > 0 || d[1] > 0;
}

int weapon_get_damage_type(int t)
{
	return valid(t) ? weapon_info[t].damage_type : -1;
}

// The record holds a foley group, not a sound. The caller gets what foley_get_random_sound picks
// from that group, so two calls may give different sounds.
int weapon_get_delvex_sound(int t)
{
	return valid(t) ? foley_get_random_sound(weapon_info[t].delvex_sound) : -1;
}

