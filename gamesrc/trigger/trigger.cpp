/*
 * Runs the level's triggers, which activate the objects they link to. They live in a circular list
 * around a sentinel; level_read_triggers fills it with links held as uids, and
 * trigger_resolve_links turns these into handles once the linked objects exist. Touches and the
 * use key must pass trigger_can_fire before trigger_fire activates the links and counts the use,
 * while shots and automatic triggers reach trigger_fire without it. trigger_process_all has to run
 * every frame: it acts on the switch-back and airlock timers that firing and touching start, and
 * clears the flag that holds a trigger to one touch firing per frame.
 */
#include "gamesrc/trigger/trigger.h"

#include <cmath>

#include "g_solid/gsolid.h"
#include "gamesrc/ai/ai.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/player/player.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/math/intersect.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"

namespace {

// The list's sentinel: its next is the first trigger, its prev the last.
Trigger sentinel_record;
Trigger *const sentinel = &sentinel_record;
int count = 0;
// While set, trigger_fire refuses every call and trigger_fire_auto only picks which automatic
// triggers stay enabled.
bool suspended = false;

// Game sounds: the refusal, the airlock cycle, a switch flipped.
constexpr int SOUND_REFUSAL = 2;
constexpr int SOUND_AIRLOCK = 31;
constexpr int SOUND_SWITCH = 37;

// The airlock cycle before the air changes, and the step after it.
constexpr int AIRLOCK_CYCLE_MS = 1000;
constexpr int AIRLOCK_STEP_MS = 50;

// The longest wait a timer can hold.
constexpr float SECONDS_MAX = TIMESTAMP_HALF / 1000.0f;

// Seconds to whole milliseconds (truncated or rounded), within the timer's range.
int seconds_to_ms(float seconds, bool round)
{
	double s = seconds;
	// The comparison is negated so that NaN, which fails any comparison, also becomes SECONDS_MAX;
	// casting NaN to int would be undefined.
	if (!(s <= SECONDS_MAX))
		s = SECONDS_MAX;
	if (s < 0.0)
		s = 0.0;
	// For example 0.0016 s is 1.6 ms: 1 when truncated, 2 when rounded (1.6 + 0.5 = 2.1).
	return (int)(s * 1000.0 + (round ? 0.5 : 0.0));
}

// An empty list is the sentinel linked to itself, so inserting and removing need no null checks.
// Triggers still in the list are forgotten here, not deleted.
void list_reset()
{
	sentinel->list_next = sentinel->list_prev = sentinel;
	count = 0;
}

Entity *local_entity()
{
	return player_local ? entity_from_handle(player_local->entity_handle) : nullptr;
}

bool has_link(const Trigger *t, int handle)
{
	for (int i = 0; i < t->links.count; i++)
		if (t->links.data[i] == handle)
			return true;
	return false;
}

Mover *first_linked_mover(const Trigger *t)
{
	for (int i = 0; i < t->links.count; i++)
		if (Mover *m = mover_from_handle(t->links.data[i]))
			return m;
	return nullptr;
}

void clear_hold(Trigger *t)
{
	if (t->hold_time > 0.0f)
		t->hold_timer.invalidate();
}

// Fires the trigger for a touch; a refused use key answers with the refusal sound.
void fire_touched(Trigger *t, Object *obj, bool use)
{
	if (!trigger_fire(t, obj->handle, false) && use)
		snd_play(SOUND_REFUSAL, 0, 0.0f, 1.0f);
}

// The airlock part of a touch; Q is the trigger's room.
bool airlock_touch(Trigger *t, Object *obj, bool use, Room *q)
{
	// Looks at the first other trigger of the same room, and at that one only. While its door is
	// moving or its own cycle is running, this touch is dropped, so the two do not cycle against
	// each other.
	for (Trigger *o = trigger_first(); o; o = trigger_next(o)) {
		if (o == t || o->room_uid != t->room_uid)
			continue;
		if (Mover *m = first_linked_mover(o)) {
			if (!mover_is_idle(m) || o->airlock_timer.valid())
				return false;
		}
		break;
	}
	// A cycle already running keeps its first activator; further touches change nothing until
	// trigger_process_all ends it.
	if (t->airlock_timer.valid())
		return false;
	// The cycle is started at and decided by the local player's entity; with
	// none there is nothing to cycle for, and the trigger fires at once.
	Entity *player = local_entity();
	if (!player) {
		fire_touched(t, obj, use);
		return true;
	}
	Room *r = nullptr;
	bool cycle = false;
	// With the player inside the trigger's room, the far side must be found: m is the room of the
	// first linked mover, and r becomes the room beyond it. Without such a mover, or with no
	// portals on m, r stays null and the trigger fires at once below.
	if (player->room == q) {
		Room *m = nullptr;
		for (int i = 0; i < t->links.count && !m; i++)
			if (Mover *mv = mover_from_handle(t->links.data[i]))
				m = mv->room;
		if (m) {
			// A mover room with a single portal leads nowhere else, so there is no air to compare
			// and the cycle always runs.
			if (m->portals.count == 1) {
				cycle = true;
			} else if (m->portals.count >= 2) {
				const Portal *p0 = static_cast<const Portal *>(m->portals.data[0]);
				const Portal *p1 = static_cast<const Portal *>(m->portals.data[1]);
				Room *candidates[4] = {p0->room_a, p0->room_b, p1->room_a, p1->room_b};
				// Picks the first side of the two portals that is neither the mover's room nor the
				// trigger's. With portals q-m and m-s the candidates are q, m, m, s, and r becomes
				// s.
				for (Room *c : candidates) {
					if (c != m && c != q) {
						r = c;
						break;
					}
				}
				if (!r) {
					fire_touched(t, obj, use);
					return true;
				}
			}
		}
	} else {
		r = player->room;
	}
	if (!cycle) {
		if (!r) {
			fire_touched(t, obj, use);
			return true;
		}
		const bool outside_airless = r->airless;
		const bool inside_air = q->breathable;
		// Equal flags mean the two sides differ in air: airless outside with air inside (true,
		// true), or air outside with none inside (false, false). Otherwise both sides match and
		// the trigger fires without a wait.
		cycle = outside_airless == inside_air;
		if (!cycle) {
			fire_touched(t, obj, use);
			return true;
		}
	}
	Vector3 unused = {0, 0, 0};
	snd_play_3d(SOUND_AIRLOCK, player->pos, 1.0f, unused, 0);
	// Nothing fires yet. trigger_process_all sees this timer elapse, flips the room's air and
	// fires for the activator noted here, which is kept as a handle and looked up again at that
	// time.
	t->airlock_timer.set(AIRLOCK_CYCLE_MS);
	t->pending_activator = obj->handle;
	return true;
}

} // namespace

