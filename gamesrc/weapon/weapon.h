#pragma once
// Weapon types ("weapons.tbl") and weapon objects. Every weapon a character,
// vehicle or player can use, and every projectile it throws, is one weapon
// type, referred to everywhere by its index in the table.

#include <cstdint>

#include "gamesrc/object/obj.h"
#include "gamesrc/object/collide.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/kstring.h"

class TableParser;
struct Entity;
struct KMesh;
struct Player;
struct SoundSet;

constexpr int WEAPON_TYPES_MAX = 64;
constexpr int WEAPON_CYCLE_POSITIONS = 32;
constexpr int WEAPON_PREF_POSITIONS = 32;
constexpr int WEAPON_IMPACT_KCLIPS_MAX = 3;
constexpr int WEAPON_STATES_MAX = 3;
constexpr int WEAPON_ACTIONS_MAX = 12;
// Per-material sound tables: Default, Rock, Metal, Flesh, Water, Lava, Solid,
// Sand, Ice, Glass.
constexpr int WEAPON_MATERIALS = 10;

// "$Flags:" bits (bit = the name's position in the list).
constexpr uint32_t WEAPON_FLAG_ALT_FIRE = 1u << 0;
constexpr uint32_t WEAPON_FLAG_CONTINUOUS_FIRE = 1u << 1;
constexpr uint32_t WEAPON_FLAG_ALT_CONTINUOUS_FIRE = 1u << 2;
constexpr uint32_t WEAPON_FLAG_FLICKERS = 1u << 3;
constexpr uint32_t WEAPON_FLAG_THRUSTER = 1u << 4;
constexpr uint32_t WEAPON_FLAG_MELEE = 1u << 5;
constexpr uint32_t WEAPON_FLAG_REMOTE_CHARGE = 1u << 6;
constexpr uint32_t WEAPON_FLAG_PLAYER_WEP = 1u << 7;
constexpr uint32_t WEAPON_FLAG_ALT_ZOOM = 1u << 8;
constexpr uint32_t WEAPON_FLAG_UNDERWATER = 1u << 9;
constexpr uint32_t WEAPON_FLAG_FROM_EYE = 1u << 10;
constexpr uint32_t WEAPON_FLAG_INFRARED = 1u << 11;
constexpr uint32_t WEAPON_FLAG_GRAVITY = 1u << 12;
constexpr uint32_t WEAPON_FLAG_FIXED_MUZ_FLASH = 1u << 13;
constexpr uint32_t WEAPON_FLAG_ALT_LOCK = 1u << 14;
constexpr uint32_t WEAPON_FLAG_SILENT = 1u << 15;
constexpr uint32_t WEAPON_FLAG_TORPEDO = 1u << 16;
constexpr uint32_t WEAPON_FLAG_DRILL = 1u << 17;
constexpr uint32_t WEAPON_FLAG_DETONATOR = 1u << 18;
constexpr uint32_t WEAPON_FLAG_ALT_CUSTOM_MODE = 1u << 19;
constexpr uint32_t WEAPON_FLAG_SEMI_AUTOMATIC = 1u << 20;
constexpr uint32_t WEAPON_FLAG_AUTOAIM = 1u << 21;
constexpr uint32_t WEAPON_FLAG_PS2_FP_FULL_CLIP = 1u << 22;
// Bits the reader sets in the same word.
constexpr uint32_t WEAPON_FLAG_HOMING = 1u << 23;
constexpr uint32_t WEAPON_FLAG_STICKY = 1u << 24;
constexpr uint32_t WEAPON_FLAG_BEAM = 1u << 26;
constexpr uint32_t WEAPON_FLAG_BURST_PRIMARY = 1u << 27;
constexpr uint32_t WEAPON_FLAG_BURST_ALT = 1u << 28;
constexpr uint32_t WEAPON_FLAG_CAMERA_SHAKE = 1u << 29;
constexpr uint32_t WEAPON_FLAG_TRACERS = 1u << 30;
constexpr uint32_t WEAPON_FLAG_PIERCING = 1u << 31;

