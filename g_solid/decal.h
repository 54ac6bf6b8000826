#pragma once
// Decals on level faces: textured marks laid on faces as decal polygons that the
// face renderers draw over the faces. A decal mapped onto whole faces (flag 0x8)
// keeps texture coordinates at the face's own corners; any other decal keeps
// polygons clipped to its box with geometry of their own.
//
// A pool of 128 decals and 2000 polygons keeps the count bounded: the oldest
// decals fade (about a second) and go when the limits of the whole level, of a
// room (48) or of a class (16 impacts, 32 blasts) are reached. Polygons follow
// their faces through the carve's splits and deletions.
#include <cstdint>

#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"

struct Decal;
struct GFace;
struct GSolid;
struct Room;

constexpr int MAX_DECALS = 128;
constexpr int MAX_DECAL_POLYS = 2000;
// Corners of a decal polygon, and face corners a face-mapped decal covers.
constexpr int DECAL_MAX_POINTS = 25;

// Decal flags.
constexpr uint32_t DECAL_PERMANENT = 0x1;
constexpr uint32_t DECAL_ORIENTED = 0x2;
constexpr uint32_t DECAL_RANDOM_ROLL = 0x4;
constexpr uint32_t DECAL_FACE_MAPPED = 0x8;
constexpr uint32_t DECAL_LEVEL_OPTION = 0x20;
constexpr uint32_t DECAL_TILE_U = 0x40;
constexpr uint32_t DECAL_TILE_V = 0x80;
constexpr uint32_t DECAL_IMPACT = 0x100;
constexpr uint32_t DECAL_BLAST = 0x200;
constexpr uint32_t DECAL_CARRIED = 0x400;
constexpr uint32_t DECAL_FADING = 0x40000000;
constexpr uint32_t DECAL_EXPIRED = 0x80000000;

// A corner of a clipped decal polygon (44 bytes): its decal and lightmap
// coordinates, world position, and the view position and clip codes the face
// renderers leave in it.
struct DecalPoint {
	float u, v;
	float lightmap_u, lightmap_v;
	Vector3 pos;
	Vector3 view_pos;
	uint8_t codes;
	uint8_t spare[3];
};

struct DecalPoly {
	// Face-mapped decals: u, v at the face's corners in ring order.
	float face_uv[DECAL_MAX_POINTS][2];
	// Order among the face-mapped polygons of one face.
	int draw_order;
	// The face's lightmap bitmap, -1 when it has none.
	int lightmap_bitmap;
	// Clipped polygons: the corners.
	int point_count;
	DecalPoint points[DECAL_MAX_POINTS];
	GFace *face;
	Decal *decal;
	// The decal's polygon ring.
	DecalPoly *decal_next;
	DecalPoly *decal_prev;
	// The next polygon on the same face.
	DecalPoly *face_next;
};

struct Decal {
	Vector3 pos;
	Matrix3 orient;
	// Width along right, height along up, depth along forward.
	Vector3 extents;
	int bitmap;
	// The room the decal lies in, and the room beyond a portal that it reaches.
	Room *room;
	Room *second_room;
	GSolid *solid;
	uint8_t alpha;
	uint32_t flags;
	float tiling;
	// Inside the decal's box: behind or on all six.
	Plane planes[6];
	Vector3 box_min, box_max;
	DecalPoly *polys;
	int poly_count;
	// Links of the live ring (oldest first) or the free ring.
	Decal *next;
	Decal *prev;
};

// How a decal mapped onto a face blends, by its flags.
inline GrMode decal_mode(uint32_t flags)
{
	if (flags & DECAL_LEVEL_OPTION)
		return gr_mode_decal_flag20;
	if (flags & DECAL_TILE_U)
		return gr_mode_decal_flag40;
	if (flags & DECAL_TILE_V)
		return gr_mode_decal_flag80;
	return gr_mode_decal_default;
}

// The live decals: the oldest of the ring and the count.
struct DecalLiveList {
	Decal *first = nullptr;
	int count = 0;
};
extern DecalLiveList decal_live;

