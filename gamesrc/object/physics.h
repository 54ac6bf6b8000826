#pragma once
// The physics record and the physics step. (Least form until objects land: no
// entity moves; collision spheres are complete.)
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

// Sets the gravity (9.8 at level start).
void physics_set_gravity(float gravity);
// One frame of physics for an entity, turning it by its control input's yaw rate.
void physics_step_entity(Entity *entity);
