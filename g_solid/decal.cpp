/*
 * Projects decals onto the faces around them and keeps the result in two fixed pools, one of
 * decals and one of polygons. A new decal first makes room under several limits, then finds its
 * faces and orientation, builds six clip planes and leaves one polygon on each face it reaches.
 * Each pool polygon in use sits in its decal's ring and can also sit in its face's list, so
 * removal has to deal with both. Decals leave by fading out frame by frame, by being pushed out by
 * newer ones, or when their faces go. The live ring runs from oldest to newest, which is what the
 * limits rely on to choose a victim.
 */
#include "g_solid/decal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/face.h"
#include "g_solid/gsolid.h"
#include "g_solid/lightmap.h"
#include "g_solid/room.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/gr.h"
#include "ksdk/math/intersect.h"
#include "ksdk/os/timer.h"

DecalLiveList decal_live;
DecalCarriedBitmaps decal_carried_bitmaps;

namespace {

Decal decals[MAX_DECALS];
// Runs parallel to decals[]: the index of a slot is its pointer minus the start of the array.
bool is_live[MAX_DECALS];
// The two rings have a dummy head each, so linking and unlinking need no test for an empty ring; a
// ring is empty when its head points to itself.
Decal free_ring;
Decal live_ring;
int live_count = 0, fading_count = 0, impact_count = 0, blast_count = 0;

// "Decal poly pool".
DecalPoly poly_block[MAX_DECAL_POLYS];
// Released polygons, the last released first; when none is left the pool
// hands out the never-used ones from poly_fresh up, so that the block is only
// written as far as it is used.
DecalPoly *poly_free = nullptr;
int poly_fresh = 0;
int polys_in_use = 0, polys_peak = 0, polys_too_many = 0;
bool polys_linked = false;

// Work lists between gathering and projection.
std::vector<GFace *> candidates;
std::vector<Vector3> normals;
// The decal the candidate list was gathered for; project() uses the list only when this matches.
const Decal *candidates_for = nullptr;

void ring_reset(Decal *s)
{
	s->next = s->prev = s;
}

// Adds at the tail, just before the head, so that head.next is the oldest entry.
void ring_append(Decal *s, Decal *d)
{
	d->prev = s->prev;
	d->next = s;
	s->prev->next = d;
	s->prev = d;
}

void ring_unlink(Decal *d)
{
	d->prev->next = d->next;
	d->next->prev = d->prev;
	d->next = d->prev = nullptr;
}

// Must follow every change of the live ring. Readers have to stop after count decals, since the
// last one's next is the ring's head and not null.
void publish()
{
	decal_live.first = live_ring.next != &live_ring ? live_ring.next : nullptr;
	decal_live.count = live_count;
}

// Forgets all polygons at once; whatever still points at one must be dropped by the caller.
void reset_poly_pool()
{
	poly_free = nullptr;
	poly_fresh = 0;
	polys_in_use = 0;
	polys_linked = true;
}

DecalPoly *poly_alloc()
{
	if (!polys_linked)
		reset_poly_pool();
	DecalPoly *p = poly_free;
	if (p)
		poly_free = p->face_next;
	else if (poly_fresh < MAX_DECAL_POLYS)
		p = &poly_block[poly_fresh++];
	else
		return nullptr;
	// Released polygons come back with old contents, so all is zeroed: point_count, draw_order and
	// the lightmap coordinates start at 0.
	std::memset(static_cast<void *>(p), 0, sizeof *p);
	polys_peak = std::max(polys_peak, ++polys_in_use);
	return p;
}

// Expects the polygon to be off its lists already or its list to be dropped whole: face_next now
// links the free polygons, so a walk along a face must read the next one before this call. The
// cleared decal is how layer() notices a freed polygon.
void poly_release(DecalPoly *p)
{
	p->face_next = poly_free;
	p->face = nullptr;
	p->decal = nullptr;
	poly_free = p;
	polys_in_use--;
}

// Takes the polygon off its decal's ring.
void poly_unlink_from_decal(DecalPoly *p)
{
	Decal *d = p->decal;
	if (!d)
		return;
	// A ring of one points to itself, and removing it leaves the decal without polygons.
	if (p->decal_next == p) {
		d->polys = nullptr;
	} else {
		p->decal_prev->decal_next = p->decal_next;
		p->decal_next->decal_prev = p->decal_prev;
		if (d->polys == p)
			d->polys = p->decal_next;
	}
	d->poly_count--;
}

template <int N> bool list_has(const DecalPtrList<N> &l, const Decal *d)
{
	for (int i = 0; i < l.count; i++)
		if (l.slots[i] == d)
			return true;
	return false;
}

template <int N> void list_remove(DecalPtrList<N> &l, const Decal *d)
{
	for (int i = 0; i < l.count; i++)
		if (l.slots[i] == d) {
			// Closes the gap by shifting, which keeps the remaining decals in their order.
			for (int k = i + 1; k < l.count; k++)
				l.slots[k - 1] = l.slots[k];
			l.slots[--l.count] = nullptr;
			return;
		}
}

void remove_from_room(Room *room, const Decal *d)
{
	if (!room)
		return;
	// The detail rooms are searched as well, because project_face enters a decal in the list of a
	// detail room whose face it marks.
	list_remove(room->decals, d);
	for (int i = 0; i < room->detail_rooms.count; i++)
		list_remove(static_cast<Room *>(room->detail_rooms.data[i])->decals, d);
}

bool is_permanent(const Decal *d)
{
	return d->flags & DECAL_PERMANENT;
}

// The oldest live decal that passes the test, or none.
template <typename F> Decal *oldest(F test)
{
	for (Decal *d = live_ring.next; d != &live_ring; d = d->next)
		if (test(d))
			return d;
	return nullptr;
}

void start_fade(Decal *d)
{
	// The flag test keeps a decal from being counted twice in fading_count.
	if (d && !(d->flags & DECAL_FADING)) {
		d->flags |= DECAL_FADING;
		fading_count++;
	}
}

// The per-list limits: 48 entries free one, 40 fade one.
template <int N> void list_limits(DecalPtrList<N> &l)
{
	if (l.count >= 48) {
		for (int i = 0; i < l.count; i++) {
			Decal *d = static_cast<Decal *>(l.slots[i]);
			if (!(d->flags & (DECAL_PERMANENT | DECAL_CARRIED))) {
				// Freeing shifts this very list, so the loop has to end here. With 48 entries one
				// is freed, and the 47 left are still enough for the test below to start a fade.
				decal_free(d);
				break;
			}
		}
	}
	if (l.count >= 40) {
		for (int i = 0; i < l.count; i++) {
			Decal *d = static_cast<Decal *>(l.slots[i]);
			if (!(d->flags & (DECAL_PERMANENT | DECAL_FADING))) {
				start_fade(d);
				break;
			}
		}
	}
}

// A class limit: at `limit` free the oldest of the class not carried (false
// when there is none), at `fade` fade the oldest that is not fading.
bool class_limits(uint32_t cls, int *count, int limit, int fade)
{
	// Each pass ends with one decal of the class fewer, since decal_free lowers the same counter.
	// For impacts (16 and 14), a count of 16 drops to 15, and then the oldest one not yet fading
	// starts to fade, so that room is made before the hard limit is met again.
	while (*count >= limit) {
		Decal *d = oldest([cls](Decal *x) { return (x->flags & cls) && !(x->flags & DECAL_CARRIED); });
		if (!d)
			return false;
		decal_free(d);
	}
	if (*count >= fade)
		start_fade(oldest([cls](Decal *x) { return (x->flags & cls) && !(x->flags & DECAL_FADING); }));
	return true;
}

// Calls fn for every face of the rooms' tree nodes whose boxes overlap the
// decal's box: the first room, its detail rooms, the second room and its detail
// rooms; without rooms every face of the solid.
template <typename F> void for_each_near_face(const Decal *d, F fn)
{
	if (!d->room) {
		if (d->solid)
			for (GFace *f = d->solid->faces.head; f; f = ilist_next(&d->solid->faces, f))
				fn(f);
		return;
	}
	std::vector<Room *> rooms;
	for (Room *r : {d->room, d->second_room}) {
		if (!r)
			continue;
		rooms.push_back(r);
		for (int i = 0; i < r->detail_rooms.count; i++)
			rooms.push_back(static_cast<Room *>(r->detail_rooms.data[i]));
	}
	for (Room *r : rooms) {
		// A room without a tree offers all its faces, untested against the box; the callers test
		// each face themselves.
		if (!r->face_tree) {
			for (GFace *f = r->faces.head; f; f = f->room_next)
				fn(f);
			continue;
		}
		BBoxWalkStack stack;
		stack.push(r->face_tree);
		while (!stack.empty()) {
			GBBoxNode *n = stack.pop();
			if (!math_boxes_overlap(n->box_min, n->box_max, d->box_min, d->box_max))
				continue;
			for (GFace *f = n->faces.head; f; f = f->node_next)
				fn(f);
			stack.push_children(n);
		}
	}
}

// Replaces the given orientation by one that faces into the surfaces near the decal, and leaves
// those surfaces in the candidate list for project(). If no face qualifies, the orientation stays
// as given and project() searches the near faces itself.
void gather_and_orient(Decal *d)
{
	candidates.clear();
	normals.clear();
	candidates_for = d;
	const float r = 0.5f * std::max({d->extents.x, d->extents.y, d->extents.z});
	const Vector3 rv{r, r, r};
	const Vector3 lo = d->pos - rv, hi = d->pos + rv;
	for_each_near_face(d, [&](GFace *f) {
		const uint32_t fl = f->attributes.flags;
		if (face_is_portal(&f->attributes) || (d->room && (fl & FACE_LIQUID)) || (fl & FACE_NO_DECALS))
			return;
		// The forward vector passed in is taken to point out of the surface: a face counts if its
		// normal is less than 120 degrees away from it. project_face works with the opposite
		// sense, which the negated sum below supplies.
		if (!(f->plane.normal.dot(d->orient.fvec) > -0.5f))
			return;
		if (!math_boxes_overlap(f->box_min, f->box_max, lo, hi))
			return;
		Vector3 c;
		// The box test lets faces through that only come near a corner of the box; the decal must
		// be within r of the face itself.
		face_closest_point(f, d->pos, &c);
		if (!((c - d->pos).length() < r))
			return;
		candidates.push_back(f);
		// Each distinct normal counts once, so a floor cut into many faces does not outweigh a
		// wall of one. Floor (0,1,0) and wall (1,0,0) give a forward of about (-0.71,-0.71,0),
		// however many faces each has.
		if (std::find(normals.begin(), normals.end(), f->plane.normal) == normals.end())
			normals.push_back(f->plane.normal);
	});
	Vector3 sum{0.0f, 0.0f, 0.0f};
	for (const Vector3 &n : normals)
		sum += n;
	if (sum.x == 0.0f && sum.y == 0.0f && sum.z == 0.0f)
		return;
	sum.normalize();
	const Vector3 forward = -sum;
	if (d->flags & DECAL_RANDOM_ROLL) {
		Vector3 rnd;
		rnd.set_random_dir();
		Vector3 right = rnd.cross(forward);
		// A random direction parallel to forward gives a zero cross product and no usable right
		// vector; the fixed roll below then applies.
		if (right.length_squared() > 0.0f) {
			right.normalize();
			d->orient.set_from_forward_right(forward, right);
			return;
		}
	}
	d->orient.set_from_forward(forward);
}

// All six normals point outwards, so a point is inside the decal when its distance to every plane
// is at most 0. Needs the final orientation.
void make_planes(Decal *d)
{
	const Matrix3 &m = d->orient;
	const Vector3 &p = d->pos;
	const Vector3 half = d->extents * 0.5f;
	d->planes[0] = Plane(m.uvec, p + m.uvec * half.y);
	d->planes[1] = Plane(-m.uvec, p - m.uvec * half.y);
	d->planes[2] = Plane(m.fvec, p + m.fvec * half.z);
	d->planes[3] = Plane(-m.fvec, p - m.fvec * half.z);
	d->planes[4] = Plane(m.rvec, p + m.rvec * half.x);
	d->planes[5] = Plane(-m.rvec, p - m.rvec * half.x);
}

// Maps the decal's width and height to 0..1 with v growing downwards. With a width of 2, a point
// 0.5 to the right of the centre gets u = 0.5 + 0.5 / 2 = 0.75.
void uv_at(const Decal *d, const Vector3 &p, float *u, float *v)
{
	*u = 0.5f + d->orient.rvec.dot(p - d->pos) / d->extents.x;
	*v = 0.5f - d->orient.uvec.dot(p - d->pos) / d->extents.y;
}

// Face-covering coordinates at the face's corners, tiled on the asked axis.
void face_uvs(const Decal *d, const GFace *f, DecalPoly *p)
{
	int n = 0;
	const GFaceVertex *fv = f->vertices;
	if (!fv)
		return;
	do {
		if (n >= DECAL_MAX_POINTS)
			break;
		uv_at(d, fv->vertex->pos, &p->face_uv[n][0], &p->face_uv[n][1]);
		// Scaling by the aspect ratio keeps the picture's proportions along the tiled axis: a 4 by
		// 1 decal with tiling 1 repeats four times across its width.
		if (d->flags & DECAL_TILE_U)
			p->face_uv[n][0] *= d->extents.x / d->extents.y * d->tiling;
		if (d->flags & DECAL_TILE_V)
			p->face_uv[n][1] *= d->extents.y / d->extents.x * d->tiling;
		n++;
		fv = fv->next;
	} while (fv != f->vertices);
	for (int axis = 0; axis < 2; axis++) {
		if (!(d->flags & (axis == 0 ? DECAL_TILE_U : DECAL_TILE_V)))
			continue;
		float lo = p->face_uv[0][axis], hi = lo;
		for (int i = 1; i < n; i++) {
			lo = std::min(lo, p->face_uv[i][axis]);
			hi = std::max(hi, p->face_uv[i][axis]);
		}
		if (lo < 0.0f || hi > 1.0f) {
			// Only a whole number is taken off, so a repeating texture looks the same. A range of
			// -1.25..0.5 has floor -2 and becomes 0.75..2.5.
			const float shift = std::floor(lo);
			for (int i = 0; i < n; i++)
				p->face_uv[i][axis] -= shift;
		}
	}
}

bool plane_crosses_box(const Plane &pl, const Vector3 &lo, const Vector3 &hi)
{
	float dmin = 1e30f, dmax = -1e30f;
	for (int i = 0; i < 8; i++) {
		// The three low bits of i choose the low or high side per axis, which gives the eight
		// corners. A plane that just touches the box counts as crossing.
		const Vector3 c{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
		const float dist = pl.distance(c);
		dmin = std::min(dmin, dist);
		dmax = std::max(dmax, dist);
	}
	return dmin <= 0.0f && dmax >= 0.0f;
}

bool face_has_poly_of(const GFace *f, const Decal *d)
{
	for (const DecalPoly *p = f->decals; p; p = p->face_next)
		if (p->decal == d)
			return true;
	return false;
}

// Adds at most one polygon for the face. The cheap rejections come first, then the clipping;
// nothing is linked until a polygon has been allocated, so each early return leaves decal and face
// as they were.
void project_face(Decal *d, GFace *f, bool skip_held)
{
	const uint32_t fl = f->attributes.flags;
	if (face_is_portal(&f->attributes) || (fl & (FACE_LIQUID | FACE_ALPHA_TESTED_2 | FACE_INVISIBLE)))
		return;
	if (f->room && f->room->sky)
		return;
	if (!math_boxes_overlap(f->box_min, f->box_max, d->box_min, d->box_max))
		return;
	if (!plane_crosses_box(f->plane, d->box_min, d->box_max))
		return;
	// Forward points into the surface, so a face seen squarely gives -1. Faces turned more than
	// about 75 degrees away from that are left out, as the picture would smear along them.
	if (d->orient.fvec.dot(f->plane.normal) > -0.25f)
		return;
	// Keeps a decal from getting a second polygon on a face when it is projected again.
	if (skip_held && face_has_poly_of(f, d))
		return;
	const int corners = face_num_vertices(f);
	// The polygon records hold 25 corners: a larger face gets no polygon.
	if (corners > DECAL_MAX_POINTS) {
		polys_too_many++;
		return;
	}
	std::vector<Vector3> poly;
	const GFaceVertex *fv = f->vertices;
	do {
		poly.push_back(fv->vertex->pos);
		fv = fv->next;
	} while (fv != f->vertices);
	// Clips the face's outline against one plane after another, each pass working on what the last
	// one left. Fewer than three points means that the face lies outside the decal.
	for (const Plane &pl : d->planes) {
		std::vector<Vector3> out;
		for (size_t i = 0; i < poly.size(); i++) {
			const Vector3 &a = poly[i], &b = poly[(i + 1) % poly.size()];
			const float da = pl.distance(a), db = pl.distance(b);
			if (da <= 0.0f)
				out.push_back(a);
			// Both tests are strict, so a corner lying on the plane is kept once by the test above
			// and not added again as a crossing. With da = -1 and db = 3 the new point lies -1 /
			// -4 = 0.25 of the way from a to b.
			if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f))
				out.push_back(a + (b - a) * (da / (da - db)));
		}
		poly.swap(out);
		if (poly.size() < 3)
			return;
	}
	// For a face-mapped decal the clipping only decides whether the face is reached: the polygon
	// stores coordinates for the whole face and its point_count stays 0.
	const bool covering = d->flags & DECAL_FACE_MAPPED;
	if (!covering && poly.size() > size_t(DECAL_MAX_POINTS)) {
		polys_too_many++;
		return;
	}
	DecalPoly *p = poly_alloc();
	if (!p)
		return;
	const LightmapSurface *surface =
		d->solid && f->attributes.lightmap_surface >= 0 &&
				f->attributes.lightmap_surface < d->solid->lightmap_surfaces.count
			? static_cast<const LightmapSurface *>(d->solid->lightmap_surfaces.data[f->attributes.lightmap_surface])
			: nullptr;
	p->lightmap_bitmap = surface && surface->page ? surface->page->bitmap : -1;
	if (covering) {
		face_uvs(d, f, p);
	} else {
		p->point_count = int(poly.size());
		for (size_t i = 0; i < poly.size(); i++) {
			DecalPoint &q = p->points[i];
			q.pos = poly[i];
			uv_at(d, poly[i], &q.u, &q.v);
			// Clipped points can land a rounding error outside 0..1.
			q.u = std::clamp(q.u, 0.0f, 1.0f);
			q.v = std::clamp(q.v, 0.0f, 1.0f);
			if (surface) {
				const Vector2 luv = surface->world_to_uv(poly[i]);
				q.lightmap_u = luv.x;
				q.lightmap_v = luv.y;
			}
		}
	}
	p->face = f;
	p->decal = d;
	if (!d->polys) {
		d->polys = p->decal_next = p->decal_prev = p;
	} else {
		p->decal_prev = d->polys->decal_prev;
		p->decal_next = d->polys;
		d->polys->decal_prev->decal_next = p;
		d->polys->decal_prev = p;
	}
	d->poly_count++;
	f->attributes.flags |= covering ? FACE_COVERING_DECALS : FACE_CLIPPED_DECALS;
	// A detail room may be reached through its parent and not know the decal yet; decal_free takes
	// this entry out again.
	if (f->room && f->room->detail && !list_has(f->room->decals, d))
		f->room->decals.add(d);
	face_decal_list_push(f, p);
}

