#pragma once
// The texture cache of the device back end: one texture slot per bitmap slot,
// the bitmap's texture made when it is first drawn, bound on the two texture
// stages, locked for reading and writing texels, and released when a level no
// longer uses it.
//
// A bitmap larger than the device's largest texture is cut into sections, each
// its own texture; a bitmap with mipmap levels is one texture with all its
// levels. Every texture has 16-bit texels and lives in the managed pool, whose
// CPU copy takes the locks: texels written through a lock reach the device at
// the unlock.
//
// Every operation that takes a bitmap handle first resolves it to the frame to
// show now, so an animated bitmap uses the texture slot of its current frame. A
// slot remembers the handle it was built from: a re-used bitmap slot (same slot,
// new serial) is rebuilt at its next use.
//
// The device, its limits (largest and smallest texture, the power-of-two and
// square rules, multi-texture) and the three texture formats come from the
// device set-up (gr_d3d); binding a new texture begins a new batch in the
// shared buffers unless a direct writer owns them.
#include <cstdint>

#include "platform/plat_device.h"

struct GrLock;
struct Color;

struct TextureSection {
	std::unique_ptr<GfxTexture> texture; // null when none could be made
	int bytes = 0;                       // width x height x 2 over its levels
	float u_scale = 1.0f, v_scale = 1.0f;
	int x = 0, y = 0, w = 0, h = 0;      // the section's rectangle in the bitmap
};

struct TextureSlot {
	int handle = -1; // the bitmap the textures hold
	int16_t section_count = 0;
	int16_t keep_count = 0;
	int16_t lock_count = 0;
	uint8_t hold_count = 0;
	uint8_t dirty = 0;
	std::unique_ptr<TextureSection[]> sections;
};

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
// The slot of a bitmap slot, for tests and the console; null before init.
const TextureSlot *gr_direct3d_texture_slot(int slot);

// The size of the texture a w x h section gets under the device's rules.
void gr_direct3d_texture_size(int w, int h, int *tex_w, int *tex_h);
// The texture format a bitmap pixel format gets (0 for none).
uint32_t gr_direct3d_texture_format(int pixel_format);
// Writes the rectangle (x, y, w, h) of a bitmap of row length row_pixels into a
// locked 16-bit texture level of width x height texels; texels right of and
// below the rectangle become 0.
void gr_direct3d_fill_texels(uint8_t *texels, int pitch, int width, int height, uint32_t texture_format,
			     const uint8_t *pixels, int pixel_format, const uint8_t *palette, int row_pixels, int x,
			     int y, int w, int h);
