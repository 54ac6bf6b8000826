/*
 * Breaks four-cornered glass faces into shards, moves and draws the shards and plays their sounds.
 * A shattering marks the pane's room as broken, lays a jittered grid over the face, turns each
 * grid cell into a shard and kicks it; the pane's faces stay in the level until
 * glass_remove_broken_rooms takes them out and notes the room for saving. The shards come from a
 * fixed pool and sit either in the free ring or in the ring of the room they are in, so moving,
 * drawing and removing all work room by room. glass_level_init must run for each level, because
 * the rings hold room pointers.
 */
#include "gamesrc/object/glass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/decal.h"
#include "g_solid/delvex.h"
#include "g_solid/face.h"
#include "g_solid/gsolid.h"
#include "g_solid/render_cache.h"
#include "g_solid/room.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/gib.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/kclip/kclip.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_events.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d_shapes.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/gr3d.h"
#include "ksdk/math/intersect.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr int LANDING_SLOTS = 10;
constexpr int MAX_ROOM_HOPS = 10;

// The whole pool. A shard rests in exactly one ring, free_ring or a room's, and live counts those
// taken from free_ring; code that moves a shard between the two must keep the count in step.
GlassShard shards[GLASS_MAX_SHARDS];
GlassShard *free_ring = nullptr;
int live = 0;

// Entries are added when a room gets its first shard and stay until reset_pool, even with an empty
// ring. GLASS_MAX_ROOMS therefore limits the rooms that ever held shards in a level, not those
// holding some now.
struct RoomEntry {
	Room *room;
	GlassShard *ring;
};
RoomEntry rooms[GLASS_MAX_ROOMS];
int room_count = 0;

// Scratch points of the pane split last. The split methods fill them, make_shards reads them
// straight away, and glass_debug_draw shows what is left.
GlassGridPoint grid[GLASS_GRID][GLASS_GRID];
int grid_columns = 0, grid_rows = 0;

// Rooms shattered this frame whose faces are not yet removed.
std::vector<Room *> broken;
// Uids of the rooms whose glass has been removed, without duplicates. glass_save copies this list
// out and glass_restore builds it anew.
int32_t saved[GLASS_MAX_SAVED];
int saved_count = 0;
// A restore ran for this level: the next level start keeps the saved list.
const GSolid *restored_for = nullptr;

// The surplus of a limit is named on the console once per level.
bool told_rooms_full = false, told_saved_full = false;

