/*
 * Builds a complete level file in memory as a byte string, from a header, an info chunk and a list
 * of chunks queued by chained calls. LevelBytes does the low-level encoding, and the record
 * methods of LevelWriter use it to turn plain structs into payloads that are then queued under a
 * chunk id. Those payloads are encoded at the moment of the call with the version field's current
 * value, so the version has to be set before the records are added. A final call to bytes() lays
 * out the header, the chunks in call order and the info chunk, then patches the info offset back
 * into the header and fills in where the chunks landed.
 */
#pragma once
// Level files written from the format's description, for tests, fuzz seeds,
// benchmarks and tools: the header at any version, the level-info chunk at the
// offset the header names, and a chunk list of any ids (with or without the
// id-0 end). Every field of the header and of the chunks this writer knows is
// written only in the versions that have it. Later chunk kinds add their
// record writers here.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/geom_block_writer.h"

// Little-endian bytes.
class LevelBytes {
public:
	// The output so far; the append methods only add at its end, so its size is also the offset of
	// the next byte written.
	std::string b;

	// The append methods return the object itself, so a record can be written as one chain whose
	// order is the file's byte order.
	LevelBytes &u8(uint8_t v)
	{
		b.push_back((char)v);
		return *this;
	}
	LevelBytes &boolean(bool v) { return u8(v ? 1 : 0); }
	// Low byte first: 0x1234 becomes 34 12. u32 builds on this with the low half first, so the
	// result does not depend on the host's byte order.
	LevelBytes &u16(uint16_t v) { return u8(v & 0xff).u8(v >> 8); }
	LevelBytes &u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
	LevelBytes &i32(int32_t v) { return u32((uint32_t)v); }
	LevelBytes &f32(float v)
	{
		// Copying the bits keeps the float's exact pattern without an aliasing cast, so NaN and
		// negative zero can be written too. 1.0f is 0x3f800000 and comes out as 00 00 80 3f.
		uint32_t u;
		memcpy(&u, &v, 4);
		return u32(u);
	}
	// A u16 length and the bytes, no terminator.
	LevelBytes &str(const std::string &s)
	{
		// The length field counts up to 65535 bytes. Since it is written explicitly, a string may
		// be empty (just 00 00) or hold zero bytes.
		u16((uint16_t)s.size());
		b += s;
		return *this;
	}
	LevelBytes &vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
	// Rows right, up, forward; stored forward first, then right, then up.
	LevelBytes &mat(const float right[3], const float up[3], const float forward[3])
	{
		// The parameters come in the order right, up, forward, but the forward row leads in the
		// output. Swapping the vec calls would still give 36 bytes, so the mistake would show up
		// only as a wrong orientation.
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
		// Appends without a length, for data whose extent is known some other way: a chunk payload
		// follows its size field, and a mover's solid is a block placed straight into its record.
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

// Collects the settings and queued chunks of one level file. The fields are public so that a test
// can set odd values directly; the defaults give a version 200 file with no chunks besides the
// info chunk.
class LevelWriter {
public:
	uint32_t magic = 0xD4BADA55u;
	// Decides which fields the record methods write. Changing it after records were queued leaves
	// their payloads in the old layout while the header names the new version; only chunks queued
	// by geometry() without arguments follow the change.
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
	// Written in this order. Nothing is sorted or merged, so repeated ids and unusual orders reach
	// the file as they were queued.
	std::vector<Chunk> chunks;

	LevelWriter &chunk(uint32_t id, const std::string &payload)
	{
		// The payload is stored as given, with no check against the id; its size field is worked
		// out in bytes().
		chunks.push_back({id, payload});
		return *this;
	}
	LevelWriter &properties(const LevelProperties &p)
	{
		LevelBytes c;
		// Older versions begin directly with the ambient colour. At version 200 the default
		// payload is 33 bytes: 12 for the texture name with its length, 4 for hardness, 4 for
		// ambient, 1 for the flag and 12 for the fog colour and distances.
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
		// The names come first as one run and the ints follow as a second run, not interleaved.
		// For the names "a" and "bc" that is 4 + 3 + 4 + 8 = 19 bytes.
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
		// A single record with no count in front: 12 bytes of position and 36 of orientation, 48
		// in total at every version.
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
		// The third value sets empty_geometry, which makes bytes() replace the empty payload.
		// Because the block is built that late, it matches the version in force when the file is
		// written.
		chunks.push_back({0x0100, std::string(), true});
		return *this;
	}

	// ---- Placed records ----

	// A level light record (0x0300, or 0x4000000 with the same layout).
	struct Light {
		int32_t uid = 1;
		std::string script_name = "light";
		float pos[3] = {0, 0, 0};
		float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
		int type = 1;
		int mode = 2;
		uint8_t colour[4] = {255, 128, 0, 255};
		// Written before version 98 after the on intensity; the reader keeps it.
		uint8_t colour_again[4] = {0, 255, 0, 255};
		float radius = 10.0f;
		// Before version 120 the radius is stored as two floats that add up.
		float radius_extra = 0.0f;
		float spot_angle = 30.0f, spot_angle_extra = 10.0f, spot_value = 0.5f;
		int32_t falloff = 1;
		float tube_length = 4.0f;
		float on_intensity = 1.0f, on_time = 1.0f, on_time_variance = 0.0f;
		float off_intensity = 0.0f, off_time = 0.5f, off_time_variance = 0.0f;
		bool flag_a = false, fade = false, shadow1 = false, on = true, shadow2 = false;
		// Files before version 67: the state text, start and end distances.
		std::string state = "On";
		// These stand in for the radius, which the layout before version 67 does not write.
		float start_distance = 2.0f, end_distance = 12.0f;
	};
	// Writes three layouts: a short one before version 67, one with separate type, mode and flag
	// fields up to 97, and one with packed flags and on/off timing from 98. The id parameter lets
	// the same bytes be queued as either kind of light chunk.
	LevelWriter &lights(const std::vector<Light> &records, uint32_t id = 0x0300)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Light &l : records) {
			c.i32(l.uid).str("light class");
			c.vec(l.pos[0], l.pos[1], l.pos[2]);
			// The short layout has no orientation, type, mode, radius or spot fields, so values
			// set for those in the record do not reach the file.
			if (version < 67) {
				c.str(l.script_name).str("legacy").boolean(true).str(l.state).str("dropped");
				c.color(l.colour[0], l.colour[1], l.colour[2], l.colour[3]).f32(l.on_intensity);
				c.f32(l.start_distance).f32(l.end_distance).boolean(l.shadow1);
				if (version >= 51)
					c.boolean(l.flag_a);
				// Ends this record early; falling through would append the later layout's fields
				// and shift the start of the next record.
				continue;
			}
			c.mat(l.right, l.up, l.forward).str(l.script_name).boolean(true);
			if (version < 98) {
				c.i32(l.type).i32(l.mode);
			} else {
				// Packs the flags with the type in bits 4 to 7 and the mode in bits 8 to 11, each
				// masked to four bits so that a large value cannot spill into its neighbour. The
				// default light has on (0x8), type 1 (0x10) and mode 2 (0x200), which gives 0x218.
				uint32_t flags = (l.flag_a ? 0x1u : 0) | (l.fade ? 0x2u : 0) | (l.shadow1 ? 0x4u : 0) |
						 (l.on ? 0x8u : 0) | ((uint32_t)l.type & 0xf) << 4 |
						 ((uint32_t)l.mode & 0xf) << 8 | (l.shadow2 ? 0x2000u : 0);
				c.u32(flags);
			}
			c.color(l.colour[0], l.colour[1], l.colour[2], l.colour[3]).f32(l.radius);
			// A record with radius 10 and extra 5 therefore means 15 at version 119 but 10 at
			// version 120, where the extra is not written.
			if (version < 120)
				c.f32(l.radius_extra);
			c.f32(l.spot_angle).f32(l.spot_angle_extra);
			if (version >= 120)
				c.f32(l.spot_value);
			if (version >= 121)
				c.i32(l.falloff);
			if (version >= 74)
				c.f32(l.tube_length);
			// Before version 98 the two flags come here as bytes at the end, since there is no
			// flags word to carry them. The fade, on and shadow2 flags and the timing values have
			// no place in this layout.
			if (version < 98) {
				c.f32(l.on_intensity);
				c.color(l.colour_again[0], l.colour_again[1], l.colour_again[2], l.colour_again[3]);
				c.boolean(l.shadow1).boolean(l.flag_a);
			} else {
				c.f32(l.on_intensity).f32(l.on_time).f32(l.on_time_variance);
				c.f32(l.off_intensity).f32(l.off_time).f32(l.off_time_variance);
			}
		}
		return chunk(id, c.b);
	}

