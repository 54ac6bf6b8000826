#pragma once
// Scrolling textures, liquid surfaces and procedural (warp) textures. (Least form
// until the level renderer lands: there are no procedural textures.)

struct GSolid;
struct WarpTexture;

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
