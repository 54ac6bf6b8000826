/*
 * Plays a movie full screen and blocks until it is over. movie_play_with prepares the screen side
 * first, a tile bitmap and then an image surface, and play_located finds and opens the file and
 * runs the timing loop. For each picture that falls due, movie_play_frame decodes it, passes its
 * sound on, writes it into the image surface and draws it tile by tile through the one tile
 * bitmap. The format the image surface was really made in travels down to the decoder, so both
 * agree on the pixel layout. Whatever way play_located ends, control returns to movie_play_with,
 * which frees the bitmap and the surface.
 */
#include "ksdk/bink_player/bink_player.h"

#include <algorithm>
#include <string>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/directx/gr_direct3d_texture.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/os.h"
#include "ksdk/sound/sound.h"
#include "platform/plat_device.h"
#include "platform/plat_fs.h"
#include "platform/plat_movie.h"
#include "platform/plat_time.h"

// ---- tiles and formats ----

MovieTileGrid movie_tile_grid(int max_texture_w, int max_texture_h)
{
	MovieTileGrid g;
	g.tile_w = max_texture_w < 1 ? MOVIE_MAX_TILE : std::min(max_texture_w, MOVIE_MAX_TILE);
	g.tile_h = max_texture_h < 1 ? MOVIE_MAX_TILE : std::min(max_texture_h, MOVIE_MAX_TILE);
	// Rounded up, so a partly filled tile covers the rest: with 256 x 256 tiles, (640 + 255) / 256
	// = 3 columns and (480 + 255) / 256 = 2 rows.
	g.cols = (MOVIE_PICTURE_WIDTH + g.tile_w - 1) / g.tile_w;
	g.rows = (MOVIE_PICTURE_HEIGHT + g.tile_h - 1) / g.tile_h;
	return g;
}

MovieTile movie_tile(const MovieTileGrid &grid, int row, int col, int screen_w, int screen_h)
{
	MovieTile t;
	t.src_x = col * grid.tile_w;
	t.src_y = row * grid.tile_h;
	// The last column and row are cut short: with 256-pixel tiles, column 2 starts at 512 and is
	// 128 wide, and row 1 starts at 256 and is 224 high.
	t.src_w = std::min(grid.tile_w, MOVIE_PICTURE_WIDTH - t.src_x);
	t.src_h = std::min(grid.tile_h, MOVIE_PICTURE_HEIGHT - t.src_y);
	// Each tile's screen size is its block scaled by screen size / picture
	// size, rounded down, and the tiles follow one another by those sizes.
	auto sx = [&](int v) { return (int)((int64_t)screen_w * v / MOVIE_PICTURE_WIDTH); };
	auto sy = [&](int v) { return (int)((int64_t)screen_h * v / MOVIE_PICTURE_HEIGHT); };
	// The position is a multiple of the rounded whole-tile size, so neighbours meet without gaps.
	// On a 1024-wide screen a 256 tile scales to 409 (from 409.6), so column 2 starts at 818; its
	// 128-wide block scales to 204 and ends at 1022.
	t.x = col * sx(grid.tile_w);
	t.y = row * sy(grid.tile_h);
	t.w = sx(t.src_w);
	t.h = sy(t.src_h);
	return t;
}

MovieFormats movie_formats_for(uint32_t opaque_texture_format)
{
	switch (opaque_texture_format) {
	case GFX_FMT_R5G6B5:
		return {GFX_FMT_R5G6B5, BM_FORMAT_565};
	case GFX_FMT_A1R5G5B5:
		return {GFX_FMT_A1R5G5B5, BM_FORMAT_1555};
	case GFX_FMT_X1R5G5B5:
		return {GFX_FMT_X1R5G5B5, BM_FORMAT_1555};
	default:
		return {GFX_FMT_A4R4G4B4, BM_FORMAT_4444};
	}
}

// ---- the movie file ----

