#pragma once
// The AI: the record every entity carries, the mode machine that runs it once a
// frame, what it perceives and how it reacts (ai_perception.cpp), and the paths
// it follows over the level's navigation graph (ai_path.cpp), how it fights
// (ai_combat.cpp), the modes it lives in on its own (ai_modes.cpp) and those
// that orders, posts and alarms give it (ai_stations.cpp).
#include <cstdint>

#include "g_solid/gsolid.h"
#include "gamesrc/gameplay/control_input.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/math/vector.h"
#include "ksdk/os/ptrarray.h"

struct Entity;
struct Object;

constexpr int AI_AMMO_TYPES = 32;
constexpr int AI_WEAPON_SLOTS = 64;
constexpr int AI_PATH_POINTS = 4;

// Attitude classes (the object's friendliness).
constexpr int AI_UNFRIENDLY = 0;
constexpr int AI_NEUTRAL = 1;
constexpr int AI_FRIENDLY = 2;
constexpr int AI_HOSTILE_ALL = 3;
// Who is an enemy (1) of whom: row = the looker's friendliness, column = the
// other's.
extern const uint8_t AI_ATTITUDE[4][4];

// The modes (the level scripts name them by number).
enum AiMode {
	AI_MODE_NONE = 0,
	AI_MODE_INACTIVE = 1,
	AI_MODE_IDLE = 2,
	AI_MODE_ATTACK = 3,
	AI_MODE_WAYPOINTS = 4,
	AI_MODE_COLLECT = 5,
	AI_MODE_INVESTIGATE = 6,
	AI_MODE_FLEE = 7,
	AI_MODE_LOOK_AT = 8,
	AI_MODE_SHOOT_AT = 9,
	AI_MODE_GO_TO_PLAYER = 10,
	AI_MODE_TURRET = 11,
	AI_MODE_AMBUSH = 12,
	AI_MODE_RIDER = 13,
	AI_MODE_MEDIC = 14,
	AI_MODE_WATCH = 15,
	AI_MODE_RUN_TO_ALARM = 16,
	AI_MODE_PANIC = 17,
	AI_MODE_COUNT
};
// Submodes the machine and the paths use.
constexpr int AI_SUB_NONE = 0;
constexpr int AI_SUB_PATH = 1;
constexpr int AI_SUB_CLOSE_IN = 3;
constexpr int AI_SUB_DROP = 7;
constexpr int AI_SUB_HIT_ALARM = 10;
constexpr int AI_SUB_EVADE = 11;
constexpr int AI_SUB_REPATH = 12;

// Reaction delay (ms) by game difficulty 0..3: the spacing of enemy scans.
extern const int AI_REACTION_DELAY[4];

// AI flag bits (AiInfo::flags). Saved whole with the entity: the bit values are
// part of the save format.
constexpr uint32_t AIF_READY = 1u << 0;
constexpr uint32_t AIF_TO_READY = 1u << 1;
constexpr uint32_t AIF_TO_IDLE = 1u << 2;
constexpr uint32_t AIF_RUN = 1u << 3;
constexpr uint32_t AIF_PICKING_UP = 1u << 4;
constexpr uint32_t AIF_DROPPING = 1u << 5;
constexpr uint32_t AIF_PLAYERS_ONLY = 1u << 7;
constexpr uint32_t AIF_MUST_DRAW = 1u << 8;
constexpr uint32_t AIF_DRAW_HOLD = 1u << 9;
constexpr uint32_t AIF_SWEEP_BACK = 1u << 10;
constexpr uint32_t AIF_STUBBORN = 1u << 11;
constexpr uint32_t AIF_BLIND_FIRE = 1u << 12;
constexpr uint32_t AIF_ALT_FIRE = 1u << 13;
constexpr uint32_t AIF_CROUCH = 1u << 14;
constexpr uint32_t AIF_HOLD_FIRE = 1u << 15;
constexpr uint32_t AIF_DISGUISED = 1u << 16;
constexpr uint32_t AIF_ALERTED = 1u << 17;
constexpr uint32_t AIF_RAY_FROM_POS = 1u << 18;
constexpr uint32_t AIF_TURRET_HEAD = 1u << 20;
constexpr uint32_t AIF_ALARM_HIT = 1u << 21;
constexpr uint32_t AIF_NO_SHOUT = 1u << 22;
constexpr uint32_t AIF_BOT_BUSY = 1u << 23;
constexpr uint32_t AIF_BOT_JUMP = 1u << 24;
constexpr uint32_t AIF_BOT_TO_SPOT = 1u << 25;
constexpr uint32_t AIF_BOT_SPARE = 1u << 26;
constexpr uint32_t AIF_BOT_CLOSE = 1u << 27;
constexpr uint32_t AIF_GOTO_PLAYER = 1u << 28;
constexpr uint32_t AIF_TURRET_BASE = 1u << 29;
constexpr uint32_t AIF_SCRIPTED = 1u << 30;
constexpr uint32_t AIF_BOT_FLAGS = AIF_BOT_BUSY | AIF_BOT_JUMP | AIF_BOT_TO_SPOT | AIF_BOT_SPARE | AIF_BOT_CLOSE;

