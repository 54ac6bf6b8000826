#pragma once
// Bitmap manager: every image the game shows lives in one fixed table of
// entries, found by name through a hash and referred to by integer handles.
//
// A file's header is read when its bitmap is first asked for; its pixels are
// read only when the graphics back end locks the bitmap to build a texture, and
// a single image frees them again at the unlock. Animated bitmaps occupy a run
// of slots (the animation, then one slot per frame) and show the frame due by
// the frame-time millisecond total.
//
// Handles: slot + serial x BM_MAX_BITMAPS, -1 for none. The manager resolves a
// handle by its slot alone; the serial lets the texture cache tell a re-used
// slot from the bitmap it uploaded. A handle with BM_INSTANCE_BIT set names an
// animation instance (index + serial x BM_MAX_ANIM_INSTANCES).
#include <cstddef>
#include <cstdint>

// Pixel formats shared by everything that handles pixels.
enum : int {
	BM_FORMAT_NONE = 0,   // the header gave no usable depth
	BM_FORMAT_PAL8 = 1,   // 8-bit indices into 256 RGB triples (768 bytes, red first)
	BM_FORMAT_ALPHA8 = 2, // 8-bit alpha (white with this alpha)
	BM_FORMAT_565 = 3,
	BM_FORMAT_4444 = 4,
	BM_FORMAT_1555 = 5,
	BM_FORMAT_888 = 6,  // bytes blue, green, red
	BM_FORMAT_8888 = 7, // bytes blue, green, red, alpha
	BM_FORMAT_TEXELS = 8, // 16-bit texels already in the texture's own layout
};

// Bitmap types, from the file name's extension.
enum : int {
	BM_TYPE_NONE = 0, // also marks a free slot
	BM_TYPE_PCX = 1,
	BM_TYPE_TGA = 2,
	BM_TYPE_USER = 3, // made in memory; its pixels live in its texture
	BM_TYPE_KAF = 4,
	BM_TYPE_KBM = 5,
	BM_TYPE_M2V = 6,
};

// What an entry stands for.
enum : int {
	BM_SINGLE = 0,
	BM_ANIMATION = 1, // the animated bitmap as a whole
	BM_FRAME = 2,     // one frame, its number of slots behind the animation
};

// How an animation instance plays.
enum : int {
	BM_ANIM_ONCE = 0,
	BM_ANIM_LOOP = 1,
	BM_ANIM_PINGPONG = 2,
};

constexpr int BM_PALETTE_BYTES = 768;

// Image files arrive in user-map packs from other players, so every size they
// claim is checked against these before anything is allocated for it.
constexpr int BM_MAX_FILE_SIDE = 8192;
// Decoded bytes of one file: every frame and every level together.
constexpr size_t BM_MAX_FILE_BYTES = size_t(256) << 20;
// An entry keeps its frame count in a byte.
constexpr int BM_MAX_FRAMES = 255;

constexpr int BM_MAX_BITMAPS = 40000;
constexpr int BM_HASH_CELLS = BM_MAX_BITMAPS + 1;
constexpr int BM_MAX_ANIM_INSTANCES = 3000;
constexpr int BM_INSTANCE_BIT = 1 << 30;
// Serials wrap so that slot + serial x BM_MAX_BITMAPS stays below 2^28.
constexpr int BM_MAX_SERIAL = 268435456 / BM_MAX_BITMAPS;
constexpr int BM_MAX_INSTANCE_SERIAL = 536870912 / BM_MAX_ANIM_INSTANCES;
// A name holds at most 31 characters; longer names are refused.
constexpr int BM_NAME_SIZE = 32;
constexpr int BM_PLACEHOLDER_SIZE = 32;
// The name of every bitmap made in memory.
constexpr const char *BM_USER_NAME = "USERBMAP";

struct BitmapEntry {
	char name[BM_NAME_SIZE]; // empty when free or a frame
	int32_t name_hash;       // -1 when not in the name hash
	int32_t handle;          // -1 when free
	uint16_t file_w, file_h; // as the file gives them
	uint16_t w, h;           // after the texture-resolution reduction
	int32_t pixel_count;     // over the current levels
	int32_t type;
	int32_t anim_kind;
	int32_t format;
	uint8_t levels;      // current (after reduction)
	uint8_t file_levels; // as the header gave
	uint8_t mip_files;   // TGA levels that exist as files (the image counts as one)
	uint8_t frames;      // animation: frame count; frame: its number 1..n
	uint8_t version;     // .kbm version; 1 for other files, 0 for user bitmaps
	uint8_t *pixels;     // all current levels, largest first; null when not loaded
	float rate;          // frames per millisecond
	uint8_t *palette;    // 768 bytes for format 1
	BitmapEntry *next, *prev;
	uint8_t lock_count;  // animations: frame unlocks owed before the pixels go
	uint8_t user_byte;
	int32_t data_size;   // bytes of one frame at full resolution with its levels
	int32_t path_type;
	int32_t resolution;  // reduction applied: 0, 1 or 2
};

// 1, 2, 3 or 4 by format; 1 for any value outside the table.
int bm_bytes_per_pixel(int format);
int bm_bits_per_pixel(int format);
// Formats 4, 5 and 7.
bool bm_format_has_alpha(int format);
// Pixels of levels largest first: each level w x h, then w = max(1, w / 2),
// h = max(1, h / 2).
long long bm_mip_pixel_count(int width, int height, int levels);

