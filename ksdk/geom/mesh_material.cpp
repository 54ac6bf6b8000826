#include "ksdk/geom/mesh_material.h"

int mesh_material_frame(const MaterialLayer *, float)
{
	return -1;
}

int mesh_material_frame_once(const MaterialLayer *, float)
{
	return -1;
}

float mesh_material_uv_anim_u(const EffectMaterial *, float)
{
	return 0.0f;
}

float mesh_material_uv_anim_v(const EffectMaterial *, float)
{
	return 0.0f;
}

float mesh_material_uv_anim_w(const EffectMaterial *, float)
{
	return 0.0f;
}
