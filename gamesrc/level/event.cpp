/*
 * Keeps the level's list of scripted events, switches them on and off and passes their signals
 * along their links, and holds the table of named goals. Switching goes through event_trigger,
 * which either acts at once through the event's ops table and relays, or arms a timer that
 * event_base_process later finds elapsed and then does the same two steps. Loading has a fixed
 * order: level_read_events makes the events with uids as links, event_preload_custom_anims uses
 * those uids, and event_resolve_links then replaces them with handles or navigation point indexes.
 * The list, the goals and the deleted-event record are file-wide state with separate resets, so
 * goals can outlive a level.
 */
#include "gamesrc/level/event.h"

#include "gamesrc/bc/gamestate.h"

#include <cmath>
#include <unordered_map>

#include "g_solid/gsolid.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/event_character.h"
#include "gamesrc/level/event_flow.h"
#include "gamesrc/level/event_world.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/geom/kmesh.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/os/kstring.h"

namespace {

PtrArray events;
Goal goals[GOAL_MAX];
int goals_used = 0;
// Only the first deleted_count entries mean anything; resets move the count and leave old uids
// behind.
int deleted_uids[EVENT_DELETED_MAX];
int deleted_count = 0;
bool record_deleted = true;

// The smallest events record: uid, two empty strings, the position, the flag,
// four bytes and ints, two floats, two empty strings and the link count.
constexpr int EVENT_RECORD_MIN_BYTES = 4 + 2 + 12 + 2 + 1 + 1 + 4 + 4 + 4 + 2 + 2 + 4;

// The longest delay a timer can hold: a stamp further ahead than half the
// clock's wrap would read as already elapsed.
constexpr float EVENT_DELAY_MAX_SECONDS = TIMESTAMP_HALF / 1000.0f;

} // namespace

void event_system_init()
{
	events.free();
	goals_used = 0;
	deleted_count = 0;
	record_deleted = true;
}

// Leaves the goal table and the recording switch as they are; event_goal_reset_flag is the
// separate step that empties the goals.
void event_level_reset()
{
	events.free();
	level_globals.fullscreen_image = -1;
	deleted_count = 0;
}

void event_goal_reset_flag()
{
	// Dropping the count is enough, because goal_create overwrites all three fields of a slot when
	// it is taken again.
	goals_used = 0;
}

void event_process_all()
{
	// The count is read again each step: an event made during the pass runs
	// in it too.
	for (int i = 0; i < events.count; i++) {
		Event *e = static_cast<Event *>(events.data[i]);
		e->ops->process(e);
	}
}

void event_render_icons_all() {}

Event *event_create_at(const Vector3 &pos, int type)
{
	if (type < 0 || type >= EVENT_NUM_TYPES)
		return nullptr;
	ObjCreateInfo info;
	info.mass = 1.0f;
	info.radius = 1.0f;
	info.pos = pos;
	info.physics_flags = 0;
	Object *obj = obj_create(OBJ_TYPE_EVENT, type, -1, &info, 0x10001, nullptr);
	if (!obj)
		return nullptr;
	Event *e = static_cast<Event *>(obj);
	e->event_flags = 0;
	e->event_type = type;
	events.add(e);
	return e;
}

Event *event_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_EVENT ? static_cast<Event *>(obj) : nullptr;
}

Event *event_find_by_uid(int uid)
{
	// -1 stands for no uid, so it must not match a listed event that happens to carry it.
	if (uid == -1)
		return nullptr;
	for (int i = 0; i < events.count; i++) {
		Event *e = static_cast<Event *>(events.data[i]);
		if (e->uid == uid)
			return e;
	}
	return nullptr;
}

Event *event_find_by_name(const char *name)
{
	if (!name)
		return nullptr;
	for (int i = 0; i < events.count; i++) {
		Event *e = static_cast<Event *>(events.data[i]);
		if (cstr_compare_nocase(e->name.c_str(), name) == 0)
			return e;
	}
	return nullptr;
}

const PtrArray &event_list()
{
	return events;
}

void event_delete(Event *event)
{
	event->links.grow(0);
	events.remove(event);
	if (!record_deleted)
		return;
	// The record and the save hold 32: a further deletion in the same level
	// is dropped rather than written past the end.
	if (deleted_count < EVENT_DELETED_MAX)
		deleted_uids[deleted_count++] = event->uid;
}

void event_render_icon(Event *) {}

void event_set_record_deleted(bool on)
{
	record_deleted = on;
}

bool event_record_deleted()
{
	return record_deleted;
}

int event_deleted_count()
{
	return deleted_count;
}

const int *event_deleted_uids()
{
	return deleted_uids;
}

