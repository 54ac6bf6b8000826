#include "gamesrc/object/physics.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "ksdk/os/timer.h"

void physics_set_gravity(float) {}
void physics_step_entity(Entity *entity)
{
	physics_step_body(entity);
}

void physics_init(PhysicsInfo *p, const ObjCreateInfo *info)
{
	p->flags = info->physics_flags;
	p->mass = info->mass > 0.0f ? info->mass : 1.0f;
	p->radius = info->radius;
	p->drag = info->drag;
	p->pos = p->next_pos = info->pos;
	p->orient = p->next_orient = info->orient;
	p->vel = info->velocity;
	p->rotvel = info->rot_velocity;
	p->rot_momentum = {0, 0, 0};
	p->time_left = 0.0f;
	p->contact_fraction = 1.0f;
	const float r = p->radius > 0.0f ? p->radius : 0.0f;
	p->box_min = info->pos - Vector3{r, r, r};
	p->box_max = info->pos + Vector3{r, r, r};
	p->spheres.set_size(info->spheres.count);
	for (int i = 0; i < info->spheres.count; i++)
		p->spheres.data[i] = info->spheres.data[i];
}

void physics_free(PhysicsInfo *p)
{
	p->spheres.set_size(0);
}

void physics_prestep(Object *obj)
{
	obj->physics.pos = obj->physics.next_pos = obj->pos;
	obj->physics.time_left = frame_time;
}

void physics_apply_springs(Entity *) {}

void physics_step_body(Object *obj)
{
	PhysicsInfo &p = obj->physics;
	p.next_pos = p.pos + p.vel * p.time_left;
}

void physics_move_body(Object *obj)
{
	obj->physics.pos = obj->physics.next_pos;
	obj->physics.time_left = 0.0f;
}

void physics_move_entity(Entity *entity)
{
	physics_move_body(entity);
}

void collide_obj_geometry(Object *) {}
void physics_find_ground(Entity *) {}
