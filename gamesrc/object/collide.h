#pragma once
// Collision queries of the object layer: segments and sphere sets against the
// mover brushes and the level solid, lines of sight past object meshes, the
// multiplayer server's shot test and the exit of a piercing ray. Every answer
// is a CollideHit in world axes.
#include <cstdint>

#include "g_solid/collide.h"

struct PhysicsInfo;

// The answer of a query, and the current contact of every physics record.
struct CollideHit {
	Vector3 point = {0, 0, 0};
	// The face's plane normal for level faces; away from the other object for
	// object contacts.
	Vector3 normal = {0, 1, 0};
	// Of the swept displacement; on input the largest fraction still reported.
	float fraction = 1.0f;
	int material = 0;
	// 1 / mass of the object touched; 0 for level, brush and mesh queries.
	float inv_mass = 0.0f;
	Vector3 mover_velocity = {0, 0, 0};
	// The mover brush hit; -1 for the static level.
	int mover_handle = -1;
	int bitmap = -1;
	// 1 when the face hit is a liquid surface.
	int liquid = 0;
	GFace *face = nullptr;
	// The part reference of a mesh hit.
	void *mesh_part = nullptr;
};

// Ray flags of the object layer's queries.
constexpr int RAY_FIRST_HIT = 0x01;       // any hit, not the nearest
constexpr int RAY_IGNORE_BIT6 = 0x02;     // ignore faces with attribute bit 6
constexpr int RAY_IGNORE_BIT7 = 0x04;     // ignore faces with attribute bit 7
constexpr int RAY_ALPHA_BIT6 = 0x08;      // bit 6 faces hit only where the texel alpha is 128 or more
constexpr int RAY_ALPHA_BIT7 = 0x10;      // the same for bit 7 faces
constexpr int RAY_IGNORE_BREAKABLE = 0x20; // ignore glass
constexpr int RAY_LIQUID = 0x40;          // include liquid surfaces
constexpr int RAY_INVISIBLE = 0x80;       // include faces with attribute bit 13

// The level-query flags of ray flags: bit 0 stays, bits 1-4 move up by 4, bit 5
// to bit 10, bits 6-7 to bits 12-13.
uint32_t collide_ray_flags(int ray_flags);
// The segment against the static level solid only (the candidate list when one
// is gathered); the result's fraction is set to 1 first. True when something
// was hit; false without a level.
bool collide_ray_level(const Vector3 &start, const Vector3 &end, int ray_flags, CollideResult *result);
// The segment against every mover brush and then the static level: the
// nearest hit into hit (may be null); true when anything was hit. With
// RAY_FIRST_HIT a brush hit answers at once, even when the level is nearer.
bool collide_ray(const Vector3 &start, const Vector3 &end, int ray_flags, CollideHit *hit);
// Every collision sphere of the record, at its current orientation, moved with
// the object's origin from start to end through the mover brushes and the level. hit->fraction holds
// the largest fraction accepted on entry and the first contact of any sphere on
// return.
bool collide_spheres(const Vector3 &start, const Vector3 &end, const PhysicsInfo *p, CollideHit *hit);
// Where a ray that starts inside solid geometry comes out: hit->fraction holds
// on entry the longest distance to search (the piercing power), dir is a unit
// vector. Returns the distance to the exit plus 0.02 (power + 0.02 without an
// exit); hit->point is start + dir times that.
float collide_ray_pierce(const Vector3 &start, const Vector3 &dir, CollideHit *hit);

struct Object;

// Contacts between objects during a physics sub-step: each test moves the
// objects from their start poses (pos, orient) to their end poses (next_pos,
// next_orient) and, when they meet before either's current contact, writes the
// contact (normal away from the other object) and its mirror on the other.
// Sphere set against sphere set.
bool collide_obj_obj(Object *a, Object *b);
// Two walking entities, one sphere each (the largest).
bool collide_obj_obj2(Object *a, Object *b);
// The object's spheres against the mesh of mesh_obj (a shot against an entity
// with a nano shield stops on the shield's bubble of radius 1).
bool collide_obj_mesh(Object *obj, Object *mesh_obj);
// The object's spheres against the level-geometry solid of a debris object.
bool collide_obj_debris_solid(Object *obj, Object *debris);
// The object's spheres moved from start to end (positions of its origin, at its
// current orientation) against its pair partners other than skip, each at
// rest: debris solids, static meshes, and clutter or debris spheres of radius
// above 0.4. hit->fraction holds the threshold on entry and the nearest hit
// on return.
bool collide_obj_pairs(Object *obj, const Vector3 &start, const Vector3 &end, CollideHit *hit, Object *skip);

// Whether the segment from start along d meets the object's bounding box (the
// cheap test before a mesh test).
bool collide_segment_meets_object_box(const Vector3 &start, const Vector3 &d, const Object *obj);

// Line of sight: true when the segment touches the mesh of an entity, clutter
// or corpse (of physics radius min_radius or more, not hidden, neither skip
// object) or when collide_ray with the same arguments hits. Only collide_ray
// writes hit.
bool collide_ray_objects(const Vector3 &start, const Vector3 &end, float min_radius, int ray_flags, Object *skip1,
			 Object *skip2, CollideHit *hit);

// The answer of the server's shot test.
struct CollideShotResult {
	Vector3 point = {0, 0, 0};
	float distance = 0.0f;
	// The object hit; -1 none.
	int handle = -1;
	// The level face hit; null none.
	GFace *face = nullptr;
};
// The server's shot test: the level cuts the segment first (end moves to the
// wall), then entities (a box 0.5 x box_scale wide and 1.7 tall about each, or
// with precise their meshes swept by radius) and clutter meshes; the nearest
// object wins. True when an object or a level face was hit.
bool collide_shot(const Vector3 &start, Vector3 *end, Object *skip1, Object *skip2, CollideShotResult *result,
		  float radius, bool precise, float box_scale);
