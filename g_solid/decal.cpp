#include "g_solid/decal.h"

#include "g_solid/face.h"
#include "g_solid/gsolid.h"

DecalLiveList decal_live;

void decal_free_list_init() {}
void decal_do_frame() {}

void decal_get_list(Decal **first, int *count)
{
	*first = decal_live.first;
	*count = decal_live.count;
}

void decal_get_face_polys(const GFace *face, const GSolid *, DecalPoly **mapped, int *mapped_count, DecalPoly **own,
			  int *own_count)
{
	const int mapped_room = *mapped_count, own_room = *own_count;
	int n_mapped = 0, n_own = 0;
	for (DecalPoly *p = face ? face->decals : nullptr; p; p = p->face_next) {
		if (p->decal && (p->decal->flags & DECAL_FACE_MAPPED)) {
			if (n_mapped < mapped_room)
				mapped[n_mapped++] = p;
		} else if (n_own < own_room) {
			own[n_own++] = p;
		}
	}
	*mapped_count = n_mapped;
	*own_count = n_own;
}

// The polygons stay with their decals; they only lose the face.
static void release_face_polys(GFace *face)
{
	for (DecalPoly *p = face->decals, *next; p; p = next) {
		next = p->face_next;
		p->face_next = nullptr;
		p->face = nullptr;
	}
	face_decal_list_clear(face);
}

void decal_remove_face(GFace *face)
{
	release_face_polys(face);
}

void decal_move_to_faces(GFace *face, GFace **, int)
{
	release_face_polys(face);
}

void decal_calc_face_uvs(GSolid *, GFace *) {}

void decal_place_restored(GSolid *, const Vector3 *) {}

void decal_shutdown()
{
	decal_live = DecalLiveList();
}
