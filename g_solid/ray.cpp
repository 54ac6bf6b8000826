/*
 * Decides on which side of a set of faces a point, a face or a group of faces lies by casting rays
 * and looking at the nearest face hit. A nearest face seen from its front means inside; one seen
 * from behind, or no hit, means outside; a face in the same plane has classes of its own.
 * ray_test_face updates the ray one face at a time, and cast starts over in another direction when
 * a hit falls too close to an edge. Neighbouring faces can settle or spread a class without a ray.
 */
#include "g_solid/ray.h"

#include <vector>

#include <cmath>

#include "g_solid/bbox_tree.h"
#include "ksdk/math/intersect.h"
#include "ksdk/math/matrix.h"

void ray_init(ClassifyRay *ray, GFace *source, const Vector3 &origin, const Vector3 &direction, float length, int index)
{
	ray->origin = origin;
	ray->direction = direction;
	ray->end = origin + direction * length;
	ray->source = source;
	// A null nearest means no hit yet; nearest_distance is read only once it is set.
	ray->nearest = nullptr;
	ray->nearest_distance = 0.0f;
	ray->front = 0;
	ray->coplanar = 0;
	ray->hit_count = 0;
	ray->index = index;
}

// Tests the segment up to ray->end, which shrinks with each recorded hit, so boxes wholly beyond
// the nearest face are refused.
bool ray_touches_box(const ClassifyRay *ray, const Vector3 &box_min, const Vector3 &box_max)
{
	Vector3 hit;
	return math_segment_box(box_min, box_max, ray->origin, ray->end, &hit);
}

// Measures to the endless line through a and b, since s is not clamped. For a (0,0,0), b (2,0,0)
// and p (5,1,0), s is 2.5, the foot is (5,0,0) and the result is 1. When both ends coincide, it is
// the distance to a.
float point_line_dist_sq(const Vector3 &a, const Vector3 &b, const Vector3 &p)
{
	const Vector3 d = b - a;
	const float len2 = d.length_squared();
	if (len2 == 0.0f)
		return vec_dist_squared(a, p);
	const float s = (p - a).dot(d) / len2;
	return vec_dist_squared(a + d * s, p);
}

bool face_point_near_edge(const GFace *face, const Vector3 &p)
{
	const GFaceVertex *head = face->vertices;
	if (!head)
		return false;
	const GFaceVertex *fv = head;
	do {
		const Vector3 &a = fv->vertex->pos, &b = fv->next->vertex->pos;
		// An edge this short gives no dependable direction, so it is treated as a point.
		const float d2 = vec_dist(a, b) < GSOLID_EPSILON ? vec_dist_squared(a, p) : point_line_dist_sq(a, b, p);
		// The limit is on a squared distance, so it stands for about 0.0001 units.
		if (d2 < 9.999999e-9f)
			return true;
		fv = fv->next;
	} while (fv != head);
	return false;
}

