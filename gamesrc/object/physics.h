#pragma once
// The physics record and the rigid-body step: forces, gravity, liquid drag,
// torque and angular momentum, the move to the first contact and the bounce.
// Entities integrate, move, respond and find their ground in physics_entity.cpp.
#include <cstdint>

#include "gamesrc/object/collide.h"
#include "ksdk/math/matrix.h"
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

// Physics flag bits.
constexpr uint32_t PF_GRAVITY = 0x00000001u;        // gravity applies
constexpr uint32_t PF_LIQUID_DRAG = 0x00000002u;    // drag while the object is in liquid
constexpr uint32_t PF_AWAKE = 0x80000000u;          // takes part in physics
constexpr uint32_t PF_IN_PHYSICS = 0x40000000u;     // member of this frame's physics list
constexpr uint32_t PF_NO_HOOK_ONCE = 0x20000000u;   // the next contact skips the contact hook
constexpr uint32_t PF_TOUCHED = 0x10000000u;        // touched something this frame
constexpr uint32_t PF_TOUCHED_PREV = 0x08000000u;   // ... or the previous one
constexpr uint32_t PF_STOPPED_MASK = 0x18000000u;   // bits 27 and 28: at rest
constexpr uint32_t PF_INTEGRATED = 0x01000000u;     // integrated in this frame
constexpr uint32_t PF_SKIP_ONCE = 0x00800000u;      // skip the next physics frame
constexpr uint32_t PF_ON_OBJECT = 0x00400000u;      // stands on another object
constexpr uint32_t PF_LAUNCHED = 0x00200000u;       // launched by a push region
constexpr uint32_t PF_VEHICLE = 0x00004000u;        // vehicle dynamics
constexpr uint32_t PF_SPRINGS = 0x00002000u;        // has suspension springs
constexpr uint32_t PF_NO_WALKING = 0x00001000u;     // entity: no walking integration
constexpr uint32_t PF_IMMEDIATE_CONTACT = 0x00000400u; // touching anything is a contact at 0
constexpr uint32_t PF_NO_BOUNCE = 0x00000200u;      // no bounce response at contacts
constexpr uint32_t PF_SCATTER = 0x00000100u;        // bounces scatter within a cone
constexpr uint32_t PF_DIRECT_TURN = 0x00000080u;    // entity: turns without turn inertia
constexpr uint32_t PF_SHAPE_MASK = 0x00000070u;     // spheres, solid or radius build mass and spheres
constexpr uint32_t PF_COLLIDE_OBJECTS = 0x00000020u;
constexpr uint32_t PF_COLLIDE_LEVEL = 0x00000010u;  // sweeps against the level geometry
constexpr uint32_t PF_PUSHABLE = 0x00000008u;       // moved by push regions

// Above this rotational speed (radians per second) a body's spin is scaled down.
constexpr float PHYSICS_MAX_ROT_SPEED = 15.0f;
// A moving body stops this far short of its contact.
constexpr float PHYSICS_CONTACT_GAP = 0.05f;

// The physics record of an object.
struct PhysicsInfo {
	// Own elasticity (times the touched material's at a bounce; decays by 0.8 a bounce).
	float elasticity = 0.0f;
	// Liquid drag of bodies; damping of walking, swimming and driving entities.
	float drag = 0.0f;
	// Own friction (averaged with the touched material's at a bounce).
	float friction = 0.0f;
	float mass = 1.0f;
	// Inverse inertia tensor in body axes and in world axes (R^T B R).
	Matrix3 body_inv_inertia = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Matrix3 world_inv_inertia = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// Pose at the start and at the end of the step.
	Vector3 pos = {0, 0, 0};
	Vector3 next_pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Matrix3 next_orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	Vector3 vel = {0, 0, 0};
	// Radians per second in world axes (entities: turn rates of pitch, heading, bank).
	Vector3 rot_vel = {0, 0, 0};
	Vector3 ang_momentum = {0, 0, 0};
	// Accumulators, cleared after each integration.
	Vector3 force = {0, 0, 0};
	Vector3 torque = {0, 0, 0};
	// The largest |centre| + radius over the spheres.
	float radius = 0.0f;
	Array<CollisionSphere> spheres;
	// The swept box of the step.
	Vector3 box_min = {0, 0, 0};
	Vector3 box_max = {0, 0, 0};
	uint32_t flags = 0;
	// Level-query flags of every sphere sweep of the object.
	uint32_t collide_flags = 0;
	// Seconds of this frame still to simulate.
	float time_left = 0.0f;
	// The first contact of the step; fraction 1 is none.
	CollideHit contact;
	// The acceleration of this body's latest integration, for later sub-steps
	// of the frame (each body keeps its own).
	Vector3 accel = {0, 0, 0};
};