// Waypoint list flags (AiPath::list_flags).
constexpr int AI_LIST_LOOP = 1;
constexpr int AI_LIST_PING_PONG = 2;
constexpr int AI_LIST_WRAP_ONCE = 4;

// The path an AI follows: at most four points, nav nodes of the level or the
// record's own start and goal points (shaped like nav nodes so that the search
// can link them in); planned again at its end.
struct AiPath {
	int count = 0;
	NavNode *points[AI_PATH_POINTS] = {};
	// The point just passed and the one steered to (-1 without a path).
	int current = -1;
	int next_point = -1;
	NavNode start_point;
	NavNode goal_point;
	// Where the last path ended: the node(s) the next search starts from.
	NavNode *from_node = nullptr;
	NavNode *from_node2 = nullptr;
	// The waypoint list followed, the waypoint reached next, the direction and
	// the list's loop flags (AI_LIST_*).
	int list = -1;
	int list_index = 0;
	int reverse = 0;
	int list_flags = 0;
	int owner = -1;
	// A pause at a waypoint, the point faced meanwhile (zero: none), and a
	// mover to wait for (-1 none).
	Timestamp pause_time;
	Vector3 pause_look = {0, 0, 0};
	int wait_mover = -1;
	// Carried by the entity's save record only.
	int spare_word = 0;
	// The eye when the path started (saved, not read).
	Vector3 start_eye = {0, 0, 0};
	// Sideways offset in [-0.5, 0.5] that spreads entities on the same nodes.
	float lateral = 0.0f;
	// 1 while heading for the next point itself; 0 from arriving at a point
	// until leaving its cylinder.
	uint8_t heading_next = 1;
	Vector3 goal = {0, 0, 0};
	// The last steering found a point, and that point.
	uint8_t steering_valid = 0;
	Vector3 steering_point = {0, 0, 0};
};

