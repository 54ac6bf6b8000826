#pragma once
// Scrolling textures, liquid surfaces and procedural (warp) textures. (Least form
// until the level renderer lands: the scroll record is complete; nothing
// scrolls or warps yet, and there are no procedural textures.)
#include "ksdk/os/ptrarray.h"

struct GSolid;
struct WarpTexture;

// The faces of one face group scroll together.
struct TexScroll {
	// Faces whose group id equals it scroll.
	int face_group = -1;
	// Texture units per second.
	float u_speed = 0.0f;
	float v_speed = 0.0f;
	PtrArray faces;
};

// Scrolls the scrolling textures and animates the liquid surfaces.
void texanim_do_frame(GSolid *solid, float frame_seconds);
// Links the procedural texture node pool.
void warptex_init();
// A procedural warp texture of the size and type over the source bitmap: its
// index, or -1 (the caller then uses the plain texture). (Least form: there are
// no procedural textures yet, so always -1.)
int warptex_create(int width, int height, int type, int source_bitmap);
// The size and the bitmap of a procedural texture (0 x 0 and -1 for none).
void warptex_get_size(int index, int *width, int *height);
int warptex_get_bitmap(int index);
// Marks the procedural texture made for the bitmap as used this frame and returns
// it; null (nothing marked) when there is none.
WarpTexture *warptex_find(int bitmap);
// Updates every procedural texture used this frame and not yet updated in it.
void warptex_update_used();
// Frees every procedural texture.
void warptex_free_all();
