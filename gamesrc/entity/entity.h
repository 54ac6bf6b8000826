#pragma once
// Entities: classes from "entity.tbl", the entity record, the entity list and
// creation. Movement, animation, damage, firing and the rest of an entity's
// life are in the entity_*.cpp files beside this one.
#include <cmath>
#include <cstdint>

#include "gamesrc/ai/ai.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_skin.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/ptrarray.h"

class TableParser;
struct ClimbRegion;
struct KMesh;
struct ParticleEmitter;
struct MoveMode;
struct NavNode;
struct Player;

// "$Flags:" bits of an entity class, in the order of the table's name list.
enum EntityClassFlag : uint32_t {
	ECF_WALK = 1u << 0,
	ECF_FLY = 1u << 1,
	ECF_CLIMB = 1u << 2,
	ECF_HOLDS_WEAPONS = 1u << 3,
	ECF_SENTIENT = 1u << 4,
	ECF_ALT_FIRE = 1u << 5,
	ECF_WATER_ONLY = 1u << 6,
	ECF_LINKED_PRIMARIES = 1u << 7,
	ECF_SWIM = 1u << 8,
	ECF_APC = 1u << 9,
	ECF_SUB = 1u << 10,
	ECF_FIGHTER = 1u << 11,
	ECF_DRILLER = 1u << 12,
	ECF_TURRET = 1u << 13,
	ECF_MOUSELOOK = 1u << 14,
	ECF_CRUSHER = 1u << 15,
	ECF_MEDIC = 1u << 16,
	ECF_HUMANOID = 1u << 17,
	ECF_NO_COLLIDE = 1u << 18,
	ECF_COLLIDE_CORPSE = 1u << 19,
	ECF_IS_CAMERA = 1u << 20,
	ECF_CUSTOM_CORPSE = 1u << 21,
	ECF_JEEP = 1u << 22,
	ECF_AMBIENT = 1u << 23,
	ECF_ENVIROSUIT = 1u << 24,
	ECF_NANO_SHIELD = 1u << 25,
	ECF_SLIPPERY = 1u << 26,
	ECF_FIRE_OUTSIDE_RANGE = 1u << 27,
};

// "$Flags2:" bits.
enum EntityClassFlag2 : uint32_t {
	ECF2_COLLIDE_PLAYER = 1u << 0,
	ECF2_COLLIDE_ENTITY = 1u << 1,
	ECF2_MERC = 1u << 2,
	ECF2_MUTANT = 1u << 3,
	ECF2_IGNORE_FIRE = 1u << 4,
	ECF2_DROOLS_SLIME = 1u << 5,
	ECF2_LINKED_EYE = 1u << 6,
	ECF2_TANKBOT = 1u << 7,
};

// "$Use:" value of a turret; mesh kind of a character mesh.
constexpr int ENTITY_USE_TURRET = 4;
constexpr int MESH_KIND_CHARACTER = 2;

// Run-time bits of the class flag word: prop points resolved (or failed for
// good), and the class's mesh data built.
constexpr uint32_t ECF_PROPS_RESOLVED = 1u << 29;
constexpr uint32_t ECF_MESH_BUILT = 1u << 30;
// "$Flags2:" bit without a name: the class aims perfectly.
constexpr uint32_t ECF2_PERFECT_AIM = 1u << 8;

constexpr int MAX_ENTITY_CLASSES = 75;
constexpr int ENTITY_NUM_STATES = 23;
constexpr int ENTITY_NUM_ACTIONS = 45;
constexpr int ENTITY_MAX_SKINS = 10;
constexpr int ENTITY_SKIN_TEXTURES = OBJ_SKIN_TEXTURES;
constexpr int ENTITY_MAX_THRUSTERS = 32;
// A thruster effect name holds at most 31 characters.
constexpr int ENTITY_THRUSTER_NAME_SIZE = 32;
constexpr int ENTITY_MAX_LODS = 4;
constexpr int ENTITY_WEAPON_TYPES = 64;
constexpr int ENTITY_DAMAGE_TYPES = 11;
// Foley material codes 0..9; climbing uses 0..2.
constexpr int ENTITY_FOLEY_MATERIALS = 10;
constexpr int ENTITY_CLIMB_MATERIALS = 3;
constexpr int ENTITY_SPHERE_NAME_SIZE = 24;

// Animation states and actions, by index.
constexpr int ESTATE_STAND = 0;
constexpr int ESTATE_ATTACK_STAND = 1;
constexpr int ESTATE_WALK = 2;
constexpr int ESTATE_ATTACK_WALK = 3;
constexpr int ESTATE_RUN = 4;
constexpr int ESTATE_ATTACK_RUN = 5;
constexpr int ESTATE_FLEE_RUN = 6;
constexpr int ESTATE_FLAIL_RUN = 7;
constexpr int ESTATE_CROUCH = 8;
constexpr int ESTATE_ATTACK_CROUCH = 9;
constexpr int ESTATE_ATTACK_CROUCH_WALK = 10;
constexpr int ESTATE_COWER = 13;
constexpr int ESTATE_FREEFALL = 14;
constexpr int ESTATE_ON_TURRET = 15;
constexpr int ESTATE_SWIM_STAND = 18;
constexpr int ESTATE_SWIM_WALK = 19;
constexpr int ESTATE_JEEP_DRIVE = 20;
constexpr int ESTATE_JEEP_GUN = 21;
constexpr int ESTATE_CUSTOM = 22;
// Actions used by the entity code itself.
constexpr int ENTITY_ACTION_FLINCH_STAND = 22;
constexpr int ENTITY_ACTION_FLINCH_ATTACK_STAND = 23;
constexpr int ENTITY_ACTION_IDLE_1 = 30;
extern const char *const entity_state_names[ENTITY_NUM_STATES];
extern const char *const entity_action_names[ENTITY_NUM_ACTIONS];
extern const char *const entity_flag_names[28];
extern const char *const entity_flag2_names[8];