// The AI record inside every entity. It starts with the motion record
// (rot_input, move_input, direct_turn, pending_turn_x/y) that the player
// controls or the AI fill and the entity physics reads; player entities use
// the record for their weapon inventory too.
struct AiInfo : ControlInput {
	Entity *entity = nullptr;
	// Current primary and secondary weapon types; -1 none.
	int weapon = -1;
	int secondary_weapon = -1;
	int ammo[AI_AMMO_TYPES] = {};
	int clip[AI_WEAPON_SLOTS] = {};
	uint8_t has_weapon[AI_WEAPON_SLOTS] = {};
	uint8_t weapon_firing[AI_WEAPON_SLOTS] = {};
	// Everyone who was target while attacking or fleeing (handles).
	Array<int> attackers;
	Timestamp fire_wait;
	Timestamp alt_fire_wait;
	// The two melee-hit (delayed shot) timers.
	Timestamp delayed_shot[2];
	uint8_t player_fire_latch = 0;
	Timestamp stop_fire_time;
	Timestamp repath_time;
	Timestamp attack_submode_time;
	Timestamp lost_sight_time;
	Timestamp ambush_time;
	Vector3 spare_vector = {0, 0, 0};
	// In cover: 1 crouched, 2 standing.
	int cover_kind = 0;
	Timestamp flee_time;
	Timestamp panic_time;
	Timestamp carry_action_time;
	// Queued primary shots and their spacing; the same for the secondary.
	Timestamp burst_time;
	int burst_shots = 0;
	Timestamp alt_burst_time;
	int alt_burst_shots = 0;
	// The muzzle the next secondary and primary shot leave from.
	int alt_muzzle = 0;
	int muzzle = 0;
	Timestamp draw_time;
	Timestamp draw_hold_time;
	int enabled = 1;
	// Current mode (AI_MODE_*; 0: the default mode on the next frame).
	int mode = 0;
	int default_mode = AI_MODE_IDLE;
	// Whole seconds of game time when the mode was set.
	int mode_start = 0;
	int mode_param1 = 0;
	int mode_param2 = 0;
	Timestamp sight_check_time;
	// Game time (s) when the target was last seen or acquired.
	float last_seen = 0.0f;
	// The target's position and its eye point are in clear view; a team-mate
	// stands in the line of fire.
	uint8_t target_visible = 0;
	uint8_t target_eye_visible = 0;
	uint8_t friend_in_line = 0;
	Timestamp turret_fire_time;
	Timestamp turret_lost_time;
	Timestamp turret_sweep_time;
	int sweep_left = 0;
	int sweep_right = 0;
	int submode = 0;
	int default_submode = 0;
	int submode_start = 0;
	int target = -1;
	// Aim reference: the target's position when acquired, moved by
	// ai_set_look_position; and when it was set.
	Vector3 target_pos = {0, 0, 0};
	Timestamp target_time;
	int look_target = -1;
	int shoot_target = -1;
	// The reaction tick: enemy scans run when it has elapsed.
	Timestamp scan_time;
	Timestamp danger_scan_time;
	int reserved_handle = -1;
	AiPath path;
	Timestamp collect_scan_time;
	Vector3 drop_point = {0, 0, 0};
	// "$Attack Style:" 0 none, 1 evasive, 2 stand_ground, 3 direct.
	int attack_style = 0;
	// No firing while a shout plays.
	Timestamp speech_hold;
	// The waypoint list restarted when the default mode is 4 (-1 none), and its
	// loop flags (AI_LIST_*).
	int waypoint_list = -1;
	int waypoint_list_flags = 0;
	int vehicle_uid = -1;
	Timestamp hold_fire_time;
	Timestamp corpse_check_time;
	int carried_corpse = -1;
	// The carrier's weapon was already away when it picked the corpse up.
	uint8_t holstered_before_carry = 0;
	float heal_pool = 200.0f;
	Timestamp heal_time;
	int leader = -1;
	int alarm_event = -1;
	Timestamp spare_time;
	Timestamp cower_time;
	Timestamp chatter_time;
	Timestamp resume_time;
	Timestamp loiter_time;
	Timestamp speech_repeat_time;
	// While set, the entity turns to look_point.
	Timestamp look_time;
	Vector3 look_point = {0, 0, 0};
	Timestamp dodge_check_time;
	Timestamp reposition_toggle_time;
	// The wished movement in world axes the mode builds each frame.
	Vector3 wish_move = {0, 0, 0};
	// Game time (s) of the last turn above 0.01 rad and of the last jump,
	// crouch or reload; level time (s) of the last shot.
	float last_turn_time = 0.0f;
	float last_action_time = 0.0f;
	float last_fire_time = 0.0f;
	int slow_reposition = 0;
	float move_radius = 0.0f;
	float height = 0.0f;
	// 1: range_override_value replaces the weapon's range.
	uint8_t range_override = 0;
	float range_override_value = 15.0f;
	uint32_t flags = 0;
	// What the level's placement record gives beyond the AI's own fields: its
	// six integers (A to F in file order; -1 where the file has none, A to C
	// default 0) and the state animation (-1 none).
	int placed_params[6] = {0, 0, 0, -1, -1, -1};
	int state_anim = -1;
	// A bot's row of weapon preferences (read clamped to 0..15). Nothing in
	// the multiplayer code hands bots a row of their own, so every bot keeps
	// row 0.
	int bot_row = 0;
};

// ---- The record and the machine ----

