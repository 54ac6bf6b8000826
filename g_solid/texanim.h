#pragma once
// Scrolling textures and procedural warp textures.
//
// Face groups scroll their texture coordinates at a constant speed each frame.
// Warp textures make liquids ripple: a pool of 16 textures, each regenerated
// from a source bitmap by shifting rows and columns along sine waves, at most
// once per frame and only in frames in which one of its faces was drawn.
#include "ksdk/os/ptrarray.h"

struct GSolid;
struct GFace;

// The faces of one face group scroll together.
struct TexScroll {
	TexScroll() = default;
	~TexScroll() = default;
	TexScroll(const TexScroll &) = delete;
	TexScroll &operator=(const TexScroll &) = delete;

	void set_speed(float u, float v)
	{
		u_speed = u;
		v_speed = v;
	}
	// Empties the face list, then adds every face of the solid (in the solid's
	// order) whose group id is this record's.
	void collect_faces(GSolid *solid);

	// Faces whose group id equals it scroll.
	int face_group = -1;
	// Texture units per second.
	float u_speed = 0.0f;
	float v_speed = 0.0f;
	PtrArray faces;
};

// Warp textures in the pool; a side is at most 256 texels.
constexpr int WARPTEX_MAX = 16;
constexpr int WARPTEX_MAX_SIDE = 256;
// The source used when the asked one is missing or not 16-bit 4-4-4-4.
constexpr const char *WARPTEX_FALLBACK = "Rck_Default.tga";

struct WarpTexture {
	int last_update_frame = -1;
	int last_use_frame = 0;
	// Ring of the free or the in-use list.
	WarpTexture *next = nullptr;
	WarpTexture *prev = nullptr;
	int width = 0, height = 0;
	// The node's own 4-4-4-4 bitmap.
	int bitmap = -1;
	int type = 0;
	void (*update)(WarpTexture *node) = nullptr;
	int source = -1;
	float phase1 = 0.0f, phase2 = 0.0f, phase3 = 0.0f;
};

// Scrolls the solid's scrolling groups by dt, and the sky room's liquid in
// frames in which the sky room was drawn.
void texanim_do_frame(GSolid *solid, float frame_seconds);
// Adds du and dv to every corner's texture coordinates, then normalises them.
void face_scroll_uvs(GFace *face, float du, float dv);

// Every node free (in pool order), the sine table filled.
void warptex_init();
// A warp texture of the size and type over the source bitmap: its index, or -1
// for a side above 256 or a full pool (the caller then uses the plain texture).
// A node of the same type and size over the same source (or the fallback) is
// shared.
int warptex_create(int width, int height, int type, int source_bitmap);
// The size and the bitmap of a warp texture (0 x 0 and -1 for none).
void warptex_get_size(int index, int *width, int *height);
int warptex_get_bitmap(int index);
WarpTexture *warptex_get(int index);
// The in-use node whose bitmap it is, marked used this frame; else the first
// in-use node unmarked; null with none in use.
WarpTexture *warptex_find(int bitmap);
// Regenerates every node used this frame and not yet regenerated in it.
void warptex_update_used();
// Puts the node back on the free list and releases its bitmap.
void warptex_free(WarpTexture *node);
void warptex_free_all();
// Nodes in use.
int warptex_num_used();