void project(Decal *d)
{
	// The gathered faces fit the orientation just worked out. Decals that skipped the gathering,
	// or found nothing, go through all near faces instead.
	if (candidates_for == d && !candidates.empty()) {
		const std::vector<GFace *> faces = candidates;
		for (GFace *f : faces)
			project_face(d, f, false);
		return;
	}
	std::vector<GFace *> faces;
	for_each_near_face(d, [&](GFace *f) {
		if (!(f->attributes.flags & FACE_NO_DECALS))
			faces.push_back(f);
	});
	for (GFace *f : faces)
		project_face(d, f, false);
}

// Puts each polygon of a face-mapped decal above the other mapped ones on its face, and thins out
// faces that carry too many.
void layer(Decal *d)
{
	if (!d->polys)
		return;
	std::vector<DecalPoly *> mine;
	DecalPoly *p = d->polys;
	do {
		mine.push_back(p);
		p = p->decal_next;
	} while (p != d->polys);
	for (DecalPoly *q : mine) {
		if (q->decal != d)
			continue; // freed meanwhile
		int looked = 0, permanent = 0, highest = -1;
		DecalPoly *lowest = nullptr;
		for (DecalPoly *o = q->face ? q->face->decals : nullptr; o && looked < 17; o = o->face_next) {
			if (!o->decal || !(o->decal->flags & DECAL_FACE_MAPPED))
				continue;
			// The polygon itself is counted too, but left out of highest and lowest. With 15
			// others that are not permanent, looked is 16 and the lowest one's decal is freed,
			// with all its polygons on other faces as well.
			looked++;
			if (o == q)
				continue;
			highest = std::max(highest, o->draw_order);
			if (is_permanent(o->decal))
				permanent++;
			else if (!lowest || o->draw_order < lowest->draw_order)
				lowest = o;
		}
		q->draw_order = highest + 1;
		if (looked - permanent >= 16 && lowest && lowest->decal != d)
			decal_free(lowest->decal);
	}
}

