/*
 * Builds, measures, cuts, joins and frees the polygon faces of a solid. A face is a circular ring
 * of corner records, and a vertex keeps a list of the faces that use it, so an edit to a ring has
 * to change both sides together. To cut a face, face_classify_plane notes where it meets a plane,
 * and once those crossings are corners of the ring, face_split_chord deals the corners out to two
 * new faces and leaves the source with an empty ring. Plane and box are stored values: moving or
 * replacing corners does not refresh them until face_calc_plane runs again.
 */
#include "g_solid/face.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "g_solid/decal.h"
#include "g_solid/gpool.h"
#include "g_solid/room.h"
#include "ksdk/math/intersect.h"

// ---- Intrusive face lists ----

void face_list_append(FaceList *list, GFace *face, FaceLink link)
{
	// The link is cleared first because the new face becomes the tail, and walks over the list
	// stop at a null link. A face still threaded on another list through the same link would cut
	// that list short here.
	face->*link = nullptr;
	if (!list->head) {
		list->head = face;
	} else {
		// The stored tail is trusted only while its own link is null; a tail with a successor is
		// stale and is searched for again from the head.
		GFace *tail = list->tail;
		// A list someone threaded by hand has no tail yet: find it once.
		if (!tail || tail->*link) {
			tail = list->head;
			while (tail->*link)
				tail = tail->*link;
		}
		tail->*link = face;
	}
	list->tail = face;
	list->count++;
}

bool face_list_unlink(FaceList *list, GFace *face, FaceLink link)
{
	// The list is singly linked, so the predecessor is carried along; it becomes the new tail when
	// the last face goes, or null when the list is then empty.
	GFace *prev = nullptr;
	for (GFace *f = list->head; f; prev = f, f = f->*link) {
		if (f != face)
			continue;
		if (prev)
			prev->*link = f->*link;
		else
			list->head = f->*link;
		if (list->tail == face)
			list->tail = prev;
		face->*link = nullptr;
		list->count--;
		return true;
	}
	// Not in this list: neither the list nor the face's link has been touched.
	return false;
}

void face_list_remove(FaceList *list, GFace *face)
{
	face_list_unlink(list, face, &GFace::node_next);
}

// ---- Faces and corners ----

namespace {
// A running total that deletions do not lower, so it is not the number of live faces.
uint64_t faces_made = 0;
}

uint64_t face_made_count()
{
	return faces_made;
}

GFace *face_new(const GFaceAttributes *attributes)
{
	faces_made++;
	void *p = FacePool::alloc();
	if (!p)
		solid_pool_exhausted(face_pool());
	// Pool storage is raw memory, so the face is constructed in place; face_delete does the
	// matching destructor call before handing the storage back.
	GFace *f = new (p) GFace();
	f->attributes = *attributes;
	return f;
}

void face_delete(GFace *face)
{
	// Decals go first, while the face still has its ring and its place in the node and room. The
	// face is not taken out of any solid's face list here, so that is up to the caller.
	decal_remove_face(face);
	if (GFaceVertex *head = face->vertices) {
		GFaceVertex *fv = head;
		do {
			// The successor is read before the corner goes back to the pool, since the record must
			// not be read afterwards. The loop still compares against head, but only as an
			// address.
			GFaceVertex *next = fv->next;
			fv->vertex->faces.remove(face);
			face_vertex_free(fv);
			fv = next;
		} while (fv != head);
		face->vertices = nullptr;
	}
	if (face->node)
		face_list_remove(&face->node->faces, face);
	if (face->room)
		face_list_unlink(&face->room->faces, face, &GFace::room_next);
	face->~GFace();
	FacePool::free(face);
}

GFaceVertex *face_vertex_alloc()
{
	GFaceVertex *fv = FaceVertexPool::alloc();
	if (!fv)
		solid_pool_exhausted(face_vertex_pool());
	return new (fv) GFaceVertex();
}

void face_vertex_free(GFaceVertex *fv)
{
	// Only the record is returned: the caller must already have dealt with the ring and the
	// vertex's face list.
	FaceVertexPool::free(fv);
}

static void ring_append(GFace *face, GFaceVertex *fv)
{
	if (!face->vertices) {
		fv->next = fv->prev = fv;
		face->vertices = fv;
		return;
	}
	// The corner before the head is the last one, so appending means linking between tail and
	// head; the head itself stays put, which keeps the corners in the order they were added.
	GFaceVertex *head = face->vertices, *tail = head->prev;
	fv->prev = tail;
	fv->next = head;
	tail->next = fv;
	head->prev = fv;
}

// Takes the corner out of the face's ring.
static void ring_unlink(GFace *face, GFaceVertex *fv)
{
	if (fv->next == fv) {
		face->vertices = nullptr;
	} else {
		// The ring must not keep a head that has left it, so the next corner takes over.
		if (face->vertices == fv)
			face->vertices = fv->next;
		fv->prev->next = fv->next;
		fv->next->prev = fv->prev;
	}
	// The links are cleared, so a loop that moves corners must fetch the next one before calling
	// this.
	fv->next = fv->prev = nullptr;
}

