#include "gamesrc/object/collide.h"

#include "gamesrc/level/level.h"

uint32_t collide_ray_flags(int ray_flags)
{
	const uint32_t f = uint32_t(ray_flags) & 0xFF;
	return (f & 0x01) | ((f & 0x1E) << 4) | ((f & 0x20) << 5) | ((f & 0xC0) << 6);
}

bool collide_ray_level(const Vector3 &start, const Vector3 &end, int ray_flags, CollideResult *result)
{
	result->hit_count = 0;
	result->fraction = 1.0f;
	GSolid *solid = level_globals.solid;
	if (!solid)
		return false;
	CollideQuery q;
	q.start = start;
	q.displacement = end - start;
	q.radius = 0.0f;
	q.flags = collide_ray_flags(ray_flags) | COLLIDE_LOCAL;
	gsolid_collide(solid, &q, result, true);
	return result->hit_count > 0;
}
