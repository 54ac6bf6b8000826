/*
 * Renders one level view in two stages: a recursive walk through portals gathers the visible rooms
 * and their screen rectangles, then the rooms are drawn. Room faces go out in one call, after
 * which each room's contents are collected into the shared list rl and drawn, with the visible
 * list walked backwards. Translucent things are ordered around see-through detail rooms and the
 * liquid surface. State for the current view sits in lr, and rl is reused from room to room, so
 * nothing here can be re-entered. Callbacks add things through render_object_add, which queues
 * them only while collect_room runs.
 */
#include "g_solid/render.h"

#include <cfloat>
#include <cstdio>

#include "g_solid/gsolid.h"
#include "g_solid/light.h"
#include "g_solid/lightmap.h"
#include "g_solid/texanim.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/gr/view.h"
#include "ksdk/os/timer.h"

RenderDebugFlags render_debug_flags;
int64_t render_faces_drawn = 0;
SkyRoomState sky_room_state;
RenderStats render_stats;
RenderRoomCollector render_room_collectors[RENDER_COLLECTOR_COUNT] = {};
void (*render_room_drawers[RENDER_DRAWER_COUNT])(Room *room) = {};

namespace {

struct Rect {
	float x0, y0, x1, y1;
};

// One thing of the room being drawn.
struct RenderEntry {
	intptr_t owner;
	Vector3 position;
	float radius;
	bool translucent;
	// Set once a plain entry has been drawn with a group, so that a nearer group whose plane it is
	// also behind does not draw it again.
	bool drawn;
	// Behind the plane of at least one group; such an entry is drawn with a group and skipped by
	// the last loop of draw_side.
	bool grouped;
	bool gather_lights;
	bool static_lights;
	// The plane and the box corners are kept as pointers, so what they point to must last until
	// draw_list has run. A plane makes a translucent entry a group.
	const Plane *plane;
	const Vector3 *box_min, *box_max;
	float sort_distance;
	RenderDrawCallback draw;
};

// The render list of the room being collected, its set-aside translucent
// entries (groups and plain ones) and the face queues.
struct RenderList {
	// True only inside collect_room. Anything added at another time, such as from a draw callback,
	// is drawn at once and cannot grow the list while it is being walked.
	bool collecting = false;
	int count = 0;
	RenderEntry entries[RENDER_LIST_SIZE];
	// These three arrays hold pointers into entries, which stay good because the array never moves
	// and nothing is added while draw_list runs.
	RenderEntry *groups[RENDER_MAX_GROUPS];
	RenderEntry *plain[RENDER_LIST_SIZE];
	RenderEntry *set_aside[RENDER_LIST_SIZE];
	GFace *liquid[RENDER_FACE_QUEUE_SIZE];
	int liquid_count = 0;
	GFace *detail[RENDER_FACE_QUEUE_SIZE];
	int detail_count = 0;
	GSolid *detail_solid = nullptr;
};
RenderList rl;

// Per-render state; nothing is allocated while rendering.
struct LevelRender {
	GSolid *solid = nullptr;
	Room *camera_room = nullptr;
	Room *sky_room = nullptr;
	int flags = 0;
	// Set when the walk reaches a room that is neither sky nor detail, even if the visible list is
	// full; without it the sky room is not drawn.
	bool room_entered = false;
	Vector3 eye = {0, 0, 0};
	Room *visible[RENDER_MAX_VISIBLE_ROOMS] = {};
	int visible_count = 0;
	const Room *clip_room = nullptr;
	// The room whose contents are being drawn.
	Room *drawing_room = nullptr;
};
LevelRender lr;

// The whole view with its corner at (0, 0), the same origin that portal_rect moves projected
// rectangles to.
Rect full_screen()
{
	return Rect{0.0f, 0.0f, float(gr_view_screen.clip_w), float(gr_view_screen.clip_h)};
}

// Checks that the room's index leads back to the same pointer in this solid. The index is read
// from the room itself, so the pointer must still be valid.
bool room_of_solid(const GSolid *solid, const Room *room)
{
	return room && room->index >= 0 && room->index < solid->rooms.count && solid->rooms.data[room->index] == room;
}

bool point_in_grown_box(const Vector3 &p, const Vector3 &min, const Vector3 &max, float grow)
{
	for (int i = 0; i < 3; i++)
		if (p[i] < min[i] - grow || p[i] > max[i] + grow)
			return false;
	return true;
}

// The portal's screen rectangle, worked out once per render; false when it is culled.
bool portal_rect(Portal *p, Rect *out)
{
	// The result is kept in the portal because the walk can meet it from several rooms;
	// find_visible_rooms clears the mark before each walk.
	if (!p->projected) {
		p->projected = true;
		p->culled = false;
		// With the eye inside or within one unit of the portal's box, the portal counts as filling
		// the screen instead of being projected.
		if (point_in_grown_box(lr.eye, p->box_min, p->box_max, 1.0f)) {
			const Rect f = full_screen();
			p->x0 = f.x0, p->y0 = f.y0, p->x1 = f.x1, p->y1 = f.y1;
		} else if (gr_box_in_view(p->box_min, p->box_max) ||
			   !gr_box_screen_rect(p->box_min, p->box_max, &p->x0, &p->y0, &p->x1, &p->y1)) {
			p->culled = true;
		} else {
			// Projected points carry the clip origin; rectangles are kept from it.
			p->x0 -= float(gr_view_screen.clip_x);
			p->x1 -= float(gr_view_screen.clip_x);
			p->y0 -= float(gr_view_screen.clip_y);
			p->y1 -= float(gr_view_screen.clip_y);
		}
	}
	*out = Rect{p->x0, p->y0, p->x1, p->y1};
	return !p->culled;
}

// Adds the room to the visible list, or widens its rectangle, then recurses through its portals. A
// null rect means the full view. Recursion narrows by r, the rectangle of this visit, and not by
// the room's widened one, so a path sees only what its own portals leave open.
void visit_room(Room *room, const Rect *rect, int depth, int flags)
{
	if (room->sky || room->detail)
		return;
	lr.room_entered = true;
	const Rect r = rect ? *rect : full_screen();
	if (!room->visited_this_render) {
		if (lr.visible_count >= RENDER_MAX_VISIBLE_ROOMS) {
			// The list is full: the room is left out rather than written past it.
			render_stats.rooms_left_out++;
			return;
		}
		lr.visible[lr.visible_count++] = room;
		room->x0 = r.x0, room->y0 = r.y0, room->x1 = r.x1, room->y1 = r.y1;
	} else {
		// The rectangle grows to enclose both views: x ranges 0 to 100 and 300 to 400 become 0 to
		// 400, gap included.
		room->x0 = r.x0 < room->x0 ? r.x0 : room->x0;
		room->y0 = r.y0 < room->y0 ? r.y0 : room->y0;
		room->x1 = r.x1 > room->x1 ? r.x1 : room->x1;
		room->y1 = r.y1 > room->y1 ? r.y1 : room->y1;
		// Seen again: it moves after the rooms it was just seen through.
		int at = 0;
		while (at < lr.visible_count && lr.visible[at] != room)
			at++;
		for (; at + 1 < lr.visible_count; at++)
			lr.visible[at] = lr.visible[at + 1];
		lr.visible[lr.visible_count - 1] = room;
	}
	render_stats.rooms_searched++;
	room->visited_this_render = true;
	room->visited = true;
	room->depth = depth;
	// A room with closed portals is still listed, but nothing is looked for beyond it unless the
	// camera is inside.
	if ((flags & RENDER_NO_PORTALS) || (room->portals_closed && room != lr.camera_room))
		return;
	for (int i = 0; i < room->portals.count; i++) {
		Portal *p = static_cast<Portal *>(room->portals.data[i]);
		Room *other = p->room_a == room ? p->room_b : p->room_a;
		// Rooms on the current path have smaller depths, so this stops the walk from turning back:
		// from A (0) into B (1), the portal back to A is skipped because 0 < 1. Rooms off the path
		// hold 255 and pass.
		if (!other || other->depth < room->depth)
			continue;
		Rect pr;
		if (!portal_rect(p, &pr))
			continue;
		// Through the portal, within the rectangle the room is seen through.
		const Rect next{r.x0 > pr.x0 ? r.x0 : pr.x0, r.y0 > pr.y0 ? r.y0 : pr.y0, r.x1 < pr.x1 ? r.x1 : pr.x1,
				r.y1 < pr.y1 ? r.y1 : pr.y1};
		// An empty overlap, including rectangles that merely touch, ends this path.
		if (next.x0 < next.x1 && next.y0 < next.y1) {
			visit_room(other, &next, depth + 1, flags);
			// Taking the room off the path lets it be entered again through another portal, which
			// may show more of it.
			other->depth = 255;
		}
	}
}

void find_visible_rooms()
{
	GSolid *s = lr.solid;
	lr.visible_count = 0;
	lr.sky_room = nullptr;
	lr.room_entered = false;
	render_stats.rooms_in_level = s->normal_rooms.count;
	for (int i = 0; i < s->normal_rooms.count; i++) {
		Room *r = static_cast<Room *>(s->normal_rooms.data[i]);
		if (r->sky && !lr.sky_room)
			lr.sky_room = r;
		r->depth = 255;
		r->visited_this_render = false;
	}
	for (int i = 0; i < s->portals.count; i++)
		static_cast<Portal *>(s->portals.data[i])->projected = false;
	// The walk needs a camera room and more than one normal room; otherwise all normal rooms are
	// visited with the full view.
	if (s->normal_rooms.count > 1 && lr.camera_room) {
		visit_room(lr.camera_room, nullptr, 0, lr.flags);
		return;
	}
	// Draw-all mode: every normal room, no portal followed.
	lr.flags |= RENDER_NO_PORTALS;
	for (int i = 0; i < s->normal_rooms.count; i++)
		visit_room(static_cast<Room *>(s->normal_rooms.data[i]), nullptr, 0, lr.flags);
}

bool box_outside_view(const Vector3 &min, const Vector3 &max)
{
	// A non-zero result from gr_box_in_view is taken as out of view, contrary to what its name
	// suggests.
	return gr_box_in_view(min, max) != 0;
}

// Empties the render list and fills it for the room: its see-through detail
// rooms (unless forced, as the sky pass is), then the owning subsystems' things.
void collect_room(Room *room, bool camera_room, bool forced)
{
	rl.count = 0;
	if (room->detail && !forced)
		return;
	rl.collecting = true;
	if (!forced) {
		for (int i = 0; i < room->detail_rooms.count; i++) {
			Room *d = static_cast<Room *>(room->detail_rooms.data[i]);
			// A detail room can be listed by several rooms; only the owner chosen in render_level
			// adds it, so it is not drawn once for each of them.
			if (!d->see_through || d->owner_this_frame != room || d->all_faces_invisible ||
			    box_outside_view(d->box_min, d->box_max))
				continue;
			const Vector3 mid = (d->box_min + d->box_max) * 0.5f;
			// The position is copied into the entry, so the local mid is enough; the plane and box
			// point into the room. The radius is half the box's diagonal, and passing the plane
			// makes the entry a group.
			render_object_add(reinterpret_cast<intptr_t>(d), &mid, &mid, (mid - d->box_min).length(),
					  render_draw_detail_faces, true, &d->see_through_plane, &d->box_min, &d->box_max);
		}
	}
	for (RenderRoomCollector c : render_room_collectors)
		if (c)
			c(room, camera_room);
	rl.collecting = false;
}

void draw_face_list(GSolid *solid, GFace **faces, int n, bool liquid_pass)
{
	if (n <= 0 || !solid)
		return;
	if (lr.flags & RENDER_GOGGLES) {
		gr_set_color(8, 32, 8, 255);
		gr_render_room_pass2(solid, lr.drawing_room, n, faces, liquid_pass, 1);
	} else {
		gr_render_room_pass(solid, lr.drawing_room, n, faces, liquid_pass, 1);
	}
}

void flush_detail_faces()
{
	draw_face_list(rl.detail_solid, rl.detail, rl.detail_count, false);
	rl.detail_count = 0;
}

void draw_entry(RenderEntry &e)
{
	// Faces of successive detail rooms pile up in one queue. They must go out before any other
	// kind of entry is drawn, or the far-to-near order would be lost.
	if (e.draw != render_draw_detail_faces)
		flush_detail_faces();
	const bool gather = e.gather_lights && lr.drawing_room;
	if (gather)
		light_gather_in_sphere(lr.drawing_room, &e.position, e.radius, true, e.static_lights);
	e.draw(e.owner, lr.solid);
	if (gather)
		light_clear_gathered();
}

// Shell sort from the farthest to the nearest; a pair is swapped only when
// the earlier entry is strictly nearer.
void sort_far_to_near(RenderEntry **list, int n)
{
	// The gap halves each round; 5 entries are sorted with gaps 2 and 1.
	for (int gap = n / 2; gap > 0; gap /= 2)
		for (int i = gap; i < n; i++)
			for (int j = i - gap; j >= 0 && list[j]->sort_distance < list[j + gap]->sort_distance; j -= gap) {
				RenderEntry *t = list[j];
				list[j] = list[j + gap];
				list[j + gap] = t;
			}
}

bool on_far_side(const Vector3 &eye, const Plane &plane, const Vector3 &p)
{
	// Zero counts as positive.
	return (plane.distance(eye) >= 0.0f) != (plane.distance(p) >= 0.0f);
}

// Whether the entry lies on the eye's side of the room's liquid surface.
bool on_eye_side_of_liquid(const Room *room, const RenderEntry &e, bool eye_under)
{
	// Tests the point deepest into the other side: the top when the eye is under the surface, the
	// bottom when it is above. A thing that crosses the surface therefore counts as on the far
	// side and is drawn before the liquid faces.
	Vector3 p;
	if (eye_under) {
		p = e.box_max ? *e.box_max : e.position + Vector3{0.0f, e.radius, 0.0f};
		return room_point_in_liquid(room, &p);
	}
	p = e.box_min ? *e.box_min : e.position - Vector3{0.0f, e.radius, 0.0f};
	return !room_point_in_liquid(room, &p);
}

// Draws one side of the liquid surface. Each group first draws the plain entries behind its plane
// that are still undrawn, then its own faces; ungrouped entries follow. A grouped entry goes with
// its group whatever its own side of the liquid.
void draw_side(RenderEntry **groups, int ng, RenderEntry **plain, int np, const Room *room, bool eye_under,
	       bool eye_side)
{
	const bool liquid = room && room->has_liquid;
	for (int g = 0; g < ng; g++) {
		RenderEntry *own = groups[g];
		// Without liquid the left side is false, so everything is drawn by the call with eye_side
		// false and the second call draws nothing.
		if ((liquid && on_eye_side_of_liquid(room, *own, eye_under)) != eye_side)
			continue;
		for (int i = 0; i < np; i++) {
			RenderEntry *m = plain[i];
			if (m->drawn || !on_far_side(lr.eye, *own->plane, m->position))
				continue;
			m->drawn = true;
			draw_entry(*m);
		}
		draw_entry(*own);
	}
	for (int i = 0; i < np; i++) {
		RenderEntry *m = plain[i];
		if (m->grouped || (liquid && on_eye_side_of_liquid(room, *m, eye_under)) != eye_side)
			continue;
		draw_entry(*m);
	}
}

// Draws the opaque entries at once in list order; then the translucent ones
// far to near around the see-through groups, on the far side of the liquid
// surface, the liquid faces, and the eye's side.
void draw_list(Room *room)
{
	if (room && room->detail) {
		rl.count = 0;
		return;
	}
	int ng = 0, np = 0;
	RenderEntry **groups = rl.groups, **plain = rl.plain, **set_aside = rl.set_aside;
	int n = 0;
	for (int i = 0; i < rl.count; i++) {
		RenderEntry &e = rl.entries[i];
		if (!e.translucent) {
			draw_entry(e);
			continue;
		}
		// A negative radius gives the smallest key, which puts the entry at the end of the
		// far-to-near order.
		e.sort_distance = e.radius < 0.0f ? -FLT_MAX : (e.position - lr.eye).length();
		set_aside[n++] = &e;
	}
	// All groups must be known before the next loop, which tests the remaining entries against
	// every group's plane.
	for (int i = 0; i < n; i++) {
		RenderEntry *e = set_aside[i];
		if (!e->plane)
			continue;
		if (ng >= RENDER_MAX_GROUPS) {
			// Beyond the groups a room can hold, the entry is drawn as a plain one.
			render_stats.groups_left_out++;
			e->plane = nullptr;
			continue;
		}
		groups[ng++] = e;
	}
	for (int i = 0; i < n; i++) {
		RenderEntry *e = set_aside[i];
		if (e->plane)
			continue;
		// With the eye at distance 2 from a plane, an entry at -1 is behind it and becomes
		// grouped, while one at 0 does not, as zero counts as the positive side.
		for (int g = 0; g < ng && !e->grouped; g++)
			e->grouped = on_far_side(lr.eye, *groups[g]->plane, e->position);
		plain[np++] = e;
	}
	sort_far_to_near(groups, ng);
	sort_far_to_near(plain, np);
	const bool eye_under = room && room->has_liquid && room_point_in_liquid(room, &lr.eye);
	draw_side(groups, ng, plain, np, room, eye_under, false);
	if (rl.liquid_count > 0) {
		// See-through faces queued on the far side must be drawn before the liquid that covers
		// them.
		flush_detail_faces();
		draw_face_list(lr.solid, rl.liquid, rl.liquid_count, true);
	}
	draw_side(groups, ng, plain, np, room, eye_under, true);
	// The last detail rooms may have no later entry to push their faces out.
	flush_detail_faces();
	rl.count = 0;
	rl.liquid_count = 0;
}

void draw_sky_room(const Matrix3 *sky_rotation)
{
	Room *sky = lr.sky_room;
	SkyRoomState &st = sky_room_state;
	// Must be set, with centre, offset and rotation, before collect_room, since render_object_add
	// uses them to move its view tests.
	st.drawing = true;
	st.centre = (sky->box_min + sky->box_max) * 0.5f;
	// Maps the sky room's centre onto the eye. With the centre at x = 100 and the eye at x = 5 the
	// offset is -95, so a thing at 110 is tested at 15, still 10 units away.
	st.offset = lr.eye - st.centre;
	st.rotation = sky_rotation;
	render_set_room_clip(sky);
	gr_render_room_unfogged(sky);
	lr.drawing_room = sky;
	collect_room(sky, false, true);
	draw_list(sky);
	lr.drawing_room = nullptr;
	render_set_room_clip(nullptr);
	st.drawing = false;
	st.offset = Vector3{0.0f, 0.0f, 0.0f};
	st.rotation = nullptr;
	// The level draws over the sky.
	gr_zbuffer_clear(1);
}

// Queues the room's liquid faces that face the eye, each with its sort key
// (texture << 16 | lightmap page index).
void queue_liquid_faces(Room *room)
{
	rl.liquid_count = 0;
	for (GFace *f = room->faces.head; f; f = room->faces.next(f)) {
		if (!(f->attributes.flags & FACE_LIQUID) || f->plane.distance(lr.eye) <= 0.0f)
			continue;
		if (rl.liquid_count >= RENDER_FACE_QUEUE_SIZE) {
			render_stats.liquid_faces_left_out++;
			continue;
		}
		if (f->attributes.flags & FACE_WARP_TEXTURE)
			warptex_find(f->attributes.texture);
		int page = 0;
		const int ls = f->attributes.lightmap_surface;
		// A face without a valid lightmap surface, or whose surface has no page, keeps page 0 in
		// its key.
		if (ls >= 0 && ls < lr.solid->lightmap_surfaces.count) {
			const auto *surface = static_cast<const LightmapSurface *>(lr.solid->lightmap_surfaces.data[ls]);
			if (surface->page)
				page = surface->page->index;
		}
		// Texture 3 on page 2 gives 0x30002. The shift is done unsigned so that a negative texture
		// number does not make it undefined.
		f->attributes.scratch_label = int(uint32_t(f->attributes.texture) << 16) | page;
		rl.liquid[rl.liquid_count++] = f;
	}
	if (rl.liquid_count > 0)
		warptex_update_used();
}

void draw_room_contents(Room *room, bool camera_room)
{
	lr.drawing_room = room;
	collect_room(room, camera_room, false);
	// The collectors have already run here, so objects_rendered includes their entries although
	// the room's contents are then dropped.
	if (box_outside_view(room->box_min, room->box_max)) {
		rl.count = 0;
		lr.drawing_room = nullptr;
		return;
	}
	rl.liquid_count = 0;
	if (room->has_liquid)
		queue_liquid_faces(room);
	// These draw directly, ahead of the room's list, so its translucent entries come after them.
	for (auto drawer : render_room_drawers)
		if (drawer)
			drawer(room);
	draw_list(room);
	lr.drawing_room = nullptr;
}

} // namespace