// Landings gathered since the last drop sound. Many shards touch down together, so one sound at
// their mean position stands for all; the slots hold the handles of the drop sounds still playing,
// -1 when free.
struct Landing {
	int count = 0;
	Vector3 pos_sum = {0, 0, 0};
	float loudness_sum = 0.0f;
	Timestamp timer;
	int slots[LANDING_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
} landing;

int smash_group = -1, drop_group = -1, shard_bitmap = -1;
// Counts moving shards within a frame: every 32nd tests the players.
int hurt_counter = 0;

// ---- Rings ----

void ring_append(GlassShard *&head, GlassShard *s)
{
	if (!head) {
		head = s->next = s->prev = s;
		return;
	}
	s->prev = head->prev;
	s->next = head;
	head->prev->next = s;
	head->prev = s;
}

// The links are nulled at the end because unlink_shard reads a null next as not being in a ring.
void ring_remove(GlassShard *&head, GlassShard *s)
{
	if (s->next == s) {
		head = nullptr;
	} else {
		s->prev->next = s->next;
		s->next->prev = s->prev;
		if (head == s)
			head = s->next;
	}
	s->next = s->prev = nullptr;
}

RoomEntry *entry_of(const Room *room)
{
	for (int i = 0; i < room_count; i++)
		if (rooms[i].room == room)
			return &rooms[i];
	return nullptr;
}

void unlink_shard(GlassShard *s)
{
	if (RoomEntry *e = entry_of(s->room))
		if (s->next)
			ring_remove(e->ring, s);
}

// The room must still be set when the shard is unlinked, since the ring is found through it; it is
// cleared only afterwards.
void free_shard(GlassShard *s)
{
	unlink_shard(s);
	s->room = nullptr;
	s->rest_room = nullptr;
	ring_append(free_ring, s);
	live--;
}

// Into its room's ring, adding the room to the table; false when the table
// is full (the shard is then the caller's to free).
bool link_shard(GlassShard *s)
{
	RoomEntry *e = entry_of(s->room);
	if (!e) {
		if (room_count == GLASS_MAX_ROOMS) {
			if (!told_rooms_full)
				console_printf("Glass: more than %d rooms with shards; further shards are refused\n",
					       GLASS_MAX_ROOMS);
			told_rooms_full = true;
			return false;
		}
		e = &rooms[room_count++];
		e->room = s->room;
		e->ring = nullptr;
	}
	ring_append(e->ring, s);
	return true;
}

// A free shard, or when all are live the oldest of the first other room's ring
// (the shattering room's own as a last resort); null when none.
GlassShard *alloc_shard(const Room *shattering)
{
	if (live < GLASS_MAX_SHARDS && free_ring) {
		GlassShard *s = free_ring;
		ring_remove(free_ring, s);
		live++;
		return s;
	}
	RoomEntry *own = nullptr;
	for (int i = 0; i < room_count; i++) {
		if (!rooms[i].ring)
			continue;
		if (rooms[i].room == shattering) {
			own = &rooms[i];
			continue;
		}
		GlassShard *s = rooms[i].ring;
		ring_remove(rooms[i].ring, s);
		return s;
	}
	if (own) {
		GlassShard *s = own->ring;
		ring_remove(own->ring, s);
		return s;
	}
	return nullptr;
}

// When the table has no place for the new room the shard goes back to the pool with a null room.
// Callers must look at the room afterwards before they use the shard further.
void change_room(GlassShard *s, Room *to)
{
	unlink_shard(s);
	s->room = to;
	if (!link_shard(s)) {
		s->room = nullptr;
		ring_append(free_ring, s);
		live--;
	}
}

// ---- Kicks ----

void random_spin(GlassShard *s)
{
	s->spin_axis.set_random_dir();
	s->spin_speed = math_rand_range(PI, 2.0f * PI);
}

void kick_shard(GlassShard *s, const Vector3 &centre, bool strong)
{
	s->hang_timer.invalidate();
	s->move_timer.set(500);
	Vector3 away = s->pos - centre;
	away.normalize_safe();
	Vector3 dir;
	vec_random_dir_cone(&dir, away, 0.97f);
	s->vel = dir * (strong ? 10.0f : 4.0f);
}

void kick_shard_dir(GlassShard *s, const Vector3 &impact, const Vector3 &direction)
{
	Vector3 d = direction;
	d.normalize_safe();
	Vector3 dir;
	vec_random_dir_cone(&dir, d, 0.97f);
	// Shards near the impact fly off at once, while the others hang first, longer the farther out
	// they are, so the pane comes down from the hole outwards. At distance 2 the wait is 400 ms
	// plus 100 to 500. They hang without speed and then simply fall.
	const float dist = (s->pos - impact).length();
	if (dist >= 0.5f) {
		s->hang_timer.set((int)(math_rand_range(100.0f, 500.0f) + 200.0f * dist));
		s->vel = vec_zero;
	} else {
		s->hang_timer.invalidate();
		s->vel = dir * math_rand_range(1.0f, 8.0f);
		s->move_timer.set(500);
	}
}

void kick(GlassShard *s, const Vector3 &point, const Vector3 *direction)
{
	if (direction)
		kick_shard_dir(s, point, *direction);
	else
		kick_shard(s, point, false);
}

// ---- Shattering ----

bool in_broken_list(const Room *room)
{
	return std::find(broken.begin(), broken.end(), room) != broken.end();
}

// Stops at five, which is enough to tell four corners from more, and copes with an open vertex
// chain by ending at a null link.
int corner_count(const GFace *f)
{
	int n = 0;
	if (GFaceVertex *v = f->vertices)
		do {
			n++;
			v = v->next;
		} while (v && v != f->vertices && n < 5);
	return n;
}

// Lets each pane through once: a second hit before its faces are removed finds the room in the
// list and is refused, so it makes no second set of shards. The corner test also guards
// corners_of, which follows the links without checks.
bool mark_room_broken(GFace *face)
{
	if (!face || !face->room || corner_count(face) != 4 || in_broken_list(face->room))
		return false;
	broken.push_back(face->room);
	// Players joining later are told which panes are gone.
	multi_glass_room_broken(face->room);
	return true;
}

void play_smash(const Vector3 &point)
{
	const int sound = foley_get_random_sound(smash_group);
	if (sound < 0)
		return;
	snd_play_3d(sound, point, 1.0f, vec_zero, 0);
	// Half the smash's length in milliseconds, so a sound of 2 seconds gives 1000. Until then
	// landings are counted but no drop sound plays over the smash.
	landing.timer.set((int)(snd_get_duration(sound) * 500.0f));
}

// Whether the normal room claims the detail room.
bool claims(const Room *room, const Room *detail)
{
	if (!room)
		return false;
	for (int i = 0; i < room->detail_rooms.count; i++)
		if (room->detail_rooms.data[i] == detail)
			return true;
	return false;
}

// Cuts the grid of points into shards and sets them going.
void make_shards(const GFace *face, Room *found, const Matrix3 &orient, const Vector3 &point, const Vector3 *direction)
{
	GSolid *solid = level_globals.solid;
	// Shards already resting on this glass lose their ground.
	for (int i = 0; i < room_count; i++) {
		GlassShard *head = rooms[i].ring;
		if (!head)
			continue;
		GlassShard *s = head;
		do {
			if (s->rest_room == face->room) {
				random_spin(s);
				s->bounces_left = (int)math_rand_range(3.0f, 6.0f);
				s->rest_room = nullptr;
				kick(s, point, direction);
			}
			s = s->next;
		} while (s != rooms[i].ring && rooms[i].ring);
	}
	// Usually the shards go to the room found at the pane's centre. When the glass is a detail
	// room that this room does not list, each shard looks up its own room by its midpoint.
	const bool own_rooms = face->room->detail && !claims(found, face->room);
	for (int j = 0; j + 1 < grid_rows; j++)
		for (int i = 0; i + 1 < grid_columns; i++) {
			GlassShard *s = alloc_shard(found);
			// Without a shard to take, the rest of the pane makes none; the shards already set
			// going stay.
			if (!s)
				return;
			// The corners go round the cell, not row by row, so that they form a quad that does
			// not cross itself.
			const GlassGridPoint *c[4] = {&grid[j][i], &grid[j][i + 1], &grid[j + 1][i + 1], &grid[j + 1][i]};
			Vector3 mid = {0, 0, 0};
			for (const GlassGridPoint *p : c)
				mid += p->pos;
			mid *= 0.25f;
			s->pos = mid;
			s->orient = orient;
			s->size = 0.0f;
			for (int k = 0; k < 4; k++) {
				// The distance to the farthest corner, used as the shard's radius when players are
				// tested.
				s->size = std::max(s->size, (c[k]->pos - mid).length());
				// Corners are kept in the shard's own axes relative to its midpoint, so flight
				// only has to change the position and the orientation.
				s->corners[k].pos = (c[k]->pos - mid).rotated(orient);
				s->corners[k].u = c[k]->u;
				s->corners[k].v = c[k]->v;
			}
			Room *room = found;
			if (own_rooms && solid)
				room = gsolid_find_room(solid, nullptr, mid, mid);
			s->room = room;
			s->rest_room = nullptr;
			if (!room || !link_shard(s)) {
				// The shard was never linked, so it goes straight back to the free ring, and the
				// live count taken in alloc_shard is given back.
				s->room = nullptr;
				ring_append(free_ring, s);
				live--;
				continue;
			}
			random_spin(s);
			s->bounces_left = (int)math_rand_range(3.0f, 6.0f);
			s->bitmap = shard_bitmap;
			s->hurt = 0;
			kick(s, point, direction);
		}
}

// In units of a grid cell. Staying under half a cell keeps neighbours in order: point 1 reaches at
// most 1.45 and point 2 at least 1.55, so no cell turns inside out.
float jitter()
{
	return math_rand_range(-0.45f, 0.45f);
}

// Counts grid points, not cells, about four cells per unit of length. Length 1 gives 6 points and
// 5 cells; length 0.1 gives 2 points, the least possible, so the spacing never divides by zero.
int cells_along(float length)
{
	return std::min(GLASS_GRID, (int)std::floor(length * 4.0f) + 2);
}

// Needs a closed ring of four vertices: the fourth corner is reached backwards from the first.
void corners_of(const GFace *face, GFaceVertex *v[4])
{
	v[0] = face->vertices;
	v[1] = v[0]->next;
	v[2] = v[1]->next;
	v[3] = v[0]->prev;
}

// A rectangle: the grid runs along the width edge p0->p3 and the height edge
// p0->p1; the texture follows the two edges.
void split_rect(GFace *face, Room *found, const Vector3 &point, const Vector3 *direction)
{
	GFaceVertex *v[4];
	corners_of(face, v);
	const Vector3 p0 = v[0]->vertex->pos;
	Vector3 wdir = v[3]->vertex->pos - p0, hdir = v[1]->vertex->pos - p0;
	const float width = wdir.normalize_len(), height = hdir.normalize_len();
	Matrix3 orient;
	orient.set_from_forward_up(face->plane.normal * -1.0f, hdir);
	const int c = cells_along(width), r = cells_along(height);
	const float dw = width / (float)(c - 1), dh = height / (float)(r - 1);
	// Taken from the corner diagonally opposite, so u runs along the width alone and v along the
	// height alone: halfway across the width u is v0's u plus half of du.
	const float du = v[2]->u - v[0]->u, dv = v[2]->v - v[0]->v;
	for (int j = 0; j < r; j++)
		for (int i = 0; i < c; i++) {
			// Border points are not jittered; they stay on the pane's edges so that the shards
			// together cover it to the frame.
			const bool edge_x = i == 0 || i == c - 1, edge_y = j == 0 || j == r - 1;
			float x = edge_x ? (i == 0 ? 0.0f : width) : ((float)i + jitter()) * dw;
			float y = edge_y ? (j == 0 ? 0.0f : height) : ((float)j + jitter()) * dh;
			GlassGridPoint &g = grid[j][i];
			g.pos = p0 + wdir * x + hdir * y;
			g.u = v[0]->u + du * x / width;
			g.v = v[0]->v + dv * y / height;
		}
	grid_columns = c;
	grid_rows = r;
	make_shards(face, found, orient, point, direction);
}

// Any other quad: the longest edge is the base, the grid runs along it and
// the opposite edge, each row spread between the two side edges.
void split_irregular(GFace *face, Room *found, const Vector3 &point, const Vector3 *direction)
{
	GFaceVertex *v[4];
	corners_of(face, v);
	// Ring order: v0 v1 v2 v3 (v3 = v0's prev).
	GFaceVertex *ring[4] = {v[0], v[1], v[2], v[3]};
	int base = 0;
	float longest = -1.0f;
	for (int k = 0; k < 4; k++) {
		// Only a strictly longer edge replaces the base, so among equal edges the first one stays.
		const float len = (ring[(k + 1) % 4]->vertex->pos - ring[k]->vertex->pos).length();
		if (len > longest) {
			longest = len;
			base = k;
		}
	}
	GFaceVertex *q[4];
	// Turns the ring so that the base comes first: base 2 gives the corners v2, v3, v0, v1.
	for (int k = 0; k < 4; k++)
		q[k] = ring[(base + k) % 4];
	// q0->q1 the base, q3->q2 the opposite edge, q0->q3 and q1->q2 the sides.
	const float side = std::max((q[3]->vertex->pos - q[0]->vertex->pos).length(),
				    (q[2]->vertex->pos - q[1]->vertex->pos).length());
	const int c = cells_along(longest), r = cells_along(side);
	for (int j = 0; j < r; j++)
		for (int i = 0; i < c; i++) {
			const bool edge_x = i == 0 || i == c - 1, edge_y = j == 0 || j == r - 1;
			float s = edge_x ? (i == 0 ? 0.0f : 1.0f) : ((float)i + jitter()) / (float)(c - 1);
			float t = edge_y ? (j == 0 ? 0.0f : 1.0f) : ((float)j + jitter()) / (float)(r - 1);
			auto lerp = [](float a, float b, float k) { return a + (b - a) * k; };
			// Position and texture are both blended along the base and the opposite edge by s and
			// then between the two by t, so the texture follows the quad however skewed it is.
			const Vector3 bottom = q[0]->vertex->pos + (q[1]->vertex->pos - q[0]->vertex->pos) * s;
			const Vector3 top = q[3]->vertex->pos + (q[2]->vertex->pos - q[3]->vertex->pos) * s;
			GlassGridPoint &g = grid[j][i];
			g.pos = bottom + (top - bottom) * t;
			g.u = lerp(lerp(q[0]->u, q[1]->u, s), lerp(q[3]->u, q[2]->u, s), t);
			g.v = lerp(lerp(q[0]->v, q[1]->v, s), lerp(q[3]->v, q[2]->v, s), t);
		}
	grid_columns = c;
	grid_rows = r;
	Vector3 up = q[3]->vertex->pos - q[0]->vertex->pos;
	Matrix3 orient;
	orient.set_from_forward_up(face->plane.normal * -1.0f, up);
	make_shards(face, found, orient, point, direction);
}

void shatter(GFace *face, const Vector3 &point, const Vector3 *direction)
{
	GSolid *solid = level_globals.solid;
	if (!solid)
		return;
	const Vector3 centre = (face->box_min + face->box_max) * 0.5f;
	// The room around the pane's centre receives the shards. If there is none the glass still
	// disappears, since the face's room was marked as broken before this runs.
	Room *found = gsolid_find_room(solid, nullptr, centre, centre);
	if (!found)
		return;
	GFaceVertex *v[4];
	corners_of(face, v);
	const Vector3 p0 = v[0]->vertex->pos, p1 = v[1]->vertex->pos, p2 = v[2]->vertex->pos, p3 = v[3]->vertex->pos;
	// The cosines of the angles at p0 and p1 must be almost zero, which picks the grid for
	// right-angled panes.
	const bool rect = std::fabs((p3 - p0).normalized_safe().dot((p1 - p0).normalized_safe())) < 0.0001f &&
			  std::fabs((p2 - p1).normalized_safe().dot((p0 - p1).normalized_safe())) < 0.0001f;
	if (rect)
		split_rect(face, found, point, direction);
	else
		split_irregular(face, found, point, direction);
}

bool boxes_meet(const Vector3 &amin, const Vector3 &amax, const Vector3 &bmin, const Vector3 &bmax)
{
	return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
	       amax.z >= bmin.z;
}

// Weapons touching the pane wake; under a horizontal pane so do entities,
// corpses and debris, so that they fall.
void wake_near(const GFace *face)
{
	const Vector3 grow = {0.1f, 0.1f, 0.1f};
	const Vector3 lo = face->box_min - grow, hi = face->box_max + grow;
	const Vector3 size = face->box_max - face->box_min;
	// Thinnest along y: a pane of 2 by 0.01 by 3 counts as horizontal, one of 2 by 3 by 0.01 does
	// not.
	const bool horizontal = size.y < size.x && size.y < size.z;
	for (Object *o = obj_first(); o; o = obj_next(o)) {
		const bool wake = o->type == OBJ_TYPE_WEAPON ||
				  (horizontal && (o->type == OBJ_TYPE_ENTITY || o->type == OBJ_TYPE_CORPSE ||
						  o->type == OBJ_TYPE_DEBRIS));
		if (wake && boxes_meet(o->physics.box_min, o->physics.box_max, lo, hi))
			obj_mark_moved(o);
	}
}

// The server tells every player in the game which glass broke: the room's
// uid, the point and the direction (or none: broken at a point).
void send_glass_kill(const Room *room, const Vector3 &point, const Vector3 *direction)
{
	if (!room)
		return;
	multi_send_glass_kill(room->uid, point, direction ? *direction : Vector3{0, 0, 0}, direction ? 0 : 1);
}

// The one way into a shattering. A client refuses unless forced, because the server decides which
// glass breaks. Marking comes first, so that nothing else happens for a pane already broken;
// waking still needs the face's box, which is there because the faces are removed later.
bool shatter_face(GFace *face, const Vector3 &point, const Vector3 *direction, bool forced)
{
	if (multi_is_client() && !forced)
		return false;
	if (!mark_room_broken(face))
		return false;
	play_smash(point);
	shatter(face, point, direction);
	wake_near(face);
	if (multi_is_server())
		send_glass_kill(face->room, point, direction);
	return true;
}

void note_saved(int uid)
{
	for (int i = 0; i < saved_count; i++)
		if (saved[i] == uid)
			return;
	if (saved_count == GLASS_MAX_SAVED) {
		if (!told_saved_full)
			console_printf("Glass: more than %d broken glass rooms; later ones are not saved\n",
				       GLASS_MAX_SAVED);
		told_saved_full = true;
		return;
	}
	saved[saved_count++] = uid;
}

void touch_render_cache(Room *room)
{
	if (room && room->render_cache)
		room->render_cache->state = RENDER_CACHE_TOUCHED;
}

// Every face of the room leaves the level with its decals.
void remove_room_glass(Room *room)
{
	GSolid *solid = level_globals.solid;
	if (!solid || !room)
		return;
	std::vector<GFace *> faces;
	for (GFace *f = room->faces.head; f; f = f->room_next)
		faces.push_back(f);
	for (GFace *f : faces)
		decal_remove_face(f);
	// Slots can be empty. The decals are gathered first, so that freeing them does not depend on
	// the array being walked.
	std::vector<Decal *> decals;
	for (int i = 0; i < room->decals.count; i++)
		if (room->decals.slots[i])
			decals.push_back(static_cast<Decal *>(room->decals.slots[i]));
	for (Decal *d : decals)
		decal_free(d);
	room->decals.count = 0;
	gsolid_delete_faces(solid, &solid->faces, faces.data(), (int)faces.size());
	// The tree is built anew after the deletion so that later queries do not reach deleted faces.
	room_rebuild_tree(room);
	touch_render_cache(room);
	// Rooms that list this one as a detail room have their render caches touched as well, so the
	// change is noticed there too.
	for (int i = 0; i < solid->rooms.count; i++) {
		Room *r = static_cast<Room *>(solid->rooms.data[i]);
		if (claims(r, room))
			touch_render_cache(r);
	}
	note_saved(room->uid);
}

// ---- Shards in flight ----

bool segment_meets_box(const Vector3 &start, const Vector3 &d, const Vector3 &lo, const Vector3 &hi)
{
	float t0 = 0.0f, t1 = 1.0f;
	for (int k = 0; k < 3; k++) {
		if (std::fabs(d[k]) < 1e-12f) {
			if (start[k] < lo[k] || start[k] > hi[k])
				return false;
			continue;
		}
		float a = (lo[k] - start[k]) / d[k], b = (hi[k] - start[k]) / d[k];
		if (a > b)
			std::swap(a, b);
		t0 = std::max(t0, a);
		t1 = std::min(t1, b);
		if (t0 > t1)
			return false;
	}
	return true;
}

// The nearest hit so far as a fraction of the segment. Starting at 1 turns away hits at or beyond
// its end.
struct RayBest {
	float t = 1.0f;
	GFace *face = nullptr;
};

void test_face(GFace *f, const Vector3 &start, const Vector3 &d, RayBest &best)
{
	float t;
	// The plane test comes before the costlier check for a point inside the face, and drops
	// anything no nearer than the best hit.
	if (!math_ray_plane_front(start, d, f->plane, &t) || t >= best.t || t < 0.0f)
		return;
	if (!face_point_inside(f, start + d * t))
		return;
	best.t = t;
	best.face = f;
}

void test_tree(GBBoxNode *node, const Vector3 &start, const Vector3 &d, RayBest &best)
{
	// However deep the room's tree, every node the segment meets is tested.
	BBoxWalkStack stack;
	if (node)
		stack.push(node);
	while (!stack.empty()) {
		GBBoxNode *n = stack.pop();
		// The segment is cut to the best hit so far, so nodes that lie wholly behind it are
		// skipped.
		if (!segment_meets_box(start, d * best.t, n->box_min, n->box_max))
			continue;
		for (GFace *f = n->faces.head; f; f = f->node_next)
			test_face(f, start, d, best);
		stack.push_children(n);
	}
}

// Finds the side of the portal the shard is not on and moves it there. False also when the room
// table is full, in which case the shard has been freed and its room is null.
bool through_portal(GlassShard *s, const GFace *face)
{
	GSolid *solid = level_globals.solid;
	const int index = face_portal_index(&face->attributes);
	if (!solid || index < 0 || index >= solid->portals.count)
		return false;
	const Portal *p = static_cast<const Portal *>(solid->portals.data[index]);
	Room *to = p->room_a == s->room ? p->room_b : p->room_b == s->room ? p->room_a : nullptr;
	if (!to)
		return false;
	change_room(s, to);
	return s->room == to;
}

// The first face the shard meets from start to end, crossing portals into the
// rooms beyond (at most 10 hops). A liquid surface splashes and lets it in.
bool shard_collide(GlassShard *s, Vector3 start, const Vector3 &end, GFace **face_out, Vector3 *point_out)
{
	for (int hop = 0; hop < MAX_ROOM_HOPS && s->room; hop++) {
		Room *room = s->room;
		// After a portal this is only the remaining way from the crossing to the same end point,
		// so the fractions of each hop count from its own start.
		const Vector3 d = end - start;
		RayBest best;
		for (int i = 0; i < room->detail_rooms.count; i++) {
			Room *detail = static_cast<Room *>(room->detail_rooms.data[i]);
			// A pane broken this frame keeps its faces until the object pass.
			if (in_broken_list(detail))
				continue;
			if (detail->face_tree)
				test_tree(detail->face_tree, start, d, best);
			else
				for (GFace *f = detail->faces.head; f; f = f->room_next)
					test_face(f, start, d, best);
		}
		if (room->has_liquid || !room->face_tree)
			for (GFace *f = room->faces.head; f; f = f->room_next)
				test_face(f, start, d, best);
		else
			test_tree(room->face_tree, start, d, best);
		if (!best.face)
			return false;
		const Vector3 hit = start + d * best.t;
		// Only a portal face of the shard's own room leads on; a detail room's face counts as
		// something to hit.
		if (best.face->room == room && face_is_portal(&best.face->attributes) &&
		    face_portal_index(&best.face->attributes) >= 0) {
			if (!through_portal(s, best.face))
				return false;
			start = hit;
			continue;
		}
		if (room->has_liquid && (best.face->attributes.flags & FACE_LIQUID)) {
			// Looked up once for the whole run: -2 means not looked up yet.
			static int splash = -2;
			if (splash == -2)
				splash = kclip_find("water_splash_small");
			if (splash >= 0)
				kclip_play(splash, room, nullptr, &hit, 0.2f, -1, nullptr, true);
			// Counts as no hit, so the shard finishes this step below the surface and is slowed
			// there from the next one on.
			return false;
		}
		*face_out = best.face;
		*point_out = hit;
		return true;
	}
	return false;
}

void move_shard(GlassShard *s)
{
	const float dt = frame_time;
	Vector3 pos = s->pos;
	// In liquid a shard covers a fifth of the way; its speed itself is unchanged.
	const float factor = s->room && s->room->has_liquid && room_point_in_liquid(s->room, &pos) ? 0.2f : 1.0f;
	const Vector3 end = s->pos + s->vel * (dt * factor);
	GFace *face = nullptr;
	Vector3 hit;
	// A miss can also mean that the shard was freed on its way through a portal, which is why the
	// update loop looks at the room after this method.
	if (!shard_collide(s, s->pos, end, &face, &hit)) {
		s->pos = end;
		return;
	}
	const Vector3 n = face->plane.normal;
	// Faces up to about 45 degrees from level count as floor. Only these use up bounces; walls and
	// ceilings always throw the shard back.
	if (n.y >= 0.7f) {
		s->bounces_left--;
		const float v2 = s->vel.length_squared();
		// Landings slower than 2 or in liquid make no noise. The loudness is the speed, capped at
		// 10: a speed of 5 adds 5, one of 30 adds 10.
		if (v2 > 4.0f && !(s->room && room_point_in_liquid(s->room, &hit))) {
			landing.count++;
			landing.pos_sum += hit;
			landing.loudness_sum += v2 > 100.0f ? 10.0f : std::sqrt(v2);
		}
		// Rest is marked by zero bounces, which the update loop skips. The shard is laid almost
		// flat, just clear of the face.
		if (s->bounces_left <= 0) {
			s->bounces_left = 0;
			Vector3 facing;
			vec_random_dir_cone(&facing, n, 0.95f);
			s->orient.set_from_forward(facing);
			s->pos = hit + n * 0.002f;
			s->vel = vec_zero;
			// Remembers the glass the shard lies on, so that make_shards can send it falling when
			// that pane breaks in turn.
			s->rest_room = face_in_breakable_room(face) ? face->room : nullptr;
			return;
		}
	}
	// A wall, or a floor with bounces left.
	float e = math_rand_range(0.1f, 0.4f);
	const float vn = -s->vel.dot(n);
	const float g_n = n.dot(Vector3{0.0f, -physics_get_gravity(), 0.0f});
	if (dt > 0.0f && g_n != 0.0f) {
		// h compares the rebound with the speed gravity takes in one frame. With e 0.2, vn 0.1, dt
		// 0.02 and gravity 10 it is 0.02 / 0.2 = 0.1, so e becomes 2 and the rebound 0.2, just
		// what gravity then takes away. Without this a slow shard would be pulled back into the
		// floor at once. On a ceiling h is negative and e stays.
		const float h = -(e * vn) / (dt * g_n);
		if (h > 0.0f && h < 1.0f)
			e /= h;
	}
	Vector3 out;
	vec_random_dir_cone(&out, n, 0.98f);
	// One part of vn cancels the speed into the face and e parts lead away again: hitting at 5
	// with e 0.2 adds 6 and leaves roughly 1 outwards.
	s->vel += out * ((e + 1.0f) * vn);
	s->pos = hit + n * 0.002f;
	random_spin(s);
}

void hurt_players(GlassShard *s)
{
	if (s->hurt & GLASS_HURT)
		return;
	for (int i = 0; i <= PLAYER_MAX_LOCAL; i++) {
		Player *p = i < PLAYER_MAX_LOCAL ? player_local_table[i] : player_local;
		// player_local is tested last and only if the table does not hold it already, so no player
		// is tried twice.
		if (i == PLAYER_MAX_LOCAL && p)
			for (int k = 0; k < PLAYER_MAX_LOCAL; k++)
				if (player_local_table[k] == p)
					p = nullptr;
		Entity *e = p ? entity_from_handle(p->entity_handle) : nullptr;
		if (!e || e->armor >= 5.0f)
			continue;
		const float reach = e->radius + s->size;
		if ((e->pos - s->pos).length_squared() > reach * reach)
			continue;
		// Grows with speed and size: speed 10 and size 0.2 give 0.6. A shard hurts one player
		// once, which the flag set below records.
		const float damage = s->vel.length() * s->size * 0.3f;
		obj_apply_damage(e->handle, damage, -1, 0, 1, &s->pos, -1, false);
		gib_spawn_blood_splat(s->pos, s->room, nullptr, damage);
		// The HUD shows the side the shard came in from, as for debris.
		Vector3 dir = s->vel;
		dir.normalize_safe();
		player_add_damage_direction(p, player_damage_direction(p, dir));
		s->hurt |= GLASS_HURT;
		return;
	}
}

} // namespace

