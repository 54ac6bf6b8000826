/*
 * Keeps a fixed pool of fading trails behind projectiles and draws them as textured triangles.
 * Each pool entry sits in one of two circular lists, free or live: adding a trail moves an entry
 * to the live list, and the per-frame pass ages it, stretches its front while the owner exists and
 * returns it once its life is over. Drawing only reads the live list, taking width and opacity
 * from the age.
 */
#include "gamesrc/weapon/trail.h"

#include <algorithm>

#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_helpers.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/os/timer.h"

namespace {

int bitmap = -1;
Trail pool[TRAIL_MAX];
// List heads that hold no trail of their own; an empty list is a head linked to itself, so linking
// and unlinking need no null checks.
Trail free_list, live_list;
bool lists_ready = false;

void unlink(Trail *t)
{
	// The entry's own links stay stale, so an append must follow.
	t->prev->next = t->next;
	t->next->prev = t->prev;
}

void append(Trail &list, Trail *t)
{
	t->next = &list;
	t->prev = list.prev;
	list.prev->next = t;
	list.prev = t;
}

void reset_lists()
{
	free_list.next = free_list.prev = &free_list;
	live_list.next = live_list.prev = &live_list;
	for (Trail &t : pool)
		append(free_list, &t);
	lists_ready = true;
}

void ensure_lists()
{
	if (!lists_ready)
		reset_lists();
}

} // namespace

void trail_init_bitmap()
{
	bitmap = bm_load("railrifle1TrailAlpha.tga");
}

void trail_add(int projectile_handle, const Vector3 &muzzle, const Vector3 &direction, float speed)
{
	ensure_lists();
	// With the pool used up the new shot gets no trail; live ones are not cut short.
	if (free_list.next == &free_list)
		return;
	Trail *t = free_list.next;
	unlink(t);
	append(live_list, t);
	t->age = 0.0f;
	t->orient.set_from_forward(direction);
	t->tail = muzzle - direction * 0.5f;
	t->front = muzzle;
	t->start = muzzle;
	t->speed = speed;
	t->owner = projectile_handle;
}

Trail *trail_first()
{
	ensure_lists();
	return live_list.next == &live_list ? nullptr : live_list.next;
}

Trail *trail_next(const Trail *t)
{
	// Expects a live entry, since only the live head ends the walk.
	return !t || t->next == &live_list ? nullptr : t->next;
}

int trail_count_live()
{
	int n = 0;
	for (Trail *t = trail_first(); t; t = trail_next(t))
		n++;
	return n;
}

void trail_level_reset()
{
	reset_lists();
}

void trail_process_all()
{
	ensure_lists();
	const float life = multi_is_active() ? TRAIL_LIFE_MULTI : TRAIL_LIFE_SINGLE;
	for (Trail *t = trail_first(); t;) {
		// Taken before the entry can move, because append overwrites its next link with the free
		// list's.
		Trail *next = trail_next(t);
		t->age += frame_time;
		// The front is where the shot's speed has carried it in the trail's
		// whole age, whatever the frame rate; it stops where it was when the
		// shot is gone.
		if (obj_from_handle(t->owner))
			t->front = t->start + t->orient.fvec * (t->speed * t->age);
		if (t->age >= life) {
			unlink(t);
			append(free_list, t);
		}
		t = next;
	}
}

void trail_shape(float age, bool multiplayer, float *half_width, int *alpha)
{
	// Single-player trails age a quarter faster: at age 0.4, a is 0.5, giving half width 0.4165
	// and alpha 127.
	const float a = multiplayer ? age : age * 1.25f;
	*half_width = a * 0.167f + 0.333f;
	*alpha = int(std::clamp(1.0f - a, 0.0f, 1.0f) * 255.0f);
}

void trail_render_all()
{
	static const GrMode mode = GrMode::make(2, 2, 3, 2, 1, 0);
	const bool multi = multi_is_active();
	static const Vector2 uvs[3] = {{0.5f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
	for (Trail *t = trail_first(); t; t = trail_next(t)) {
		float w = 0;
		int alpha = 0;
		trail_shape(t->age, multi, &w, &alpha);
		const Color colour(128, 255, 255, alpha);
		// Two triangles crossed at right angles, pointed at the front and widest at the tail, keep
		// the trail visible when one is edge-on.
		const Vector3 flat[3] = {t->front, t->tail + t->orient.rvec * w, t->tail - t->orient.rvec * w};
		const Vector3 upright[3] = {t->front, t->tail + t->orient.uvec * w, t->tail - t->orient.uvec * w};
		gr_3d_textured_poly(bitmap, 3, flat, uvs, mode, colour);
		gr_3d_textured_poly(bitmap, 3, upright, uvs, mode, colour);
	}
}
