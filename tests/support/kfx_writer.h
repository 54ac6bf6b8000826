#pragma once
// Writes effect mesh files byte by byte from the format's description (not
// from the reader's records), for tests and fuzz seeds. Two layouts: 0x40006
// (material sections, float times) and 0x3000c (materials embedded in the
// object and emitter sections, start and end frames).
//
//   "KSFX", int version, 30 header counts (the ones a version stores),
//   then sections {u32 tag, int size, payload} to the end of the file.
//
// Header counts are worked out from the sections written, unless a test sets
// an override to make a header lie.
#include "tests/support/byte_append.h"
#include <cstdint>
#include <cstring>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace kfx {

using byte_append::Bytes;
using byte_append::f32;
using byte_append::i32;
inline void s16(Bytes &b, int v)
{
	byte_append::u16(b, v);
}
inline void vec(Bytes &b, float x, float y, float z)
{
	f32(b, x);
	f32(b, y);
	f32(b, z);
}
inline void quat(Bytes &b, float x, float y, float z, float w)
{
	vec(b, x, y, z);
	f32(b, w);
}
inline void str(Bytes &b, const std::string &s)
{
	b += s;
	b.push_back('\0');
}
inline void flag(Bytes &b, bool v)
{
	b.push_back(v ? 1 : 0);
}

struct V3 {
	float x = 0, y = 0, z = 0;
};

struct Frame {
	V3 offset, scale{1, 1, 1};
	std::vector<int16_t> vertices; // 3 per vertex (frame 0, or every frame of a vertex-animated object)
	V3 position, scale_t{1, 1, 1}; // node transform of an object that is not keyed
	float rotation[4] = {0, 0, 0, 1};
	float width = -1, height = -1;
	float opacity = 1; // older files
};

struct VKey {
	int time = 0;
	V3 value, in, out;
};

struct Object {
	std::string name = "obj", parent;
	int vertex_count = 3;
	std::vector<std::array<int, 3>> faces{{0, 1, 2}};
	int face_material = 0; // index into the object's list, as the reader keeps it
	int fps = 15;
	float start_time = 0;
	int start_frame = 0; // older files
	int frame_count = 1;
	std::vector<int> materials{0}; // 0x40006: effect material indices
	// u, v of each face's three corners; none: a fixed spread of 0, 0.25 .. 1.25.
	std::vector<std::array<float, 6>> face_uvs;
	int flags = 0;
	bool keyed = false;
	std::vector<Frame> frames{Frame{}};
	V3 base_position;
	std::vector<VKey> position_keys;
};

struct EKey {
	V3 position;
	float width = 1, length = 1, size = 0.1f, speed = 0, variation = 0, birth_rate = 0;
};

struct Emitter {
	std::string name = "emitter";
	int flags = 0;
	std::vector<std::string> warps;
	int first_frame = 0;
	int material = -1; // 0x40006
	int max_particles = 10;
	int emission_start = -1;
	int life = 4800;
	float life_variation = 0;
	int shape = 0;
	std::vector<EKey> keys{EKey{}};
};

struct Warp {
	std::string name = "warp";
	int type = 1;
	struct Key {
		V3 position;
		float strength = 0, decay = 0, turbulence = 0, rate = 0, frequency = 0;
	};
	std::vector<Key> keys{Key{}};
};

struct Camera {
	std::string name = "camera";
	int first = 0, last = 10;
	std::vector<V3> positions; // one per key: last - first + 1 (last - first before 0x3000e)
};

struct Selection {
	std::string name;
	std::vector<std::pair<int, std::string>> members;
};

// A material section of its own (0x40000 on): a colour, or a texture layer
// named by its file (one layer; a texture is what instruments and skins are
// found by).
struct Material {
	bool textured = false;
	std::string texture;		  // textured
	uint8_t r = 200, g = 100, b = 50; // colour
	bool option = false;		  // drawn additively (0x40006 on; always stored for a texture)
	float speed = 1.0f;
	int play_mode = 0;
};

struct Section {
	uint32_t tag;
	Bytes payload;
};

inline uint32_t tag_of(const char *s)
{
	return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
	       uint32_t(uint8_t(s[3])) << 24;
}