// A footstep trigger of a state: "footstep_left" or "footstep_right" and its
// time into the animation in frames of 1/30 s.
struct EntityAnimTrigger {
	String name;
	float time = 0.0f;
};

// One "+State:" or "+Action:" definition.
struct EntityAnimDef {
	String name;
	String file;
	// An action's foley group (-1 none).
	int sound = -1;
	int num_triggers = 0;
	EntityAnimTrigger triggers[2];
};

// A class's list of state or action definitions (allocated at its first entry).
struct EntityAnimList {
	int count = 0;
	EntityAnimDef *defs = nullptr;
};

// "$Collision Sphere:": how a mesh point's sphere is changed.
struct EntitySphereDef {
	// Not above 0: keep the mesh point's radius.
	float radius = -1.0f;
	float factor = 1.0f;
	float sp_factor = 1.0f;
	float mp_factor = 1.0f;
	// Not above 0: rigid.
	float spring_constant = -1.0f;
	float spring_length = 0.0f;
	char name[ENTITY_SPHERE_NAME_SIZE] = "";
};

// A collision sphere of the class, standing or crouched, in the mesh frame.
struct EntitySphere {
	float radius = 0.0f;
	float factor = 1.0f;
	float sp_factor = 1.0f;
	float mp_factor = 1.0f;
	float spring_constant = -1.0f;
	float spring_length = 0.0f;
	Vector3 centre = {0, 0, 0};
	int prop_point = -1;
};

// A skin: a name and the textures that replace the mesh's own.
using EntitySkin = ObjSkin;

// An entity class of "entity.tbl".
struct EntityClass {
	String name;
	String mesh_file;
	int mesh_kind = 0;
	String debris_file;
	int num_lods = 0;
	float lod_distances[ENTITY_MAX_LODS] = {};
	String corpse_mesh_file;
	int corpse_emitter = -1;
	float corpse_emitter_lifetime = -1.0f;
	String helmet_mesh_file;
	String cockpit_fx;
	String warmup_fx;
	int num_thrusters = 0;
	char thrusters[ENTITY_MAX_THRUSTERS][ENTITY_THRUSTER_NAME_SIZE] = {};

	String movemode_name;
	float mass = 0.0f;
	int material = 0;
	// 0: the entity never moves.
	float max_vel = 0.0f;
	float slow_factor = 1.0f;
	float fast_factor = 1.0f;
	float acceleration = 0.0f;
	float max_rot_vel = 0.0f;
	float rot_acceleration = 0.0f;
	float collision_radius = 0.0f;
	float collision_damage_given = 0.0f;
	float movement_radius = 0.0f;

	// Pitch, heading, bank in radians.
	Vector3 eye_min = {0, 0, 0};
	Vector3 eye_max = {0, 0, 0};
	// Cosine of half the field of view.
	float fov_cos = 1.0f;
	float body_temperature = 0.0f;

	// Below 0: indestructible.
	float life = 0.0f;
	float envirosuit = 0.0f;
	float damage_factors[ENTITY_DAMAGE_TYPES] = {};

	uint8_t allowed_weapons[ENTITY_WEAPON_TYPES] = {};
	int default_primary = -1;
	int default_secondary = -1;
	int default_melee = -1;
	int muzzle_glare = -1;
	int force_launch_sound = -1;
	float unholster_delay = 0.0f;
	float spine_adjust[ENTITY_WEAPON_TYPES] = {};

	int attack_style = 0;
	float blind_pursuit_time = 0.0f;
	int persona = -1;

	FixedArray8 coronas;
	FixedArray8 headlamp_coronas;
	FixedArray32 emitters;
	int explode_clip = -1;
	float explode_radius = 0.0f;
	Vector3 explode_offset = {0, 0, 0};

	String fly_sound_file;
	float fly_sound_min_dist = 0.0f;
	float fly_sound_volume = 0.0f;
	int fly_sound = -1;
	float min_fly_sound_volume = 0.0f;
	int move_sound = -1;
	int engine_fwd_sound = -1;
	int engine_back_sound = -1;
	int startle_sound = -1;
	int attach_sound = -1;
	int detach_sound = -1;
	int rotate_sound = -1;
	// -1: no sound when an impact kills.
	int impact_death_sound = -1;
	int jump_sound = -1;
	int headlamp_on_sound = -1;
	int headlamp_off_sound = -1;
	int low_pain_sound = -1;
	int med_pain_sound = -1;
	int squash_sound = -1;
	int death_sound = -1;
	int footstep_sounds[ENTITY_FOLEY_MATERIALS];
	int climb_footstep_sounds[ENTITY_CLIMB_MATERIALS];
	int crawl_footstep_sound = -1;
	int land_sounds[ENTITY_FOLEY_MATERIALS];

