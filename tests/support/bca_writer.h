#pragma once
// Writes skeletal animation files byte by byte from the format's description
// (not from the reader), for tests, fuzz seeds and the mesh dump tool.
//
//   0 unused, 4 version, 8 and 12 unused, 16 start, 20 end, 24 unused, 28 morph
//   vertex count, 32 morph key count, 36 ease-in, 40 ease-out, 44 root
//   rotation, 60 root translation, 72 morph list offset, 76 morph key offset,
//   80 one track offset per bone; then the tracks, the morph vertex list and
//   the morph keys.
#include "tests/support/byte_append.h"
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bca {

using byte_append::Bytes;
using byte_append::f32;
using byte_append::i32;
using byte_append::u16;
using byte_append::u32;
using byte_append::u8;
inline void put32(Bytes &b, size_t at, int32_t v)
{
	for (int i = 0; i < 4; i++)
		b[at + size_t(i)] = char(uint8_t(uint32_t(v) >> (8 * i)));
}

constexpr int AUTO = INT32_MIN; // a stored count taken from the content

struct V3 {
	float x, y, z;
};

struct RotationKey {
	int time;
	float q[4]; // x, y, z, w; stored times 16383
	float ease_to = 0.0f, ease_from = 0.0f; // stored times 127
};

struct TranslationKey {
	int time;
	V3 value, in, out;
};

struct Track {
	float weight = 1.0f;
	std::vector<RotationKey> rotations;
	std::vector<TranslationKey> translations;
	// Stored key counts; AUTO: the vectors' sizes.
	int rotation_count = AUTO, translation_count = AUTO;
};

inline Track weighted(float weight)
{
	Track t;
	t.weight = weight;
	return t;
}

struct Morph {
	std::vector<int> vertices;             // the skin's morph vertex numbers
	std::vector<int> times;                // compressed files: one per key
	std::vector<std::vector<V3>> keys;     // per key, one position per vertex
	V3 min{0, 0, 0}, max{1, 1, 1};         // compressed files
};

struct BcaWriter {
	int version = 8;
	int start = 0, end = 4800;
	int ease_in = 0, ease_out = 0;
	std::vector<Track> tracks;
	Morph morph;
	// Overrides of stored words; AUTO: computed.
	int morph_vertex_count = AUTO, morph_key_count = AUTO;

	Bytes bytes() const
	{
		Bytes b;
		const int m = morph_vertex_count != AUTO ? morph_vertex_count : int(morph.vertices.size());
		const int k = morph_key_count != AUTO ? morph_key_count : int(morph.keys.size());
		for (int v : {0, version, 0, 0, start, end, 0, m, k, ease_in, ease_out})
			i32(b, v);
		for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f})
			f32(b, f);
		i32(b, 0); // 72: morph list offset, patched below
		i32(b, 0); // 76: morph key offset
		const size_t table = b.size();
		for (size_t i = 0; i < tracks.size(); i++)
			i32(b, 0);
		for (size_t i = 0; i < tracks.size(); i++) {
			const Track &t = tracks[i];
			put32(b, table + 4 * i, int32_t(b.size()));
			f32(b, t.weight);
			u16(b, t.rotation_count != AUTO ? t.rotation_count : int(t.rotations.size()));
			u16(b, t.translation_count != AUTO ? t.translation_count : int(t.translations.size()));
			for (const RotationKey &r : t.rotations) {
				i32(b, r.time);
				for (float c : r.q)
					u16(b, int(int16_t(c * 16383.0f)));
				u8(b, int(int8_t(std::lround(r.ease_to * 127.0f))));
				u8(b, int(int8_t(std::lround(r.ease_from * 127.0f))));
				u16(b, 0);
			}
			for (const TranslationKey &r : t.translations) {
				i32(b, r.time);
				for (const V3 &v : {r.value, r.in, r.out}) {
					f32(b, v.x);
					f32(b, v.y);
					f32(b, v.z);
				}
			}
		}
		if (!morph.vertices.empty()) {
			put32(b, 72, int32_t(b.size()));
			for (int v : morph.vertices)
				u16(b, v);
			put32(b, 76, int32_t(b.size()));
			if (version > 7) {
				for (int t : morph.times)
					i32(b, t);
				for (const V3 &v : {morph.min, morph.max}) {
					f32(b, v.x);
					f32(b, v.y);
					f32(b, v.z);
				}
				auto q = [](float p, float lo, float hi) {
					return int(std::lround((p - lo) / (hi - lo) * 255.0f));
				};
				for (const auto &key : morph.keys)
					for (const V3 &p : key) {
						u8(b, q(p.x, morph.min.x, morph.max.x));
						u8(b, q(p.y, morph.min.y, morph.max.y));
						u8(b, q(p.z, morph.min.z, morph.max.z));
					}
			} else {
				for (const auto &key : morph.keys)
					for (const V3 &p : key) {
						f32(b, p.x);
						f32(b, p.y);
						f32(b, p.z);
					}
			}
		}
		return b;
	}
};

// A rotation of angle radians about the unit axis (x, y, z).
inline RotationKey turn(int time, float x, float y, float z, float angle)
{
	const float s = std::sin(angle / 2);
	return {time, {x * s, y * s, z * s, std::cos(angle / 2)}};
}

} // namespace bca