struct KfxWriter {
	int version = 0x40006;
	int length = 30;
	int material_count = 1; // colour materials written as MATL sections (0x40006)
	std::vector<Material> materials; // when set, these instead of material_count colour ones
	std::vector<Object> objects;
	std::vector<Emitter> emitters;
	std::vector<Warp> warps;
	std::vector<Selection> selections;
	std::vector<Camera> cameras;
	std::vector<Section> extra_before; // written first (unknown tags, say)
	std::map<int, int> header_override; // header field number (1-30) -> value

	bool older(int v) const { return version < v; }

	static float uv_of(const Object &o, size_t face, int c)
	{
		return face < o.face_uvs.size() ? o.face_uvs[face][size_t(c)] : float(c) * 0.25f;
	}

	Bytes object_payload(const Object &o, int &channel_c_used) const
	{
		Bytes b;
		str(b, o.name);
		str(b, o.parent);
		flag(b, true);
		i32(b, o.vertex_count);
		i32(b, int(o.faces.size()));
		for (const auto &f : o.faces) {
			for (int v : f)
				i32(b, v);
			if (older(0x3000d))
				for (int c = 0; c < 6; c++)
					f32(b, uv_of(o, size_t(&f - o.faces.data()), c));
			for (int c = 0; c < 9; c++)
				f32(b, 1.0f); // white corners
			vec(b, 0, 0, 1);
			vec(b, 0, 0, 0);
			f32(b, 0);
			i32(b, older(0x40000) ? o.face_material + 1 : o.face_material);
			i32(b, 0);
			for (int c = 0; c < 3; c++)
				i32(b, c); // corners 0, 1, 2
		}
		i32(b, o.fps);
		if (!older(0x40004)) {
			f32(b, o.start_time);
			f32(b, o.start_time + float(o.frame_count) / float(o.fps));
			i32(b, o.frame_count);
		} else {
			i32(b, o.start_frame);
			i32(b, o.start_frame + o.frame_count - (older(0x3000c) ? 0 : 1));
		}
		i32(b, int(o.materials.size()));
		for (size_t m = 0; m < o.materials.size(); m++) {
			if (!older(0x40000)) {
				i32(b, o.materials[m]);
			} else {
				// An embedded colour material: grey, no self-illumination.
				i32(b, 2);
				i32(b, 128);
				i32(b, 128);
				i32(b, 128);
				if (!older(0x30011))
					f32(b, 0.0f);
				channel_c_used += o.frame_count;
			}
		}
		vec(b, 0, 0, 0);
		f32(b, 1.0f);
		i32(b, o.flags);
		// Corners: one per face corner of the first face.
		i32(b, 3);
		for (int c = 0; c < 3; c++) {
			i32(b, c);
			i32(b, o.faces.empty() ? 0 : o.faces[0][c]);
			f32(b, 0);
			f32(b, 0);
			i32(b, 1);
			i32(b, 0);
		}
		flag(b, o.keyed);
		const bool animated = o.flags & 0x4;
		const bool sprite = o.flags & (0x1 | 0x800);
		for (int i = 0; i < o.frame_count; i++) {
			const Frame &f = o.frames[size_t(i) < o.frames.size() ? i : o.frames.size() - 1];
			if (animated || i == 0) {
				vec(b, f.offset.x, f.offset.y, f.offset.z);
				vec(b, f.scale.x, f.scale.y, f.scale.z);
				for (int k = 0; k < o.vertex_count * 3; k++)
					s16(b, k < int(f.vertices.size()) ? f.vertices[k] : 0);
				if (sprite) {
					f32(b, f.width);
					f32(b, f.height);
					if (i == 0 && (o.flags & 0x800) && !older(0x40001))
						vec(b, 0, 1, 0);
				}
			}
			if (!older(0x3000d) && (i == 0 || (o.flags & 0x100)))
				for (size_t k = 0; k < o.faces.size(); k++)
					for (int c = 0; c < 6; c++)
						f32(b, uv_of(o, k, c));
			if (!animated && (!o.keyed || (i == 0 && older(0x3000e)))) {
				vec(b, f.position.x, f.position.y, f.position.z);
				quat(b, f.rotation[0], f.rotation[1], f.rotation[2], f.rotation[3]);
				vec(b, f.scale_t.x, f.scale_t.y, f.scale_t.z);
			}
			if (older(0x40005))
				f32(b, f.opacity);
		}
		if (o.keyed && !animated) {
			vec(b, o.base_position.x, o.base_position.y, o.base_position.z);
			quat(b, 0, 0, 0, 1);
			vec(b, 1, 1, 1);
			i32(b, int(o.position_keys.size()));
			for (const VKey &k : o.position_keys) {
				i32(b, k.time);
				vec(b, k.value.x, k.value.y, k.value.z);
				vec(b, k.in.x, k.in.y, k.in.z);
				vec(b, k.out.x, k.out.y, k.out.z);
			}
			i32(b, 0);
			i32(b, 0);
		}
		return b;
	}

