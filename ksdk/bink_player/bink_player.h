#pragma once
// Movie playback: a movie plays full screen and the call blocks until it ends
// or the player presses Esc. The game does nothing else meanwhile.
//
// Each movie picture is decoded as 640 x 480 into an off-screen image surface
// in a 16-bit layout that suits the device's opaque textures. The picture is
// then cut into tiles no larger than the device's largest texture (and never
// above 256 x 256); each tile is copied into the texture of one tile bitmap
// and drawn stretched onto its share of the screen. Pictures are shown at the
// movie's own frame rate; its sound goes to the sound library as it is
// decoded.
//
// The player reaches the graphics, the movie file and the clock through three
// small interfaces, so that tests can play a movie against fakes:
// MovieScreen (the graphics front end and device), MovieSource (the decoder)
// and MovieClock (time, waiting, the window's messages and the key queue).
#include <cstdint>
#include <memory>
#include <vector>

// The size every picture is decoded to.
constexpr int MOVIE_PICTURE_WIDTH = 640;
constexpr int MOVIE_PICTURE_HEIGHT = 480;
// Largest tile side, whatever the device offers.
constexpr int MOVIE_MAX_TILE = 256;

// ---- tiles ----

struct MovieTileGrid {
	int tile_w, tile_h; // size of the tile bitmap
	int cols, rows;     // tiles across and down the picture
};

// tile side = min(device maximum, 256) on each axis (a maximum below 1 counts
// as 256); cols = ceil(640 / tile_w), rows = ceil(480 / tile_h).
MovieTileGrid movie_tile_grid(int max_texture_w, int max_texture_h);

struct MovieTile {
	int src_x, src_y, src_w, src_h; // the block of the picture
	int x, y, w, h;                 // where it lands on the screen
};

// The tile in row `row` and column `col`. Its picture block starts at
// (col x tile_w, row x tile_h) and is at most the tile size, cut at the
// picture's edge. Its screen size is the block's size scaled by screen size /
// picture size, rounded down; it lies after the tiles before it in its row and
// column, each a whole tile's scaled size (so on a screen that is no whole
// multiple of the picture the last tiles may stop a few pixels short of the
// edge).
MovieTile movie_tile(const MovieTileGrid &grid, int row, int col, int screen_w, int screen_h);

// ---- formats ----

struct MovieFormats {
	uint32_t image_format;  // the image surface's layout (a GfxFormat), which the decoder writes
	int tile_bitmap_format; // the tile bitmap's pixel format (BM_FORMAT_*)
};

// By the device's opaque texture format: R5G6B5 -> R5G6B5 and 565 bitmaps;
// A1R5G5B5 -> A1R5G5B5 and 1555; X1R5G5B5 -> X1R5G5B5 and 1555; any other ->
// A4R4G4B4 and 4444.
MovieFormats movie_formats_for(uint32_t opaque_texture_format);

// ---- what the player uses ----

// The graphics: the front end's screen and drawing, the bitmap manager's
// tile bitmap and the device's image surface.
class MovieScreen {
public:
	virtual ~MovieScreen() = default;
	// The graphics run on the device back end and the window exists.
	virtual bool can_play() = 0;
	virtual int screen_width() = 0;
	virtual int screen_height() = 0;
	// The device's largest texture.
	virtual int max_texture_width() = 0;
	virtual int max_texture_height() = 0;
	// The device's texture format for opaque bitmaps (a GfxFormat).
	virtual uint32_t opaque_texture_format() = 0;
	// The tile bitmap: a user bitmap of that size and bitmap pixel format.
	// False when it cannot be made.
	virtual bool create_tile_bitmap(int width, int height, int bitmap_format) = 0;
	virtual void release_tile_bitmap() = 0;
	// The off-screen image surface the pictures are written into, in format
	// or in the format the tile bitmap's texture has (one copy needs one
	// format on both sides). Returns the format made, 0 when none could be.
	virtual uint32_t create_image_surface(int width, int height, uint32_t format) = 0;
	virtual void release_image_surface() = 0;
	// The whole image surface for writing; false when it cannot be locked.
	virtual bool lock_image_surface(void **bits, int *pitch) = 0;
	virtual void unlock_image_surface() = 0;
	// Copies the tile's picture block from the image surface to the top-left
	// corner of the tile bitmap's texture, draws that block of the tile bitmap
	// stretched onto the tile's screen rectangle in the plain bitmap mode, and
	// flushes the drawing batch.
	virtual void draw_tile(const MovieTile &tile) = 0;
	// Resets the clip rectangle and clears the screen to black (0, 0, 0, 255).
	virtual void clear_black() = 0;
	// Presents the frame.
	virtual void flip() = 0;
};

