/*
 * Turns entity.tbl into a table of classes, and builds, prepares and tears down the characters,
 * turrets and vehicles made from them. entity_init reads the table; entity_new then makes an
 * object from a class, looks up its animations by name, and has the class measure its eye,
 * collision spheres and prop points on the first mesh that wears it. Those measurements stay in
 * the class and serve later entities, so mesh, animation slots, class set-up and effects must come
 * in that order. Finished entities hang on a circular list around a sentinel until entity_delete
 * takes them off.
 */
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/footstep.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/entity/entity_fire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <numbers>

#include "gamesrc/camera/camera.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/effects/youfired.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/persona.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/movemode.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/net_history.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/particle/emitter.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/weapon.h"
#include "g_solid/light.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/geom/mesh_render.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

// The index is the state number: entity_new fills states[i] from name i, and entity_state_by_name
// returns the position. A name added or moved here must be matched in the ESTATE_ constants, since
// ESTATE_STAND and ESTATE_CROUCH index the same arrays.
const char *const entity_state_names[ENTITY_NUM_STATES] = {
	"stand",	"attack_stand",	      "walk",	       "attack_walk",	    "run",
	"attack_run",	"flee_run",	      "flail_run",     "crouch",	    "attack_crouch",
	"attack_crouch_walk", "attack_lean_left", "attack_lean_right", "cower", "freefall",
	"on_turret",	"corpse_carry_stand", "corpse_carry_walk", "swim_stand",  "swim_walk",
	"jeep_drive",	"jeep_gun",	      "custom",
};

// Coupled to the action numbers in the same way: slot i of an entity's actions, and of its
// per-weapon actions, is looked up under name i. Reordering the names would give code that uses
// action numbers a different animation without any error.
const char *const entity_action_names[ENTITY_NUM_ACTIONS] = {
	"corpse_drop",	      "corpse_carry",	     "fire_stand",	    "alt_fire_stand",	"fire_crouch",
	"death_generic",      "death_blast_forward", "death_blast_backward", "death_head_forward",
	"death_head_backward", "death_head_neutral", "death_chest_forward", "death_chest_backward",
	"death_chest_neutral", "death_leg_left",     "death_leg_right",	    "death_crouch",	"sidestep_left",
	"sidestep_right",     "roll_left",	     "roll_right",	    "land",		"flinch_stand",
	"flinch_attack_stand", "flinch_chest",	     "flinch_back",	    "flinch_leg_left",	"flinch_leg_right",
	"idle_to_ready",      "ready_to_idle",	     "idle_1",		    "idle_2",		"idle_3",
	"idle_4",	      "rock_drop",	     "rock_pickup",	    "death_still_1",	"death_still_2",
	"death_still_3",      "reload",		     "unholster",	    "speak",		"speak_short",
	"heal_light_1",	      "hit_alarm",
};

// Words accepted after "$Flags:". The result is tested with the ECF_ masks, so this list, the
// length 28 repeated in the read call and the masks have to change together.
const char *const entity_flag_names[28] = {
	"walk",	    "fly",	"climb",   "holds_weapons", "sentient",	   "alt_fire",	  "water_only",
	"linked_primaries", "swim", "apc", "sub",	    "fighter",	   "driller",	  "turret",
	"mouselook", "crusher", "medic",   "humanoid",	    "no_collide",  "collide_corpse", "is_camera",
	"custom_corpse", "jeep", "ambient", "envirosuit",   "nano_shield", "slippery",	  "fire_outside_range",
};

// Words accepted after "$Flags2:", which fill a second flag word tested with the ECF2_ masks. The
// read call repeats the length 8.
const char *const entity_flag2_names[8] = {
	"collide_player", "collide_entity", "merc", "mutant", "ignore_fire", "drools slime", "linked_eye", "tankbot",
};

// The index is the class number, and only the first num_entity_classes entries are in use.
// Entities keep plain pointers into this array, and entity_action_slot_by_anim_name gets a class
// number back by subtracting its start, so entries must stay where they are while entities live.
EntityClass entity_classes[MAX_ENTITY_CLASSES];
// Elasticity given to the physics of APCs, drillers and jeeps when they are created.
float entity_vehicle_bounce = 0.2f;
// Global because entity_new stores its address in move_frame; the address of a local would dangle
// after the call.
const Matrix3 identity_frame = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
int num_entity_classes = 0;