	int use = 0;
	float use_radius = 0.0f;

	FixedArray<EntitySphereDef, 8> sphere_defs;
	FixedArray<EntitySphere, 8> spheres;
	FixedArray<EntitySphere, 8> crouch_spheres;

	int num_skins = 0;
	EntitySkin skins[ENTITY_MAX_SKINS];

	EntityAnimList states;
	EntityAnimList actions;
	EntityAnimList weapon_states[ENTITY_WEAPON_TYPES];
	EntityAnimList weapon_actions[ENTITY_WEAPON_TYPES];

	uint32_t flags = 0;
	uint32_t flags2 = 0;
	// "$Max Vel:" and "$Movemode:" as read (a nano shield changes the live ones).
	float table_max_vel = 0.0f;
	String table_movemode;

	// Worked out from the mesh by the first entity of the class.
	int eye_prop = -1;
	// The text the level's placed entities of this class carry (the last one
	// read wins).
	String placed_text;
	Vector3 eye_offset = {0, 0, 0};
	Vector3 crouch_eye_offset = {0, 0, 0};
	float stand_up_height = 0.0f;
	int carry_point = -1;
	FixedArray2 primary_hands;
	FixedArray2 secondary_hands;
	FixedArray2 primary_muzzles;
	FixedArray2 secondary_muzzles;
	int muzzle_point = -1;
	int led_point = -1;
	int helmet_point = -1;
	int shell_eject_point = -1;
	int hand_left = -1;
	int hand_right = -1;
	FixedArray32 thruster_points;
	FixedArray8 corona_points;
	int spine_lower = -1;
	int spine_upper = -1;
	int head_bone = -1;
	// The mesh points the two attached clutter objects ride on; no mesh point
	// name gives them, so they stay -1 (the clutter stays where it is) unless
	// set.
	int clutter_points[2] = {-1, -1};

	EntityClass();
	~EntityClass();
	EntityClass(const EntityClass &) = delete;
	EntityClass &operator=(const EntityClass &) = delete;
	// Frees the animation lists and empties every string and list: the record
	// as constructed.
	void reset();
};

extern EntityClass entity_classes[MAX_ENTITY_CLASSES];
// Elasticity of ground vehicles at creation.
extern float entity_vehicle_bounce;
extern int num_entity_classes;

// Entity flag bits (first word).
constexpr uint32_t EF_DYING = 1u << 0;
// Set by a jump (cleared when the landing is noted).
constexpr uint32_t EF_JUMPED = 1u << 1;
constexpr uint32_t EF_DEATH_SOUND_PLAYED = 1u << 2;
constexpr uint32_t EF_DEATH_ACTION = 1u << 3;
constexpr uint32_t EF_ENVIROSUIT = 1u << 6;
// A reload is under way; the weapon is put away.
constexpr uint32_t EF_RELOADING = 1u << 8;
constexpr uint32_t EF_CROUCHING = 1u << 10;
constexpr uint32_t EF_HOLSTERED = 1u << 11;
// Body in liquid; eye under the liquid's surface.
constexpr uint32_t EF_BODY_IN_LIQUID = 1u << 12;
constexpr uint32_t EF_EYE_UNDERWATER = 1u << 13;
constexpr uint32_t EF_HEADLAMP_ON = 1u << 14;
// The eye turns to the body's level heading each frame until it is there.
constexpr uint32_t EF_TURNING = 1u << 17;
constexpr uint32_t EF_HELMET_ON = 1u << 21;
constexpr uint32_t EF_SPINE_AIM = 1u << 31;
// Set by the level data: the entity finds no navigation nodes at level start
// (shares its bit with the headlamp, which a level start never has on).
constexpr uint32_t EF_NO_NAV_NODES = 0x4000;

// Second flag word: shots fly exactly along the muzzle; a driller's bit is in
// the rock this frame (the physics leaves it where it is); a ground vehicle
// that drove into deep liquid; the last primary shot was a double-barrel one;
// the damage amplifier power-up.
constexpr uint32_t EF2_NO_SPREAD = 1u << 2;
constexpr uint32_t EF2_DRILLING_HIT = 1u << 6;
constexpr uint32_t EF2_VEHICLE_BLOCKED = 1u << 11;
// A vehicle whose riders may not get out.
constexpr uint32_t EF2_NO_EXIT = 1u << 7;
constexpr uint32_t EF2_DOUBLE_SHOT = 1u << 12;
constexpr uint32_t EF2_DAMAGE_AMP = 1u << 17;

// The move frame every entity shares unless it climbs.
extern const Matrix3 identity_frame;

// Create flags of entity_new.
constexpr uint32_t ECREATE_PLAYER = 1u << 0;
constexpr uint32_t ECREATE_HIDDEN = 1u << 1;
constexpr uint32_t ECREATE_NO_PLAYER_COLLIDE = 1u << 2;
constexpr uint32_t ECREATE_MULTI = 1u << 3;

// One animation slot: the mesh's animation, the class definition, and an
// action's sound (-1 each when empty).
struct EntityAnimSlot {
	int anim = -1;
	int def = -1;
	int sound = -1;
};