	// type, key rate (0x40003 on), then a texture's option byte, name, layer
	// animation, three values and second map, or a colour's option byte
	// (0x40006 on) and colour; then the self-illumination keys (a count from
	// 0x40003 on, else one key) and the opacity keys (0x40005 on).
	Bytes material_payload(const Material &m) const
	{
		Bytes b;
		i32(b, m.textured ? 0 : 2);
		if (!older(0x40003))
			i32(b, 15);
		if (m.textured) {
			flag(b, m.option);
			str(b, m.texture);
			i32(b, 0);
			f32(b, m.speed);
			i32(b, m.play_mode);
			for (int v = 0; v < 3; v++)
				f32(b, 0.0f);
			str(b, "");
		} else {
			if (!older(0x40006))
				flag(b, m.option);
			i32(b, m.r);
			i32(b, m.g);
			i32(b, m.b);
		}
		if (!older(0x40003))
			i32(b, 0); // self-illumination keys
		else
			f32(b, 0.0f);
		if (!older(0x40005))
			i32(b, 0); // opacity keys
		return b;
	}

	Bytes emitter_payload(const Emitter &e) const
	{
		Bytes b;
		str(b, e.name);
		str(b, "");
		flag(b, false);
		if (!older(0x30010))
			i32(b, e.flags);
		i32(b, int(e.warps.size()));
		for (size_t i = 0; i < e.warps.size() && i < 3; i++)
			str(b, e.warps[i]);
		i32(b, e.first_frame);
		i32(b, int(e.keys.size()));
		if (!older(0x40000)) {
			i32(b, e.material);
		} else {
			// An embedded untextured one-layer material.
			i32(b, 0);
			flag(b, false);
			str(b, "");
			if (!older(0x30012))
				f32(b, 1.0f);
			if (!older(0x30011))
				f32(b, 0.0f);
		}
		i32(b, e.max_particles);
		i32(b, e.emission_start);
		i32(b, e.life);
		f32(b, e.life_variation);
		i32(b, e.shape);
		if (older(0x30010))
			i32(b, e.flags);
		f32(b, 0.0f); // grow-in end
		f32(b, 1.0f); // shrink start
		f32(b, 0.0f);
		f32(b, 1.0f);
		if (e.flags & 0x100)
			f32(b, 1.0f);
		if (older(0x3000d))
			b.append(56, '\0');
		for (const EKey &k : e.keys) {
			vec(b, k.position.x, k.position.y, k.position.z);
			quat(b, 0, 0, 0, 1);
			f32(b, k.width);
			f32(b, k.length);
			f32(b, k.size);
			f32(b, k.speed / 12.0f);
			f32(b, k.variation / 12.0f);
			f32(b, k.birth_rate);
			if (older(0x40005))
				f32(b, 1.0f);
		}
		return b;
	}