void event_free_all()
{
	events.free();
	deleted_count = 0;
}

// ---- Switching ----

void event_activate(int handle, int source, int activator)
{
	if (Event *e = event_from_handle(handle))
		event_trigger(e, source, activator, true);
}

// The one type with a scaled delay runs slightly short: 1.5 s gives 1500 ms for other types, but
// 1.5 x 0.9827238 x 1000 = 1474.09, so 1474 ms, for that one.
int event_delay_ms(const Event *event)
{
	double d = event->delay;
	if (event->event_type == EVENT_FIRE_WEAPON_NO_ANIM)
		d *= 0.9827238;
	// Written as a negated test so that a delay that is not a number also takes the maximum
	// instead of reaching the cast to int.
	if (!(d <= EVENT_DELAY_MAX_SECONDS))
		d = EVENT_DELAY_MAX_SECONDS;
	// Adding a half before truncating rounds to the nearest only for values of zero or more;
	// event_trigger calls this just for positive delays.
	return (int)(d * 1000.0 + 0.5);
}

void event_trigger(Event *event, int source, int activator, bool on)
{
	// Stored before the disabled test, and kept in the event because a delayed relay reads them
	// back when the timer runs out. A later activation during the wait replaces them.
	event->activator = activator;
	event->source = source;
	if (event->event_flags & EVENT_FLAG_DISABLED)
		return;
	if (event->delay > 0.0f) {
		// A later activation restarts the wait and replaces what it does.
		event->delay_timer.set(event_delay_ms(event));
		event->pending_on = on ? 1 : 0;
		return;
	}
	// Cancels a wait that may still be armed from when the delay was positive, so the action is
	// not repeated by the process step.
	event->delay_timer.invalidate();
	if (on)
		event->ops->turn_on(event);
	else
		event->ops->turn_off(event);
	// The event's own action comes before its links are signalled, in the delayed path too.
	if (event_type_relays(event->event_type))
		event_relay(event, source, activator, on);
}

// Linked events without a delay act and relay inside this call, so a whole chain behind one link
// finishes before the next link is served.
void event_relay(Event *event, int source, int activator, bool on)
{
	// A link's action may add or drop links: the count is read at each step.
	for (int i = 0; i < event->links.count; i++) {
		// Copied out first, since the action may change the array it came from.
		const int link = event->links.data[i];
		if (on)
			event_activate_object(link, source, activator);
		else
			event_deactivate_object(link, source, activator, true);
	}
}

void event_activate_object(int link, int source, int activator)
{
	if (Event *e = event_from_handle(link)) {
		event_trigger(e, source, activator, true);
		return;
	}
	if (Trigger *t = trigger_from_handle(link)) {
		trigger_enable(t);
		return;
	}
	if (mover_from_handle(link)) {
		mover_activate(link, source, activator);
		return;
	}
	// What is no event, trigger or mover is tried as an ambient sound, whose link is still a uid.
	ambient_sound_unmute(link);
}

void event_deactivate_object(int link, int source, int activator, bool keep_movers)
{
	if (Event *e = event_from_handle(link)) {
		event_trigger(e, source, activator, false);
		return;
	}
	if (Trigger *t = trigger_from_handle(link)) {
		trigger_disable(t);
		return;
	}
	if (mover_from_handle(link)) {
		// event_relay passes keep_movers as true, so a relayed off ends here without touching the
		// mover; the return also keeps the link from being tried as a sound.
		if (!keep_movers)
			mover_stop(link);
		return;
	}
	ambient_sound_mute(link);
}

// Asked by both the immediate and the delayed path. A new type relays unless it is listed here.
bool event_type_relays(int type)
{
	switch (type) {
	case EVENT_REMOVE_OBJECT:
	case EVENT_INVERT:
	case EVENT_SWITCH:
	case EVENT_GOAL_CHECK:
	case EVENT_MODIFY_ROTATING_MOVER:
	// After event_resolve_links these links are navigation point indexes, not handles, so relaying
	// them would address unrelated objects.
	case EVENT_ENABLE_NAVPOINT:
	case EVENT_REVERSE_MOVER:
		return false;
	default:
		return true;
	}
}

// A type on the base class acts through whichever of the flow, world and
// character handlers takes it; Defuse_Nuke, which none takes, opens the bomb
// panel. Relaying is the process step's (event_base_process).
void event_base_turn_on(Event *event)
{
	if (event_flow_base_turn_on(event) || event_world_base_turn_on(event) || event_character_base_turn_on(event))
		return;
	// Defuse_Nuke opens the bomb panel over the game, the game not drawn below.
	if (event->event_type == EVENT_DEFUSE_NUKE)
		gamestate_push(GS_BOMB_DEFUSE, false, false);
}
void event_base_turn_off(Event *event)
{
	if (!event_flow_base_turn_off(event) && !event_world_base_turn_off(event))
		event_character_base_turn_off(event);
}

