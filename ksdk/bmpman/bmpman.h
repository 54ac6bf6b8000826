#pragma once
// Bitmap manager. (Least form until the bitmap manager lands: the pixel formats
// and the size helpers that the image readers share are complete; bitmaps are
// made in memory only. bm_create makes them; bm_load makes one under the asked
// name without reading any file, as a game without graphics data does. Handles
// are slot + serial x BM_MAX_BITMAPS; pixels of these bitmaps live in their
// textures, written through gr_lock.)
#include <cstddef>
#include <cstdint>

constexpr int BM_MAX_BITMAPS = 40000;

// Pixel formats shared by everything that handles pixels.
enum : int {
	BM_FORMAT_NONE = 0,   // the header gave no usable depth
	BM_FORMAT_PAL8 = 1,   // 8-bit indices into 256 RGB triples (768 bytes, red first)
	BM_FORMAT_ALPHA8 = 2, // 8-bit alpha (white with this alpha)
	BM_FORMAT_565 = 3,
	BM_FORMAT_4444 = 4,
	BM_FORMAT_1555 = 5,
	BM_FORMAT_888 = 6,  // bytes blue, green, red
	BM_FORMAT_8888 = 7, // bytes blue, green, red, alpha
	BM_FORMAT_TEXELS = 8, // 16-bit texels already in the texture's own layout
};

constexpr int BM_PALETTE_BYTES = 768;

// Image files arrive in user-map packs from other players, so every size they
// claim is checked against these before anything is allocated for it.
constexpr int BM_MAX_FILE_SIDE = 8192;
// Decoded bytes of one file: every frame and every level together.
constexpr size_t BM_MAX_FILE_BYTES = size_t(256) << 20;
// An entry keeps its frame count in a byte.
constexpr int BM_MAX_FRAMES = 255;

// 1, 2, 3 or 4 by format; 1 for any value outside the table.
int bm_bytes_per_pixel(int format);
int bm_bits_per_pixel(int format);
bool bm_has_alpha(int format);
// Pixels of levels largest first: each level w x h, then w = max(1, w / 2),
// h = max(1, h / 2).
long long bm_mip_pixel_count(int width, int height, int levels);

void bm_init();
// Loads an animation by name from any path type: the handle of its first frame
// with its frame count and frames per second (for a single image the handle
// with 1 and 0); -1 when it cannot be loaded. (Least form: -1.)
int bm_load_animation_first(const char *name, int *frames, int *fps);
// A bitmap of the given pixel format and size, its pixels left to its texture;
// -1 when the size is not positive or every slot is taken.
int bm_create(int format, int width, int height);
// Gives the slot back.
void bm_release(int handle);
// The bitmap of that name, made when new (a 32 x 32 bitmap of format 6).
int bm_load(const char *name, int path_type, int allow_mips);
// Current width and height; 0 x 0 for a handle that names no bitmap.
void bm_get_size(int handle, int *width, int *height);
// Size, pixel count over the levels and level count; 0 x 0 for none.
void bm_get_info(int handle, int *width, int *height, int *pixel_count, int *levels);
int bm_get_format(int handle);
// The pixels and palette (null for bitmaps made in memory) and the format; 0
// for a handle that names no bitmap.
int bm_lock(int handle, uint8_t **pixels, uint8_t **palette);
void bm_unlock(int handle);
// The slot whose pixels show now, -1 for none.
int bm_get_current_frame_slot(int handle);
int bm_get_make_mips();
void bm_set_make_mips(int on);
