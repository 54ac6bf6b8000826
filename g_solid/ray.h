#pragma once
// Inside and outside by rays: a ray from a point is tested against a set of
// faces, and the nearest hit tells the side (faces face the inside of their
// solid, so a point that sees the nearest face from its front is inside). A ray
// that passes too near an edge is retried in another direction within a cone.
// The carve classifies its faces this way, by their neighbours and by flooding;
// the room search and the piece test use the same rays.
#include <cstdint>

#include "g_solid/face.h"
#include "g_solid/gsolid.h"

struct ClassifyRay {
	Vector3 origin;
	// Unit length.
	Vector3 direction;
	// Moves to each accepted hit, so later box tests use the shorter segment.
	Vector3 end;
	// The face being classified, or none.
	GFace *source;
	GFace *nearest;
	float nearest_distance;
	// The nearest hit sees the origin on its front side (coplanar: faces the
	// other way).
	uint8_t front;
	// The source face lies in the nearest hit's plane.
	uint8_t coplanar;
	int hit_count;
	int index;
};

constexpr float RAY_CONE_START = 0.9753f;
constexpr float RAY_CONE_STEP = 0.13579f;
constexpr int RAY_MAX_RETRIES = 15;

void ray_init(ClassifyRay *ray, GFace *source, const Vector3 &origin, const Vector3 &direction, float length,
	      int index);
// Whether the segment from the origin to the current end touches the box.
bool ray_touches_box(const ClassifyRay *ray, const Vector3 &box_min, const Vector3 &box_max);
// True: an ambiguous hit near an edge (the caller retries). False: the face was
// missed, ignored, or recorded as the nearest hit.
bool ray_test_face(ClassifyRay *ray, GFace *face);
// No hit 2; coplanar: front 4, else 3; otherwise front 1, else 2.
int ray_class(const ClassifyRay *ray);
// The unit vector *dir replaced by a direction in a cone about it (z the cosine).
void ray_perturb_dir(Vector3 *dir, float z);
// Squared distance from p to the line through a and b.
float point_line_dist_sq(const Vector3 &a, const Vector3 &b, const Vector3 &p);
// Whether p lies within the tolerance of the line of any edge of the face.
bool face_point_near_edge(const GFace *face, const Vector3 &p);

// Classifiers of the carve; the class goes into the face's carve class bits.
// Against the other side's solid faces of the solid's face list.
bool face_classify_by_ray(GFace *face, GSolid *solid);
// Against the other side's solid faces in the trees of the solid's normal
// rooms (faces the carve set aside included).
bool face_classify_by_ray_rooms(GFace *face, GSolid *solid);
// Against the room's other faces that are neither liquid nor detail.
bool face_classify_in_room(GFace *face, GSolid *solid, Room *room);
// A touched face from the two solid faces of the other side on one of its edges:
// true when that decided a class.
bool face_classify_by_neighbours(GFace *face, GSolid *solid);
// Spreads an inside or outside class over the untouched faces of the face's side
// that share vertices with it (vertex scratch words as done flags).
void face_flood_class(GFace *face);

// The normal room that holds the point, by a ray upwards; none in rock.
Room *gsolid_find_room_containing(GSolid *solid, const Vector3 &point);
// Whether the faces labelled label (scratch label; negative: all) enclose
// matter, i.e. face outwards.
bool gsolid_group_is_solid(GSolid *solid, int label);
// The same for a group given as its faces.
bool gsolid_faces_are_solid(GFace *const *faces, int count);
bool room_is_solid(Room *room);