GFaceVertex *face_add_vertex(GFace *face, GVertex *vertex, float u, float v, float lightmap_u, float lightmap_v)
{
	GFaceVertex *fv = face_vertex_alloc();
	fv->vertex = vertex;
	fv->u = u;
	fv->v = v;
	fv->lightmap_u = lightmap_u;
	fv->lightmap_v = lightmap_v;
	ring_append(face, fv);
	vertex->faces.add_unique_2(face);
	return fv;
}

void face_transfer_vertex(GFace *face, GFace *other, GFaceVertex *fv)
{
	// The corner record itself moves, with its texture coordinates, so no pool entry is needed. It
	// lands at the end of the new ring, and the vertex's face list swaps one owner for the other.
	ring_unlink(other, fv);
	ring_append(face, fv);
	fv->vertex->faces.remove(other);
	fv->vertex->faces.add_unique_2(face);
}

int face_num_vertices(const GFace *face)
{
	const GFaceVertex *head = face->vertices;
	if (!head)
		return 0;
	int n = 0;
	const GFaceVertex *fv = head;
	do {
		n++;
		fv = fv->next;
	} while (fv != head);
	return n;
}

GFaceVertex *face_find_vertex(const GFace *face, const GVertex *vertex)
{
	GFaceVertex *head = face->vertices;
	if (!head)
		return nullptr;
	GFaceVertex *fv = head;
	do {
		if (fv->vertex == vertex)
			return fv;
		fv = fv->next;
	} while (fv != head);
	return nullptr;
}

bool face_has_vertex(const GFace *face, const GVertex *vertex)
{
	return face_find_vertex(face, vertex) != nullptr;
}

// The fan total: the sum of cross(v_k - v_0, v_k+1 - v_0) over the ring.
static Vector3 fan_total(const GFace *face)
{
	// The result is a vector along the face's normal with twice its area as length. For the unit
	// square (0,0), (1,0), (1,1), (0,1) the two triangles add 1 each, giving (0, 0, 2). Rings of
	// fewer than three corners give zero.
	Vector3 s{0.0f, 0.0f, 0.0f};
	const GFaceVertex *head = face->vertices;
	if (!head)
		return s;
	const Vector3 &v0 = head->vertex->pos;
	for (const GFaceVertex *q = head->next; q->next != head && q != head; q = q->next)
		s += (q->vertex->pos - v0).cross(q->next->vertex->pos - v0);
	return s;
}

bool face_calc_plane(GFace *face, const Plane *given)
{
	bool result = true;
	const GFaceVertex *head = face->vertices;
	// A given plane is taken as it is, so pieces of one face can share exactly the same plane
	// instead of each deriving a slightly different one.
	if (given) {
		face->plane = *given;
	} else {
		Vector3 n{0.0f, 0.0f, 0.0f}, total{0.0f, 0.0f, 0.0f};
		int count = 0;
		if (head) {
			const GFaceVertex *fv = head;
			do {
				const Vector3 &a = fv->vertex->pos, &b = fv->next->vertex->pos;
				// Each edge adds its share of the area projected on the three axis planes, so
				// collinear corners do no harm and no single corner decides the normal. Corners
				// running counter-clockwise as seen from the tip of an axis give a positive
				// component on it.
				n.x += (a.y - b.y) * (a.z + b.z);
				n.y += (a.z - b.z) * (a.x + b.x);
				n.z += (a.x - b.x) * (a.y + b.y);
				total += a;
				count++;
				fv = fv->next;
			} while (fv != head);
		}
		const float len = n.length();
		// The ring encloses no area: a plane facing x through the first corner keeps the fields
		// usable, but the caller is told of the failure.
		if (len == 0.0f) {
			face->plane.normal = Vector3{1.0f, 0.0f, 0.0f};
			face->plane.d = head ? -head->vertex->pos.x : 0.0f;
			result = false;
		} else {
			face->plane.normal = n / len;
			// The plane passes through the average of the corners, which spreads any slight
			// unevenness over all of them.
			face->plane.d = -total.dot(face->plane.normal) / float(count);
		}
	}
	if (head) {
		Vector3 lo = head->vertex->pos, hi = lo;
		for (const GFaceVertex *fv = head->next; fv != head; fv = fv->next) {
			const Vector3 &p = fv->vertex->pos;
			for (int i = 0; i < 3; i++) {
				if (p[i] < lo[i])
					lo[i] = p[i];
				if (p[i] > hi[i])
					hi[i] = p[i];
			}
		}
		// The box is widened by the tolerance on each side, so a flat face still has a box with
		// some thickness.
		const Vector3 eps{GSOLID_EPSILON, GSOLID_EPSILON, GSOLID_EPSILON};
		face->box_min = lo - eps;
		face->box_max = hi + eps;
	}
	if (face_num_vertices(face) < 3)
		return false;
	// This also checks a given plane against the ring. Only a projected area of exactly zero
	// fails; a ring wound against the plane passes.
	if (face->plane.normal.dot(fan_total(face)) == 0.0f)
		return false;
	return result;
}