// ---- Interfaces ----

namespace {

// Rebuilds every shard before linking it, so no old room pointers or links survive. The room table
// needs only its count cleared, because link_shard fills an entry anew when it takes it.
void reset_pool()
{
	free_ring = nullptr;
	for (GlassShard &s : shards) {
		s = GlassShard();
		ring_append(free_ring, &s);
	}
	live = 0;
	room_count = 0;
	grid_columns = grid_rows = 0;
	broken.clear();
}

} // namespace

void glass_init()
{
	reset_pool();
	saved_count = 0;
	restored_for = nullptr;
}

void glass_level_init()
{
	reset_pool();
	// A restore of this very level has already put its saved rooms back.
	if (!level_globals.solid || restored_for != level_globals.solid)
		saved_count = 0;
	// Cleared so that the restore counts for one level start only; the next one begins with an
	// empty list unless a restore comes before it.
	restored_for = nullptr;
	told_rooms_full = told_saved_full = false;
	for (int &slot : landing.slots)
		if (slot >= 0) {
			snd_stop(slot);
			slot = -1;
		}
	landing.count = 0;
	landing.pos_sum = vec_zero;
	landing.loudness_sum = 0.0f;
	landing.timer.invalidate();
	hurt_counter = 0;
	smash_group = foley_find("Glass Smash");
	drop_group = foley_find("Glass Drop");
	shard_bitmap = bm_load("big_glassblast_A.tga");
}

