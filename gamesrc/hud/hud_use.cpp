/*
 * Keeps a table of switch and trigger pairs and draws pulsing corner brackets around the switches
 * a player can work. hud_use_indicators_level_start fills it from the objects that use-key
 * triggers link to; it only adds, so hud_use_indicators_reset has to run before it on a new level.
 * Each draw passes an entry through a chain of tests, from the room and the view direction to the
 * trigger's volume and the line of sight, and drops it at the first that fails. Entries hold
 * handles, not pointers, and these are looked up again on each draw.
 */
#include "gamesrc/hud/hud_use.h"

#include <cmath>

#include "g_solid/gsolid.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/object/collide.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/os/timer.h"

namespace {

// Only the first count entries are live, and they stay packed without gaps.
UseIndicator table[MAX_USE_INDICATORS];
int count = 0;

// Usable: added onto the view; refused: blended.
constexpr GrMode GR_MODE_LINES_ADD = GrMode::make(0, 0, 0, 1, 0, 0);
constexpr GrMode GR_MODE_LINES_BLEND = GrMode::make(0, 0, 0, 3, 0, 0);

// Finds the lowest index. An object listed by two triggers has two entries, and removal and
// timeout reach just the first.
int find(int object)
{
	for (int i = 0; i < count; i++)
		if (table[i].object == object)
			return i;
	return -1;
}

// A static box test: the point within the trigger's box in its own axes.
bool in_box(const Trigger *t, const Vector3 &p)
{
	// The offset is projected on each axis of the trigger and compared with half the size: a box 4
	// wide accepts up to 2 to either side, the border included.
	const Vector3 d = p - t->pos;
	return std::fabs(d.dot(t->orient.rvec)) <= t->box_size.x * 0.5f &&
	       std::fabs(d.dot(t->orient.uvec)) <= t->box_size.y * 0.5f &&
	       std::fabs(d.dot(t->orient.fvec)) <= t->box_size.z * 0.5f;
}

bool inside(const Trigger *t, const Object *o)
{
	if (t->shape == TRIGGER_SHAPE_SPHERE)
		return trigger_in_sphere(t, o);
	if (t->shape == TRIGGER_SHAPE_BOX)
		return in_box(t, o->pos);
	return false;
}

// Each corner gets two arms, a fifth of the width and height long: a frame 100 wide has arms of 20
// and a gap of 60 between them.
void brackets(float x0, float y0, float x1, float y1, GrMode mode)
{
	const float w = (x1 - x0) / 5.0f, h = (y1 - y0) / 5.0f;
	gr_line(x0, y0, x0 + w, y0, mode);
	gr_line(x0, y0, x0, y0 + h, mode);
	gr_line(x1, y0, x1 - w, y0, mode);
	gr_line(x1, y0, x1, y0 + h, mode);
	gr_line(x0, y1, x0 + w, y1, mode);
	gr_line(x0, y1, x0, y1 - h, mode);
	gr_line(x1, y1, x1 - w, y1, mode);
	gr_line(x1, y1, x1, y1 - h, mode);
}

} // namespace

void hud_use_indicator_add(int object, int trigger)
{
	if (count >= MAX_USE_INDICATORS)
		return;
	for (int i = 0; i < count; i++)
		if (table[i].object == object && table[i].trigger == trigger)
			return;
	table[count] = UseIndicator{object, trigger, Timestamp(), false};
	count++;
}

void hud_use_indicator_remove(int object)
{
	const int i = find(object);
	if (i < 0)
		return;
	// Shifting, rather than moving the last entry into the gap, keeps the order that find relies
	// on for "first".
	for (int j = i; j + 1 < count; j++)
		table[j] = table[j + 1];
	count--;
}

void hud_use_indicator_set_timeout(int object, int timeout_ms)
{
	const int i = find(object);
	if (i >= 0)
		table[i].refusal.set(timeout_ms);
}

void hud_use_indicators_reset()
{
	// Old entries may remain in the array, since adding overwrites a whole entry.
	count = 0;
}