float face_area(const GFace *face)
{
	// Half the fan total along the normal, so the sign tells the winding: a ring that runs against
	// its stored plane gives a negative area. The plane must be up to date.
	return 0.5f * face->plane.normal.dot(fan_total(face));
}

int face_point_side(const Vector3 &point, const Plane &plane)
{
	// A distance of exactly the tolerance, on either side, still counts as on the plane.
	const float dist = point.dot(plane.normal) + plane.d;
	if (dist < -GSOLID_EPSILON)
		return SIDE_BACK;
	if (dist > GSOLID_EPSILON)
		return SIDE_FRONT;
	return SIDE_ON;
}

GFace *face_copy_to_solid(GFace *face, GSolid *target)
{
	GFace *copy = gsolid_add_face(target, &face->attributes);
	// The lightmap surface belongs to the source face, so the copy must not refer to it.
	copy->attributes.lightmap_surface = -1;
	int added = 0;
	if (GFaceVertex *head = face->vertices) {
		GFaceVertex *fv = head;
		do {
			GVertex *src = fv->vertex;
			// The scratch word remembers the vertex made for this source vertex, so faces copied
			// one after another share their corners in the target. It must be null before the
			// first copy into a target, or the corners would point at vertices of an earlier one.
			if (!src->scratch.copy)
				src->scratch.copy = gsolid_add_vertex(target, src->pos);
			GVertex *dst = src->scratch.copy;
			// Two corners of the source may lead to the same target vertex; the second is skipped,
			// and fewer than three distinct corners mean there is no face to keep.
			if (!face_has_vertex(copy, dst)) {
				face_add_vertex(copy, dst, fv->u, fv->v, fv->lightmap_u, fv->lightmap_v);
				added++;
			}
			fv = fv->next;
		} while (fv != head);
	}
	if (added < 3 || !face_calc_plane(copy, nullptr)) {
		gsolid_delete_face(target, copy, true);
		return nullptr;
	}
	return copy;
}

void face_closest_point(const GFace *face, const Vector3 &p, Vector3 *out)
{
	// The foot of the perpendicular is the answer when it lies within the outline; otherwise the
	// nearest point is on the boundary, and each edge is tried in turn.
	const Vector3 on_plane = p - face->plane.normal * face->plane.distance(p);
	if (face_point_inside(face, on_plane)) {
		*out = on_plane;
		return;
	}
	const GFaceVertex *head = face->vertices;
	if (!head) {
		*out = p;
		return;
	}
	float best = 0.0f;
	bool have = false;
	const GFaceVertex *fv = head;
	do {
		Vector3 q;
		math_closest_on_segment(p, fv->vertex->pos, fv->next->vertex->pos, &q);
		// Squared distances order the same way as distances and save a root for each edge.
		const float d = vec_dist_squared(p, q);
		if (!have || d < best) {
			best = d;
			*out = q;
			have = true;
		}
		fv = fv->next;
	} while (fv != head);
}

Vector3 face_centroid(const GFace *face)
{
	Vector3 sum{0.0f, 0.0f, 0.0f};
	int n = 0;
	if (const GFaceVertex *head = face->vertices) {
		const GFaceVertex *fv = head;
		do {
			sum += fv->vertex->pos;
			n++;
			fv = fv->next;
		} while (fv != head);
	}
	// The plain average of the corners, not weighted by area, so closely spaced corners pull it
	// toward them. An empty ring gives the origin.
	return n ? sum / float(n) : sum;
}

// ---- Classification against a plane ----

// The crossing of the edge v -> w with the plane: the linear estimate, refined
// by bisection when it misses by more than the tolerance. False when it does
// not converge.
static bool edge_crossing(const Vector3 &v, const Vector3 &w, const Plane &plane, Vector3 *out)
{
	const Vector3 e = w - v;
	const float dv = plane.distance(v);
	// The caller passes ends on opposite sides, so the divisor is not zero. With v at distance 3
	// and w at -1 the divisor is -4 and s is -0.75, which puts the point three quarters of the way
	// to w.
	float s = dv / e.dot(plane.normal);
	// s = 0 is v, s = -1 is w.
	float lo = -1.0f, hi = 0.0f;
	const float d_lo = plane.distance(w);
	for (int step = 0; step < 64; step++) {
		const Vector3 p = v - e * s;
		const float d = plane.distance(p);
		if (std::fabs(d) <= GSOLID_EPSILON) {
			*out = p;
			return true;
		}
		// The bracket keeps w's side at lo and v's side at hi, so the crossing stays between them
		// as it halves.
		if ((d < 0.0f) == (d_lo < 0.0f))
			lo = s;
		else
			hi = s;
		s = (lo + hi) * 0.5f;
	}
	return false;
}