namespace {

// Forwards to a PlatMovie that exists only between a successful open and close. Without one the
// getters answer with neutral values: no pictures, no sound, and a rate of 0/1, which play_located
// refuses as no frame rate.
class FileSource final : public MovieSource {
public:
	bool open(const char *path) override
	{
		movie_ = PlatMovie::open(path, &error_);
		return movie_ != nullptr;
	}
	void close() override { movie_.reset(); }
	int frame_count() override { return movie_ ? movie_->info().frame_count : 0; }
	int rate_num() override { return movie_ ? movie_->info().rate_num : 0; }
	int rate_den() override { return movie_ ? movie_->info().rate_den : 1; }
	int current_frame() override { return movie_ ? movie_->frames_decoded() : 0; }
	int decode_frame() override
	{
		if (!movie_)
			return -1;
		// The decoder's message is copied into error_ on failure, so error() can still give it
		// after close has destroyed the movie.
		int r = movie_->decode_next();
		if (r < 0)
			error_ = movie_->error();
		return r;
	}
	bool copy_frame(void *dst, int pitch, int width, int height, uint32_t format) override
	{
		return movie_ && movie_->copy_picture(dst, pitch, width, height, format);
	}
	int audio_rate() override { return movie_ ? movie_->info().audio_rate : 0; }
	int audio_channels() override { return movie_ ? movie_->info().audio_channels : 0; }
	void take_audio(std::vector<int16_t> &out) override
	{
		if (movie_)
			movie_->take_audio(out);
	}
	const char *error() override { return error_.c_str(); }

private:
	std::unique_ptr<PlatMovie> movie_;
	std::string error_;
};

// The graphics front end's screen: the tile bitmap from the bitmap manager,
// its texture from the back end's texture cache, the image surface from the
// device.
class GraphicsScreen final : public MovieScreen {
public:
	bool can_play() override
	{
		return gr_screen.mode == GR_API_DIRECT3D && gr_d3d.device && gr_d3d.window;
	}
	int screen_width() override { return gr_screen.max_w; }
	int screen_height() override { return gr_screen.max_h; }
	int max_texture_width() override { return gr_screen.max_tex_w; }
	int max_texture_height() override { return gr_screen.max_tex_h; }
	uint32_t opaque_texture_format() override
	{
		// A negative format means none here; it is turned into 0 rather than cast to a huge
		// unsigned value.
		return gr_d3d.non_alpha_format < 0 ? 0u : (uint32_t)gr_d3d.non_alpha_format;
	}
	bool create_tile_bitmap(int width, int height, int bitmap_format) override
	{
		tile_ = bm_create(bitmap_format, width, height);
		return tile_ >= 0;
	}
	void release_tile_bitmap() override
	{
		// Handle 0 is valid, so -1 marks "no bitmap". Resetting to it makes a second release do
		// nothing.
		if (tile_ >= 0)
			bm_release(tile_);
		tile_ = -1;
	}
	uint32_t create_image_surface(int width, int height, uint32_t format) override
	{
		// The copy into the tile's texture needs one format on both sides.
		GfxSurfaceDesc desc{};
		// Needs the tile bitmap to exist already, because its texture decides the format. Without
		// a texture, or when its format has no byte size, the requested format stands.
		GfxTexture *texture = tile_ >= 0 ? gr_direct3d_get_texture(tile_) : nullptr;
		if (texture && texture->level_desc(0, &desc) == GFX_OK && gfx_format_bytes(desc.format) > 0)
			format = desc.format;
		if (!gr_d3d.device ||
		    gr_d3d.device->create_image_surface((uint32_t)width, (uint32_t)height, format, &image_) != GFX_OK)
			return 0;
		return format;
	}
	void release_image_surface() override { image_.reset(); }
	bool lock_image_surface(void **bits, int *pitch) override
	{
		GfxLockedRect locked{};
		if (!image_ || image_->lock_rect(&locked, nullptr, 0) != GFX_OK)
			return false;
		*bits = locked.bits;
		*pitch = locked.pitch;
		return true;
	}
	void unlock_image_surface() override
	{
		if (image_)
			image_->unlock_rect();
	}
	void draw_tile(const MovieTile &t) override
	{
		GfxTexture *texture = gr_direct3d_get_texture(tile_);
		GfxSurface *level = nullptr;
		if (!texture || !image_ || !gr_d3d.device || texture->surface_level(0, &level) != GFX_OK)
			return;
		// The rectangle's right and bottom are start plus size: a 128 x 224 block at (512, 256)
		// gives (512, 256, 640, 480).
		const GfxRect block = {t.src_x, t.src_y, t.src_x + t.src_w, t.src_y + t.src_h};
		const GfxPoint corner = {0, 0};
		if (gr_d3d.device->copy_rects(image_.get(), &block, 1, level, &corner) != GFX_OK)
			return;
		// The block was copied to the texture's corner, so it is drawn from (0, 0) and not from
		// its place in the picture. Using src_w and src_h keeps leftovers of a larger earlier tile
		// out of a cut edge tile.
		gr_bitmap_ex(tile_, t.x, t.y, t.w, t.h, 0, 0, t.src_w, t.src_h, false, false, gr_mode_bitmap);
		// The next tile overwrites the texture: this one is drawn first.
		gr_direct3d_flush();
	}
	void clear_black() override
	{
		gr_reset_clip();
		gr_set_color(0, 0, 0, 255);
		gr_clear();
	}
	void flip() override { gr_flip(); }

private:
	int tile_ = -1;
	std::unique_ptr<GfxSurface> image_;
};

void key_queue_poll()
{
	os_poll();
}

// The entries follow the field order of MovieClock: now_us, sleep_ms, poll, inkey.
const MovieClock real_clock = {plat_time_us, os_sleep, key_queue_poll, key_inkey};

MovieDiscWait disc_wait = nullptr;

// When picture `index` (0 for the first) is due, in microseconds after the
// first one.
uint64_t due_after_us(int index, int rate_num, int rate_den)
{
	// Floating point keeps the product from overflowing; in 32-bit integers index x 1000000 would
	// already overflow at picture 2148. At 30000/1001 pictures a second, picture 1 is due after
	// 33366 us and picture 30 after 1001000 us. rate_num must not be 0, which play_located checks
	// before the loop.
	return (uint64_t)((long double)index * 1000000.0L * rate_den / rate_num);
}

// Hands over the sound gathered by the latest decode. The buffer belongs to the caller and is
// reused from picture to picture.
void pass_sound_on(MovieSource &source, std::vector<int16_t> &buffer)
{
	int channels = source.audio_channels();
	if (source.audio_rate() <= 0 || channels <= 0)
		return;
	// take_audio appends, so without clearing, the sound of earlier pictures would be queued
	// again.
	buffer.clear();
	source.take_audio(buffer);
	// A sound frame is one sample for each channel: 4410 samples in stereo are 2205 frames.
	int frames = (int)(buffer.size() / (size_t)channels);
	if (frames > 0)
		snd_movie_queue(buffer.data(), frames);
}

// One picture: decode, write it into the image surface, draw its tiles and
// flip. 0 while the movie goes on, 1 once it is over, -1 when it is damaged.
int movie_play_frame(const char *name, MovieScreen &screen, MovieSource &source, uint32_t image_format,
		     const MovieTileGrid &grid, std::vector<int16_t> &sound)
{
	int r = source.decode_frame();
	// Done before r is looked at, so sound that came with the final or a failing decode is still
	// queued.
	pass_sound_on(source, sound);
	if (r < 0) {
		console_printf("Movie %s stopped: %s\n", name, source.error());
		return -1;
	}
	if (r == 0)
		return 1;
	void *bits = nullptr;
	int pitch = 0;
	if (!screen.lock_image_surface(&bits, &pitch))
		console_fatal_error("ksdk/bink_player/bink_player", 157, "Couldn't lock temp surface while playing movie!");
	bool copied = source.copy_frame(bits, pitch, MOVIE_PICTURE_WIDTH, MOVIE_PICTURE_HEIGHT, image_format);
	screen.unlock_image_surface();
	// A picture that could not be copied is skipped: no flip takes place, the screen keeps the one
	// before, and the movie goes on.
	if (copied) {
		int sw = screen.screen_width(), sh = screen.screen_height();
		for (int row = 0; row < grid.rows; row++)
			for (int col = 0; col < grid.cols; col++)
				screen.draw_tile(movie_tile(grid, row, col, sw, sh));
		screen.flip();
	}
	int count = source.frame_count();
	// With a known count the movie is over as soon as its last picture has been handled: with 100
	// pictures, the 100th decode already returns 1. With a count of 0 only decode_frame returning
	// 0 ends it.
	return count > 0 && source.current_frame() >= count ? 1 : 0;
}

// Movies play from loose files only (here or on the disc), not from packs. A
// path on the disc keeps the spelling it was asked by, so it is matched to
// the disc's own spelling first.
bool open_found(const FileHandle &h, MovieSource &source)
{
	// Refused before the source is touched, so source.error() says nothing about this case;
	// play_located words its own message for it.
	if (h.pack_entry)
		return false;
	std::string real;
	return source.open(plat_fs_resolve(h.path, real, false) ? real.c_str() : h.path);
}

// Looks the name up afresh, since the disc that just went in can change where the file is found.
bool open_located(const char *name, MovieSource &source)
{
	FileHandle h;
	return file_locate(&h, name, PATH_TYPE_SEARCH_ALL) && open_found(h, source);
}

MoviePlayResult play_located(const char *name, MovieScreen &screen, MovieSource &source, const MovieClock &clock,
			     uint32_t image_format, const MovieTileGrid &grid)
{
	FileHandle h;
	if (!name || !file_locate(&h, name, PATH_TYPE_SEARCH_ALL))
		return MOVIE_NOT_FOUND;
	bool opened = open_found(h, source);
	// The file may lie on the second disc; once it is in, one more try. A
	// file that still cannot be opened is not played (no endless prompt).
	if (!opened && disc_wait && disc_wait())
		opened = open_located(name, source);
	if (!opened) {
		console_printf("Cannot play movie %s: %s\n", name,
			       h.pack_entry ? "movies play only from loose files" : source.error());
		return MOVIE_CANNOT_OPEN;
	}
	int rate_num = source.rate_num(), rate_den = source.rate_den();
	if (rate_num <= 0 || rate_den <= 0) {
		console_printf("Cannot play movie %s: it has no frame rate\n", name);
		source.close();
		return MOVIE_CANNOT_OPEN;
	}
	// The same test as in pass_sound_on, so sound is queued only after snd_movie_start has run.
	bool sound = source.audio_rate() > 0 && source.audio_channels() > 0;
	if (sound)
		snd_movie_start(source.audio_rate(), source.audio_channels());

	// Both buffers black before the first picture.
	for (int i = 0; i < 2; i++) {
		screen.clear_black();
		screen.flip();
	}

	std::vector<int16_t> sound_buffer;
	MoviePlayResult result = MOVIE_ENDED;
	// Taken after the black flips, so the time they needed does not count against the first
	// picture.
	const uint64_t start = clock.now_us();
	for (int shown = 0;;) {
		clock.poll();
		// One key is taken on each pass, and keys other than Esc are dropped.
		if (clock.inkey() == KEY_ESC) {
			result = MOVIE_ESCAPED;
			break;
		}
		// Counted from the fixed start and not from the previous picture, so delays and rounding
		// do not add up. No picture is dropped: when playback is late, the next ones follow
		// without a wait until it has caught up.
		uint64_t due = start + due_after_us(shown, rate_num, rate_den);
		uint64_t now = clock.now_us();
		if (now < due) {
			// Short sleeps keep Esc answered while a slow movie waits.
			uint64_t ms = (due - now + 999) / 1000;
			// The wait was rounded up to whole milliseconds, so 300 us left sleeps 1 ms instead of
			// spinning on 0. A wait of 33366 us gives 34, cut to 10, and the loop then polls and
			// checks again.
			clock.sleep_ms((int)std::min<uint64_t>(ms, 10));
			continue;
		}
		int r = movie_play_frame(name, screen, source, image_format, grid, sound_buffer);
		shown++;
		if (r != 0) {
			result = r > 0 ? MOVIE_ENDED : MOVIE_DAMAGED;
			break;
		}
	}
	if (sound)
		snd_movie_stop();
	source.close();
	return result;
}

} // namespace