void free_polys(Decal *d, bool touch_faces)
{
	DecalPoly *p = d->polys;
	// The ring never reaches null, so poly_count ends the walk. Pass false for touch_faces when
	// the faces no longer exist, since their lists would be written otherwise.
	for (int i = 0; p && i < d->poly_count; i++) {
		DecalPoly *next = p->decal_next;
		if (touch_faces && p->face)
			face_decal_list_remove(p->face, p);
		poly_release(p);
		p = next;
	}
	d->polys = nullptr;
	d->poly_count = 0;
}

// Sets up the rings before main. It stands after the variables it uses because objects in one file
// are constructed in the order of their definitions.
struct PoolInit {
	PoolInit() { decal_free_list_init(); }
} pool_init;

} // namespace

// Drops every decal without unlinking it from faces, rooms or solids, so none of them may use its
// decal list afterwards.
void decal_free_list_init()
{
	ring_reset(&free_ring);
	ring_reset(&live_ring);
	for (Decal &d : decals) {
		std::memset(static_cast<void *>(&d), 0, sizeof d);
		ring_append(&free_ring, &d);
	}
	std::fill(std::begin(is_live), std::end(is_live), false);
	live_count = fading_count = impact_count = blast_count = 0;
	reset_poly_pool();
	publish();
}

