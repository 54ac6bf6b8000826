#pragma once
// The texture cache of the device back end: one texture slot per bitmap slot,
// the bitmap's texture made when it is first drawn, bound on the two texture
// stages, locked for reading and writing texels, and released when a level no
// longer uses it. A bitmap larger than the device's largest texture is cut into
// sections, each its own texture; every texture has 16-bit texels.
//
// (Least form until the texture cache lands with the bitmap manager: the slots,
// sections, binding, locks, fill and release work; what the full cache adds is
// its own engineer's.)
#include <cstdint>

class GfxTexture;
struct GrLock;
struct Color;

void gr_direct3d_texture_init();
void gr_direct3d_texture_close();
// Binds section of the bitmap on stage (bind = 1), or only makes its textures
// (bind = 0); u and v get the section's coordinate scales. A negative handle
// empties the stage. 1, or 0 when the bitmap cannot be had or the section does
// not exist.
int gr_direct3d_set_texture(int stage, int handle, int section, float *u_scale, float *v_scale, int bind);
// (Re)makes the slot's textures from the bitmap; 1, or 0 when it cannot.
int gr_direct3d_page_in(int handle, int slot);
void gr_direct3d_texture_changed(int handle);
bool gr_direct3d_lock(int handle, int section, GrLock *lock);
void gr_direct3d_unlock(GrLock *lock);
void gr_direct3d_get_pixel(int handle, float u, float v, Color *out);
void gr_direct3d_hold(int handle);
void gr_direct3d_release_hold(int handle);
void gr_direct3d_keep_textures();
void gr_direct3d_release_textures(bool force);
// The bitmap's sections (its textures made first when its slot does not hold
// them yet); 0 for a bitmap that cannot be had.
int gr_direct3d_section_count(int handle);
void gr_direct3d_section_rect(int handle, int section, int *x, int *y, int *w, int *h);
GfxTexture *gr_direct3d_get_texture(int handle);
// Empties both stages' bindings (the device's own stages were emptied by a
// reset).
void gr_direct3d_texture_unbind_all();
// Texture memory counted for the textures made.
int64_t gr_direct3d_texture_bytes();
