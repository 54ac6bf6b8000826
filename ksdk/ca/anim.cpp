/*
 * Keeps a fixed pool of named animation slots and turns a slot number and a time into bone
 * weights, rotations and translations, or into morphed vertex positions. Registering a name only
 * claims a slot; the file is read when something first asks for its data, so an evaluation call
 * can end in disk access. Header and morph ranges are checked once at load, while each bone's
 * track is checked when it is looked up. Evaluation then reads the keys straight out of the file
 * block, so the block must stay in place until its slot is released.
 */
#include "ksdk/ca/anim.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "ksdk/kfile/kfile.h"

namespace {

// Header offsets.
constexpr int H_VERSION = 4;
constexpr int H_START = 16;
constexpr int H_END = 20;
constexpr int H_MORPH_VERTICES = 28;
constexpr int H_MORPH_KEYS = 32;
constexpr int H_EASE_IN = 36;
constexpr int H_EASE_OUT = 40;
constexpr int H_MORPH_LIST = 72;
constexpr int H_MORPH_DATA = 76;
// Above this version the morph keys are compressed to bytes.
constexpr int MORPH_COMPRESSED_AFTER = 7;

// The index into this array is the handle callers hold. An empty name marks a free slot, so code
// that frees a slot has to empty the name as well as drop the data.
SkeletalAnim slots[ANIM_MAX];

// Copies the bytes out because offsets taken from a file need not be aligned for T. It does no
// range check: callers must have proved that sizeof(T) bytes are there.
template <typename T> T rd(const uint8_t *p)
{
	T v;
	std::memcpy(&v, p, sizeof v);
	return v;
}

int hdr(const SkeletalAnim &a, int at)
{
	return rd<int32_t>(a.data + at);
}

// The length of name without its extension (from the last '.').
size_t stem_length(const char *name)
{
	const char *dot = std::strrchr(name, '.');
	return dot ? size_t(dot - name) : std::strlen(name);
}

// Lengths are compared first, so "walk" does not match "walk2", while "Walk.bca" and "walk" do
// match. The casts keep negative char values out of tolower, for which they are undefined.
bool same_stem(const char *a, const char *b)
{
	const size_t n = stem_length(a);
	if (n != stem_length(b))
		return false;
	for (size_t i = 0; i < n; i++)
		if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
			return false;
	return true;
}

SkeletalAnim *slot_of(int slot)
{
	return slot >= 0 && slot < ANIM_MAX ? &slots[slot] : nullptr;
}

// Drops the data pointer without freeing it, so an owned block must go through free_block first.
// The name is left alone.
void clear(SkeletalAnim &a)
{
	std::memset(a.triggers, 0, sizeof a.triggers);
	a.data_size = 0;
	a.owned = 0;
	a.ref_count = 0;
	a.data = nullptr;
}

// A block supplied by the caller of anim_load has owned 0 and is only forgotten here, never
// deleted.
void free_block(SkeletalAnim &a)
{
	if (a.owned)
		delete[] a.data;
	a.data = nullptr;
	a.owned = 0;
	a.data_size = 0;
}

// Whether [at, at + bytes) lies inside the block.
bool inside(int64_t at, int64_t bytes, int size)
{
	// The 64-bit sum matters: an offset near the int limit plus a length would wrap in 32 bits and
	// could pass the test.
	return at >= 0 && bytes >= 0 && at + bytes <= size;
}

// What the header and the morph keys need of the file.
bool well_formed(const uint8_t *data, int size)
{
	if (size < ANIM_HEADER_SIZE)
		return false;
	const int m = rd<int32_t>(data + H_MORPH_VERTICES), k = rd<int32_t>(data + H_MORPH_KEYS);
	if (m < 0)
		return false;
	// Without morph vertices the other morph fields are never followed, so their contents do not
	// matter.
	if (m == 0)
		return true;
	if (k < 0)
		return false;
	const int64_t list = rd<int32_t>(data + H_MORPH_LIST), keys = rd<int32_t>(data + H_MORPH_DATA);
	if (!inside(list, 2 * int64_t(m), size))
		return false;
	// The compressed form is one 4-byte time per key, two 12-byte corner vectors, then 3 bytes per
	// vertex per key. For 10 vertices and 5 keys that is 20 + 24 + 150 = 194 bytes; the older form
	// has no times and takes 12 * 10 * 5 = 600.
	if (rd<int32_t>(data + H_VERSION) > MORPH_COMPRESSED_AFTER)
		return inside(keys, 4 * int64_t(k) + 24 + 3 * int64_t(m) * k, size);
	return inside(keys, 12 * int64_t(m) * k, size);
}

// The loaded animation of the slot, loading it when needed.
const SkeletalAnim *loaded(int slot)
{
	return anim_get_data(slot) ? &slots[slot] : nullptr;
}

struct Track {
	float weight;
	int rotations, translations;
	const uint8_t *rotation_keys, *translation_keys;
};

// The bone's track when it lies wholly inside the file.
bool track_of(const SkeletalAnim &a, int bone, Track *t)
{
	if (bone < 0 || !inside(ANIM_HEADER_SIZE + 4 * int64_t(bone), 4, a.data_size))
		return false;
	// The table entry is a file offset: bone 2 has its entry at byte 80 + 4 * 2 = 88. The range
	// test above also keeps 4 * bone from overflowing here.
	const int64_t at = rd<int32_t>(a.data + ANIM_HEADER_SIZE + 4 * bone);
	if (!inside(at, 8, a.data_size))
		return false;
	const uint8_t *p = a.data + at;
	t->weight = rd<float>(p);
	t->rotations = rd<int16_t>(p + 4);
	t->translations = rd<int16_t>(p + 6);
	// Both key arrays are tested as one range because the translation keys follow the rotation
	// keys directly. With 3 rotations and 2 translations the track takes 8 + 48 + 80 = 136 bytes.
	if (t->rotations < 0 || t->translations < 0 ||
	    !inside(at + 8, int64_t(ANIM_ROTATION_KEY_SIZE) * t->rotations +
				     int64_t(ANIM_TRANSLATION_KEY_SIZE) * t->translations,
		    a.data_size))
		return false;
	t->rotation_keys = p + 8;
	t->translation_keys = t->rotation_keys + ANIM_ROTATION_KEY_SIZE * t->rotations;
	return true;
}

// The first of n keys (stride bytes apart, time first) whose time is above t;
// the keys are in time order.
int first_after(const uint8_t *keys, int n, int stride, int t)
{
	// Binary search. For times 0, 160, 320 and t = 160 the result is 2, so t falls at the start of
	// the span from key 1 to key 2. Callers first deal with t at or beyond either end key, which
	// keeps the result within 1 to n - 1 and both neighbours readable.
	int lo = 0, hi = n;
	while (lo < hi) {
		const int mid = (lo + hi) / 2;
		if (rd<int32_t>(keys + mid * stride) > t)
			hi = mid;
		else
			lo = mid + 1;
	}
	return lo;
}

// The fraction of t between two key times; 0 when they do not rise.
float fraction(int t, int t0, int t1)
{
	const int64_t span = int64_t(t1) - t0;
	return span > 0 ? float(double(int64_t(t) - t0) / double(span)) : 0.0f;
}

CompressedQuaternion rotation_key(const uint8_t *k)
{
	return {rd<int16_t>(k + 4), rd<int16_t>(k + 6), rd<int16_t>(k + 8), rd<int16_t>(k + 10)};
}

Vector3 vec_at(const uint8_t *p)
{
	return {rd<float>(p), rd<float>(p + 4), rd<float>(p + 8)};
}

} // namespace