void event_base_process(Event *event)
{
	if (event->delay_timer.elapsed()) {
		// Taken before the action, which may trigger this event again and change pending_on; the
		// relay must carry the same signal as the action.
		const bool on = event->pending_on == 1;
		if (on)
			event->ops->turn_on(event);
		else
			event->ops->turn_off(event);
		if (event_type_relays(event->event_type))
			event_relay(event, event->source, event->activator, on);
		// Without this the elapsed timer would fire again on every frame. Coming last, it also
		// drops a wait that the action or the relay has just armed.
		event->delay_timer.invalidate();
	}
	event_flow_base_process(event);
}

// ---- Goals ----

void goal_create(const char *name, int initial, int value)
{
	// An existing goal keeps its current value, so creating the same goal again does not reset it.
	if (goals_used >= GOAL_MAX || goal_find(name))
		return;
	Goal &g = goals[goals_used++];
	g.name = name;
	g.initial = initial;
	g.value = value;
}

// The pointer leads into the fixed table, so creating more goals does not move it; after
// event_goal_reset_flag its slot may become another goal.
Goal *goal_find(const char *name)
{
	if (!name)
		return nullptr;
	for (int i = 0; i < goals_used; i++)
		if (cstr_compare_nocase(goals[i].name.c_str(), name) == 0)
			return &goals[i];
	return nullptr;
}

Goal *goal_at(int i)
{
	return i >= 0 && i < goals_used ? &goals[i] : nullptr;
}

int goal_count()
{
	return goals_used;
}

// ---- The level file ----

bool level_read_events(DataStream *s)
{
	int n = s->read_int(0, 0);
	if (n < 0)
		n = 0;
	// Rejects a damaged count before any record is read: at 42 bytes each, 10 events need at least
	// 420 bytes. The 64-bit product cannot overflow.
	if ((int64_t)n * EVENT_RECORD_MIN_BYTES > s->remaining())
		return false;
	String ignored;
	for (int i = 0; i < n; i++) {
		EventFileRecord r;
		r.uid = s->read_int(0, -1);
		s->read_string_versioned(&r.class_name, 0, "");
		s->read_vector(&r.pos, 0, Vector3{0, 0, 0});
		s->read_string_versioned(&r.script_name, 0, "");
		// Older files hold one more string here; it must be consumed or the later fields would be
		// read from the wrong place.
		if (s->version() < 61)
			s->read_string_versioned(&ignored, 0, "");
		s->read_bool(0, true);
		// The first argument is the file version that introduced the field, and older files yield
		// the default. The minimum record size therefore leaves out delay, bool2 and int2.
		r.delay = s->read_float(53, 0.0f);
		r.bool1 = s->read_bool(0, true);
		r.bool2 = s->read_bool(100, false);
		r.int1 = s->read_int(0, 0);
		r.int2 = s->read_int(58, 0);
		r.float1 = s->read_float(0, 0.0f);
		r.float2 = s->read_float(0, 0.0f);
		s->read_string_versioned(&r.str1, 0, "");
		s->read_string_versioned(&r.str2, 0, "");
		int links = s->read_int(0, 0);
		if (links < 0)
			links = 0;
		// Checked before the array grows, so a damaged count cannot ask for a huge allocation.
		if ((int64_t)links * 4 > s->remaining())
			return false;
		// Held aside because the event can be made only once the rest of the record has been read.
		Array<int> uids;
		uids.grow(links);
		for (int k = 0; k < links; k++)
			uids.push(s->read_int(0, -1));
		// The type is needed here already: whether an orientation follows the links depends on it.
		int type = event_type_by_name(r.class_name.c_str());
		if (type == EVENT_TELEPORT || type == EVENT_TELEPORT_PLAYER || type == EVENT_PLAY_KCLIP)
			s->read_matrix(&r.orient, 145, r.orient);
		if (type == EVENT_ALARM)
			s->read_matrix(&r.orient, 152, r.orient);
		Color colour;
		s->read_color(&colour, 176, Color(0, 0, 0, 0));
		// One test covers the whole record, before any event is made from it. Events from earlier
		// records are not undone.
		if (s->error())
			return false;
		// A delay that is not a number is damaged data; one beyond what a
		// timer can hold waits as long as it can.
		if (std::isnan(r.delay))
			return false;
		if (r.delay > EVENT_DELAY_MAX_SECONDS)
			r.delay = EVENT_DELAY_MAX_SECONDS;
		// The else matters: a record converted here keeps its second string, while one that
		// already named the custom type has it emptied.
		if (type == EVENT_PLAY_ANIMATION && r.str2.length() > 0)
			type = EVENT_PLAY_CUSTOM_ANIMATION;
		else if (type == EVENT_PLAY_CUSTOM_ANIMATION)
			r.str2 = "";
		Event *e = event_create_from_record(type, r);
		// The record has been read to its end, so skipping it leaves the stream at the next one.
		if (!e)
			continue;
		e->uid = r.uid;
		e->event_type = type;
		e->delay = r.delay;
		e->name = r.script_name;
		e->orient = r.orient;
		e->links.grow(uids.count);
		for (int k = 0; k < uids.count; k++)
			e->links.push(uids.data[k]);
	}
	return true;
}

