#pragma once
// Triggers: invisible spheres and boxes placed in a level that fire when
// something enters them, when they are used or shot, or when the level starts.
// Firing turns on the linked events, enables linked triggers, starts linked
// movers and ambient sounds and flips linked switch clutter. A trigger is an
// object of type 5; every trigger is also in the trigger list, in creation
// order.
#include <cstdint>

#include "gamesrc/object/obj.h"
#include "ksdk/math/timestamp.h"

class DataStream;

constexpr int TRIGGER_SHAPE_SPHERE = 0;
constexpr int TRIGGER_SHAPE_BOX = 1;

// Trigger flags.
constexpr uint32_t TF_USE_KEY = 0x1;
// Fired only by weapons of a player or a player's vehicle.
constexpr uint32_t TF_WEAPON_ONLY = 0x2;
// Fired by using one of its linked entities.
constexpr uint32_t TF_USE_LINKED = 0x4;
// Fires at level start, never by touch.
constexpr uint32_t TF_AUTO = 0x8;
constexpr uint32_t TF_DISABLED = 0x10;
constexpr uint32_t TF_ONE_WAY = 0x20;
// Fired in this frame (cleared each frame).
constexpr uint32_t TF_FIRED_THIS_FRAME = 0x40;
// The activator must ride a vehicle.
constexpr uint32_t TF_NEEDS_VEHICLE = 0x80;

// Who may set a trigger off.
constexpr int TRIGGER_BY_PLAYER = 0;
constexpr int TRIGGER_BY_ANY = 1;
constexpr int TRIGGER_BY_LINKED = 2;
constexpr int TRIGGER_BY_NON_PLAYER = 3;
constexpr int TRIGGER_BY_VEHICLE = 4;
constexpr int TRIGGER_BY_WEAPON = 5;

struct Trigger : Object {
	int shape = TRIGGER_SHAPE_SPHERE;
	// Width, height and depth of a box.
	Vector3 box_size = {0, 0, 0};
	uint32_t trigger_flags = 0;
	int activation_kind = TRIGGER_BY_PLAYER;
	// Times it may fire; -1 without limit.
	int resets = -1;
	int use_count = 0;
	// Milliseconds between two firings, and no firing before the timer elapses.
	int reset_delay = 0;
	Timestamp reset_timer;
	// Level time (seconds) of the last firing; -1 before the first.
	float last_fire_time = -1.0f;
	// The item class the activating player must hold; -1 none.
	int required_item = -1;
	String required_item_name;
	// The airlock room it is bound to; -1 none.
	int room_uid = -1;
	// The object it follows and the clutter that must exist for it to fire:
	// uids in the file, handles after the level's links are resolved.
	int attached = -1;
	int key = -1;
	// Seconds after which linked switch clutter flips back; negative: never.
	float switch_reset_time = 0.0f;
	Timestamp switch_back_timer;
	// Seconds the activator must stay inside before it fires; 0 none.
	float hold_time = 0.0f;
	Timestamp hold_timer;
	Timestamp airlock_timer;
	Timestamp airlock_step_timer;
	int pending_activator = -1;
	// Uids in the file, handles after load (a link that names no object stays
	// a uid: an ambient sound).
	Array<int> links;
	Trigger *list_next = nullptr;
	Trigger *list_prev = nullptr;
};

// What trigger_create makes a trigger from.
struct TriggerCreateInfo {
	String script_name;
	int shape = TRIGGER_SHAPE_SPHERE;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	float radius = 1.0f;
	Vector3 box_size = {0, 0, 0};
	uint8_t team = 255;
	int reset_delay = 0;
	int resets = 1;
	uint32_t flags = 0;
	int activation_kind = TRIGGER_BY_PLAYER;
	String required_item;
	int room_uid = -1;
	int attached_uid = -1;
	int key_uid = -1;
	float switch_reset_time = 0.0f;
	float hold_time = 0.0f;
};

// Start-up: an empty trigger list.
void trigger_init();
// A trigger of shape 0 (sphere) or 1 (box), appended to the list; null when
// the object cannot be made. Any other shape is a fatal error.
Trigger *trigger_create(const TriggerCreateInfo &info);
// Its own part of deletion: leaves the list and frees what it holds.
void trigger_delete(Trigger *t);
void trigger_render_icon(Trigger *t);
void trigger_render_icons_all();

// The list, in creation order: the first trigger and the one after t (null at
// the end), and the count.
Trigger *trigger_first();
Trigger *trigger_next(const Trigger *t);
int trigger_count();

// Per frame: switch clutter flips back, the fired-this-frame flags clear,
// airlock cycles finish, and attached triggers follow their objects.
void trigger_process_all();
// Whether the object may set the trigger off now (is_use: by the use key).
bool trigger_can_fire(Trigger *t, Object *obj, bool is_use);
// The object touches the trigger (from the object pairs, or the use key):
// true when it fired or started an airlock cycle.
bool trigger_check_touch(Trigger *t, Object *obj, bool use);
// trigger_check_touch for every trigger that is not use-linked.
bool trigger_check_touch_all(Object *obj, bool use);
// The use key for use-linked triggers.
bool trigger_use_key(Object *obj);
// A weapon impact point against the shot triggers: a shot trigger fires once.
bool trigger_check_shot(Trigger *t, const Vector3 &point);
bool trigger_check_shot_all(const Vector3 &point);
// The trigger fires: its links act, its use count grows and a trigger that
// has used up its resets is flagged for deletion. false when it could not
// (suspended, or a required item missing).
bool trigger_fire(Trigger *t, int activator, bool skip_movers);
void trigger_activate_links(Trigger *t, int activator, bool skip_movers);
// Level start: every enabled auto trigger fires (after a restore in the
// timing mode, trigger_disable_auto_after_restore instead).
void trigger_fire_auto();
// After a restore, while links hold uids: auto triggers are disabled unless
// a link is a rotating mover or a Set_Gravity, Delay, Monitor_State or
// Skybox_State event.
void trigger_disable_auto_after_restore();

// Clear or set the disabled flag.
void trigger_enable(Trigger *t);
void trigger_disable(Trigger *t);
// Stop every trigger from firing, and let them fire again.
void trigger_suspend_all();
void trigger_resume_all();

// The trigger of the handle or of the uid (-1 finds nothing), or null.
Trigger *trigger_from_handle(int handle);
Trigger *trigger_find_by_uid(int uid);
bool trigger_is_use_linked(const Trigger *t);
// Its activation kind, whether it fires only by player weapons, and whether
// the object is one of its links (the object pairs ask).
int trigger_activation_kind(const Trigger *t);
bool trigger_weapon_activated(const Trigger *t);
bool trigger_links_object(const Trigger *t, const Object *obj);
// Whether a link is a Load_Level event to another level than the current one.
bool trigger_links_load_level(const Trigger *t);

// The inside tests: a sphere holds the object's position; a box is crossed by
// the object's movement of this frame (a one-way box only from the front).
bool trigger_in_sphere(const Trigger *t, const Object *obj);
bool trigger_box_test(const Trigger *t, const Object *obj);

// The level file's triggers section. A record of a shape other than sphere
// or box fails the load.
bool level_read_triggers(DataStream *stream);
// After a level load: links, attached uid and key uid become handles.
void trigger_resolve_links();