Decal *decal_create(const DecalInfo *info)
{
	// 0.866025 is half the square root of 3, so s is half the diagonal of a cube with the largest
	// extent as its edge, and the box holds the decal however it is turned. An extent of 2 gives
	// 1.73.
	const float s = 0.866025f * std::max({info->extents.x, info->extents.y, info->extents.z});
	const Vector3 sv{s, s, s};
	const Vector3 lo = info->pos - sv, hi = info->pos + sv;
	Room *second = nullptr;
	if (info->solid && info->room)
		for (int i = 0; i < info->solid->portals.count && !second; i++) {
			const Portal *p = static_cast<const Portal *>(info->solid->portals.data[i]);
			if (!math_boxes_overlap(p->box_min, p->box_max, lo, hi))
				continue;
			// Only a portal of the decal's own room counts, and the first one found decides: a
			// decal reaches into one neighbour at most.
			if (p->room_a == info->room)
				second = p->room_b;
			else if (p->room_b == info->room)
				second = p->room_a;
		}
	return decal_add(info->solid, info->room, second, &info->pos, &info->orient, &info->extents, info->bitmap,
			 info->alpha, info->flags, info->tiling);
}

Decal *decal_add(GSolid *solid, Room *room, Room *second, const Vector3 *pos, const Matrix3 *orient,
		 const Vector3 *extents, int bitmap, uint8_t alpha, uint32_t flags, float tiling)
{
	// All limits are applied before a slot is taken, so a refused decal leaves nothing half built,
	// though older ones may already have been freed for it.
	if (live_count >= MAX_DECALS)
		if (Decal *d = oldest([](Decal *x) { return !(x->flags & (DECAL_PERMANENT | DECAL_CARRIED)); }))
			decal_free(d);
	// Fading decals are on their way out and do not count against the 96.
	if (live_count - fading_count >= 96)
		start_fade(oldest([](Decal *x) { return !(x->flags & (DECAL_PERMANENT | DECAL_FADING)); }));
	if (room) {
		list_limits(room->decals);
		if (second)
			list_limits(second->decals);
	} else if (solid) {
		list_limits(solid->decal_list);
	}
	if ((flags & DECAL_IMPACT) && !class_limits(DECAL_IMPACT, &impact_count, 16, 14))
		return nullptr;
	if ((flags & DECAL_BLAST) && !class_limits(DECAL_BLAST, &blast_count, 32, 30))
		return nullptr;
	if (free_ring.next == &free_ring)
		return nullptr;
	// Slots are taken from the head and given back at the tail, so a freed slot is reused as late
	// as possible.
	Decal *d = free_ring.next;
	ring_unlink(d);
	ring_append(&live_ring, d);
	is_live[d - decals] = true;
	live_count++;
	if (flags & DECAL_IMPACT)
		impact_count++;
	if (flags & DECAL_BLAST)
		blast_count++;
	if (room) {
		room->decals.add(d);
		if (second)
			second->decals.add(d);
	} else if (solid) {
		solid->decal_list.add(d);
	}
	d->pos = *pos;
	d->orient = *orient;
	d->extents = *extents;
	d->bitmap = bitmap;
	d->room = room;
	d->second_room = second;
	d->solid = solid;
	d->alpha = alpha;
	d->flags = flags;
	d->tiling = tiling;
	d->polys = nullptr;
	d->poly_count = 0;
	const float s = std::max({extents->x, extents->y, extents->z}) * 0.5f * 1.73205f;
	d->box_min = *pos - Vector3{s, s, s};
	d->box_max = *pos + Vector3{s, s, s};
	// The order matters from here: the planes need the final orientation, the projection needs
	// planes and box, and the layering needs the polygons.
	if (!(flags & DECAL_ORIENTED))
		gather_and_orient(d);
	make_planes(d);
	project(d);
	if (flags & DECAL_FACE_MAPPED)
		layer(d);
	publish();
	return d;
}