void render_level(GSolid *solid, Room *camera_room, int flags, const Matrix3 *sky_rotation)
{
	if (!solid)
		return;
	lr.solid = solid;
	// A camera room from another solid becomes none, which leads to the draw-all mode.
	lr.camera_room = room_of_solid(solid, camera_room) ? camera_room : nullptr;
	gr_set_color(255, 255, 255, 255);
	lr.flags = flags;
	solid->render_frame++;
	Matrix3 orient;
	gr_get_view(&lr.eye, &orient);

	find_visible_rooms();
	if (lr.sky_room && lr.room_entered)
		draw_sky_room(sky_rotation);

	render_stats.rooms_rendered += lr.visible_count;
	// The first visible room that holds a detail room owns it for the frame.
	for (int i = 0; i < lr.visible_count; i++) {
		Room *r = lr.visible[i];
		for (int k = 0; k < r->detail_rooms.count; k++) {
			Room *d = static_cast<Room *>(r->detail_rooms.data[k]);
			// The first room in visible order claims the detail room by raising both marks to the
			// current frame; later rooms then find them equal and leave the owner alone. This has
			// to be finished before any contents are collected, because collect_room checks the
			// owner.
			if (d->frame_mark[0] < frame_count || d->frame_mark[1] < frame_count) {
				d->owner_this_frame = r;
				d->frame_mark[0] = d->frame_mark[1] = frame_count;
			}
		}
	}

	gr_render_room_faces(solid, lr.visible, lr.visible_count);

	// Backwards through the list, so the camera's room, which the walk puts at index 0, comes last
	// and its contents are drawn over the others.
	for (int i = lr.visible_count - 1; i >= 0; i--) {
		render_set_room_clip(lr.visible[i]);
		draw_room_contents(lr.visible[i], i == 0);
		render_set_room_clip(nullptr);
	}
}

