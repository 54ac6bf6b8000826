#include "ksdk/geom/mesh_render.h"

#include <cmath>

uint8_t mesh_fast_animations = 1;
float mesh_fog_scale = 0.0f;
float mesh_depth_scale = 0.000588f;

void mesh_render(const StaticMesh *, const Vector3 *, const Matrix3 *, const MeshRenderParams *, int)
{
}

uint8_t mesh_fog_alpha(float z)
{
	float alpha = 255.0f - mesh_fog_scale * z;
	// A NaN depth counts as fully fogged.
	if (!(alpha > 0.0f))
		return 0;
	if (alpha > 255.0f)
		alpha = 255.0f;
	return static_cast<uint8_t>(std::nearbyint(alpha));
}

float mesh_lod_scale(float rhw)
{
	return rhw * mesh_depth_scale;
}