Decal *decal_create_on_solid(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, const Vector3 *extents,
			     int bitmap, uint32_t flags, float tiling)
{
	Decal *d = decal_add(solid, nullptr, nullptr, pos, orient, extents, bitmap, 255, flags, tiling);
	// The list holds plain face pointers, so it is not left behind.
	candidates.clear();
	candidates_for = nullptr;
	return d;
}

void decal_free(Decal *d)
{
	// Null, a decal outside the pool and one already freed are ignored, so callers need not check
	// first.
	if (!d || d < decals || d >= decals + MAX_DECALS || !is_live[d - decals])
		return;
	is_live[d - decals] = false;
	if (d->room || d->second_room) {
		remove_from_room(d->room, d);
		remove_from_room(d->second_room, d);
	} else if (d->solid) {
		list_remove(d->solid->decal_list, d);
	}
	// Detail rooms that took the decal through a face.
	for (DecalPoly *p = d->polys; p;) {
		if (p->face && p->face->room)
			list_remove(p->face->room->decals, d);
		p = p->decal_next;
		if (p == d->polys)
			break;
	}
	ring_unlink(d);
	ring_append(&free_ring, d);
	if (d->flags & DECAL_IMPACT)
		impact_count--;
	if (d->flags & DECAL_BLAST)
		blast_count--;
	if (d->flags & DECAL_FADING)
		fading_count--;
	free_polys(d, true);
	// Otherwise a new decal in the same slot that skips the gathering would match candidates_for
	// and be projected onto the old faces.
	if (candidates_for == d) {
		candidates.clear();
		candidates_for = nullptr;
	}
	d->flags = 0;
	live_count--;
	publish();
}