void anim_pool_init()
{
	// Works on the very first call too: static storage starts zeroed, so owned is 0 and nothing is
	// deleted.
	for (SkeletalAnim &a : slots) {
		free_block(a);
		a.name[0] = 0;
		clear(a);
	}
}

void anim_pool_free_all()
{
	for (SkeletalAnim &a : slots) {
		// Slots that have no data, or use a caller's block, keep their names and pointers.
		if (a.name[0] && a.owned && a.data) {
			free_block(a);
			a.name[0] = 0;
			clear(a);
		}
	}
}

int anim_find_or_create(const char *name)
{
	if (!name || !name[0] || std::strlen(name) >= size_t(ANIM_NAME_SIZE))
		return -1;
	int free_slot = -1;
	// The scan goes on past the first free slot, since a match may sit behind a gap left by a
	// released animation; stopping early would register the same name twice.
	for (int i = 0; i < ANIM_MAX; i++) {
		if (!slots[i].name[0]) {
			if (free_slot < 0)
				free_slot = i;
		} else if (same_stem(slots[i].name, name)) {
			return i;
		}
	}
	if (free_slot < 0)
		return -1;
	SkeletalAnim &a = slots[free_slot];
	clear(a);
	std::snprintf(a.name, sizeof a.name, "%s", name);
	return free_slot;
}

