/*
 * Reads .kbm images in two layers. kbm_check_header turns the raw header into a KbmHeader and
 * holds its numbers against the file's length; kbm_read_image and kbm_read_frames then copy pixels
 * out of a file already in memory, and rely on that check for the sizes they use. The bm_
 * functions put the file system in front: the header one reads just the header bytes, while the
 * pixel ones load the whole file and check its header again, so they need no earlier header call.
 * Nothing is kept between calls.
 */
#include "ksdk/bmpman/kbm.h"

#include <cstring>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/imagefile.h"
#include "ksdk/kfile/kfile.h"

namespace {

constexpr int MAX_LEVELS = 16;
constexpr int MAX_FPS = 1000;

inline int32_t le32(const uint8_t *p)
{
	// Each byte is widened to unsigned before its shift, since a top byte of 128 or more shifted
	// by 24 would overflow an int. Bytes FF FF FF FF give -1, which the range checks on sizes and
	// counts refuse.
	return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int fail(const char **error, const char *text)
{
	if (error)
		*error = text;
	return -1;
}

void toggle_alpha(uint8_t *pixels, long long count)
{
	// Pixels are little-endian, so the alpha bit, bit 15, is the top bit of the second byte of
	// each pair. The stored bytes FF 7F become FF FF.
	for (long long i = 0; i < count; i++)
		pixels[2 * i + 1] ^= 0x80;
}

bool read_whole(const char *name, int path_type, std::vector<uint8_t> &out)
{
	FileHandle h;
	if (file_open(&h, name, FILE_MODE_READ, path_type) != 0)
		return false;
	bool ok = image_read_rest(&h, out);
	// The close stands on the left of && so that it runs even after a failed read. A failed close
	// fails the whole read.
	return file_close(&h) == 0 && ok;
}

} // namespace

int kbm_check_header(const uint8_t *header, size_t header_bytes, long long file_size, KbmHeader *out,
		     const char **error)
{
	if (!header || header_bytes < size_t(KBM_HEADER_SIZE) || file_size < KBM_HEADER_SIZE)
		return fail(error, "the file is shorter than a .kbm header");
	KbmHeader k;
	k.version = le32(header + 4);
	k.width = le32(header + 8);
	k.height = le32(header + 12);
	int code = le32(header + 16);
	// An unfamiliar code is not an error: whatever is neither 0 nor 1 is taken as 565.
	k.format = code == 0 ? BM_FORMAT_1555 : code == 1 ? BM_FORMAT_4444 : BM_FORMAT_565;
	k.fps = le32(header + 20);
	k.frames = le32(header + 24);
	int32_t stored_levels = le32(header + 28);
	if (k.width < 1 || k.height < 1 || k.width > BM_MAX_FILE_SIDE || k.height > BM_MAX_FILE_SIDE)
		return fail(error, "width or height out of range");
	if (k.frames < 1 || k.frames > BM_MAX_FRAMES)
		return fail(error, "frame count out of range");
	if (stored_levels < 0 || stored_levels >= MAX_LEVELS)
		return fail(error, "mipmap level count out of range");
	// The file counts levels beyond the largest, so a stored 0 means one level and the highest
	// accepted value, 15, means 16.
	k.levels = stored_levels + 1;
	if (k.fps < 0 || k.fps > MAX_FPS)
		return fail(error, "frames per second out of range");
	// The cast comes first so that the product is formed in 64 bits. The factor 2 is the size of a
	// 16-bit pixel, and every frame carries its full set of levels.
	long long bytes = (long long)k.frames * bm_mip_pixel_count(k.width, k.height, k.levels) * 2;
	if (bytes > (long long)BM_MAX_FILE_BYTES)
		return fail(error, "the image is too large");
	// Too few bytes are refused, but extra bytes after the last frame are accepted. *out is
	// written after this last test, so a failed check leaves the caller's header as it was.
	if (file_size - KBM_HEADER_SIZE < bytes)
		return fail(error, "pixel data past the end of the file");
	*out = k;
	return 0;
}

int kbm_read_image(const uint8_t *data, size_t size, const KbmHeader &header, int resolution, uint8_t *pixels,
		   long long pixel_count)
{
	long long w = header.width, h = header.height;
	long long skip;
	switch (resolution) {
	case 0:
		skip = 0;
		break;
	case 1:
		skip = w * h * 2;
		break;
	case 2:
		// Resolution 2 steps over the full-size level and the half-size one after it. For 8 x 4
		// that is 32 + 4 * 2 = 40 pixels, or 80 bytes. The offset counts from the start of the
		// pixel data, so reading begins in the first frame.
		skip = (w * h + (w / 2) * (h / 2)) * 2;
		break;
	default:
		return -1;
	}
	if (!data || !pixels || pixel_count < 0)
		return -1;
	// Signed arithmetic lets a file shorter than the skipped levels show up as a negative number.
	// Dividing by 2, instead of doubling pixel_count, keeps a huge count from overflowing.
	long long available = (long long)size - KBM_HEADER_SIZE - skip;
	if (available < 0 || available / 2 < pixel_count)
		return -1;
	std::memcpy(pixels, data + KBM_HEADER_SIZE + skip, size_t(pixel_count) * 2);
	if (header.format == BM_FORMAT_1555 && header.version < 2)
		toggle_alpha(pixels, pixel_count);
	return 0;
}

int kbm_read_frames(const uint8_t *data, size_t size, const KbmHeader &header, uint8_t *block, long long pixel_count)
{
	if (!data || !block || pixel_count < 0 || header.frames < 1)
		return -1;
	// The frames lie back to back with no gaps, so one copy moves them all. This matches the file
	// when pixel_count covers every level of a frame, not just the largest.
	long long total = (long long)header.frames * pixel_count;
	long long available = (long long)size - KBM_HEADER_SIZE;
	if (available < 0 || available / 2 < total)
		return -1;
	std::memcpy(block, data + KBM_HEADER_SIZE, size_t(total) * 2);
	if (header.format == BM_FORMAT_1555)
		toggle_alpha(block, total);
	return 0;
}

int bm_read_kbm_header(const char *name, int *width, int *height, int *format, int *frames, int *levels, int *fps,
		       int *version, int path_type)
{
	FileHandle h;
	if (file_open(&h, name, FILE_MODE_READ, path_type) != 0)
		return 0;
	uint8_t header[KBM_HEADER_SIZE];
	int got = file_read(&h, header, KBM_HEADER_SIZE);
	int size = file_size(&h, nullptr, 0);
	file_close(&h);
	KbmHeader k;
	// A short read is refused before the header is parsed, as the rest of the buffer would be
	// uninitialised. The outputs are written after the check passes, and each may be null.
	if (got != KBM_HEADER_SIZE || kbm_check_header(header, sizeof header, size, &k, nullptr) != 0)
		return 0;
	if (width)
		*width = k.width;
	if (height)
		*height = k.height;
	if (format)
		*format = k.format;
	if (frames)
		*frames = k.frames;
	if (levels)
		*levels = k.levels;
	if (fps)
		*fps = k.fps;
	if (version)
		*version = k.version;
	return 1;
}

int bm_read_kbm_image(const char *name, int path_type, int resolution, uint8_t *pixels, long long pixel_count)
{
	std::vector<uint8_t> data;
	KbmHeader k;
	if (!read_whole(name, path_type, data) ||
	    kbm_check_header(data.data(), data.size(), (long long)data.size(), &k, nullptr) != 0)
		return -1;
	return kbm_read_image(data.data(), data.size(), k, resolution, pixels, pixel_count);
}

int bm_read_kbm_frames(const char *name, int path_type, uint8_t *block, long long pixel_count)
{
	std::vector<uint8_t> data;
	KbmHeader k;
	if (!read_whole(name, path_type, data) ||
	    kbm_check_header(data.data(), data.size(), (long long)data.size(), &k, nullptr) != 0)
		return -1;
	return kbm_read_frames(data.data(), data.size(), k, block, pixel_count);
}