int face_classify_plane(const GFace *face, const Plane &plane, const Vector3 &line_origin, const Vector3 &line_dir,
			CrossTable *table, int *min_index, int *max_index)
{
	*min_index = *max_index = -1;
	float min_t = 0.0f, max_t = 0.0f;
	int front = 0, on = 0, back = 0;
	auto record = [&](GVertex *a, GVertex *b, const Vector3 &pos) {
		if (table->count >= CROSS_TABLE_SIZE) {
			// A full table loses the point but counts the loss, so the caller can tell that the
			// record is incomplete.
			table->dropped++;
			return;
		}
		const int i = table->count++;
		CrossPoint &c = table->points[i];
		c.vertex = a;
		c.vertex2 = b;
		c.pos = pos;
		// Points are ordered by their position along the given line. The two indices cover only
		// the points added by this call, even when the table already held others.
		c.t = (pos - line_origin).dot(line_dir);
		if (*min_index < 0 || c.t < min_t) {
			min_t = c.t;
			*min_index = i;
		}
		if (*max_index < 0 || c.t > max_t) {
			max_t = c.t;
			*max_index = i;
		}
	};
	const GFaceVertex *head = face->vertices;
	if (head) {
		const GFaceVertex *fv = head;
		int sw = face_point_side(fv->vertex->pos, plane);
		do {
			// The side found for the end of the last edge is reused for the start of this one, so
			// both edges agree about their common corner.
			const int sv = sw;
			sw = face_point_side(fv->next->vertex->pos, plane);
			if (sv == SIDE_FRONT)
				front++;
			else if (sv == SIDE_ON)
				on++;
			else
				back++;
			// A corner on the plane is recorded by itself, and an edge that ends on the plane is
			// left to that corner. An edge adds a crossing only when its ends lie strictly on
			// opposite sides, so no point is entered twice.
			if (sv == SIDE_ON) {
				record(fv->vertex, nullptr, fv->vertex->pos);
			} else if (sw != SIDE_ON && sv != sw) {
				Vector3 p;
				if (edge_crossing(fv->vertex->pos, fv->next->vertex->pos, plane, &p))
					record(fv->vertex, fv->next->vertex, p);
			}
			fv = fv->next;
		} while (fv != head);
	}
	// An empty ring also ends up here, having no corner on either side.
	if (front == 0 && back == 0)
		return CLASSIFY_ALL_ON;
	if (on == 0 && (front == 0 || back == 0))
		return CLASSIFY_ONE_SIDE;
	if (front > 0 && back > 0)
		return CLASSIFY_STRADDLING;
	return CLASSIFY_TOUCHING;
}

// ---- Splits ----

// The piece takes the face's plane and box; a degenerate piece is deleted.
static GFace *finish_piece(GSolid *solid, GFace *face, GFace *piece)
{
	// Passing the parent's plane keeps both pieces coplanar with it; the box is worked out from
	// the piece's own corners.
	if (!face_calc_plane(piece, &face->plane)) {
		gsolid_delete_face(solid, piece, true);
		return nullptr;
	}
	if (face->node) {
		face_list_append(&face->node->faces, piece, &GFace::node_next);
		piece->node = face->node;
	}
	if (face->room)
		room_add_face(face->room, piece);
	return piece;
}

bool face_split_chord(GFace *face, GSolid *solid, const CrossPoint *points, int start, int end, GFace **piece_a,
		      GFace **piece_b)
{
	*piece_a = *piece_b = nullptr;
	// Both ends must already be corners of the ring, and not neighbours, since a chord along an
	// existing edge would leave a piece without area. After a refusal the face is unchanged.
	GFaceVertex *fa = face_find_vertex(face, points[start].vertex);
	GFaceVertex *fb = face_find_vertex(face, points[end].vertex);
	if (!fa || !fb || fa == fb || fa->next == fb || fb->next == fa)
		return false;
	GFace *q = gsolid_add_face(solid, &face->attributes);
	GFace *r = gsolid_add_face(solid, &face->attributes);
	const GFaceVertex a = *fa, b = *fb;
	const float ti = points[start].t, tj = points[end].t;

	face_add_vertex(q, a.vertex, a.u, a.v, a.lightmap_u, a.lightmap_v);
	// The first piece takes the corners strictly between the two ends. The ends belong to both
	// pieces, so it gets new records for them while the old ones go to the second piece.
	for (GFaceVertex *fv = fa->next; fv != fb;) {
		GFaceVertex *next = fv->next;
		face_transfer_vertex(q, face, fv);
		fv = next;
	}
	face_add_vertex(q, b.vertex, b.u, b.v, b.lightmap_u, b.lightmap_v);
	// This ring closes from b back to a, so the points between are added in falling order; the
	// table must be sorted by t from start to end.
	for (int k = end - 1; k > start; k--) {
		if (face_has_vertex(q, points[k].vertex))
			continue;
		// The weight is 1 at a and 0 at b. With a at 0, b at 10 and the point at 4 it is 0.6, and
		// the other piece computes 0.4 from a, so both get the same texture coordinates along the
		// cut.
		const float g = (points[k].t - tj) / (ti - tj);
		face_add_vertex(q, points[k].vertex, b.u + g * (a.u - b.u), b.v + g * (a.v - b.v),
				b.lightmap_u + g * (a.lightmap_u - b.lightmap_u),
				b.lightmap_v + g * (a.lightmap_v - b.lightmap_v));
	}

	// What is left of the ring runs from b round to a.
	for (GFaceVertex *fv = fb;;) {
		GFaceVertex *next = fv->next;
		const bool last = fv == fa;
		face_transfer_vertex(r, face, fv);
		if (last)
			break;
		fv = next;
	}
	for (int k = start + 1; k < end; k++) {
		if (face_has_vertex(r, points[k].vertex))
			continue;
		const float g = (points[k].t - ti) / (tj - ti);
		face_add_vertex(r, points[k].vertex, a.u + g * (b.u - a.u), a.v + g * (b.v - a.v),
				a.lightmap_u + g * (b.lightmap_u - a.lightmap_u),
				a.lightmap_v + g * (b.lightmap_v - a.lightmap_v));
	}
	*piece_a = finish_piece(solid, face, q);
	*piece_b = finish_piece(solid, face, r);
	// True means that the ring has been used up; either piece may still be null if it was
	// degenerate.
	return true;
}