namespace {

constexpr const char *SOURCE = "gamesrc/entity/entity";
constexpr float DEG_TO_RAD = std::numbers::pi_v<float> / 180.0f;

const char *const material_names[ENTITY_FOLEY_MATERIALS] = {"Default", "Rock",	"Metal", "Flesh", "Water",
							    "Lava",    "Solid", "Sand",	 "Ice",	  "Glass"};

// The position is the style number that entity_attack_style_by_name returns, so "evasive" is 1 and
// "direct" is 3.
const char *const attack_style_names[4] = {"none", "evasive", "stand_ground", "direct"};

// Callers rely on this not returning: several limit checks are followed directly by the array
// write they guard, with no return of their own.
[[noreturn]] void fatal(int line, const char *text)
{
	console_fatal_error(SOURCE, line, text);
}

// A class went past one of its fixed limits: the reader stops rather than
// write past an array.
[[noreturn]] void limit_error(int line, const EntityClass &cls, const char *key, const char *what)
{
	// snprintf cuts the message at 511 characters, so a long class name shortens the text instead
	// of overrunning the buffer.
	char text[512];
	snprintf(text, sizeof text, "Entity.tbl error in class '%s': %s %s", cls.name.c_str(), key, what);
	fatal(line, text);
}

void read_string(TableParser &tp, String *out)
{
	parse_read_string(tp, out, '"', '"');
}

void read_name(TableParser &tp, char *buffer, int size)
{
	parse_read_delimited_string(tp, buffer, size, '"', '"');
}

// An optional key naming a foley group: its group or -1 (also for a name
// "foley.tbl" lacks).
void optional_foley(TableParser &tp, const char *key, int *out)
{
	// Without the key *out keeps the value it had, which for a freshly reset class is the
	// constructor's default.
	if (!parse_optional_string(tp, key))
		return;
	char name[PARSE_NAME_SIZE];
	read_name(tp, name, sizeof name);
	*out = foley_find(name);
}

// Chooses by the last extension, ignoring case: "guard.KCM" is a character and "flame.kfx" an
// effect. A name with another extension, or with none, counts as static.
int mesh_kind_of(const char *file)
{
	const char *dot = strrchr(file, '.');
	if (dot && cstr_compare_nocase(dot, ".kfx") == 0)
		return OBJ_MESH_EFFECT;
	if (dot && cstr_compare_nocase(dot, ".kcm") == 0)
		return OBJ_MESH_CHARACTER;
	return OBJ_MESH_STATIC;
}

// Leaves an empty list instead of a dangling one, so a second call frees nothing and loops over
// the list see a count of 0.
void free_list(EntityAnimList &list)
{
	delete[] list.defs;
	list.defs = nullptr;
	list.count = 0;
}

// The capacity is not stored in the list, so a reader that appends must check against the same
// constant it was allocated with. Earlier contents are dropped, which is why a second "+Weapon
// Specific:" block for one weapon replaces the first.
void alloc_list(EntityAnimList &list, int capacity)
{
	free_list(list);
	list.defs = new EntityAnimDef[capacity];
}

// "+State:" lines (each with its optional "+Footstep Trigger:") into the list.
void read_states(TableParser &tp, EntityClass &cls, EntityAnimList &list)
{
	// The state stored last, which is the owner of a following trigger line. It stays null until a
	// state with a file has been stored.
	EntityAnimDef *last = nullptr;
	for (;;) {
		if (parse_optional_string(tp, "+State:")) {
			String name, file;
			read_string(tp, &name);
			read_string(tp, &file);
			// A state without a file takes up no entry. Both strings have been consumed by then,
			// so the reader already stands at the next key.
			if (file.length() == 0)
				continue;
			// The general lists are allocated at their first real entry, so a class that names no
			// states keeps null defs. The per-weapon lists arrive here already allocated.
			if (!list.defs)
				alloc_list(list, ENTITY_NUM_STATES);
			if (list.count >= ENTITY_NUM_STATES)
				limit_error(__LINE__, cls, "+State:", "lists more than 23 states");
			last = &list.defs[list.count++];
			last->name = name;
			last->file = file;
			last->num_triggers = 0;
		} else if (parse_optional_string(tp, "+Footstep Trigger:")) {
			// Two times, the left foot's first. They are stored under the names that
			// register_footsteps later attaches to the animation.
			const float left = parse_read_float(tp);
			const float right = parse_read_float(tp);
			if (!last)
				limit_error(__LINE__, cls, "+Footstep Trigger:", "comes before any state");
			if (last->num_triggers != 0)
				limit_error(__LINE__, cls, "+Footstep Trigger:", "is given twice for one state");
			last->triggers[0].name = "footstep_left";
			last->triggers[0].time = left;
			last->triggers[1].name = "footstep_right";
			last->triggers[1].time = right;
			last->num_triggers = 2;
		} else {
			// The first key that is neither of the two ends the list and is left unread for the
			// caller.
			return;
		}
	}
}

void read_actions(TableParser &tp, EntityClass &cls, EntityAnimList &list)
{
	EntityAnimDef *last = nullptr;
	while (parse_optional_string(tp, "+Action:")) {
		String name, file;
		read_string(tp, &name);
		read_string(tp, &file);
		char sound[PARSE_NAME_SIZE];
		read_name(tp, sound, sizeof sound);
		// All three strings are read before this test, so a line without a file name is still
		// consumed whole.
		if (file.length() != 0) {
			if (!list.defs)
				alloc_list(list, ENTITY_NUM_ACTIONS);
			if (list.count >= ENTITY_NUM_ACTIONS)
				limit_error(__LINE__, cls, "+Action:", "lists more than 45 actions");
			last = &list.defs[list.count++];
			last->name = name;
			last->file = file;
			last->sound = -1;
		}
		// The sound belongs to the action added last.
		if (!last)
			limit_error(__LINE__, cls, "+Action:", "gives a sound before any action");
		last->sound = foley_find(sound);
	}
}

// "$Footstep Sound:" / "$LandSnd:": the group goes to the slot of its material.
void read_material_sounds(TableParser &tp, const char *key, const char *message, int *slots)
{
	while (parse_optional_string(tp, key)) {
		char name[PARSE_NAME_SIZE];
		read_name(tp, name, sizeof name);
		const int group = foley_find(name);
		if (group < 0)
			fatal(__LINE__, message);
		// A group whose material lies outside the slots is dropped without a message. When two
		// groups share a material, the later one stays.
		const int material = foley_get_material(group);
		if (material >= 0 && material < ENTITY_FOLEY_MATERIALS)
			slots[material] = group;
	}
}

// Reads a parenthesised list of quoted texture names. The closing bracket is looked for before the
// end of the text, and the count is tested before the write, so a twelfth texture is accepted and
// a thirteenth stops the program. An empty pair of brackets gives a skin with no textures.
void read_skin_textures(TableParser &tp, EntityClass &cls, EntitySkin &skin)
{
	parse_skip_space(tp);
	if (*tp.cursor != '(')
		parse_error(tp, "a string list");
	tp.cursor++;
	skin.num_textures = 0;
	for (;;) {
		parse_skip_space(tp);
		if (*tp.cursor == ')')
			break;
		if (parse_at_end(tp))
			parse_error(tp, "a string list terminator");
		if (skin.num_textures >= ENTITY_SKIN_TEXTURES)
			limit_error(__LINE__, cls, "$Skin:", "lists more than 12 textures");
		read_string(tp, &skin.textures[skin.num_textures++]);
	}
	tp.cursor++;
}

// Reads the keys of one class in the fixed order the table must use, so moving a read changes
// which tables are accepted. Optional keys that are absent leave the field as it was; the class
// must therefore be freshly reset, as entity_parse_class does, or values of an earlier class would
// show through.
void read_class_body(TableParser &tp, EntityClass &cls)
{
	char name[PARSE_NAME_SIZE];

	// 1-6.
	parse_required_string(tp, "$Name:");
	read_string(tp, &cls.name);
	parse_required_string(tp, "$K3D Filename:");
	read_string(tp, &cls.mesh_file);
	cls.mesh_kind = mesh_kind_of(cls.mesh_file.c_str());
	if (parse_optional_string(tp, "$Debris Filename:"))
		read_string(tp, &cls.debris_file);
	if (parse_optional_string(tp, "$LOD Distances:")) {
		float values[64];
		parse_required_string(tp, "{");
		int n = 0;
		while (!parse_optional_string(tp, "}")) {
			if (parse_at_end(tp))
				parse_error(tp, "}");
			const float v = parse_read_float(tp);
			// Values past the 64th are read but not stored, while n goes on counting them. The cut
			// to ENTITY_MAX_LODS below comes before the values are copied, so that constant must
			// not exceed 64.
			if (n < 64)
				values[n] = v;
			n++;
			parse_optional_string(tp, ",");
		}
		cls.num_lods = n < ENTITY_MAX_LODS ? n : ENTITY_MAX_LODS;
		for (int i = 0; i < cls.num_lods; i++)
			cls.lod_distances[i] = values[i];
	}
	if (parse_optional_string(tp, "$Corpse K3D Filename:"))
		read_string(tp, &cls.corpse_mesh_file);
	if (parse_optional_string(tp, "$Corpse Emitter:")) {
		read_name(tp, name, sizeof name);
		cls.corpse_emitter = emitter_type_by_name(name);
		if (parse_optional_string(tp, "$Corpse Emitter Lifetime:"))
			cls.corpse_emitter_lifetime = parse_read_float(tp);
	}

	// 7-17.
	parse_required_string(tp, "$Movemode:");
	read_string(tp, &cls.movemode_name);
	parse_required_string(tp, "$Mass:");
	cls.mass = parse_read_float(tp);
	parse_required_string(tp, "$Material:");
	read_name(tp, name, sizeof name);
	// Set before the search so that an unknown material name ends as 0, "Default". "Metal" gives
	// 2.
	cls.material = 0;
	for (int i = 0; i < ENTITY_FOLEY_MATERIALS; i++)
		if (cstr_compare_nocase(name, material_names[i]) == 0)
			cls.material = i;
	parse_required_string(tp, "$Flags:");
	cls.flags = parse_read_flags(tp, entity_flag_names, 28);
	if (parse_optional_string(tp, "$Flags2:"))
		cls.flags2 = parse_read_flags(tp, entity_flag2_names, 8);
	parse_required_string(tp, "$Collision Radius:");
	cls.collision_radius = parse_read_float(tp);
	parse_required_string(tp, "$Collision Damage Given:");
	cls.collision_damage_given = parse_read_float(tp);
	if (parse_optional_string(tp, "$Movement Radius:"))
		cls.movement_radius = parse_read_float(tp);
	parse_required_string(tp, "$FOV:");
	// Stored as the cosine of half the angle, the form a dot product of two directions can be
	// compared with: a table value of 90 becomes cos 45, about 0.707. A larger stored value means
	// a narrower view.
	cls.fov_cos = std::cos(parse_read_float(tp) * 0.5f * DEG_TO_RAD);
	parse_required_string(tp, "$Envirosuit:");
	cls.envirosuit = parse_read_float(tp);
	parse_required_string(tp, "$Life:");
	cls.life = parse_read_float(tp);

	// 18-23.
	while (parse_optional_string(tp, "$Damage Type Factor:")) {
		read_name(tp, name, sizeof name);
		const int type = obj_damage_type_by_name(name);
		if (type < 0)
			fatal(__LINE__, "Entity.tbl error!  Cannot set damage factor for damage type 'undefined'!");
		// Damage types the table does not list keep the constructor's neutral factor of 1.
		cls.damage_factors[type] = parse_read_float(tp);
	}
	if (parse_optional_string(tp, "$Min Relative Eye PHB:")) {
		// The table gives degrees, the class holds radians. Once a minimum is given the maximum is
		// required, so the default pair cannot be half replaced.
		cls.eye_min = parse_read_vector(tp) * DEG_TO_RAD;
		parse_required_string(tp, "$Max Relative Eye PHB:");
		cls.eye_max = parse_read_vector(tp) * DEG_TO_RAD;
	}
	parse_required_string(tp, "$Max Vel:");
	cls.max_vel = parse_read_float(tp);
	if (parse_optional_string(tp, "+slow factor:"))
		cls.slow_factor = parse_read_float(tp);
	if (parse_optional_string(tp, "+fast factor:"))
		cls.fast_factor = parse_read_float(tp);
	parse_required_string(tp, "$Acceleration:");
	cls.acceleration = parse_read_float(tp);
	parse_required_string(tp, "$Max Rot Vel:");
	cls.max_rot_vel = parse_read_float(tp);
	parse_required_string(tp, "$Rot Acceleration:");
	cls.rot_acceleration = parse_read_float(tp);

	// 24-30.
	parse_required_string(tp, "$Allowed Weapons:");
	{
		// Static, so names of earlier classes may remain beyond n; only the first n belong to this
		// one. A weapon name that is not known is passed over without an error.
		static String names[ENTITY_WEAPON_TYPES];
		const int n = parse_read_string_list(tp, names, ENTITY_WEAPON_TYPES);
		for (int i = 0; i < n; i++) {
			const int w = weapon_type_by_name(names[i].c_str());
			if (w >= 0 && w < ENTITY_WEAPON_TYPES)
				cls.allowed_weapons[w] = 1;
		}
	}
	parse_required_string(tp, "$Default Primary:");
	read_name(tp, name, sizeof name);
	cls.default_primary = weapon_type_by_name(name);
	parse_required_string(tp, "$Default Secondary:");
	read_name(tp, name, sizeof name);
	cls.default_secondary = weapon_type_by_name(name);
	optional_foley(tp, "$Force Launch Sound:", &cls.force_launch_sound);
	if (parse_optional_string(tp, "$Default Melee:")) {
		read_name(tp, name, sizeof name);
		cls.default_melee = weapon_type_by_name(name);
	}
	if (parse_optional_string(tp, "$Primary Muzzle Glare Name:")) {
		read_name(tp, name, sizeof name);
		cls.muzzle_glare = glare_type_by_name(name);
	}
	if (parse_optional_string(tp, "$Primary Warmup FX:"))
		read_string(tp, &cls.warmup_fx);

	// 31-32: numbered keys stop at the first number missing.
	for (int n = 1;; n++) {
		char key[64];
		snprintf(key, sizeof key, "$Thruster KFX %d:", n);
		if (!parse_optional_string(tp, key))
			break;
		// Thruster 32 goes to index 31; a key numbered 33 stops the program before the array is
		// touched.
		if (n > ENTITY_MAX_THRUSTERS)
			limit_error(__LINE__, cls, key, "is past the 32 thrusters a class may have");
		read_name(tp, name, sizeof name);
		// strcpy also writes the terminator, so a name has to be one character shorter than the
		// buffer.
		if (strlen(name) >= ENTITY_THRUSTER_NAME_SIZE)
			limit_error(__LINE__, cls, key, "names an effect of 32 characters or more");
		strcpy(cls.thrusters[n - 1], name);
		cls.num_thrusters = n;
	}
	for (int n = 1;; n++) {
		char key[64];
		snprintf(key, sizeof key, "$Corona (Glare) %d:", n);
		if (!parse_optional_string(tp, key))
			break;
		read_name(tp, name, sizeof name);
		char kind[PARSE_NAME_SIZE];
		read_name(tp, kind, sizeof kind);
		// An empty name still takes a place, with -1, so that corona n of the table stays paired
		// with point corona_n of the model. A name that is given but unknown is fatal.
		int glare = -1;
		if (name[0]) {
			glare = glare_type_by_name(name);
			if (glare < 0)
				fatal(__LINE__, "Invalid Corona in entity.tbl!");
		}
		if (cls.coronas.add(glare) < 0)
			limit_error(__LINE__, cls, key, "is past the 8 coronas a class may have");
		// This list holds glare types, not positions. add_corona_glares later marks a glare when
		// its type is listed, so two coronas of one type cannot differ in whether the headlamp
		// switches them.
		if (glare >= 0 && cstr_compare_nocase(kind, "headlamp") == 0)
			cls.headlamp_coronas.add(glare);
	}

	// 33-39.
	if (parse_optional_string(tp, "$Helmet K3D Filename:"))
		read_string(tp, &cls.helmet_mesh_file);
	if (parse_optional_string(tp, "$Unholster Delay:"))
		cls.unholster_delay = parse_read_float(tp);
	parse_required_string(tp, "$Attack Style:");
	read_name(tp, name, sizeof name);
	cls.attack_style = entity_attack_style_by_name(name);
	parse_required_string(tp, "$Blind Pursuit Time:");
	cls.blind_pursuit_time = parse_read_float(tp);
	if (parse_optional_string(tp, "$Persona:")) {
		read_name(tp, name, sizeof name);
		cls.persona = persona_find(name);
	}
	parse_required_string(tp, "$FlySnd:");
	read_string(tp, &cls.fly_sound_file);
	// The distance and volume follow only a file name that is not empty; after an empty one the
	// next text must already be the minimum volume key.
	if (cls.fly_sound_file.length() != 0) {
		cls.fly_sound_min_dist = parse_read_float(tp);
		cls.fly_sound_volume = parse_read_float(tp);
	}
	parse_required_string(tp, "$Min FlySnd Volume:");
	cls.min_fly_sound_volume = parse_read_float(tp);

	// 40-45.
	optional_foley(tp, "$Move Sound:", &cls.move_sound);
	optional_foley(tp, "$Engine Rev Fwd Sound:", &cls.engine_fwd_sound);
	optional_foley(tp, "$Engine Rev Back Sound:", &cls.engine_back_sound);
	optional_foley(tp, "$StartleSnd:", &cls.startle_sound);
	optional_foley(tp, "$AttachSnd:", &cls.attach_sound);
	optional_foley(tp, "$DetachSnd:", &cls.detach_sound);
	optional_foley(tp, "$RotateSnd:", &cls.rotate_sound);
	read_material_sounds(tp, "$Footstep Sound:", "Invalid name specified for $Footstep Sound!",
			     cls.footstep_sounds);
	while (parse_optional_string(tp, "$Climb Footstep Sounds:")) {
		read_name(tp, name, sizeof name);
		const int group = foley_find(name);
		if (group < 0)
			fatal(__LINE__, "Invalid name specified for $Climb Footstep Sounds!");
		// Stricter than the footstep and landing sounds: a material outside the climb slots stops
		// the program instead of being dropped.
		const int material = foley_get_material(group);
		if (material < 0 || material >= ENTITY_CLIMB_MATERIALS)
			fatal(__LINE__, "Invalid material specified for climb footstep sound type!");
		cls.climb_footstep_sounds[material] = group;
	}
	optional_foley(tp, "$Crawl Footstep Sound:", &cls.crawl_footstep_sound);
	read_material_sounds(tp, "$LandSnd:", "Invalid name specified for $LandSnd!", cls.land_sounds);
	optional_foley(tp, "$Impact Death Sound:", &cls.impact_death_sound);
	optional_foley(tp, "$JumpSnd:", &cls.jump_sound);
	optional_foley(tp, "$HeadLamp On Sound:", &cls.headlamp_on_sound);
	optional_foley(tp, "$HeadLamp Off Sound:", &cls.headlamp_off_sound);
	optional_foley(tp, "$Low_Pain Sounds:", &cls.low_pain_sound);
	optional_foley(tp, "$Med_Pain Sounds:", &cls.med_pain_sound);
	optional_foley(tp, "$Squash Sounds:", &cls.squash_sound);
	optional_foley(tp, "$DeathSnd:", &cls.death_sound);

	// 46-47.
	if (parse_optional_string(tp, "$Explode Anim:")) {
		read_name(tp, name, sizeof name);
		cls.explode_clip = kclip_find(name);
		if (parse_optional_string(tp, "$Explode Anim Radius:"))
			cls.explode_radius = parse_read_float(tp);
		if (parse_optional_string(tp, "$Explode Offset:"))
			cls.explode_offset = parse_read_vector(tp);
	}
	while (parse_optional_string(tp, "$emitter:")) {
		read_name(tp, name, sizeof name);
		const int type = emitter_type_by_name(name);
		// An unknown emitter name is skipped and uses up none of the 32 places.
		if (type >= 0 && cls.emitters.add(type) < 0)
			limit_error(__LINE__, cls, "$emitter:", "is past the 32 emitters a class may have");
	}

	// 48-50.
	read_states(tp, cls, cls.states);
	read_actions(tp, cls, cls.actions);
	while (parse_optional_string(tp, "+Weapon Specific:")) {
		read_name(tp, name, sizeof name);
		const int w = weapon_type_by_name(name);
		if (w < 0 || w >= ENTITY_WEAPON_TYPES) {
			char text[600];
			snprintf(text, sizeof text,
				 "Entity.tbl parsing error for '%s'.  Cannot find weapon type '%s' needed for weapon "
				 "specific animations,\n",
				 cls.name.c_str(), name);
			fatal(__LINE__, text);
		}
		// Allocated even if the block then lists nothing, because entity_new takes non-null defs
		// as the sign that this weapon has tables of its own.
		alloc_list(cls.weapon_states[w], ENTITY_NUM_STATES);
		alloc_list(cls.weapon_actions[w], ENTITY_NUM_ACTIONS);
		if (parse_optional_string(tp, "+Spine Adjustment:"))
			cls.spine_adjust[w] = parse_read_float(tp);
		read_states(tp, cls, cls.weapon_states[w]);
		read_actions(tp, cls, cls.weapon_actions[w]);
	}

	// 51-55.
	obj_parse_use(tp, &cls.use, &cls.use_radius);
	while (parse_optional_string(tp, "$Collision Sphere:")) {
		EntitySphereDef def;
		read_name(tp, name, sizeof name);
		if (strlen(name) >= ENTITY_SPHERE_NAME_SIZE)
			limit_error(__LINE__, cls, "$Collision Sphere:", "names a point of 24 characters or more");
		strcpy(def.name, name);
		def.sp_factor = parse_read_float(tp);
		def.mp_factor = parse_read_float(tp);
		// Holds the single player factor for now; entity_class_setup_mesh chooses between the two
		// values when it applies this entry to a sphere.
		def.factor = def.sp_factor;
		if (parse_optional_string(tp, "+radius:"))
			def.radius = parse_read_float(tp);
		if (parse_optional_string(tp, "+spring constant:")) {
			def.spring_constant = parse_read_float(tp);
			parse_required_string(tp, "+spring length:");
			def.spring_length = parse_read_float(tp);
		}
		if (cls.sphere_defs.add(def) < 0)
			limit_error(__LINE__, cls, "$Collision Sphere:", "is past the 8 spheres a class may have");
	}
	parse_required_string(tp, "$Num Skins:");
	const int skins = parse_read_int(tp);
	if (skins < 0 || skins > ENTITY_MAX_SKINS)
		limit_error(__LINE__, cls, "$Num Skins:", "is not within 0..10");
	for (int i = 0; i < skins; i++) {
		parse_required_string(tp, "$Skin:");
		read_string(tp, &cls.skins[i].name);
		read_skin_textures(tp, cls, cls.skins[i]);
		cls.num_skins = i + 1;
	}
	if (parse_optional_string(tp, "$Cockpit KFX:"))
		read_string(tp, &cls.cockpit_fx);
	if (parse_optional_string(tp, "$Body Temperature(F):"))
		cls.body_temperature = parse_read_float(tp);

	// Second copies, because a nano-shielded entity overwrites max_vel and movemode_name in the
	// class itself. From these the next shielded entity can still save the table's values.
	cls.table_max_vel = cls.max_vel;
	cls.table_movemode = cls.movemode_name;
}

// The entity list's sentinel: empty when it points at itself.
Entity &list_sentinel()
{
	// Built at first use, so it is ready whichever caller comes first. As its links point at
	// itself from the start, inserting and walking need no special case for an empty list.
	static Entity sentinel;
	if (!sentinel.next_entity)
		sentinel.next_entity = sentinel.prev_entity = &sentinel;
	return sentinel;
}

int entity_list_count = 0;

// Set once the nano shield's clips are paged in (for the program, from start-up).
bool nano_shield_clips_paged_in = false;

} // namespace