void trigger_init()
{
	list_reset();
	suspended = false;
}

// The sentinel starts zeroed, so a null next means the list was never set up; it is then made
// empty here, which lets callers walk it before trigger_init. Null when there are no triggers.
Trigger *trigger_first()
{
	if (!sentinel->list_next)
		list_reset();
	return sentinel->list_next == sentinel ? nullptr : sentinel->list_next;
}

Trigger *trigger_next(const Trigger *t)
{
	return t->list_next == sentinel ? nullptr : t->list_next;
}

int trigger_count()
{
	return count;
}

Trigger *trigger_create(const TriggerCreateInfo &info)
{
	if (info.shape != TRIGGER_SHAPE_SPHERE && info.shape != TRIGGER_SHAPE_BOX) {
		console_fatal_error("trigger", __LINE__, "Unrecognized trigger type in trigger_create\n");
		return nullptr;
	}
	if (!sentinel->list_next)
		list_reset();
	ObjCreateInfo ci;
	ci.pos = info.pos;
	ci.orient = info.orient;
	// A box has no radius of its own, so the object is created with 1; its real size goes into
	// box_size below.
	ci.radius = info.shape == TRIGGER_SHAPE_SPHERE ? info.radius : 1.0f;
	ci.physics_flags = PF_COLLIDE_OBJECTS;
	Object *obj = obj_create(OBJ_TYPE_TRIGGER, -1, -1, &ci, OF_NO_ROOM_RENDER, nullptr);
	if (!obj)
		return nullptr;
	Trigger *t = static_cast<Trigger *>(obj);
	t->name = info.script_name;
	t->shape = info.shape;
	t->team = info.team;
	// A zero delay counts as elapsed at once, so the reset check in trigger_can_fire does not
	// block the first firing.
	t->reset_timer.set(0);
	t->required_item_name = info.required_item;
	t->required_item = info.required_item.length() > 0 ? item_info_by_name(info.required_item.c_str()) : -1;
	t->reset_delay = info.reset_delay;
	t->use_count = 0;
	t->resets = info.resets;
	t->last_fire_time = -1.0f;
	t->links.clear();
	t->switch_reset_time = info.switch_reset_time;
	t->trigger_flags = info.flags;
	t->room_uid = info.room_uid;
	t->switch_back_timer.invalidate();
	t->hold_timer.invalidate();
	t->airlock_timer.invalidate();
	t->airlock_step_timer.invalidate();
	t->pending_activator = -1;
	t->hold_time = info.hold_time;
	// The attached object and the key are still uids here; trigger_resolve_links replaces them
	// with handles.
	t->attached = info.attached_uid;
	t->key = info.key_uid;
	t->activation_kind = info.activation_kind;
	t->pos = info.pos;
	t->orient = info.orient;
	if (info.shape == TRIGGER_SHAPE_BOX)
		t->box_size = info.box_size;
	else
		t->radius = info.radius;
	obj_add_pairs(t);
	// Added at the tail, so walks follow creation order. That order decides which trigger
	// trigger_use_key fires and which one airlock_touch looks at.
	t->list_prev = sentinel->list_prev;
	t->list_next = sentinel;
	sentinel->list_prev->list_next = t;
	sentinel->list_prev = t;
	count++;
	return t;
}

