#pragma once
// MPEG-2 video elementary streams (.m2v): only the picture size is read. The
// stream itself is never decoded, so no pixels come from these files; the
// bitmap manager shows its placeholder for them.
#include <cstddef>
#include <cstdint>

// From the first 8 bytes: after the 4-byte start code (not compared), a 12-bit
// width and a 12-bit height, most significant bit first. Returns the byte count
// given (the file size), or 0 when fewer than 8 bytes are given.
int m2v_parse_size(const uint8_t *data, size_t size, int *width, int *height);

// By name in any path type, or with its extension replaced by ".m2v": the size
// of the picture and the file size, or 0 when the file cannot be opened or is
// shorter than 8 bytes.
int m2v_read_size(const char *name, int *width, int *height);
