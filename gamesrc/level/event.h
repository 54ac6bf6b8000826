#pragma once
// Scripted events and the goal table. An event is an object of type 6 placed
// in the level: switched on or off by triggers, other events, movers,
// cutscenes and deaths, it does its type's action (at once or after its
// delay) and passes the signal on to its links. Links hold uids while a
// level is read and handles once the loader has resolved them; a link that
// names no object stays a uid (emitters, lights, push regions and ambient
// sounds are found by uid).
#include <cstdint>

#include "gamesrc/object/obj.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/ptrarray.h"

class DataStream;
struct Event;

// A class's four operations, in slot order. Nothing calls initialize.
struct EventOps {
	void (*initialize)(Event *event);
	void (*turn_on)(Event *event);
	void (*turn_off)(Event *event);
	void (*process)(Event *event);
};

// Bit 0 of event_flags: activations are ignored.
constexpr int EVENT_FLAG_DISABLED = 0x1;

// The base of every event class (the classes are in event_types.h).
struct Event : Object {
	const EventOps *ops = nullptr;
	// 0..89 (the object's own type word is 6).
	int event_type = -1;
	// Seconds from an activation to its effect; 0 or less: at once.
	float delay = 0.0f;
	// Set while a delayed activation is pending.
	Timestamp delay_timer;
	Array<int> links;
	// Who set the last activation off (the object that touched a trigger)
	// and who passed it on; -1 none. Both travel along the relays.
	int activator = -1;
	int source = -1;
	int event_flags = 0;
	// What the pending delayed activation does: 1 on, 0 off.
	uint8_t pending_on = 0;
};

// A named integer of the level scripts.
struct Goal {
	String name;
	int initial = 0;
	int value = 0;
};
constexpr int GOAL_MAX = 64;
// The deleted-event record (and the save) hold this many uids.
constexpr int EVENT_DELETED_MAX = 32;

// Start-up: empty event list, goal table and deleted-event record; recording on.
void event_system_init();
// Level initialisation: frees the event list (the events are objects and go
// with them), no full-screen image, no deleted events.
void event_level_reset();
// Level initialisation of a fresh level: an empty goal table.
void event_goal_reset_flag();
// Per frame: every event's process operation, in creation order; an event
// created during the pass is processed in the same pass.
void event_process_all();
// Debug drawing of the event icons when their debug flag is on.
void event_render_icons_all();

// An event of the type at the position (identity orientation, enabled,
// appended to the event list); null for a type outside 0..89 or when the
// object cannot be made.
Event *event_create_at(const Vector3 &pos, int type);
// The event of the handle, or null.
Event *event_from_handle(int handle);
// The first event with that uid, or null (-1 finds nothing).
Event *event_find_by_uid(int uid);
// The first event whose script name matches (case ignored), or null.
Event *event_find_by_name(const char *name);
// Every live event, in creation order (Event *).
const PtrArray &event_list();

// The event factory of type 6: a new record of the type's class, or null
// when the allocation fails; and giving one back.
Event *event_create(int event_type);
void event_destroy(Event *event);
// Its own part of deletion: frees its links, leaves the list and, while
// recording is on, notes its uid in the deleted-event record.
void event_delete(Event *event);
void event_render_icon(Event *event);
// Whether deleting an event records it (on by default; off while a level's
// objects are deleted at unload).
void event_set_record_deleted(bool on);
bool event_record_deleted();
// The uids of the events deleted in this level (at most 32; later deletions
// are not recorded).
int event_deleted_count();
const int *event_deleted_uids();
// Frees the event list and empties the deleted-event record.
void event_free_all();

// Switching. event_activate turns the handle's event on (nothing when the
// handle is not an event). event_trigger is the one entry that switches an
// event: it notes source and activator, then (unless disabled) arms the
// delay or acts at once and relays.
void event_activate(int handle, int source, int activator);
void event_trigger(Event *event, int source, int activator, bool on);
// Passes the signal to every link in order; a relayed off never stops a mover.
void event_relay(Event *event, int source, int activator, bool on);
// What a generic on or off does to one link: an event is switched, a trigger
// enabled or disabled, a mover started or (unless keep_movers) stopped, an
// ambient sound started or silenced; anything else is left alone.
void event_activate_object(int link, int source, int activator);
void event_deactivate_object(int link, int source, int activator, bool keep_movers);
// False for the types that never pass the raw signal on.
bool event_type_relays(int type);
// The base class's operations: the turn-on and turn-off dispatch by type and
// the base per-frame step (a pending delayed activation that has come due).
void event_base_turn_on(Event *event);
void event_base_turn_off(Event *event);
void event_base_process(Event *event);
// Milliseconds of the event's delay (rounded to the nearest; the timer's range
// at most).
int event_delay_ms(const Event *event);

// Goals. goal_create does nothing when 64 goals exist or the name (case
// ignored) is taken.
void goal_create(const char *name, int initial, int value);
Goal *goal_find(const char *name);
int goal_count();
// Goal i in creation order (0..goal_count()-1), or null.
Goal *goal_at(int i);

// The level file's events section.
bool level_read_events(DataStream *stream);
// After a level load: loads the custom animations that events will play.
void event_preload_custom_anims();
// After a level load: each event's links become the handles of the objects,
// movers or navigation points they name.
void event_resolve_links();
// Makes the clips of the level's explode events resident.
void event_page_in_explode_kclips();

// The handle a level link names: the first object with the uid, else the
// mover one of whose keyframes has it; -1 when none. Built once over the
// level's objects so that resolving many links scans the objects once.
class LevelUidIndex {
public:
	LevelUidIndex();
	~LevelUidIndex();
	LevelUidIndex(const LevelUidIndex &) = delete;
	LevelUidIndex &operator=(const LevelUidIndex &) = delete;
	int handle_of(int uid) const;

private:
	struct Maps;
	Maps *maps_;
};