// For the sounds -1 means none. The first eye angle may range 90 degrees either way and the other
// two are held at 0, unless the table gives its own limits.
EntityClass::EntityClass()
{
	for (int &s : footstep_sounds)
		s = -1;
	for (int &s : climb_footstep_sounds)
		s = -1;
	for (int &s : land_sounds)
		s = -1;
	for (float &f : damage_factors)
		f = 1.0f;
	eye_min = {-90.0f * DEG_TO_RAD, 0.0f, 0.0f};
	eye_max = {90.0f * DEG_TO_RAD, 0.0f, 0.0f};
}

EntityClass::~EntityClass()
{
	free_list(states);
	free_list(actions);
	for (int w = 0; w < ENTITY_WEAPON_TYPES; w++) {
		free_list(weapon_states[w]);
		free_list(weapon_actions[w]);
	}
}

// Destroys the object in place and constructs it again at the same address: the animation lists
// are freed, strings emptied and fields returned to their defaults. Pointers to the class stay
// valid but then read a blank class, so this belongs where no entity depends on it any more.
void EntityClass::reset()
{
	this->~EntityClass();
	new (this) EntityClass();
}

// entity_delete frees the same tables and nulls them, so when it has run first there is nothing
// left to free here.
Entity::~Entity()
{
	for (int w = 0; w < ENTITY_WEAPON_TYPES; w++) {
		delete[] weapon_states[w];
		delete[] weapon_actions[w];
		weapon_states[w] = weapon_actions[w] = nullptr;
	}
}

// A null or unknown name gives 0, "none".
int entity_attack_style_by_name(const char *name)
{
	for (int i = 0; i < 4; i++)
		if (name && cstr_compare_nocase(name, attack_style_names[i]) == 0)
			return i;
	return 0;
}

// Reads the next class into the slot just past the counted ones. It returns 0 for a class read,
// and -1 when none is left or the table is full. The count is left to the caller, so a class
// becomes visible only after its whole body has been read. The slot is reset first, since an
// earlier table may have left contents in it.
int entity_parse_class(TableParser &tp)
{
	if (!parse_find_string(tp, "$Name:", "#End")) {
		parse_required_after_search(tp, "#End");
		return -1;
	}
	if (num_entity_classes >= MAX_ENTITY_CLASSES)
		return -1;
	EntityClass &cls = entity_classes[num_entity_classes];
	cls.reset();
	read_class_body(tp, cls);
	return 0;
}

void entity_read_classes(TableParser &tp)
{
	parse_required_string(tp, "#Entity Classes");
	while (entity_parse_class(tp) == 0)
		num_entity_classes++;
	// Single player until a multiplayer game switches the factors.
	for (int i = 0; i < num_entity_classes; i++) {
		EntityClass &cls = entity_classes[i];
		for (int s = 0; s < cls.sphere_defs.count; s++)
			cls.sphere_defs.at(s).factor = cls.sphere_defs.at(s).sp_factor;
		for (int s = 0; s < cls.spheres.count; s++)
			cls.spheres.at(s).factor = cls.spheres.at(s).sp_factor;
		for (int s = 0; s < cls.crouch_spheres.count; s++)
			cls.crouch_spheres.at(s).factor = cls.crouch_spheres.at(s).sp_factor;
	}
}

