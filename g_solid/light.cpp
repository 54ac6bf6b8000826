#include "g_solid/light.h"

GatheredLights gathered_lights;

void light_init()
{
	light_clear_gathered();
}

int light_gather_for_solid(GSolid *, bool, bool)
{
	return 0;
}

void light_clear_gathered()
{
	gathered_lights.count = 0;
	gathered_lights.valid = false;
}

void light_invalidate_gathered()
{
	gathered_lights.valid = false;
}

bool light_gathered_valid()
{
	return gathered_lights.valid;
}

int light_transform_gathered()
{
	return 0;
}

void light_calc_point_color(uint8_t *r, uint8_t *g, uint8_t *b, bool, const Vector3 *, const Vector3 *, float)
{
	*r = 0;
	*g = 0;
	*b = 0;
}

void light_calc_sphere_map_uv(float *u, float *v, const Vector3 *, const Vector3 *)
{
	*u = 0.0f;
	*v = 0.0f;
}

int light_calc_vertex_colors(const Vector3 *, const Vector3 *, uint8_t *, float, float, int)
{
	return 0;
}

void gsolid_free_level_textures() {}