// A seat of a vehicle: the mesh point and the rider's handle (-1 none).
struct EntitySeat {
	int point = -1;
	int rider = -1;
};

struct Entity : Object {
	// Links of the entity list.
	Entity *next_entity = nullptr;
	Entity *prev_entity = nullptr;
	EntityClass *info = nullptr;
	int class_index = -1;
	// The class whose mesh, eye, limits, spheres and points the entity uses.
	EntityClass *anim_class = nullptr;
	AiInfo ai;
	// The two flag words.
	uint32_t entity_flags = 0;
	uint32_t entity_flags2 = 0;
	// The player that controls it; null for the AI.
	Player *controller = nullptr;
	int mp_character = -1;
	// Level time of its last move and last turn.
	float last_move_time = 0.0f;
	float last_turn_time = 0.0f;
	int current_weapon = -1;
	ClimbRegion *last_climb_region = nullptr;
	Vector3 eye_pos = {0, 0, 0};
	Matrix3 eye_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	float fov_cos = 1.0f;
	// Height of the entity (its radius is the object's).
	float height = 0.0f;

	// Sounds (-1 none).
	int fly_sound_emitter = -1;
	int voice_sound = -1;
	// Seconds of the voice still to come (set with the voice by whoever plays
	// it), and when the next talking animation may start.
	float voice_time_left = 0.0f;
	Timestamp speech_anim_timer;
	int move_sound = -1;
	int weapon_loop_sound = -1;
	int weapon_stop_sound = -1;
	// A fighter's gun loop starts when this runs out.
	Timestamp weapon_loop_delay;
	// A player's holstered weapon comes back up when this runs out.
	Timestamp weapon_redraw_timer;
	int engine_sound = -1;
	int electrocution_sound = -1;

	Timestamp idle_timer;
	Timestamp shell_timer;
	Timestamp muzzle_flash_timer;
	// Set when the body went undercover; the AI lets a disguise pass only
	// once more than a second has passed on it.
	Timestamp disguise_timer;
	Timestamp flinch_timer;
	Timestamp pain_timer;

	// A script's own animation (mesh animation index, -1 none): the one
	// playing, and the one waiting for the entity code to start it.
	int custom_anim = -1;
	int pending_custom_anim = -1;
	int death_action = -1;
	int flinch_action = -1;
	int forced_death_action = -1;
	int drop_item_class = -1;
	int released_entity = -1;
	int killer_handle = -1;

	int forced_state = -1;
	int current_state = 0;
	int next_state = -1;
	float fade_time = 0.0f;
	float fade_elapsed = 0.0f;
	EntityAnimSlot states[ENTITY_NUM_STATES];
	EntityAnimSlot actions[ENTITY_NUM_ACTIONS];
	EntityAnimSlot default_states[ENTITY_NUM_STATES];
	EntityAnimSlot default_actions[ENTITY_NUM_ACTIONS];
	// Per weapon type: its state and action tables, null where the class has none.
	EntityAnimSlot *weapon_states[ENTITY_WEAPON_TYPES] = {};
	EntityAnimSlot *weapon_actions[ENTITY_WEAPON_TYPES] = {};

	// Move mode and the one before it.
	const MoveMode *movemode = nullptr;
	const MoveMode *prev_movemode = nullptr;
	// The axes the move modes work in: the shared identity, or a climb region's.
	const Matrix3 *move_frame = nullptr;
	// The motion block.
	Vector3 wanted_angles = {0, 0, 0};
	Vector3 angle_change = {0, 0, 0};
	Vector3 eye_angles = {0, 0, 0};
	Vector3 eye_change = {0, 0, 0};
	Vector3 view_sway = {0, 0, 0};
	Vector3 ride_vel = {0, 0, 0};
	// The level surfaces and the bodies standing still that this frame's
	// physics steps have met (their normals): the later steps of the frame
	// keep off them.
	static constexpr int MAX_TOUCHED = 4;
	Vector3 touched[MAX_TOUCHED];
	// How far the body stood off each of them when it met it (along the
	// normal, from the point met).
	Vector3 touched_point[MAX_TOUCHED];
	float touched_off[MAX_TOUCHED] = {};
	int touched_count = 0;
	// Frames since a step last met the level.
	int touched_idle = 0;
	// A step of this frame climbed a steep face in a carved hollow: the
	// ground probe leaves the body where the climb put it.
	bool climbed = false;
	// A climb out of a carved hollow under way, from frame to frame: the
	// body steps back from the face it climbs (normal `climb_face`, level)
	// to `climb_back`, then rises there until it stands at `climb_top`, the
	// height of the floor beyond the face.
	bool climbing = false;
	Vector3 climb_face = {0, 0, 0};
	Vector3 climb_back = {0, 0, 0};
	float climb_top = 0.0f;
	int ground_handle = -1;
	float shake_amount = 0.0f;
	float shake_duration = 0.0f;
	Timestamp shake_timer;
	Vector3 eye_min = {0, 0, 0};
	Vector3 eye_max = {0, 0, 0};
	// 0 walk, 1 run, 2 fast.
	int speed_mode = 1;
	float max_speed = 0.0f;
	// The material of the ground it stands on; -1 off the ground.
	int land_material = 0;
	// A vehicle: the upward push of its springs in this frame's probe (the
	// ground material may be left from an earlier frame).
	float spring_lift = 0.0f;
	// A vehicle: the highest ground this frame's spring probes met, raised by
	// that spring's length (the step its wheels ride over); -infinity when
	// they met none.
	float spring_step_top = -INFINITY;
	// A vehicle: where it stood and which way its front and top pointed at
	// the start of this frame's physics.
	Vector3 frame_from_pos = {0, 0, 0};
	Vector3 frame_from_fvec = {0, 0, 0};
	Vector3 frame_from_uvec = {0, 0, 0};
	// Level time of its last jump, crouch or reload start.
	float last_action_time = 0.0f;
	// Above 0 once it left the liquid (a free-look camera keeps the jump speed here).
	float surfaced = 0.0f;
	// The class's speed and move mode before a nano shield changed them.
	float nano_saved_max_vel = 0.0f;
	String nano_saved_movemode;
	bool nano_shield = false;
	// The shield's effect, played while it lasts.
	KMesh *nano_shield_mesh = nullptr;