int anim_add_use(const char *name)
{
	return anim_find_or_create(name);
}

int anim_load(const char *name, void *block, int block_size)
{
	const int slot = anim_find_or_create(name);
	if (slot < 0)
		return 0;
	SkeletalAnim &a = slots[slot];
	// Data already in place is never replaced, so pointers into it stay valid; the 0 returned here
	// does not mean the slot is empty.
	if (a.data)
		return 0;
	// Fits exactly: at most 63 name characters, 4 for ".bca" and the terminator make 68.
	char file_name[ANIM_NAME_SIZE + 4];
	std::snprintf(file_name, sizeof file_name, "%.*s.bca", int(stem_length(a.name)), a.name);
	FileHandle f;
	if (file_open(&f, file_name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) != 0) {
		// Said nowhere: the slot simply stays without data.
		char text[160];
		std::snprintf(text, sizeof text, "Unable to load %s as an animation file.  File probably doesn't exist.",
			      file_name);
		return 0;
	}
	const int size = file_size(&f, nullptr, 0);
	if (size <= 0 || (block && size > block_size))
		return 0;
	uint8_t *data = block ? static_cast<uint8_t *>(block) : new (std::nothrow) uint8_t[size_t(size)];
	if (!data)
		return 0;
	const bool read = file_read(&f, data, size) == size && file_close(&f) == 0;
	if (!read || !well_formed(data, size)) {
		if (!block)
			delete[] data;
		return 0;
	}
	// The slot is filled in only after the read and the checks succeed, so evaluators never see a
	// partial file. On failure the name stays registered.
	a.data = data;
	a.data_size = size;
	a.owned = block ? 0 : 1;
	return size;
}

const uint8_t *anim_get_data(int slot)
{
	SkeletalAnim *a = slot_of(slot);
	if (!a || !a->name[0])
		return nullptr;
	// anim_load looks the name up again and lands on this same slot, because stems are unique in
	// the pool. After a failed load data is still null, so the next call tries the file again.
	if (!a->data)
		anim_load(a->name);
	return a->data;
}

SkeletalAnim *anim_get(int slot)
{
	return slot_of(slot);
}

void anim_ref(int slot)
{
	if (SkeletalAnim *a = slot_of(slot))
		a->ref_count++;
}

void anim_unref(int slot)
{
	if (SkeletalAnim *a = slot_of(slot); a && a->ref_count > 0)
		a->ref_count--;
}

// The reference count is not consulted; the caller decides through release. Afterwards the slot
// number may be handed out for another name.
void anim_release(int slot, bool release)
{
	SkeletalAnim *a = slot_of(slot);
	if (!a || !release)
		return;
	free_block(*a);
	a->name[0] = 0;
	clear(*a);
}

int anim_start_time(int slot)
{
	const SkeletalAnim *a = loaded(slot);
	return a ? hdr(*a, H_START) : 0;
}

int anim_end_time(int slot)
{
	const SkeletalAnim *a = loaded(slot);
	return a ? hdr(*a, H_END) : 0;
}

bool anim_has_morph(int slot)
{
	const SkeletalAnim *a = loaded(slot);
	return a && hdr(*a, H_MORPH_VERTICES) > 0;
}