void trigger_delete(Trigger *t)
{
	// The links are null once a trigger has been taken out, so a second call does not lower the
	// count again.
	if (t->list_next && t->list_prev) {
		t->list_prev->list_next = t->list_next;
		t->list_next->list_prev = t->list_prev;
		count--;
	}
	t->list_next = t->list_prev = nullptr;
	t->name = "";
	t->required_item_name = "";
	t->links.grow(0);
}

void trigger_render_icon(Trigger *) {}
void trigger_render_icons_all() {}

// Whether this object may fire the trigger now; position is not looked at. TF_AUTO triggers are
// refused here because only trigger_fire_auto fires them. obj may be null for some activation
// kinds, so the checks that read it test for that first.
bool trigger_can_fire(Trigger *t, Object *obj, bool is_use)
{
	if (t->trigger_flags & (TF_DISABLED | TF_FIRED_THIS_FRAME))
		return false;
	// -1 means unlimited uses. With resets 3, a use_count of 0, 1 or 2 passes and 3 is refused.
	if (t->resets != -1 && t->use_count >= t->resets)
		return false;
	if (t->trigger_flags & TF_AUTO)
		return false;
	if (!t->reset_timer.elapsed())
		return false;
	switch (t->activation_kind) {
	case TRIGGER_BY_PLAYER:
		// A weapon-only trigger is touched by the projectile, not the player, so the player test
		// is skipped here and the weapon test below checks who fired it.
		if (!(t->trigger_flags & TF_WEAPON_ONLY) && !obj_is_player(obj))
			return false;
		break;
	case TRIGGER_BY_NON_PLAYER:
		if (obj_is_player_or_vehicle(obj))
			return false;
		break;
	case TRIGGER_BY_VEHICLE: {
		const Entity *e = entity_from_handle(obj ? obj->handle : -1);
		if (!e || !entity_is_vehicle(e) || !obj_is_player_or_vehicle(obj))
			return false;
		break;
	}
	case TRIGGER_BY_LINKED:
		if (!obj || !has_link(t, obj->handle))
			return false;
		break;
	default:
		break;
	}
	if ((t->trigger_flags & TF_USE_KEY) && !is_use)
		return false;
	if (t->trigger_flags & TF_WEAPON_ONLY) {
		if (!obj || obj->type != OBJ_TYPE_WEAPON || !obj_is_player_or_vehicle(obj_from_handle(obj->parent_handle)))
			return false;
	}
	if (t->trigger_flags & TF_NEEDS_VEHICLE) {
		const Entity *e = entity_from_handle(obj ? obj->handle : -1);
		if (!e || !entity_in_vehicle(e))
			return false;
	}
	if (t->key != -1 && !clutter_from_handle(t->key))
		return false;
	return true;
}