bool glass_shatter_face(GFace *face, const Vector3 &point, bool forced)
{
	return shatter_face(face, point, nullptr, forced);
}

bool glass_shatter_face_dir(GFace *face, const Vector3 &point, const Vector3 &direction, bool forced)
{
	return shatter_face(face, point, &direction, forced);
}

// For callers that know only the room: picks the four-cornered face whose plane lies nearest to
// the point. Distance to the plane is enough, since any such face breaks the whole room.
void glass_shatter_face_dir(Room *room, const Vector3 &point, const Vector3 &direction, int forced)
{
	if (!room)
		return;
	GFace *best = nullptr;
	float nearest = 0.0f;
	for (GFace *f = room->faces.head; f; f = f->room_next) {
		if (corner_count(f) != 4)
			continue;
		const float d = std::fabs(f->plane.distance(point));
		if (!best || d < nearest) {
			best = f;
			nearest = d;
		}
	}
	if (best)
		shatter_face(best, point, &direction, forced != 0);
}

// A blast does two things: shards within the radius, resting or hanging ones included, are thrown
// outwards hard, and glass rooms whose boxes meet the given box lose life and may break. Without a
// box only the shards are affected.
void glass_shatter_radius(const Vector3 *centre, const Vector3 *box_min, const Vector3 *box_max, float damage,
			  float radius)
{
	if (!centre || radius <= 0.0f)
		return;
	for (int i = 0; i < room_count; i++) {
		GlassShard *s = rooms[i].ring;
		if (!s)
			continue;
		do {
			if (vec_dist_approx(s->pos, *centre) < radius) {
				s->bounces_left = (int)math_rand_range(3.0f, 5.0f);
				s->rest_room = nullptr;
				kick_shard(s, *centre, true);
			}
			s = s->next;
		} while (s != rooms[i].ring);
	}
	GSolid *solid = level_globals.solid;
	if (!solid || !box_min || !box_max)
		return;
	for (int i = 0; i < solid->rooms.count; i++) {
		Room *r = static_cast<Room *>(solid->rooms.data[i]);
		if (!r->detail || r->unbreakable || !r->faces.head || in_broken_list(r) ||
		    !boxes_meet(r->box_min, r->box_max, *box_min, *box_max))
			continue;
		const Vector3 mid = (r->box_min + r->box_max) * 0.5f;
		// Falls off evenly to nothing at the radius: radius 4, damage 100 and a pane 1 away give
		// 75. Farther panes come out negative and are skipped.
		const float loss = (radius - (mid - *centre).length()) / radius * damage;
		if (loss <= 0.0f)
			continue;
		// Losses add up over several blasts; the pane breaks once its life is below zero, not at
		// zero.
		r->life -= loss;
		if (r->life < 0.0f)
			glass_shatter_face(r->faces.head, mid, false);
	}
}