	// An ambient sound record (0x0500).
	struct Ambient {
		int32_t uid = 1;
		float pos[3] = {0, 0, 0};
		std::string file_name = "water.wav";
		float min_distance = 1.0f, volume = 0.8f, rolloff = 1.0f;
		int32_t delay = 0;
	};
	LevelWriter &ambient_sounds(const std::vector<Ambient> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Ambient &a : records) {
			c.i32(a.uid).vec(a.pos[0], a.pos[1], a.pos[2]);
			// This text comes before the boolean here, while the placement header has its script
			// name in between as well; the two layouts are not interchangeable.
			if (version < 67)
				c.str("legacy");
			c.boolean(true).str(a.file_name).f32(a.min_distance).f32(a.volume);
			if (version >= 103)
				c.f32(a.rolloff).i32(a.delay);
		}
		return chunk(0x0500, c.b);
	}

	// A mover brush record (0x2000): its solid is a whole geometry block.
	struct MoverBrush {
		int32_t uid = 1;
		float pos[3] = {0, 0, 0};
		// Holds the finished bytes of a geometry block. It has to be built for the same version as
		// this writer, because it is copied in unchanged.
		std::string solid;
	};
	LevelWriter &mover_brushes(const std::vector<MoverBrush> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const MoverBrush &m : records) {
			// The solid goes in without a size, so a reader finds the fields behind it only by
			// parsing the block to its end. An empty string here leaves no block at all rather
			// than an empty one.
			c.i32(m.uid).vec(m.pos[0], m.pos[1], m.pos[2]).identity().raw(m.solid);
			c.i32(0);
			if (version >= 122)
				c.i32(0);
			c.i32(0);
		}
		return chunk(0x2000, c.b);
	}

	// A moving group record (0x3000) and its keyframes.
	struct Keyframe {
		int32_t uid = 1;
		float pos[3] = {0, 0, 0};
		float pause_time = 0.5f, travel_time_1 = 2.0f, travel_time_2 = 3.0f, time_3 = 0.0f, time_4 = 0.0f;
		int32_t uid_1 = -1, uid_2 = -1, uid_3 = -1;
		float rotation_degrees = 0.0f;
	};
	struct MovingGroup {
		std::vector<Keyframe> keyframes = {Keyframe()};
		// The number of member entries to generate. They get the uids 0, 1, 2 and so on, with zero
		// positions and identity orientations.
		int members = 0;
		// Indexed in file order, but introduced at different versions: 0 is always written, 1 from
		// 105, 2 from 92, 3 from 155, 4 from 156 and 5 from 174.
		bool flags[6] = {true, false, false, false, false, false};
		int32_t movement_type = 1;
		int32_t start_keyframe = 0;
		std::string sounds[4] = {"start.wav", "loop.wav", "stop.wav", "close.wav"};
		float volumes[4] = {0.5f, 0.6f, 0.7f, 0.8f};
		std::vector<int32_t> object_uids, brush_uids;
	};
	// Writes the keyframes inline, then the members, the group's flags and settings, the sounds,
	// and last the object and brush uid lists. The lists carry their own counts, so empty ones
	// still take four bytes.
	LevelWriter &moving_groups(const std::vector<MovingGroup> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const MovingGroup &g : records) {
			c.str("group").boolean(true).boolean(true).i32((int32_t)g.keyframes.size());
			for (const Keyframe &k : g.keyframes) {
				c.i32(k.uid).vec(k.pos[0], k.pos[1], k.pos[2]);
				if (version >= 107)
					c.identity();
				if (version >= 158)
					c.str("keyframe");
				c.boolean(true).f32(k.pause_time).f32(k.travel_time_1);
				if (version >= 93)
					c.f32(k.travel_time_2);
				c.f32(k.time_3).f32(k.time_4);
				if (version >= 92)
					c.i32(k.uid_1);
				if (version >= 149)
					c.i32(k.uid_2).i32(k.uid_3);
				// Two vectors occupy this spot from version 105 to 141 and one rotation angle
				// replaces them from 142, so a keyframe holds one or the other, never both.
				if (version >= 105 && version <= 141)
					c.vec(0, 0, 0).vec(0, 0, 0);
				if (version >= 142)
					c.f32(k.rotation_degrees);
			}
			c.i32(g.members);
			for (int i = 0; i < g.members; i++)
				c.i32(i).vec(0, 0, 0).identity();
			c.boolean(g.flags[0]);
			// This boolean ends at version 103 and flags[1] starts at 105, so version 104 has
			// neither. Joining the two conditions into an else would add a byte at 104.
			if (version < 104)
				c.boolean(true);
			if (version >= 105)
				c.boolean(g.flags[1]);
			if (version >= 92)
				c.boolean(g.flags[2]);
			if (version >= 155)
				c.boolean(g.flags[3]);
			if (version >= 156)
				c.boolean(g.flags[4]);
			if (version >= 174)
				c.boolean(g.flags[5]);
			if (version >= 90)
				c.i32(g.movement_type);
			if (version >= 92)
				c.i32(g.start_keyframe);
			// The first three sounds start at version 92 and the fourth at 103, so version 95
			// writes three name and volume pairs and version 103 writes four.
			for (int i = 0; i < 4; i++)
				if (version >= (i < 3 ? 92u : 103u))
					c.str(g.sounds[i]).f32(g.volumes[i]);
			c.i32((int32_t)g.object_uids.size());
			for (int32_t u : g.object_uids)
				c.i32(u);
			c.i32((int32_t)g.brush_uids.size());
			for (int32_t u : g.brush_uids)
				c.i32(u);
		}
		return chunk(0x3000, c.b);
	}

	// A navigation point (0x20000) and its links (indexes as the file stores them).
	struct NavPoint {
		int32_t uid = 1;
		float height = 2.0f;
		float pos[3] = {0, 0, 0};
		float radius = 1.0f;
		int32_t kind = 0;
		bool directional = false;
		float value = 0.0f;
		std::vector<int32_t> events;
		std::vector<int32_t> links;
	};
	// Goes over the records twice: first the points themselves, then, after the last point, one
	// link list per point in the same order. The link lists carry no uid, so the position in the
	// sequence is what ties a list to its point.
	LevelWriter &nav_points(const std::vector<NavPoint> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const NavPoint &p : records) {
			c.i32(p.uid).boolean(true).f32(p.height).vec(p.pos[0], p.pos[1], p.pos[2]).f32(p.radius);
			c.i32(p.kind);
			// Overlaps with the three booleans from version 138 on: at exactly 138 both this int
			// and the booleans are written.
			if (version >= 82 && version < 139)
				c.i32(0);
			if (version >= 82)
				c.boolean(p.directional);
			// The orientation depends on the record as well as the version. At version 82 the
			// directional flag is stored but no orientation follows it, and a point that is not
			// directional has none at any version.
			if (p.directional && version >= 83)
				c.identity();
			if (version >= 138)
				c.boolean(false).boolean(false).boolean(false);
			if (version >= 140)
				c.f32(p.value);
			if (version >= 147) {
				c.i32((int32_t)p.events.size());
				for (int32_t e : p.events)
					c.i32(e);
			}
		}
		for (const NavPoint &p : records) {
			// The count is one byte: 200 is stored as -56.
			c.u8((uint8_t)p.links.size());
			// The count in front is a single byte and reaches 255 at most, while the links
			// themselves are full ints.
			for (int32_t l : p.links)
				c.i32(l);
		}
		return chunk(0x20000, c.b);
	}

	// An events record (0x0600). The orientation is written only for the
	// types that store one (Teleport, Teleport_Player, Play_Kclip, Alarm).
	struct Event {
		int32_t uid = 1;
		std::string class_name = "Delay";
		float pos[3] = {0, 0, 0};
		std::string script_name = "event";
		float delay = 0.0f;
		bool bool1 = true, bool2 = false;
		int32_t int1 = 0, int2 = 0;
		float float1 = 0.0f, float2 = 0.0f;
		std::string str1, str2;
		std::vector<int32_t> links;
		float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
	};
	// The orientation comes after the links, near the end of the record, and depends on the class
	// name, so the name decides how long the record is.
	LevelWriter &events(const std::vector<Event> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Event &e : records) {
			c.i32(e.uid).str(e.class_name).vec(e.pos[0], e.pos[1], e.pos[2]).str(e.script_name);
			if (version < 61)
				c.str("old name");
			c.boolean(true);
			if (version >= 53)
				c.f32(e.delay);
			c.boolean(e.bool1);
			if (version >= 100)
				c.boolean(e.bool2);
			c.i32(e.int1);
			if (version >= 58)
				c.i32(e.int2);
			c.f32(e.float1).f32(e.float2).str(e.str1).str(e.str2);
			c.i32((int32_t)e.links.size());
			for (int32_t l : e.links)
				c.i32(l);
			// The class name is compared in lower case, so "Teleport" and "TELEPORT" both get an
			// orientation. The name itself was already written with its original case.
			std::string lower;
			// The cast matters because tolower is undefined for negative values other than EOF,
			// and a plain char may be negative for bytes above 127.
			for (char ch : e.class_name)
				lower += (char)tolower((unsigned char)ch);
			const bool teleport = lower == "teleport" || lower == "teleport_player" || lower == "play_kclip";
			// The alarm type starts storing its orientation at version 152, seven versions after
			// the others: at version 150 a teleport has one and an alarm does not.
			if ((teleport && version >= 145) || (lower == "alarm" && version >= 152))
				c.mat(e.right, e.up, e.forward);
			if (version >= 176)
				c.color(1, 2, 3, 4);
		}
		return chunk(0x0600, c.b);
	}

	// A triggers record (0x60000). Shape 0 is a sphere, 1 a box; any other
	// shape writes no shape data.
	struct Trigger {
		int32_t uid = 1;
		std::string script_name = "trigger";
		int32_t shape = 0;
		// Seconds (written as whole ms before version 134).
		float reset_delay = 0.0f;
		int32_t resets = 1;
		bool use_key = false;
		std::string required_item;
		bool weapon_only = false;
		int8_t activation_kind = 0;
		bool use_linked = false, is_auto = false, needs_vehicle = false;
		float pos[3] = {0, 0, 0};
		float radius = 1.0f;
		float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
		// Width, height and depth; the file holds height, width, depth.
		float width = 1.0f, height = 1.0f, depth = 1.0f;
		bool one_way = false;
		int32_t room_uid = -1, attached_uid = -1, key_uid = -1;
		bool starts_disabled = false;
		float switch_reset_time = 0.0f, hold_time = 0.0f;
		int32_t team = -1;
		std::vector<int32_t> links;
	};
	// The fields between the name and the links grow with the version, and the middle part also
	// depends on the shape. A shape other than 0 or 1 leaves out even the position, so the next
	// field follows the flags directly.
	LevelWriter &triggers(const std::vector<Trigger> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Trigger &t : records) {
			c.i32(t.uid).str(t.script_name);
			// The limit here is version 64, unlike the 67 at which the placement header loses its
			// legacy text.
			if (version <= 64)
				c.str("old name");
			c.boolean(true).i32(t.shape);
			// The type changes as well as the unit: 1.5 is stored as the float 1.5 from version
			// 134 and as the int 1500 before it. The cast cuts off fractions of a millisecond, so
			// 0.0005 becomes 0.
			if (version >= 134)
				c.f32(t.reset_delay);
			else
				c.i32((int32_t)(t.reset_delay * 1000.0f));
			c.i32(t.resets).boolean(t.use_key);
			if (version >= 103)
				c.str(t.required_item);
			c.boolean(t.weapon_only);
			if (version >= 44)
				c.u8((uint8_t)t.activation_kind);
			if (version >= 47)
				c.boolean(t.use_linked);
			if (version >= 59)
				c.boolean(t.is_auto);
			if (version >= 162)
				c.boolean(t.needs_vehicle);
			if (t.shape == 0) {
				c.vec(t.pos[0], t.pos[1], t.pos[2]).f32(t.radius);
			} else if (t.shape == 1) {
				c.vec(t.pos[0], t.pos[1], t.pos[2]).mat(t.right, t.up, t.forward);
				// A box with width 2, height 3 and depth 4 is stored as 3, 2, 4. One_way follows
				// only for boxes, so a sphere never has that byte.
				c.f32(t.height).f32(t.width).f32(t.depth);
				if (version >= 109)
					c.boolean(t.one_way);
			}
			if (version >= 104)
				c.i32(t.room_uid);
			if (version >= 165)
				c.i32(t.attached_uid);
			if (version >= 166)
				c.i32(t.key_uid);
			if (version >= 116)
				c.boolean(t.starts_disabled);
			if (version >= 119)
				c.f32(t.switch_reset_time);
			if (version >= 126)
				c.f32(t.hold_time);
			if (version >= 177)
				c.i32(t.team);
			c.i32((int32_t)t.links.size());
			for (int32_t l : t.links)
				c.i32(l);
		}
		return chunk(0x60000, c.b);
	}

	// The placement header most placed records open with.
	struct Placement {
		int32_t uid = 1;
		std::string class_name = "thing";
		float pos[3] = {0, 0, 0};
		float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
		std::string script_name = "";
	};
	// Appends to the caller's buffer instead of queueing a chunk, so the record's own fields can
	// follow. From version 67 on a default placement takes 62 bytes. Push regions, bolts and
	// decals write their headers by hand because this one adds the legacy text before version 67.
	void placement(LevelBytes &c, const Placement &p) const
	{
		c.i32(p.uid).str(p.class_name).vec(p.pos[0], p.pos[1], p.pos[2]).mat(p.right, p.up, p.forward);
		c.str(p.script_name);
		if (version < 67)
			c.str("legacy");
		c.boolean(false);
	}
	// A name/value list (from version 52).
	void name_values(LevelBytes &c, const std::vector<std::pair<std::string, int32_t>> &pairs) const
	{
		// Before version 52 even the count is left out; a zero count here would put four extra
		// bytes into every entity and clutter record.
		if (version < 52)
			return;
		c.i32((int32_t)pairs.size());
		for (const auto &nv : pairs)
			c.str(nv.first).i32(nv.second);
	}

	// An entity record (0x30000): every field in file order, each written only
	// in the versions that store it.
	struct Entity {
		Placement p;
		int32_t param_a = 0, friendliness = 1, team = 0;
		std::string waypoint_list, waypoint_mode;
		bool headlamp = true;
		bool flag_b = false, flag_c = false, scripted_alert = false, flag_d = false;
		int32_t param_b = 0, param_c = 0;
		bool flag_e = false, flag_f = false;
		float life = -1.0f, armour = -1.0f;
		int32_t fov = 180;
		std::string primary = "none", secondary = "none", drop_item = "none", state_anim = "none";
		std::string corpse_pose, skin, class_text;
		int8_t default_mode = 0, default_submode = 0;
		std::vector<std::pair<std::string, int32_t>> name_values;
		int32_t param_d = -1, param_e = -1, param_f = -1;
		bool flag_g = false, create_2 = false, flag_h = false, flag_i = false, flag_j = false, flag_k = false;
		bool flag_l = true, flag_m = false, flag_n = false, flag_o = false, flag_p = false, flag_q = false;
		bool flag_r = false, flag_s = false, flag_t = false, create_4 = false;
		bool custom_range = false;
		// Reaches the file only when custom_range is set and the version is at least 148.
		float range = 15.0f;
		std::string carried[2] = {"none", "none"};
	};
	// The order of the statements is the file's order, not the order in which versions added the
	// fields, so a new field belongs at its place in the record and not at the end. Empty strings
	// and lists still write their length or count.
	LevelWriter &entities(const std::vector<Entity> &records)
	{
		const uint32_t v = version;
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Entity &e : records) {
			placement(c, e.p);
			c.i32(e.param_a).i32(e.friendliness).i32(e.team).str(e.waypoint_list).str(e.waypoint_mode);
			c.boolean(true).boolean(e.headlamp);
			if (v >= 54)
				c.boolean(e.flag_b);
			if (v >= 64)
				c.boolean(e.flag_c);
			if (v >= 70)
				c.boolean(e.scripted_alert);
			if (v >= 72)
				c.boolean(e.flag_d).i32(e.param_b).i32(e.param_c);
			if (v >= 76)
				c.boolean(e.flag_e);
			// A field with both a first and a last version: present from 76 to 143 and gone again
			// from 144.
			if (v >= 76 && v < 144)
				c.i32(7);
			if (v >= 114)
				c.boolean(e.flag_f);
			if (v >= 116)
				c.boolean(false);
			if (v >= 102)
				c.f32(e.life);
			if (v >= 158)
				c.f32(e.armour);
			if (v >= 139)
				c.i32(e.fov);
			c.str(e.primary).str(e.secondary).str(e.drop_item).str(e.state_anim);
			if (v >= 80)
				c.str(e.corpse_pose).str(e.skin);
			if (v >= 136)
				c.str(e.class_text);
			// The signed modes are written as their byte pattern, so -1 is stored as ff.
			if (v >= 64)
				c.u8((uint8_t)e.default_mode).u8((uint8_t)e.default_submode);
			name_values(c, e.name_values);
			if (v >= 98)
				c.i32(e.param_d);
			if (v >= 116)
				c.i32(e.param_e);
			if (v >= 150)
				c.i32(e.param_f);
			if (v >= 127)
				c.boolean(e.flag_g);
			if (v >= 130)
				c.boolean(e.create_2).boolean(e.flag_h).boolean(e.flag_i).boolean(e.flag_j).boolean(e.flag_k);
			if (v >= 158)
				c.boolean(e.flag_l).boolean(e.flag_m);
			if (v >= 159)
				c.boolean(e.flag_n);
			if (v >= 161)
				c.boolean(e.flag_o);
			if (v >= 162)
				c.boolean(e.flag_p).boolean(e.flag_q);
			if (v >= 164)
				c.boolean(e.flag_r);
			if (v >= 168)
				c.boolean(e.flag_s);
			// One filler byte is present up to version 168; from 169 the two booleans below take
			// over, so these conditions have to keep meeting at the same version.
			if (v >= 131 && v <= 168)
				c.u8(0);
			if (v >= 169)
				c.boolean(e.flag_t).boolean(e.create_4);
			if (v >= 148) {
				// The flag tells a reader whether a float follows, so two entities of the same
				// version can differ in length by four bytes.
				c.boolean(e.custom_range);
				if (e.custom_range)
					c.f32(e.range);
			}
			if (v >= 154)
				c.str(e.carried[0]).str(e.carried[1]);
			if (v >= 157 && v <= 168)
				c.str("no longer used");
		}
		return chunk(0x30000, c.b);
	}

	// An item record (0x40000).
	struct Item {
		Placement p;
		int32_t count = 1, respawn = 30, team = 0;
	};
	LevelWriter &items(const std::vector<Item> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Item &i : records) {
			placement(c, i.p);
			c.i32(i.count).i32(i.respawn).i32(i.team);
		}
		return chunk(0x40000, c.b);
	}

	// A clutter record (0x50000).
	struct Clutter {
		Placement p;
		std::vector<std::pair<std::string, int32_t>> name_values;
		std::string skin;
		std::vector<int32_t> light_uids;
	};
	LevelWriter &clutter(const std::vector<Clutter> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Clutter &k : records) {
			placement(c, k.p);
			name_values(c, k.name_values);
			// This int and the skin text overlap: versions 118 to 123 write both, 124 writes only
			// the skin, and the light uids join from 125.
			if (version >= 103 && version <= 123)
				c.i32(0);
			if (version >= 118)
				c.str(k.skin);
			if (version >= 125) {
				c.i32((int32_t)k.light_uids.size());
				for (int32_t u : k.light_uids)
					c.i32(u);
			}
		}
		return chunk(0x50000, c.b);
	}

	// Drop point markers (0x0F00): placement headers only.
	LevelWriter &drop_points(const std::vector<Placement> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		// The record has no fields after the header, so the payload is the count and the
		// placements back to back. The two cutscene methods below use the same layout under other
		// ids.
		for (const Placement &p : records)
			placement(c, p);
		return chunk(0x0F00, c.b);
	}

	// Cutscene cameras (0x0400) and path nodes (0x5000): placement headers only.
	LevelWriter &cutscene_cameras(const std::vector<Placement> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Placement &p : records)
			placement(c, p);
		return chunk(0x0400, c.b);
	}
	LevelWriter &cutscene_path_nodes(const std::vector<Placement> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Placement &p : records)
			placement(c, p);
		return chunk(0x5000, c.b);
	}
	// Cutscene paths (0x6000): a name and its node uids.
	struct CutscenePath {
		std::string name;
		std::vector<int32_t> nodes;
	};
	LevelWriter &cutscene_paths(const std::vector<CutscenePath> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const CutscenePath &p : records) {
			// The path is identified by its name, which is what a shot's path_name can refer to,
			// while the nodes are given by uid. Neither is checked against the other chunks.
			c.str(p.name).i32((int32_t)p.nodes.size());
			for (int32_t uid : p.nodes)
				c.i32(uid);
		}
		return chunk(0x6000, c.b);
	}
	// Cutscenes (0x4000): hide-player from version 143, field of view from 146.
	struct CutsceneShot {
		int32_t camera_uid = -1;
		float wait = 0, path = 0, hold = 0;
		int32_t look_at_uid = -1, start_uid = -1;
		std::string path_name;
	};
	struct Cutscene {
		int32_t uid = 1;
		bool hide_player = false;
		float fov = 90.0f;
		std::vector<CutsceneShot> shots;
	};
	// The shots sit inside their cutscene, behind their own count, so a cutscene without shots is
	// still a complete record.
	LevelWriter &cutscenes(const std::vector<Cutscene> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Cutscene &r : records) {
			c.i32(r.uid);
			if (version >= 143)
				c.boolean(r.hide_player);
			if (version >= 146)
				c.f32(r.fov);
			c.i32((int32_t)r.shots.size());
			for (const CutsceneShot &sh : r.shots)
				c.i32(sh.camera_uid).f32(sh.wait).f32(sh.path).f32(sh.hold).i32(sh.look_at_uid).i32(sh.start_uid).str(
					sh.path_name);
		}
		return chunk(0x4000, c.b);
	}

	// A multiplayer respawn point (0x0700).
	struct RespawnPoint {
		int32_t uid = 1;
		float pos[3] = {0, 0, 0};
		std::string name = "spawn";
		int32_t team = 0;
		bool red = true, blue = true, third = true;
	};
	LevelWriter &respawn_points(const std::vector<RespawnPoint> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const RespawnPoint &r : records) {
			c.i32(r.uid).vec(r.pos[0], r.pos[1], r.pos[2]).identity().str(r.name);
			if (version < 67)
				c.str("legacy");
			c.boolean(false).i32(r.team);
			if (version >= 172)
				c.boolean(r.red).boolean(r.blue).boolean(r.third);
		}
		return chunk(0x0700, c.b);
	}

	// ---- Regions, waypoint lists, emitters, bolts and decals ----

	// A waypoint list (0x10000): from version 140 node indexes, before it
	// inline points (their position and value).
	struct InlinePoint {
		float pos[3] = {0, 0, 0};
		float value = 0.0f;
	};
	struct WaypointList {
		std::string name = "patrol";
		std::vector<int32_t> nodes;
		std::vector<InlinePoint> points;
	};
	// Only one of the two vectors is used, depending on the version: nodes from 140, points before
	// it. A list filled with the wrong one is written with its name and a count of zero.
	LevelWriter &waypoint_lists(const std::vector<WaypointList> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const WaypointList &l : records) {
			c.str(l.name);
			if (version >= 140) {
				c.i32((int32_t)l.nodes.size());
				for (int32_t n : l.nodes)
					c.i32(n);
			} else {
				c.i32((int32_t)l.points.size());
				for (const InlinePoint &p : l.points) {
					c.i32(0).vec(p.pos[0], p.pos[1], p.pos[2]);
					if (version < 67)
						c.str("legacy");
					c.boolean(true).f32(p.value);
				}
			}
		}
		return chunk(0x10000, c.b);
	}

	// A geo region (0x0200). Shape 2 sphere, 4 box, 3 the discarded kind.
	struct GeoRegion {
		int32_t uid = 1;
		int32_t shape = 2;
		int32_t hardness = 50;
		bool has_plane = false, ice = false;
		// Files before version 163: the ice comes from this texture's material.
		std::string ice_texture;
		float plane_offset = 0.0f;
		float pos[3] = {0, 0, 0};
		float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
		float radius = 1.0f;
		float size[3] = {1, 1, 1};
	};
	// Before version 99 the shape is a plain int and the hardness comes near the end of the
	// record; from 99 both are packed into the flags word.
	LevelWriter &geo_regions(const std::vector<GeoRegion> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const GeoRegion &g : records) {
			c.i32(g.uid);
			if (version < 67)
				c.str("legacy");
			// Tracks whether plane data is really written, apart from has_plane: both branches for
			// versions before 163 switch it off, so only later files carry the offset and the
			// sphere's orientation.
			bool plane = g.has_plane;
			if (version < 99) {
				c.boolean(true).str("old texture").i32(g.shape);
				plane = false;
			} else {
				// Shape takes bits 0 to 2 and hardness bits 16 to 23, each masked to its width.
				// Shape 2 with hardness 50 (0x32) gives 0x320002, and ice adds 0x40 to make
				// 0x320042.
				uint32_t flags = ((uint32_t)g.shape & 7) | (g.has_plane ? 0x20u : 0) | (g.ice ? 0x40u : 0) |
						 ((uint32_t)g.hardness & 0xff) << 16;
				// The bit follows from the texture name being set, whatever the version, but the
				// name itself is written only before version 163.
				if (!g.ice_texture.empty())
					flags |= 0x10;
				c.u32(flags);
				if (version < 163) {
					plane = false;
					if (!g.ice_texture.empty())
						c.str(g.ice_texture);
				}
			}
			if (plane)
				c.f32(g.plane_offset);
			if (g.shape == 2) {
				c.vec(g.pos[0], g.pos[1], g.pos[2]);
				// A sphere gets an orientation only together with plane data, whereas a box stores
				// one in every version.
				if (plane)
					c.mat(g.right, g.up, g.forward);
				if (version < 163)
					c.f32(0.0f);
				c.f32(g.radius);
			} else if (g.shape == 3) {
				// Seven fixed floats, 28 bytes, that do not come from the record; their differing
				// values make a reader that skips the wrong length easier to notice.
				c.vec(1, 2, 3).vec(4, 5, 6).f32(7);
			} else if (g.shape == 4) {
				c.vec(g.pos[0], g.pos[1], g.pos[2]).mat(g.right, g.up, g.forward);
				c.vec(g.size[0], g.size[1], g.size[2]);
				if (version < 163)
					c.f32(0.0f);
			}
			if (version < 99)
				c.i32(g.hardness);
			if (version < 163) {
				if (version >= 132)
					c.i32(64);
				if (version >= 133)
					c.color(1, 2, 3, 4);
			}
		}
		return chunk(0x0200, c.b);
	}

	// A gas region (0x0B00): shape 1 sphere, 2 box (width x, height y, depth z;
	// the file holds height, width, depth).
	struct GasRegion {
		Placement p;
		int32_t shape = 1;
		float radius = 2.0f;
		float size[3] = {1, 1, 1};
		uint8_t colour[4] = {200, 210, 220, 255};
		float density = 0.5f;
	};
	LevelWriter &gas_regions(const std::vector<GasRegion> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const GasRegion &g : records) {
			placement(c, g.p);
			c.i32(g.shape);
			// A size of {3, 4, 5} is stored as 4, 3, 5. Other shapes write no dimensions, and the
			// colour follows at once.
			if (g.shape == 1)
				c.f32(g.radius);
			else if (g.shape == 2)
				c.f32(g.size[1]).f32(g.size[0]).f32(g.size[2]);
			c.color(g.colour[0], g.colour[1], g.colour[2], g.colour[3]).f32(g.density);
		}
		return chunk(0x0B00, c.b);
	}

	// A climb region (0x0D00).
	struct ClimbRegion {
		Placement p;
		int32_t type = 1;
		float size[3] = {1, 4, 1};
	};
	LevelWriter &climb_regions(const std::vector<ClimbRegion> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const ClimbRegion &r : records) {
			placement(c, r.p);
			if (version >= 96)
				c.i32(r.type);
			c.vec(r.size[0], r.size[1], r.size[2]);
		}
		return chunk(0x0D00, c.b);
	}

	// A push region (0x1100): shape 1 sphere, 2 box, 3 oriented box. Its
	// header has no legacy text.
	struct PushRegion {
		Placement p;
		int32_t shape = 1;
		float radius = 2.0f;
		float size[3] = {2, 2, 2};
		float strength = 5.0f;
		uint32_t flags = 0;
	};
	// The shape decides how many size bytes come before the strength: 4 for a sphere from version
	// 103, 12 for either box, none otherwise.
	LevelWriter &push_regions(const std::vector<PushRegion> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const PushRegion &r : records) {
			c.i32(r.p.uid).str(r.p.class_name).vec(r.p.pos[0], r.p.pos[1], r.p.pos[2]);
			c.mat(r.p.right, r.p.up, r.p.forward).str(r.p.script_name).boolean(false).i32(r.shape);
			// A sphere before version 103 fails this test and the next one too, so its radius is
			// not written at all.
			if (r.shape == 1 && version >= 103)
				c.f32(r.radius);
			else if (r.shape == 2 || r.shape == 3)
				c.vec(r.size[0], r.size[1], r.size[2]);
			c.f32(r.strength).u32(r.flags);
		}
		return chunk(0x1100, c.b);
	}

	// A particle emitter (0x0A00); ranges are written as a value and a spread.
	struct Emitter {
		Placement p;
		float spawn_radius = 0.1f;
		std::string bitmap = "spark.tga";
		float delay[2] = {0.2f, 0.1f}, velocity[2] = {1.0f, 0.5f};
		float acceleration = 0.0f;
		float life[2] = {2.0f, 1.0f}, radius[2] = {0.1f, 0.05f};
		float growth = 0.0f, gravity = 0.0f, spread_degrees = 30.0f;
		uint8_t colour[4] = {255, 200, 100, 255}, end_colour[4] = {50, 50, 50, 0};
		int32_t emitter_flags = 0, particle_flags = 0;
		bool on = true;
		float on_time = 0, on_variance = 0, off_time = 0, off_variance = 0;
		float finish = 0.5f;
	};
	// The end colour, the on/off timing and the finish value were added in different versions, so
	// version 119 has the timing without the other two, and version 158 has all three.
	LevelWriter &emitters(const std::vector<Emitter> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Emitter &e : records) {
			placement(c, e.p);
			c.i32(0).f32(e.spawn_radius).f32(0).f32(0).str(e.bitmap);
			c.f32(e.delay[0]).f32(e.delay[1]).f32(e.velocity[0]).f32(e.velocity[1]).f32(e.acceleration);
			c.f32(e.life[0]).f32(e.life[1]).f32(e.radius[0]).f32(e.radius[1]);
			c.f32(e.growth).f32(e.gravity).f32(e.spread_degrees);
			c.color(e.colour[0], e.colour[1], e.colour[2], e.colour[3]);
			if (version >= 158)
				c.color(e.end_colour[0], e.end_colour[1], e.end_colour[2], e.end_colour[3]);
			c.i32(e.emitter_flags).i32(e.particle_flags).boolean(e.on);
			if (version >= 119)
				c.f32(e.on_time).f32(e.on_variance).f32(e.off_time).f32(e.off_variance);
			if (version >= 136)
				c.f32(e.finish);
		}
		return chunk(0x0A00, c.b);
	}

	// A bolt emitter (0x0E00); its header has no legacy text.
	struct Bolt {
		Placement p;
		int32_t target_uid = -1;
		float source_length = 1.0f, target_length = 2.0f;
		float thickness = 0.1f, jitter = 0.2f;
		int32_t segments = 8;
		float delay[2] = {1.0f, 0.5f}, life[2] = {0.3f, 0.1f};
		uint8_t colour[4] = {150, 180, 255, 255};
		std::string bitmap = "bolt.tga";
		int32_t flags = 0;
		bool on = true;
	};
	// Has no version checks: the record layout is the same for every version the writer is given.
	LevelWriter &bolts(const std::vector<Bolt> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Bolt &b : records) {
			c.i32(b.p.uid).str(b.p.class_name).vec(b.p.pos[0], b.p.pos[1], b.p.pos[2]);
			c.mat(b.p.right, b.p.up, b.p.forward).str(b.p.script_name).boolean(false);
			c.i32(b.target_uid).f32(b.source_length).f32(b.target_length).f32(b.thickness).f32(b.jitter);
			c.i32(b.segments).f32(b.delay[0]).f32(b.delay[1]).f32(b.life[0]).f32(b.life[1]);
			c.color(b.colour[0], b.colour[1], b.colour[2], b.colour[3]).str(b.bitmap).i32(b.flags);
			c.boolean(b.on);
		}
		return chunk(0x0E00, c.b);
	}

	// A decal (0x1000); its header has no legacy text.
	struct Decal {
		Placement p;
		float size[3] = {1, 1, 0.2f};
		std::string bitmap = "sign.tga";
		int32_t alpha = 255;
		bool flag_20 = false;
		int32_t tiling = 0;
		float texture_scale = 1.0f;
	};
	// The record ends after the bitmap before version 95, then grows by the alpha, the flag and
	// the tiling with its scale.
	LevelWriter &decals(const std::vector<Decal> &records)
	{
		LevelBytes c;
		c.i32((int32_t)records.size());
		for (const Decal &d : records) {
			c.i32(d.p.uid).str(d.p.class_name).vec(d.p.pos[0], d.p.pos[1], d.p.pos[2]);
			c.mat(d.p.right, d.p.up, d.p.forward).str(d.p.script_name).boolean(false);
			c.f32(d.size[0]).f32(d.size[1]).f32(d.size[2]).str(d.bitmap);
			if (version >= 95)
				c.i32(d.alpha);
			if (version >= 137)
				c.boolean(d.flag_20);
			if (version >= 151)
				c.i32(d.tiling).f32(d.texture_scale);
		}
		return chunk(0x1000, c.b);
	}

	// The header's bytes up to the info offset field, then the rest.
	std::string bytes()
	{
		// Starting afresh lets bytes() be called repeatedly, for example after more chunks were
		// queued, without offsets of the earlier file staying in front.
		offsets.clear();
		LevelBytes head;
		head.u32(magic).u32(version);
		if (version >= 114)
			head.u32(word_a);
		head.i32(word_b);
		// Remembers where the offset field lies, since its place depends on the version: byte 16
		// from version 114 on, byte 12 before it, where word_a is not written.
		const size_t info_field = head.b.size();
		// A placeholder of the right width. The real value is known only once the chunks are laid
		// out, and patching it later keeps everything behind it in place.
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
			// The values run 0, 1, 0, 1, and a float follows the ones, so the info chunk contains
			// both forms of this entry.
			info.i32(i & 1);
			if (i & 1)
				info.f32(1.5f);
			info.vec(0, 0, 0).identity();
		}
		// Below version 114 the end is never written, even if end_marker is set, and the info
		// chunk goes to the front instead.
		const bool end = end_marker && version >= 114;

		LevelBytes out = head;
		int64_t info_at = -1;
		if (!end) {
			// Names the start of the chunk's id, not its payload, which begins eight bytes later.
			info_at = (int64_t)out.b.size();
			out.u32(info_id).u32((uint32_t)info.b.size()).raw(info.b);
		}
		for (Chunk &c : chunks) {
			if (c.empty_geometry) {
				// Every table is given as empty, and the calls follow the order of the block's
				// parts. The result replaces the stored payload on each call, so a version changed
				// between two calls to bytes() is picked up.
				GeomBlockWriter g((int)version);
				g.header("", 0);
				g.textures({}).scrolls_early({}).rooms({}).detail_links({}).portals({});
				g.vertices({}).faces({}).surfaces({}).scrolls_late({});
				c.payload.assign(g.bytes().begin(), g.bytes().end());
			}
			// Taken before the id is written, so an offset points at the chunk's id. The info
			// chunk is not recorded here, which keeps the indexes equal to those of the chunks
			// list.
			offsets.push_back((int)out.b.size());
			out.u32(c.id).u32((uint32_t)c.payload.size()).raw(c.payload);
		}
		if (end) {
			end_offset = (int)out.b.size();
			// The end is an id alone, without a size, so the info chunk starts four bytes after
			// end_offset. With the defaults and one player start, the header takes 44 bytes, the
			// chunk 56, end_offset is 100 and the info offset 104.
			out.u32(0);
			info_at = (int64_t)out.b.size();
			out.u32(0xffffffffu).u32((uint32_t)info.b.size()).raw(info.b);
		} else {
			// With no end written, this is the length of the file.
			end_offset = (int)out.b.size();
		}
		// An override of 0 counts as a real value; only negative ones fall back to the true
		// position. The 64-bit type leaves room for -1 beside the full range of the 32-bit field.
		uint32_t field = (uint32_t)(info_offset_override >= 0 ? info_offset_override : info_at);
		// Overwrites the four placeholder bytes, low byte first like the rest of the file; the
		// casts keep only the lowest eight bits of each shifted value.
		for (int i = 0; i < 4; i++)
			out.b[info_field + i] = (char)(field >> (8 * i));
		return out.b;
	}

	// After bytes(): where each chunk of the list (in order) and the end begin.
	std::vector<int> offsets;
	int end_offset = 0;
};