// The movie file.
class MovieSource {
public:
	virtual ~MovieSource() = default;
	// Opens the file at path (a host path); false when it cannot (error()
	// says why).
	virtual bool open(const char *path) = 0;
	virtual void close() = 0;
	// Pictures in the movie; 0 when the file does not say (it then ends with
	// its last picture).
	virtual int frame_count() = 0;
	// Frames per second as a fraction.
	virtual int rate_num() = 0;
	virtual int rate_den() = 0;
	// Pictures decoded so far: the number of the picture decoded last.
	virtual int current_frame() = 0;
	// Decodes the next picture: 1 decoded, 0 no more pictures, -1 damaged.
	virtual int decode_frame() = 0;
	// Writes the picture decoded last, scaled to width x height, in format (a
	// GfxFormat) at dst with rows pitch bytes apart. False when it cannot.
	virtual bool copy_frame(void *dst, int pitch, int width, int height, uint32_t format) = 0;
	// The sound: rate 0 when the movie plays without sound.
	virtual int audio_rate() = 0;
	virtual int audio_channels() = 0;
	// Moves the sound decoded so far (interleaved 16-bit) to the end of out.
	virtual void take_audio(std::vector<int16_t> &out) = 0;
	virtual const char *error() = 0;
};

// The movie decoder over the platform's movie files.
std::unique_ptr<MovieSource> movie_file_source();

// Time, waiting and input while a movie plays.
struct MovieClock {
	uint64_t (*now_us)();  // a monotonic clock in microseconds
	void (*sleep_ms)(int ms);
	void (*poll)();        // reads the window's waiting messages
	int (*inkey)();        // the next queued key code, 0 when none
};
// The machine's clock, the window's messages and the keyboard's queue.
const MovieClock &movie_real_clock();

// How a play ended (movie_play_with's answer).
enum MoviePlayResult {
	MOVIE_NO_GRAPHICS,     // not the device back end, or no window: nothing played
	MOVIE_NO_TILE_BITMAP,  // the tile bitmap could not be made
	MOVIE_NO_IMAGE_SURFACE,
	MOVIE_NOT_FOUND,       // no path type holds the file
	MOVIE_CANNOT_OPEN,     // found, but it cannot be opened (also after the disc prompt)
	MOVIE_ENDED,           // the last picture was shown
	MOVIE_ESCAPED,         // Esc ended it
	MOVIE_DAMAGED,         // a picture could not be decoded; the movie stopped there
};

// When a movie that was found cannot be opened, this is asked to get the
// game's second disc in (the game installs its disc prompt). True when the
// disc is in now, and the file is looked up and opened once more; false when
// there is no disc to wait for, and the movie is not played. Null: no disc.
using MovieDiscWait = bool (*)();
void movie_set_disc_wait(MovieDiscWait wait);

// Plays the movie found by name in any path type, full screen, until it ends
// or Esc is pressed. Returns at once when the graphics are not the device
// back end or there is no window, when the tile bitmap or image surface
// cannot be made, or when the file is found nowhere.
void movie_play(const char *name);
// The same through the given parts.
MoviePlayResult movie_play_with(const char *name, MovieScreen &screen, MovieSource &source, const MovieClock &clock);

// The screen movie_play draws on: the graphics front end's.
MovieScreen &movie_default_screen();