// Starts the AI system.
void ai_init();
// Level start: the shout pause and the noise throttle have elapsed, the fight
// talk pause is unset.
void ai_level_reset();
// Starts the record of the entity with that handle (player: a player's
// entity); false when the handle is not an entity.
bool ai_info_init(AiInfo *ai, int entity_handle, bool player);
// The entity is deleted: its path is reset and its attackers forgotten.
void ai_info_clear(AiInfo *ai);
// The AI's step of the frame for its entity (skipped for one marked for
// deletion), and the machine itself.
void ai_frame(AiInfo *ai);
void ai_do_frame(AiInfo *ai);
// Mode changes go through here: mode, its start (whole seconds), its two
// parameters (kept, not read). In a multiplayer or split-screen game the bot
// flags are cleared and idle becomes attack.
void ai_set_mode(AiInfo *ai, int mode, int param1 = 0, int param2 = 0);
void ai_set_submode(AiInfo *ai, int submode);
// Stores the mode to go back to and its submode (mode 5 forces submode 4).
void ai_set_default_mode(AiInfo *ai, int mode, int submode);
// Back to the default mode (a waypoint default restarts its list; without a
// usable list the entity idles).
void ai_restore_default_mode(AiInfo *ai);
void ai_set_enabled(AiInfo *ai, int value);
// Every entity stops firing and turning, and the AI rests until ai_unpause.
void ai_pause_all();
void ai_unpause();
bool ai_is_paused();
// Zeroes the wished movement and rotation and the pending direct turns.
void ai_clear_inputs(AiInfo *ai);
// The AI's current mode (0 when none), and whether it follows a path now.
int ai_get_mode(const AiInfo *ai);
bool ai_following_path(const AiInfo *ai);
// Processor cycles spent in the AI since start-up (a performance statistic).
uint64_t ai_cycles_spent();

// ---- Inventory ----

// Gives the weapon type to the entity; nothing when it owns it already. With
// a clip: rounds -1 fills the clip, else the clip takes min(rounds, clip size)
// and the pool the rest (within the type's maximum). Without a clip the pool
// gains rounds (so -1 takes one away).
void ai_give_weapon(AiInfo *ai, int weapon_type, int rounds = -1);
bool ai_has_weapon(const AiInfo *ai, int weapon_type);
// The entity no longer owns the weapon type (its ammunition stays).
void ai_remove_weapon(AiInfo *ai, int weapon_type);
// Takes the weapon type with its clip and the pool of its ammunition type;
// the ammunition type (-1 none).
int ai_take_weapon(AiInfo *ai, int weapon_type);
// Its primary weapon is a melee weapon and it has no secondary.
bool ai_uses_melee_weapon(const AiInfo *ai);
// It has a primary or a secondary weapon (a stationary entity answers for its
// first rider).
bool ai_has_any_weapon(const AiInfo *ai);
// The primary's or the secondary's attack range (range_override_value when
// set; 0.5, a fist's reach, without that weapon).
float ai_weapon_range_of(const AiInfo *ai, bool primary);
// The larger of its weapons' ranges; an unarmed stationary entity answers with
// its first rider's (asked once: riders of riders are not followed).
float ai_weapon_range(const AiInfo *ai);
// The target is seen (or fired at blind) and within the primary's range.
bool ai_target_in_range(const AiInfo *ai);
// The entity starts with its weapon away: it must draw it and hold.
void ai_set_scripted_alert(AiInfo *ai);
bool ai_is_ready(const AiInfo *ai);
void ai_set_ready(AiInfo *ai);
void ai_clear_ready(AiInfo *ai);
// The draw animation still plays.
bool ai_is_drawing(const AiInfo *ai);
bool ai_must_draw(const AiInfo *ai);
// The weapon is shown (the draw's hold is over).
bool ai_not_draw_hold(const AiInfo *ai);

// ---- Perception, targets and reactions ----

