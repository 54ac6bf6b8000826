#pragma once
// Level files written from the format's description, for tests, fuzz seeds,
// benchmarks and tools: the header at any version, the level-info chunk at the
// offset the header names, and a chunk list of any ids (with or without the
// id-0 end). Every field of the header and of the chunks this writer knows is
// written only in the versions that have it. Later chunk kinds add their
// record writers here.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/geom_block_writer.h"

// Little-endian bytes.
class LevelBytes {
public:
	std::string b;

	LevelBytes &u8(uint8_t v)
	{
		b.push_back((char)v);
		return *this;
	}
	LevelBytes &boolean(bool v) { return u8(v ? 1 : 0); }
	LevelBytes &u16(uint16_t v) { return u8(v & 0xff).u8(v >> 8); }
	LevelBytes &u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
	LevelBytes &i32(int32_t v) { return u32((uint32_t)v); }
	LevelBytes &f32(float v)
	{
		uint32_t u;
		memcpy(&u, &v, 4);
		return u32(u);
	}
	// A u16 length and the bytes, no terminator.
	LevelBytes &str(const std::string &s)
	{
		u16((uint16_t)s.size());
		b += s;
		return *this;
	}
	LevelBytes &vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
	// Rows right, up, forward; stored forward first, then right, then up.
	LevelBytes &mat(const float right[3], const float up[3], const float forward[3])
	{
		return vec(forward[0], forward[1], forward[2]).vec(right[0], right[1], right[2]).vec(up[0], up[1], up[2]);
	}
	LevelBytes &identity()
	{
		const float r[3] = {1, 0, 0}, u[3] = {0, 1, 0}, f[3] = {0, 0, 1};
		return mat(r, u, f);
	}
	LevelBytes &color(uint8_t r, uint8_t g, uint8_t bl, uint8_t a) { return u8(r).u8(g).u8(bl).u8(a); }
	LevelBytes &raw(const std::string &s)
	{
		b += s;
		return *this;
	}
};

// The level properties chunk's fields.
struct LevelProperties {
	std::string delvex_texture = "rock01.tga";
	int hardness = 0;
	uint8_t ambient[4] = {10, 20, 30, 255};
	bool directional = false;
	uint8_t fog[4] = {40, 40, 40, 255};
	float fog_near = 0.0f;
	float fog_far = 0.0f;
};

class LevelWriter {
public:
	uint32_t magic = 0xD4BADA55u;
	uint32_t version = 200;
	uint32_t word_a = 0;
	int32_t word_b = 0;
	int32_t word_c = 35;
	int32_t word_d = 0;
	std::string level_name = "Writer level";
	std::string mod_name;
	// The level-info chunk.
	std::string info_text0 = "";
	std::string info_text1 = "first line";
	std::string info_text2 = "second line";
	bool fixed_cameras = true;
	// With the id-0 end (written only from version 114 on) the info chunk
	// follows it; without it, the info chunk opens the list under info_id, an
	// id the walk skips.
	bool end_marker = true;
	uint32_t info_id = 0x7000;
	// Overrides the info offset the header names (-1: where the chunk is).
	int64_t info_offset_override = -1;

	struct Chunk {
		uint32_t id;
		std::string payload;
		// The payload is an empty geometry block at the file's version, made
		// when the file is written.
		bool empty_geometry = false;
	};
	std::vector<Chunk> chunks;

	LevelWriter &chunk(uint32_t id, const std::string &payload)
	{
		chunks.push_back({id, payload});
		return *this;
	}
	LevelWriter &properties(const LevelProperties &p)
	{
		LevelBytes c;
		if (version >= 40)
			c.str(p.delvex_texture).i32(p.hardness);
		c.color(p.ambient[0], p.ambient[1], p.ambient[2], p.ambient[3]);
		if (version >= 56)
			c.boolean(p.directional);
		if (version >= 135)
			c.color(p.fog[0], p.fog[1], p.fog[2], p.fog[3]).f32(p.fog_near).f32(p.fog_far);
		return chunk(0x0900, c.b);
	}
	// A preload list (0x7001 .. 0x7004): the count, the names, one int per name.
	LevelWriter &preload(uint32_t id, const std::vector<std::string> &names)
	{
		LevelBytes c;
		c.i32((int32_t)names.size());
		for (const std::string &n : names)
			c.str(n);
		for (size_t i = 0; i < names.size(); i++)
			c.i32(0);
		return chunk(id, c.b);
	}
	LevelWriter &player_start(float x, float y, float z, const float right[3], const float up[3],
				  const float forward[3])
	{
		LevelBytes c;
		c.vec(x, y, z).mat(right, up, forward);
		return chunk(0x70000, c.b);
	}
	// The geometry chunk: its payload is the geometry writer's block.
	LevelWriter &geometry(const std::string &payload)
	{
		return chunk(0x0100, payload);
	}
	// A geometry chunk holding a solid without rooms.
	LevelWriter &geometry()
	{
		chunks.push_back({0x0100, std::string(), true});
		return *this;
	}

	// The header's bytes up to the info offset field, then the rest.
	std::string bytes()
	{
		offsets.clear();
		LevelBytes head;
		head.u32(magic).u32(version);
		if (version >= 114)
			head.u32(word_a);
		head.i32(word_b);
		const size_t info_field = head.b.size();
		head.i32(0);
		if (version >= 160)
			head.i32(word_c).i32(word_d);
		if (version >= 170)
			head.str(level_name);
		if (version >= 178)
			head.str(mod_name);

		LevelBytes info;
		info.i32(0).str(info_text0).str(info_text1).str(info_text2).boolean(true).boolean(fixed_cameras);
		for (int i = 0; i < 4; i++) {
			info.i32(i & 1);
			if (i & 1)
				info.f32(1.5f);
			info.vec(0, 0, 0).identity();
		}
		const bool end = end_marker && version >= 114;

		LevelBytes out = head;
		int64_t info_at = -1;
		if (!end) {
			info_at = (int64_t)out.b.size();
			out.u32(info_id).u32((uint32_t)info.b.size()).raw(info.b);
		}
		for (Chunk &c : chunks) {
			if (c.empty_geometry) {
				GeomBlockWriter g((int)version);
				g.header("", 0);
				g.textures({}).scrolls_early({}).rooms({}).detail_links({}).portals({});
				g.vertices({}).faces({}).surfaces({}).scrolls_late({});
				c.payload.assign(g.bytes().begin(), g.bytes().end());
			}
			offsets.push_back((int)out.b.size());
			out.u32(c.id).u32((uint32_t)c.payload.size()).raw(c.payload);
		}
		if (end) {
			end_offset = (int)out.b.size();
			out.u32(0);
			info_at = (int64_t)out.b.size();
			out.u32(0xffffffffu).u32((uint32_t)info.b.size()).raw(info.b);
		} else {
			end_offset = (int)out.b.size();
		}
		uint32_t field = (uint32_t)(info_offset_override >= 0 ? info_offset_override : info_at);
		for (int i = 0; i < 4; i++)
			out.b[info_field + i] = (char)(field >> (8 * i));
		return out.b;
	}

	// After bytes(): where each chunk of the list (in order) and the end begin.
	std::vector<int> offsets;
	int end_offset = 0;
};