void entity_open_table()
{
	TableParser tp;
	if (parse_open(tp, "entity.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		fatal(__LINE__, "Unable to open entity.tbl");
	entity_read_classes(tp);
}

// Resets the classes while the count still covers them and drops the count last. A second call
// finds a count of 0 and does nothing.
void entity_shutdown()
{
	for (int i = 0; i < num_entity_classes; i++)
		entity_classes[i].reset();
	num_entity_classes = 0;
}

// Ignores case, and the first of two classes with the same name wins. Null or an unknown name
// gives -1.
int entity_class_by_name(const char *name)
{
	if (!name)
		return -1;
	for (int i = 0; i < num_entity_classes; i++)
		if (cstr_compare_nocase(entity_classes[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

// Returns the entry's position in the chosen list and writes its file through out, if given; -1
// means a bad argument or no such name. A negative weapon type selects the general lists. A miss
// in a weapon's list does not fall back to them, so that choice is the caller's. The position
// indexes the class's list, not an entity's slots.
int entity_class_find_anim(String *out, int class_index, int weapon_type, const char *name, bool is_state)
{
	if (class_index < 0 || class_index >= num_entity_classes || weapon_type >= ENTITY_WEAPON_TYPES || !name)
		return -1;
	EntityClass &cls = entity_classes[class_index];
	const EntityAnimList &list = weapon_type < 0 ? (is_state ? cls.states : cls.actions)
						     : (is_state ? cls.weapon_states[weapon_type]
								 : cls.weapon_actions[weapon_type]);
	for (int i = 0; i < list.count; i++) {
		if (cstr_compare_nocase(list.defs[i].name.c_str(), name) == 0) {
			if (out)
				*out = list.defs[i].file;
			return i;
		}
	}
	return -1;
}

Entity *entity_first()
{
	Entity &s = list_sentinel();
	return s.next_entity == &s ? nullptr : s.next_entity;
}

// Null at the end of the list and for null. An entity that has been taken off has null links, so a
// walk that deletes as it goes must fetch the next entity beforehand or it ends early.
Entity *entity_next(const Entity *e)
{
	Entity &s = list_sentinel();
	return !e || e->next_entity == &s ? nullptr : e->next_entity;
}

int entity_count()
{
	return entity_list_count;
}

int entity_sub_hit_sound_group = -1;
int entity_helmet_clatter_sound_group = -1;

// May run more than once: the sentinel is pointed back at itself, which forgets linked entities
// without deleting them, the table is read anew over the old slots, and the exit hook is
// registered only the first time.
void entity_init()
{
	num_entity_classes = 0;
	Entity &list = list_sentinel();
	list.next_entity = list.prev_entity = &list;
	entity_list_count = 0;
	nano_shield_clips_paged_in = false;
	entity_open_table();
	entity_render_load_bitmaps();
	entity_sub_hit_sound_group = foley_find("Sub Hit");
	footstep_init();
	gib_init();
	static bool exit_registered = false;
	if (!exit_registered) {
		exit_registered = true;
		plat_atexit(entity_shutdown);
	}
}

// The view shake is cleared on player entities only. The clatter sound is looked up again on later
// calls for as long as it has not been found.
void entity_level_reset()
{
	gib_level_reset();
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		if (!obj_is_player(e))
			continue;
		e->shake_amount = 0.0f;
		e->shake_duration = 0.0f;
		e->shake_timer.set(0);
	}
	if (entity_helmet_clatter_sound_group < 0)
		entity_helmet_clatter_sound_group = foley_find("helmet clatter");
}

void entity_frame_list_clear() {}

// An entity without a mesh is skipped entirely, so the impact clips of its weapon are not paged in
// through it either.
void entity_preload_level_assets()
{
	for (Entity *e = entity_first(); e; e = entity_next(e)) {
		if (!e->mesh)
			continue;
		kmesh_page_in(e->mesh);
		if (e->info)
			kclip_page_in(e->info->explode_clip);
		weapon_page_in_impact_kclips(e->current_weapon);
	}
}
namespace {
// Declared ahead because entity_post_level_load uses it before its definition.
void add_corona_glares(Entity *e, const EntityClass *anim);
} // namespace

// Renews what ties an entity to the level it stands in: its climb region, sound handles, thruster
// meshes, corona glares and the headlamp of what the local player rides. Old thruster meshes are
// freed before new ones are made, so repeated calls do not pile them up. Nothing happens for an
// entity without a class.
void entity_post_level_load(Entity *e)
{
	if (!e || !e->info)
		return;
	const EntityClass *cls = e->info;
	// 1.
	if (ClimbRegion *region = level_find_climb_region(&e->pos))
		entity_grab_climb_region(e, region);
	// 2. The sounds of the last level are gone.
	e->handgun_spread = 1.0f;
	e->move_sound = e->weapon_loop_sound = e->voice_sound = e->weapon_stop_sound = -1;
	e->fly_sound_emitter = -1;
	e->voice_time_left = 0.0f;
	// 3.
	for (int i = 0; i < e->thruster_meshes.count; i++)
		kmesh_free(static_cast<KMesh *>(e->thruster_meshes.at(i)));
	e->thruster_meshes.free();
	for (int i = 0; i < cls->num_thrusters; i++) {
		// A thruster without an effect is still added, as null, so that index i in the list
		// remains thruster i + 1 of the class.
		KMesh *thruster = cls->thrusters[i][0] ? kmesh_create_effect(cls->thrusters[i]) : nullptr;
		if (thruster)
			kmesh_set_anim_weight_pub(thruster, 0, 1.0f);
		e->thruster_meshes.add(thruster);
	}
	// 4.
	e->glares.free();
	add_corona_glares(e, e->anim_class ? e->anim_class : cls);
	// 5.
	if (Entity *local = player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
	    local && local->host_handle == e->handle)
		entity_headlamp_off(e);
}

// The type is tested before the cast, so a handle of another kind of object, a corpse for example,
// gives null.
Entity *entity_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_ENTITY ? static_cast<Entity *>(obj) : nullptr;
}

// Mesh set-up of the class.

namespace {

// A point of the mesh carried out of the mesh frame (the mesh at the origin, unrotated).
bool node_position(KMesh *mesh, int node, Vector3 *out)
{
	// A missing node leaves *out as it was; callers set the fallback value beforehand.
	if (node < 0)
		return false;
	const Matrix3 identity = identity_frame;
	const Vector3 origin = {0, 0, 0};
	Matrix3 orient;
	kmesh_get_node_world_transform(mesh, node, &identity, &origin, &orient, out);
	return true;
}

// Makes one sphere for each prop point of the mesh, in point order, and stops when the list of 8
// is full. With flatten the centres are moved onto the vertical axis, so turning the body does not
// swing them around. If no point is found, or there is no mesh, a single sphere of the class's
// collision radius is used, so the result is not empty.
void spheres_from_points(Entity *entity, FixedArray<EntitySphere, 8> &out, bool flatten)
{
	EntityClass *cls = entity->anim_class;
	KMesh *mesh = entity->mesh;
	out.clear();
	const int n = mesh ? kmesh_get_num_prop_points_pub(mesh) : 0;
	for (int i = 0; i < n; i++) {
		EntitySphere s;
		float radius = 0.0f;
		// In the mesh frame, following the bone a character's point hangs on.
		kmesh_get_prop_point_pub(mesh, i, &s.centre, &radius);
		s.radius = radius;
		s.prop_point = i;
		if (flatten)
			s.centre.x = s.centre.z = 0.0f;
		if (out.add(s) < 0)
			break;
	}
	if (out.count == 0) {
		EntitySphere s;
		s.radius = cls->collision_radius;
		out.add(s);
	}
}

} // namespace

// The physics spheres follow the class's standing ones, for every entity of
// the class (a later entity would otherwise miss the spring bit).
static void entity_physics_spheres_from_class(Entity *entity)
{
	const EntityClass *cls = entity->anim_class;
	PhysicsInfo &p = entity->physics;
	p.spheres.set_size(cls->spheres.count);
	bool springs = false;
	for (int i = 0; i < cls->spheres.count; i++) {
		const EntitySphere &s = cls->spheres.at(i);
		*p.spheres.at(i) = {s.centre, s.radius, s.spring_constant, s.spring_length};
		springs |= s.spring_constant > 0.0f;
		// How far the sphere extends from the entity's origin: a centre 1.2 away with radius 0.4
		// reaches 1.6. The physics radius only grows here, so a larger one set at creation is
		// kept.
		const float reach = s.centre.length() + s.radius;
		if (reach > p.radius)
			p.radius = reach;
	}
	if (springs)
		p.flags |= PF_SPRINGS;
}

// Measures the worn class on this entity's mesh, so the mesh and the state slots must be in place.
// It poses the mesh standing and measures, then, if the entity can crouch, poses it crouching,
// measures again and puts it back to standing, so the entity is not left in the wrong pose.
void entity_class_setup_mesh(Entity *entity)
{
	EntityClass *cls = entity->anim_class;
	KMesh *mesh = entity->mesh;
	const bool flatten = (cls->flags & (ECF_HUMANOID | ECF_MOUSELOOK)) != 0;
	const int stand = entity->states[ESTATE_STAND].anim;
	// States play by weight (an action would start over).
	if (mesh && stand >= 0) {
		// Setting the weight alone does not move the bones; the process call does, and the points
		// below are read after it.
		kmesh_set_anim_weight_pub(mesh, stand, 1.0f);
		kmesh_process_pub(mesh, 0.0f, 0, &entity->pos, &entity->orient, 0);
	}

	// Eye.
	cls->eye_prop = mesh ? kmesh_find_node_pub(mesh, "eye") : -1;
	cls->eye_offset = {0, 0, 0};
	// A humanoid keeps only the height of its eye, so turning on the spot does not shift the
	// viewpoint: (0.1, 1.7, 0.2) becomes (0, 1.7, 0).
	if (node_position(mesh, cls->eye_prop, &cls->eye_offset) && (cls->flags & ECF_HUMANOID))
		cls->eye_offset.x = cls->eye_offset.z = 0.0f;

	// Standing spheres, then the table's changes by point name.
	spheres_from_points(entity, cls->spheres, flatten);
	for (int d = 0; d < cls->sphere_defs.count; d++) {
		const EntitySphereDef &def = cls->sphere_defs.at(d);
		// A table entry that names a point the mesh lacks gets -1 here and changes nothing.
		const int point = mesh ? kmesh_find_prop_point_pub(mesh, def.name) : -1;
		for (int i = 0; point >= 0 && i < cls->spheres.count; i++) {
			EntitySphere &s = cls->spheres.at(i);
			if (s.prop_point != point)
				continue;
			s.sp_factor = def.sp_factor;
			s.mp_factor = def.mp_factor;
			s.factor = multi_is_active() ? def.mp_factor : def.sp_factor;
			// Only a positive table radius replaces the one measured on the mesh; the same holds
			// for the spring below.
			if (def.radius > 0.0f)
				s.radius = def.radius;
			if (def.spring_constant > 0.0f) {
				s.spring_constant = def.spring_constant;
				s.spring_length = def.spring_length;
			}
		}
	}

	entity_physics_spheres_from_class(entity);

	// Crouched eye and spheres, and the room standing up needs.
	cls->crouch_spheres.clear();
	cls->stand_up_height = 0.0f;
	if (entity_can_crouch(entity)) {
		const int crouch = entity->states[ESTATE_CROUCH].anim;
		if (mesh && crouch >= 0) {
			// The standing weight goes to 0 first. With both states at 1 the mesh would blend
			// them, and the crouched spheres would be measured somewhere in between.
			if (stand >= 0)
				kmesh_set_anim_weight_pub(mesh, stand, 0.0f);
			kmesh_set_anim_weight_pub(mesh, crouch, 1.0f);
			kmesh_process_pub(mesh, 0.2f, 0, &entity->pos, &entity->orient, 0);
		}
		cls->crouch_eye_offset = {0, 0, 0};
		if (node_position(mesh, cls->eye_prop, &cls->crouch_eye_offset) && (cls->flags & ECF_HUMANOID))
			cls->crouch_eye_offset.x = cls->crouch_eye_offset.z = 0.0f;
		spheres_from_points(entity, cls->crouch_spheres, flatten);
		for (int i = 0; i < cls->spheres.count && i < cls->crouch_spheres.count; i++) {
			// The greatest lift of any pair of spheres on standing up: a top sphere at 1.6
			// standing and 1.0 crouched gives 0.6. The search starts at 0, so a sphere that sinks
			// on standing adds nothing.
			const float rise = cls->spheres.at(i).centre.y - cls->crouch_spheres.at(i).centre.y;
			if (rise > cls->stand_up_height)
				cls->stand_up_height = rise;
		}
		if (mesh && stand >= 0) {
			if (crouch >= 0)
				kmesh_set_anim_weight_pub(mesh, crouch, 0.0f);
			kmesh_set_anim_weight_pub(mesh, stand, 1.0f);
			kmesh_process_pub(mesh, 0.2f, 0, &entity->pos, &entity->orient, 0);
		}
	}
	cls->flags |= ECF_MESH_BUILT;
}

// The mark lives in the class, so only its first entity pays for the measuring. A later entity's
// own physics record is not touched here, which is why entity_new also copies the spheres itself.
void entity_class_setup_mesh_once(Entity *entity)
{
	if (!(entity->anim_class->flags & ECF_MESH_BUILT))
		entity_class_setup_mesh(entity);
}

namespace {

// Points prefix1, prefix2, ... until one is missing; at most the list's capacity kept.
template <int N> void numbered_points(KMesh *mesh, const char *prefix, FixedArray<int, N> &list, int *found)
{
	// Numbering starts at 1 and the first gap ends it: with points 1, 2 and 4 present, two are
	// taken. The number reported through found goes on past the list's capacity, so a caller can
	// still tell how many the model has.
	list.clear();
	int n = 0;
	for (;;) {
		char name[64];
		snprintf(name, sizeof name, "%s%d", prefix, n + 1);
		const int point = kmesh_find_node_pub(mesh, name);
		if (point < 0)
			break;
		list.add(point);
		n++;
	}
	if (found)
		*found = n;
}

} // namespace

// Finds the class's named points on the mesh and checks the model against the table. It returns 0
// when that is done, now or earlier, and -1 without a mesh. Setting ECF_PROPS_RESOLVED is left to
// the caller, so a failed attempt is repeated for the next entity. A point the model lacks is
// stored as -1 and must be tested before use.
int entity_class_resolve_prop_points(EntityClass *cls, KMesh *mesh, bool find_spine)
{
	if (!mesh)
		return -1;
	if (cls->flags & ECF_PROPS_RESOLVED)
		return 0;
	cls->carry_point = kmesh_find_node_pub(mesh, "corpse_carry");
	if (cls->carry_point < 0)
		cls->carry_point = kmesh_find_node_pub(mesh, "eye");
	numbered_points(mesh, "primary_weapon_", cls->primary_hands, nullptr);
	numbered_points(mesh, "secondary_weapon_", cls->secondary_hands, nullptr);
	numbered_points(mesh, "primary_", cls->primary_muzzles, nullptr);
	numbered_points(mesh, "secondary_", cls->secondary_muzzles, nullptr);
	cls->muzzle_point = kmesh_find_node_pub(mesh, "muzzle_1");
	cls->led_point = kmesh_find_node_pub(mesh, "led_1");
	cls->helmet_point = kmesh_find_node_pub(mesh, "helmet");
	cls->shell_eject_point = kmesh_find_node_pub(mesh, "shell_eject_1");
	cls->hand_left = kmesh_find_node_pub(mesh, "hand_left");
	cls->hand_right = kmesh_find_node_pub(mesh, "hand_right");

	int thrusters = 0;
	numbered_points(mesh, "thruster_", cls->thruster_points, &thrusters);
	// Spare thruster points do no harm, but an effect without a point would have nowhere to sit,
	// so only that case is fatal.
	if (cls->num_thrusters > thrusters) {
		char text[512];
		snprintf(text, sizeof text,
			 "Entity \"%s\" has too many thruster effects specified in entity.tbl.  Remove some, or add "
			 "more thruster_n points to the model.",
			 cls->name.c_str());
		fatal(__LINE__, text);
	}
	int coronas = 0;
	numbered_points(mesh, "corona_", cls->corona_points, &coronas);
	// Coronas must match the table exactly. The number found is first cut to what the list can
	// hold, so surplus points on the model are left out of the comparison.
	if (coronas > cls->corona_points.capacity)
		coronas = cls->corona_points.capacity;
	if (coronas != cls->coronas.count) {
		char text[512];
		snprintf(text, sizeof text,
			 "Entity \"%s\" has an incorrect number coronas specified in entity.tbl.  Make sure the "
			 "number of prop points matches the number of table entries.",
			 cls->name.c_str());
		fatal(__LINE__, text);
	}

	cls->spine_lower = cls->spine_upper = cls->head_bone = -1;
	if (find_spine && kmesh_get_root_bone(mesh) >= 0) {
		const int a = kmesh_find_bone_containing(mesh, "spine", -1);
		const int b = a >= 0 ? kmesh_find_bone_containing(mesh, "spine", a) : -1;
		// With fewer than two spine bones both numbers stay -1.
		if (a >= 0 && b >= 0) {
			// The upper spine bone is the child of the lower one.
			const bool b_child = kmesh_get_bone_parent(mesh, b) == a;
			cls->spine_lower = b_child ? a : b;
			cls->spine_upper = b_child ? b : a;
		}
		cls->head_bone = kmesh_find_bone_containing(mesh, "head", -1);
	}
	return 0;
}

// Node numbers belong to one mesh, so the two classes cannot share them. If the entity wears its
// own class's mesh, that mesh serves. If a multiplayer body is worn instead, the body class is
// resolved on the worn mesh, and a humanoid character class is resolved on a temporary copy of its
// own mesh, which is freed afterwards.
void entity_setup_prop_points(Entity *entity)
{
	EntityClass *cls = entity->info;
	EntityClass *anim = entity->anim_class;
	auto spine_for = [](const EntityClass *c) {
		return c->mesh_kind == OBJ_MESH_CHARACTER && (c->flags & ECF_HUMANOID);
	};
	if (cls == anim) {
		if (!(cls->flags & ECF_PROPS_RESOLVED) &&
		    entity_class_resolve_prop_points(cls, entity->mesh, entity->mesh && spine_for(cls)) == 0)
			cls->flags |= ECF_PROPS_RESOLVED;
		return;
	}
	if (!(cls->flags & ECF_PROPS_RESOLVED) && spine_for(cls)) {
		// The character loader is given the name without its extension: "guard.kcm" becomes
		// "guard".
		std::string base = cls->mesh_file.c_str();
		const size_t dot = base.rfind('.');
		if (dot != std::string::npos)
			base.resize(dot);
		KMesh *own = kmesh_create_character(base.c_str());
		if (entity_class_resolve_prop_points(cls, own, true) == 0)
			cls->flags |= ECF_PROPS_RESOLVED;
		kmesh_free(own);
	}
	if (!(anim->flags & ECF_PROPS_RESOLVED) &&
	    entity_class_resolve_prop_points(anim, entity->mesh, spine_for(anim)) == 0)
		anim->flags |= ECF_PROPS_RESOLVED;
}

// Carries the class's sphere centres to the entity's present position and orientation, so the
// world centres are out of date after a move until this runs again. sphere_world is sized from the
// standing set, and the smaller count limits the loop, so a crouched set with more spheres cannot
// write past it.
void entity_update_collision_spheres(Entity *entity)
{
	const EntityClass *cls = entity->anim_class;
	const bool crouched = entity_is_crouching(entity) && cls->crouch_spheres.count > 0;
	const FixedArray<EntitySphere, 8> &spheres = crouched ? cls->crouch_spheres : cls->spheres;
	const int n = spheres.count < entity->sphere_world.count ? spheres.count : entity->sphere_world.count;
	for (int i = 0; i < n; i++) {
		const Vector3 &c = spheres.at(i).centre;
		// The centre's three coordinates are steps along the entity's right, up and forward axes.
		// An upright entity at (10, 0, 5) with a centre of (0, 1.5, 0) gets (10, 1.5, 5).
		const Matrix3 &m = entity->orient;
		*entity->sphere_world.at(i) = entity->pos + m.rvec * c.x + m.uvec * c.y + m.fvec * c.z;
	}
}

// Creation.

namespace {

// The shared mounted-gun mesh of the jeeps and its muzzle point.
KMesh *jeep_gun_mesh = nullptr;
int jeep_gun_muzzle = -1;

// An emitter of the type on the entity, at the head of its emitter chain.
ParticleEmitter *attach_emitter(Entity *e, int type)
{
	// Callers pass the result of a name lookup straight in, so -1 simply means no emitter.
	if (type < 0)
		return nullptr;
	ParticleEmitter *em = emitter_create(e->handle, type, e->room, &e->pos, true);
	if (!em)
		return nullptr;
	em->next = e->emitters;
	e->emitters = em;
	return em;
}

// Keeps the heading and removes pitch and bank. A forward of (0, 0.6, 0.8) gives a right axis of
// (0.8, 0, 0) and a new forward of (0, 0, 0.8); orthonormalizing at the end brings them back to
// unit length.
void make_upright(Matrix3 &m)
{
	m.uvec = {0.0f, 1.0f, 0.0f};
	// Looking straight up or down leaves no heading, and the cross product below would be zero.
	// The nudge prevents that: (0, 1, 0) becomes (0.1, 1, 0) and ends up facing along +x.
	if (std::fabs(m.fvec.dot(m.uvec)) > 0.99f)
		m.fvec.x += 0.1f;
	m.rvec = m.uvec.cross(m.fvec);
	if (std::fabs(m.rvec.dot(m.uvec)) > 0.99f)
		m.rvec.x += 0.1f;
	m.fvec = m.rvec.cross(m.uvec);
	m.orthonormalize();
}

// The slot of a state or action name in the source class's list.
uint8_t ambient_byte(float v)
{
	// Clamped first, because converting a float outside a byte's range has no defined result. The
	// fraction is cut off: 0.5 gives 127, and 1.3 gives 255.
	return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

// The shield's hit and loss clips, paged in the first time a shielded entity is made.
void page_in_nano_shield_clips()
{
	if (nano_shield_clips_paged_in)
		return;
	nano_shield_clips_paged_in = true;
	for (const char *clip : {"Nano Shield Small Hit", "Nano Shield Big Hit", "Nano Shield Destroy"})
		kclip_page_in(kclip_find(clip));
}

// Footsteps of the states come from their animations' triggers, so an entity
// seen from outside steps in time with its feet.
void register_footsteps(Entity *e, const EntityClass &src)
{
	KMesh *mesh = e->mesh;
	if (!mesh || !mesh->character)
		return;
	for (int i = 0; i < ENTITY_NUM_STATES; i++) {
		const EntityAnimSlot &slot = e->states[i];
		// slot.def is a position in the state list of the class the slots were looked up in, so
		// src must be that class. entity_new uses anim_source for both.
		if (slot.anim < 0 || slot.def < 0 || slot.def >= src.states.count)
			continue;
		const EntityAnimDef &def = src.states.defs[slot.def];
		for (int t = 0; t < def.num_triggers; t++)
			character_add_anim_trigger(mesh->character, slot.anim, def.triggers[t].name.c_str(),
						   def.triggers[t].time);
	}
}

// One glare on each corona point whose glare exists; a headlamp corona's glare
// is marked so that the headlamp switches it.
void add_corona_glares(Entity *e, const EntityClass *anim)
{
	const EntityClass *cls = e->info;
	// The glare types come from the entity's class and the points from the class whose mesh it
	// wears. The two lists may differ in length, so the shorter one limits the pairing.
	const int n = std::min(cls->coronas.count, anim->corona_points.count);
	for (int i = 0; i < n; i++) {
		const int type = cls->coronas.at(i);
		const int point = anim->corona_points.at(i);
		if (type < 0 || point < 0)
			continue;
		Glare *g = glare_create_on_object(e->handle, point, type, false);
		if (!g)
			continue;
		for (int h = 0; h < cls->headlamp_coronas.count; h++)
			if (cls->headlamp_coronas.at(h) == type)
				g->headlamp = true;
		e->glares.add(g);
	}
}

// Finds the name in the class's list and adds its file to the entity's mesh. An unknown name
// returns an untouched slot; without a mesh the definition is set but the animation is -1, so
// callers test anim before playing. Only actions carry a sound.
EntityAnimSlot find_slot(Entity *e, int source_class, int weapon, const char *name, bool is_state)
{
	EntityAnimSlot slot;
	String file;
	const int def = entity_class_find_anim(&file, source_class, weapon, name, is_state);
	if (def < 0)
		return slot;
	slot.def = def;
	slot.anim = e->mesh ? kmesh_add_anim_pub(e->mesh, file.c_str(), is_state) : -1;
	if (!is_state) {
		const EntityClass &src = entity_classes[source_class];
		const EntityAnimList &list = weapon < 0 ? src.actions : src.weapon_actions[weapon];
		slot.sound = list.defs[def].sound;
	}
	return slot;
}

bool movemode_is(const EntityClass *cls, const char *name)
{
	return cstr_compare_nocase(cls->movemode_name.c_str(), name) == 0;
}

// Gives the weapon together with a full load of its ammunition type. A number out of range does
// nothing, so a class default of -1 can be passed as it is.
void give_weapon(Entity *e, int weapon, bool current)
{
	if (weapon < 0 || weapon >= WEAPON_TYPES_MAX)
		return;
	ai_give_weapon(&e->ai, weapon);
	const WeaponInfo &w = weapon_info[weapon];
	if (w.ammo_type >= 0 && w.ammo_type < AI_AMMO_TYPES)
		e->ai.ammo[w.ammo_type] = w.max_ammo;
	if (current)
		e->current_weapon = weapon;
}

void link_entity(Entity *e)
{
	// Inserts in front of the sentinel, that is at the tail, so walks meet entities in the order
	// they were linked. In an empty list s.prev_entity is the sentinel itself and the same writes
	// still hold.
	Entity &s = list_sentinel();
	e->prev_entity = s.prev_entity;
	e->next_entity = &s;
	s.prev_entity->next_entity = e;
	s.prev_entity = e;
	entity_list_count++;
}

// An empty received-state history: the entity's playback starts again.
void give_net_history(Entity *e)
{
	// An existing history is emptied and used again; entity_delete frees it.
	if (!e->net_history)
		e->net_history = new NetHistory;
	e->net_history->reset();
}

} // namespace

void entity_follow_net_history(Entity *e)
{
	if (!e)
		return;
	give_net_history(e);
	e->physics.flags |= NET_HISTORY_PHYSICS_FLAG;
}

// Builds a complete entity, or returns null when the class number is out of range or the object
// cannot be created. Three sources are kept apart: cls supplies the statistics, anim the mesh and
// body measurements, and anim_source the animation lists. They differ only for a player with a
// multiplayer character.
Entity *entity_new(int class_index, const char *name, int parent_handle, const Vector3 &pos, const Matrix3 &orient,
		   uint32_t create_flags, int mp_character)
{
	// 1-2.
	if (class_index < 0 || class_index >= num_entity_classes)
		return nullptr;
	if (multi_is_active())
		create_flags |= ECREATE_MULTI;
	const bool player = create_flags & ECREATE_PLAYER;
	EntityClass *cls = &entity_classes[class_index];
	EntityClass *anim = cls;
	int anim_source = class_index;
	if (player && mp_character >= 0) {
		const int body = multi_character_class(mp_character, false);
		const int moves = multi_character_class(mp_character, true);
		// A character number that yields no valid class leaves the player with the body and
		// animations of its own class.
		if (body >= 0 && body < num_entity_classes)
			anim = &entity_classes[body];
		if (moves >= 0 && moves < num_entity_classes)
			anim_source = moves;
	}

	// 3-5.
	uint32_t oflags = 0;
	if (cls->mesh_kind == OBJ_MESH_EFFECT)
		oflags |= OF_NO_OBJECT_COLLIDE;
	if (player)
		oflags |= OF_PLAYER;
	if (create_flags & ECREATE_HIDDEN)
		oflags |= OF_HIDDEN;
	if (create_flags & ECREATE_NO_PLAYER_COLLIDE)
		oflags |= OF_NO_PLAYER_COLLIDE;
	// Fighters and "robot fly" classes keep the full orientation they were given; the others start
	// upright with the heading alone.
	Matrix3 pose = orient;
	if (!movemode_is(cls, "fighter") && !movemode_is(cls, "robot fly"))
		make_upright(pose);

	ObjCreateInfo info;
	info.mesh_name = anim->mesh_file.length() ? anim->mesh_file.c_str() : nullptr;
	info.mesh_kind = anim->mesh_kind;
	info.drag = 10.0f;
	info.material = cls->material;
	info.mass = cls->mass;
	info.radius = anim->collision_radius > 0.0f ? anim->collision_radius : -1.0f;
	info.pos = pos;
	info.orient = pose;
	// Still empty for the first entity of a class, because measuring needs the mesh that
	// obj_create makes. Step 19 therefore copies the spheres into the physics again.
	for (int i = 0; i < anim->spheres.count; i++) {
		const EntitySphere &s = anim->spheres.at(i);
		info.spheres.push({s.centre, s.radius, s.spring_constant, s.spring_length});
	}
	uint32_t pflags = PF_AWAKE;
	if (!(cls->flags & ECF_NO_COLLIDE) || (cls->flags2 & ECF2_COLLIDE_ENTITY))
		pflags |= 0x70;
	if (cls->use == USE_TYPE_TURRET)
		pflags |= 0x1000;
	if (player && (cls->flags & ECF_MOUSELOOK))
		pflags |= 0x80;
	if (cls->flags & (ECF_APC | ECF_DRILLER | ECF_JEEP))
		pflags |= 0x4000;
	else
		pflags |= PF_PUSHABLE;
	if (player && multi_is_active())
		pflags |= 0x8000;
	info.physics_flags = pflags;

	// 6-7.
	Object *obj = obj_create(OBJ_TYPE_ENTITY, -1, parent_handle, &info, oflags, nullptr);
	if (!obj)
		return nullptr;
	Entity *e = static_cast<Entity *>(obj);
	for (EntityAnimSlot &s : e->states)
		s = EntityAnimSlot{};
	for (EntityAnimSlot &s : e->actions)
		s = EntityAnimSlot{};
	float ar, ag, ab;
	light_get_ambient(&ar, &ag, &ab);
	e->ambient[0] = ambient_byte(ar);
	e->ambient[1] = ambient_byte(ag);
	e->ambient[2] = ambient_byte(ab);
	e->nano_shield = false;
	e->info = cls;
	e->class_index = class_index;
	e->anim_class = anim;
	e->mp_character = player ? mp_character : -1;

	// 8: weapon-specific animations.
	const EntityClass &src = entity_classes[anim_source];
	for (int w = 0; w < ENTITY_WEAPON_TYPES; w++) {
		// Weapons without a block in the table keep null pointers, so users of these tables must
		// test them. An allocated table is full size and indexed by state number, like the general
		// one.
		if (src.weapon_states[w].defs) {
			e->weapon_states[w] = new EntityAnimSlot[ENTITY_NUM_STATES];
			for (int i = 0; i < ENTITY_NUM_STATES; i++)
				e->weapon_states[w][i] = find_slot(e, anim_source, w, entity_state_names[i], true);
		}
		if (src.weapon_actions[w].defs) {
			e->weapon_actions[w] = new EntityAnimSlot[ENTITY_NUM_ACTIONS];
			for (int i = 0; i < ENTITY_NUM_ACTIONS; i++)
				e->weapon_actions[w][i] = find_slot(e, anim_source, w, entity_action_names[i], false);
		}
	}

	// 9-10.
	e->name = name ? name : "";
	e->armor = multi_is_active() ? 0.0f : cls->envirosuit;
	if (cls->flags & ECF_NANO_SHIELD) {
		// The shield keeps the table's own values, whatever an earlier shielded
		// entity left in the class, so that losing it restores the real ones.
		e->nano_shield = true;
		e->nano_saved_max_vel = cls->table_max_vel;
		e->nano_saved_movemode = cls->table_movemode;
		e->nano_shield_mesh = kmesh_create_effect("NanoShieldConstant.kfx");
		if (e->nano_shield_mesh)
			kmesh_set_anim_weight_pub(e->nano_shield_mesh, 0, 1.0f);
		// These two lines write to the class, which other entities share. They have to come before
		// the steps that read them: the movement mode becomes "hover", the drag is worked out for
		// a speed of 8, and the entity is not dropped to the floor.
		cls->max_vel = 8.0f;
		cls->movemode_name = "hover";
		e->max_speed = 8.0f;
		page_in_nano_shield_clips();
	}

	// 11-13.
	if (!(cls->flags2 & ECF2_COLLIDE_PLAYER))
		e->flags |= OF_NO_PLAYER_COLLIDE;
	if (cls->flags & (ECF_APC | ECF_DRILLER | ECF_JEEP)) {
		e->physics.elasticity = entity_vehicle_bounce;
		e->physics.friction = 0.1f;
		// A solid box of the mesh's size; a mesh without extent keeps the inertia it has.
		Vector3 lo, hi;
		kmesh_get_bounding_box_pub(e->mesh, &lo, &hi);
		const Vector3 d = hi - lo;
		// A solid box's inertia about an axis is mass / 12 times the sum of the squares of the
		// other two sides. With mass 1200 and sides 2, 1 and 4 that gives 1700, 2000 and 500. The
		// inverses are stored, so an axis with 0 must not get that far.
		const float m = e->physics.mass / 12.0f;
		const Vector3 inertia = {(d.y * d.y + d.z * d.z) * m, (d.x * d.x + d.z * d.z) * m,
					 (d.x * d.x + d.y * d.y) * m};
		if (e->mesh && inertia.x > 0.0f && inertia.y > 0.0f && inertia.z > 0.0f) {
			e->physics.body_inv_inertia = {{1.0f / inertia.x, 0, 0}, {0, 1.0f / inertia.y, 0},
						       {0, 0, 1.0f / inertia.z}};
			// The world inertia is derived from the body's, so it has to be refreshed after the
			// change.
			physics_update_world_inertia(&e->physics);
		}
	}
	e->num_seats = 0;
	// Seats are numbered from interface_1, which becomes seats[0], and end at the first missing
	// point. A rider of -1 marks the seat as free.
	for (int n = 1; e->mesh && n <= 8; n++) {
		char seat[32];
		snprintf(seat, sizeof seat, "interface_%d", n);
		const int point = kmesh_find_node_pub(e->mesh, seat);
		if (point < 0)
			break;
		e->seats[e->num_seats++] = {point, -1};
	}
	// Must run before the corona glares are added, since they are placed on the points found here.
	entity_setup_prop_points(e);
	ai_info_init(&e->ai, e->handle, player);

	// 14.
	if (cls->life < 0.0f) {
		// A negative life in the table makes the entity invulnerable; the 100 only gives it a
		// positive life to show.
		e->life = 100.0f;
		e->flags |= OF_INVULNERABLE;
	} else {
		e->life = cls->life;
	}
	e->fov_cos = cls->fov_cos;

	// 15.
	give_weapon(e, cls->default_primary, true);
	if (cls->default_secondary >= 0) {
		give_weapon(e, cls->default_secondary, false);
		e->ai.secondary_weapon = cls->default_secondary;
	}
	if (cls->default_melee >= 0)
		ai_give_weapon(&e->ai, cls->default_melee);
	e->ai.weapon = e->current_weapon;
	// A fighter with a melee weapon in hand closes in at once.
	if (e->current_weapon >= 0 && weapon_is_melee(e->current_weapon))
		e->ai.slow_reposition = 0;

	// 16-17.
	e->movemode = movemode_by_name(cls->movemode_name.c_str());
	// The lines below read movemode->kind without a test, so an unknown name falls back to the
	// entry of MM_NONE.
	if (!e->movemode)
		e->movemode = movemode_by_index(MM_NONE);
	e->prev_movemode = e->movemode;
	if (e->movemode->kind == MM_TURRET)
		e->physics.flags &= ~PF_COLLIDE_LEVEL;
	e->speed_mode = 1;
	e->max_speed = e->nano_shield ? 8.0f : cls->max_vel;
	float pitch, bank, heading;
	pose.get_angles(&pitch, &bank, &heading);
	// Only the heading is taken over from the pose; the eyes start level relative to the body.
	e->wanted_angles = {0.0f, heading, 0.0f};
	e->eye_angles = {0, 0, 0};
	e->view_sway = e->ride_vel = {0, 0, 0};
	e->ai.move_input = e->ai.rot_input = {0, 0, 0};
	e->ai.direct_turn = player && (cls->flags & ECF_MOUSELOOK) ? 1 : 0;
	e->ai.pending_turn_x = e->ai.pending_turn_y = 0.0f;
	e->move_frame = &identity_frame;
	e->physics.collide_flags = 0x3000;
	// Chosen so that mass * acceleration / drag comes out as the top speed: mass 80, acceleration
	// 20 and speed 8 give 200. A water-only class counts with twice the speed, giving 100. A top
	// speed of 0 would divide by zero and takes the fixed value.
	if (cls->max_vel != 0.0f)
		e->physics.drag =
			e->physics.mass * cls->acceleration / (cls->max_vel * ((cls->flags & ECF_WATER_ONLY) ? 2.0f : 1.0f));
	else
		e->physics.drag = 100.0f;

	// 18: the class's states and actions by name.
	if (e->mesh && cls->mesh_kind == OBJ_MESH_CHARACTER) {
		for (int i = 0; i < ENTITY_NUM_STATES; i++)
			e->states[i] = find_slot(e, anim_source, -1, entity_state_names[i], true);
		for (int i = 0; i < ENTITY_NUM_ACTIONS; i++)
			e->actions[i] = find_slot(e, anim_source, -1, entity_action_names[i], false);
		// Needs the state slots filled just above, and the same source class they came from.
		register_footsteps(e, entity_classes[anim_source]);
	}
	// A separate copy of what the class gave, equal to the live slots at this point, so the
	// originals remain known if the live ones are replaced. On a mesh that is not a character both
	// sets are empty.
	for (int i = 0; i < ENTITY_NUM_STATES; i++)
		e->default_states[i] = e->states[i];
	for (int i = 0; i < ENTITY_NUM_ACTIONS; i++)
		e->default_actions[i] = e->actions[i];
	e->current_state = ESTATE_STAND;
	e->next_state = -1;
	e->fade_time = e->fade_elapsed = 0.0f;
	if (e->mesh && cls->mesh_kind == OBJ_MESH_CHARACTER) {
		// The first frame already shows the entity standing, not in its bind pose.
		entity_animate_states(e);
		kmesh_process_pub(e->mesh, frame_time, 0, &e->pos, &e->orient, 0);
	}

	// 19.
	entity_class_setup_mesh_once(e);
	entity_update_eye_position(e);
	e->eye_orient = e->orient;
	// Done for this entity even when the class was measured long ago, since the set-up fills the
	// physics only of the entity that triggered it.
	entity_physics_spheres_from_class(e);

	// 20-21.
	if (cls->fly_sound_file.length() != 0) {
		// The loaded sound is kept in the class, while the emitter playing it belongs to this
		// entity and is silenced in entity_delete.
		cls->fly_sound = snd_load(cls->fly_sound_file.c_str(), cls->fly_sound_min_dist, 1.0f, 1.0f);
		if (cls->fly_sound >= 0)
			e->fly_sound_emitter = snd_emitter_create(cls->fly_sound, e->pos, cls->fly_sound_volume);
	}
	if (cls->move_sound >= 0) {
		const int sound = foley_get_sound(cls->move_sound, 0);
		if (sound >= 0)
			e->move_sound = snd_play_3d(sound, e->pos, 1.0f, e->pos, 0);
	}
	e->muzzle_light = e->glow_light = e->flame_slot = -1;
	e->killer_handle = -1;
	e->burn = nullptr;
	e->idle_timer.set(0);

	// 22-23: effects on the entity.
	for (int i = 0; i < cls->num_thrusters; i++) {
		KMesh *thruster = cls->thrusters[i][0] ? kmesh_create_effect(cls->thrusters[i]) : nullptr;
		if (thruster)
			kmesh_set_anim_weight_pub(thruster, 0, 1.0f);
		e->thruster_meshes.add(thruster);
	}
	// The cockpit is played from its start, as when it is made again for a
	// restored entity: a new effect stands at its end and draws nothing.
	if (cls->cockpit_fx.length() != 0) {
		e->cockpit_mesh = kmesh_create_effect(cls->cockpit_fx.c_str());
		if (e->cockpit_mesh)
			kmesh_set_anim_weight_pub(e->cockpit_mesh, 0, 1.0f);
	}
	if (cls->warmup_fx.length() != 0)
		e->warmup_mesh = kmesh_create_effect(cls->warmup_fx.c_str());
	for (int i = 0; i < cls->emitters.count; i++)
		attach_emitter(e, cls->emitters.at(i));
	add_corona_glares(e, anim);
	// The number of spheres is known only after the class set-up. Sized earlier, the first entity
	// of a class would get no world spheres.
	e->sphere_world.set_size(anim->spheres.count);
	entity_update_collision_spheres(e);

	// 24-25.
	if (e->room && (movemode_is(cls, "run") || movemode_is(cls, "apc")) &&
	    !(cstr_compare_nocase(e->name.c_str(), "cs_hollis") == 0 && cstr_compare_nocase(level_current_name(), "L11S3.bcl") == 0))
		obj_drop_to_floor(e);
	// Linked this late so that a walk of the list does not meet an entity whose mesh, weapons and
	// spheres are not set yet. The head of an auto turret is made further down and so follows its
	// base in the list.
	link_entity(e);

	// 26: an AI's clips start part full; a clip of one or two starts full.
	if (!player) {
		e->idle_timer.set_random(5000, 30000);
		for (int w = 0; w < WEAPON_TYPES_MAX && w < AI_WEAPON_SLOTS; w++) {
			const int clip = weapon_info[w].clip_size;
			// For a clip of 30 the remainder is 0 to 27, so the weapon starts with 2 to 29 rounds;
			// a clip of 3 starts with 2. Smaller clips are kept out because clip - 2 would be zero
			// or negative.
			if (clip >= 3)
				e->ai.clip[w] = 2 + os_rand() % (clip - 2);
			else if (clip > 0)
				e->ai.clip[w] = clip;
		}
	}

	// 27-32.
	if (e->mesh)
		e->mouth_point = kmesh_find_node_pub(e->mesh, "mouth");
	// The mouth emitter also sits on the entity's emitter chain; this pointer is a second way to
	// reach it. That is why entity_delete only forgets the pointer.
	if (e->mouth_point >= 0)
		e->mouth_emitter =
			attach_emitter(e, emitter_type_by_name((cls->flags2 & ECF2_DROOLS_SLIME) ? "slime drool" : "player breath"));
	if (cls->helmet_mesh_file.length() != 0)
		e->helmet_mesh = kmesh_create_static(cls->helmet_mesh_file.c_str());
	e->eye_min = anim->eye_min;
	e->eye_max = anim->eye_max;
	// Tested after the movement mode has had its say in the collision flags. An entity marked as
	// deferred gets no pairs here.
	if ((e->physics.flags & PF_COLLIDE_OBJECTS) && !(e->flags & OF_PAIRS_DEFERRED))
		obj_add_pairs(e);
	if (cstr_compare_nocase(cls->name.c_str(), "auto turret") == 0) {
		// Calls entity_new again, but with a class of another name, so it goes only one level
		// deep. If the table has no such class the lookup gives -1, the call returns null and the
		// base stands without a head.
		const int head = entity_class_by_name("auto turret head");
		if (Entity *h = entity_new(head, "", e->handle, e->pos, e->orient, 0, -1)) {
			h->friendliness = 0;
			h->flags |= OF_FREE_ORIENT;
			// Seated properly, the head knows its base as its host: the
			// base's readiness decides when the head may fire.
			if (e->num_seats > 0)
				entity_attach_rider(e, h->handle, e->seats[0].point);
		}
	}
	if (cls->flags & ECF_ENVIROSUIT)
		e->entity_flags |= EF_ENVIROSUIT;
	if ((cls->flags & ECF_JEEP) && e->mesh) {
		e->jeep_gun_point = kmesh_find_node_pub(e->mesh, "jeep_gun");
		// One mounted-gun mesh serves every jeep.
		if (!jeep_gun_mesh) {
			// A failed load leaves the pointer null, so the next jeep created tries again.
			jeep_gun_mesh = kmesh_create_static("jeep_gun.k3d");
			jeep_gun_muzzle = jeep_gun_mesh ? kmesh_find_node_pub(jeep_gun_mesh, "muzzle_1") : -1;
		}
	}
	if (cstr_compare_nocase(cls->name.c_str(), "medic1") == 0) {
		if (Clutter *c = clutter_create(clutter_class_by_name("syringe"), "", -1, e->pos, e->orient, false))
			e->attached_clutter[1] = c->handle;
	}
	if ((create_flags & ECREATE_MULTI) && multi_is_active()) {
		give_net_history(e);
		// Played once; the frame lets it go when it ends.
		e->respawn_mesh = kmesh_create_effect("respawn.kfx");
		if (e->respawn_mesh)
			kmesh_set_anim_weight_pub(e->respawn_mesh, 0, 1.0f);
	}
	return e;
}

// A number out of range gives false, so -1 may be passed.
bool entity_class_is_vehicle(int class_index)
{
	return class_index >= 0 && class_index < num_entity_classes &&
	       entity_classes[class_index].use == USE_TYPE_VEHICLE;
}

namespace {

// The entity and, in turn, every entity it rides.
void switch_headlamp(Entity *entity, bool on)
{
	for (Entity *e = entity; e; e = entity_from_handle(e->host_handle)) {
		if (on)
			e->entity_flags |= EF_HEADLAMP_ON;
		else
			e->entity_flags &= ~EF_HEADLAMP_ON;
		// The click is heard only for an entity with a controller, whereas the flag and the glares
		// change along the whole chain of hosts.
		if (e->controller && e->info) {
			const int group = on ? e->info->headlamp_on_sound : e->info->headlamp_off_sound;
			foley_play(group);
		}
		for (int i = 0; i < e->glares.count; i++)
			if (Glare *g = static_cast<Glare *>(e->glares.at(i)); g && g->headlamp)
				g->on = on;
		// A vehicle chain is short; stop on a loop all the same.
		if (e->host_handle == entity->handle)
			break;
	}
}

} // namespace

void entity_headlamp_on(Entity *entity)
{
	if (entity)
		switch_headlamp(entity, true);
}

void entity_headlamp_off(Entity *entity)
{
	if (entity)
		switch_headlamp(entity, false);
}

void entity_set_skin(Entity *entity, const char *skin_name)
{
	if (!entity || !skin_name)
		return;
	// The skins belong to the class whose mesh the entity wears.
	const EntityClass *cls = entity->anim_class ? entity->anim_class : entity->info;
	if (!cls)
		return;
	// The clamp keeps the count within the class's fixed array of skins.
	obj_set_skin_by_name(entity->mesh, std::clamp(cls->num_skins, 0, ENTITY_MAX_SKINS), cls->skins, skin_name);
}

// Begins a fade of length blend towards the state. A state that is out of range or has no
// animation is replaced by standing; if standing has none either, nothing changes, including a
// fade already under way.
void entity_play_state(Entity *entity, int state, float blend)
{
	if (!entity)
		return;
	if (state < 0 || state >= ENTITY_NUM_STATES || entity->states[state].anim < 0)
		state = ESTATE_STAND;
	if (entity->states[state].anim < 0)
		return;
	// No fade is running, so the new one starts from the beginning. This branch also keeps a zero
	// length out of the division below.
	if (entity->fade_time <= 0.0f) {
		entity->next_state = state;
		entity->fade_elapsed = 0.0f;
	} else {
		// Past half-way the state fading in takes over; before it, it is replaced.
		const float fraction = entity->fade_elapsed / entity->fade_time;
		// With 0.3 of a 0.4 fade done the fraction is 0.75. The state fading in becomes the
		// current one and the new fade starts a quarter in, so for a blend of 0.2 fade_elapsed is
		// 0.05. The stronger of the two old states thus stays on as the one being left.
		if (fraction > 0.5f) {
			if (entity->next_state >= 0)
				entity->current_state = entity->next_state;
			entity->next_state = state;
			entity->fade_elapsed = (1.0f - fraction) * blend;
		} else {
			entity->next_state = state;
			// Early in a fade the outgoing state still dominates and is kept; the new state takes
			// over the share of the one it replaces. At 0.1 of 0.4 the fraction is 0.25, so a
			// blend of 0.2 starts at 0.05.
			entity->fade_elapsed = fraction * blend;
		}
	}
	entity->fade_time = blend;
	// Started at weight 0, so the new state does not show at full strength at once.
	if (entity->mesh)
		kmesh_play_anim_pub(entity->mesh, entity->states[state].anim, 0.0f, true);
}

int entity_state_by_name(const char *name)
{
	for (int i = 0; name && i < ENTITY_NUM_STATES; i++)
		if (cstr_compare_nocase(name, entity_state_names[i]) == 0)
			return i;
	return -1;
}

int entity_action_by_name(const char *name)
{
	for (int i = 0; name && i < ENTITY_NUM_ACTIONS; i++)
		if (cstr_compare_nocase(name, entity_action_names[i]) == 0)
			return i;
	return -1;
}

// Goes from an animation file back to the action number, comparing with the general lists of the
// class whose mesh is worn. If several actions use the file, the lowest number is returned; -1
// means none, or a mesh that is not a character.
int entity_action_slot_by_anim_name(const Entity *entity, const char *file)
{
	if (!entity || !file || !entity->mesh || entity->mesh->kind != KMESH_CHARACTER)
		return -1;
	const EntityClass *cls = entity->anim_class ? entity->anim_class : entity->info;
	if (!cls)
		return -1;
	// Works only because class pointers point into entity_classes; the difference is the class
	// number.
	const int class_index = int(cls - entity_classes);
	for (int i = 0; i < ENTITY_NUM_ACTIONS; i++) {
		String f;
		if (entity_class_find_anim(&f, class_index, -1, entity_action_names[i], false) >= 0 &&
		    cstr_compare_nocase(f.c_str(), file) == 0)
			return i;
	}
	return -1;
}

float entity_last_action_time(const Entity *entity)
{
	if (!entity)
		return 0.0f;
	// The latest of the last turn, the last action and the last shot.
	return std::max({entity->last_turn_time, entity->last_action_time, entity->ai.last_fire_time});
}

// Owning a helmet mesh is not enough; the flag must also say that it is on.
bool entity_wears_helmet(const Entity *entity)
{
	return entity && entity->helmet_mesh && (entity->entity_flags & EF_HELMET_ON);
}

bool entity_is_ortlieb(const Entity *entity)
{
	return entity && entity->info && cstr_compare_nocase(entity->info->name.c_str(), "Ortlieb") == 0;
}

// Lets go of what the entity holds beyond its object record. Handles and pointers are set to -1 or
// null as they are released, so nothing is given back twice if a later step or the destructor
// looks at them again.
void entity_delete(Entity *entity)
{
	// 1. The AI record and the seats.
	ai_info_clear(&entity->ai);
	for (EntitySeat &s : entity->seats)
		s = EntitySeat{};
	entity->num_seats = 0;
	// 2. The local player lets go of its body.
	if (player_local && player_local->entity_handle == entity->handle)
		player_local->entity_handle = -1;
	// 3. Its sounds.
	for (int *sound : {&entity->move_sound, &entity->voice_sound, &entity->weapon_loop_sound}) {
		if (*sound >= 0)
			snd_stop(*sound);
		*sound = -1;
	}
	// Emitters are only freed all together when the level goes; the fly-sound
	// loop is silenced here and let go.
	if (entity->fly_sound_emitter >= 0)
		snd_emitter_set_volume(entity->fly_sound_emitter, 0.0f);
	entity->fly_sound_emitter = -1;
	// 4. What it holds: effect meshes, the muzzle ring slot, the glare list,
	// the per-weapon tables, its lights (or their pool slots stay taken), the
	// name and the sphere arrays. Its emitters go with the object.
	entity_free_effect_meshes(entity);
	if (entity->flame_slot >= 0)
		youfired_free(entity->flame_slot);
	entity->flame_slot = -1;
	entity->mouth_emitter = nullptr;
	entity->glares.free();
	for (int w = 0; w < ENTITY_WEAPON_TYPES; w++) {
		delete[] entity->weapon_states[w];
		delete[] entity->weapon_actions[w];
		entity->weapon_states[w] = entity->weapon_actions[w] = nullptr;
	}
	if (entity->glow_light >= 0)
		light_release(entity->glow_light);
	if (entity->muzzle_light >= 0)
		light_release(entity->muzzle_light);
	entity->glow_light = entity->muzzle_light = -1;
	entity->name = "";
	entity->sphere_world.set_size(0);
	delete entity->net_history;
	entity->net_history = nullptr;
	// 5. Out of the entity list.
	if (entity->next_entity && entity->prev_entity) {
		entity->prev_entity->next_entity = entity->next_entity;
		entity->next_entity->prev_entity = entity->prev_entity;
		entity->next_entity = entity->prev_entity = nullptr;
		entity_list_count--;
	}
}

// Also usable apart from deletion: the list is emptied and the pointers are nulled, so
// entity_delete finds nothing left to free a second time.
void entity_free_effect_meshes(Entity *entity)
{
	for (int i = 0; i < entity->thruster_meshes.count; i++)
		kmesh_free(static_cast<KMesh *>(entity->thruster_meshes.at(i)));
	entity->thruster_meshes.free();
	for (KMesh **m : {&entity->cockpit_mesh, &entity->warmup_mesh, &entity->helmet_mesh, &entity->respawn_mesh,
			  &entity->nano_shield_mesh}) {
		kmesh_free(*m);
		*m = nullptr;
	}
}

// The mesh is shared by the jeeps. Afterwards entity_get_jeep_gun_muzzle returns false until
// another jeep is created, because only entity_new loads it.
void entity_free_jeep_gun_mesh()
{
	kmesh_free(jeep_gun_mesh);
	jeep_gun_mesh = nullptr;
	jeep_gun_muzzle = -1;
}

// Null until the first jeep has been created and after the mesh has been freed.
KMesh *entity_jeep_gun_mesh()
{
	return jeep_gun_mesh;
}

// Finds the muzzle in steps: the mounting point on the jeep gives the gun's place, the gunner's
// view gives its direction, and the muzzle point is then taken within the gun mesh posed that way.
// On false both outputs are left untouched.
bool entity_get_jeep_gun_muzzle(Entity *jeep, Vector3 *pos, Matrix3 *orient)
{
	if (!jeep || !jeep->info || !(jeep->info->flags & ECF_JEEP) || !jeep_gun_mesh)
		return false;
	// The jeep's own pose serves when its mesh has no mounting point.
	Vector3 gun_pos = jeep->pos;
	Matrix3 gun_orient = jeep->orient;
	if (jeep->mesh && jeep->jeep_gun_point >= 0)
		kmesh_get_node_world_transform(jeep->mesh, jeep->jeep_gun_point, &jeep->orient, &jeep->pos, &gun_orient,
					       &gun_pos);
	// A gunner turns the gun where it looks.
	if (jeep->num_seats > 1)
		if (const Entity *gunner = entity_from_handle(jeep->seats[1].rider))
			gun_orient = gunner->orient;
	*pos = gun_pos;
	*orient = gun_orient;
	// Without a muzzle point the pose of the gun itself remains the result.
	if (jeep_gun_muzzle >= 0)
		kmesh_get_node_world_transform(jeep_gun_mesh, jeep_gun_muzzle, &gun_orient, &gun_pos, orient, pos);
	// The lift is along the world's vertical axis, so it stays the same however the jeep is
	// tilted.
	pos->y += 0.5f;
	return true;
}

// States are left running. Slots that got no animation hold -1 and are skipped.
void entity_stop_all_actions(Entity *entity)
{
	if (!entity || !entity->mesh)
		return;
	for (const EntityAnimSlot &slot : entity->actions)
		if (slot.anim >= 0)
			kmesh_stop_anim_pub(entity->mesh, slot.anim);
}
