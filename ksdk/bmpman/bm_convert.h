#pragma once
// Moves a run of pixels from one pixel format to another (formats of
// ksdk/bmpman/bmpman.h). Used by the placeholder, the front end and the fonts.

// Converts count pixels. The same format copies them; the pairs 4444->8888,
// 888->565, 8888->565, 565->4444, 888->1555, 8888->4444, 8888->1555 and
// 8888->888 convert; any other pair writes nothing. 16-bit pixels are read and
// written little-endian, at any alignment.
void bm_convert_pixels(void *dest, int dest_format, const void *src, int src_format, int count);