bool face_split_in_two(GSolid *solid, GFace *face, GFace **piece_a, GFace **piece_b)
{
	*piece_a = *piece_b = nullptr;
	const int n_total = face_num_vertices(face);
	if (n_total < 4)
		return false;
	int axis, ai, aj;
	Vector3::dominant_axis(face->plane.normal, &axis, &ai, &aj);
	// The longest run of consecutive collinear corners (at least two).
	int best_len = 0, best_first = 0, run_len = 0, run_first = 0;
	GFaceVertex *fv = face->vertices;
	for (int idx = 0; idx < n_total; idx++, fv = fv->next) {
		const Vector3 &p = fv->prev->vertex->pos, &c = fv->vertex->pos, &nx = fv->next->vertex->pos;
		// Twice the area of the triangle formed with both neighbours, seen along the dominant
		// axis; nearly zero means that the corner lies on a straight line.
		const float cross = (nx[ai] - p[ai]) * (c[aj] - p[aj]) - (nx[aj] - p[aj]) * (c[ai] - p[ai]);
		if (std::fabs(cross) <= GSOLID_EPSILON) {
			if (run_len == 0)
				run_first = idx;
			run_len++;
			if (run_len >= 2 && run_len > best_len) {
				best_len = run_len;
				best_first = run_first;
			}
		} else {
			run_len = 0;
		}
	}
	int from = 0, to = n_total / 2;
	if (best_len >= 2) {
		// The cut goes from the middle of the straight run to the middle of the remaining corners.
		// With 8 corners and a run of 4 starting at index 2, it joins corner 4 and corner 0, so
		// the run is shared out between the pieces.
		from = (best_len / 2 + best_first) % n_total;
		to = (best_len + (n_total - best_len) / 2 + best_first) % n_total;
	}
	CrossPoint ends[2] = {};
	fv = face->vertices;
	for (int idx = 0; idx < n_total; idx++, fv = fv->next) {
		if (idx == from)
			ends[0].vertex = fv->vertex;
		if (idx == to)
			ends[1].vertex = fv->vertex;
	}
	ends[0].t = 0.0f;
	ends[1].t = 1.0f;
	if (!face_split_chord(face, solid, ends, 0, 1, piece_a, piece_b))
		return false;
	// The chord split does not move decals itself, so they are handed to the surviving pieces
	// here.
	if (face->attributes.flags & FACE_COVERING_DECALS) {
		GFace *pieces[2];
		int n = 0;
		if (*piece_a)
			pieces[n++] = *piece_a;
		if (*piece_b)
			pieces[n++] = *piece_b;
		decal_move_to_faces(face, pieces, n);
	}
	return true;
}

void face_reverse(GFace *face)
{
	if (GFaceVertex *head = face->vertices) {
		// The old last corner heads the reversed ring.
		GFaceVertex *fv = head;
		do {
			// The old next link is saved before the swap, because afterwards it is stored as prev.
			GFaceVertex *next = fv->next;
			fv->next = fv->prev;
			fv->prev = next;
			fv = next;
		} while (fv != head);
		face->vertices = head->next;
	}
	face->plane.flip();
}

GFace *face_reversed_copy(const GFace *face, GSolid *)
{
	// The copy uses the same vertices but is not entered in any solid, node or room list; that is
	// left to the caller.
	GFace *copy = face_new(&face->attributes);
	if (const GFaceVertex *head = face->vertices) {
		const GFaceVertex *fv = head;
		do {
			face_add_vertex(copy, fv->vertex, fv->u, fv->v, fv->lightmap_u, fv->lightmap_v);
			fv = fv->next;
		} while (fv != head);
	}
	// Plane and box are copied rather than recomputed, so after the flip the two sides lie on
	// exactly the same plane.
	copy->plane = face->plane;
	copy->box_min = face->box_min;
	copy->box_max = face->box_max;
	face_reverse(copy);
	return copy;
}