Decal *decal_readd(Decal *d)
{
	// Everything is copied first, because decal_free clears the flags and decal_add may reuse this
	// very slot. The result can be another slot, or null if a limit refuses it.
	const Vector3 pos = d->pos, extents = d->extents;
	const Matrix3 orient = d->orient;
	const int bitmap = d->bitmap;
	const uint8_t alpha = d->alpha;
	const uint32_t flags = d->flags;
	const float tiling = d->tiling;
	GSolid *solid = d->solid;
	Room *room = d->room, *second = d->second_room;
	decal_free(d);
	return decal_add(solid, room, second, &pos, &orient, &extents, bitmap, alpha, flags, tiling);
}

void decal_do_frame()
{
	// A full alpha of 255 lasts about one second. A frame of 0.02 s gives a step of 5: after 51
	// frames alpha is 0, and the next frame expires the decal.
	const int step = int(frame_time * 255.0f);
	// Counted afresh each frame; decal_free takes an expired one off again.
	fading_count = 0;
	for (Decal *d = live_ring.next, *next; d != &live_ring; d = next) {
		// decal_free moves the decal to the free ring, so its next pointer would lead out of the
		// live ring.
		next = d->next;
		if (d->flags & DECAL_FADING) {
			if (step > d->alpha) {
				d->alpha = 0;
				d->flags |= DECAL_EXPIRED;
			} else {
				d->alpha = uint8_t(d->alpha - step);
			}
			fading_count++;
		}
		if (d->flags & DECAL_EXPIRED)
			decal_free(d);
	}
	candidates.clear();
	normals.clear();
	candidates_for = nullptr;
}

