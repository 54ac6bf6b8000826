#pragma once
// Writes static mesh files byte by byte from the format's description (not
// from the reader's records), for tests, fuzz seeds and the mesh dump tool.
//
//   header (40 bytes): magic, version, submesh count, three unused counts,
//   material count, an ignored word, dummy count, prop point count;
//   chunks {u32 id, int size, payload} until id 0.
//
// A submesh's detail level stores its geometry as one block: 56-byte batch
// records (the texture index at byte 32), then for each batch its positions,
// normals, uvs, triangles, planes, duplicates, weights and morph map, each at
// a 16-byte boundary of the block, then the level's 100-byte dummies.
#include "tests/support/byte_append.h"
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace k3m {

using byte_append::Bytes;
using byte_append::f32;
using byte_append::i32;
using byte_append::u16;
using byte_append::u32;
using byte_append::u8;
// A name field of exactly n bytes, zero-padded (cut to n - 1 characters).
inline void name(Bytes &b, const std::string &s, size_t n)
{
	std::string t = s.substr(0, n - 1);
	b += t;
	b.append(n - t.size(), '\0');
}
inline void pad16(Bytes &b, size_t base)
{
	while ((b.size() - base) % 16)
		u8(b, 0);
}

constexpr uint32_t ID_SUBM = 0x5355424D, ID_CSPH = 0x43535048, ID_DUMB = 0x44554D42;
constexpr uint32_t MAGIC_STATIC = 0x42433344;    // bytes 44 33 43 42
constexpr uint32_t MAGIC_CHARACTER = 0x4243434D; // bytes 4D 43 43 42
constexpr uint32_t ID_BONE = 0x424F4E45, ID_WAIT = 0x57414954;

struct V3 {
	float x, y, z;
};

struct Batch {
	std::vector<V3> positions, normals;
	std::vector<float> uvs;                   // u, v per vertex
	std::vector<std::vector<int>> triangles; // {a, b, c, flags}
	std::vector<int> duplicates;              // one per vertex
	std::vector<uint8_t> weights;             // 8 per vertex, or none
	std::vector<int> morph_map;               // the level's morph vertex count, with flag bit 0
	int texture = 0;
	uint32_t render_mode = 0;
	// Stored sizes in bytes; -1: computed from the arrays.
	int position_size = -1, triangle_size = -1, uv_size = -1, duplicate_size = -1, weight_size = -1;
	int vertex_count = -1, triangle_count = -1;

	int vcount() const { return vertex_count >= 0 ? vertex_count : int(positions.size()); }
	int tcount() const { return triangle_count >= 0 ? triangle_count : int(triangles.size()); }
	int psize() const { return position_size >= 0 ? position_size : 12 * int(positions.size()); }
	int tsize() const { return triangle_size >= 0 ? triangle_size : 8 * int(triangles.size()); }
	int usize() const { return uv_size >= 0 ? uv_size : 4 * int(uvs.size()); }
	int dsize() const { return duplicate_size >= 0 ? duplicate_size : 2 * int(duplicates.size()); }
	int wsize() const { return weight_size >= 0 ? weight_size : int(weights.size()); }
};

// A batch of one triangle (a, b, c), normals up.
inline Batch triangle(V3 a, V3 b, V3 c, int flags = 0)
{
	Batch x;
	x.positions = {a, b, c};
	x.normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
	x.uvs = {0, 0, 0, 1, 1, 0};
	x.duplicates = {0, 0, 0};
	x.triangles = {{0, 1, 2, flags}};
	return x;
}

// A batch of n vertices along x, with triangles (0, 1, 2), (1, 2, 3) ...
inline Batch strip(int n, int texture = 0)
{
	Batch b;
	for (int i = 0; i < n; i++) {
		b.positions.push_back({float(i), float(i % 2), 0.0f});
		b.normals.push_back({0.0f, 0.0f, -1.0f});
		b.uvs.push_back(float(i));
		b.uvs.push_back(float(i % 2));
		b.duplicates.push_back(0);
	}
	for (int i = 0; i + 2 < n; i++)
		b.triangles.push_back({i, i + 1, i + 2, 0});
	b.texture = texture;
	return b;
}

struct Dummy {
	std::string name;
	float q[4] = {0, 0, 0, 1};
	V3 pos{0, 0, 0};
	int parent = -1;
};

struct Texture {
	int material = 0;
	std::string name;
};

struct Level {
	uint32_t flags = 0;
	int morph_vertex_count = 0;
	std::vector<Batch> batches;
	std::vector<Dummy> dummies;
	std::vector<Texture> textures;
	int extra = 0;
	// -1: computed.
	int dummy_count = -1, data_size = -1;
	// Bytes appended to the block after everything else.
	int tail = 0;
};

struct Material {
	std::string texture = "tex.tga";
	float self_illum = 0.0f;
	float values[3] = {0, 0, 0};
	std::string second;
	uint32_t flags = 0;
};

struct Submesh {
	std::string name = "body", parent;
	int format = 7;
	std::vector<Level> levels;
	std::vector<float> switch_distances; // per level; missing ones are 0
	V3 sphere_centre{0, 0, 0};
	float sphere_radius = 1.0f;
	V3 box_min{-1, -1, -1}, box_max{1, 1, 1};
	std::vector<Material> materials;
	std::vector<std::pair<std::string, float>> switches;
	int level_count = INT32_MIN; // INT32_MIN: levels.size()
};

struct PropPoint {
	std::string name;
	int parent = -1;
	V3 pos{0, 0, 0};
	float radius = 0.0f;
};

// A bone of a character file's skeleton.
struct Bone {
	std::string name;
	float q[4] = {0, 0, 0, 1};
	V3 pos{0, 0, 0};
	int parent = -1;
};

// Where each array of a block starts, for tests that pin the layout.
struct BatchOffsets {
	size_t positions, normals, uvs, triangles, planes, duplicates, weights, morph_map;
};

inline Bytes v3(const V3 &v)
{
	Bytes b;
	f32(b, v.x);
	f32(b, v.y);
	f32(b, v.z);
	return b;
}

// The data block of a level; offsets receives the start of each batch's arrays.
inline Bytes block(const Level &l, std::vector<BatchOffsets> *offsets = nullptr)
{
	Bytes b;
	for (const Batch &x : l.batches) {
		Bytes rec(56, '\0');
		Bytes t;
		i32(t, x.texture);
		rec.replace(32, 4, t);
		b += rec;
	}
	pad16(b, 0);
	for (const Batch &x : l.batches) {
		BatchOffsets o{};
		auto arr = [&](size_t *at, const Bytes &data, int size) {
			*at = b.size();
			Bytes d = data;
			d.resize(size_t(size > 0 ? size : 0), '\0');
			b += d;
			pad16(b, 0);
		};
		Bytes p, n, u, t, pl, d, w, m;
		for (const V3 &v : x.positions)
			p += v3(v);
		for (const V3 &v : x.normals)
			n += v3(v);
		for (float f : x.uvs)
			f32(u, f);
		for (const auto &tri : x.triangles)
			for (int k = 0; k < 4; k++)
				u16(t, k < int(tri.size()) ? tri[k] : 0);
		// Each triangle's plane: normal (p1 - p0) x (p2 - p1), unit length,
		// and d with dot(p, normal) + d = 0 on it.
		for (int i = 0; i < x.tcount(); i++) {
			float n[3] = {0, 0, 0}, d = 0;
			if (i < int(x.triangles.size())) {
				const auto &t = x.triangles[size_t(i)];
				const int np = int(x.positions.size());
				if (t.size() >= 3 && t[0] < np && t[1] < np && t[2] < np) {
					const V3 &p0 = x.positions[size_t(t[0])], &p1 = x.positions[size_t(t[1])],
						 &p2 = x.positions[size_t(t[2])];
					const float a[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
					const float b[3] = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
					n[0] = a[1] * b[2] - a[2] * b[1];
					n[1] = a[2] * b[0] - a[0] * b[2];
					n[2] = a[0] * b[1] - a[1] * b[0];
					const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
					if (len > 0)
						for (float &c : n)
							c /= len;
					d = -(n[0] * p0.x + n[1] * p0.y + n[2] * p0.z);
				}
			}
			for (float c : n)
				f32(pl, c);
			f32(pl, d);
		}
		for (int v : x.duplicates)
			u16(d, v);
		for (uint8_t v : x.weights)
			u8(w, v);
		for (int v : x.morph_map)
			u16(m, v);
		arr(&o.positions, p, x.psize());
		arr(&o.normals, n, x.psize());
		arr(&o.uvs, u, x.usize());
		arr(&o.triangles, t, x.tsize());
		if (l.flags & 32)
			arr(&o.planes, pl, 16 * x.tcount());
		arr(&o.duplicates, d, x.dsize());
		if (x.wsize())
			arr(&o.weights, w, x.wsize());
		if (l.flags & 1)
			arr(&o.morph_map, m, 2 * l.morph_vertex_count);
		if (offsets)
			offsets->push_back(o);
	}
	for (const Dummy &dm : l.dummies) {
		name(b, dm.name, 68);
		for (float f : dm.q)
			f32(b, f);
		b += v3(dm.pos);
		i32(b, dm.parent);
	}
	b.append(size_t(l.tail), '\0');
	return b;
}

inline Bytes submesh(const Submesh &s)
{
	Bytes b;
	name(b, s.name, 24);
	name(b, s.parent, 24);
	i32(b, s.format);
	const int n = s.level_count != INT32_MIN ? s.level_count : int(s.levels.size());
	i32(b, n);
	for (int i = 0; i < n; i++)
		f32(b, i < int(s.switch_distances.size()) ? s.switch_distances[i] : 0.0f);
	b += v3(s.sphere_centre);
	f32(b, s.sphere_radius);
	b += v3(s.box_min);
	b += v3(s.box_max);
	for (const Level &l : s.levels) {
		Bytes data = block(l);
		// A smaller stated size cuts the block short, as a broken file would.
		if (l.data_size >= 0 && size_t(l.data_size) < data.size())
			data.resize(size_t(l.data_size));
		u32(b, l.flags);
		i32(b, l.morph_vertex_count);
		u16(b, int(l.batches.size()));
		i32(b, l.data_size >= 0 ? l.data_size : int(data.size()));
		b += data;
		i32(b, l.extra);
		for (const Batch &x : l.batches) {
			u16(b, x.vcount());
			u16(b, x.tcount());
			u16(b, x.psize());
			u16(b, x.tsize());
			u16(b, x.dsize());
			u16(b, x.wsize());
			u16(b, x.usize());
			u32(b, x.render_mode);
		}
		i32(b, l.dummy_count >= 0 ? l.dummy_count : int(l.dummies.size()));
		i32(b, int(l.textures.size()));
		for (const Texture &t : l.textures) {
			u8(b, t.material);
			b += t.name;
			u8(b, 0);
		}
	}
	i32(b, int(s.materials.size()));
	for (const Material &m : s.materials) {
		name(b, m.texture, 32);
		f32(b, m.self_illum);
		for (float f : m.values)
			f32(b, f);
		name(b, m.second, 32);
		u32(b, m.flags);
	}
	i32(b, int(s.switches.size()));
	for (const auto &[n2, d] : s.switches) {
		name(b, n2, 24);
		f32(b, d);
	}
	return b;
}

inline Bytes prop_point(const PropPoint &p)
{
	Bytes b;
	name(b, p.name, 24);
	i32(b, p.parent);
	b += v3(p.pos);
	f32(b, p.radius);
	return b;
}

constexpr int AUTO = INT32_MIN; // a count or size taken from the content

// A BONE chunk's payload: the count, then per bone its name, rotation,
// position and parent.
inline Bytes skeleton(const std::vector<Bone> &bones, int count = INT32_MIN)
{
	Bytes b;
	i32(b, count != INT32_MIN ? count : int(bones.size()));
	for (const Bone &x : bones) {
		name(b, x.name, 24);
		for (float f : x.q)
			f32(b, f);
		b += v3(x.pos);
		i32(b, x.parent);
	}
	return b;
}

inline Bytes chunk(uint32_t id, const Bytes &payload, int size = AUTO)
{
	Bytes b;
	u32(b, id);
	i32(b, size != AUTO ? size : int(payload.size()));
	return b + payload;
}

// A whole file: the header, then the chunks in the order added, then the end.
struct K3mWriter {
	uint32_t magic = MAGIC_STATIC;
	int version = 1;
	std::vector<Submesh> submeshes;
	std::vector<PropPoint> prop_points;
	std::vector<Bone> bones; // written after the prop points when not empty
	int dummy_count = 0;
	// -1: counted from the content.
	int submesh_count = -1, material_count = -1, prop_point_count = -1;
	// Chunks in file order; empty: every submesh, then every prop point.
	std::vector<Bytes> chunks;
	bool end_chunk = true;

	Bytes header() const
	{
		int materials = 0;
		for (const Submesh &s : submeshes)
			materials += int(s.materials.size());
		Bytes b;
		u32(b, magic);
		i32(b, version);
		i32(b, submesh_count >= 0 ? submesh_count : int(submeshes.size()));
		i32(b, 0);
		i32(b, 0);
		i32(b, 0);
		i32(b, material_count >= 0 ? material_count : materials);
		i32(b, 0);
		i32(b, dummy_count);
		i32(b, prop_point_count >= 0 ? prop_point_count : int(prop_points.size()));
		return b;
	}

	Bytes bytes() const
	{
		Bytes b = header();
		if (chunks.empty()) {
			for (const Submesh &s : submeshes)
				b += chunk(ID_SUBM, submesh(s));
			for (const PropPoint &p : prop_points)
				b += chunk(ID_CSPH, prop_point(p));
			if (!bones.empty())
				b += chunk(ID_BONE, skeleton(bones));
		} else {
			for (const Bytes &c : chunks)
				b += c;
		}
		if (end_chunk)
			b += chunk(0, {});
		return b;
	}
};

// A character file: magic "BCCM", a skeleton of the given parents (bone i is
// named "Bone<i>", one unit along x from its parent) and a skin of one batch of
// vertices weighted wholly to bone (vertex index mod bones), as two halves of
// 128/256.
inline K3mWriter character(const std::vector<int> &parents, int vertices = 4);

// One submesh of one level of one batch, with one material: the smallest
// mesh that loads.
inline K3mWriter simple_mesh(int vertices = 4)
{
	K3mWriter w;
	Submesh s;
	Level l;
	l.batches.push_back(strip(vertices));
	l.textures.push_back({0, "tex.tga"});
	s.levels.push_back(l);
	s.switch_distances = {10.0f};
	s.materials.push_back({});
	w.submeshes.push_back(s);
	return w;
}

inline K3mWriter character(const std::vector<int> &parents, int vertices)
{
	K3mWriter w = simple_mesh(vertices);
	w.magic = MAGIC_CHARACTER;
	Batch &b = w.submeshes[0].levels[0].batches[0];
	for (int v = 0; v < vertices; v++) {
		const int bone = parents.empty() ? 0 : v % int(parents.size());
		for (int x : {128, 128, 0, 0, bone, bone, 0, 0})
			b.weights.push_back(uint8_t(x));
	}
	for (size_t i = 0; i < parents.size(); i++)
		w.bones.push_back({"Bone" + std::to_string(i), {0, 0, 0, 1}, {parents[i] < 0 ? 0.0f : 1.0f, 0, 0}, parents[i]});
	return w;
}

// A box from lo to hi as one batch in the given render mode: four corners a
// side with the side's normal, every triangle drawn from both sides (flag
// 0x20); with both windings the reverse triangles are written too, so the box
// shows from inside or out in any mode.
inline Batch box_batch(V3 lo, V3 hi, uint32_t render_mode, bool both_windings = false)
{
	Batch b;
	b.render_mode = render_mode;
	const float x[2] = {lo.x, hi.x}, y[2] = {lo.y, hi.y}, z[2] = {lo.z, hi.z};
	for (int axis = 0; axis < 3; axis++)
		for (int side = 0; side < 2; side++) {
			const int a = (axis + 1) % 3, c = (axis + 2) % 3;
			const int base = int(b.positions.size());
			for (int k = 0; k < 4; k++) {
				float p[3];
				p[axis] = axis == 0 ? x[side] : axis == 1 ? y[side] : z[side];
				const float *ra = a == 0 ? x : a == 1 ? y : z, *rc = c == 0 ? x : c == 1 ? y : z;
				p[a] = ra[k == 1 || k == 2];
				p[c] = rc[k >= 2];
				b.positions.push_back({p[0], p[1], p[2]});
				float n[3] = {0, 0, 0};
				n[axis] = side ? 1.0f : -1.0f;
				b.normals.push_back({n[0], n[1], n[2]});
				b.uvs.push_back(float(k == 1 || k == 2));
				b.uvs.push_back(float(k >= 2));
				b.duplicates.push_back(0);
			}
			b.triangles.push_back({base, base + 1, base + 2, 0x20});
			b.triangles.push_back({base, base + 2, base + 3, 0x20});
			if (both_windings) {
				b.triangles.push_back({base, base + 2, base + 1, 0x20});
				b.triangles.push_back({base, base + 3, base + 2, 0x20});
			}
		}
	return b;
}

} // namespace k3m