bool trigger_in_sphere(const Trigger *t, const Object *obj)
{
	return (obj->pos - t->pos).length_squared() <= t->radius * t->radius;
}

// Tests the path the object covers this frame rather than its position, so a fast object cannot
// pass through a thin box between two frames.
bool trigger_box_test(const Trigger *t, const Object *obj)
{
	if (!(t->trigger_flags & TF_ONE_WAY)) {
		Vector3 hit;
		return math_segment_oriented_box(t->pos, t->orient, t->box_size, obj->physics.pos, obj->physics.next_pos,
						 &hit);
	}
	const Vector3 from = obj->pos, to = obj->physics.next_pos;
	const Vector3 move = to - from;
	// A one-way box counts only movement against its forward vector, that is, into its front face.
	// An object at rest or leaving through that face is refused.
	if (move.length() <= 0.00001f || move.dot(t->orient.fvec) >= 0.0f)
		return false;
	// The rectangle of the box's width and height half its depth in front
	// of the centre, as two triangles.
	const Vector3 c = t->pos + t->orient.fvec * (t->box_size.z * 0.5f);
	const Vector3 rx = t->orient.rvec * (t->box_size.x * 0.5f), uy = t->orient.uvec * (t->box_size.y * 0.5f);
	const Vector3 corners[4] = {c - rx - uy, c + rx - uy, c + rx + uy, c - rx + uy};
	const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
	for (const auto &tri : tris) {
		const Vector3 &a = corners[tri[0]], &b = corners[tri[1]], &d = corners[tri[2]];
		// The segment against the triangle's plane, then inside its edges.
		const Vector3 n = (b - a).cross(d - a);
		const float denom = n.dot(move);
		// Zero means the path runs parallel to the face, and dividing by it would be meaningless.
		if (denom == 0.0f)
			continue;
		const float s = n.dot(a - from) / denom;
		// s is the fraction of the move at which the plane is met; outside 0..1 the object does
		// not reach it this frame.
		if (s < 0.0f || s > 1.0f)
			continue;
		const Vector3 p = from + move * s;
		if (n.dot((b - a).cross(p - a)) >= 0.0f && n.dot((d - b).cross(p - b)) >= 0.0f &&
		    n.dot((a - d).cross(p - d)) >= 0.0f)
			return true;
	}
	return false;
}

// True means the touch was accepted, not that the links ran: it may have only started an airlock
// cycle, or trigger_fire may have refused it for a missing item or while suspended.
bool trigger_check_touch(Trigger *t, Object *obj, bool use)
{
	if (multi_is_client()) {
		// A client fires only what moves level geometry: every link a mover
		// with brushes.
		for (int i = 0; i < t->links.count; i++) {
			const Mover *m = mover_from_handle(t->links.data[i]);
			if (!m || m->desc.brush_uids.empty())
				return false;
		}
	}
	if (!trigger_can_fire(t, obj, use)) {
		// A refused check drops a running hold, so the wait must be unbroken and starts over from
		// the full time.
		clear_hold(t);
		return false;
	}
	// Use-linked triggers have no volume to be inside of; trigger_use_key finds them by the
	// entities they link to.
	if (!trigger_is_use_linked(t)) {
		const bool inside = t->shape == TRIGGER_SHAPE_SPHERE ? trigger_in_sphere(t, obj) : trigger_box_test(t, obj);
		if (!inside) {
			clear_hold(t);
			return false;
		}
	}
	if (t->hold_time > 0.0f) {
		// The first accepted touch only starts the wait. Later ones return false until it has
		// elapsed, and the timer is then cleared so the next firing needs a new hold.
		if (!t->hold_timer.valid()) {
			t->hold_timer.set(seconds_to_ms(t->hold_time, true));
			return false;
		}
		if (!t->hold_timer.elapsed())
			return false;
		t->hold_timer.invalidate();
	}
	Room *q = t->room_uid != -1 ? level_find_room_by_uid(t->room_uid) : nullptr;
	// The airlock cycle exists only in single player and for a trigger whose room is found.
	if (multi_is_active() || !q) {
		fire_touched(t, obj, use);
		return true;
	}
	return airlock_touch(t, obj, use, q);
}

