/*
 * Turns a level script's event type into a working event and back out of existence. A type number
 * picks a row in one table, that row names a class, and the class number picks the constructor,
 * the destructor, the reader of the file record and the set of operations. Creation stores both
 * the operations pointer and the type number in the event, and destruction looks the class up
 * again from that stored number, so the number must go on naming the same class while the event
 * lives. The operations table is built once, on first use, from each class's mask of own
 * operations, and then has the real functions written over the placeholders. The tables are tied
 * together by position alone, so their orders must change together.
 */
#include "gamesrc/level/event_types.h"

#include "gamesrc/level/event_character.h"
#include "gamesrc/level/event_flow.h"
#include "gamesrc/level/event_world.h"

#include <new>

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/delvex/delvex_crater.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/item/item.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_text.h"
#include "gamesrc/level/waypoint.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/os/kstring.h"

namespace {

// ---- The classes: their operations ----

// The start of a class's own operations: each class that has its own turn-on,
// turn-off or process sets it in its entry below.
void op_nothing(Event *) {}

// An own process that runs the base process first.
void process_base_then_own(Event *e)
{
	// Only the base step runs here. A table slot holds one function pointer, so a class process
	// written over this one in OpsTable is called alone, and the base step then happens only if
	// that function runs it.
	event_base_process(e);
}

// Short names keep the masks in the class rows readable. They are separate bits joined with |, and
// NOBASE matters only together with PR, because ops_for looks at it only once PR is set.
constexpr uint32_t I = EVENT_OWN_INITIALIZE, ON = EVENT_OWN_TURN_ON, OFF = EVENT_OWN_TURN_OFF,
		   PR = EVENT_OWN_PROCESS, NOBASE = EVENT_PROCESS_WITHOUT_BASE;

constexpr EventOps ops_for(uint32_t own)
{
	// The order is initialize, turn_on, turn_off, process. The whole-entry assignments in OpsTable
	// rely on the same order.
	return EventOps{
		op_nothing,
		own & ON ? op_nothing : event_base_turn_on,
		own & OFF ? op_nothing : event_base_turn_off,
		!(own & PR) ? event_base_process : (own & NOBASE ? op_nothing : process_base_then_own),
	};
}

// ---- The behaviours ----

// Set_Light_State: state 0 switches every linked level light on, state 1 off;
// any other state (-1 included) changes nothing.
void set_light_state_on(Event *event)
{
	// The downcast holds because this function is installed only in the Set_Light_State class
	// entry, and event_create pairs that entry with an object of that class.
	const auto *e = static_cast<const EventSetLightState *>(event);
	// Testing before the loop means that a state outside 0 and 1 costs no light lookups and cannot
	// fall into the off branch of the comparison below.
	if (e->state != 0 && e->state != 1)
		return;
	// Links are uids, not pointers, so each is looked up at the moment of the action. A link that
	// matches no level light is skipped and the rest are still switched.
	for (int i = 0; i < e->links.count; i++)
		if (LevelLight *light = level_find_light_by_uid(e->links.data[i]))
			level_light_set_on(light, e->state == 0);
}

// Explode: a quiet crater at the event (when asked and the event has a room),
// then the clip and the blast.
void explode_on(Event *event)
{
	// Clip, radius and damage factor were all settled when the record was read, so the action
	// itself looks nothing up by name.
	const auto *e = static_cast<const EventExplode *>(event);
	if (e->crater && e->room)
		delvex_create_crater(e->radius, -1, e->room, e->pos, Vector3{1, 0, 0}, 0, DELVEX_CRATER_QUIET);
	// This runs whether or not a crater was made, so the room passed here can be null when the
	// event lies in none.
	game_explosion(e->clip, e->room, nullptr, &e->pos, e->radius, e->damage_factor, nullptr);
}

// ---- The classes: construction, destruction and the fields each creator maps ----

using Fill = bool (*)(Event *e, const EventFileRecord &r);

// Builds the class behind a plain function pointer, so that a table row can hold it. The nothrow
// form returns null when memory runs out instead of throwing, and event_create tests for that.
template <class T> Event *make()
{
	return new (std::nothrow) T;
}
template <class T> void destroy(Event *e)
{
	// Casting back to T makes delete run T's own destructor, which releases members such as the
	// file name strings. T must be the very class that the make of the same row built.
	delete static_cast<T *>(e);
}

// One row per event class. A row's position is its class number, so it has to agree with
// ClassIndex below.
struct ClassRow {
	const char *name;
	Event *(*make)();
	// Must be instantiated for the same class as make in the row, since the pair is the only
	// record of an event's real type.
	void (*destroy)(Event *);
	// Null: the type reads nothing from the file.
	Fill fill;
	// The EVENT_OWN_ bits from which ops_for builds the starting operations. They are also passed
	// on unchanged through EventClassInfo.
	uint32_t own;
};

// Turns a typed lambda into the untyped Fill pointer that a row stores. The argument's value is
// ignored and only its type F is used: the inner lambda makes a fresh F{} on each call, so it
// captures nothing and can convert to a function pointer. This works only while the bodies capture
// nothing either.
template <class T, class F> constexpr Fill filler(F)
{
	return [](Event *e, const EventFileRecord &r) -> bool { return F{}(static_cast<T *>(e), r); };
}

// Loads a sound and pages it in straight away, while the level's records are being read, so that
// the event has it ready when it is turned on.
int sound_paged(const char *file, float min_distance)
{
	int s = snd_load(file, min_distance, 1.0f, 1.0f);
	// A negative handle means that the load failed. It is returned as it is, without paging, and
	// does not refuse the record, so the event is still created with that handle.
	if (s >= 0)
		snd_page_in(s);
	return s;
}

// The AI modes Set_AI_Mode chooses from by the record's int1.
constexpr int SET_AI_MODES[5] = {1, 2, 4, 5, 11};

// Level_Load names: a four-character extension (".xyz") is replaced by ".bcl".
String level_file_of(const String &name)
{
	// The cut is always the last four characters once the name holds a dot, so the extension has
	// to be three letters long. For example "tower.abc" has 9 characters, keeps the first 5 and
	// becomes "tower.bcl", while "tower" has no dot and simply gains the ending.
	String out = name;
	const char *t = name.c_str();
	int len = name.length();
	bool dot = false;
	// Looks for a dot anywhere in the name, not just at the fourth character from the end.
	for (int i = 0; i < len; i++)
		dot |= t[i] == '.';
	// The length test keeps the count from going negative: "a.b" has a dot but only 3 characters,
	// so it is left whole and becomes "a.b.bcl".
	if (dot && len >= 4)
		out.set_text(t, len - 4);
	out += ".bcl";
	return out;
}

// Wraps a body that copies record fields into the event. Falling off the end of the body accepts
// the record, and a body may return false earlier to refuse it. The body is a macro argument, so a
// comma in it has to stand inside parentheses; a declaration such as "int a, b;" would split the
// argument.
#define FILL(T, body) filler<T>([](T *e, const EventFileRecord &r) -> bool { body; return true; })

// Indexed by ClassIndex. Swapping two rows still compiles, but gives events the wrong object type
// for the operations and casts used on them. A fill runs after the event has been created, and the
// record's fields mean something different for each class: float1 is a distance for one and an
// interval for another.
const ClassRow class_rows[EVENT_NUM_CLASSES] = {
	{"Event", make<Event>, destroy<Event>, nullptr, 0},
	{"EventPlaySound", make<EventPlaySound>, destroy<EventPlaySound>,
	 FILL(EventPlaySound,
	      {
		      e->sound_file = r.str1;
		      e->off_sound_file = r.str2;
		      e->sound = sound_paged(r.str1.c_str(), r.float1);
		      e->min_distance = r.float1;
		      e->duration = r.float2;
		      e->speaker_uid = r.int1;
	      }),
	 ON | OFF | PR},
	{"EventSlayObject", make<EventSlayObject>, destroy<EventSlayObject>,
	 FILL(EventSlayObject, { e->death_action = entity_action_by_name(r.str1.c_str()); }), ON},
	{"EventGoto", make<EventGoto>, destroy<EventGoto>,
	 FILL(EventGoto,
	      {
		      e->run = r.bool1;
		      e->restore_move_mode = r.bool2;
		      e->option1 = r.int1 == 1;
		      e->option2 = r.int2 == 1;
	      }),
	 ON},
	{"EventGotoPlayer", make<EventGotoPlayer>, destroy<EventGotoPlayer>, FILL(EventGotoPlayer, { e->run = r.bool1; }),
	 ON},
	{"EventLookAt", make<EventLookAt>, destroy<EventLookAt>, FILL(EventLookAt, { e->target_uid = r.int1; }), ON | OFF},
	{"EventShootOnce", make<EventShootOnce>, destroy<EventShootOnce>, FILL(EventShootOnce, { e->weapon = r.int1; }), ON},
	{"EventExplode", make<EventExplode>, destroy<EventExplode>,
	 FILL(EventExplode,
	      {
		      e->crater = r.bool1;
		      e->clip_name = r.str1;
		      e->clip = kclip_find(r.str1.c_str());
		      e->damage_factor = r.float2;
		      e->radius = r.float1;
	      }),
	 ON},
	{"EventPlayAnimation", make<EventPlayAnimation>, destroy<EventPlayAnimation>,
	 FILL(EventPlayAnimation,
	      {
		      int state = entity_state_by_name(r.str1.c_str());
		      int action = state < 0 ? entity_action_by_name(r.str1.c_str()) : -1;
		      if (state < 0 && action < 0)
			      return false;
		      e->anim = state >= 0 ? state : action;
		      e->is_action = state < 0;
		      e->blocking = r.bool1;
	      }),
	 ON},
	{"EventPlayCustomAnimation", make<EventPlayCustomAnimation>, destroy<EventPlayCustomAnimation>,
	 FILL(EventPlayCustomAnimation,
	      {
		      e->anim_file = r.str2;
		      e->loop = r.bool2;
		      e->anim = -1;
		      e->blocking = r.bool1;
	      }),
	 ON},
	{"EventHeal", make<EventHeal>, destroy<EventHeal>,
	 FILL(EventHeal,
	      {
		      e->amount = r.int1;
		      e->include_player = r.bool1;
	      }),
	 ON},
	{"EventArmor", make<EventArmor>, destroy<EventArmor>,
	 FILL(EventArmor,
	      {
		      e->amount = r.int1;
		      e->include_player = r.bool1;
	      }),
	 ON},
	// The text and voice come from the level text's slot int1.
	{"EventMessage", make<EventMessage>, destroy<EventMessage>,
	 FILL(EventMessage,
	      {
		      e->voice = -1;
		      e->text_index = r.int1;
		      level_text_get(r.int1, &e->text, &e->voice);
		      if (e->voice >= 0)
			      snd_page_in(e->voice);
		      e->persona = event_message_persona_of(r.float1);
		      e->persona_message = r.bool1;
		      e->speaker_uid = r.int2;
	      }),
	 ON},
	{"EventWhenDead", make<EventWhenDead>, destroy<EventWhenDead>, FILL(EventWhenDead, { e->any_one = r.bool1; }), PR},
	{"EventContinuousDamage", make<EventContinuousDamage>, destroy<EventContinuousDamage>,
	 FILL(EventContinuousDamage,
	      {
		      e->damage_per_second = r.int1;
		      e->damage_type = r.int2;
	      }),
	 ON},
	{"EventShakePlayer", make<EventShakePlayer>, destroy<EventShakePlayer>,
	 FILL(EventShakePlayer,
	      {
		      e->amount = r.float1;
		      e->duration = r.float2;
	      }),
	 ON},
	{"EventGiveItemToPlayer", make<EventGiveItemToPlayer>, destroy<EventGiveItemToPlayer>,
	 FILL(EventGiveItemToPlayer, { e->item_class = item_info_by_name(r.str1.c_str()); }), ON},
	{"EventCyclicTimer", make<EventCyclicTimer>, destroy<EventCyclicTimer>,
	 FILL(EventCyclicTimer,
	      {
		      e->interval = r.float1;
		      e->endless = r.bool1;
		      e->max_count = r.int1;
		      e->fire_timer.set(0);
	      }),
	 ON | OFF | PR},
	{"EventSwitchModel", make<EventSwitchModel>, destroy<EventSwitchModel>,
	 FILL(EventSwitchModel, { e->mesh_file = r.str1; }), ON},
	{"EventLoadLevel", make<EventLoadLevel>, destroy<EventLoadLevel>,
	 FILL(EventLoadLevel,
	      {
		      e->level_file = level_file_of(r.str1);
		      e->keep_with_player = r.bool1;
	      }),
	 ON},
	{"EventSpawnObject", make<EventSpawnObject>, destroy<EventSpawnObject>,
	 FILL(EventSpawnObject,
	      {
		      const char *kind = r.str1.c_str();
		      if (cstr_compare_nocase(kind, "clutter") == 0) {
			      // The kind word in str1 decides which name table str2 is looked up in, so
			      // class_index has a meaning only together with kind. The kind is compared
			      // without regard to case.
			      e->kind = OBJ_TYPE_CLUTTER;
			      e->class_index = clutter_class_by_name(r.str2.c_str());
		      } else if (cstr_compare_nocase(kind, "entity") == 0) {
			      e->kind = OBJ_TYPE_ENTITY;
			      e->class_index = entity_class_by_name(r.str2.c_str());
		      } else if (cstr_compare_nocase(kind, "item") == 0) {
			      e->kind = OBJ_TYPE_ITEM;
			      e->class_index = item_info_by_name(r.str2.c_str());
		      } else {
			      // An unknown kind refuses the record: event_create_from_record then deletes the
			      // new event and returns null, and the flag and timer below are never set.
			      return false;
		      }
		      e->flag = r.bool1;
		      e->timer = r.float1;
	      }),
	 ON},
	{"EventMakeInvulnerable", make<EventMakeInvulnerable>, destroy<EventMakeInvulnerable>,
	 FILL(EventMakeInvulnerable, { e->duration = r.float1; }), ON | OFF | PR},
	{"EventFollowWaypoints", make<EventFollowWaypoints>, destroy<EventFollowWaypoints>,
	 FILL(EventFollowWaypoints,
	      {
		      e->follow_mode = waypoint_mode_parse(r.str2.c_str());
		      e->list_name = r.str1;
		      e->run = r.bool1;
		      e->flag2 = r.bool2;
	      }),
	 ON},
	{"EventSetFriendliness", make<EventSetFriendliness>, destroy<EventSetFriendliness>,
	 FILL(EventSetFriendliness, { e->friendliness = r.int1; }), ON},
	{"EventSetLightState", make<EventSetLightState>, destroy<EventSetLightState>,
	 FILL(EventSetLightState, { e->state = r.int1; }), ON},
	{"EventSwitch", make<EventSwitch>, destroy<EventSwitch>,
	 FILL(EventSwitch,
	      {
		      e->state = r.int1;
		      e->max_uses = r.int2;
		      e->sound_file = r.str1;
		      e->unlimited = r.bool1;
		      e->sound = snd_load(r.str1.c_str(), 5.0f, 1.0f, 1.0f);
		      if (e->sound >= 0)
			      snd_page_in(e->sound);
		      e->direction = (int)r.float1;
	      }),
	 I | ON},
	{"EventSwapTextures", make<EventSwapTextures>, destroy<EventSwapTextures>,
	 FILL(EventSwapTextures,
	      {
		      e->slot1 = r.int1;
		      e->slot2 = r.int2;
		      e->bitmap1 = r.str1;
		      e->bitmap2 = r.str2;
	      }),
	 ON},
	// Level data gives int1 0..4; any other value is read as 0 rather than
	// indexing past the table.
	{"EventSetAIMode", make<EventSetAIMode>, destroy<EventSetAIMode>,
	 FILL(EventSetAIMode, { e->ai_mode = SET_AI_MODES[r.int1 >= 0 && r.int1 <= 4 ? r.int1 : 0]; }), ON},
	{"EventGoalCreate", make<EventGoalCreate>, destroy<EventGoalCreate>,
	 FILL(EventGoalCreate,
	      {
		      e->initial = r.int2;
		      e->value = r.int2;
		      e->level_wide = r.bool1;
		      if (e->level_wide) {
			      // A goal created earlier in the level keeps its value.
			      goal_create(r.script_name.c_str(), r.int2, r.int2);
			      // Reads the value back instead of trusting int2, because the goal may have
			      // existed already. With int2 at 3 and an earlier goal standing at 1, the event
			      // ends with initial 3 and value 1. If no goal is found, the value stays at int2.
			      if (Goal *g = goal_find(r.script_name.c_str()))
				      e->value = g->value;
		      }
	      }),
	 ON},
	{"EventGoalCheck", make<EventGoalCheck>, destroy<EventGoalCheck>,
	 FILL(EventGoalCheck,
	      {
		      e->goal_name = r.str1;
		      e->threshold = r.int1;
	      }),
	 ON | OFF},
	{"EventGoalSet", make<EventGoalSet>, destroy<EventGoalSet>, FILL(EventGoalSet, { e->goal_name = r.str1; }),
	 ON | OFF},
	{"EventAttack", make<EventAttack>, destroy<EventAttack>, FILL(EventAttack, { e->target_uid = r.int1; }), ON | OFF},
	{"EventSetLiquidDepth", make<EventSetLiquidDepth>, destroy<EventSetLiquidDepth>,
	 FILL(EventSetLiquidDepth,
	      {
		      e->depth = r.float1;
		      e->duration = r.float2;
	      }),
	 ON | OFF},
	{"EventMusicStart", make<EventMusicStart>, destroy<EventMusicStart>,
	 FILL(EventMusicStart,
	      {
		      e->music_file = r.str1;
		      e->flag = r.bool2;
	      }),
	 ON},
	{"EventMusicStop", make<EventMusicStop>, destroy<EventMusicStop>, FILL(EventMusicStop, { e->fade = r.float1; }), ON},
	{"EventSetGravity", make<EventSetGravity>, destroy<EventSetGravity>, FILL(EventSetGravity, { e->gravity = r.float1; }),
	 ON},
	{"EventAlarmSiren", make<EventAlarmSiren>, destroy<EventAlarmSiren>, nullptr, ON | OFF | PR},
	{"EventAlarm", make<EventAlarm>, destroy<EventAlarm>, nullptr, ON | OFF},
	{"EventGoUndercover", make<EventGoUndercover>, destroy<EventGoUndercover>,
	 FILL(EventGoUndercover, { e->disguise = r.int1; }), ON | OFF},
	{"EventMonitorState", make<EventMonitorState>, destroy<EventMonitorState>,
	 FILL(EventMonitorState,
	      {
		      e->cycle_seconds = r.float1;
		      e->state = r.int1;
		      e->one_shot = r.bool1;
	      }),
	 ON},
	{"EventUnHide", make<EventUnHide>, destroy<EventUnHide>, FILL(EventUnHide, { (void)r; e->check_timer.set(0); }),
	 ON | OFF | PR},
	{"EventFogState", make<EventFogState>, destroy<EventFogState>, nullptr, ON | OFF},
	{"EventDetach", make<EventDetach>, destroy<EventDetach>, nullptr, ON},
	{"EventSkyboxState", make<EventSkyboxState>, destroy<EventSkyboxState>,
	 FILL(EventSkyboxState,
	      {
		      e->axis = r.str1.c_str()[0];
		      e->angle = r.float1;
	      }),
	 ON},
	{"EventBlackOutPlayer", make<EventBlackOutPlayer>, destroy<EventBlackOutPlayer>,
	 FILL(EventBlackOutPlayer,
	      {
		      e->flag1 = r.bool1;
		      e->flag2 = r.bool2;
		      e->seconds = r.float1;
	      }),
	 ON | OFF},
	{"EventModifyRotatingMover", make<EventModifyRotatingMover>, destroy<EventModifyRotatingMover>,
	 FILL(EventModifyRotatingMover,
	      {
		      e->increase = strcmp(r.str1.c_str(), "Increase") == 0;
		      e->percent = r.float1;
	      }),
	 ON},
	{"EventEnableNavpoint", make<EventEnableNavpoint>, destroy<EventEnableNavpoint>, nullptr, ON | OFF},
	{"EventPlayKclip", make<EventPlayKclip>, destroy<EventPlayKclip>,
	 FILL(EventPlayKclip,
	      {
		      e->clip_name = r.str1;
		      e->clip = kclip_find(r.str1.c_str());
		      e->size = r.float1;
	      }),
	 ON},
	{"EventEndgame", make<EventEndgame>, destroy<EventEndgame>, nullptr, ON},
	{"EventMoverPause", make<EventMoverPause>, destroy<EventMoverPause>, nullptr, ON | OFF},
	{"EventCountdownBegin", make<EventCountdownBegin>, destroy<EventCountdownBegin>,
	 FILL(EventCountdownBegin, { e->seconds = r.int1; }), ON},
	{"EventWhenCountdownReaches", make<EventWhenCountdownReaches>, destroy<EventWhenCountdownReaches>,
	 FILL(EventWhenCountdownReaches, { e->seconds = r.int1; }), PR | NOBASE},
	{"EventDisplayFullscreenImage", make<EventDisplayFullscreenImage>, destroy<EventDisplayFullscreenImage>,
	 FILL(EventDisplayFullscreenImage, { e->bitmap = bm_load(r.str1.c_str(), -1, 1); }), ON | OFF},
	{"EventWhenLifeReaches", make<EventWhenLifeReaches>, destroy<EventWhenLifeReaches>,
	 FILL(EventWhenLifeReaches, { e->life = r.int1; }), PR | NOBASE},
	{"EventWhenArmorReaches", make<EventWhenArmorReaches>, destroy<EventWhenArmorReaches>,
	 FILL(EventWhenArmorReaches, { e->armor = r.int1; }), PR | NOBASE},
	{"EventReverseMover", make<EventReverseMover>, destroy<EventReverseMover>,
	 FILL(EventReverseMover, { e->when_moving_forward = r.int1 == 0; }), ON},
};

#undef FILL

// The class index of each class row above, by the type it serves.
enum ClassIndex : int {
	// Class 0, the plain Event, is shared by every type without a class of its own and is also the
	// fallback for numbers out of range. Its types share one set of operations, so only event_type
	// tells them apart.
	C_BASE,
	C_PLAY_SOUND,
	C_SLAY_OBJECT,
	C_GOTO,
	C_GOTO_PLAYER,
	C_LOOK_AT,
	C_SHOOT_ONCE,
	C_EXPLODE,
	C_PLAY_ANIMATION,
	C_PLAY_CUSTOM_ANIMATION,
	C_HEAL,
	C_ARMOR,
	C_MESSAGE,
	C_WHEN_DEAD,
	C_CONTINUOUS_DAMAGE,
	C_SHAKE_PLAYER,
	C_GIVE_ITEM_TO_PLAYER,
	C_CYCLIC_TIMER,
	C_SWITCH_MODEL,
	C_LOAD_LEVEL,
	C_SPAWN_OBJECT,
	C_MAKE_INVULNERABLE,
	C_FOLLOW_WAYPOINTS,
	C_SET_FRIENDLINESS,
	C_SET_LIGHT_STATE,
	C_SWITCH,
	C_SWAP_TEXTURES,
	C_SET_AI_MODE,
	C_GOAL_CREATE,
	C_GOAL_CHECK,
	C_GOAL_SET,
	C_ATTACK,
	C_SET_LIQUID_DEPTH,
	C_MUSIC_START,
	C_MUSIC_STOP,
	C_SET_GRAVITY,
	C_ALARM_SIREN,
	C_ALARM,
	C_GO_UNDERCOVER,
	C_MONITOR_STATE,
	C_UNHIDE,
	C_FOG_STATE,
	C_DETACH,
	C_SKYBOX_STATE,
	C_BLACK_OUT_PLAYER,
	C_MODIFY_ROTATING_MOVER,
	C_ENABLE_NAVPOINT,
	C_PLAY_KCLIP,
	C_ENDGAME,
	C_MOVER_PAUSE,
	C_COUNTDOWN_BEGIN,
	C_WHEN_COUNTDOWN_REACHES,
	C_DISPLAY_FULLSCREEN_IMAGE,
	C_WHEN_LIFE_REACHES,
	C_WHEN_ARMOR_REACHES,
	C_REVERSE_MOVER,
	// Has to stay last, because its value is the number of classes before it.
	C_COUNT
};
// Catches a class added to the enum without raising EVENT_NUM_CLASSES, or the reverse. It compares
// only the counts, so it does not notice rows in a different order from the enum.
static_assert(C_COUNT == EVENT_NUM_CLASSES);

// The 90 types: the name (index = type) and the class.
struct TypeRow {
	// The name used in level scripts, matched without regard to case by event_type_by_name.
	const char *name;
	// A ClassIndex value, used directly as an index into class_rows and the operations table.
	int cls;
};
// The position is the type number: Play_Sound is 0, Goto is 5 and Reverse_Mover is 89. Inserting
// or moving a row renumbers those after it, so a new type belongs at the end. Each class other
// than C_BASE serves exactly one type.
const TypeRow type_rows[EVENT_NUM_TYPES] = {
	{"Play_Sound", C_PLAY_SOUND},
	{"Slay_Object", C_SLAY_OBJECT},
	{"Remove_Object", C_BASE},
	{"Invert", C_BASE},
	{"Teleport", C_BASE},
	{"Goto", C_GOTO},
	{"Goto_Player", C_GOTO_PLAYER},
	{"Look_At", C_LOOK_AT},
	{"Shoot_At", C_BASE},
	{"Shoot_Once", C_SHOOT_ONCE},
	{"Explode", C_EXPLODE},
	{"Play_Animation", C_PLAY_ANIMATION},
	{"Play_Custom_Animation", C_PLAY_CUSTOM_ANIMATION},
	{"Heal", C_HEAL},
	{"Armor", C_ARMOR},
	{"Message", C_MESSAGE},
	{"When_Dead", C_WHEN_DEAD},
	{"Continuous_Damage", C_CONTINUOUS_DAMAGE},
	{"Shake_Player", C_SHAKE_PLAYER},
	{"Give_Item_To_Player", C_GIVE_ITEM_TO_PLAYER},
	{"Cyclic_Timer", C_CYCLIC_TIMER},
	{"Switch_Model", C_SWITCH_MODEL},
	{"Load_Level", C_LOAD_LEVEL},
	{"Spawn_Object", C_SPAWN_OBJECT},
	{"Make_Invulnerable", C_MAKE_INVULNERABLE},
	{"Make_Walk", C_BASE},
	{"Make_Fly", C_BASE},
	{"Drop_Point_Marker", C_BASE},
	{"Follow_Waypoints", C_FOLLOW_WAYPOINTS},
	{"Follow_Player", C_BASE},
	{"Set_Friendliness", C_SET_FRIENDLINESS},
	{"Set_Light_State", C_SET_LIGHT_STATE},
	{"Switch", C_SWITCH},
	{"Swap_Textures", C_SWAP_TEXTURES},
	{"Set_AI_Mode", C_SET_AI_MODE},
	{"Goal_Create", C_GOAL_CREATE},
	{"Goal_Check", C_GOAL_CHECK},
	{"Goal_Set", C_GOAL_SET},
	{"Attack", C_ATTACK},
	{"Particle_State", C_BASE},
	{"Set_Liquid_Depth", C_SET_LIQUID_DEPTH},
	{"Music_Start", C_MUSIC_START},
	{"Music_Stop", C_MUSIC_STOP},
	{"Bolt_State", C_BASE},
	{"Set_Gravity", C_SET_GRAVITY},
	{"Alarm_Siren", C_ALARM_SIREN},
	{"Alarm", C_ALARM},
	{"Go_Undercover", C_GO_UNDERCOVER},
	{"Delay", C_BASE},
	{"Monitor_State", C_MONITOR_STATE},
	{"UnHide", C_UNHIDE},
	{"Push_Region_State", C_BASE},
	{"When_Hit", C_BASE},
	{"Headlamp_State", C_BASE},
	{"Item_Pickup_State", C_BASE},
	{"Cutscene", C_BASE},
	{"Strip_Player_Weapons", C_BASE},
	{"Fog_State", C_FOG_STATE},
	{"Detach", C_DETACH},
	{"Skybox_State", C_SKYBOX_STATE},
	{"Force_Monitor_Update", C_BASE},
	{"Black_Out_Player", C_BLACK_OUT_PLAYER},
	{"Turn_Off_Physics", C_BASE},
	{"Teleport_Player", C_BASE},
	{"Holster_Weapon", C_BASE},
	{"Holster_Player_Weapon", C_BASE},
	{"Modify_Rotating_Mover", C_MODIFY_ROTATING_MOVER},
	{"Clear_Endgame_If_Killed", C_BASE},
	{"Win_PS2_Demo", C_BASE},
	{"Enable_Navpoint", C_ENABLE_NAVPOINT},
	{"Play_Kclip", C_PLAY_KCLIP},
	{"Endgame", C_ENDGAME},
	{"Mover_Pause", C_MOVER_PAUSE},
	{"Countdown_Begin", C_COUNTDOWN_BEGIN},
	{"Countdown_End", C_BASE},
	{"When_Countdown_Over", C_BASE},
	{"Activate_Lemke_Shield", C_BASE},
	{"When_Enter_Vehicle", C_BASE},
	{"When_Try_Exit_Vehicle", C_BASE},
	{"Fire_Weapon_No_Anim", C_BASE},
	{"Never_Leave_Vehicle", C_BASE},
	{"Drop_Weapon", C_BASE},
	{"Ignite_Entity", C_BASE},
	{"When_Cutscene_Over", C_BASE},
	{"When_Countdown_Reaches", C_WHEN_COUNTDOWN_REACHES},
	{"Display_Fullscreen_Image", C_DISPLAY_FULLSCREEN_IMAGE},
	{"Defuse_Nuke", C_BASE},
	{"When_Life_Reaches", C_WHEN_LIFE_REACHES},
	{"When_Armor_Reaches", C_WHEN_ARMOR_REACHES},
	{"Reverse_Mover", C_REVERSE_MOVER},
};

// The method tables, one per class, built from the rows' own-operation masks.
struct OpsTable {
	// Events hold pointers into this array, so it must neither move nor be destroyed before they
	// are.
	EventOps ops[EVENT_NUM_CLASSES];
	// Each entry points into ops of the same object. A copied table would still point at the
	// original's operations, which is why tables() hands out a reference.
	EventClassInfo info[EVENT_NUM_CLASSES];
	// Works in two passes: the loop fills every class from its mask, then the assignments put in
	// the real functions. The order matters, because the loop writes whole entries and would wipe
	// out functions installed before it.
	OpsTable()
	{
		for (int i = 0; i < EVENT_NUM_CLASSES; i++) {
			ops[i] = ops_for(class_rows[i].own);
			// Stores the address rather than a copy, so the functions installed after the loop are
			// seen through info as well.
			info[i] = {class_rows[i].name, class_rows[i].own, &ops[i]};
		}
		// From here on each assignment replaces one placeholder or a whole entry. An ON or OFF bit
		// set in a class row without a matching assignment here leaves an action that silently
		// does nothing.
		ops[C_SET_LIGHT_STATE].turn_on = set_light_state_on;
		ops[C_EXPLODE].turn_on = explode_on;
		// Flow control, conditions, goals, the countdown and level change.
		ops[C_CYCLIC_TIMER] = {op_nothing, event_cyclic_timer_on, event_cyclic_timer_off, event_cyclic_timer_process};
		// Switch is the one class with an initialize of its own. Its turn_off and process stay the
		// base functions, since its mask claims neither.
		ops[C_SWITCH].initialize = event_switch_initialize;
		ops[C_SWITCH].turn_on = event_switch_on;
		// The goal is set up while the record is read, in the fill of the class row, so turning
		// the event on has nothing left to do.
		ops[C_GOAL_CREATE].turn_on = event_nothing;
		ops[C_GOAL_CHECK].turn_on = event_goal_check_on;
		ops[C_GOAL_CHECK].turn_off = event_goal_check_off;
		ops[C_GOAL_SET].turn_on = event_goal_set_on;
		ops[C_GOAL_SET].turn_off = event_goal_set_off;
		// Only process is replaced. When_Dead does not claim ON or OFF, so turning it on or off
		// still goes through the base functions.
		ops[C_WHEN_DEAD].process = event_when_dead_process;
		// This class and the life and armor conditions below carry NOBASE, so their process slots
		// start as a no-op rather than as the base step.
		ops[C_WHEN_COUNTDOWN_REACHES].process = event_when_countdown_reaches_process;
		ops[C_WHEN_LIFE_REACHES].process = event_when_life_reaches_process;
		ops[C_WHEN_ARMOR_REACHES].process = event_when_armor_reaches_process;
		ops[C_COUNTDOWN_BEGIN].turn_on = event_countdown_begin_on;
		ops[C_LOAD_LEVEL].turn_on = event_load_level_on;
		ops[C_ENDGAME].turn_on = event_endgame_on;
		// Characters, the AI and the player.
		ops[C_SLAY_OBJECT].turn_on = event_slay_object_on;
		ops[C_LOOK_AT].turn_on = event_look_at_on;
		ops[C_LOOK_AT].turn_off = event_look_at_off;
		ops[C_ATTACK].turn_on = event_attack_on;
		ops[C_ATTACK].turn_off = event_attack_off;
		ops[C_HEAL].turn_on = event_heal_on;
		ops[C_ARMOR].turn_on = event_armor_on;
		ops[C_SET_FRIENDLINESS].turn_on = event_set_friendliness_on;
		ops[C_SHAKE_PLAYER].turn_on = event_shake_player_on;
		// Replaces all four slots at once, so an operation left out of the braces would become
		// null instead of keeping its base function.
		ops[C_MAKE_INVULNERABLE] = {op_nothing, event_make_invulnerable_on, event_make_invulnerable_off,
					    event_make_invulnerable_process};
		ops[C_BLACK_OUT_PLAYER].turn_on = event_black_out_on;
		ops[C_BLACK_OUT_PLAYER].turn_off = event_black_out_off;
		ops[C_GO_UNDERCOVER].turn_on = event_go_undercover_on;
		ops[C_GO_UNDERCOVER].turn_off = event_go_undercover_off;
		ops[C_SET_AI_MODE].turn_on = event_set_ai_mode_on;
		ops[C_CONTINUOUS_DAMAGE].turn_on = event_continuous_damage_on;
		// The world, sound and presentation.
		ops[C_MESSAGE].turn_on = event_message_on;
		ops[C_PLAY_SOUND] = {op_nothing, event_play_sound_on, event_play_sound_off, event_play_sound_process};
		ops[C_UNHIDE] = {op_nothing, event_unhide_on, event_unhide_off, event_unhide_process};
		ops[C_SPAWN_OBJECT].turn_on = event_spawn_object_on;
		ops[C_SWITCH_MODEL].turn_on = event_switch_model_on;
		ops[C_SWAP_TEXTURES].turn_on = event_swap_textures_on;
		ops[C_MUSIC_START].turn_on = event_music_start_on;
		ops[C_MUSIC_STOP].turn_on = event_music_stop_on;
		ops[C_SET_GRAVITY].turn_on = event_set_gravity_on;
		ops[C_PLAY_KCLIP].turn_on = event_play_kclip_on;
		ops[C_DISPLAY_FULLSCREEN_IMAGE].turn_on = event_fullscreen_image_on;
		ops[C_DISPLAY_FULLSCREEN_IMAGE].turn_off = event_fullscreen_image_off;
		ops[C_SKYBOX_STATE].turn_on = event_skybox_state_on;
		ops[C_MOVER_PAUSE].turn_on = event_mover_pause_on;
		ops[C_MOVER_PAUSE].turn_off = event_mover_pause_off;
		ops[C_MODIFY_ROTATING_MOVER].turn_on = event_modify_rotating_mover_on;
		ops[C_REVERSE_MOVER].turn_on = event_reverse_mover_on;
		ops[C_MONITOR_STATE].turn_on = event_monitor_state_on;
		ops[C_ALARM_SIREN] = {op_nothing, event_alarm_siren_on, event_alarm_siren_off, event_alarm_siren_process};
		ops[C_FOG_STATE].turn_on = event_fog_state_on;
		ops[C_FOG_STATE].turn_off = event_fog_state_off;
		ops[C_ENABLE_NAVPOINT].turn_on = event_enable_navpoint_on;
		ops[C_ENABLE_NAVPOINT].turn_off = event_enable_navpoint_off;
		ops[C_GOTO].turn_on = event_goto_on;
		ops[C_DETACH].turn_on = event_detach_on;
		ops[C_GOTO_PLAYER].turn_on = event_goto_player_on;
		ops[C_FOLLOW_WAYPOINTS].turn_on = event_follow_waypoints_on;
		ops[C_SHOOT_ONCE].turn_on = event_shoot_once_on;
		ops[C_PLAY_ANIMATION].turn_on = event_play_animation_on;
		ops[C_PLAY_CUSTOM_ANIMATION].turn_on = event_play_custom_animation_on;
		ops[C_GIVE_ITEM_TO_PLAYER].turn_on = event_give_item_to_player_on;
		ops[C_ALARM].turn_on = event_alarm_on;
		ops[C_ALARM].turn_off = event_alarm_off;
		ops[C_SET_LIQUID_DEPTH].turn_on = event_nothing;
		ops[C_SET_LIQUID_DEPTH].turn_off = event_nothing;
	}
};
// Gives the single shared table, built on the first call. No other static object has to be
// constructed before it, and it lasts until the program ends, so the pointers that events keep
// into it stay good.
const OpsTable &tables()
{
	static const OpsTable t;
	return t;
}

} // namespace

