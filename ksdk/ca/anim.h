#pragma once
// Skeletal animations: a pool of named slots, each file loaded whole on first
// need and evaluated in place. A file holds, per bone of a skeleton, a weight,
// a rotation track and a translation track, plus optional morph keys that move
// single vertices of the skin.
//
// Time is in ticks, 4800 a second (160 per 1/30 s frame).
//
// Layout (little-endian, offsets from the start of the file): 4 version (above
// 7 the morph keys are compressed), 16 start, 20 end, 28 morph vertex count,
// 32 morph key count, 36 ease-in, 40 ease-out, 44 root rotation and 60 root
// translation (unused), 72 morph vertex list offset, 76 morph key offset, 80
// one track offset per bone. A track: float weight, i16 rotation key count, i16
// translation key count, 16-byte rotation keys {int time, four i16 / 16383,
// i8 ease-to, i8 ease-from / 127, 2 spare}, 40-byte translation keys {int time,
// value, incoming and outgoing Bezier control points}.
//
// Files come from mods and map packs: every offset and count is checked
// against the file before it is followed. A file whose header or morph keys do
// not fit is not loaded (its slot stays without data); a bone whose track does
// not fit is not driven (weight 0, identity rotation, no translation).
#include <cstdint>

#include "ksdk/math/quaternion.h"
#include "ksdk/math/vector.h"

constexpr int ANIM_MAX = 800;
constexpr int ANIM_NAME_SIZE = 64;
constexpr int ANIM_TICKS_PER_SECOND = 4800;
constexpr int ANIM_MAX_TRIGGERS = 2;
constexpr int ANIM_TRIGGER_NAME_SIZE = 16;
constexpr int ANIM_HEADER_SIZE = 80;
constexpr int ANIM_ROTATION_KEY_SIZE = 16;
constexpr int ANIM_TRANSLATION_KEY_SIZE = 40;
// A bone weight below this counts as 0.
constexpr float ANIM_MIN_WEIGHT = 0.00001f;

struct AnimTrigger {
	char name[ANIM_TRIGGER_NAME_SIZE]; // empty: a free trigger
	int time;                          // ticks
};

struct SkeletalAnim {
	char name[ANIM_NAME_SIZE]; // as first registered; empty: a free slot
	AnimTrigger triggers[ANIM_MAX_TRIGGERS];
	int data_size;
	int owned; // 1: the pool allocated the block and frees it
	int ref_count;
	uint8_t *data;
};

// All slots free (start-up); blocks the pool owns are freed first.
void anim_pool_init();
// Frees every owned block and frees those slots (shutdown).
void anim_pool_free_all();

// The slot whose name matches (any case, everything from the last '.'
// ignored on both sides), else the first free slot prepared under this name;
// -1 when every slot is taken or the name does not fit.
int anim_find_or_create(const char *name);
// How base characters register an animation.
int anim_add_use(const char *name);
// Loads name's file (its name without extension, plus .bca) into its slot:
// into block when given (at most block_size bytes; the pool never frees it),
// else into a block of its own. The file's size, or 0 when the slot already
// has data or the file is missing, too large for the block or malformed.
int anim_load(const char *name, void *block = nullptr, int block_size = 0);
// The slot's data, loading the file first when there is none; null when it
// cannot be loaded.
const uint8_t *anim_get_data(int slot);
SkeletalAnim *anim_get(int slot);

void anim_ref(int slot);
void anim_unref(int slot); // never below 0
// With release set: frees an owned block and frees the slot.
void anim_release(int slot, bool release);

int anim_start_time(int slot);
int anim_end_time(int slot);
bool anim_has_morph(int slot);

// How much the animation drives the bone at time t: the track's weight, eased
// in and out at the ends of one-shot animations, never above the weight.
float anim_bone_weight(int slot, int bone, int t, bool looping);
// The bone's rotation at t: between keys, the spherical blend of the two
// compressed keys by an eased fraction.
void anim_eval_rotation(int slot, int bone, int t, Quaternion *out);
// The bone's translation at t, on the cubic Bezier between the keys.
void anim_eval_translation(int slot, int bone, int t, Vector3 *out);
// The three above at once, finding the track once: the weight, and when it is
// above 0 the rotation and translation. False (weight 0) when the bone is not
// driven.
bool anim_eval_bone(int slot, int bone, int t, bool looping, float *weight, Quaternion *rotation,
		    Vector3 *translation);
// Writes the morphed positions at t into positions (position_count of them).
// With a map (map_count entries), the file's morph vertex numbers go through
// it, and negative entries are vertices the caller does not hold. Numbers
// outside the map or the positions write nothing.
void anim_eval_morph(int slot, Vector3 *positions, int position_count, int t, const int16_t *map, int map_count);

// u eased: even acceleration over the first part a, constant speed, even
// deceleration over the last part b (a + b above 1 scaled down to 1).
float anim_ease(float u, float a, float b);
