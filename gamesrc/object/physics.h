#pragma once
// The physics record and the physics step. (Least form until the physics lands: a
// step glides a body by its velocity; collision spheres are complete.)
#include <cstdint>

#include "ksdk/math/vector.h"
#include "ksdk/os/ptrarray.h"

struct Entity;
struct Object;
struct ObjCreateInfo;

// A collision sphere in the object's own axes. Default construction sets no field.
struct CollisionSphere {
	Vector3 centre;
	float radius;
	// -1 (or any value not above 0) for a rigid sphere; above 0 a suspension spring.
	float spring_constant;
	// How far below the sphere the spring reaches.
	float spring_length;
};
static_assert(sizeof(CollisionSphere) == 24);

// The contact record kept inside the physics record: three vectors and eight
// 32-bit words, copied whole.
struct PhysicsContact {
	Vector3 v[3];
	int32_t words[8];
};
static_assert(sizeof(PhysicsContact) == 68);

// Physics flag bits.
constexpr uint32_t PF_AWAKE = 0x80000000u;          // takes part in physics
constexpr uint32_t PF_IN_PHYSICS = 0x40000000u;     // member of this frame's physics list
constexpr uint32_t PF_TOUCHED = 0x10000000u;        // touched something this frame
constexpr uint32_t PF_TOUCHED_PREV = 0x08000000u;   // ... or the previous one
constexpr uint32_t PF_STOPPED_MASK = 0x18000000u;   // bits 27 and 28: at rest
constexpr uint32_t PF_SKIP_ONCE = 0x00800000u;      // skip the next physics frame
constexpr uint32_t PF_ON_OBJECT = 0x00400000u;      // stands on another object
constexpr uint32_t PF_LAUNCHED = 0x00200000u;       // launched by a push region
constexpr uint32_t PF_SPRINGS = 0x00002000u;        // has suspension springs
constexpr uint32_t PF_COLLIDE_OBJECTS = 0x00000020u;
constexpr uint32_t PF_COLLIDE_LEVEL = 0x00000010u;  // sweeps against the level geometry
constexpr uint32_t PF_PUSHABLE = 0x00000008u;       // moved by push regions

// The physics record of an object. (Least form: the fields the object layer uses.)
struct PhysicsInfo {
	uint32_t flags = 0;
	float mass = 1.0f;
	float radius = 0.0f;
	float drag = 0.0f;
	// Seconds of this frame's step still to run.
	float time_left = 0.0f;
	// Fraction of the step at which the last contact happened; 1 none.
	float contact_fraction = 1.0f;
	// Position and orientation at the start and at the end of the step.
	Vector3 pos = {0, 0, 0};
	Vector3 next_pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Matrix3 next_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// The swept box of the step.
	Vector3 box_min = {0, 0, 0};
	Vector3 box_max = {0, 0, 0};
	Vector3 vel = {0, 0, 0};
	Vector3 rotvel = {0, 0, 0};
	// Rotational velocity times mass.
	Vector3 rot_momentum = {0, 0, 0};
	PhysicsContact contact = {};
	Array<CollisionSphere> spheres;
};

// Sets the gravity (9.8 at level start).
void physics_set_gravity(float gravity);
// One frame of physics for an entity, turning it by its control input's yaw rate.
void physics_step_entity(Entity *entity);

// The physics record of a new object from its create info (pose, velocities,
// mass, radius, flags, spheres).
void physics_init(PhysicsInfo *p, const ObjCreateInfo *info);
// Frees the collision sphere array.
void physics_free(PhysicsInfo *p);
// Readies the object for this frame's step (its step time is the frame time).
void physics_prestep(Object *obj);
// Suspension springs of an entity.
void physics_apply_springs(Entity *entity);
// One sub-step of a body: fills the next position from the velocity.
void physics_step_body(Object *obj);
// Commits the sub-step: the physics position becomes the next position.
void physics_move_body(Object *obj);
void physics_move_entity(Entity *entity);
// The sweep of the object against the level geometry.
void collide_obj_geometry(Object *obj);
// Finds the ground under an entity.
void physics_find_ground(Entity *entity);