// "$Flags2:" bits, then the bits derived at start-up.
constexpr uint32_t WEAPON_FLAG2_PIERCES_ALL = 1u << 0;
constexpr uint32_t WEAPON_FLAG2_RANDOM_BMP_ORIENT = 1u << 1;
constexpr uint32_t WEAPON_FLAG2_CYCLE_ALPHA = 1u << 2;
constexpr uint32_t WEAPON_FLAG2_NO_FIRE_THROUGH = 1u << 3;
constexpr uint32_t WEAPON_FLAG2_NO_WORLD_COLLIDE = 1u << 4;
constexpr uint32_t WEAPON_FLAG2_UNDEVIATING = 1u << 5;
constexpr uint32_t WEAPON_FLAG2_FLAME = 1u << 6;
constexpr uint32_t WEAPON_FLAG2_HAS_SCANNER = 1u << 7;
constexpr uint32_t WEAPON_FLAG2_DAMAGE_SELF = 1u << 8;
constexpr uint32_t WEAPON_FLAG2_HAS_PILOT_FLAME = 1u << 9;
constexpr uint32_t WEAPON_FLAG2_MULTI_MESH_COLLIDE = 1u << 10;
constexpr uint32_t WEAPON_FLAG2_FAST = 1u << 11;
constexpr uint32_t WEAPON_FLAG2_SINGLE_SHOT = 1u << 12;
constexpr uint32_t WEAPON_FLAG2_SINGLE_SHOT_ALT = 1u << 13;

extern const char *const weapon_flag_names[23];
extern const char *const weapon_flag2_names[11];

// A light of a weapon type ("$Glow:", "$Muzzle Flash Light:"): weight 1 when
// on, 0 when off; colours 0..1.
struct WeaponLight {
	float inner_radius = 0;
	float outer_radius = 0;
	float weight = 0;
	float r = 0, g = 0, b = 0;
};

// One "+State:" or "+Action:" entry.
struct WeaponAnim {
	String name;
	String file;
	// The animation index once loaded for a character mesh.
	int anim = 0;
	// Foley group (actions only); -1 none.
	int sound = -1;
};

