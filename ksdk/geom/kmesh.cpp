#include "ksdk/geom/kmesh.h"

#include "ksdk/math/vector.h"

KMesh *kmesh_create_static(const char *, int)
{
	return nullptr;
}

KMesh *kmesh_create_character(const char *, int)
{
	return nullptr;
}

KMesh *kmesh_create_effect(const char *, int)
{
	return nullptr;
}

void kmesh_free(KMesh *) {}

void kmesh_preload_static(const char *, int) {}
void kmesh_preload_character(const char *, int) {}
void kmesh_preload_effect(const char *, int) {}

void kmesh_level_mark_unused() {}
void kmesh_free_unused() {}
void kmesh_shutdown() {}

void kmesh_play_anim_pub(KMesh *, int, float, bool) {}
void kmesh_get_node_transform_pub(KMesh *, Vector3 *, Matrix3 *, int) {}

Vector3 *BoundingSphere::center(const StaticMesh *, Vector3 *out)
{
	out->x = 0.0f;
	out->y = 0.0f;
	out->z = 0.0f;
	return out;
}
