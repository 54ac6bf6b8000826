#pragma once
// Bitmap manager. (Least form until the bitmap manager lands: the pixel formats
// and the size helpers that the image readers share are complete.)
#include <cstddef>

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