// ---- Points on a face ----

static bool uv_at_point(const GFace *face, const Vector3 &point, float *out_u, float *out_v, bool lightmap)
{
	const GFaceVertex *h = face->vertices;
	if (!h)
		return false;
	int axis, i, j;
	Vector3::dominant_axis(face->plane.normal, &axis, &i, &j);
	auto u_of = [lightmap](const GFaceVertex *fv) { return lightmap ? fv->lightmap_u : fv->u; };
	auto v_of = [lightmap](const GFaceVertex *fv) { return lightmap ? fv->lightmap_v : fv->v; };
	const Vector3 &hp = h->vertex->pos;
	// The point is sought in the triangles fanned out from the first corner, in the two axes left
	// after dropping the dominant one. Outside all of them the result is false and the outputs
	// stay as they were.
	const float dpi = point[i] - hp[i], dpj = point[j] - hp[j];
	for (const GFaceVertex *q = h->next; q != h && q->next != h; q = q->next) {
		const GFaceVertex *nq = q->next;
		const float qi = q->vertex->pos[i] - hp[i], qj = q->vertex->pos[j] - hp[j];
		const float ni = nq->vertex->pos[i] - hp[i], nj = nq->vertex->pos[j] - hp[j];
		float a, b;
		if (std::fabs(qi) >= GSOLID_EPSILON) {
			const float d = qi * nj - ni * qj;
			if (d == 0.0f)
				continue;
			// Here a is the weight of the later corner, b that of the earlier one, and the first
			// corner has the rest. With corners (0,0), (2,0), (2,2) and the point (1.5,0.5), a is
			// 0.25, b is 0.5 and 0.25 remains.
			a = (qi * dpj - qj * dpi) / d;
			if (a < 0.0f || a > 1.0f)
				continue;
			b = (dpi - ni * a) / qi;
		} else {
			// With the first edge almost parallel to the j axis, dividing by qi would blow up, so
			// the weights are solved in the other order.
			if (ni == 0.0f || qj == 0.0f)
				continue;
			a = dpi / ni;
			if (a < 0.0f || a > 1.0f)
				continue;
			b = (dpj - nj * a) / qj;
		}
		if (b >= 0.0f && a + b <= 1.0f) {
			*out_u = a * u_of(nq) + (1.0f - a - b) * u_of(h) + b * u_of(q);
			*out_v = a * v_of(nq) + (1.0f - a - b) * v_of(h) + b * v_of(q);
			return true;
		}
	}
	return false;
}

bool face_uv_at_point(const GFace *face, const Vector3 &point, float *u, float *v)
{
	return uv_at_point(face, point, u, v, false);
}

bool face_lightmap_uv_at_point(const GFace *face, const Vector3 &point, float *u, float *v)
{
	return uv_at_point(face, point, u, v, true);
}

bool face_point_inside(const GFace *face, const Vector3 &point)
{
	const GFaceVertex *head = face->vertices;
	if (!head)
		return false;
	int axis, i, j;
	Vector3::dominant_axis(face->plane.normal, &axis, &i, &j);
	const float pi = point[i], pj = point[j];
	bool inside = false;
	const GFaceVertex *cv = head;
	do {
		const Vector3 &a = cv->prev->vertex->pos, &c = cv->vertex->pos;
		// One end of each edge counts and the other does not, so a ray through a shared corner is
		// not counted twice where the outline passes across it. Edges level with the ray are
		// skipped, which also keeps the divisor from being zero.
		if ((a[j] <= pj && pj < c[j]) || (c[j] <= pj && pj < a[j])) {
			if (c[i] + (a[i] - c[i]) * (pj - c[j]) / (a[j] - c[j]) > pi)
				inside = !inside;
		}
		cv = cv->next;
	} while (cv != head);
	return inside;
}

// ---- Edge splits ----

