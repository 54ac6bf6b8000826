#pragma once
// .kbm files: single images or animations of 16-bit frames, each frame with its
// mipmap levels stored largest first.
//
//   0  4 bytes  tag (not checked)
//   4  i32      version
//   8  i32      width
//  12  i32      height
//  16  i32      format code: 0 1555, 1 4444, any other 565
//  20  i32      frames per second
//  24  i32      frame count
//  28  i32      mipmap levels minus one
//  32  ...      pixels: frame after frame, 2 bytes each
//
// Files of version 0 and 1 store the 1555 alpha bit inverted.
#include <cstddef>
#include <cstdint>

constexpr int KBM_HEADER_SIZE = 32;

struct KbmHeader {
	int version = 0;
	int width = 0;
	int height = 0;
	int format = 0; // pixel format 3, 4 or 5
	int fps = 0;
	int frames = 0;
	int levels = 0; // stored value + 1
};

// Parses the header and checks it against file_size (the whole file's bytes):
// sizes, frame count and levels within bounds, and every frame with every level
// present in the file. 0, or -1 with *error naming the fault.
int kbm_check_header(const uint8_t *header, size_t header_bytes, long long file_size, KbmHeader *out,
		     const char **error);

// A single image from the whole file in memory at texture resolution 0, 1 or 2
// (skipping that many of the largest levels): pixel_count 2-byte pixels into
// pixels. The 1555 alpha bit is toggled for files below version 2. 0 or -1.
int kbm_read_image(const uint8_t *data, size_t size, const KbmHeader &header, int resolution, uint8_t *pixels,
		   long long pixel_count);
// Every frame of an animation (frames x pixel_count pixels) into block; the
// 1555 alpha bit is toggled whatever the version. 0 or -1.
int kbm_read_frames(const uint8_t *data, size_t size, const KbmHeader &header, uint8_t *block,
		    long long pixel_count);

// Through the file system. The header: 1, or 0 when the file cannot be opened
// or its header does not hold (the bitmap manager then shows its placeholder).
int bm_read_kbm_header(const char *name, int *width, int *height, int *format, int *frames, int *levels, int *fps,
		       int *version, int path_type);
// The pixels, as kbm_read_image and kbm_read_frames: 0, or -1 when the file
// cannot be read or does not hold what its header says.
int bm_read_kbm_image(const char *name, int path_type, int resolution, uint8_t *pixels, long long pixel_count);
int bm_read_kbm_frames(const char *name, int path_type, uint8_t *block, long long pixel_count);