// Records the face in the ray if it is the best hit so far. True means something else: the hit
// lies on an edge, the face was not recorded and the caller should cast another ray.
bool ray_test_face(ClassifyRay *ray, GFace *face)
{
	// The plane first: a face the ray runs along or has left behind is turned
	// away before its box is tested (either test alone refuses it).
	const Vector3 &n = face->plane.normal;
	const float a = ray->direction.dot(n);
	if (a == 0.0f)
		return false;
	// Distance along the ray to the plane, given a unit direction. For the plane y = 5 (normal
	// (0,1,0), d -5), a ray going up from the origin gets -(0 - 5) / 1 = 5. Slightly negative
	// values pass, so a face touching the origin still counts.
	const float t = -(ray->origin.dot(n) + face->plane.d) / a;
	if (!(t > -GSOLID_EPSILON))
		return false;
	if (!ray_touches_box(ray, face->box_min, face->box_max))
		return false;
	bool front = false, coplanar = false;
	switch (face_point_side(ray->origin, face->plane)) {
	case SIDE_FRONT:
		front = true;
		break;
	case SIDE_BACK:
		break;
	default:
		// The origin lies on the face's plane. Without a source face this counts as seen from the
		// front; otherwise the source's corners decide.
		if (!ray->source) {
			front = true;
		} else {
			int n_front = 0, n_back = 0;
			const GFaceVertex *head = ray->source->vertices;
			if (head) {
				const GFaceVertex *fv = head;
				do {
					const int side = face_point_side(fv->vertex->pos, face->plane);
					n_front += side == SIDE_FRONT;
					n_back += side == SIDE_BACK;
					fv = fv->next;
				} while (fv != head);
			}
			if (n_front == 0 && n_back == 0) {
				coplanar = true;
				// Here front records that the two normals are opposed; ray_class turns it into the
				// opposite or same coplanar class.
				front = ray->source->plane.normal.dot(n) < 0.0f;
			} else {
				// The side holding more of the source's corners wins, and an equal split counts as
				// the back.
				front = n_back < n_front;
			}
		}
		break;
	}
	const float at = std::fabs(t);
	if (ray->nearest) {
		const float d = ray->nearest_distance;
		// Comes before the edge test, so an edge hit behind a nearer face already found does not
		// force a new ray.
		if (at > d + GSOLID_EPSILON)
			return false;
		if (!(at < d - GSOLID_EPSILON)) {
			// A tie: a front hit wins; between equal kinds the nearer one stays.
			if (ray->front && !front)
				return false;
			if (d <= at && !(front && !ray->front))
				return false;
		}
	}
	const Vector3 p = ray->origin + ray->direction * t;
	if (!face_point_inside(face, p))
		return false;
	// A hit at the origin is exempt: another direction would start from the same point and meet
	// the same edge.
	if (t > GSOLID_EPSILON && face_point_near_edge(face, p))
		return true;
	ray->nearest_distance = at;
	ray->hit_count++;
	ray->nearest = face;
	ray->front = front;
	ray->coplanar = coplanar;
	ray->end = p;
	return false;
}

int ray_class(const ClassifyRay *ray)
{
	if (!ray->nearest)
		return FACE_CLASS_OUTSIDE;
	if (ray->coplanar)
		return ray->front ? FACE_CLASS_COPLANAR_OPPOSITE : FACE_CLASS_COPLANAR_SAME;
	return ray->front ? FACE_CLASS_INSIDE : FACE_CLASS_OUTSIDE;
}