	// Effects.
	PtrArray thruster_meshes;
	PtrArray glares;
	KMesh *warmup_mesh = nullptr;
	KMesh *cockpit_mesh = nullptr;
	KMesh *respawn_mesh = nullptr;
	KMesh *helmet_mesh = nullptr;
	int mouth_point = -1;
	// The breath or drool emitter at the mouth point (null none).
	ParticleEmitter *mouth_emitter = nullptr;
	int muzzle_light = -1;
	// Its slot of the flame muzzle ring, -1 none.
	int flame_slot = -1;
	int glow_light = -1;
	uint8_t ambient[3] = {};

	// Vehicle.
	int num_seats = 0;
	EntitySeat seats[8];
	int jeep_gun_point = -1;
	// A vehicle's next splash may play once this has run out, and the impact
	// sound still playing (-1 none).
	Timestamp splash_timer;
	int impact_sound = -1;
	// A rider's position in its vehicle's frame when it got in.
	Vector3 entry_pos = {0, 0, 0};
	// The riot shield clutter it carries (-1 none) and two attached clutters.
	int riot_shield_handle = -1;
	int attached_clutter[2] = {-1, -1};

	uint32_t alt_mode_mask = 0;
	uint32_t silencer_mask = 0;
	// Seconds into the spine's blend toward its aim (or back out of it).
	float spine_blend_time = 0.0f;

	// A reload under way: its weapon (-1 none), the clip and pool it ends with,
	// and its clip-drop, zero-drain and done timers; the level time it started.
	int reload_weapon = -1;
	int reload_clip = 0;
	int reload_pool = 0;
	Timestamp reload_eject_timer;
	Timestamp reload_drain_timer;
	Timestamp reload_done_timer;
	float reload_start_time = 0.0f;
	// Plain shots left before the next tracer.
	int shot_counter = 0;
	// A driller: its bits' spin (radians) and spin speed (radians a second),
	// the timer that paces its carves while the bits bite, the drill sound
	// playing (-1 none) and the craters carved so far.
	float drill_spin_angle = 0.0f;
	float drill_spin_speed = 0.0f;
	Timestamp drill_timer;
	int drill_sound = -1;
	int drill_carves = 0;
	// Handgun spread grows with quick shots (1.0 to 5.0); the last shot's moment.
	float handgun_spread = 1.0f;
	Timestamp last_shot;

	// World positions of the collision spheres.
	Array<Vector3> sphere_world;
	void *burn = nullptr;

	// The object and event it is linked to: uids in the level file, handles once
	// the level starts (-1 none).
	int linked_object_uid = -1;
	int linked_event_uid = -1;
	int linked_object = -1;
	int linked_event = -1;
	// The entity it stands in for (a level's stand-in fighter); -1 none.
	int linked_entity = -1;
	NavNode *nav_node_a = nullptr;
	NavNode *nav_node_b = nullptr;
	// Velocity added by push regions, and its top speed while falling.
	Vector3 push_vel = {0, 0, 0};
	float fall_max_speed = 0.0f;

	Entity() = default;
	~Entity();
};

// Entity list: the first entity after the sentinel (null when empty), and the
// one after e (null at the end).
Entity *entity_first();
Entity *entity_next(const Entity *e);
int entity_count();

// Reads one class from the parser into the next free record: 0, or -1 at the
// table's end or when every record is taken.
int entity_parse_class(TableParser &tp);
// Reads the classes of an "entity.tbl" text from "#Entity Classes" on.
void entity_read_classes(TableParser &tp);
// Opens "entity.tbl" and reads it.
void entity_open_table();
// Frees every class read (an exit handler).
void entity_shutdown();
// "none" 0, "evasive" 1, "stand_ground" 2, "direct" 3, anything else 0.
int entity_attack_style_by_name(const char *name);
// The class of that whole name (case ignored), -1 when none.
int entity_class_by_name(const char *name);
// The definition index of the named state (is_state) or action of the class,
// for weapon type -1 or that weapon's own list; its file goes to out (may be null).
int entity_class_find_anim(String *out, int class_index, int weapon_type, const char *name, bool is_state);