bool trigger_check_touch_all(Object *obj, bool use)
{
	bool any = false;
	// The compound assignment does not short-circuit, so each trigger is checked even after one
	// has accepted the touch; their hold timers depend on it.
	for (Trigger *t = trigger_first(); t; t = trigger_next(t))
		if (!trigger_is_use_linked(t))
			any |= trigger_check_touch(t, obj, use);
	return any;
}

bool trigger_use_key(Object *obj)
{
	if (multi_is_client() || !obj)
		return false;
	const Entity *user = entity_from_handle(obj->handle);
	for (Trigger *t = trigger_first(); t; t = trigger_next(t)) {
		if (!trigger_is_use_linked(t) || !trigger_can_fire(t, obj, true))
			continue;
		for (int i = 0; i < t->links.count; i++) {
			const Entity *e = entity_from_handle(t->links.data[i]);
			if (e && ai_entities_face_each_other(user, e)) {
				// Only the first trigger with a facing linked entity is fired per key press.
				trigger_fire(t, obj->handle, false);
				return true;
			}
		}
	}
	return false;
}

bool trigger_check_shot(Trigger *t, const Vector3 &point)
{
	// Shots skip trigger_can_fire, so use limits and the reset delay are not consulted. Disabling
	// the trigger after a hit is what keeps it from firing on each later shot.
	if (multi_is_client() || t->activation_kind != TRIGGER_BY_WEAPON || (t->trigger_flags & TF_DISABLED))
		return false;
	const bool inside = t->shape == TRIGGER_SHAPE_SPHERE
				    ? (point - t->pos).length_squared() <= t->radius * t->radius
				    : math_point_in_oriented_box(point, t->pos, t->orient, t->box_size);
	if (!inside || !trigger_fire(t, -1, false))
		return false;
	trigger_disable(t);
	return true;
}

bool trigger_check_shot_all(const Vector3 &point)
{
	if (multi_is_client())
		return false;
	bool any = false;
	for (Trigger *t = trigger_first(); t; t = trigger_next(t))
		any |= trigger_check_shot(t, point);
	return any;
}

// The common end of every way to fire. A refusal returns false before anything has changed. The
// required item is asked only of a player; other activators pass without it.
bool trigger_fire(Trigger *t, int activator, bool skip_movers)
{
	if (suspended)
		return false;
	if (t->required_item != -1) {
		const Object *a = obj_from_handle(activator);
		if (obj_is_player(a) && !player_has_item(player_from_entity_handle(activator), t->required_item))
			return false;
	}
	// The links go first, while use_count still excludes this use; trigger_activate_links adds 1
	// itself to tell whether this is the last one.
	trigger_activate_links(t, activator, skip_movers);
	t->use_count++;
	// A used-up trigger is only flagged, so the loops that fire triggers can still step on to the
	// next one. Clients leave the removal alone, and automatic triggers stay.
	if (!multi_is_client() && t->resets != -1 && t->use_count >= t->resets && !(t->trigger_flags & TF_AUTO))
		obj_flag_for_deletion(t);
	if (t->reset_delay > 0)
		t->reset_timer.set(t->reset_delay);
	t->last_fire_time = level_globals.level_time;
	if (multi_is_server() && !(t->trigger_flags & TF_AUTO))
		multi_send_trigger_activate(t->uid, activator);
	t->trigger_flags |= TF_FIRED_THIS_FRAME;
	return true;
}