// The gravity g (9.8 at level start); its vector is (0, -g, 0).
void physics_set_gravity(float gravity);
float physics_get_gravity();
// Integrates an entity over its time left by its move mode: the turn toward
// its wished rotation and the move toward its wished movement.
void physics_step_entity(Entity *entity);
// The unit vectors of m turned by the rotation of axis w / |w| and angle |w|
// (right-handed: a point r moves along w x r), orthonormalised.
Matrix3 physics_turned(const Matrix3 &m, const Vector3 &w);

// Mass, inertia and spheres into the create info when the physics flags ask
// for them (spheres, a solid or the radius), then physics_reset.
void physics_init(PhysicsInfo *p, ObjCreateInfo *info);
// Copies the create info into the record (restores keep the collide flags).
void physics_reset(PhysicsInfo *p, ObjCreateInfo *info, bool keep_collide_flags);
// Frees the collision sphere array.
void physics_free(PhysicsInfo *p);
// Readies the object for this frame's step (its step time is the frame time).
void physics_prestep(Object *obj);
// Suspension springs of an entity.
void physics_apply_springs(Entity *entity);
// Integrates a body over its time left: the next pose and the swept box.
void physics_step_body(Object *obj);
// Moves a body to its next pose, or 0.05 short of its contact and responds.
void physics_move_body(Object *obj);
// Takes the whole step.
void physics_accept_step(Object *obj);
// Impulse response at the current contact.
void physics_bounce(Object *obj);
// A vehicle standing upright on its springs (on the ground, tilted by less
// than about 32 degrees).
bool physics_upright_on_springs(const Object *obj);
// A contact that an upright vehicle on its springs meets as a wall (level, at
// its spheres' middle height): neither floor nor ceiling, and not a face it
// could stand on within the step its wheels ride over.
bool physics_meets_as_wall(const Object *obj, const CollideHit &contact);
// Whether a vehicle's wheels ride over a point met: no higher than the ground
// its springs feel raised by their length (`Entity::spring_step_top`), or
// than the lowest point of the sphere nearest it raised by that sphere's
// spring length.
bool physics_within_spring_reach(const Entity *e, const Vector3 &point);
// vel + (world inverse inertia x angular momentum) x offset.
Vector3 physics_point_velocity(const PhysicsInfo *p, const Vector3 &offset);
// The impulse along a face's normal n, at r from the body's position, spin
// included, that stops the point there closing into the face (closing < 0,
// its speed along n): the body then rests against it without a bounce.
void physics_stop_closing(PhysicsInfo *p, const Vector3 &r, const Vector3 &n, float closing);
void physics_update_world_inertia(PhysicsInfo *p);
// radius := the largest |centre| + radius over the spheres; box := pos +- radius.
void physics_update_radius(PhysicsInfo *p);
// The radius of its largest collision sphere (0 without spheres).
float physics_largest_sphere(const PhysicsInfo &p);
bool physics_is_awake(const PhysicsInfo *p);
// Pitch (x) and heading (y) to a matrix.
void physics_matrix_from_angles(Matrix3 *out, const Vector3 &angles);
// a + b; pitch wrapped once (wrap) or clamped to +-pi/2; heading and bank wrapped once.
void physics_add_angles(Vector3 *out, const Vector3 &a, const Vector3 &b, bool wrap_pitch);
// Moves an entity to its next pose, or short of its contact and responds.
void physics_move_entity(Entity *entity);
// At the end of a frame: a vehicle that touched something and neither moved
// nor turned in the whole frame loses the speed and spin it holds.
void physics_settle_held_vehicle(Entity *e);
// Takes the entity's whole step: position, eye angles, body angles, matrices.
void physics_accept_entity_step(Entity *entity);
// Eye angles gain the step's eye change within the look limits (ground
// vehicles first let their view sway settle).
void physics_update_eye_angles(Entity *entity);
// The entity's answer to its contact: out of liquid surfaces, off other
// objects and walls, crushed or crouched under descending brushes; then the
// fall damage of the closing speed.
void physics_entity_response(Entity *entity);
// Damage of a landing at the closing speed: (speed - 7)^2 (the excess halved on
// flesh when the entity was not falling), doubled for vehicles, nothing below
// 10; a multiplayer client reports it to its server instead. The damage.
float physics_fall_damage(Entity *entity, float speed);
// The sweep of the object against the level geometry: fills its contact.
bool collide_obj_geometry(Object *obj);
// The ground probe after an entity's move: keeps walkers on the floor, notes
// what they stand on and lands falling entities; no ground starts a fall.
void physics_find_ground(Entity *entity);