// State 0..22 and action 0..44 by name (case ignored); -1 for none.
int entity_state_by_name(const char *name);
int entity_action_by_name(const char *name);

// Creates an entity of the class; null for a bad class or when the object
// cannot be made.
Entity *entity_new(int class_index, const char *name, int parent_handle, const Vector3 &pos, const Matrix3 &orient,
		   uint32_t create_flags, int mp_character);
// World positions of the entity's collision spheres.
void entity_update_collision_spheres(Entity *entity);
// The class mesh set-up, once per class.
void entity_class_setup_mesh_once(Entity *entity);
void entity_class_setup_mesh(Entity *entity);
void entity_setup_prop_points(Entity *entity);
// 0 done, -1 without a mesh.
int entity_class_resolve_prop_points(EntityClass *cls, KMesh *mesh, bool find_spine);
// It has a "crouch" or an "attack_crouch" state.
bool entity_can_crouch(const Entity *entity);

// The foley groups "Sub Hit" (looked up at start-up) and "helmet clatter"
// (looked up at the first level start); -1 when absent.
extern int entity_sub_hit_sound_group;
extern int entity_helmet_clatter_sound_group;
// Reads "entity.tbl" and starts the entity system: no classes, an empty
// entity list, the foley lookups; the shutdown runs at exit.
void entity_init();
// At a level start: the players' bodies stop shaking.
void entity_level_reset();
// Empties the per-frame list of the entities that died this frame (at most 10).
void entity_frame_list_clear();
// After a level load, for each entity with a mesh: its mesh, its class's
// explosion clip and the impact clips of its weapon in hand are paged in.
void entity_preload_level_assets();
// Finishes the entity put in place for a level: its climb region, its
// sounds forgotten, its thruster meshes and glares made again, the headlamp
// off when the local player's entity rides it.
void entity_post_level_load(Entity *entity);

// The entity of that handle, or null.
Entity *entity_from_handle(int handle);

// Whether the class at that index is a vehicle ("$Use:" vehicle); false
// outside the table.
bool entity_class_is_vehicle(int class_index);
// Switch the headlamp of the entity and of every host it rides: the headlamp
// bit, the class's on/off sound for a player's entity, its headlamp glares.
void entity_headlamp_on(Entity *entity);
void entity_headlamp_off(Entity *entity);
// Sets the entity's animations for the weapon it holds.
void entity_apply_weapon_animations(Entity *entity, int weapon_type);

// Move-mode and seat tests (false for null).
bool entity_is_climbing(const Entity *entity);
bool entity_is_run_or_climb(const Entity *entity);
bool entity_is_running(const Entity *entity);
bool entity_is_walking(const Entity *entity);
bool entity_is_falling(const Entity *entity);
bool entity_is_vehicle(const Entity *entity);
bool entity_is_on_ground_mode(const Entity *entity);
bool entity_is_flying(const Entity *entity);
bool entity_is_swimming(const Entity *entity);
// Its eye is under a liquid's surface.
bool entity_is_underwater(const Entity *entity);
// Class flags: "walk", "climb", "swim" or "sub", "holds_weapons", "crusher";
// "driller"; "apc", "driller" or "jeep".
bool entity_class_can_walk(const Entity *entity);
bool entity_class_can_climb(const Entity *entity);
bool entity_class_can_swim(const Entity *entity);
bool entity_class_holds_weapons(const Entity *entity);
bool entity_class_is_crusher(const Entity *entity);
bool entity_is_driller(const Entity *entity);
bool entity_is_ground_vehicle(const Entity *entity);
// The heading its body's nose points (radians from north towards east),
// whatever its wanted angles say.
float entity_body_heading(const Entity *entity);
// It sits in a vehicle (its host object is a vehicle entity).
bool entity_in_vehicle(const Entity *entity);
// It sits in a jeep's driver seat (0) or gunner seat (1).
bool entity_is_vehicle_driver(const Entity *entity);
bool entity_is_vehicle_gunner(const Entity *entity);
// The rider of the lowest occupied seat that still exists; -1 when empty.
int entity_first_rider(const Entity *vehicle);
// The rider gets out of its vehicle at the first of five free spots around it
// (a turret's rider where it is); false, with a click, when none is free.
bool entity_leave_vehicle(Entity *rider);
// Seats the rider (any object) on the vehicle's free seat at that mesh point
// (its host link, the vehicle's attach sound, the rider's motion stopped; the
// local player's body takes the seated move mode); false when no such seat is
// free.
bool entity_attach_rider(Entity *vehicle, int rider_handle, int seat_point);
// Frees the rider's seat and its host link, with the vehicle's detach sound
// when asked; false when the rider has no seat there.
bool entity_detach_rider(Entity *vehicle, int rider_handle, bool play_sound);
// For a jeep and a seat point other than -1: that seat holds a live entity;
// otherwise the vehicle's occupied bit.
bool entity_seat_occupied(const Entity *entity, int seat_point);
// Some rider carries object flag 0x2000.
bool entity_has_flagged_rider(const Entity *vehicle);
// A jeep whose gunner seat (1) holds a live object.
bool entity_jeep_has_gunner(const Entity *entity);
// It rides a turret (its host's use type is 4); it is a turret that carries
// the local player.
bool entity_on_turret(const Entity *entity);
bool entity_on_local_turret(const Entity *entity);
// The entity branch of the contact hook: splashes, touched objects, the APC's
// ram, the sub's scrape and the impact sound. 0 stop, 1 no bounce, 2 bounce.
int entity_vehicle_collision(Entity *entity);
// A vehicle hitting something hard enough, head on, sounds at the point.
void entity_vehicle_impact_sound(Entity *entity, const Vector3 &point);