void trigger_activate_links(Trigger *t, int activator, bool skip_movers)
{
	for (int i = 0; i < t->links.count; i++) {
		const int link = t->links.data[i];
		Object *obj = obj_from_handle(link);
		if (!obj) {
			// trigger_resolve_links leaves a uid that names no object as it is, so a link without
			// an object is tried as an ambient sound's uid.
			ambient_sound_unmute(link);
			continue;
		}
		switch (obj->type) {
		case OBJ_TYPE_CLUTTER: {
			clutter_toggle_skin(link, t->handle, activator);
			Vector3 unused = {0, 0, 0};
			snd_play_3d(SOUND_SWITCH, obj->pos, 1.0f, unused, 0);
			// A negative time leaves the switch flipped; zero flips it back at the next
			// trigger_process_all.
			if (t->switch_reset_time >= 0.0f)
				t->switch_back_timer.set(seconds_to_ms(t->switch_reset_time, false));
			// With resets 3 and two uses counted, 2 + 1 < 3 fails: this is the last use and the
			// indicator goes away.
			if (t->resets == -1 || t->use_count + 1 < t->resets)
				hud_use_indicator_set_timeout(link, t->reset_delay);
			else
				hud_use_indicator_remove(link);
			break;
		}
		case OBJ_TYPE_TRIGGER:
			trigger_enable(static_cast<Trigger *>(obj));
			break;
		case OBJ_TYPE_EVENT:
			// In multiplayer, events are left alone except continuous damage, which the server
			// alone activates.
			if (!multi_is_active())
				event_activate(link, t->handle, activator);
			else if (multi_is_server() && static_cast<Event *>(obj)->event_type == EVENT_CONTINUOUS_DAMAGE)
				event_activate(link, t->handle, activator);
			break;
		case OBJ_TYPE_MOVER:
			if (!skip_movers)
				mover_activate(link, t->handle, activator);
			break;
		default:
			break;
		}
	}
}

void trigger_process_all()
{
	for (Trigger *t = trigger_first(); t; t = trigger_next(t)) {
		if (t->switch_back_timer.elapsed()) {
			t->switch_back_timer.invalidate();
			for (int i = 0; i < t->links.count; i++)
				if (clutter_from_handle(t->links.data[i]))
					clutter_toggle_skin(t->links.data[i], t->handle, -1);
		}
		// Cleared before the airlock part, so a firing there keeps its flag until the next frame.
		t->trigger_flags &= ~TF_FIRED_THIS_FRAME;
		if (t->airlock_timer.elapsed()) {
			bool fire = true, skip_movers = false;
			Room *q = t->room_uid != -1 ? level_find_room_by_uid(t->room_uid) : nullptr;
			if (!multi_is_active() && t->room_uid != -1) {
				// The cycle ends in two steps: the first pass after it elapses starts the short
				// step timer, and later passes wait for that before the air flips and the trigger
				// fires. The room's air must flip exactly once, so both timers are cleared in the
				// pass that fires.
				if (!t->airlock_step_timer.valid()) {
					t->airlock_step_timer.set(AIRLOCK_STEP_MS);
					continue;
				}
				fire = t->airlock_step_timer.elapsed();
				if (fire) {
					if (q)
						q->breathable = !q->breathable;
					t->airlock_step_timer.invalidate();
					// When a link loads another level, its movers are left still.
					skip_movers = trigger_links_load_level(t);
				}
			}
			if (fire) {
				trigger_fire(t, t->pending_activator, skip_movers);
				t->airlock_timer.invalidate();
				t->pending_activator = -1;
			}
		}
		if (multi_is_client())
			continue;
		Object *a = obj_from_handle(t->attached);
		if (!a)
			continue;
		const bool hidden = a->flags & OF_HIDDEN;
		// An attached trigger follows its object: disabled while that is hidden, enabled while it
		// shows. A state set elsewhere by trigger_enable or trigger_disable therefore lasts only
		// until the next pass.
		if (hidden && !(t->trigger_flags & TF_DISABLED))
			trigger_disable(t);
		else if (!hidden && (t->trigger_flags & TF_DISABLED))
			trigger_enable(t);
		if (!(t->flags & OF_HIDDEN)) {
			t->pos = a->pos;
			t->orient = a->orient;
		}
		if (a->flags & OF_DELETE)
			obj_flag_for_deletion(t);
	}
}

void trigger_fire_auto()
{
	if (suspended) {
		trigger_disable_auto_after_restore();
		return;
	}
	for (Trigger *t = trigger_first(); t; t = trigger_next(t))
		if ((t->trigger_flags & TF_AUTO) && !(t->trigger_flags & TF_DISABLED))
			trigger_fire(t, -1, false);
}