void face_insert_edge_vertex(GSolid *, GFace *face, GVertex *e0, GVertex *e1, GVertex *x)
{
	if (face_has_vertex(face, x))
		return;
	// A detail face gets the new corner only when every face around e0 is detail; if a structural
	// face meets there, the detail face keeps its edge unsplit.
	bool all_detail = true;
	for (int k = 0; k < e0->faces.count; k++) {
		if (!(static_cast<GFace *>(e0->faces.data[k])->attributes.flags & FACE_DETAIL)) {
			all_detail = false;
			break;
		}
	}
	if (((face->attributes.flags & FACE_DETAIL) != 0) != all_detail)
		return;
	GFaceVertex *head = face->vertices;
	if (!head)
		return;
	GFaceVertex *first = nullptr;
	bool reversed = false;
	GFaceVertex *fv = head;
	do {
		if (fv->vertex == e0 && fv->next->vertex == e1) {
			first = fv;
			break;
		}
		// Neighbouring faces usually run a shared edge in opposite directions, so both orders are
		// looked for.
		if (fv->vertex == e1 && fv->next->vertex == e0) {
			first = fv;
			reversed = true;
			break;
		}
		fv = fv->next;
	} while (fv != head);
	if (!first)
		return;
	float e;
	const float from_e0 = vec_dist(x->pos, e0->pos), length = vec_dist(e1->pos, e0->pos);
	if (from_e0 < GSOLID_EPSILON)
		e = 0.0f;
	else if (length < GSOLID_EPSILON)
		e = 1.0f;
	else
		e = from_e0 / length;
	// The fraction was measured from e0 but is applied from the first corner met. On an edge of
	// length 10 with x at 3 from e0, it is 0.3, or 0.7 when the face runs from e1.
	if (reversed)
		e = 1.0f - e;
	const GFaceVertex *second = first->next;
	GFaceVertex *n = face_vertex_alloc();
	n->vertex = x;
	n->u = first->u + (second->u - first->u) * e;
	n->v = first->v + (second->v - first->v) * e;
	n->lightmap_u = first->lightmap_u + (second->lightmap_u - first->lightmap_u) * e;
	n->lightmap_v = first->lightmap_v + (second->lightmap_v - first->lightmap_v) * e;
	// Linked in by hand, because ring_append would put the corner at the end of the ring instead
	// of on this edge.
	n->prev = first;
	n->next = first->next;
	first->next->prev = n;
	first->next = n;
	x->faces.add_unique_2(face);
	if (face->attributes.flags & FACE_COVERING_DECALS)
		face->attributes.flags |= FACE_DECALS_STALE;
}

static void split_edge(GSolid *solid, GVertex *e0, GVertex *e1, GVertex *x, int skip_side)
{
	// The faces are gathered first: the inserts do not change e0's list, but a
	// caller's x may be e0's neighbour.
	GFace *local[64];
	GFace **faces = local;
	const int n = e0->faces.count;
	GFace **heap = nullptr;
	if (n > 64)
		faces = heap = new GFace *[n];
	int m = 0;
	for (int k = 0; k < n; k++) {
		GFace *f = static_cast<GFace *>(e0->faces.data[k]);
		if (!face_has_vertex(f, e1))
			continue;
		// A negative skip_side lets every face through; otherwise faces whose carve side bit
		// equals it keep their edge unsplit.
		if (skip_side >= 0 && int((f->attributes.flags & FACE_CARVE_SIDE) != 0) == skip_side)
			continue;
		faces[m++] = f;
	}
	for (int k = 0; k < m; k++)
		face_insert_edge_vertex(solid, faces[k], e0, e1, x);
	delete[] heap;
}

void gsolid_split_edge(GSolid *solid, GVertex *e0, GVertex *e1, GVertex *x)
{
	split_edge(solid, e0, e1, x, -1);
}

void gsolid_split_edge_except(GSolid *solid, GVertex *e0, GVertex *e1, GVertex *x, int side)
{
	split_edge(solid, e0, e1, x, side ? 1 : 0);
}

int face_replace_vertex(GFace *face, GVertex *from, GVertex *to)
{
	if (GFaceVertex *fv = face_find_vertex(face, from)) {
		// When the target is already a neighbour, renaming the corner would put the same vertex
		// twice in a row, so the corner is dropped instead.
		if (fv->next->vertex == to || fv->prev->vertex == to) {
			ring_unlink(face, fv);
			face_vertex_free(fv);
		} else {
			fv->vertex = to;
			to->faces.add_unique_2(face);
		}
		from->faces.remove(face);
	}
	// The count tells the caller whether a polygon is left: a triangle that loses a corner returns
	// 2. Plane and box are not refreshed here.
	return face_num_vertices(face);
}

// ---- Editing ----

static bool refuse(char *message, int size, const char *text)
{
	if (message && size > 0)
		std::snprintf(message, size_t(size), "%s", text);
	return false;
}

static bool all_on_plane(const GFace *face, const Plane &plane)
{
	const GFaceVertex *head = face->vertices;
	if (!head)
		return true;
	const GFaceVertex *fv = head;
	do {
		if (face_point_side(fv->vertex->pos, plane) != SIDE_ON)
			return false;
		fv = fv->next;
	} while (fv != head);
	return true;
}

