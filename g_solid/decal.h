#pragma once
// Decals on level faces. (Least form until decals land: there are no decals.)

struct Decal;
struct DecalPoly;
struct GFace;
struct GSolid;
struct Vector3;

// Links the 128 decal records into the free list.
void decal_free_list_init();
// Fades and ages the decals and frees the expired ones.
void decal_do_frame();
// The live decals: the first one and their count.
void decal_get_list(Decal **first, int *count);
// Splits a face's decal polygons into those mapped onto the whole face and those
// with their own geometry. Each count is the list's capacity on entry and the
// number written on return.
void decal_get_face_polys(const GFace *face, const GSolid *solid, DecalPoly **mapped, int *mapped_count,
			  DecalPoly **own, int *own_count);
// Places the decals kept across a level change again.
void decal_place_restored(GSolid *solid, const Vector3 *pos);
// Forgets every decal and frees the decal work arrays.
void decal_shutdown();