// The attitude of the entity toward the other, or whether the other is among
// its attackers.
bool ai_is_enemy(Entity *entity, const Entity *other);
bool ai_in_view_cone(const Entity *entity, const Object *other);
// The nearest enemy the entity sees within range; -1 none.
int ai_find_enemy(Entity *entity, float range);
// Sight of the target: target_visible, target_eye_visible, friend_in_line,
// last_seen.
void ai_update_sight(AiInfo *ai, Object *target);
bool ai_should_scan(const AiInfo *ai);
// The scan of the idle modes, on the reaction tick.
void ai_scan_for_enemies(AiInfo *ai);
void ai_set_target(AiInfo *ai, int handle);
// The AI forgets its target.
void ai_forget_target(AiInfo *ai);
// Moves the aim reference (the projectile code moves it to where a player was
// hit) and restarts its clock.
void ai_set_look_position(AiInfo *ai, const Vector3 &pos);
// The entity was hit by attacker (a handle or -1) for damage; stuck: a shot
// stuck in it.
void ai_react_to_hit(AiInfo *ai, int attacker, float damage, int stuck);
// Listeners near pos hear a noise the source made.
void ai_alert_by_noise(int source_handle, const Vector3 &pos, float radius, bool loud);
// The player's use key on the entity.
void ai_react_to_use(AiInfo *ai, int user_handle);
// Whether b is a sentient living neutral or friendly entity, the two stand
// within their radii added together plus 2.5, and each faces the other (the
// dot product of its forward direction and the direction to the other at
// least 0.3): the use key's reach.
bool ai_entities_face_each_other(const Entity *a, const Entity *b);
// The number of entities whose target is the handle.
int ai_count_attackers(int handle);
// The target's position (raised for flyers); false without a target.
bool ai_target_position(const AiInfo *ai, Vector3 *out);
// The point to aim at on the target.
void ai_aim_point(const AiInfo *ai, const Object *target, Vector3 *out);
bool ai_idle_action_playing(const Entity *entity);
void ai_stop_idle_action(Entity *entity);
bool ai_special_anim_playing(const Entity *entity);
void ai_stop_idle_animation(Entity *entity);
// The throttled scans the machine runs each frame.
void ai_danger_scan(AiInfo *ai);
void ai_corpse_check(AiInfo *ai);
void ai_coward_scan(AiInfo *ai);
void ai_idle_chatter(AiInfo *ai);
void ai_loiter_talk(AiInfo *ai);
void ai_fight_talk(AiInfo *ai);
// A projectile hit or missed a player: a bot whose target did not fire it
// may dodge (a jump), with probability 1/(8 - difficulty).
void ai_notice_projectile(Object *target, Object *projectile);

// ---- Paths and steering ----

void ai_path_reset(AiPath *path);
// A path to the position; false (path untouched) when none.
bool ai_path_to(int entity_handle, const Vector3 &goal);
bool ai_path_to_waypoint(int entity_handle);
bool ai_path_to_cover(int entity_handle, const Vector3 &threat);
bool ai_path_random(int entity_handle);
// The node (or linked pair) containing the position: true when inside or
// touching one; else false with the nearest node that sees the position (or
// null) in node.
bool ai_find_path_node(const Vector3 &pos, float radius, float height, bool walker, NavNode **node, NavNode **node2,
		       bool any_distance);
// The entity finds the navigation point it stands in again (a moved being
// too); later searches start from there.
void ai_refind_path_node(Entity *entity);
// One frame of following: 0, -1 (no path or no owner) or -2 (blocked).
int ai_path_follow(AiPath *path);
bool ai_path_steer(AiPath *path, Vector3 *out);
int ai_path_advance(AiPath *path);
void ai_path_end(AiInfo *ai);
void ai_waypoint_reached(AiInfo *ai);
// The waypoint after index in a list of count by the loop flags: loop and
// wrap-once (which clears itself) go round, ping-pong turns back; else the
// index runs past the end.
int ai_waypoint_step(int index, int count, int *reverse, int *list_flags);
bool ai_follow_list(AiInfo *ai, int list, int flags);
// Turns the entity toward the point: its rotation velocity about y (yaw) and x
// (pitch) is 30 times the angle still to go, capped at the class's
// "$Max Rot Vel:". Returns the angle still to go (|yaw| + |pitch|, radians);
// 0 without a turn rate or when the point is where the entity looks from.
float ai_turn_toward(Entity *entity, const Vector3 &point);
void ai_add_move(AiInfo *ai, const Vector3 &direction, float factor);
// The scripted Goto: 0, or -1 when no path was found.
int ai_goto_position(int entity_handle, const Vector3 &pos, bool run, bool target_player_at_end, bool scripted);
// Starts a path to the position: modes 3 and 10 keep their mode (submode 1),
// others go to mode 4. False when the entity cannot move or no path is found.
bool ai_move_to_position(AiInfo *ai, const Vector3 &pos);