// Disables each automatic trigger unless a link is a rotating mover or an event of the four types
// below. Links are looked up as uids here, which they hold until trigger_resolve_links runs.
void trigger_disable_auto_after_restore()
{
	for (Trigger *t = trigger_first(); t; t = trigger_next(t)) {
		if (!(t->trigger_flags & TF_AUTO))
			continue;
		bool keep = false;
		for (int i = 0; i < t->links.count && !keep; i++) {
			const int uid = t->links.data[i];
			if (const Mover *m = mover_find_by_keyframe_uid(uid))
				keep = mover_is_rotating(m);
			if (const Event *e = event_find_by_uid(uid)) {
				const int type = e->event_type;
				keep |= type == EVENT_SET_GRAVITY || type == EVENT_DELAY || type == EVENT_MONITOR_STATE ||
					type == EVENT_SKYBOX_STATE;
			}
		}
		if (!keep)
			trigger_disable(t);
	}
}

void trigger_enable(Trigger *t)
{
	t->trigger_flags &= ~TF_DISABLED;
}

void trigger_disable(Trigger *t)
{
	t->trigger_flags |= TF_DISABLED;
}

void trigger_suspend_all()
{
	suspended = true;
}

void trigger_resume_all()
{
	suspended = false;
}

Trigger *trigger_from_handle(int handle)
{
	Object *obj = obj_from_handle(handle);
	return obj && obj->type == OBJ_TYPE_TRIGGER ? static_cast<Trigger *>(obj) : nullptr;
}

Trigger *trigger_find_by_uid(int uid)
{
	// -1 stands for no uid, and a trigger read without one carries it, so it must not match.
	if (uid == -1)
		return nullptr;
	for (Trigger *t = trigger_first(); t; t = trigger_next(t))
		if (t->uid == uid)
			return t;
	return nullptr;
}

bool trigger_is_use_linked(const Trigger *t)
{
	return t->trigger_flags & TF_USE_LINKED;
}

int trigger_activation_kind(const Trigger *t)
{
	return t->activation_kind;
}

bool trigger_weapon_activated(const Trigger *t)
{
	return t->trigger_flags & TF_WEAPON_ONLY;
}

bool trigger_links_object(const Trigger *t, const Object *obj)
{
	return obj && has_link(t, obj->handle);
}

// A load-level event naming the current level, case ignored, does not count.
bool trigger_links_load_level(const Trigger *t)
{
	for (int i = 0; i < t->links.count; i++) {
		const Event *e = event_from_handle(t->links.data[i]);
		if (e && e->event_type == EVENT_LOAD_LEVEL &&
		    cstr_compare_nocase(static_cast<const EventLoadLevel *>(e)->level_file.c_str(),
			       level_globals.level_filename.c_str()) != 0)
			return true;
	}
	return false;
}

// ---- The level file ----

namespace {

// The smallest record: uid, two empty strings, the flag, shape, reset delay,
// resets, three bytes, a sphere (position and radius) and the link count.
constexpr int TRIGGER_RECORD_MIN_BYTES = 4 + 2 + 1 + 4 + 4 + 4 + 1 + 1 + 16 + 4;

// A float of seconds that must be a number; one beyond what a timer can hold
// is kept at that.
bool checked_seconds(float *value)
{
	if (std::isnan(*value))
		return false;
	if (*value > SECONDS_MAX)
		*value = SECONDS_MAX;
	// Negative values stay allowed, since a negative switch reset time means the switch never
	// flips back.
	if (*value < -SECONDS_MAX)
		*value = -SECONDS_MAX;
	return true;
}

} // namespace

