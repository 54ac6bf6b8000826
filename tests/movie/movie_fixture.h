#pragma once
// Movie files for tests: a hand-built Bink file (no Bink encoder exists, so
// the file is put together byte by byte), movies written through FFmpeg in
// other containers, and fakes of the movie player's three parts.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ksdk/bink_player/bink_player.h"
#include "platform/plat_device.h"

struct BinkSpec {
	int width = 64, height = 48;
	int frames = 3;
	int rate_num = 15, rate_den = 1;
	int audio_tracks = 1;
	int sample_rate = 22050;
	int video_bytes = 16; // per frame; all zero, which the decoder reads as one flat picture
	int audio_bytes = 0;  // per frame and track, after the track's size word
};

inline void put_u32(std::string &s, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		s += (char)(v >> (8 * i));
}

inline void put_u16(std::string &s, uint32_t v)
{
	s += (char)v;
	s += (char)(v >> 8);
}

// A Bink file of revision 'i': the header, the audio tracks, the frame index
// (bit 0 marks a keyframe) and the frames (per track a size word and that
// many bytes, then the picture's bytes).
inline std::string bink_file(const BinkSpec &b)
{
	std::string s = "BIKi";
	put_u32(s, 0); // file size - 8, set below
	put_u32(s, (uint32_t)b.frames);
	put_u32(s, (uint32_t)(4 * b.audio_tracks + b.audio_tracks * b.audio_bytes + b.video_bytes));
	put_u32(s, 0);
	put_u32(s, (uint32_t)b.width);
	put_u32(s, (uint32_t)b.height);
	put_u32(s, (uint32_t)b.rate_num);
	put_u32(s, (uint32_t)b.rate_den);
	put_u32(s, 0); // video flags
	put_u32(s, (uint32_t)b.audio_tracks);
	for (int t = 0; t < b.audio_tracks; t++)
		put_u32(s, 4096);
	for (int t = 0; t < b.audio_tracks; t++) {
		put_u16(s, (uint32_t)b.sample_rate);
		put_u16(s, 0);
	}
	for (int t = 0; t < b.audio_tracks; t++)
		put_u32(s, (uint32_t)t);
	size_t index = s.size();
	s.append((size_t)(b.frames + 1) * 4, '\0');
	std::vector<uint32_t> offsets;
	for (int f = 0; f < b.frames; f++) {
		offsets.push_back((uint32_t)s.size());
		for (int t = 0; t < b.audio_tracks; t++) {
			put_u32(s, (uint32_t)b.audio_bytes);
			for (int k = 0; k < b.audio_bytes; k++)
				s += (char)(k == 1 ? 0x08 : 0); // a sample count word, then silence
		}
		s.append((size_t)b.video_bytes, '\0');
	}
	offsets.push_back((uint32_t)s.size());
	for (int f = 0; f <= b.frames; f++) {
		uint32_t v = offsets[(size_t)f] | (f == 0 ? 1u : 0u);
		memcpy(&s[index + 4 * (size_t)f], &v, 4);
	}
	uint32_t size = (uint32_t)s.size() - 8;
	memcpy(&s[4], &size, 4);
	return s;
}

// The colour of pixel (x, y) of frame f in the test movies: blocks of 16 x 16
// whose colour follows the block and the frame.
inline void pattern_pixel(int f, int x, int y, uint8_t *b, uint8_t *g, uint8_t *r)
{
	int bx = x / 16, by = y / 16;
	*b = (uint8_t)(bx * 40 + 10);
	*g = (uint8_t)(by * 50 + 20);
	*r = (uint8_t)(f * 60 + 30);
}

// ---- fakes of the player's parts ----

struct FakeTime {
	static inline uint64_t now = 5000000;
	static inline std::vector<int> sleeps;
	static inline std::deque<std::pair<uint64_t, int>> keys; // (time, key): put when the time has come
	static inline int polls = 0;
	static uint64_t now_us() { return now; }
	static void sleep_ms(int ms)
	{
		sleeps.push_back(ms);
		now += (uint64_t)ms * 1000;
	}
	static void poll() { polls++; }
	static int inkey()
	{
		if (!keys.empty() && keys.front().first <= now) {
			int k = keys.front().second;
			keys.pop_front();
			return k;
		}
		return 0;
	}
	static const MovieClock &clock()
	{
		static const MovieClock c = {now_us, sleep_ms, poll, inkey};
		now = 5000000;
		sleeps.clear();
		keys.clear();
		polls = 0;
		return c;
	}
};

// A screen that keeps the picture: the image surface and the tile texture are
// memory, and each drawn tile is scaled by nearest pixel into a screen of
// 32-bit pixels, so the picture a person would see can be compared.
class MemoryScreen : public MovieScreen {
public:
	bool playable = true;
	int sw = 1024, sh = 768;
	int max_tex_w = 256, max_tex_h = 256;
	uint32_t opaque = GFX_FMT_R5G6B5;
	bool tile_ok = true, surface_ok = true, lock_ok = true;
	std::vector<std::string> log;
	std::vector<MovieTile> tiles;
	int tile_w = 0, tile_h = 0, tile_format = 0;
	uint32_t image_format = 0;
	std::vector<uint8_t> image, tile_texels;
	std::vector<uint32_t> screen; // b, g, r, a words (A8R8G8B8)
	bool tile_alive = false, surface_alive = false;
	uint64_t (*clock_now)() = nullptr; // when set, each flip notes the time
	std::vector<uint64_t> flip_times;

