#include "ksdk/geom/kmesh.h"

#include "ksdk/math/matrix.h"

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

int kmesh_get_kind(KMesh *)
{
	return 0;
}

void kmesh_get_bounding_sphere_pub(KMesh *, Vector3 *centre, float *radius)
{
	*centre = {0.0f, 0.0f, 0.0f};
	*radius = 0.0f;
}

int kmesh_get_num_prop_points_pub(KMesh *)
{
	return 0;
}

void kmesh_get_prop_point_pub(KMesh *, int, Vector3 *pos, float *radius)
{
	*pos = {0.0f, 0.0f, 0.0f};
	*radius = 0.0f;
}

int kmesh_get_root_bone(KMesh *)
{
	return -1;
}

void kmesh_set_anim_weight_pub(KMesh *, int, float) {}
void kmesh_process_pub(KMesh *, float, int, const Vector3 *, const Matrix3 *, int) {}

void kmesh_get_node_world_transform(KMesh *, int, const Matrix3 *orient, const Vector3 *pos, Matrix3 *out_orient,
				    Vector3 *out_pos)
{
	*out_orient = *orient;
	*out_pos = *pos;
}

int kmesh_find_node_pub(KMesh *, const char *)
{
	return -1;
}

void kmesh_get_bounding_box_pub(KMesh *, Vector3 *min, Vector3 *max)
{
	*min = {0.0f, 0.0f, 0.0f};
	*max = {0.0f, 0.0f, 0.0f};
}

int kmesh_find_bone_containing(KMesh *, const char *, int)
{
	return -1;
}

int kmesh_get_bone_parent(KMesh *, int)
{
	return -1;
}

int kmesh_add_anim_pub(KMesh *, const char *, bool)
{
	return -1;
}
