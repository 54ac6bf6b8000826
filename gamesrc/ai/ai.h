#pragma once
// The AI: modes, targets, combat and paths. (Least form until the AI lands: the
// record holds what entity creation sets, and no navigation node exists.)
#include <cstdint>

#include "gamesrc/gameplay/control_input.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"

struct Entity;
struct NavNode;
struct Object;

constexpr int AI_AMMO_TYPES = 32;
// AI flag: the head of an auto turret (fires only when its base is ready).
constexpr uint32_t AIF_TURRET_HEAD = 1u << 20;
constexpr int AI_WEAPON_SLOTS = 64;

// AI flag bits (AiInfo::flags).
constexpr uint32_t AIF_READY = 1u << 0;
constexpr uint32_t AIF_TO_READY = 1u << 1;
constexpr uint32_t AIF_TO_IDLE = 1u << 2;
constexpr uint32_t AIF_RUN = 1u << 3;
constexpr uint32_t AIF_ALT_FIRE = 1u << 13;
constexpr uint32_t AIF_CROUCH = 1u << 14;

// The path an AI follows. (Least form: what the entity's moves read; nothing
// plans a path yet, so it stays empty.)
struct AiPath {
	// Path points held (0: no path).
	int count = 0;
	// The mover the path waits for (-1 none).
	int wait_mover = -1;
	// Whether the last steering found a point, and that point.
	uint8_t steering_valid = 0;
	Vector3 steering_point = {0, 0, 0};
};

// The AI record inside every entity. It starts with the motion record
// (rot_input, move_input, direct_turn, pending_turn_x/y) that the player
// controls or the AI fill and the entity physics reads. (Least form: the
// weapon inventory and the timers creation starts.)
struct AiInfo : ControlInput {
	Entity *entity = nullptr;
	// Current primary and secondary weapon types; -1 none.
	int weapon = -1;
	int secondary_weapon = -1;
	int ammo[AI_AMMO_TYPES] = {};
	int clip[AI_WEAPON_SLOTS] = {};
	uint8_t has_weapon[AI_WEAPON_SLOTS] = {};
	uint8_t weapon_firing[AI_WEAPON_SLOTS] = {};
	Timestamp fire_wait;
	Timestamp alt_fire_wait;
	Timestamp speech_hold;
	// How long a continuous weapon keeps firing once started.
	Timestamp hold_fire_time;
	// The two melee-hit (delayed shot) timers, the burst timer and shots left.
	Timestamp delayed_shot[2];
	Timestamp burst_timer;
	int burst_shots_left = 0;
	// The same for the secondary weapon.
	Timestamp alt_burst_timer;
	int alt_burst_shots_left = 0;
	// The muzzle the next primary and secondary shot leave from.
	int muzzle = 0;
	int alt_muzzle = 0;
	// Level time of the last shot, seconds.
	float last_fire_time = 0.0f;
	Timestamp scan_time;
	Timestamp chatter_time;
	// The point the AI aims at and when it was last moved.
	Vector3 look_pos = {0, 0, 0};
	Timestamp look_timer;
	int mode = 0;
	int default_mode = 2;
	int submode = 0;
	int target = -1;
	int look_target = -1;
	int shoot_target = -1;
	int attack_style = 0;
	int slow_reposition = 0;
	Timestamp reposition_toggle_time;
	Timestamp repath_time;
	Timestamp attack_submode_time;
	Timestamp dodge_check_time;
	AiPath path;
	// The wished movement in world axes the mode builds each frame.
	Vector3 wish_move = {0, 0, 0};
	// The target's position and its eye point are in clear view.
	uint8_t target_visible = 0;
	uint8_t target_eye_visible = 0;
	// In cover: 1 crouched, 2 standing.
	int cover_kind = 0;
	float move_radius = 0.0f;
	float height = 0.0f;
	float heal_pool = 200.0f;
	int carried_corpse = -1;
	int waypoint_list = -1;
	// The list's mode (Loop or Ping Pong) as the level gave it.
	int waypoint_mode = 0;
	int vehicle_uid = -1;
	int default_submode = 0;
	// 1: range_override_value replaces the weapon's range.
	uint8_t range_override = 0;
	float range_override_value = 15.0f;
	// The six integers a placed entity's record gives its AI (A to F in file
	// order); -1 where the file has none, A to C default 0.
	int placed_params[6] = {0, 0, 0, -1, -1, -1};
	// The state animation the level gave (-1 none).
	int state_anim = -1;
	uint32_t flags = 0;
};