// Waits while a carve is in progress, since deleting faces would change the solid under it; the
// broken rooms stay listed and go on a later call.
void glass_remove_broken_rooms()
{
	if (gbool_in_progress() || broken.empty())
		return;
	for (Room *r : broken)
		remove_room_glass(r);
	broken.clear();
}

int glass_save(int32_t *uids, int max)
{
	const int n = std::min(saved_count, max);
	for (int i = 0; i < n; i++)
		uids[i] = saved[i];
	return n;
}

// Removes the glass of the saved rooms without shards or sound. The list is emptied first and
// filled again by remove_room_glass, so uids that no longer name breakable glass drop out of it.
void glass_restore(const int32_t *uids, int count)
{
	saved_count = 0;
	GSolid *solid = level_globals.solid;
	restored_for = solid;
	if (!solid)
		return;
	for (int i = 0; i < count && i < GLASS_MAX_SAVED; i++) {
		Room *r = gsolid_find_room_by_uid(solid, uids[i]);
		// Only glass: a swapped file must not take the walls of a normal room.
		if (!r || !r->detail || r->unbreakable)
			continue;
		remove_room_glass(r);
	}
}

// The network's table of glass rooms is the multiplayer game's.
void glass_multi_table_build(GSolid *solid, bool server)
{
	multi_glass_table_build(solid, server);
}