int decal_num_live()
{
	return live_count;
}

int decal_num_impacts()
{
	return impact_count;
}

int decal_num_blasts()
{
	return blast_count;
}

int decal_polys_in_use()
{
	return polys_in_use;
}

// Counts faces with too many corners as well as clipped outlines with too many points, and runs on
// when the pools are reset.
int decal_polys_too_many_corners()
{
	return polys_too_many;
}

void decal_get_list(Decal **first, int *count)
{
	*first = decal_live.first;
	*count = decal_live.count;
}

void decal_get_face_polys(const GFace *face, const GSolid *, DecalPoly **mapped, int *mapped_count, DecalPoly **own,
			  int *own_count)
{
	// The counts come in as the sizes of the two arrays and go out as the numbers filled in;
	// polygons that do not fit are left out.
	const int mapped_room = *mapped_count, own_room = *own_count;
	int n_mapped = 0, n_own = 0;
	for (DecalPoly *p = face ? face->decals : nullptr; p; p = p->face_next) {
		if (p->decal && (p->decal->flags & DECAL_FACE_MAPPED)) {
			if (n_mapped < mapped_room)
				mapped[n_mapped++] = p;
		} else if (n_own < own_room) {
			own[n_own++] = p;
		}
	}
	*mapped_count = n_mapped;
	*own_count = n_own;
}

// For a face that goes for good: its polygons return to the pool, and decals that lose their last
// one are freed after the walk. Carried decals keep their polygons, without a face.
void decal_remove_face(GFace *face)
{
	std::vector<Decal *> emptied;
	for (DecalPoly *p = face->decals, *next; p; p = next) {
		next = p->face_next;
		Decal *d = p->decal;
		if (!polys_linked || p < poly_block || p >= poly_block + MAX_DECAL_POLYS) {
			// A polygon that is not the pool's (made by hand) only loses its face.
			p->face = nullptr;
			continue;
		}
		if (d && (d->flags & DECAL_CARRIED)) {
			p->face = nullptr;
			continue;
		}
		poly_unlink_from_decal(p);
		poly_release(p);
		if (d && d->poly_count == 0 && std::find(emptied.begin(), emptied.end(), d) == emptied.end())
			emptied.push_back(d);
	}
	face_decal_list_clear(face);
	face->attributes.flags &= ~(FACE_CLIPPED_DECALS | FACE_COVERING_DECALS);
	for (Decal *d : emptied)
		decal_free(d);
}

