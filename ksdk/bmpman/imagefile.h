#pragma once
// Reading image files through the file system into memory, where the format
// readers check and decode them.
#include <cstdint>
#include <vector>

struct FileHandle;

// Image files larger than this are refused before anything is read.
constexpr int IMAGE_FILE_MAX_BYTES = 512 << 20;

// Reads from the handle's position to the end of its file into out. False on a
// short read or a file over the limit.
bool image_read_rest(FileHandle *handle, std::vector<uint8_t> &out);