// The type by the text after the last '.' (any case); a name without a '.' is
// BM_TYPE_USER when it is "USERBMAP" (any case), else 0.
int bm_get_type(const char *name);
// Rotate-and-xor hash of the lower-cased name, never negative; -1 for null.
int bm_hash_name(const char *name);

// Allocates the tables (once) and registers bm_close with the exit handlers.
// On a dedicated server no file is ever read: every load makes an empty
// 32 x 32 bitmap under the asked name.
void bm_init(bool dedicated = false);
// Frees every used entry's pixels, releases it, then frees the tables.
void bm_close();

// The bitmap of that name, loaded when new; never -1: a missing or unreadable
// TGA, .kaf, .kbm or .m2v gives the 32 x 32 grid placeholder under the asked
// name. A TGA for which a .kbm of the same name exists loads that .kbm.
// path_type -1 searches every path type; allow_mips 0 turns mipmap building off
// for this load.
int bm_load(const char *name, int path_type = -1, int allow_mips = 1);
// The bitmap's handle with its frame count and ceil(frames per second) (1 and
// 0 for a single image).
int bm_load_animation(const char *name, int *frames, int *fps, int path_type);
// The same searching every path type, but an animation gives its first frame.
int bm_load_animation_first(const char *name, int *frames, int *fps);
// For an animation (or its first frame): frames, fps and the animation's
// handle; else 1, 0 and the handle given.
int bm_get_anim_info(int handle, int *frames, int *fps);
// Frame count and, when seconds is not null, the play time (1 and 1.0 for a
// single image).
int bm_get_anim_frames(int handle, float *seconds);
// The handle of a loaded bitmap of that name (any case), or -1.
int bm_find(const char *name);
// The name a loaded bitmap was loaded under (an animation's for its frames and
// instances); null for a handle that names no bitmap and for one made in
// memory (bm_create).
const char *bm_get_filename(int handle);
// True when the file's header can be read and names a pixel format.
bool bm_get_header(const char *name, int *width, int *height);
// A bitmap made in memory named "USERBMAP": one level, no pixels (they live in
// its texture, reached through gr_lock), not in the name hash.
int bm_create(int format, int width, int height);
// Gives the slot (or the instance) back; free its pixels first.
void bm_release(int handle);

// Loads the pixels of the frame to show now (for every type but user bitmaps)
// and returns its format; 0 when loading failed.
int bm_lock(int handle, uint8_t **pixels, uint8_t **palette);
void bm_unlock(int handle);
// A single image frees its pixels; an animation owes one unlock per frame
// before its shared block goes, unless forced.
void bm_free_pixels(int handle, bool force);

// Of the frame to show now; 0 x 0 when none.
void bm_get_size(int handle, int *width, int *height);
void bm_get_info(int handle, int *width, int *height, int *pixel_count, int *levels);
int bm_get_format(int handle);
bool bm_has_alpha(int handle);
// The entry (for a frame or an instance, its animation's); null for a handle
// that names nothing.
BitmapEntry *bm_get_entry(int handle);
int bm_get_user_byte(int handle);
void bm_set_user_byte(int handle, int value);
// Slot of the frame to show now, -1 for none (an ended instance).
int bm_get_current_frame_slot(int handle);
// The handle held by a slot (-1 when free or out of range).
int bm_get_slot_handle(int slot);

int bm_get_make_mips();
void bm_set_make_mips(int on);
// 0 full, 1 half, 2 quarter; applied to every used entry.
void bm_set_texture_resolution(int level);
int bm_get_texture_resolution();

// Zeroes every section of a user bitmap's texture.
void bm_clear_bitmap(int handle);
// An instance of an animation that starts counting at its first query; rate =
// speed x the animation's rate. A handle that is no animation is given back.
// -1 when every instance is taken.
int bm_start_anim_instance(int handle, float speed, int start_frame, int mode);
// Frame slot by time: slot + 1 + frame for a run of frames slots, -1 when a
// played-once animation has ended.
int bm_anim_frame_at_time(int slot, int start, float rate, int mode);

// Level loads keep the textures that exist when they start and turn mipmap
// building on; level unloads release the textures made since and turn it off.
void bm_level_textures_begin();
void bm_level_textures_end();

// Smaller accessors.
int bm_get_resolution(int handle);
int bm_get_data_size(int handle); // -1 for none
int bm_get_bitmap_type(int handle); // 0 for none
// Type 3 under a name other than "USERBMAP"; for -1 whether any was made.
bool bm_is_placeholder(int handle);
// Pixels, palette and format without loading anything.
int bm_get_pixels(int handle, uint8_t **pixels, uint8_t **palette);
// Bytes of every frame at the given byte depth.
long long bm_get_memory(int handle, int bytes_per_pixel);
// A PCX's pixels into the caller's buffer; a file that cannot be read is fatal.
void bm_read_pcx(const char *name, uint8_t *pixels, size_t capacity, uint8_t *palette);
void bm_hold(int handle);
void bm_release_hold(int handle);

// Counts for tests and the console.
int bm_used_count();
// The 32 x 32 grid of format 6 that every placeholder shows: its pixels, from
// which its texture is filled when first drawn.
const uint8_t *bm_placeholder_pixels();