// ---- Combat ----

// Enters or refreshes the attack mode: submode 3 (melee), 2 (stand and fire)
// or 1 (a path toward a far target); out of range it may evade at once.
void ai_start_attack(AiInfo *ai);
// The target is far (beyond the weapon's range, 1.5 times it while standing)
// or has been out of sight a while.
bool ai_should_close_in(AiInfo *ai);
// The attack mode's frame, its movement, and the evade's start and end.
void ai_attack(AiInfo *ai);
void ai_attack_move(AiInfo *ai);
void ai_evade_start(AiInfo *ai);
void ai_evade_end(AiInfo *ai);
void ai_fighter_attack(AiInfo *ai);
// The primary weapon's decisions of one frame; true only when a bot has just
// fired within 3 units of its target (its movement stops for the frame).
bool ai_combat_fire(AiInfo *ai);
// Whether the primary may fire now; *stop (may be null) tells that a weapon
// firing continuously should stop.
bool ai_should_fire(AiInfo *ai, bool *stop);
bool ai_should_fire_secondary(AiInfo *ai);
void ai_combat_fire_secondary(AiInfo *ai);
// Where the target will be when a shot of the shooter's weapon reaches it.
void ai_lead_target(Vector3 *out, const Entity *shooter, const Object *target);
// Each frame: the entity readies its weapon with a target and relaxes
// without one (by the classes' actions); the draw of a weapon held away.
void ai_ready_stance(AiInfo *ai);
void ai_relax_stance(AiInfo *ai);
void ai_start_draw(AiInfo *ai);
// Queued burst shots: at most one primary and one secondary a frame, each when
// its burst timer has run out, then the timer waits the weapon's burst delay.
void ai_fire_bursts(AiInfo *ai);
// The melee hits and impact-delayed throws whose timers ran out (nothing for a
// player's entity: its player makes its own).
void ai_fire_delayed_shots(AiInfo *ai);
// The upward share of a thrown grenade's direction for a target at that
// horizontal distance (|dx| + |dz|) and a random pick i in 0..8.
float ai_grenade_lift(float horizontal_distance, int i);
// The fight talk may come once its pause is over: the pause starts when unset
// (shorter when a team-mate fights the same target).
void ai_arm_fight_talk(bool team);

// ---- Behaviours of the modes ----

// The handlers of the modes that live on their own.
void ai_idle(AiInfo *ai);
void ai_follow_waypoints(AiInfo *ai);
void ai_collect(AiInfo *ai);
void ai_investigate(AiInfo *ai);
void ai_flee(AiInfo *ai);
void ai_panic_frame(AiInfo *ai);
// Mode 7: takes cover from the target for the seconds.
void ai_flee_from_target(AiInfo *ai, int target, float seconds);
// The same from a position.
void ai_flee_from_position(AiInfo *ai, const Vector3 &pos, float seconds);
// No cover was found: an armed entity fights, an unarmed humanoid cowers.
void ai_flee_failed(AiInfo *ai);
// Mode 17: runs about in panic for the seconds (restart: even when already in it).
void ai_panic(AiInfo *ai, float seconds, int restart);
// The flee and panic lines.
void ai_flee_talk(AiInfo *ai);

// ---- Bots (multiplayer and split-screen games) ----

