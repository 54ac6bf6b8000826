#pragma once
// Event types and their classes. A type number picks one of 56 classes: the
// record that carries the type's parameters and the four operations that act
// for it (initialize, turn on, turn off, process). 35 types carry nothing of
// their own and use the base class. The classes' operations are set in
// event_types.cpp (one a class does not set does nothing); the base class's
// turn-on and turn-off hand the types that use it to the flow, world and
// character handlers (event.cpp).
#include <cstdint>

#include "gamesrc/level/event.h"

enum EventType : int {
	EVENT_PLAY_SOUND = 0,
	EVENT_SLAY_OBJECT = 1,
	EVENT_REMOVE_OBJECT = 2,
	EVENT_INVERT = 3,
	EVENT_TELEPORT = 4,
	EVENT_GOTO = 5,
	EVENT_GOTO_PLAYER = 6,
	EVENT_LOOK_AT = 7,
	EVENT_SHOOT_AT = 8,
	EVENT_SHOOT_ONCE = 9,
	EVENT_EXPLODE = 10,
	EVENT_PLAY_ANIMATION = 11,
	EVENT_PLAY_CUSTOM_ANIMATION = 12,
	EVENT_HEAL = 13,
	EVENT_ARMOR = 14,
	EVENT_MESSAGE = 15,
	EVENT_WHEN_DEAD = 16,
	EVENT_CONTINUOUS_DAMAGE = 17,
	EVENT_SHAKE_PLAYER = 18,
	EVENT_GIVE_ITEM_TO_PLAYER = 19,
	EVENT_CYCLIC_TIMER = 20,
	EVENT_SWITCH_MODEL = 21,
	EVENT_LOAD_LEVEL = 22,
	EVENT_SPAWN_OBJECT = 23,
	EVENT_MAKE_INVULNERABLE = 24,
	EVENT_MAKE_WALK = 25,
	EVENT_MAKE_FLY = 26,
	EVENT_DROP_POINT_MARKER = 27,
	EVENT_FOLLOW_WAYPOINTS = 28,
	EVENT_FOLLOW_PLAYER = 29,
	EVENT_SET_FRIENDLINESS = 30,
	EVENT_SET_LIGHT_STATE = 31,
	EVENT_SWITCH = 32,
	EVENT_SWAP_TEXTURES = 33,
	EVENT_SET_AI_MODE = 34,
	EVENT_GOAL_CREATE = 35,
	EVENT_GOAL_CHECK = 36,
	EVENT_GOAL_SET = 37,
	EVENT_ATTACK = 38,
	EVENT_PARTICLE_STATE = 39,
	EVENT_SET_LIQUID_DEPTH = 40,
	EVENT_MUSIC_START = 41,
	EVENT_MUSIC_STOP = 42,
	EVENT_BOLT_STATE = 43,
	EVENT_SET_GRAVITY = 44,
	EVENT_ALARM_SIREN = 45,
	EVENT_ALARM = 46,
	EVENT_GO_UNDERCOVER = 47,
	EVENT_DELAY = 48,
	EVENT_MONITOR_STATE = 49,
	EVENT_UNHIDE = 50,
	EVENT_PUSH_REGION_STATE = 51,
	EVENT_WHEN_HIT = 52,
	EVENT_HEADLAMP_STATE = 53,
	EVENT_ITEM_PICKUP_STATE = 54,
	EVENT_CUTSCENE = 55,
	EVENT_STRIP_PLAYER_WEAPONS = 56,
	EVENT_FOG_STATE = 57,
	EVENT_DETACH = 58,
	EVENT_SKYBOX_STATE = 59,
	EVENT_FORCE_MONITOR_UPDATE = 60,
	EVENT_BLACK_OUT_PLAYER = 61,
	EVENT_TURN_OFF_PHYSICS = 62,
	EVENT_TELEPORT_PLAYER = 63,
	EVENT_HOLSTER_WEAPON = 64,
	EVENT_HOLSTER_PLAYER_WEAPON = 65,
	EVENT_MODIFY_ROTATING_MOVER = 66,
	EVENT_CLEAR_ENDGAME_IF_KILLED = 67,
	EVENT_WIN_PS2_DEMO = 68,
	EVENT_ENABLE_NAVPOINT = 69,
	EVENT_PLAY_KCLIP = 70,
	EVENT_ENDGAME = 71,
	EVENT_MOVER_PAUSE = 72,
	EVENT_COUNTDOWN_BEGIN = 73,
	EVENT_COUNTDOWN_END = 74,
	EVENT_WHEN_COUNTDOWN_OVER = 75,
	EVENT_ACTIVATE_LEMKE_SHIELD = 76,
	EVENT_WHEN_ENTER_VEHICLE = 77,
	EVENT_WHEN_TRY_EXIT_VEHICLE = 78,
	EVENT_FIRE_WEAPON_NO_ANIM = 79,
	EVENT_NEVER_LEAVE_VEHICLE = 80,
	EVENT_DROP_WEAPON = 81,
	EVENT_IGNITE_ENTITY = 82,
	EVENT_WHEN_CUTSCENE_OVER = 83,
	EVENT_WHEN_COUNTDOWN_REACHES = 84,
	EVENT_DISPLAY_FULLSCREEN_IMAGE = 85,
	EVENT_DEFUSE_NUKE = 86,
	EVENT_WHEN_LIFE_REACHES = 87,
	EVENT_WHEN_ARMOR_REACHES = 88,
	EVENT_REVERSE_MOVER = 89,
};
constexpr int EVENT_NUM_TYPES = 90;
constexpr int EVENT_NUM_CLASSES = 56;

