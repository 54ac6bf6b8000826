#pragma once
// .kaf animations ("KANI") and the Anim player that interface gadgets use: it
// opens a .kaf, caches its frames as a bitmap animation and draws the frame due
// at its own play time.
//
//   0  "KANI"
//   4  i32 version, width, height, bits per pixel (8, 16, 24, 32), frames per
//      second, frame count
//  28  frame table: i32 offset from the start of the file, i32 size, per frame
//
// A frame's data: for 8 bits its 768-byte palette (red, green, blue triples,
// counted in its size), then width x height pixels top row first; version 2 and
// later pack them as TGA run-length packets over the frame as one row.
//
// Every size in a file is checked: a frame table or frame data past the end of
// the file, or packets that do not make exactly one frame, are refused.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ksdk/kfile/kfile.h"

constexpr int KAF_HEADER_SIZE = 28;
constexpr int ANIM_NAME_SIZE = 64;

struct KafHeader {
	int version = 0;
	int width = 0;
	int height = 0;
	int bits = 8;
	int format = 1; // pixel format: 8 bits 1, 16 bits 3 (565), 24 bits 6, 32 bits 7
	int fps = 15;
	int frames = 0;
	int frame_bytes() const { return (bits + 7) / 8 * width * height; }
};

// The header from its 28 bytes, checked against the size of the whole file
// (magic, sizes, depth, frame count, rate, and the frame table within the file).
// 0, or -1 with *error naming the fault.
int kaf_check_header(const uint8_t *header, size_t header_bytes, long long file_size, KafHeader *out,
		     const char **error);
// One frame's data (frame_bytes bytes as stored) into pixels (capacity bytes)
// and, for 8 bits, palette (768 bytes; null skips it). Returns the bytes of
// pixel data the frame held (its size less the palette), or -1.
int kaf_unpack_frame(const uint8_t *frame, size_t frame_bytes, const KafHeader &header, uint8_t *pixels,
		     size_t capacity, uint8_t *palette, const char **error);
// Frame index of a whole file held in memory: the frame table entry, then
// kaf_unpack_frame.
int kaf_decode_frame(const uint8_t *data, size_t size, const KafHeader &header, int index, uint8_t *pixels,
		     size_t capacity, uint8_t *palette, const char **error);

enum : unsigned {
	ANIM_LOOP = 1,
	ANIM_BACKWARD = 2,
	ANIM_BLENDED = 4,   // drawn in the tinted bitmap mode instead of the plain one
	ANIM_HOLD_LAST = 8, // the last frame stays at the end
	ANIM_STREAM = 16,   // asked for by no caller; frames are always cached
	ANIM_OPEN = 32,
	ANIM_PLAYING = 64,
	ANIM_PAUSED = 128,
};

// Advances *time by dt (unless paused) and picks the frame due, 0..frames - 1.
// Past the duration a looping animation starts again at 0 (the excess is
// dropped); with hold_last the last frame stays; otherwise the result is -1:
// the animation has ended.
int anim_advance(float *time, float dt, float duration, int frames, unsigned flags, bool hold_last);

class Anim {
public:
	Anim() = default;
	~Anim();
	Anim(const Anim &) = delete;
	Anim &operator=(const Anim &) = delete;

	// Forgets any previous file and reads the header of name (searched in every
	// path type). 0, or -1 for a name that does not fit, a missing file or a
	// header that does not hold.
	int open(const char *name, int stream);
	int read_header();
	// Frame index into pixels (capacity bytes) and palette (768 bytes or null).
	// The file stays open for the next frame. The bytes of pixel data read, or -1.
	int read_frame(int index, uint8_t *pixels, size_t capacity, uint8_t *palette);
	// Loads the frames as a bitmap animation and pages them in. 0 or -1; an
	// empty name is a fatal error.
	int cache();

	void set_position(int x, int y)
	{
		x_ = x;
		y_ = y;
	}
	void set_loop(int on) { set_flag(ANIM_LOOP, on); }
	void set_flag2(int on) { set_flag(ANIM_BACKWARD, on); }
	void set_flag4(int on) { set_flag(ANIM_BLENDED, on); }
	void set_flag8(int on) { set_flag(ANIM_HOLD_LAST, on); }

	void play(int from_start);
	void stop() { flags_ &= ~(ANIM_PLAYING | ANIM_PAUSED); }
	bool is_playing() const { return (flags_ & ANIM_PLAYING) != 0; }
	void pause() { flags_ |= ANIM_PAUSED; }
	void resume() { flags_ &= ~ANIM_PAUSED; }
	bool is_paused() const { return (flags_ & ANIM_PAUSED) != 0; }

	// Advances by dt seconds and draws the frame due. 0, or -1 when caching failed.
	int render(float dt);
	// The bitmap of the frame due after dt more seconds, without drawing it; -1
	// when not playing or ended.
	int get_frame_bitmap(float dt);
	// Forgets the bitmap (its frames stay loaded for the next player of the
	// same file), the name and the open state.
	void close();

	const char *name() const { return name_; }
	const KafHeader &header() const { return header_; }
	unsigned flags() const { return flags_; }
	int frame_size() const { return frame_size_; }
	int current_frame() const { return current_frame_; }
	float duration() const { return duration_; }
	float time() const { return time_; }

private:
	void set_flag(unsigned flag, int on)
	{
		if (on == 1)
			flags_ |= flag;
		else
			flags_ &= ~flag;
	}
	// Steps 1-4 of a draw: the frame index due, or -1 (nothing to show) with
	// *failed set when caching failed.
	int frame_due(float dt, bool hold_rule, bool *failed);

	char name_[ANIM_NAME_SIZE] = "";
	KafHeader header_;
	int bitmap_ = -1; // first frame of the cached animation
	int x_ = 0, y_ = 0;
	float duration_ = 0.0f;
	float time_ = 0.0f;
	FileHandle file_; // kept open between frame reads
	long long file_bytes_ = 0;
	int frame_size_ = 0;
	int current_frame_ = -1;
	unsigned flags_ = 0;
};