std::unique_ptr<MovieSource> movie_file_source()
{
	return std::make_unique<FileSource>();
}

const MovieClock &movie_real_clock()
{
	return real_clock;
}

void movie_set_disc_wait(MovieDiscWait wait)
{
	// Replaces the earlier callback; null switches the second try off.
	disc_wait = wait;
}

MovieScreen &movie_default_screen()
{
	// Built on the first call and shared by all later ones, so each play must release its bitmap
	// and surface before the next begins.
	static GraphicsScreen screen;
	return screen;
}

MoviePlayResult movie_play_with(const char *name, MovieScreen &screen, MovieSource &source, const MovieClock &clock)
{
	if (!screen.can_play())
		return MOVIE_NO_GRAPHICS;
	MovieFormats formats = movie_formats_for(screen.opaque_texture_format());
	MovieTileGrid grid = movie_tile_grid(screen.max_texture_width(), screen.max_texture_height());
	if (!screen.create_tile_bitmap(grid.tile_w, grid.tile_h, formats.tile_bitmap_format))
		return MOVIE_NO_TILE_BITMAP;
	// Must follow create_tile_bitmap, whose texture may override the requested format. From here
	// on only the returned format counts.
	uint32_t image_format =
		screen.create_image_surface(MOVIE_PICTURE_WIDTH, MOVIE_PICTURE_HEIGHT, formats.image_format);
	if (!image_format) {
		screen.release_tile_bitmap();
		return MOVIE_NO_IMAGE_SURFACE;
	}
	MoviePlayResult result = play_located(name, screen, source, clock, image_format, grid);
	screen.release_tile_bitmap();
	screen.release_image_surface();
	return result;
}

void movie_play(const char *name)
{
	std::unique_ptr<MovieSource> source = movie_file_source();
	// The result is dropped, so callers who need to know how the play ended use movie_play_with.
	movie_play_with(name, movie_default_screen(), *source, movie_real_clock());
}