	bool can_play() override { return playable; }
	int screen_width() override { return sw; }
	int screen_height() override { return sh; }
	int max_texture_width() override { return max_tex_w; }
	int max_texture_height() override { return max_tex_h; }
	uint32_t opaque_texture_format() override { return opaque; }
	bool create_tile_bitmap(int w, int h, int format) override
	{
		log.push_back("tile " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(format));
		if (!tile_ok)
			return false;
		tile_w = w, tile_h = h, tile_format = format;
		tile_alive = true;
		return true;
	}
	void release_tile_bitmap() override
	{
		log.push_back("release tile");
		tile_alive = false;
	}
	uint32_t create_image_surface(int w, int h, uint32_t format) override
	{
		log.push_back("surface " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(format));
		if (!surface_ok)
			return 0;
		image_format = format;
		image.assign((size_t)w * h * (size_t)gfx_format_bytes(format), 0);
		tile_texels.assign((size_t)tile_w * tile_h * (size_t)gfx_format_bytes(format), 0);
		screen.assign((size_t)sw * sh, 0);
		surface_alive = true;
		return format;
	}
	void release_image_surface() override
	{
		log.push_back("release surface");
		surface_alive = false;
	}
	bool lock_image_surface(void **bits, int *pitch) override
	{
		log.push_back("lock");
		if (!lock_ok)
			return false;
		*bits = image.data();
		*pitch = MOVIE_PICTURE_WIDTH * gfx_format_bytes(image_format);
		return true;
	}
	void unlock_image_surface() override { log.push_back("unlock"); }
	void draw_tile(const MovieTile &t) override
	{
		log.push_back("draw");
		tiles.push_back(t);
		int bpp = gfx_format_bytes(image_format);
		// The copy to the texture's corner.
		for (int y = 0; y < t.src_h; y++)
			memcpy(&tile_texels[(size_t)y * tile_w * bpp],
			       &image[((size_t)(t.src_y + y) * MOVIE_PICTURE_WIDTH + t.src_x) * bpp], (size_t)t.src_w * bpp);
		// The stretched draw of the texture's corner block.
		for (int y = 0; y < t.h; y++) {
			for (int x = 0; x < t.w; x++) {
				int u = x * t.src_w / t.w, v = y * t.src_h / t.h;
				uint8_t bgra[4];
				gfx_pixels_to_bgra8(image_format, &tile_texels[((size_t)v * tile_w + u) * bpp], bgra, 1);
				uint32_t word;
				memcpy(&word, bgra, 4);
				int px = t.x + x, py = t.y + y;
				if (px >= 0 && py >= 0 && px < sw && py < sh)
					screen[(size_t)py * sw + px] = word;
			}
		}
	}
	void clear_black() override
	{
		log.push_back("clear");
		std::fill(screen.begin(), screen.end(), 0xFF000000u);
	}
	void flip() override
	{
		log.push_back("flip");
		if (clock_now)
			flip_times.push_back(clock_now());
	}
	size_t count(const std::string &what) const
	{
		size_t n = 0;
		for (const std::string &l : log)
			n += l == what;
		return n;
	}
};

// A movie of frames pictures: picture n is one flat colour (b, g, r) = (16n, 8n, 24n).
class FakeSource : public MovieSource {
public:
	int frames = 4;
	int declared = 4; // the count the file claims (0: none)
	int num = 10, den = 1;
	int damaged_at = 0; // 1-based picture that fails, 0 none
	bool open_ok = true;
	int opens = 0, decodes = 0, closes = 0;
	std::string opened_path;
	int current = 0;
	bool open(const char *path) override
	{
		opens++;
		opened_path = path;
		current = 0;
		return open_ok;
	}
	void close() override { closes++; }
	int frame_count() override { return declared; }
	int rate_num() override { return num; }
	int rate_den() override { return den; }
	int current_frame() override { return current; }
	int decode_frame() override
	{
		decodes++;
		if (damaged_at && current + 1 == damaged_at)
			return -1;
		if (current >= frames)
			return 0;
		current++;
		return 1;
	}
	bool copy_frame(void *dst, int pitch, int width, int height, uint32_t format) override
	{
		int bpp = gfx_format_bytes(format);
		uint8_t bgra[4] = {(uint8_t)(current * 16), (uint8_t)(current * 8), (uint8_t)(current * 24), 255};
		for (int y = 0; y < height; y++)
			for (int x = 0; x < width; x++)
				gfx_pixels_from_bgra8(format, bgra, (uint8_t *)dst + (size_t)y * pitch + (size_t)x * bpp, 1);
		return true;
	}
	int audio_rate() override { return 0; }
	int audio_channels() override { return 0; }
	void take_audio(std::vector<int16_t> &) override {}
	const char *error() override { return open_ok ? "damaged" : "cannot open"; }
};