void event_preload_custom_anims()
{
	for (int i = 0; i < events.count; i++) {
		Event *e = static_cast<Event *>(events.data[i]);
		if (e->event_type != EVENT_PLAY_CUSTOM_ANIMATION)
			continue;
		auto *c = static_cast<EventPlayCustomAnimation *>(e);
		for (int k = 0; k < e->links.count; k++) {
			// Looks links up by uid, so this pass must run before event_resolve_links.
			Object *obj = obj_find_by_uid(e->links.data[k]);
			if (!obj || obj->type != OBJ_TYPE_ENTITY || !obj->mesh)
				continue;
			c->anim = kmesh_add_anim_pub(obj->mesh, c->anim_file.c_str(), !c->loop);
		}
	}
}

// Run once, when the level's objects and navigation points exist; a second run would take the
// handles for uids.
void event_resolve_links()
{
	LevelUidIndex index;
	const PtrArray &nav = level_nav_points();
	for (int i = 0; i < events.count; i++) {
		Event *e = static_cast<Event *>(events.data[i]);
		if (e->event_type == EVENT_ENABLE_NAVPOINT) {
			// Each uid becomes the index of its navigation point; uids that
			// name none are dropped.
			int kept = 0;
			for (int k = 0; k < e->links.count; k++) {
				const int uid = e->links.data[k];
				for (int n = 0; n < nav.count; n++) {
					if (static_cast<const NavNode *>(nav.data[n])->uid == uid) {
						// Compacts in place, as kept never passes k. With navigation uids 40 at
						// index 0 and 41 at index 3, links 40, 99, 41 become 0, 3 and the count
						// drops to 2.
						e->links.data[kept++] = n;
						break;
					}
				}
			}
			e->links.count = kept;
			continue;
		}
		for (int k = 0; k < e->links.count; k++) {
			const int handle = index.handle_of(e->links.data[k]);
			if (handle != -1)
				e->links.data[k] = handle;
		}
	}
}

void event_page_in_explode_kclips()
{
	for (int i = 0; i < events.count; i++) {
		Event *e = static_cast<Event *>(events.data[i]);
		// The type test must come first, since the cast is valid only for explode events.
		if (e->event_type == EVENT_EXPLODE && static_cast<EventExplode *>(e)->clip != -1)
			kclip_page_in(static_cast<EventExplode *>(e)->clip);
	}
}

// ---- Link resolution ----

struct LevelUidIndex::Maps {
	std::unordered_map<int, int> objects;
	std::unordered_map<int, int> keyframes;
};

LevelUidIndex::LevelUidIndex() : maps_(new Maps)
{
	// A local player marked for deletion is passed over, so a later object with the same uid can
	// take the entry.
	for (Object *obj = obj_first(); obj; obj = obj_next(obj)) {
		// The first object of a uid wins, as a search of the list would find.
		if (!(obj->uid == OBJ_UID_LOCAL_PLAYER && (obj->flags & OF_DELETE)))
			maps_->objects.emplace(obj->uid, obj->handle);
		// Keyframes have their own map, consulted second, so an object's uid wins over an equal
		// keyframe uid wherever the two stand in the list.
		if (obj->type == OBJ_TYPE_MOVER)
			for (const MoverKeyframe *k : static_cast<Mover *>(obj)->desc.keyframes)
				maps_->keyframes.emplace(k->uid, obj->handle);
	}
}

LevelUidIndex::~LevelUidIndex()
{
	delete maps_;
}

int LevelUidIndex::handle_of(int uid) const
{
	// Objects with uid -1 may be in the map, so the no-link value has to be turned away before the
	// search.
	if (uid == -1)
		return -1;
	auto o = maps_->objects.find(uid);
	if (o != maps_->objects.end())
		return o->second;
	auto k = maps_->keyframes.find(uid);
	return k != maps_->keyframes.end() ? k->second : -1;
}