void hud_use_indicators_level_start()
{
	for (Trigger *t = trigger_first(); t; t = trigger_next(t)) {
		if (!(t->trigger_flags & TF_USE_KEY))
			continue;
		for (int i = 0; i < t->links.count; i++) {
			const Object *o = obj_from_handle(t->links.data[i]);
			// The type test must come before the static_cast to Clutter below.
			if (!o || o->type != OBJ_TYPE_CLUTTER)
				continue;
			// Only a switch shows that the use key works it; a lamp or a
			// door's frame a trigger also lists shows nothing.
			const ClutterClass *c = clutter_class_get(static_cast<const Clutter *>(o)->class_index);
			if (c && (c->flags & CCF_IS_SWITCH))
				hud_use_indicator_add(o->handle, t->handle);
		}
	}
}

int hud_use_indicator_count()
{
	return count;
}

// The pointer leads into the table, so a removal can put another entry behind it.
const UseIndicator *hud_use_indicator_get(int i)
{
	return i >= 0 && i < count ? &table[i] : nullptr;
}

void hud_use_indicators_draw(Player *player)
{
	Entity *e = player ? entity_from_handle(player->entity_handle) : nullptr;
	if (!e)
		return;
	const Vector3 eye = e->eye_pos;
	for (int i = 0; i < count; i++) {
		UseIndicator &u = table[i];
		Object *o = obj_from_handle(u.object);
		if (!o || !o->room || !o->room->visited)
			continue;
		Vector3 to = o->pos - eye;
		const float len = to.length();
		// Skips a switch behind the eye. The length test avoids dividing by zero when the eye is
		// exactly at the object.
		if (len > 0.0f && (to * (1.0f / len)).dot(e->eye_orient.fvec) < 0.0f)
			continue;
		Trigger *t = trigger_from_handle(u.trigger);
		if (!t || !inside(t, e))
			continue;
		// Spreads the ray casts over three frames: entry 4 is tested when frame_count % 3 is 1. In
		// between, the stored result stands, so blocked may be a few frames old.
		if (i % 3 == frame_count % 3) {
			CollideResult hit;
			u.blocked = collide_ray_level(o->pos, eye, RAY_FIRST_HIT, &hit);
		}
		if (u.blocked)
			continue;
		float cx, cy;
		if (!gr_project_point(o->pos, &cx, &cy))
			continue;
		const float r = o->radius * 0.6f;
		const Vector3 off = e->orient.rvec * r + e->orient.uvec * r;
		float ux, uy;
		// When the upper right corner can't be projected, the opposite one is mirrored through the
		// centre: with cx 300, a left edge at 260 gives ux 340.
		if (!gr_project_point(o->pos + off, &ux, &uy)) {
			if (!gr_project_point(o->pos - off, &ux, &uy))
				continue;
			ux = 2.0f * cx - ux;
			uy = 2.0f * cy - uy;
		}
		// Moves the corner by up to 3 pixels. y is subtracted because it grows downwards on the
		// screen, so the frame widens and heightens together.
		const float pulse = std::sin(level_time * 7.0f) * 3.0f;
		ux += pulse;
		uy -= pulse;
		GrMode mode = GR_MODE_LINES_ADD;
		gr_set_color(32, 192, 32, 255);
		bool red = false;
		if (u.refusal.valid()) {
			if (u.refusal.elapsed())
				u.refusal.clear();
			else
				red = true;
		}
		// While the timer runs the entry is red without asking the trigger; afterwards
		// trigger_can_fire alone decides.
		if (red || !trigger_can_fire(t, e, true)) {
			gr_set_color(192, 32, 32, 128);
			mode = GR_MODE_LINES_BLEND;
		}
		// The other corner is the mirror of (ux, uy) about the centre, which keeps the frame
		// symmetrical while it pulses.
		brackets(2.0f * cx - ux, uy, ux, 2.0f * cy - uy, mode);
	}
}
