/*
 * Loads what is left of an open file into a vector, sized from the file's length and the handle's
 * position.
 */
#include "ksdk/bmpman/imagefile.h"

#include "ksdk/kfile/kfile.h"

bool image_read_rest(FileHandle *handle, std::vector<uint8_t> &out)
{
	out.clear();
	int size = file_size(handle, nullptr, 0);
	int pos = file_tell(handle);
	if (size < 0 || pos < 0 || pos > size || size > IMAGE_FILE_MAX_BYTES)
		return false;
	out.resize(size_t(size - pos));
	if (out.empty())
		return true;
	return file_read(handle, out.data(), int(out.size())) == int(out.size());
}