void glass_update_shards()
{
	bool any = false;
	for (int i = 0; i < room_count && !any; i++)
		any = rooms[i].ring != nullptr;
	if (!any && landing.count == 0)
		return;
	hurt_counter = 0;
	const bool single = !multi_is_active();
	const float dt = frame_time;
	for (int i = 0; i < room_count; i++) {
		GlassShard *s = rooms[i].ring;
		if (!s)
			continue;
		// A shard may leave this ring (through a portal) as it moves: walk a copy.
		static GlassShard *walk[GLASS_MAX_SHARDS];
		// A ring never holds more than the pool, so the copy always fits. The buffer is static and
		// shared, so this method must not be entered again while it runs.
		int n = 0;
		do {
			walk[n++] = s;
			s = s->next;
		} while (s != rooms[i].ring && n < GLASS_MAX_SHARDS);
		for (int k = 0; k < n; k++) {
			s = walk[k];
			// A hanging shard is left out entirely; once its time is up it starts moving in this
			// same frame.
			if (s->hang_timer.valid()) {
				if (!s->hang_timer.elapsed())
					continue;
				s->hang_timer.invalidate();
				s->move_timer.set(500);
			}
			if (s->bounces_left <= 0)
				continue;
			move_shard(s);
			if (!s->room)
				continue;
			if (s->bounces_left > 0) {
				// Applied after the move, which is what the rebound in move_shard counts on.
				s->vel.y -= dt * physics_get_gravity();
				Vector3 axis = s->spin_axis;
				for (Vector3 *row : {&s->orient.rvec, &s->orient.uvec, &s->orient.fvec})
					vec_rotate_about_axis(row, *row, s->spin_speed * dt, vec_zero, axis);
			}
			// Counted over all rooms from zero each frame: of 100 moving shards the 32nd, 64th and
			// 96th are tested. This keeps the cost down, and only single player does it.
			if (single && ++hurt_counter % 32 == 0)
				hurt_players(s);
		}
	}
	for (int &slot : landing.slots)
		if (slot >= 0 && !snd_is_playing(slot))
			slot = -1;
	if (landing.timer.valid()) {
		if (!landing.timer.elapsed())
			return;
		landing.timer.invalidate();
	}
	// Fewer than six landings make no sound yet; they stay counted until enough have gathered.
	if (landing.count >= 6) {
		const float n = (float)landing.count;
		const int sound = foley_get_random_sound(drop_group);
		if (sound >= 0) {
			// The mean loudness of 2 to 10 maps to a volume of 0.6 to 1.
			const float volume = (landing.loudness_sum / n * 0.1f + 1.0f) * 0.5f;
			const int h = snd_play_3d(sound, landing.pos_sum * (1.0f / n), volume, vec_zero, 0);
			for (int &slot : landing.slots)
				if (slot < 0) {
					slot = h;
					break;
				}
		}
		// The random wait before the next drop sound shrinks as more shards land: it is scaled by
		// 100 ms for 96 landings and by 0 from 192 on.
		landing.timer.set((int)(math_rand_float() * (1.0f - std::min(1.0f, n / 192.0f)) * 200.0f));
		landing.count = 0;
		landing.pos_sum = vec_zero;
		landing.loudness_sum = 0.0f;
	}
}

