/*
 * Finds the picture size of an .m2v stream from its first bytes. m2v_read_size does the file work
 * and passes those bytes to m2v_parse_size.
 */
#include "ksdk/bmpman/m2v.h"

#include <climits>

#include "ksdk/kfile/kfile.h"

int m2v_parse_size(const uint8_t *data, size_t size, int *width, int *height)
{
	if (!data || size < 8 || size > size_t(INT_MAX))
		return 0;
	// Two 12-bit numbers share three bytes, with data[5] split between them. Bytes 2D 01 E0 give
	// 0x2D0 = 720 wide and 0x1E0 = 480 high.
	if (width)
		*width = data[4] << 4 | data[5] >> 4;
	if (height)
		*height = (data[5] & 15) << 8 | data[6];
	return int(size);
}

int m2v_read_size(const char *name, int *width, int *height)
{
	if (!name)
		return 0;
	FileHandle h;
	if (file_open(&h, name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) != 0) {
		char m2v_name[FILE_MAX_PATH];
		file_replace_extension(m2v_name, name, ".m2v", sizeof m2v_name);
		if (file_open(&h, m2v_name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) != 0)
			return 0;
	}
	uint8_t head[8];
	int got = file_read(&h, head, 8);
	int size = file_size(&h, nullptr, 0);
	file_close(&h);
	if (got != 8 || size < 8)
		return 0;
	// The parser's result is just the 8 bytes it was given, so the file's own size is returned
	// instead.
	m2v_parse_size(head, sizeof head, width, height);
	return size;
}