// AI flag bits the level data sets.
constexpr uint32_t AIF_PLAYERS_ONLY = 1u << 7;
constexpr uint32_t AIF_MUST_DRAW = 1u << 8;
constexpr uint32_t AIF_STUBBORN = 1u << 11;
constexpr uint32_t AIF_BLIND_FIRE = 1u << 12;
constexpr uint32_t AIF_DRAW_HOLD = 1u << 9;

// Starts the record of the entity with that handle (player: a player's
// entity); false when the handle is not an entity.
bool ai_info_init(AiInfo *ai, int entity_handle, bool player);
// Gives the weapon type to the entity (owned, clip full).
void ai_give_weapon(AiInfo *ai, int weapon_type);
// The entity no longer owns the weapon type (its ammunition stays).
void ai_remove_weapon(AiInfo *ai, int weapon_type);
// Takes the weapon type with its clip and the pool of its ammunition type;
// the ammunition type (-1 none).
int ai_take_weapon(AiInfo *ai, int weapon_type);
// Its primary weapon is a melee weapon and it has no secondary.
bool ai_uses_melee_weapon(const AiInfo *ai);
// Stores the mode to go back to and its submode (mode 5 forces submode 4).
void ai_set_default_mode(AiInfo *ai, int mode, int submode);
// Switches to the default mode and submode.
void ai_restore_default_mode(AiInfo *ai);
// The entity starts with its weapon away: it must draw it and hold.
void ai_set_scripted_alert(AiInfo *ai);

// Starts the AI system.
void ai_init();
void ai_level_reset();
// Stops every entity's firing, zeroes their wished velocity and pauses the AI
// until ai_unpause.
void ai_pause_all();
void ai_unpause();
// Seats the entity of this AI record in its linked vehicle or turret.
void ai_board_start_vehicle(AiInfo *ai);
// The navigation node of the position (node_a), or the pair it lies between
// (node_a, node_b); returns node_a, null when there is none.
NavNode *ai_find_path_node(const Vector3 *pos, float radius, float height, bool ground, NavNode **node_a,
			   NavNode **node_b, int options);

// The AI's step of the frame for its entity (least form: it wishes nothing).
void ai_frame(AiInfo *ai);
// The AI's current mode (0 when none), and whether it follows a path now.
int ai_get_mode(const AiInfo *ai);
bool ai_following_path(const AiInfo *ai);
// The AI forgets the target it remembers (null: nothing).
void ai_forget_target(AiInfo *ai);

// Listeners within radius of pos hear a noise the entity made. (Least form:
// nobody hears it yet.)
void ai_alert_by_noise(int entity_handle, const Vector3 &pos, float radius, bool loud);

// Whether b is alive, the two stand within their radii added together plus
// 2.5, and each faces the other (the dot product of its forward direction and
// the direction to the other at least 0.3): the use key's reach.
bool ai_entities_face_each_other(const Entity *a, const Entity *b);
// Where the AI looks (its aim point) and when that was last set.
// (Least forms until AI perception lands.)
void ai_set_look_position(AiInfo *ai, const Vector3 &pos);
// A projectile aimed at the player missed it: the AI notices.
void ai_notice_projectile(Object *target, Object *projectile);

// Reactions and modes that other subsystems start. (Least forms until the AI
// lands: each is reported through gameplay_trace by its name; ai_set_target
// remembers the target.)
// The entity was hit by attacker (a handle or -1) for damage; stuck: a shot
// stuck in it.
void ai_react_to_hit(AiInfo *ai, int attacker, float damage, int stuck);
// Mode 7: takes cover from the target for the seconds.
void ai_flee_from_target(AiInfo *ai, int target, float seconds);
// Mode 17: runs about in panic for the seconds (restart: even when already in it).
void ai_panic(AiInfo *ai, float seconds, int restart);
void ai_set_target(AiInfo *ai, int handle);
void ai_start_attack(AiInfo *ai);
// A rider leaves its vehicle (mode 13).
void ai_leave_vehicle(AiInfo *ai);

// Turns the entity toward the point: its rotation velocity about y (yaw) and x
// (pitch) is 30 times the angle still to go, capped at the class's
// "$Max Rot Vel:". Returns the angle still to go (|yaw| + |pitch|, radians);
// 0 without a turn rate or when the point is where the entity looks from.
float ai_turn_toward(Entity *entity, const Vector3 &point);
// Queued burst shots: at most one primary and one secondary a frame, each when
// its burst timer has run out, then the timer waits the weapon's burst delay.
void ai_fire_bursts(AiInfo *ai);
// The melee hits and impact-delayed throws whose timers ran out. Nothing for a
// player's entity (its player makes its own). (Least form until the AI's
// combat lands: the AI's own delayed shots are not made yet.)
void ai_fire_delayed_shots(AiInfo *ai);
