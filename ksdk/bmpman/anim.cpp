/*
 * Checks .kaf headers, unpacks stored frames and picks the frame due at a play time. The free
 * functions work on memory and report a refusal as -1 with a text; Anim adds the file, the clock
 * and the drawing. Anim::open reads just the header, and the first render or get_frame_bitmap
 * after play loads the frames through the bitmap manager, whose frame count and rate then replace
 * those of the header. Both draw paths go through frame_due, which moves the shared play time.
 */
#include "ksdk/bmpman/anim.h"

#include <cmath>
#include <cstring>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grmode.h"
#include "ksdk/os/console.h"

namespace {

constexpr int MAX_FPS = 1000;

// The bytes are widened to unsigned before shifting, so a top byte of 128 or more does not shift
// into the sign of an int. Four 0xFF bytes give -1, so callers test for negative values.
inline int32_t le32(const uint8_t *p)
{
	return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int fail(const char **error, const char *text)
{
	if (error)
		*error = text;
	return -1;
}

int format_of_bits(int bits)
{
	switch (bits) {
	case 8:
		return BM_FORMAT_PAL8;
	case 16:
		return BM_FORMAT_565;
	case 24:
		return BM_FORMAT_888;
	case 32:
		return BM_FORMAT_8888;
	default:
		return BM_FORMAT_NONE;
	}
}

} // namespace

int kaf_check_header(const uint8_t *header, size_t header_bytes, long long file_size, KafHeader *out,
		     const char **error)
{
	if (!header || header_bytes < size_t(KAF_HEADER_SIZE) || file_size < KAF_HEADER_SIZE)
		return fail(error, "the file is shorter than a .kaf header");
	if (std::memcmp(header, "KANI", 4) != 0)
		return fail(error, "not a .kaf file");
	// Filled locally and copied to *out after the last check, so a refused header leaves the
	// caller's record as it was.
	KafHeader k;
	k.version = le32(header + 4);
	k.width = le32(header + 8);
	k.height = le32(header + 12);
	k.bits = le32(header + 16);
	k.fps = le32(header + 20);
	k.frames = le32(header + 24);
	k.format = format_of_bits(k.bits);
	if (k.format == BM_FORMAT_NONE)
		return fail(error, "unsupported bits per pixel");
	if (k.width < 1 || k.height < 1 || k.width > BM_MAX_FILE_SIDE || k.height > BM_MAX_FILE_SIDE)
		return fail(error, "width or height out of range");
	if (k.frames < 1 || k.frames > BM_MAX_FRAMES)
		return fail(error, "frame count out of range");
	if (k.fps < 0 || k.fps > MAX_FPS)
		return fail(error, "frames per second out of range");
	if ((long long)k.frames * k.frame_bytes() > (long long)BM_MAX_FILE_BYTES)
		return fail(error, "the animation is too large");
	// Each table entry takes 8 bytes: 10 frames need 80 bytes after the 28 of the header, so a
	// file under 108 bytes is refused.
	if (file_size - KAF_HEADER_SIZE < 8LL * k.frames)
		return fail(error, "frame table past the end of the file");
	*out = k;
	return 0;
}

// Strips the palette, then copies or unpacks the rest according to the version. The result counts
// stored bytes, so for packed frames it differs from the size of the pixels written.
int kaf_unpack_frame(const uint8_t *frame, size_t frame_bytes, const KafHeader &header, uint8_t *pixels,
		     size_t capacity, uint8_t *palette, const char **error)
{
	// Null with a size of 0 passes here, as an empty vector may give it, and is refused by the
	// size checks further down.
	if (!frame && frame_bytes)
		return fail(error, "no frame data");
	if (header.bits == 8) {
		if (frame_bytes < size_t(BM_PALETTE_BYTES))
			return fail(error, "frame shorter than its palette");
		if (palette)
			std::memcpy(palette, frame, BM_PALETTE_BYTES);
		frame += BM_PALETTE_BYTES;
		frame_bytes -= BM_PALETTE_BYTES;
	}
	const size_t need = size_t(header.frame_bytes());
	if (!pixels || capacity < need || header.width < 1 || header.height < 1)
		return fail(error, "pixel buffer too small for a frame");
	if (header.version < 2) {
		// Unpacked data must match exactly; a longer frame is refused as well as a shorter one.
		if (frame_bytes != need)
			return fail(error, "frame size does not match the image size");
		std::memcpy(pixels, frame, need);
	} else if (tga_unpack_packets(frame, frame_bytes, pixels, (long long)header.width * header.height,
				      (header.bits + 7) / 8) < 0) {
		return fail(error, "run-length packets do not make one frame");
	}
	return int(frame_bytes);
}

int kaf_decode_frame(const uint8_t *data, size_t size, const KafHeader &header, int index, uint8_t *pixels,
		     size_t capacity, uint8_t *palette, const char **error)
{
	if (index < 0 || index >= header.frames)
		return fail(error, "no such frame");
	// Entry 2 starts at 28 + 16 = 44, so the data must reach at least byte 52 before it is read.
	size_t entry = size_t(KAF_HEADER_SIZE) + 8 * size_t(index);
	if (!data || size < entry + 8)
		return fail(error, "frame table past the end of the file");
	long long offset = le32(data + entry), bytes = le32(data + entry + 4);
	// The offset is compared with the size first, so the subtraction cannot go below 0 and no sum
	// can overflow.
	if (offset < 0 || bytes < 0 || offset > (long long)size || bytes > (long long)size - offset)
		return fail(error, "frame data past the end of the file");
	return kaf_unpack_frame(data + offset, size_t(bytes), header, pixels, capacity, palette, error);
}

int anim_advance(float *time, float dt, float duration, int frames, unsigned flags, bool hold_last)
{
	if (frames < 1)
		return -1;
	if (!(flags & ANIM_PAUSED))
		*time += dt;
	// A time equal to the duration has not ended yet: it computes frame number frames, which is
	// brought back to the last one below. Looping is tested before holding and wins when both are
	// asked for.
	if (*time > duration) {
		if (flags & ANIM_LOOP)
			*time = 0.0f;
		else if (hold_last)
			return frames - 1;
		else
			return -1;
	}
	// With 10 frames over 2 seconds, a time of 0.5 gives 2.5 and so frame 2, or frame 7 when
	// played backward. A duration and time of 0 give no finite number, and the last frame is
	// taken.
	double f = std::trunc(double(frames) * double(*time) / double(duration));
	int frame = std::isfinite(f) && f < double(frames) ? (f > 0.0 ? int(f) : 0) : frames - 1;
	if (flags & ANIM_BACKWARD)
		frame = frames - frame - 1;
	if (frame < 0)
		frame = 0;
	if (frame > frames - 1)
		frame = frames - 1;
	return frame;
}

Anim::~Anim()
{
	// close() leaves the frame file alone, so it is closed separately here.
	close();
	file_close(&file_);
}

int Anim::open(const char *name, int stream)
{
	// The frames of a previous file must not be read for this one.
	if (file_is_open(&file_))
		file_close(&file_);
	bitmap_ = -1;
	current_frame_ = -1;
	time_ = 0.0f;
	duration_ = 0.0f;
	frame_size_ = 0;
	file_bytes_ = 0;
	name_[0] = 0;
	// Frames are always cached; streaming is kept only as a flag.
	flags_ = stream == 1 ? unsigned(ANIM_STREAM) : 0u;
	// The flags were all replaced above, so looping, direction, blending and holding must be set
	// after open. The position is kept.
	header_ = KafHeader();
	// The name needs room for its ending zero: at most 63 characters fit.
	if (!name || std::strlen(name) >= sizeof name_)
		return -1;
	std::memcpy(name_, name, std::strlen(name) + 1);
	if (read_header() != 0)
		return -1;
	frame_size_ = header_.frame_bytes();
	flags_ |= ANIM_OPEN;
	return 0;
}

int Anim::read_header()
{
	FileHandle h;
	if (file_open(&h, name_, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) != 0)
		return -1;
	uint8_t header[KAF_HEADER_SIZE];
	int got = file_read(&h, header, KAF_HEADER_SIZE);
	long long size = file_size(&h, nullptr, 0);
	// Closed before anything is judged, so no return below leaves the handle open. Frames are read
	// through file_, not through this handle.
	file_close(&h);
	const char *error = nullptr;
	KafHeader k;
	if (got != KAF_HEADER_SIZE || kaf_check_header(header, sizeof header, size, &k, &error) != 0) {
		if (error)
			console_printf("Animation %s: %s\n", name_, error);
		return -1;
	}
	header_ = k;
	file_bytes_ = size;
	return 0;
}

int Anim::read_frame(int index, uint8_t *pixels, size_t capacity, uint8_t *palette)
{
	if (!(flags_ & ANIM_OPEN) || index < 0 || index >= header_.frames)
		return -1;
	if (!file_is_open(&file_) && file_open(&file_, name_, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) != 0)
		return -1;
	uint8_t entry[8];
	if (file_seek(&file_, KAF_HEADER_SIZE + 8 * index, 0) != 0 || file_read(&file_, entry, 8) != 8)
		return -1;
	long long offset = le32(entry), bytes = le32(entry + 4);
	// The text for a bad table entry or a short read; kaf_unpack_frame replaces it when the data
	// itself is refused.
	const char *error = "frame data past the end of the file";
	int result = -1;
	if (offset >= 0 && bytes >= 0 && offset <= file_bytes_ && bytes <= file_bytes_ - offset &&
	    file_seek(&file_, int(offset), 0) == 0) {
		// Allocated after the size was held against the file's length, so a damaged entry cannot
		// ask for more memory than the file has bytes.
		std::vector<uint8_t> data(static_cast<size_t>(bytes));
		if (file_read(&file_, data.data(), int(bytes)) == int(bytes))
			result = kaf_unpack_frame(data.data(), data.size(), header_, pixels, capacity, palette, &error);
	}
	if (result < 0)
		console_printf("Animation %s, frame %d: %s\n", name_, index, error);
	if (file_error(&file_) != 0)
		return -1;
	return result;
}

int Anim::cache()
{
	if (!name_[0])
		console_fatal_error(__FILE__, __LINE__, "Trying to cache an anim without a name");
	if (!(flags_ & ANIM_OPEN))
		return -1;
	int frames = 0, fps = 0;
	int first = bm_load_animation_first(name_, &frames, &fps);
	if (first == -1)
		return -1;
	bitmap_ = first;
	header_.frames = frames;
	header_.fps = fps;
	// A rate of 0, which a still bitmap or a placeholder reports, makes the duration infinite, so
	// frame 0 is shown without end.
	duration_ = float(frames) / float(fps);
	// The frames of an animation have consecutive handles, so first + i is frame i.
	for (int i = 0; i < frames; i++)
		gr_page_in_bitmap(first + i);
	return 0;
}

// Does not lift a pause: a paused player shows its frame without moving on. Without from_start,
// play goes on from the time reached.
void Anim::play(int from_start)
{
	if (from_start) {
		time_ = 0.0f;
		current_frame_ = -1;
	}
	flags_ |= ANIM_PLAYING;
}

int Anim::frame_due(float dt, bool hold_rule, bool *failed)
{
	*failed = false;
	if (!(flags_ & ANIM_PLAYING))
		return -1;
	// Loads on first use. A failure leaves the player playing, so the next call tries again.
	if (bitmap_ < 0 && cache() != 0) {
		*failed = true;
		return -1;
	}
	int frame = anim_advance(&time_, dt, duration_, header_.frames, flags_,
				 hold_rule && (flags_ & ANIM_HOLD_LAST));
	if (frame < 0)
		flags_ &= ~ANIM_PLAYING;
	return frame;
}

int Anim::render(float dt)
{
	bool failed;
	int frame = frame_due(dt, true, &failed);
	if (failed)
		return -1;
	if (frame < 0)
		return 0;
	current_frame_ = frame;
	gr_bitmap(bitmap_ + frame, x_, y_, (flags_ & ANIM_BLENDED) ? gr_mode_bitmap_tinted : gr_mode_bitmap);
	return 0;
}

// Moves the clock just as render does, so calling both for one screen frame advances twice. The
// hold flag is ignored here: past the end the result is -1.
int Anim::get_frame_bitmap(float dt)
{
	bool failed;
	int frame = frame_due(dt, false, &failed);
	return frame < 0 ? -1 : bitmap_ + frame;
}

void Anim::close()
{
	// The playing flag stays set. Stop the player or open another file before the next draw, since
	// loading with an empty name is fatal.
	bitmap_ = -1;
	name_[0] = 0;
	flags_ &= ~ANIM_OPEN;
}