// The request of decal_create.
struct DecalInfo {
	Vector3 pos = {0.0f, 0.0f, 0.0f};
	Matrix3 orient = mat_identity;
	Vector3 extents = {0.0f, 0.0f, 0.0f};
	int bitmap = -1;
	// The room in which the position lies, or none.
	Room *room = nullptr;
	uint8_t alpha = 255;
	uint32_t flags = 0;
	GSolid *solid = nullptr;
	float tiling = 1.0f;
};

// Links the 128 decal records into the free list and zeroes the counters.
void decal_free_list_init();
// Places a decal: the second room is the room beyond the first portal of the
// solid that touches the decal's box and has the info's room on one side.
Decal *decal_create(const DecalInfo *info);
// Places a decal after applying the limits; none when no record can be had.
Decal *decal_add(GSolid *solid, Room *room, Room *second_room, const Vector3 *pos, const Matrix3 *orient,
		 const Vector3 *extents, int bitmap, uint8_t alpha, uint32_t flags, float tiling);
// decal_add without rooms at alpha 255 (impacts on a placed solid).
Decal *decal_create_on_solid(GSolid *solid, const Vector3 *pos, const Matrix3 *orient, const Vector3 *extents,
			     int bitmap, uint32_t flags, float tiling);
void decal_free(Decal *decal);
// Frees the decal and places it again as it was asked for.
Decal *decal_readd(Decal *decal);
// Fades and ages the decals by the frame time and frees the expired ones.
void decal_do_frame();
// Live decal counts: all, fading (as of the last aging pass), impacts, blasts.
int decal_num_live();
int decal_num_impacts();
int decal_num_blasts();
// Polygons in use, and polygons not made because a face or a clipped polygon
// had more than 25 corners.
int decal_polys_in_use();
int decal_polys_too_many_corners();
// Pages in the bitmap of every live decal.
void decal_page_in();
// Frees every decal that is not carried over a level change.
void decal_level_free();

// Bitmaps of carried decals: the old level's handle and its file name.
constexpr int DECAL_MAX_CARRIED_BITMAPS = 8;
struct DecalCarriedBitmap {
	char name[32];
	int handle;
};
struct DecalCarriedBitmaps {
	int count = 0;
	DecalCarriedBitmap entries[DECAL_MAX_CARRIED_BITMAPS] = {};
};
extern DecalCarriedBitmaps decal_carried_bitmaps;
// The live decals: the first one and their count.
void decal_get_list(Decal **first, int *count);
// Splits a face's decal polygons, in the face's list order, into those mapped
// onto the whole face and those with their own geometry. Each count is the
// list's capacity on entry and the number written on return.
void decal_get_face_polys(const GFace *face, const GSolid *solid, DecalPoly **mapped, int *mapped_count,
			  DecalPoly **own, int *own_count);
// A face is going away: its decal polygons leave it and its decal list and
// bits are cleared.
void decal_remove_face(GFace *face);
// A face was replaced by the pieces: its decal polygons leave it (the decals go
// onto the pieces) and its decal list is cleared.
void decal_move_to_faces(GFace *face, GFace **pieces, int count);
// A stopped carve takes its own faces away: their polygons leave them, and a
// decal left with none stays, for decal_return_to_face or decal_free_if_bare.
void decal_detach_face(GFace *face);
// Whether the record is a live decal.
bool decal_is_live(const Decal *decal);
// A live decal is projected onto the face again (a face it already lies on keeps its polygon).
void decal_return_to_face(Decal *decal, GFace *face);
// Frees a live decal that lies on no face.
void decal_free_if_bare(Decal *decal);
// A face's corners moved: the face-covering polygons' coordinates are computed again.
void decal_calc_face_uvs(GSolid *solid, GFace *face);
// Places the decals carried across a level change again, moved by offset.
void decal_place_restored(GSolid *solid, const Vector3 *offset);
// Forgets every decal and frees the decal work arrays.
void decal_shutdown();