namespace {

float track_weight(const SkeletalAnim *a, const Track &track, int t, bool looping)
{
	const float w = track.weight;
	// Written as a negated comparison so that a NaN weight also gives 0.
	if (!(w >= ANIM_MIN_WEIGHT))
		return 0.0f;
	if (looping)
		return w;
	// Ease-in is tested first, so it wins where the two ramps overlap. With weight 1, times 0 to
	// 4800 and both eases 800, t = 400 gives 400 / 800 = 0.5 and t = 4400 gives (4800 - 4400) /
	// 800 = 0.5. An ease of 0 never reaches its division.
	const int64_t start = hdr(*a, H_START), end = hdr(*a, H_END);
	const int64_t ease_in = hdr(*a, H_EASE_IN), ease_out = hdr(*a, H_EASE_OUT);
	const int64_t d = t - start, length = end - start;
	float r;
	if (d < 0)
		r = 0.0f;
	else if (d < ease_in)
		r = w * float(d) / float(ease_in);
	else if (d > length)
		r = 0.0f;
	else if (d <= length - ease_out)
		r = w;
	else
		r = w * float(end - t) / float(ease_out);
	return r > w ? w : r;
}

void track_rotation(const Track &track, int t, Quaternion *out)
{
	if (track.rotations == 0) {
		*out = quat_identity;
		return;
	}
	const uint8_t *keys = track.rotation_keys;
	const int n = track.rotations;
	const uint8_t *last = keys + (n - 1) * ANIM_ROTATION_KEY_SIZE;
	// Times outside the track hold the end key. A track with a single key always returns from one
	// of these two tests.
	if (t <= rd<int32_t>(keys)) {
		out->set_from_compressed(rotation_key(keys));
		return;
	}
	if (t >= rd<int32_t>(last)) {
		out->set_from_compressed(rotation_key(last));
		return;
	}
	const int c = first_after(keys, n, ANIM_ROTATION_KEY_SIZE, t);
	const uint8_t *k0 = keys + (c - 1) * ANIM_ROTATION_KEY_SIZE, *k1 = k0 + ANIM_ROTATION_KEY_SIZE;
	const float u = fraction(t, rd<int32_t>(k0), rd<int32_t>(k1));
	// Each span uses the ease-from of its first key (byte 13) and the ease-to of its second (byte
	// 12); a stored 127 means 1.0.
	const float eased = anim_ease(u, float(rd<int8_t>(k0 + 13)) / 127.0f, float(rd<int8_t>(k1 + 12)) / 127.0f);
	CompressedQuaternion q;
	cquat_slerp(&q, rotation_key(k0), rotation_key(k1), eased);
	out->set_from_compressed(q);
}

void track_translation(const Track &track, int t, Vector3 *out)
{
	if (track.translations == 0) {
		*out = vec_zero;
		return;
	}
	const uint8_t *keys = track.translation_keys;
	const int n = track.translations;
	const uint8_t *last = keys + (n - 1) * ANIM_TRANSLATION_KEY_SIZE;
	if (t <= rd<int32_t>(keys)) {
		*out = vec_at(keys + 4);
		return;
	}
	if (t >= rd<int32_t>(last)) {
		*out = vec_at(last + 4);
		return;
	}
	const int i = first_after(keys, n, ANIM_TRANSLATION_KEY_SIZE, t);
	const uint8_t *k0 = keys + (i - 1) * ANIM_TRANSLATION_KEY_SIZE, *k1 = k0 + ANIM_TRANSLATION_KEY_SIZE;
	const float s = fraction(t, rd<int32_t>(k0), rd<int32_t>(k1)), r = 1.0f - s;
	// The control points are absolute positions: the outgoing one of the earlier key and the
	// incoming one of the later key. Halfway, at s = 0.5, the four weights are 0.125, 0.375, 0.375
	// and 0.125.
	const Vector3 p0 = vec_at(k0 + 4), c0 = vec_at(k0 + 28), c1 = vec_at(k1 + 16), p1 = vec_at(k1 + 4);
	*out = p0 * (r * r * r) + c0 * (3.0f * s * r * r) + c1 * (3.0f * s * s * r) + p1 * (s * s * s);
}

} // namespace

float anim_bone_weight(int slot, int bone, int t, bool looping)
{
	const SkeletalAnim *a = loaded(slot);
	Track track;
	if (!a || !track_of(*a, bone, &track))
		return 0.0f;
	return track_weight(a, track, t, looping);
}

void anim_eval_rotation(int slot, int bone, int t, Quaternion *out)
{
	const SkeletalAnim *a = loaded(slot);
	Track track;
	if (!a || !track_of(*a, bone, &track)) {
		*out = quat_identity;
		return;
	}
	track_rotation(track, t, out);
}

void anim_eval_translation(int slot, int bone, int t, Vector3 *out)
{
	const SkeletalAnim *a = loaded(slot);
	Track track;
	if (!a || !track_of(*a, bone, &track)) {
		*out = vec_zero;
		return;
	}
	track_translation(track, t, out);
}