bool level_read_triggers(DataStream *s)
{
	int n = s->read_int(0, 0);
	if (n < 0)
		n = 0;
	// A count the remaining bytes cannot hold is refused before any record is read: 1000 triggers
	// need at least 41000 bytes. The product is taken in 64 bits so a huge count cannot wrap
	// round.
	if ((int64_t)n * TRIGGER_RECORD_MIN_BYTES > s->remaining())
		return false;
	const int version = s->version();
	String ignored;
	for (int i = 0; i < n; i++) {
		TriggerCreateInfo info;
		const int uid = s->read_int(0, -1);
		s->read_string_versioned(&info.script_name, 0, "");
		if (version <= 64)
			s->read_string_versioned(&ignored, 0, "");
		// Read and thrown away to keep the stream in step with the fields that follow.
		s->read_bool(0, true);
		info.shape = s->read_int(0, 0);
		if (version >= 134) {
			float seconds = s->read_float(0, 0.0f);
			if (!checked_seconds(&seconds))
				return false;
			// From version 134 the delay is stored in seconds, so 2.5 becomes 2500 ms; older files
			// hold the integer used as it is. The check above keeps the cast within int.
			info.reset_delay = (int)(seconds * 1000.0f);
		} else {
			info.reset_delay = s->read_int(0, 0);
		}
		info.resets = s->read_int(0, 0);
		uint32_t flags = 0;
		if (s->read_bool(0, true))
			flags |= TF_USE_KEY;
		s->read_string_versioned(&info.required_item, 103, "");
		if (s->read_bool(0, true))
			flags |= TF_WEAPON_ONLY;
		info.activation_kind = s->read_s8(44, 0);
		if (s->read_bool(47, false))
			flags |= TF_USE_LINKED;
		if (s->read_bool(59, false))
			flags |= TF_AUTO;
		if (s->read_bool(162, false))
			flags |= TF_NEEDS_VEHICLE;
		if (info.shape == TRIGGER_SHAPE_SPHERE) {
			s->read_vector(&info.pos, 0, Vector3{0, 0, 0});
			info.radius = s->read_float(0, 1.0f);
		} else if (info.shape == TRIGGER_SHAPE_BOX) {
			s->read_vector(&info.pos, 0, Vector3{0, 0, 0});
			s->read_matrix(&info.orient, 0, info.orient);
			const float a = s->read_float(0, 0.0f), b = s->read_float(0, 0.0f), c = s->read_float(0, 0.0f);
			// The file gives the y size first, then x, then z: 1, 2, 3 becomes {2, 1, 3}.
			info.box_size = {b, a, c};
			if (s->read_bool(109, false))
				flags |= TF_ONE_WAY;
		} else {
			// The rest of a record of another shape has no known layout: the
			// section cannot be read further.
			return false;
		}
		info.room_uid = s->read_int(104, -1);
		info.attached_uid = s->read_int(165, -1);
		info.key_uid = s->read_int(166, -1);
		const bool starts_disabled = s->read_bool(116, false);
		info.switch_reset_time = s->read_float(119, 0.0f);
		info.hold_time = s->read_float(126, 0.0f);
		info.team = (uint8_t)s->read_int(177, -1);
		int links = s->read_int(0, 0);
		if (links < 0)
			links = 0;
		if ((int64_t)links * 4 > s->remaining())
			return false;
		Array<int> uids;
		uids.grow(links);
		for (int k = 0; k < links; k++)
			uids.push(s->read_int(0, -1));
		// Checked before the trigger is made, so a record cut short creates none. Triggers from
		// earlier records remain in the list when this returns false.
		if (s->error())
			return false;
		if (!checked_seconds(&info.hold_time) || !checked_seconds(&info.switch_reset_time))
			return false;
		info.flags = flags;
		Trigger *t = trigger_create(info);
		// The whole record has been read by now, so skipping a trigger that could not be made
		// leaves the stream at the next one.
		if (!t)
			continue;
		if (starts_disabled)
			trigger_disable(t);
		t->uid = uid;
		t->links.grow(uids.count);
		for (int k = 0; k < uids.count; k++)
			t->links.push(uids.data[k]);
	}
	return true;
}

// Run once, after all objects of the level exist: a second run would take the handles written here
// for uids.
void trigger_resolve_links()
{
	LevelUidIndex index;
	for (Trigger *t = trigger_first(); t; t = trigger_next(t)) {
		for (int k = 0; k < t->links.count; k++) {
			const int handle = index.handle_of(t->links.data[k]);
			if (handle != -1)
				t->links.data[k] = handle;
		}
		// An attached object that is not there is not followed; a key object
		// that is not there keeps the trigger from firing (-2 names nothing).
		if (t->attached != -1)
			t->attached = index.handle_of(t->attached);
		if (t->key != -1) {
			const int key = index.handle_of(t->key);
			t->key = key != -1 ? key : -2;
		}
	}
}