// Crouch (crouched spheres, ground found again); stand up when the spheres
// can rise by the stand-up height + 0.1 (false, still crouched, when blocked).
void entity_crouch(Entity *entity);
bool entity_uncrouch(Entity *entity);
// Starts climbing the region ("climb" classes only).
void entity_grab_climb_region(Entity *entity, ClimbRegion *region);
// Back to the class's own move mode at run speed; false when a crouching
// entity has no room to stand up.
bool entity_restore_movemode(Entity *entity);
// Walk speed in the "run" mode, crouched or standing up.
void entity_set_walking(Entity *entity, bool crouched);
// The free-look camera mode (not in a vehicle, nor crouched under a ceiling).
void entity_set_freelook_mode(Entity *entity);
// "swim" (or "sub") for classes that can; others stay as they are.
void entity_enter_liquid_mode(Entity *entity);
// Jumps from the ground (or from the surface of a liquid); false when it may not.
bool entity_jump(Entity *entity);
// An AI in attack that would rather crouch.
bool entity_wants_attack_crouch(Entity *entity);
// A sphere of the physics radius swept down by distance from the position:
// the level's point and normal.
bool entity_probe_floor(Vector3 *point, Vector3 *normal, Entity *entity, float distance);
bool entity_in_airless_room(const Entity *entity);
// A crushing mover kills it.
void entity_squash(Entity *entity);
// The class's looping fly sound follows its speed.
void entity_update_move_sound(Entity *entity);
// After a fall: the landing sound, the carried velocity, the move mode again.
void entity_on_landing(Entity *entity);
// Speed mode: 0 walk, 1 run, 2 fast.
void entity_set_move_speed(Entity *entity, int speed_mode);
// Picks that skin of the entity's class.
void entity_set_skin(Entity *entity, const char *skin_name);
// Plays a state animation, blending over blend_seconds.
void entity_play_state(Entity *entity, int state_anim, float blend_seconds);
// The eye: at the position without an eye point, the mesh's eye point with
// "linked_eye", else the position plus the standing and crouched eye offsets
// blended by the crouch share of the states fading.
void entity_update_eye_position(Entity *entity);
// The state is the current one or the one fading in.
bool entity_in_state(const Entity *entity, int state);
// Plays an action (0..44) that has an animation, with its sound when asked;
// whether its animation has time left.
void entity_play_action(Entity *entity, int action, float weight, bool loop, bool with_sound);
bool entity_action_is_playing(const Entity *entity, int action);
// Its flinch action still plays (one that ended is forgotten).
bool entity_custom_action_playing(Entity *entity);
// For an entity with a character mesh: the first action slot (0..44) whose
// animation file, in its class's table, has that name (case ignored); -1.
int entity_action_slot_by_anim_name(const Entity *entity, const char *file);
// The level time of its latest turn, jump, crouch, reload start or shot.
float entity_last_action_time(const Entity *entity);
// It has a helmet mesh and has not lost the helmet.
bool entity_wears_helmet(const Entity *entity);
// Its class is "Ortlieb".
bool entity_is_ortlieb(const Entity *entity);
// The hit reaction: a flinch action, not while one waits, dying or firing.
void entity_flinch(Entity *entity);
// Restarts the idle timer (30 to 60 s); an idle AI now and then fidgets.
void entity_delay_idle(Entity *entity);
void entity_idle_fidget(Entity *entity);
// The animation state machine: the state the entity shows, the cross-fade,
// the mesh's state weights.
void entity_animate_states(Entity *entity);
void entity_choose_state(Entity *entity);
bool entity_in_attack_posture(const Entity *entity);
void entity_choose_attack_moves(Entity *entity, int *walk, int *run);
// Spine aim: the switch for every entity (on) and the adjustment in degrees
// (multiplayer characters); whether this entity aims its spine; the blend
// (in or out over 0.75 s) onto the two spine bones, returning its weight.
extern bool entity_spine_aim_enabled;
extern float entity_spine_adjustment;
bool entity_spine_aim_wanted(const Entity *entity);
float entity_spine_aim(Entity *entity, KMesh *mesh, bool aiming_in);
// The spine bones go back to the animation (their aim blends end).
void entity_release_spine(Entity *entity);
// Sounds tied to movement: a vehicle's engine revs, the move sound's volume,
// speech.
void entity_update_engine_sound(Entity *entity);
void entity_update_movement_sound(Entity *entity);
void entity_update_speech(Entity *entity);