// Draws resting and hanging shards as well as flying ones. The corners go over in shard axes, for
// the position and orientation to place them.
void glass_render_room_shards(Room *room)
{
	const RoomEntry *e = entry_of(room);
	if (!e || !e->ring)
		return;
	GlassShard *s = e->ring;
	do {
		GrGlassShard g;
		g.position = s->pos;
		g.orientation = s->orient;
		g.bitmap = s->bitmap;
		for (int k = 0; k < 4; k++) {
			g.corners[k].position = s->corners[k].pos;
			g.corners[k].u = s->corners[k].u;
			g.corners[k].v = s->corners[k].v;
		}
		gr_3d_glass_shard(g);
		s = s->next;
	} while (s != e->ring);
}

// Only shards that have come to rest count, within the object's radius of its origin; squared
// lengths are compared to save the root.
bool glass_shards_under(const Object *obj)
{
	if (!obj)
		return false;
	const RoomEntry *e = entry_of(obj->room);
	if (!e || !e->ring)
		return false;
	const float r2 = obj->radius * obj->radius;
	const GlassShard *s = e->ring;
	do {
		if (s->bounces_left <= 0 && (s->pos - obj->pos).length_squared() < r2)
			return true;
		s = s->next;
	} while (s != e->ring);
	return false;
}

