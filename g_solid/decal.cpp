#include "g_solid/decal.h"

void decal_free_list_init() {}
void decal_do_frame() {}

void decal_get_list(Decal **first, int *count)
{
	*first = nullptr;
	*count = 0;
}

void decal_get_face_polys(const GFace *, const GSolid *, DecalPoly **, int *mapped_count, DecalPoly **,
			  int *own_count)
{
	*mapped_count = 0;
	*own_count = 0;
}

void decal_place_restored(GSolid *, const Vector3 *) {}

void decal_shutdown() {}