// A number out of range gives an empty string, never null, so the result can be printed or
// compared without a test.
const char *event_type_name(int type)
{
	return type >= 0 && type < EVENT_NUM_TYPES ? type_rows[type].name : "";
}

// The inverse of event_type_name: scans the type table in order and returns the position, so
// "goto" gives 5. Null and unknown names both give -1, which event_create turns into no event.
int event_type_by_name(const char *name)
{
	if (!name)
		return -1;
	for (int i = 0; i < EVENT_NUM_TYPES; i++)
		if (cstr_compare_nocase(type_rows[i].name, name) == 0)
			return i;
	return -1;
}

// A number out of range is treated as a base-class type instead of failing, so the result can
// always index class_rows.
int event_class_of_type(int type)
{
	return type >= 0 && type < EVENT_NUM_TYPES ? type_rows[type].cls : C_BASE;
}

// Out-of-range classes answer with the entry of the plain Event. The reference points into the
// shared static table and can be kept.
const EventClassInfo &event_class_info(int class_index)
{
	return tables().info[class_index >= 0 && class_index < EVENT_NUM_CLASSES ? class_index : C_BASE];
}

// Builds the bare event for a type without reading any record. Type 10, Explode, leads to class 7
// and an EventExplode, while a type of 90 or more gives a plain Event that still carries that
// number. The result is to be released through event_destroy.
Event *event_create(int event_type)
{
	// obj_create passes -1 for every type but events: no event record then.
	if (event_type < 0)
		return nullptr;
	const int cls = event_class_of_type(event_type);
	Event *e = class_rows[cls].make();
	if (!e)
		return nullptr;
	// Points at the shared entry of the class, so events of one class use the same operations and
	// nothing is allocated for them.
	e->ops = &tables().ops[cls];
	// event_destroy finds the destructor through this number, so it must not later be changed to a
	// type of another class.
	e->event_type = event_type;
	return e;
}

// Takes an event made by event_create. The pointer is dereferenced to find its class, so null is
// not accepted.
void event_destroy(Event *event)
{
	class_rows[event_class_of_type(event->event_type)].destroy(event);
}

// Creates an event at the record's position and fills in its fields. Null means either that the
// event could not be created or that its class refused the record, and in both cases nothing is
// left for the caller to release.
Event *event_create_from_record(int type, const EventFileRecord &rec)
{
	Event *e = event_create_at(rec.pos, type);
	if (!e)
		return nullptr;
	// Uses the same type to class lookup as event_create, which is what makes the downcast inside
	// the fill correct.
	Fill fill = class_rows[event_class_of_type(type)].fill;
	// A class without a fill accepts any record as it is.
	if (fill && !fill(e, rec)) {
		// A refused record is not a deleted event of the level.
		const bool recording = event_record_deleted();
		// Must come before obj_delete, so that the deletion happens with recording switched off.
		event_set_record_deleted(false);
		obj_delete(e);
		// Puts back the earlier setting instead of simply switching recording on, since it may
		// already have been off when the record was read.
		event_set_record_deleted(recording);
		return nullptr;
	}
	return e;
}
