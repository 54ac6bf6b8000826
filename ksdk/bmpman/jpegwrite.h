#pragma once
// The JPEG screenshot writer, over libjpeg: the library's default quality (75)
// and chroma subsampling, with the floating-point DCT.
#include <cstdint>
#include <vector>

// Encodes width x height pixels (top row first, 3 bytes each: red, green, blue)
// into out. False, with out empty, for a size JPEG cannot hold or a library error.
bool jpeg_encode_rgb(std::vector<uint8_t> &out, const uint8_t *pixels, int width, int height);

// Writes the pixels as a JPEG file. Nothing is reported: a file that cannot be
// opened or an image that cannot be encoded leaves no file behind.
void jpeg_write_rgb(const char *file_name, const uint8_t *pixels, int width, int height);
