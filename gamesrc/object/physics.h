#pragma once
// The physics record and the physics step. (Least form until objects land: no
// entity moves; collision spheres are complete.)
#include <cstdint>

#include "ksdk/math/vector.h"
#include "ksdk/os/ptrarray.h"

struct Entity;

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
constexpr uint32_t PF_MOVED = 0x80000000u;        // bit 31: moved this frame
constexpr uint32_t PF_STOPPED_MASK = 0x18000000u; // bits 27 and 28: at rest

// The physics record of an object. (Least form: the fields the record helpers use.)
struct PhysicsInfo {
	uint32_t flags = 0;
	float mass = 1.0f;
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
};

// Sets the gravity (9.8 at level start).
void physics_set_gravity(float gravity);
// One frame of physics for an entity, turning it by its control input's yaw rate.
void physics_step_entity(Entity *entity);