	Bytes bytes() const
	{
		std::vector<Section> sections = extra_before;
		int channel_c = 0;
		long long faces = 0, list = 0, frames = 0, uv = 0, transforms = 0, key_sets = 0, pos_keys = 0, ekeys = 0,
			  wkeys = 0, members = 0;
		for (const Warp &w : warps) {
			Bytes b;
			str(b, w.name);
			str(b, "");
			i32(b, w.type);
			i32(b, int(w.keys.size()));
			for (const Warp::Key &k : w.keys) {
				vec(b, k.position.x, k.position.y, k.position.z);
				quat(b, 0, 0, 0, 1);
				f32(b, k.strength);
				f32(b, k.decay);
				f32(b, k.turbulence);
				f32(b, k.rate);
				f32(b, k.frequency);
			}
			sections.push_back({tag_of("WARP"), b});
			wkeys += w.keys.size();
		}
		const int materials_written = materials.empty() ? material_count : int(materials.size());
		if (!older(0x40000))
			for (int m = 0; m < materials_written; m++)
				sections.push_back({tag_of("MATL"), material_payload(materials.empty() ? Material{}
												  : materials[size_t(m)])});
		for (const Object &o : objects) {
			sections.push_back({tag_of("SFXO"), object_payload(o, channel_c)});
			faces += o.faces.size();
			list += o.materials.size();
			frames += o.frame_count;
			uv += (o.flags & 0x100) ? o.frame_count : 1;
			if (!(o.flags & 0x4)) {
				if (o.keyed) {
					key_sets += 1;
					pos_keys += o.position_keys.size();
					transforms += older(0x3000e) ? 1 : 0;
				} else {
					transforms += o.frame_count;
				}
			}
		}
		for (const Emitter &e : emitters) {
			sections.push_back({tag_of("PART"), emitter_payload(e)});
			ekeys += e.keys.size();
		}
		for (const Selection &s : selections) {
			Bytes b;
			str(b, s.name);
			i32(b, int(s.members.size()));
			for (const auto &m : s.members) {
				i32(b, m.first);
				str(b, m.second);
			}
			sections.push_back({tag_of("SELS"), b});
			members += s.members.size();
		}
		long long ckeys = 0;
		for (const Camera &c : cameras) {
			Bytes b;
			str(b, c.name);
			str(b, "");
			i32(b, c.first);
			i32(b, c.last);
			const int n = c.last - c.first + (older(0x3000e) ? 0 : 1);
			for (int i = 0; i < n; i++) {
				const V3 p = size_t(i) < c.positions.size() ? c.positions[size_t(i)] : V3{};
				vec(b, p.x, p.y, p.z);
				quat(b, 0, 0, 0, 1);
			}
			sections.push_back({tag_of("CMRA"), b});
			ckeys += n > 0 ? n : 0;
		}
		(void)channel_c;
		long long h[31] = {};
		h[1] = 0;
		h[2] = length;
		h[3] = long(objects.size());
		h[6] = long(emitters.size());
		h[7] = long(warps.size());
		h[8] = long(cameras.size());
		h[29] = ckeys;
		h[9] = long(selections.size());
		h[10] = materials_written;
		h[11] = 0;
		h[12] = 0;
		h[13] = 0;
		h[14] = faces;
		h[15] = list;
		h[16] = 3 * long(objects.size());
		h[17] = 3 * long(objects.size());
		h[18] = frames;
		h[19] = uv;
		h[20] = transforms;
		h[21] = key_sets;
		h[22] = pos_keys;
		h[27] = ekeys;
		h[28] = wkeys;
		h[30] = members;
		for (const auto &[k, v] : header_override)
			h[k] = v;
		Bytes b = "KSFX";
		i32(b, version);
		const int gate[31] = {0,       0x30008, 0,       0,       0,       0,       0,       0,
				      0,       0x3000f, 0x40000, 0x40002, 0x40003, 0x40005, 0,       0,
				      0,       0,       0,       0x3000d, 0x30009, 0x30009, 0x30009, 0x30009,
				      0x30009, 0,       0,       0,       0,       0,       0x3000f};
		for (int i = 1; i <= 30; i++) {
			if (i == 14 && older(0x3000a))
				i32(b, 0);
			if (version >= gate[i])
				i32(b, int(h[i]));
		}
		for (const Section &s : sections) {
			i32(b, int32_t(s.tag));
			i32(b, int(s.payload.size()));
			b += s.payload;
		}
		return b;
	}
};

} // namespace kfx
