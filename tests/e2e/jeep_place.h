#pragma once
// The demo jeep found and put in place, and a body put beside it looking at a
// point: the jeep tests set up each drive this way before the keys take over.
#include <cmath>

#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/physics.h"

namespace jeep_place {

// The level's vehicle (the demo levels have one), or null.
inline Entity *the_jeep()
{
	for (Entity *e = entity_first(); e; e = entity_next(e))
		if (entity_is_vehicle(e))
			return e;
	return nullptr;
}

// The jeep put at a place with an orientation.
inline void place_jeep(Entity *v, const Vector3 &pos, const Matrix3 &m)
{
	v->orient = v->physics.orient = v->physics.next_orient = m;
	physics_update_world_inertia(&v->physics);
	obj_set_position(v, &pos);
	v->physics.pos = v->physics.next_pos = pos;
}

// The jeep put at a place, heading from north towards east; its orientation.
inline Matrix3 place_jeep(Entity *v, const Vector3 &pos, float heading)
{
	Matrix3 m;
	physics_matrix_from_angles(&m, {0.0f, heading, 0.0f});
	place_jeep(v, pos, m);
	return m;
}

// The body put at a place, looking level towards another.
inline void place_facing(Entity *body, const Vector3 &at, const Vector3 &towards)
{
	obj_set_position(body, &at);
	body->wanted_angles = {0.0f, std::atan2(towards.x - at.x, towards.z - at.z), 0.0f};
	body->eye_angles = {0.0f, 0.0f, 0.0f};
}

} // namespace jeep_place