// Lookups and tests (false or null for a null entity).
Entity *entity_find_by_uid(int uid);
int entity_handle_by_name(const char *name);
bool entity_is_player(const Entity *entity);
bool entity_is_remote_player_entity(const Entity *entity);
bool entity_is_player_driven(const Entity *entity);
bool entity_is_sentient(const Entity *entity);
bool entity_is_mp_humanoid_ai(const Entity *entity);
// On a multiplayer client, a being that the server moves (a bot): its pose
// comes from its received-state history, not from its own physics.
void entity_follow_net_history(Entity *entity);
bool entity_is_carrying_corpse(const Entity *entity);
bool entity_headlamp_is_on(const Entity *entity);
bool entity_is_speaking(const Entity *entity);
// The entity says the sound at its eye (the previous line stops); a character
// mesh moves its lips for the sound's length unless no_lip_sync or a
// split-screen game. The handle; -1 for sound -1 or a dying entity.
int entity_speak(Entity *entity, int sound, bool no_lip_sync);
void entity_stop_speaking(Entity *entity);
// A carried corpse goes (flagged for deletion), the carrier runs again and its
// corpse check waits 500 ms.
void entity_delete_carried_corpse(Entity *entity);
// The entities whose voice plays this frame, noted by the move pass (at most
// ENTITY_MAX_SPEAKING; the list starts over each frame).
constexpr int ENTITY_MAX_SPEAKING = 10;
void entity_note_speaking(Entity *entity);
int entity_speaking_count();
Entity *entity_speaking(int index);
// The pulsing light of a body with a power-up or an enemy flag in a
// multiplayer game (the previous frame's light is let go first).
void entity_update_glow(Entity *entity);
// Mesh kind of the first class with that mesh file; 0 when none.
int entity_mesh_kind_by_file(const char *file);
// Detail level of the view distance for the class; -1 for a bad class.
int entity_class_lod_for_distance(const Vector3 &view, int class_index);
// World position of the muzzle (a bad index is muzzle 0): 0, or -1 and the
// entity's position when the class has none or the entity no mesh.
int entity_primary_muzzle_position(Entity *entity, int index, Vector3 *out);
int entity_secondary_muzzle_position(Entity *entity, int index, Vector3 *out);

// A weapon starts firing (not while reloading): its firing byte, the
// alternate-fire bit, how long the AI holds the trigger, the start and loop
// sounds (a fighter's loop waits for the weapon's start delay), the riot
// stick's swing and the flame's muzzle effect.
void entity_start_firing(int entity_handle, int weapon_type, bool alternate);
// Stops that weapon's firing with its loop sound.
void entity_stop_firing(int entity_handle, int weapon_type);
// True while that weapon fires.
bool entity_weapon_is_firing(int entity_handle, int weapon_type);

// The entity dies (the local player's entity also starts the red flash and the
// death popup timers and turns the scope off); the rest of dying is in
// entity_damage.
void entity_die(Entity *entity);

// Its own part of deletion: releases what its record holds on the heap.
void entity_delete(Entity *entity);
// Its per-frame update in the object pass, and its move after the physics.
void entity_frame(Entity *entity);
void entity_move(Entity *entity);
// Draws it for the player whose view is drawn (the render list calls back
// through obj_render; entity_render.cpp): its body, the weapons in its hands
// and its attachments.
void entity_render(Entity *entity);
// Loads the bitmaps entity drawing uses (eye lights, power-up overlays, glow
// gradient); entity_init calls it. entity_render_bitmap answers a handle
// (-2 before loading).
enum class EntityRenderBitmap { RedEyeLight, GreenEyeLight, DamageOverlay, InvulnerableOverlay, GlowGradient };
void entity_render_load_bitmaps();
int entity_render_bitmap(EntityRenderBitmap which);
// The detail level a character mesh is drawn at: the number of its class's
// LOD distances that the view-scaled distance reaches; -1 (by the mesh's own
// distances) for a class without them, a mesh that is no character, or
// during a cutscene.
int entity_render_lod(const Entity *entity);
// The weapon models in its hands.
void entity_render_weapons(Entity *entity);
// Thrusters, warm-up, eye light, helmet, jeep gun, nano shield and respawn effect.
void entity_render_attachments(Entity *entity);
// Whether the viewer sees the entity at all (the skip rules of entity_render).
bool entity_render_skipped(const Entity *entity, const Player *viewer);
// The eye light of a turret or camera: its bitmap (-1 none) and size.
int entity_eye_light(const Entity *entity, float *size);
// The jeeps' shared mounted-gun mesh (null until a jeep made it).
KMesh *entity_jeep_gun_mesh();
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int entity_on_collide(Entity *entity);
void entity_start_falling(Entity *entity);
// Water handling after its room was found again.
void entity_check_water(Entity *entity);
// Carries entities standing on moving ground along.
void entity_ride_moving_ground();
// Releases its effect meshes (a persistent entity at level unload).
void entity_free_effect_meshes(Entity *entity);
// While its muzzle-flash timer runs: the glare type and the muzzle's pose.
bool entity_muzzle_flash(Entity *entity, int *glare_type, Vector3 *pos, Matrix3 *orient);
// Releases the shared mounted-gun mesh.
void entity_free_jeep_gun_mesh();

// Stops every action the mesh plays.
void entity_stop_all_actions(Entity *entity);
// Drops the weapon in hand as an item on the floor below it; the item made,
// or null (a grenade, an empty weapon, no item class gives it, no floor).
// Alive, the entity gives the weapon up; at death it falls from the hand.
Object *entity_drop_weapon(Entity *entity, bool at_death);