// The fields of one record of the level file's events section, as the
// creators read them.
struct EventFileRecord {
	int uid = -1;
	String class_name;
	Vector3 pos = {0, 0, 0};
	String script_name;
	float delay = 0.0f;
	bool bool1 = true;
	bool bool2 = false;
	int int1 = 0;
	int int2 = 0;
	float float1 = 0.0f;
	float float2 = 0.0f;
	String str1;
	String str2;
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// The name of a type ("" outside 0..89).
const char *event_type_name(int type);
// The type of a name, case ignored; -1 for a name that is not a type.
int event_type_by_name(const char *name);

// Which of the four operations a class has of its own.
constexpr uint32_t EVENT_OWN_INITIALIZE = 0x1;
constexpr uint32_t EVENT_OWN_TURN_ON = 0x2;
constexpr uint32_t EVENT_OWN_TURN_OFF = 0x4;
constexpr uint32_t EVENT_OWN_PROCESS = 0x8;
// An own process that does not run the base process first (so a delay set
// on such an event never completes).
constexpr uint32_t EVENT_PROCESS_WITHOUT_BASE = 0x10;

struct EventClassInfo {
	const char *name;
	uint32_t own;
	const EventOps *ops;
};
// The class of a type; the base class (index 0) for a type without its own
// and for any value outside 0..89.
int event_class_of_type(int type);
const EventClassInfo &event_class_info(int class_index);

// Makes the event of the record's type with the class fields the record
// fills: null when the type is unknown, the object cannot be made, or the
// creator refuses the record (an unknown animation, an unknown spawn kind).
// Uid, delay, script name, orientation and links are the caller's.
Event *event_create_from_record(int type, const EventFileRecord &rec);

// ---- The classes ----

struct EventPlaySound : Event {
	String sound_file;
	String off_sound_file;
	int sound = -1;
	int playing_handle = -1;
	float min_distance = 0.0f;
	float duration = 0.0f;
	uint8_t playing = 0;
	Timestamp duration_timer;
	int speaker_uid = 0;
};
struct EventSlayObject : Event {
	int death_action = -1;
};
struct EventGoto : Event {
	uint8_t run = 0;
	uint8_t restore_move_mode = 0;
	uint8_t option1 = 0;
	uint8_t option2 = 0;
};
struct EventGotoPlayer : Event {
	uint8_t run = 0;
};
struct EventLookAt : Event {
	int target_uid = 0;
};
struct EventShootOnce : Event {
	// 0 primary, 1 secondary.
	int weapon = 0;
};
struct EventExplode : Event {
	uint8_t crater = 0;
	String clip_name;
	int clip = -1;
	float damage_factor = 0.0f;
	float radius = 0.0f;
};
struct EventPlayAnimation : Event {
	int anim = -1;
	uint8_t is_action = 0;
	uint8_t blocking = 0;
};
struct EventPlayCustomAnimation : Event {
	String anim_file;
	uint8_t loop = 0;
	// Set after the load by event_preload_custom_anims.
	int anim = -1;
	uint8_t blocking = 0;
};
struct EventHeal : Event {
	int amount = 0;
	uint8_t include_player = 0;
};
struct EventArmor : Event {
	int amount = 0;
	uint8_t include_player = 0;
};
struct EventMessage : Event {
	int voice = -1;
	int text_index = 0;
	String text;
	int persona = -1;
	uint8_t persona_message = 0;
	int speaker_uid = 0;
	int playing_handle = -1;
};
struct EventWhenDead : Event {
	uint8_t fired = 0;
	uint8_t any_one = 0;
};
struct EventContinuousDamage : Event {
	int damage_per_second = 0;
	int damage_type = 0;
};
struct EventShakePlayer : Event {
	float amount = 0.0f;
	float duration = 0.0f;
};
struct EventGiveItemToPlayer : Event {
	int item_class = -1;
};
struct EventCyclicTimer : Event {
	uint8_t running = 0;
	float interval = 0.0f;
	uint8_t endless = 0;
	int max_count = 0;
	Timestamp fire_timer;
	int count = 0;
};
struct EventSwitchModel : Event {
	String mesh_file;
};
struct EventLoadLevel : Event {
	String level_file;
	uint8_t keep_with_player = 0;
};
struct EventSpawnObject : Event {
	// The object type made: 0 entity, 1 item, 4 clutter.
	int kind = 0;
	int class_index = -1;
	int flag = 0;
	float timer = 0.0f;
};
struct EventMakeInvulnerable : Event {
	float duration = 0.0f;
	Timestamp end_timer;
};
struct EventFollowWaypoints : Event {
	int follow_mode = 0;
	String list_name;
	uint8_t run = 0;
	uint8_t flag2 = 0;
};
struct EventSetFriendliness : Event {
	int friendliness = 0;
};
struct EventSetLightState : Event {
	int state = 0;
};
struct EventSwitch : Event {
	// 0 on, 1 off.
	int state = 0;
	int max_uses = 0;
	String sound_file;
	uint8_t unlimited = 0;
	int use_count = 0;
	int sound = -1;
	// 0 both ways, 1 only to on, 2 only to off.
	int direction = 0;
};
struct EventSwapTextures : Event {
	int slot1 = 0;
	int slot2 = 0;
	String bitmap1;
	String bitmap2;
};
struct EventSetAIMode : Event {
	int ai_mode = 1;
};
struct EventGoalCreate : Event {
	int initial = 0;
	int value = 0;
	uint8_t level_wide = 0;
};
struct EventGoalCheck : Event {
	String goal_name;
	int threshold = 0;
};
struct EventGoalSet : Event {
	String goal_name;
};
struct EventAttack : Event {
	int target_uid = 0;
};
struct EventSetLiquidDepth : Event {
	float depth = 0.0f;
	float duration = 0.0f;
};
struct EventMusicStart : Event {
	String music_file;
	uint8_t flag = 0;
};
struct EventMusicStop : Event {
	float fade = 0.0f;
};
struct EventSetGravity : Event {
	float gravity = 0.0f;
};
struct EventAlarmSiren : Event {
	uint8_t on = 0;
	int siren = -1;
};
struct EventAlarm : Event {};
struct EventGoUndercover : Event {
	int disguise = 0;
};
struct EventMonitorState : Event {
	float cycle_seconds = 0.0f;
	int state = 0;
	uint8_t one_shot = 0;
};
struct EventUnHide : Event {
	Timestamp check_timer;
	uint8_t unhide_pending = 0;
	uint8_t hide_pending = 0;
};
struct EventFogState : Event {};
struct EventDetach : Event {};
struct EventSkyboxState : Event {
	char axis = 0;
	float angle = 0.0f;
};
struct EventBlackOutPlayer : Event {
	uint8_t flag1 = 0;
	uint8_t flag2 = 0;
	float seconds = 0.0f;
};
struct EventModifyRotatingMover : Event {
	int increase = 0;
	float percent = 0.0f;
};
struct EventEnableNavpoint : Event {};
struct EventPlayKclip : Event {
	String clip_name;
	int clip = -1;
	float size = 0.0f;
};
struct EventEndgame : Event {};
struct EventMoverPause : Event {};
struct EventCountdownBegin : Event {
	int seconds = 0;
};
struct EventWhenCountdownReaches : Event {
	uint8_t armed = 0;
	uint8_t fired = 0;
	int seconds = 0;
};
struct EventDisplayFullscreenImage : Event {
	int bitmap = -1;
};
struct EventWhenLifeReaches : Event {
	uint8_t fired = 0;
	int life = 0;
};
struct EventWhenArmorReaches : Event {
	uint8_t fired = 0;
	int armor = 0;
};
struct EventReverseMover : Event {
	uint8_t when_moving_forward = 0;
};
