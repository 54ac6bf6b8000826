#pragma once
// Writers of the carve events' outside forms, composed from their byte tables
// (not from the game's structs): the 32-byte crater record and the save block
// that holds 128 of them after a count byte, and the payloads of the packets
// "boolean" (100 bytes) and "pregame_boolean" (96 bytes). Little-endian.
#include <array>
#include <vector>

#include "tests/support/byte_append.h"

namespace delvex_writer {

using byte_append::Bytes;

struct Record {
	int shape = 0;
	int flags = 1;
	int room = 0;
	std::array<int, 3> point = {};     // packed position, u16 each
	std::array<int, 3> direction = {}; // s16 each
	std::array<int, 4> quat = {0, 0, 0, 16383}; // x, y, z, w, s16 each
	float scale = 1.0f;
};

// offset 0 u16 shape; 2 u16 flags; 4 i32 room; 8 3 x u16 point; 14 3 x s16
// direction; 20 4 x s16 quaternion; 28 f32 scale.
inline Bytes record(const Record &r)
{
	Bytes b;
	byte_append::u16(b, r.shape);
	byte_append::u16(b, r.flags);
	byte_append::i32(b, r.room);
	for (int v : r.point)
		byte_append::u16(b, v);
	for (int v : r.direction)
		byte_append::u16(b, v);
	for (int v : r.quat)
		byte_append::u16(b, v);
	byte_append::f32(b, r.scale);
	return b;
}

// The count byte (may differ from the records given, to write bad blocks),
// the records, zeros up to 128 records.
inline Bytes save_block(int count, const std::vector<Record> &records)
{
	Bytes b;
	byte_append::u8(b, count);
	for (const Record &r : records)
		b += record(r);
	b.resize(1 + 128 * 32, '\0');
	return b;
}

struct Event {
	int shape = 0;
	std::array<float, 3> position = {};
	std::array<float, 9> orientation = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // rows right, up, forward
	uint32_t flags = 0;
	float scale = 1.0f;
	std::array<float, 3> direction = {};
	int room = 0;
	std::array<float, 3> squash1 = {};
	std::array<float, 3> squash2 = {};
};

inline void floats(Bytes &b, const float *v, int n)
{
	for (int i = 0; i < n; i++)
		byte_append::f32(b, v[i]);
}

// shape i32; position 3 f32; orientation 9 f32; flags u32; scale f32;
// direction 3 f32; room i32; squash1 3 f32; squash2 3 f32.
inline Bytes boolean_payload(const Event &e)
{
	Bytes b;
	byte_append::i32(b, e.shape);
	floats(b, e.position.data(), 3);
	floats(b, e.orientation.data(), 9);
	byte_append::u32(b, e.flags);
	byte_append::f32(b, e.scale);
	floats(b, e.direction.data(), 3);
	byte_append::i32(b, e.room);
	floats(b, e.squash1.data(), 3);
	floats(b, e.squash2.data(), 3);
	return b;
}

// position 3 f32; orientation 9 f32; shape i32; scale f32; direction 3 f32;
// room i32; squash1 3 f32; squash2 3 f32 (no flags).
inline Bytes pregame_payload(const Event &e)
{
	Bytes b;
	floats(b, e.position.data(), 3);
	floats(b, e.orientation.data(), 9);
	byte_append::i32(b, e.shape);
	byte_append::f32(b, e.scale);
	floats(b, e.direction.data(), 3);
	byte_append::i32(b, e.room);
	floats(b, e.squash1.data(), 3);
	floats(b, e.squash2.data(), 3);
	return b;
}

} // namespace delvex_writer
