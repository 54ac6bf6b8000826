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
// Marks the procedural texture made for the bitmap as used this frame and returns
// it; null (nothing marked) when there is none.
WarpTexture *warptex_find(int bitmap);
// Updates every procedural texture used this frame and not yet updated in it.
void warptex_update_used();
// Frees every procedural texture.
void warptex_free_all();