void glass_remove_shards_near(const Vector3 &point, float distance)
{
	for (int i = 0; i < room_count; i++) {
		std::vector<GlassShard *> gone;
		GlassShard *s = rooms[i].ring;
		if (!s)
			continue;
		do {
			// Shards lying on breakable glass are spared. The others are collected first, because
			// freeing one takes it out of the ring being walked.
			if (!s->rest_room && vec_dist_approx(s->pos, point) < distance)
				gone.push_back(s);
			s = s->next;
		} while (s != rooms[i].ring);
		for (GlassShard *g : gone)
			free_shard(g);
	}
}

int glass_live_shards()
{
	return live;
}

// Counts the rooms in the table, including those whose ring is empty by now.
int glass_shard_rooms()
{
	return room_count;
}

// The ring is circular: walk it by next until the head comes round again. Null when the room has
// no shards.
GlassShard *glass_room_ring(const Room *room)
{
	const RoomEntry *e = entry_of(room);
	return e ? e->ring : nullptr;
}

int glass_landings_pending()
{
	return landing.count;
}

void glass_debug_draw()
{
	for (int j = 0; j < grid_rows; j++)
		for (int i = 0; i < grid_columns; i++) {
			const Vector3 &a = grid[j][i].pos;
			if (i + 1 < grid_columns) {
				const Vector3 &b = grid[j][i + 1].pos;
				gr_3d_line_rgb(a.x, a.y, a.z, b.x, b.y, b.z, 255, 255, 0, gr_mode_flat);
			}
			if (j + 1 < grid_rows) {
				const Vector3 &b = grid[j + 1][i].pos;
				gr_3d_line_rgb(a.x, a.y, a.z, b.x, b.y, b.z, 255, 255, 0, gr_mode_flat);
			}
		}
}