// Turns the direction onto a cone around itself, with z as the cosine of the opening: 0.6 leaves
// 0.8 sideways. The position on the cone comes from the direction's own components, so the same
// input always gives the same result. The input must have unit length.
void ray_perturb_dir(Vector3 *dir, float z)
{
	const Vector3 n = *dir;
	Matrix3 m;
	m.set_from_unit_forward(n);
	float c[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
	// Largest and middle of the absolute components.
	for (int i = 0; i < 2; i++)
		for (int j = 0; j < 2 - i; j++)
			if (c[j] > c[j + 1]) {
				const float t = c[j];
				c[j] = c[j + 1];
				c[j + 1] = t;
			}
	const float e = c[2], mid = c[1];
	// The fraction of a turn moves from the largest component at z = -1 to the middle one at z =
	// 1. For (0,1,0) and z = 0 it is 1 + 0.5 * (0 - 1) = 0.5, half a turn.
	const float angle = (e + (z + 1.0f) * 0.5f * (mid - e)) * 6.2831855f;
	const float s = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
	*dir = m.rvec * (std::cos(angle) * s) + m.uvec * (std::sin(angle) * s) + m.fvec * z;
}

namespace {

// Casts rays until a whole scan of the candidates passes with no ambiguous hit
// that may still be retried. scan(ray, visit) calls visit(face) for each
// candidate and stops early when visit returns false. With rebase the cone is
// applied to the base direction on every retry (the first ray too); without, the
// first ray goes along the base and each retry turns the current direction.
template <typename Scan>
int cast(ClassifyRay *ray, GFace *source, const Vector3 &origin, const Vector3 &base, float length, bool rebase,
	 Scan scan)
{
	float z = RAY_CONE_START;
	Vector3 dir = base;
	if (rebase)
		ray_perturb_dir(&dir, z);
	int retries = 0;
	for (;;) {
		// Every attempt starts without hits, since those of the former direction mean nothing for
		// the new one. The last attempt stays in ray for the caller to read.
		ray_init(ray, source, origin, dir, length, 0);
		bool restart = false;
		scan(ray, [&](GFace *f) {
			// The face is tested even when no retries remain; an edge hit is then passed over and
			// the scan runs to its end, so the outer loop finishes.
			if (!ray_test_face(ray, f) || retries >= RAY_MAX_RETRIES)
				return true;
			retries++;
			// Lowering z widens the cone, so later rays turn further away.
			z -= RAY_CONE_STEP;
			if (z < -1.0f)
				z = -1.0f;
			if (rebase)
				dir = base;
			ray_perturb_dir(&dir, z);
			restart = true;
			return false;
		});
		if (!restart)
			return ray_class(ray);
	}
}

// The sum of the sides is never less than the diagonal, so a ray of this length from inside the
// box gets out in every direction. Sides 3, 4 and 12 give 19 against a diagonal of 13.
float total_extent(const Vector3 &min, const Vector3 &max)
{
	return (max.x - min.x) + (max.y - min.y) + (max.z - min.z);
}

// Walks a tree with the ray: a node is entered only when the ray's current
// segment touches its box. False when visit stopped the walk.
template <typename Visit> bool walk_tree(ClassifyRay *ray, GBBoxNode *root, Visit &visit)
{
	BBoxWalkStack stack;
	stack.push(root);
	while (!stack.empty()) {
		GBBoxNode *node = stack.pop();
		// Tested when the node is taken off the stack, not when pushed, so hits found in between
		// have already shortened the ray.
		if (!ray_touches_box(ray, node->box_min, node->box_max))
			continue;
		stack.push_children(node);
		for (GFace *f = node->faces.head; f; f = f->node_next)
			if (!visit(f))
				return false;
	}
	return true;
}

void set_class(GFace *face, int c)
{
	face_set_carve_class(face, c);
}

} // namespace

// Classifies a face against the solid faces of the other carve side. The ray starts at the face's
// centroid and is tilted off its normal from the first attempt.
bool face_classify_by_ray(GFace *face, GSolid *solid)
{
	const int side = face_carve_side(face);
	ClassifyRay ray;
	const int c = cast(&ray, face, face_centroid(face), face->plane.normal,
			   total_extent(solid->box_min, solid->box_max) + GSOLID_EPSILON, true,
			   [&](ClassifyRay *, auto &&visit) {
				   for (GFace *f = solid->faces.head; f; f = f->solid_next) {
					   if (face_carve_side(f) == side || !face_is_solid(f))
						   continue;
					   if (!visit(f))
						   return;
				   }
			   });
	set_class(face, c);
	return true;
}

// Same question as face_classify_by_ray, but the candidates come from the rooms' face trees, so
// whole branches away from the ray are skipped. Detail rooms and rooms without a tree take no
// part.
bool face_classify_by_ray_rooms(GFace *face, GSolid *solid)
{
	const int side = face_carve_side(face);
	ClassifyRay ray;
	const int c = cast(&ray, face, face_centroid(face), face->plane.normal,
			   total_extent(solid->box_min, solid->box_max) + GSOLID_EPSILON, true,
			   [&](ClassifyRay *r, auto &&visit) {
				   auto filtered = [&](GFace *f) {
					   if (f == face || face_carve_side(f) == side || !face_is_solid(f))
						   return true;
					   return visit(f);
				   };
				   for (int i = 0; i < solid->rooms.count; i++) {
					   Room *room = static_cast<Room *>(solid->rooms.data[i]);
					   if (room->detail || !room->face_tree)
						   continue;
					   // A false result means the ray is to be recast, so the remaining rooms are
					   // left out too.
					   if (!walk_tree(r, room->face_tree, filtered))
						   return;
				   }
			   });
	set_class(face, c);
	return true;
}

// Compares the face with the rest of one room; carve sides play no part here.
bool face_classify_in_room(GFace *face, GSolid *, Room *room)
{
	ClassifyRay ray;
	const int c = cast(&ray, face, face_centroid(face), face->plane.normal,
			   total_extent(room->box_min, room->box_max) + GSOLID_EPSILON, true,
			   [&](ClassifyRay *, auto &&visit) {
				   for (GFace *f = room->faces.head; f; f = f->room_next) {
					   if (f == face || (f->attributes.flags & (FACE_LIQUID | FACE_DETAIL)))
						   continue;
					   if (!visit(f))
						   return;
				   }
			   });
	set_class(face, c);
	return true;
}

// Looks for an edge of the face whose two corners are shared by exactly two solid faces of the
// other side, and classifies by their planes. The first such edge decides. False leaves the class
// unchanged.
bool face_classify_by_neighbours(GFace *face, GSolid *)
{
	if (!(face->attributes.flags & FACE_CARVE_TOUCHED) || !face->vertices)
		return false;
	const int side = face_carve_side(face);
	const Vector3 c = face_centroid(face);
	const GFaceVertex *head = face->vertices;
	const GFaceVertex *fv = head;
	do {
		GVertex *v = fv->vertex, *w = fv->next->vertex;
		GFace *g[2];
		int n = 0;
		for (int k = 0; k < v->faces.count; k++) {
			GFace *f = static_cast<GFace *>(v->faces.data[k]);
			if (face_carve_side(f) == side || !face_is_solid(f) || !face_has_vertex(f, w))
				continue;
			// With a third face on the edge, two planes no longer describe the surroundings.
			if (n == 2)
				return false;
			g[n++] = f;
		}
		if (n == 2) {
			GFace *on = nullptr;
			for (GFace *gi : g) {
				// If the centroid lies on one of the two faces, the faces overlap in one plane and
				// only the normals are compared.
				if (face_point_side(c, gi->plane) == SIDE_ON && face_point_inside(gi, c)) {
					on = gi;
					break;
				}
			}
			if (on) {
				set_class(face, face->plane.normal.dot(on->plane.normal) >= 0.0f
							? FACE_CLASS_COPLANAR_SAME
							: FACE_CLASS_COPLANAR_OPPOSITE);
				return true;
			}
			const int s1 = face_point_side(c, g[0]->plane), s2 = face_point_side(c, g[1]->plane);
			if (s1 == SIDE_FRONT && s2 == SIDE_FRONT) {
				set_class(face, FACE_CLASS_INSIDE);
				return true;
			}
			if (s1 == SIDE_BACK && s2 == SIDE_BACK) {
				set_class(face, FACE_CLASS_OUTSIDE);
				return true;
			}
			// In front of one plane and behind the other, the answer would depend on which way the
			// two faces fold.
			return false;
		}
		fv = fv->next;
	} while (fv != head);
	return false;
}

// Spreads a face's inside or outside class to unclassified faces of the same side across shared
// vertices. Faces touched by the carve are never given the class, so they bound the spread. Vertex
// scratch values must be 0 beforehand, as marked vertices are skipped.
void face_flood_class(GFace *face)
{
	const int cls = face_carve_class(face);
	if ((cls != FACE_CLASS_INSIDE && cls != FACE_CLASS_OUTSIDE) || (face->attributes.flags & FACE_CARVE_TOUCHED) ||
	    !face_is_solid(face))
		return;
	constexpr int STACK = 16384;
	// Static because of its size, so only one flood can run at a time.
	static GFace *stack[STACK];
	const int side = face_carve_side(face);
	int top = 0;
	stack[top++] = face;
	while (top > 0) {
		GFace *f = stack[--top];
		const GFaceVertex *head = f->vertices;
		if (!head)
			continue;
		const GFaceVertex *fv = head;
		do {
			GVertex *v = fv->vertex;
			if (!v->scratch.value) {
				bool settled = true;
				for (int k = 0; k < v->faces.count; k++) {
					GFace *g = static_cast<GFace *>(v->faces.data[k]);
					if (face_carve_class(g) != FACE_CLASS_NONE || !face_is_solid(g))
						continue;
					if (!(g->attributes.flags & FACE_CARVE_TOUCHED) && face_carve_side(g) == side) {
						// Classified before it is pushed, so no face is pushed twice. With the
						// stack full, the face keeps its class but is not spread from.
						set_class(g, cls);
						if (top < STACK)
							stack[top++] = g;
					} else {
						// An unclassified solid face remains here, so the vertex must be looked at
						// again when another face reaches it.
						settled = false;
					}
				}
				if (settled)
					v->scratch.value = 1;
			}
			fv = fv->next;
		} while (fv != head);
	}
}

// Casts straight up first and returns the room of the nearest face if that face is seen from the
// front. Sky rooms, liquid and detail faces are ignored.
Room *gsolid_find_room_containing(GSolid *solid, const Vector3 &point)
{
	ClassifyRay ray;
	const int c = cast(&ray, nullptr, point, Vector3{0.0f, 1.0f, 0.0f},
			   total_extent(solid->box_min, solid->box_max) + GSOLID_EPSILON, false,
			   [&](ClassifyRay *r, auto &&visit) {
				   auto filtered = [&](GFace *f) {
					   if (f->attributes.flags & (FACE_LIQUID | FACE_DETAIL))
						   return true;
					   return visit(f);
				   };
				   for (int i = 0; i < solid->normal_rooms.count; i++) {
					   Room *room = static_cast<Room *>(solid->normal_rooms.data[i]);
					   if (room->sky)
						   continue;
					   if (room->face_tree) {
						   if (!walk_tree(r, room->face_tree, filtered))
							   return;
					   } else {
						   for (GFace *f = room->faces.head; f; f = f->room_next)
							   if (!filtered(f))
								   return;
					   }
				   }
			   });
	if (c == FACE_CLASS_OUTSIDE || !ray.nearest)
		return nullptr;
	return ray.nearest->room;
}

namespace {

// A group of faces (given by a walk over them) encloses matter when a ray cast
// back at one of its faces from outside sees it, or a nearer face, from the front.
template <typename ForEach> bool group_is_solid(float extent, ForEach for_each)
{
	bool answer = false, decided = false;
	for_each([&](GFace *f) {
		// The walk cannot be broken off, so once a face has decided, the remaining calls do
		// nothing.
		if (decided)
			return;
		ClassifyRay ray;
		// Starts outside the group and reaches one unit past the face: with extent 12, the origin
		// is 12 units in front and the ray 13 long.
		const Vector3 origin = face_centroid(f) + f->plane.normal * extent;
		ray_init(&ray, nullptr, origin, f->plane.normal * -1.0f, extent + 1.0f, 0);
		bool ambiguous = false;
		for_each([&](GFace *g) {
			if (!ambiguous && ray_test_face(&ray, g))
				ambiguous = true;
		});
		// An edge hit is not retried in another direction; the next face is tried instead. If no
		// face gives a clear ray, the answer is false.
		if (!ambiguous) {
			answer = ray_class(&ray) == FACE_CLASS_INSIDE;
			decided = true;
		}
	});
	return answer;
}

} // namespace

bool gsolid_faces_are_solid(GFace *const *faces, int count)
{
	// The first face seeds the bounds below, so an empty group has to leave here.
	if (count <= 0)
		return false;
	auto for_each = [&](auto &&fn) {
		for (int i = 0; i < count; i++)
			fn(faces[i]);
	};
	Vector3 lo = faces[0]->box_min, hi = faces[0]->box_max;
	for_each([&](GFace *f) {
		for (int k = 0; k < 3; k++) {
			lo[k] = std::fmin(lo[k], f->box_min[k]);
			hi[k] = std::fmax(hi[k], f->box_max[k]);
		}
	});
	return group_is_solid(total_extent(lo, hi), for_each);
}

bool gsolid_group_is_solid(GSolid *solid, int label)
{
	std::vector<GFace *> faces;
	// A negative label takes every face of the solid.
	for (GFace *f = solid->faces.head; f; f = f->solid_next)
		if (label < 0 || f->attributes.scratch_label == label)
			faces.push_back(f);
	return gsolid_faces_are_solid(faces.data(), int(faces.size()));
}

bool room_is_solid(Room *room)
{
	auto for_each = [&](auto &&fn) {
		for (GFace *f = room->faces.head; f; f = f->room_next)
			fn(f);
	};
	// Relies on the room's stored box covering its faces, where gsolid_faces_are_solid works out
	// the bounds itself.
	return group_is_solid(total_extent(room->box_min, room->box_max), for_each);
}