// For a face replaced by pieces: each decal on it is clipped again against every piece with its
// stored planes and box, and is freed if it ends up with no polygon anywhere.
void decal_move_to_faces(GFace *face, GFace **pieces, int count)
{
	std::vector<Decal *> moved;
	for (DecalPoly *p = face->decals, *next; p; p = next) {
		next = p->face_next;
		Decal *d = p->decal;
		if (p < poly_block || p >= poly_block + MAX_DECAL_POLYS) {
			p->face = nullptr;
			continue;
		}
		// Giving the old polygons back first leaves room in the pool for the new ones.
		poly_unlink_from_decal(p);
		poly_release(p);
		if (d && std::find(moved.begin(), moved.end(), d) == moved.end())
			moved.push_back(d);
	}
	face_decal_list_clear(face);
	for (Decal *d : moved) {
		for (int i = 0; i < count; i++)
			project_face(d, pieces[i], true);
		if (d->poly_count == 0)
			decal_free(d);
	}
}

// Unlike decal_remove_face, this leaves decals alive even with no polygon left. The caller must
// note them beforehand, hand them to decal_return_to_face for each new face, and then call
// decal_free_if_bare.
void decal_detach_face(GFace *face)
{
	for (DecalPoly *p = face->decals, *next; p; p = next) {
		next = p->face_next;
		const Decal *d = p->decal;
		if (!polys_linked || p < poly_block || p >= poly_block + MAX_DECAL_POLYS ||
		    (d && (d->flags & DECAL_CARRIED))) {
			p->face = nullptr;
			continue;
		}
		poly_unlink_from_decal(p);
		poly_release(p);
	}
	face_decal_list_clear(face);
	face->attributes.flags &= ~(FACE_CLIPPED_DECALS | FACE_COVERING_DECALS);
}

// Tells only whether the slot is in use: a pointer kept from before may by now mean a newer decal.
bool decal_is_live(const Decal *d)
{
	return d >= decals && d < decals + MAX_DECALS && is_live[d - decals];
}

void decal_return_to_face(Decal *d, GFace *face)
{
	if (decal_is_live(d))
		project_face(d, face, true);
}

void decal_free_if_bare(Decal *d)
{
	if (decal_is_live(d) && d->poly_count == 0)
		decal_free(d);
}

// The coordinates are worked out from scratch from the corners, so repeated calls do not add up
// the tiling.
void decal_calc_face_uvs(GSolid *, GFace *face)
{
	int n = 0;
	for (DecalPoly *p = face->decals; p && n < DECAL_MAX_POINTS; p = p->face_next)
		if (p->decal && (p->decal->flags & DECAL_FACE_MAPPED)) {
			face_uvs(p->decal, face, p);
			n++;
		}
}

void decal_place_restored(GSolid *solid, const Vector3 *offset)
{
	std::vector<Decal *> carried;
	// Collected first, as placing a decal changes the live ring. Those still waiting keep
	// DECAL_CARRIED, which the limits in decal_add pass over when they free, so none goes before
	// its turn.
	for (Decal *d = live_ring.next; d != &live_ring && carried.size() < size_t(MAX_DECALS); d = d->next)
		if (d->flags & DECAL_CARRIED)
			carried.push_back(d);
	for (Decal *d : carried) {
		d->pos += *offset;
		d->solid = solid;
		d->room = solid ? gsolid_find_room(solid, nullptr, d->pos, d->pos) : nullptr;
		d->second_room = nullptr;
		d->flags &= ~DECAL_CARRIED;
		int bitmap = -1;
		// The old handle serves only to look up the name to load. A bitmap without an entry stays
		// at -1, and its decal is dropped below, as are those already fading.
		for (int i = 0; i < decal_carried_bitmaps.count; i++)
			if (decal_carried_bitmaps.entries[i].handle == d->bitmap) {
				bitmap = bm_load(decal_carried_bitmaps.entries[i].name, -1, 1);
				break;
			}
		d->bitmap = bitmap;
		// The old level's faces are gone: the polygons go back without them.
		free_polys(d, false);
		if (d->bitmap < 0 || (d->flags & DECAL_FADING)) {
			decal_free(d);
			continue;
		}
		decal_readd(d);
	}
}

void decal_page_in()
{
	for (Decal *d = live_ring.next; d != &live_ring; d = d->next)
		if (d->bitmap >= 0)
			gr_page_in_bitmap(d->bitmap);
}

// Has to run while the level's faces and rooms still exist, since decal_free takes each decal off
// their lists. Carried decals stay.
void decal_level_free()
{
	for (Decal *d = live_ring.next, *next; d != &live_ring; d = next) {
		next = d->next;
		if (!(d->flags & DECAL_CARRIED))
			decal_free(d);
	}
	candidates.clear();
	normals.clear();
	candidates_for = nullptr;
}

void decal_shutdown()
{
	decal_free_list_init();
	// Assigning empty vectors gives the memory back, where clear() would keep it.
	candidates = std::vector<GFace *>();
	normals = std::vector<Vector3>();
	candidates_for = nullptr;
	decal_carried_bitmaps = DecalCarriedBitmaps();
}