bool anim_eval_bone(int slot, int bone, int t, bool looping, float *weight, Quaternion *rotation,
		    Vector3 *translation)
{
	const SkeletalAnim *a = loaded(slot);
	Track track;
	*weight = 0.0f;
	if (!a || !track_of(*a, bone, &track))
		return false;
	*weight = track_weight(a, track, t, looping);
	// When the result is false, rotation and translation are left unwritten, so the caller must
	// not read them.
	if (!(*weight > 0.0f))
		return false;
	track_rotation(track, t, rotation);
	track_translation(track, t, translation);
	return true;
}

void anim_eval_morph(int slot, Vector3 *positions, int position_count, int t, const int16_t *map, int map_count)
{
	const SkeletalAnim *a = loaded(slot);
	if (!a)
		return;
	const int m = hdr(*a, H_MORPH_VERTICES), k = hdr(*a, H_MORPH_KEYS);
	// No keys to take positions from.
	if (m <= 0 || k <= 0)
		return;
	const uint8_t *list = a->data + hdr(*a, H_MORPH_LIST);
	const uint8_t *data = a->data + hdr(*a, H_MORPH_DATA);
	const bool compressed = hdr(*a, H_VERSION) > MORPH_COMPRESSED_AFTER;
	int j, next;
	float f = 0.0f;
	Vector3 lo{0, 0, 0}, scale{0, 0, 0};
	const uint8_t *keys;
	if (compressed) {
		lo = vec_at(data + 4 * k);
		// Bytes 0 to 255 span the box between the two corners on each axis: with corners 0 and 10,
		// a byte of 51 decodes to 2.
		scale = (vec_at(data + 4 * k + 12) - lo) / 255.0f;
		keys = data + 4 * k + 24;
		if (t <= rd<int32_t>(data)) {
			j = next = 0;
		} else if (t >= rd<int32_t>(data + 4 * (k - 1))) {
			j = next = k - 1;
		} else {
			next = first_after(data, k, 4, t);
			j = next - 1;
			f = fraction(t, rd<int32_t>(data + 4 * j), rd<int32_t>(data + 4 * next));
		}
	} else {
		const int64_t start = hdr(*a, H_START), end = hdr(*a, H_END);
		// Keys spread over no time have no place to be.
		if (end == start)
			return;
		// Uncompressed keys carry no times and are spread evenly. With 4 keys over 0 to 4800, t =
		// 1800 gives h = 1.5, halfway between keys 1 and 2. The final quarter has no later key, so
		// j equals next and key 3 is held.
		const double h = double(t - start) / double(end - start) * k;
		const double fl = std::floor(h);
		j = fl < 0.0 ? 0 : fl > double(k - 1) ? k - 1 : int(fl);
		next = j + 1 < k ? j + 1 : k - 1;
		f = float(h - fl);
		keys = data;
	}
	auto decoded = [&](int key, int i) -> Vector3 {
		if (!compressed)
			return vec_at(keys + (int64_t(key) * m + i) * 12);
		const uint8_t *p = keys + (int64_t(key) * m + i) * 3;
		return {lo.x + p[0] * scale.x, lo.y + p[1] * scale.y, lo.z + p[2] * scale.z};
	};
	for (int i = 0; i < m; i++) {
		// List entries are unsigned, so v can only turn negative through the map.
		int v = rd<uint16_t>(list + 2 * i);
		if (map) {
			if (v >= map_count)
				continue;
			v = map[v];
		}
		if (v < 0 || v >= position_count)
			continue;
		positions[v] = j == next ? decoded(j, i) : decoded(j, i) * (1.0f - f) + decoded(next, i) * f;
	}
}

float anim_ease(float u, float a, float b)
{
	if (u == 0.0f || u == 1.0f)
		return u;
	const float sum = a + b;
	// The shares are scaled to fill the whole span: a = b = 1 become 0.5 each, leaving no
	// constant-speed part. sum keeps its old value, so the zero test below still concerns the
	// original shares.
	if (sum > 1.0f) {
		a /= sum;
		b /= sum;
	}
	if (sum == 0.0f)
		return u;
	// Chosen so that the three pieces join and end at 1. With a = 0.5 and b = 0, h is 2/3, and at
	// u = 0.5 the first two formulas both give 1/3. A zero share is never divided by, since its
	// branch cannot be reached for u between 0 and 1.
	const float h = 1.0f / (2.0f - a - b);
	if (u < a)
		return h * u * u / a;
	if (u < 1.0f - b)
		return h * (2.0f * u - a);
	return 1.0f - h * (1.0f - u) * (1.0f - u) / b;
}