constexpr int BOT_PREF_ROWS = 16;
constexpr int BOT_PREF_COLUMNS = 8;
// The weapon every row ends with.
constexpr int BOT_FALLBACK_WEAPON = 3;
// Weapon types by preference, best first.
extern const uint8_t BOT_WEAPON_PREFS[BOT_PREF_ROWS][BOT_PREF_COLUMNS];
// A humanoid AI that is not a player's body, in a multiplayer or split-screen
// game.
bool ai_is_bot(const AiInfo *ai);
int ai_bot_row(const AiInfo *ai);
// Weapon type 3 with a full clip becomes current.
void ai_bot_give_fallback_weapon(AiInfo *ai);
// The current weapon's index in the bot's row; -1 for a non-bot, -2 when not
// in the row (an entity without a weapon first gets the fallback).
int ai_bot_pref_index(AiInfo *ai);
// Owned, with an ammunition type, and rounds in the pool or the clip.
bool ai_has_ammo_for(const AiInfo *ai, int weapon_type);
// Unless forced, 7 times in 8 nothing; else the first owned weapon of the row
// with ammunition becomes current (true when that changed it). Non-bots:
// nothing.
bool ai_bot_choose_weapon(AiInfo *ai, bool forced);
// Along a random waypoint list whose name starts with the prefix (case
// ignored; "" any): mode 4, running, busy. False when none can be followed.
bool ai_bot_seek_list(AiInfo *ai, const char *prefix);
void ai_bot_seek_ammo(AiInfo *ai);
bool ai_bot_seek_health(AiInfo *ai);
void ai_bot_seek_any(AiInfo *ai);
void ai_bot_seek_weapon(AiInfo *ai);
// The attack frame's item seeking: ammunition, a better weapon, anything.
void ai_bot_seek_items(AiInfo *ai);
// The target scan while moving (range 25); true when the bot started an
// attack or fired at close range (its path following stops for the frame).
bool ai_bot_target_tick(AiInfo *ai);
// Runs to the spot whose line passes farthest from the target (1 in 64 unless
// always).
bool ai_bot_go_to_spot(AiInfo *ai, bool always);
// Rebuilds the spot list around the entity (n 0: its nodes and their
// neighbours; else up to n nodes breadth first; at most 100); its size.
int ai_collect_spots(int entity_handle, int n);
const Vector3 &ai_spot(int index);
// The end of a path: a bot that ran to a spot picks another one half the
// time; true when it did (the new path is followed).
bool ai_bot_path_end(AiInfo *ai);
// A jump asked for (a dodge or a hurt bot) is made, then it runs to a spot;
// from the AI frame, between the weapon draw timers and the look.
void ai_bot_jump(AiInfo *ai);
// The killer's AI may go for the weapon a victim dropped, within 20 units.
void ai_bot_drop_pickup(int killer_handle, int item_class, const Vector3 &pos);
void ai_clear_remote_charge_target();
// False for a bot running to a spot.
bool ai_not_going_to_spot(const Entity *entity);
// The end of a bot's frame: the run to a spot after a close shot, the
// pending pickup.
void ai_bot_frame_end(AiInfo *ai);
// The scripted waypoint order: 0, or -1 when the entity or the list is
// missing or the path cannot start (the loop flag is dropped in multiplayer
// and split screen).
int ai_follow_waypoint_list(int entity_handle, const char *list_name, int flags);

// ---- Commands, stations and alarms ----

void ai_look_at(AiInfo *ai);
void ai_shoot_at(AiInfo *ai);
void ai_go_to_player(AiInfo *ai);
void ai_turret(AiInfo *ai);
void ai_ambush(AiInfo *ai);
void ai_ride(AiInfo *ai);
void ai_medic(AiInfo *ai);
void ai_watch(AiInfo *ai);
void ai_alarm_run(AiInfo *ai);
// The turret's and watcher's sweep.
void ai_sweep(AiInfo *ai);
// Its alarm_event is a live Alarm event.
bool ai_alarm_linked(const AiInfo *ai);
// Runs to its Alarm (mode 16) when it may; true when it does.
bool ai_run_to_alarm(AiInfo *ai);
// At level start: the entity takes its seat in the vehicle or turret of
// vehicle_uid.
void ai_board_start_vehicle(AiInfo *ai);
// A rider leaves its vehicle.
void ai_leave_vehicle(AiInfo *ai);
// The player picks up a corpse, or puts it down (forced: even without room);
// whether there is room to put it down.
bool ai_pick_up_corpse(AiInfo *ai, int corpse_handle);
bool ai_drop_carried_corpse(AiInfo *ai, bool forced);
bool ai_can_drop_corpse(AiInfo *ai);
// A medic is used by the user.
void ai_medic_use(AiInfo *medic, int user_handle);
// The entities whose leader is this one join its fight.
void ai_alert_followers(AiInfo *ai);