// Hands out the renderer's own array, not a copy; the next render_level overwrites it.
int render_get_drawn_rooms(Room *const **rooms)
{
	if (rooms)
		*rooms = lr.visible;
	return lr.visible_count;
}

void render_set_room_clip(const Room *room)
{
	lr.clip_room = room;
	// A room that was never given a rectangle (drawn outside render_level) is
	// seen through the whole view.
	if (!room || room->sky || !(room->x0 < room->x1 && room->y0 < room->y1))
		gr_start_instance_view(1, 0.0f, 0.0f, 0.0f, 0.0f);
	else
		gr_start_instance_view(0, room->x0, room->y0, room->x1, room->y1);
}

const Room *render_get_room_clip()
{
	return lr.clip_room;
}

bool render_object_add(intptr_t owner, const Vector3 *pos, const Vector3 *cull, float radius, RenderDrawCallback draw,
		       bool translucent, const Plane *plane, const Vector3 *box_min, const Vector3 *box_max,
		       bool gather_lights, bool static_lights)
{
	// No view test is made on this path, so the result is true even for a thing out of view. The
	// solid passed on is that of the latest render_level.
	if (!rl.collecting) {
		// Outside a room's collection there is no list: the thing is drawn now.
		if (draw)
			draw(owner, lr.solid);
		return true;
	}
	Vector3 at = *cull;
	const SkyRoomState &sky = sky_room_state;
	if (sky.drawing) {
		// Things of the sky room are tested where the sky pass draws them.
		if (sky.rotation)
			at = (at - sky.centre).rotated(*sky.rotation) + lr.eye;
		else
			at = at + sky.offset;
	}
	if (gr_sphere_culled(at, radius))
		return false;
	// A pure visibility query ends here without using a list slot.
	if (!draw)
		return true;
	if (rl.count >= RENDER_LIST_SIZE)
		return false;
	RenderEntry &e = rl.entries[rl.count++];
	e.owner = owner;
	e.position = *pos;
	e.radius = radius;
	e.translucent = translucent;
	// Slots are reused for each room, so the marks left by the previous draw_list must be cleared.
	e.drawn = false;
	e.grouped = false;
	e.gather_lights = gather_lights;
	e.static_lights = static_lights;
	e.plane = plane;
	e.box_min = box_min;
	e.box_max = box_max;
	e.draw = draw;
	e.sort_distance = 0.0f;
	render_stats.objects_rendered++;
	return true;
}