bool face_merge(GSolid *solid, GFace *a, GFace *b, char *message, int message_size)
{
	// Similar normals alone would also accept parallel faces at different heights, so the corners
	// of each face are tested against the other's plane too.
	if (a->plane.normal.dot(b->plane.normal) < 0.9999f || !all_on_plane(a, b->plane) || !all_on_plane(b, a->plane))
		return refuse(message, message_size, "Faces aren't coplanar.\n");
	int shared = 0;
	GFaceVertex *p_fv = nullptr;
	GFaceVertex *ha = a->vertices;
	if (ha) {
		GFaceVertex *fv = ha;
		do {
			for (GFaceVertex *g = b->vertices; g;) {
				if (g->vertex == fv->vertex)
					shared++;
				g = g->next;
				if (g == b->vertices)
					break;
			}
			// An edge p -> s of A that B runs as s -> p.
			if (!p_fv) {
				// Faces wound the same way run their common edge in opposite directions, so only a
				// reversed match counts as a shared edge.
				GFaceVertex *s_in_b = face_find_vertex(b, fv->next->vertex);
				if (s_in_b && s_in_b->next->vertex == fv->vertex)
					p_fv = fv;
			}
			fv = fv->next;
		} while (fv != ha);
	}
	if (!ha || shared != 2)
		return refuse(message, message_size, "Faces must share exactly two vertices.\n");
	if (!p_fv)
		return refuse(message, message_size, "No common edge found between them.\n");
	GFaceVertex *s_fv = p_fv->next;
	GFaceVertex *s_in_b = face_find_vertex(b, s_fv->vertex);
	GFaceVertex *p_in_b = s_in_b->next;
	const Vector3 &p = p_fv->vertex->pos, &s = s_fv->vertex->pos;
	const Vector3 &a1 = p_fv->prev->vertex->pos, &b1 = p_in_b->next->vertex->pos;
	const Vector3 &b2 = s_in_b->prev->vertex->pos, &a2 = s_fv->next->vertex->pos;
	// At both ends of the vanishing edge, the turn from one face's outline into the other's must
	// not bend inward. A straight corner is accepted and stays in the merged ring.
	const Vector3 n1 = (p - a1).cross(b1 - p), n2 = (s - b2).cross(a2 - s);
	if (n1.dot(a->plane.normal) < -GSOLID_EPSILON || n2.dot(a->plane.normal) < -GSOLID_EPSILON)
		return refuse(message, message_size, "Faces would form a concave polygon.\n");
	GFace *m = gsolid_add_face(solid, &a->attributes);
	// Each loop stops before the other end of the shared edge, so s comes from a and p from b, and
	// neither is doubled. Two quads give 4 + 4 - 2 = 6 corners.
	for (GFaceVertex *fv = s_fv; fv != p_fv; fv = fv->next)
		face_add_vertex(m, fv->vertex, fv->u, fv->v, fv->lightmap_u, fv->lightmap_v);
	for (GFaceVertex *fv = p_in_b; fv != s_in_b; fv = fv->next)
		face_add_vertex(m, fv->vertex, fv->u, fv->v, fv->lightmap_u, fv->lightmap_v);
	face_calc_plane(m, &a->plane);
	// The room is read before a is deleted; the merged face takes its attributes, plane and room
	// from a.
	Room *room = a->room;
	gsolid_delete_face(solid, a, false);
	gsolid_delete_face(solid, b, false);
	if (room)
		room_add_face(room, m);
	return true;
}

void face_normalize_uvs(GFace *face)
{
	GFaceVertex *head = face->vertices;
	if (!head)
		return;
	float su = 0.0f, sv = 0.0f;
	int n = 0;
	GFaceVertex *fv = head;
	do {
		su += fv->u;
		sv += fv->v;
		n++;
		fv = fv->next;
	} while (fv != head);
	// The shift is the whole part that brings the average into [0, 1]; done in
	// floating point, so an average of any size (or not finite) is safe.
	auto shift_of = [](float m) {
		if (!std::isfinite(m) || (m >= 0.0f && m <= 1.0f))
			return 0.0f;
		return -std::floor(m);
	};
	// Whole shifts leave a repeating texture looking the same. An average of 2.3 moves by -2 to
	// 0.3, and one of -0.25 moves by 1 to 0.75; every corner gets the same shift.
	const float du = shift_of(su / float(n)), dv = shift_of(sv / float(n));
	if (du == 0.0f && dv == 0.0f)
		return;
	fv = head;
	do {
		fv->u += du;
		fv->v += dv;
		fv = fv->next;
	} while (fv != head);
}

bool face_in_breakable_room(const GFace *face)
{
	// A face without a room gives false, as does one in a room that is not detail.
	return face->room && face->room->detail && !face->room->unbreakable;
}

// ---- The face's decal polygons ----

void face_decal_list_push(GFace *face, DecalPoly *poly)
{
	poly->face_next = face->decals;
	face->decals = poly;
}

void face_decal_list_remove(GFace *face, DecalPoly *poly)
{
	DecalPoly *prev = nullptr;
	for (DecalPoly *p = face->decals; p; prev = p, p = p->face_next) {
		if (p != poly)
			continue;
		if (prev) {
			prev->face_next = p->face_next;
		} else {
			face->decals = p->face_next;
			// Only taking out the first polygon can empty the list, so the covering flag is
			// dropped in this branch alone.
			if (!face->decals)
				face->attributes.flags &= ~FACE_COVERING_DECALS;
		}
		p->face_next = nullptr;
		return;
	}
}

void face_decal_list_clear(GFace *face)
{
	// The list is merely forgotten: the polygons are not freed and their face_next links keep
	// their old values.
	face->decals = nullptr;
	face->attributes.flags &= ~(FACE_CLIPPED_DECALS | FACE_COVERING_DECALS);
}