// One weapon type. Fields holding a single-player and a multiplayer value have
// an active copy that the value sets fill.
struct WeaponInfo {
	String name;
	String display_name;
	// The projectile's mesh; kind 0 none, 1 static, 3 animated effect.
	String mesh_name;
	int mesh_kind = 0;
	String embedded_mesh_name;
	int ammo_type = -1;
	// "$3rd Person K3D:" and its mesh, made at the end of start-up.
	String mesh_3p_name;
	KMesh *mesh_3p = nullptr;
	int muzzle_tag_3p = -1;
	int grip_tag_3p = -1;
	int muzzle_glare_3p = -1;
	// "$1st Person Mesh:" and, for a type without player_wep, its character
	// mesh with the weapon's animations, made at the end of start-up.
	String fpgun_mesh_name;
	KMesh *fpgun_mesh = nullptr;
	Vector3 fpgun_offset = {0, 0, 0};
	Vector3 fpgun_offset_ss = {0, 0, 0};
	int muzzle_flash_bitmap = -1;
	float muzzle_flash_radius = 0;
	int alt_muzzle_flash_bitmap = -1;
	float alt_muzzle_flash_radius = 0;
	float fpgun_fov = 90;
	float fpgun_fov_ss = 90;
	int num_projectiles = 1;
	int clip_size_single = 0, clip_size_multi = 0, clip_size = 0;
	float clip_reload_time = 2.0f;
	float clip_drain_time = 1.0f;
	// The projectile's sprite; -1 none.
	int bitmap = -1;
	int trail_emitter = -1;
	float head_radius = 0, tail_radius = 0, length = 0;
	int is_secondary = 0;
	float collision_radius = 0;
	float lifetime = 0, lifetime_single = 0, lifetime_multi = 0;
	float mass = 0;
	float velocity = 0, velocity_multi = 0, velocity_single = 0;
	// Active velocity x active lifetime, computed once at start-up.
	float range = 0;
	float fire_wait = 0, alt_fire_wait = 0;
	float spread_single = 0, spread_multi = 0, spread = 0;
	float alt_spread_single = 0, alt_spread_multi = 0, alt_spread = 0;
	float ai_spread_single = 0, ai_spread_multi = 0, ai_spread = 0;
	float ai_alt_spread_single = 0, ai_alt_spread_multi = 0, ai_alt_spread = 0;
	float damage = 0, damage_multi = 0, alt_damage = 0, alt_damage_multi = 0;
	float ai_damage_scale_single = 1, ai_damage_scale_multi = 1, ai_damage_scale = 1;
	// Homing: seconds for a full turn, full view cone in degrees, scanning
	// range, and flight time before the search starts.
	float turn_time = 0, view_cone = 0, scanning_range = 0, wakeup_time = 0;
	float drill_time = 0, drill_range = 0, drill_charge = 0;
	float crater_radius = 0;
	float impact_delay[2] = {0, 0};
	float alt_impact_delay[2] = {0, 0};
	int launch_sound = -1, alt_launch_sound = -1, silent_launch_sound = -1, underwater_launch_sound = -1,
	    launch_fail_sound = -1;
	int fly_sound = -1;
	int impact_sound[WEAPON_MATERIALS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	int impact_sound_underwater[WEAPON_MATERIALS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	int stick_sound[WEAPON_MATERIALS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	int near_miss_sound = -1, near_miss_underwater_sound = -1, delvex_sound = -1;
	int start_sound = -1;
	float start_delay = 0;
	int stop_sound = -1;
	float damage_radius = 0, damage_radius_single = 0, damage_radius_multi = 0;
	WeaponLight glow;
	WeaponLight muzzle_flash_light;
	int hud_icon = -1, hud_reticle = -1, hud_zoomed_reticle = -1, hud_locked_reticle = -1;
	int zoom_sound = -1;
	int max_ammo_single = 0, max_ammo_multi = 0, max_ammo = 0;
	uint32_t flags = 0;
	uint32_t flags2 = 0;
	int tracer_frequency = 0;
	float piercing_power = 0;
	// Cosine of "+Ricochet Angle:"; -1 (180 degrees) never ricochets.
	float ricochet_cos = -1;
	int ricochet_bitmap = -1;
	Vector3 ricochet_size = {0, 0, 0};
	float thrust_lifetime = 0;
	int num_states = 0, num_actions = 0;
	WeaponAnim states[WEAPON_STATES_MAX];
	WeaponAnim actions[WEAPON_ACTIONS_MAX];
	int burst_count = 0;
	float burst_delay = 0;
	int burst_launch_sound = -1;
	// "$Impact Kclips:" kclip types, their names and radii.
	int num_impact_kclips = 0;
	int impact_kclips[WEAPON_IMPACT_KCLIPS_MAX] = {-1, -1, -1};
	String impact_kclip_names[WEAPON_IMPACT_KCLIPS_MAX];
	float impact_kclip_radius[WEAPON_IMPACT_KCLIPS_MAX] = {0, 0, 0};
	int scorch_bitmap = -1;
	Vector3 scorch_size = {0, 0, 0};
	int glass_decal_bitmap = -1;
	Vector3 glass_decal_size = {0, 0, 0};
	int shell_eject_tag = -1;
	Vector3 shell_base_dir = {0, 0, 0};
	float shell_eject_velocity = 0;
	// The "+K3D:" meshes of "$Shells Ejected:" and "$Clips Ejected:".
	String shell_mesh_name;
	const SoundSet *shell_sound_set = nullptr;
	float shell_pause_time = 0;
	int clip_eject_tag = -1;
	String clip_mesh_name;
	float clip_drop_pause = 0;
	const SoundSet *clip_sound_set = nullptr;
	float reload_zero_drain = 0;
	float shake_distance = 0, shake_time = 0;
	String silencer_mesh_name;
	KMesh *silencer_mesh = nullptr;
	int silencer_tag = -1;
	String spark_mesh_name;
	KMesh *spark_mesh = nullptr;
	int thruster_tag = -1;
	float ai_attack_range_single = 0, ai_attack_range_multi = 0, ai_attack_range = 0;
	int fpgun_weapon_tag = -1;
	int ps2_icon = -1;
	// "$Weapon Type:": 0 close combat, 1 semi-auto, 2 heavy, 3 explosive; -1 none.
	int weapon_class = -1;
	String weapon_icon_name;
	int damage_type = -1;
	// 0..31 for player weapons, -1 otherwise.
	int cycle_pos = -1, pref_pos = -1;
	float fine_aim_region = 0.65f, fine_aim_region_ss = 0.65f;
	// "+Tracer Effect:" and its effect mesh.
	String tracer_effect_name;
	KMesh *tracer_effect_mesh = nullptr;
	float multi_bbox_factor = 1.0f;
};
extern WeaponInfo weapon_info[WEAPON_TYPES_MAX];
// Weapon types read from the table.
extern int num_weapon_types;
// Types 0..num_primary_weapon_types-1 come from "#Primary Weapons".
extern int num_primary_weapon_types;

// One position of the weapon cycle, by a player weapon's "$Cycle Position:".
struct WeaponCycleEntry {
	// The weapon type index, -1 when unused.
	int weapon_type = -1;
	// The local player's first-person mesh of that weapon, and for the
	// remote charge slot the detonator's (built with the first-person gun).
	KMesh *fpgun_mesh = nullptr;
	KMesh *detonator_mesh = nullptr;
	int weapon_class = -1;
};
extern WeaponCycleEntry weapon_cycle_table[WEAPON_CYCLE_POSITIONS];
// Weapon type indices by "$Pref Position:" (-1 unused).
extern int weapon_pref_table[WEAPON_PREF_POSITIONS];
// The name of the player weapon at a cycle position; null when the position is
// unused (or outside the table).
const char *weapon_cycle_name(int position);

// The weapon types the game's rules single out by name (-1 when the table has
// no type of that name).
extern int rocket_launcher_weapon_type;
extern int remote_charge_weapon_type;
extern int remote_charge_detonator_weapon_type;
extern int sniper_rifle_weapon_type;
extern int handgun_12mm_weapon_type;
extern int machine_pistol_weapon_type;
extern int machine_pistol_special_weapon_type;
extern int grenade_weapon_type;
extern int riot_shield_weapon_type;
extern int riot_stick_weapon_type;
extern int flamethrower_weapon_type;
extern int shotgun_weapon_type;
extern int rail_gun_weapon_type;
extern int assault_rifle_weapon_type;
extern int heavy_machine_gun_weapon_type;
extern int shoulder_cannon_weapon_type;
extern int scope_assault_rifle_weapon_type;
extern int undercover_handgun_weapon_type;
extern int apc_minigun_weapon_type;
extern int apc_rocket_weapon_type;
extern int fighter_minigun_weapon_type;
extern int fighter_rocket_weapon_type;
extern int jeep_gun_weapon_type;
extern int drill_weapon_type;
extern int torpedo_weapon_type;
extern int heap_weapon_type;
extern int vauss_weapon_type;
extern int sea_creature_attack_weapon_type;

// The weapon type of that name (case ignored) among those read; -1 when none.
int weapon_type_by_name(const char *name);
// Start-up: clears the 64 weapon types, reads "weapons.tbl", derives the range
// and the derived flag bits and looks up the named types.
void weapon_init();
// The reader of an opened "weapons.tbl" (the start-up and the fuzz target).
void weapon_read_table(TableParser &tp);
// After the table: range, derived bits, named types.
void weapon_compute_range();
void weapon_derive_flags2();
void weapon_find_named_types();
// Releases the meshes and the strings of every type (registered at start-up).
void weapon_shutdown();
// Releases the meshes without the strings.
void weapon_release_type_meshes();
// The value sets: single player (also sets the game difficulty to the chosen
// one) and multiplayer (difficulty 0).
void weapon_use_single_values();
void weapon_use_multi_values();
// Gives every weapon flagged "player_wep" with full ammunition to the entity
// (null: the local player's entity).
void weapon_give_all(Entity *entity);
void weapon_page_in_player_weapons();
int weapon_page_in_impact_kclips(int weapon_type);

// The third-person mesh (null without one or outside 0..63) and its cached
// prop points "grip_1" and "muzzle_1" (-1 without).
KMesh *weapon_get_3p_mesh(int weapon_type);
int weapon_grip_tag(int weapon_type);
int weapon_muzzle_tag(int weapon_type);
// Prop points of the player's first-person mesh in hand, each looked up once
// and kept in the type: "shell_eject_1" ("shell_eject_2" for the special
// machine pistol; -1 outside 0..63), "weapon", "silencer" and "thruster_1"
// (these three 0 outside 0..63). -1 without a mesh in hand or such a point.
int weapon_shell_eject_tag(Player *player, int weapon_type);
int weapon_fpgun_weapon_tag(Player *player, int weapon_type);
int weapon_silencer_tag(Player *player, int weapon_type);
int weapon_thruster_tag(Player *player, int weapon_type);

// The "+State:" (is_state) or "+Action:" entry of that name; -1 none.
int weapon_find_anim(int weapon_type, const char *name, bool is_state);
// Loads that weapon animation for a character mesh (state flag 1 looping state,
// 0 one-shot action); false when the type has no such entry.
bool weapon_load_anim(KMesh *mesh, int weapon_type, const char *anim_name, int state_flag);

// Spread in degrees of a shot (players get the player spread, anyone else the
// AI spread scaled by the difficulty).
float weapon_get_spread(bool is_player, int weapon_type, bool burst_shot, bool alt);
int weapon_get_fire_wait_ms(int weapon_type, bool alt);

// Queries: false (or -1) for an index outside the table.
bool weapon_is_continuous(int weapon_type, bool alternate);
bool weapon_mode_is_continuous(int weapon_type, bool alternate);
bool weapon_has_burst(int weapon_type, bool alternate);
bool weapon_has_alt_fire(int weapon_type);
bool weapon_has_alt_zoom(int weapon_type);
bool weapon_has_alt_lock(int weapon_type);
bool weapon_fires_underwater(int weapon_type);
bool weapon_is_detonator(int weapon_type);
bool weapon_is_remote_charge(int weapon_type);
bool weapon_is_drill(int weapon_type);
bool weapon_is_melee(int weapon_type);
bool weapon_is_silent(int weapon_type);
bool weapon_has_alt_custom_mode(int weapon_type);
bool weapon_is_semi_automatic(int weapon_type);
bool weapon_has_autoaim(int weapon_type);
bool weapon_has_scanner(int weapon_type);
bool weapon_is_flame(int weapon_type);
bool weapon_has_pilot_flame(int weapon_type);
bool weapon_damages_self(int weapon_type);
bool weapon_is_riot_stick(int weapon_type);
bool weapon_is_grenade(int weapon_type);
bool weapon_is_shotgun(int weapon_type);
bool weapon_is_handgun(int weapon_type);
bool weapon_uses_clip(int weapon_type);
bool weapon_has_thrust(int weapon_type);
bool weapon_has_impact_delay(int weapon_type, bool alternate);
int weapon_get_damage_type(int weapon_type);
int weapon_get_delvex_sound(int weapon_type);

// ---- Weapon objects (projectiles) ----

// Weapon object flags (weapon_flags); saved whole.
constexpr uint32_t WF_FROM_PLAYER = 0x01;
constexpr uint32_t WF_TRACER = 0x04;
constexpr uint32_t WF_RIOT_STRIKE = 0x08;
constexpr uint32_t WF_IMPACT_FUSE = 0x10;
constexpr uint32_t WF_ALT_FIRE = 0x20;
constexpr uint32_t WF_STUCK = 0x40;
constexpr uint32_t WF_REWOUND = 0x80;

// Liquid bits (water_state).
constexpr uint32_t WATER_UNDER = 0x01;
constexpr uint32_t WATER_ENTERED = 0x02;
constexpr uint32_t WATER_CROSSED = 0x04;
constexpr uint32_t WATER_IMPACT = 0x08;
constexpr uint32_t WATER_BUBBLES = 0x10;

// Physics flags every projectile starts with: awake, collides with the level
// and with objects, shape from its radius.
constexpr uint32_t WEAPON_PHYSICS_FLAGS = 0x80000870u;
// Level-query bit of the physics sweeps that reports liquid surfaces.
constexpr uint32_t WEAPON_COLLIDE_LIQUID = 0x1000u;
// Tracers fly at this share of the type's speed.
constexpr float WEAPON_TRACER_SPEED = 0.275f;
// Homing gain: the velocity turns towards the target by speed x frame time x
// this / turn time each frame.
constexpr float WEAPON_HOMING_GAIN = 30.0003f;
// Live weapon records a saved game keeps, and the size of each.
constexpr int WEAPON_SAVE_MAX = 8;
constexpr int WEAPON_SAVE_RECORD_SIZE = 152;
constexpr int OBJ_SAVE_COMMON_SIZE = 60;

// A weapon object (projectile), from the "Weapon pool" of 50. Pool records are
// reused as they are: weapon_create fills every field.
struct Weapon : Object {
	// Links of the weapon list.
	Weapon *next_weapon = nullptr;
	Weapon *prev_weapon = nullptr;
	// Its weapon type (null and -1 until set).
	WeaponInfo *info = nullptr;
	int info_index = -1;
	// Seconds of flight left.
	float lifetime_left = 0;
	// The looping fly sound and the light; -1 none.
	int fly_sound = -1;
	int light = -1;
	uint32_t weapon_flags = 0;
	float flicker_phase = 0;
	// The object a sticky weapon is stuck to, and its pose in that object's frame.
	int stuck_handle = -1;
	Vector3 stick_pos = {0, 0, 0};
	Matrix3 stick_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	int shooter_friendliness = 1;
	// The homing or lock-on target; -1 none. The next search may run once the
	// timer has elapsed.
	int target_handle = -1;
	Timestamp target_search_timer;
	// A lock-on shot's own homing (0: the type's): seconds for a full turn,
	// the view cone, the scanning range and the flight before it steers.
	float homing_turn_time = 0, homing_view_cone = 0, homing_scanning_range = 0, homing_wakeup_time = 0;
	float pierce_power_left = 0;
	float thrust_left = 0;
	uint32_t water_state = 0;
	Vector3 impact_pos = {0, 0, 0};
	Vector3 launch_pos = {0, 0, 0};
	// A server's shown shot whose twin the rewound hit test stopped in an
	// object ends this far from its launch, where the twin ended; below 0 it
	// flies on to whatever it meets.
	float rewound_reach = -1;
};

// Start-up: the empty weapon list.
void weapon_list_init();
// The first live weapon object and the one after w (null at the end).
Weapon *weapon_first();
Weapon *weapon_next(const Weapon *w);
int weapon_count_live();

// A weapon object of the type flying along the orientation's forward row from
// pos, fired by owner (an entity handle or -1); null when the type is not in
// the table or the object cannot be made (pool full, no room at pos).
Weapon *weapon_create(int weapon_type, int owner, const Vector3 &pos, const Matrix3 &orient, bool alt,
		      uint32_t weapon_flags);
// The weapon object of the handle; null when stale or of another type.
Weapon *weapon_obj_from_handle(int handle);
// The homing search: the nearest visible entity in the view cone and range.
void weapon_find_target(Weapon *w);
// Turns the flight towards the target; its distance goes to *distance (left
// alone when the target is gone).
void weapon_steer_to_target(Weapon *w, float *distance);
// Sticky weapons follow what they stick to (per frame, after the object pass).
void weapon_update_stuck();
// A live remote charge of the player's (or the entity's).
bool player_has_live_remote_charge(const Player *player);
bool entity_has_live_remote_charge(const Entity *entity);
// A weapon object carried over a level change gets its mesh back; without one
// it is flagged for deletion.
void weapon_restore_mesh(Weapon *w, const char *mesh_name);

// Saved games: the live weapons (at most 8, 152 bytes each) into out; the
// count goes to *count. Restoring reads count records (at most 8 whatever the
// count says) from records of size bytes.
void weapon_save_live(uint8_t *out, uint8_t *count);
void weapon_restore_live(const uint8_t *records, int size, int count);

// ---- Hits ----

// The damage of one hit of the weapon (alt: its alternate values).
float weapon_obj_damage(const Weapon *w, bool alt);
// The contact hook: 0 the weapon stops (spent or stuck), 1 it flies on, 2 it
// bounces.
int weapon_hit(Weapon *w);
// Whether the point lies farther from the shot's launch than its rewound
// reach (never for a shot without one).
bool weapon_beyond_rewound_reach(const Weapon *w, const Vector3 &point);
bool weapon_hit_liquid(Weapon *w);
bool weapon_hit_level(Weapon *w);
bool weapon_hit_object(Weapon *w);
bool weapon_pierce_level(Weapon *w, const Vector3 &point, bool *stopped, bool *ricocheted, CollideHit *exit);
bool weapon_pierce_object(Weapon *w, const Vector3 &point, Object *obj, float *damage, bool *stopped);
bool weapon_ricochet(Weapon *w);
void weapon_impact_effects(Weapon *w, bool ricochet, bool with_decal);
void weapon_impact_decal(int weapon_type, const Vector3 &point, const Vector3 &velocity, const Vector3 &normal,
			 int handle, bool ricochet, bool glass);
int weapon_spawn_impact_kclips(int weapon_type, Room *room, const Vector3 *prev_pos, const Vector3 &point,
			       const Vector3 &normal, int shooter);
void weapon_shake_nearby_players(Weapon *w);
void weapon_shatter_glass(Room *room, const Vector3 &point, const Vector3 &direction, int flag);
bool weapon_ai_shot_misses(Object *obj, Weapon *w, const Vector3 &point);

// Its own part of deletion: releases what its record holds on the heap.
void weapon_delete(Weapon *w);
// Its own move in the object pass.
void weapon_move(Weapon *w);
// Draws it (the render list calls back through obj_render).
void weapon_render(Weapon *w);
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int weapon_on_collide(Weapon *w);
// Facing, fly sound, thrust, light flicker and bubbles of every live
// projectile, after the physics (weapon_fx.cpp).
void weapon_process_effects();
// The same for one projectile.
void weapon_process_effects(Weapon *w);
// A bullet under water leaves bubbles along its path this frame: 4 a unit at
// launch, thinning to none 24.2 units from it, at most 100 a frame.
void weapon_bubble_trail(Weapon *w);
// Bubbles per unit of path at that distance from the launch point.
float weapon_bubble_density(float distance);
// 30 bubbles rise from a muzzle that fired under water.
void entity_muzzle_bubbles(const Vector3 &pos, Room *room);
// Stops every emitter the weapon carries (a rocket's spent thrust).
void weapon_stop_emitters(Weapon *w);
// A bullet (damage type 1 or 2) under water; false for null.
bool weapon_obj_bullet_underwater(const Weapon *w);
// The light-radius factor of a flicker phase (the thruster table or the
// plain one).
float weapon_flicker_factor(float phase, bool thruster);
// The three head points and the tail of a tracer streak.
void weapon_tracer_points(const Weapon *w, Vector3 head[3], Vector3 *tail);