void render_draw_detail_faces(intptr_t owner, GSolid *solid)
{
	Room *room = reinterpret_cast<Room *>(owner);
	if (!room)
		return;
	// One back-end call takes faces of a single solid, so a queue begun for another solid is drawn
	// first.
	if (rl.detail_count > 0 && rl.detail_solid != solid)
		flush_detail_faces();
	rl.detail_solid = solid;
	for (GFace *f = room->faces.head; f; f = room->faces.next(f)) {
		const uint32_t fl = f->attributes.flags;
		// One-sided faces are skipped when the eye is behind them or exactly in their plane.
		if (!(fl & FACE_SEE_THROUGH) || (!(fl & FACE_SEE_THROUGH_BOTH_SIDES) && f->plane.distance(lr.eye) <= 0.0f))
			continue;
		// A full queue is drawn and refilled, so no detail face is lost, unlike the liquid queue,
		// which drops the excess.
		if (rl.detail_count >= RENDER_FACE_QUEUE_SIZE)
			flush_detail_faces();
		rl.detail[rl.detail_count++] = f;
	}
}

void render_stats_text(char lines[RENDER_STATS_LINES][64])
{
	const RenderStats &st = render_stats;
	// The longest case fits: 16 characters of label, two numbers of up to 20 and the slash make
	// 57, plus the terminator.
	std::snprintf(lines[0], 64, "Rooms searched: %lld/%lld", (long long)st.rooms_searched,
		      (long long)st.rooms_in_level);
	std::snprintf(lines[1], 64, "Rooms rendered: %lld", (long long)st.rooms_rendered);
	std::snprintf(lines[2], 64, "Faces rendered: %lld", (long long)render_faces_drawn);
	std::snprintf(lines[3], 64, "Objects rendered: %lld", (long long)st.objects_rendered);
	std::snprintf(lines[4], 64, "Total faces: %lld", (long long)st.total_faces);
}

void render_draw_stats()
{
	char lines[RENDER_STATS_LINES][64];
	render_stats_text(lines);
	gr_set_color(0, 255, 0, 128);
	const int font = font_default();
	const int step = font_get_height(font);
	for (int i = 0; i < RENDER_STATS_LINES; i++)
		font_draw_string(0, 300 + i * step, lines[i], font, gr_mode_text);
	// The three left-out counters are not reset here and keep growing.
	render_stats.rooms_in_level = render_stats.rooms_searched = render_stats.rooms_rendered = 0;
	render_stats.objects_rendered = render_stats.total_faces = 0;
	render_faces_drawn = 0;
}
