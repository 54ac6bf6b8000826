/*
 * Appends a block section by section to one growing byte buffer, with the version fixed at
 * construction deciding which fields go in. The section methods return the writer so calls can be
 * chained, but none checks the order: the caller must keep to header, textures, scrolls_early,
 * rooms, detail_links, portals, vertices, faces, surfaces, scrolls_late, as geom_block_of_solid
 * does. Both scroll methods can be called at any version, since at most one of them writes the
 * list. The Geom structs refer to each other by list position, so geom_block_of_solid first turns
 * the solid's pointers into such numbers.
 */
#pragma once
// Writes the geometry block of a level file (the level solid's chunk, and the
// block after each mover brush's header) at any version from 40 to 200, field
// by field as the format gives them: a field introduced at version N is written
// only when the version is N or more. Little-endian; a string is a u16 byte
// count and its bytes.
//
// GeomBlockWriter writes records as the caller describes them (also damaged
// ones); geom_block_of_solid writes a whole solid built in memory, so that
// generated test levels can go through the reader.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "g_solid/gsolid.h"
#include "g_solid/lightmap.h"
#include "g_solid/texanim.h"
#include "ksdk/bmpman/bmpman.h"

// A field set here is silently dropped when the version is too old for it. The liquid settings
// also need liquid to be true, and ambient_colour needs ambient.
struct GeomRoom {
	int uid = -1;
	Vector3 box_min{0, 0, 0}, box_max{0, 0, 0};
	bool sky = false, cold = false, airless = false, third = false, liquid = false, ambient = false;
	bool detail = false, see_through = false;
	float life = -1.0f;
	std::string name;
	float liquid_depth = 0.0f;
	Color liquid_colour = Color(0, 0, 0, 0);
	std::string liquid_texture;
	float liquid_visibility = 0.0f;
	int liquid_kind = 1, liquid_tint_alpha = 60;
	bool liquid_specks = true;
	int repeat_u = 64, repeat_v = 64;
	float liquid_angle = 180.0f;
	int warp_type = 0;
	float scroll_u = 0.0f, scroll_v = 0.0f;
	Color ambient_colour = Color(100, 100, 100, 255);
};

// vertex is a position in the list given to vertices(); lu and lv are written only when the face
// has a lightmap surface.
struct GeomCorner {
	int vertex = 0;
	float u = 0, v = 0, lu = 0, lv = 0;
};

// texture is a position in the names given to textures(), not a bitmap handle; texture,
// lightmap_surface and room use -1 for none.
struct GeomFace {
	Plane plane = Plane(Vector3{0, 0, 1}, Vector3{0, 0, 0});
	int texture = -1;
	int lightmap_surface = -1;
	int face_group = -1;
	int portal = 0;
	uint32_t flags = 0x100;
	int smoothing = 0;
	int room = -1;
	std::vector<GeomCorner> corners;
};

struct GeomSurface {
	int page = 0;
	// These four are ints here but take one byte each in the block, so only 0 to 255 survive: 256
	// would be written as 0.
	int x = 0, y = 0, width = 0, height = 0;
	float density_u = 1.0f, density_v = 1.0f;
	Vector3 box_min{0, 0, 0}, box_max{0, 0, 0};
	Plane plane = Plane(Vector3{0, 0, 1}, Vector3{0, 0, 0});
	bool smooth = false, fullbright = false;
	int axis_normal = 2, axis_u = 1, axis_v = 0;
	Vector2 uv_offset{0, 0}, uv_scale{1, 1};
	int room_index = -1;
};

struct GeomScroll {
	int face_group = 0;
	float u = 0, v = 0;
};

// Counts come from the lists passed in, but indexes and ranges are written unchecked, which lets a
// test describe a block that contradicts itself.
class GeomBlockWriter {
public:
	explicit GeomBlockWriter(int version) : v_(version) {}
	int version() const { return v_; }
	// Refers to the writer's own buffer: later writes change it, and it ends with the writer, so
	// copy it to keep it.
	const std::vector<uint8_t> &bytes() const { return b_; }

	GeomBlockWriter &header(const std::string &name, uint32_t word)
	{
		// The order flips at 200: a zero word, the caller's word and then the name; before that
		// the name comes first and there is no zero word.
		if (v_ >= 200) {
			u32(0);
			u32(word);
			str(name);
		} else {
			str(name);
			u32(word);
		}
		return *this;
	}
	GeomBlockWriter &textures(const std::vector<std::string> &names)
	{
		i32(int(names.size()));
		for (const std::string &n : names)
			str(n);
		return *this;
	}
	// The negative-count form: each name with its pixels (which the reader skips).
	GeomBlockWriter &embedded_textures(const std::vector<std::string> &names, int w, int h, int format)
	{
		// The -1 stands where textures() puts its count, and the real count follows. Each name is
		// then followed by width, height and format, and by filler for the pixels: 4 x 2 at 2
		// bytes per pixel adds 16 bytes of 0x5A.
		i32(-1);
		i32(int(names.size()));
		for (const std::string &n : names) {
			str(n);
			u16(uint16_t(w));
			u16(uint16_t(h));
			u16(uint16_t(format));
			b_.insert(b_.end(), size_t(w) * size_t(h) * size_t(bm_bytes_per_pixel(format)), 0x5A);
		}
		return *this;
	}
	// Written where the version puts them: before the rooms above 180.
	GeomBlockWriter &scrolls_early(const std::vector<GeomScroll> &s)
	{
		// At 200 the list goes here; at 100 a zero count goes here and the list waits for
		// scrolls_late(); at 50 neither method writes anything.
		if (v_ > 180)
			scrolls(s);
		else if (v_ >= 66)
			i32(0); // the obsolete block, empty
		return *this;
	}
	// After the lightmap surfaces at 180 and below.
	GeomBlockWriter &scrolls_late(const std::vector<GeomScroll> &s)
	{
		// Uses the exact opposite of the test in scrolls_early(), so the list can't be written
		// twice. Below 94 scrolls() itself writes nothing, not even a count.
		if (v_ <= 180)
			scrolls(s);
		return *this;
	}
	// The version tests follow the byte order of the record, not rising versions: the liquid flag
	// (83) comes after airless (104). Sorting them by version would move the fields.
	GeomBlockWriter &rooms(const std::vector<GeomRoom> &rs)
	{
		i32(int(rs.size()));
		for (const GeomRoom &r : rs) {
			if (v_ >= 86)
				i32(r.uid);
			vec(r.box_min);
			vec(r.box_max);
			if (v_ >= 75)
				u8(r.sky);
			if (v_ >= 101)
				u8(r.cold);
			if (v_ >= 104) {
				u8(r.airless);
				u8(r.third);
			}
			if (v_ >= 83)
				u8(r.liquid);
			if (v_ >= 120)
				u8(r.ambient);
			if (v_ >= 113)
				u8(r.detail);
			if (v_ >= 117)
				u8(r.see_through);
			if (v_ >= 122)
				f32(r.life);
			if (v_ >= 180)
				str(r.name);
			// Below 83 the liquid flag itself is not written, so its settings must be left out
			// too. A liquid room at version 100 gets depth, colour, texture, visibility and kind,
			// but no tint alpha, which needs 109.
			if (r.liquid && v_ >= 83) {
				f32(r.liquid_depth);
				colour(r.liquid_colour);
				str(r.liquid_texture);
				f32(r.liquid_visibility);
				if (v_ >= 89)
					i32(r.liquid_kind);
				if (v_ >= 109)
					i32(r.liquid_tint_alpha);
				if (v_ >= 116) {
					u8(r.liquid_specks);
					i32(r.repeat_u);
					i32(r.repeat_v);
					f32(r.liquid_angle);
					i32(r.warp_type);
				}
				if (v_ >= 129) {
					f32(r.scroll_u);
					f32(r.scroll_v);
				}
			}
			if (r.ambient && v_ >= 120)
				colour(r.ambient_colour);
		}
		return *this;
	}
	// {owner, [detail rooms]} records.
	GeomBlockWriter &detail_links(const std::vector<std::pair<int, std::vector<int>>> &links)
	{
		// Below 113 not even a zero count is written; it is the same version at which rooms()
		// starts to write the detail flag.
		if (v_ < 113)
			return *this;
		i32(int(links.size()));
		for (const auto &l : links) {
			i32(l.first);
			i32(int(l.second.size()));
			for (int r : l.second)
				i32(r);
		}
		return *this;
	}
	struct PortalRecord {
		int a, b;
		Vector3 min, max;
	};
	GeomBlockWriter &portals(const std::vector<PortalRecord> &ps)
	{
		i32(int(ps.size()));
		for (const PortalRecord &p : ps) {
			i32(p.a);
			i32(p.b);
			vec(p.min);
			vec(p.max);
		}
		return *this;
	}
	// The order given here fixes the numbers that GeomCorner::vertex uses.
	GeomBlockWriter &vertices(const std::vector<Vector3> &vs)
	{
		i32(int(vs.size()));
		for (const Vector3 &p : vs)
			vec(p);
		return *this;
	}
	GeomBlockWriter &faces(const std::vector<GeomFace> &fs)
	{
		i32(int(fs.size()));
		for (const GeomFace &f : fs) {
			if (v_ >= 167) {
				vec(f.plane.normal);
				f32(f.plane.d);
			}
			i32(f.texture);
			i32(f.lightmap_surface);
			if (v_ >= 49)
				i32(f.face_group);
			// Two fixed words that no GeomFace field controls; they still have to be there to keep
			// the later fields in place.
			if (v_ >= 66) {
				i32(-1);
				i32(-1);
			}
			if (v_ >= 63)
				i32(f.portal);
			// Three cases: the full 32 bits from 77, one byte with just the lowest bit at 75 and
			// 76, nothing before. The default 0x100 therefore becomes 0 at version 76.
			if (v_ >= 77)
				u32(f.flags);
			else if (v_ >= 75)
				u8(f.flags & 1);
			if (v_ >= 79)
				i32(f.smoothing);
			i32(f.room);
			i32(int(f.corners.size()));
			for (const GeomCorner &c : f.corners) {
				i32(c.vertex);
				f32(c.u);
				f32(c.v);
				// A corner takes 20 bytes with lightmap coordinates and 12 without. The surface
				// number written earlier in the face record is what tells the two sizes apart.
				if (f.lightmap_surface >= 0) {
					f32(c.lu);
					f32(c.lv);
				}
			}
		}
		return *this;
	}
	GeomBlockWriter &surfaces(const std::vector<GeomSurface> &ss)
	{
		i32(int(ss.size()));
		for (const GeomSurface &s : ss) {
			i32(s.page);
			u8(s.x);
			u8(s.y);
			u8(s.width);
			u8(s.height);
			// 48 bytes of filler, four vectors with no matching field in GeomSurface.
			if (v_ < 115)
				for (int k = 0; k < 4; k++)
					vec(Vector3{1, 2, 3});
			f32(s.density_u);
			f32(s.density_v);
			vec(s.box_min);
			vec(s.box_max);
			if (v_ >= 110) {
				vec(s.plane.normal);
				f32(s.plane.d);
				// Four bytes here, while the flags of a room take one each.
				i32(s.smooth);
			}
			// Stands between two groups that both start at 110, which is why those are not joined
			// under one test.
			if (v_ >= 123)
				i32(s.fullbright);
			if (v_ >= 110) {
				i32(s.axis_normal);
				i32(s.axis_u);
				i32(s.axis_v);
				f32(s.uv_offset.x);
				f32(s.uv_offset.y);
				f32(s.uv_scale.x);
				f32(s.uv_scale.y);
			}
			// Nine fixed words, 36 bytes, for versions 110 to 114 only; from 115 room_index stands
			// in this place instead.
			if (v_ >= 110 && v_ <= 114) {
				i32(1);
				f32(0);
				f32(0);
				vec(Vector3{0, 0, 0});
				vec(Vector3{0, 0, 0});
			}
			if (v_ >= 115)
				i32(s.room_index);
		}
		return *this;
	}

	// Raw pieces, for damaged blocks.
	void i32(int x) { u32(uint32_t(x)); }
	// Shifts put the low byte first whatever the host's own byte order: 0x01020304 becomes 04 03
	// 02 01. A -1 from i32() becomes four FF bytes.
	void u32(uint32_t x)
	{
		for (int k = 0; k < 4; k++)
			b_.push_back(uint8_t(x >> (8 * k)));
	}
	void u16(uint16_t x)
	{
		b_.push_back(uint8_t(x));
		b_.push_back(uint8_t(x >> 8));
	}
	// Keeps the low eight bits; a bool becomes 1 or 0.
	void u8(int x) { b_.push_back(uint8_t(x)); }
	void f32(float f)
	{
		// Copies the float's bits, not its value, into an integer so that u32() sets the byte
		// order; 1.0f is 0x3F800000 and gives 00 00 80 3F.
		uint32_t x;
		std::memcpy(&x, &f, 4);
		u32(x);
	}
	void vec(const Vector3 &p)
	{
		f32(p.x);
		f32(p.y);
		f32(p.z);
	}
	void colour(const Color &c)
	{
		u8(c.r);
		u8(c.g);
		u8(c.b);
		u8(c.a);
	}
	// No terminator is added, and an empty string is just two zero bytes. The length must fit in
	// 16 bits, at most 65535, for the count to match the bytes.
	void str(const std::string &s)
	{
		u16(uint16_t(s.size()));
		b_.insert(b_.end(), s.begin(), s.end());
	}

private:
	void scrolls(const std::vector<GeomScroll> &s)
	{
		if (v_ < 94)
			return;
		i32(int(s.size()));
		for (const GeomScroll &x : s) {
			i32(x.face_group);
			f32(x.u);
			f32(x.v);
		}
	}

	int v_;
	std::vector<uint8_t> b_;
};

// The whole solid as a block: textures named "tex<handle>.tga", every room,
// detail link, portal, vertex, face, lightmap surface (pages by their list
// index) and scrolling group. Liquid surfaces are left out: the rooms keep
// their liquid settings and build them again after loading.
// Textures are named "tex<N>.tga" after their number on the faces, unless
// texture_name gives the file name of a number (also for liquid textures).
inline std::vector<uint8_t> geom_block_of_solid(GSolid *solid, int version,
						const std::function<std::string(int)> &texture_name = {})
{
	GeomBlockWriter w(version);
	w.header(solid->name, solid->solid_word);
	// Numbers the textures by first use: faces with textures 7, 3, 7 give the names of 7 and 3,
	// with tex_index 7 to 0 and 3 to 1. Liquid faces are not skipped in this pass, so their
	// textures are listed as well.
	std::vector<std::string> names;
	std::map<int, int> tex_index;
	for (GFace *f = solid->faces.head; f; f = ilist_next(&solid->faces, f)) {
		const int t = f->attributes.texture;
		if (t < 0 || tex_index.count(t))
			continue;
		tex_index[t] = int(names.size());
		names.push_back(texture_name ? texture_name(t) : "tex" + std::to_string(t) + ".tga");
	}
	w.textures(names);
	std::vector<GeomScroll> scrolls;
	for (int i = 0; i < solid->scroll_textures.count; i++) {
		const TexScroll *t = static_cast<const TexScroll *>(solid->scroll_textures.data[i]);
		scrolls.push_back({t->face_group, t->u_speed, t->v_speed});
	}
	// The same list is passed here and to scrolls_late() at the end; the version decides which
	// call writes it.
	w.scrolls_early(scrolls);
	std::vector<GeomRoom> rooms;
	std::vector<std::pair<int, std::vector<int>>> links;
	for (int i = 0; i < solid->rooms.count; i++) {
		const Room *r = static_cast<const Room *>(solid->rooms.data[i]);
		GeomRoom g;
		g.uid = r->uid;
		g.box_min = r->box_min;
		g.box_max = r->box_max;
		g.sky = r->sky;
		g.cold = r->cold;
		g.airless = r->airless;
		g.third = r->third_flag;
		g.liquid = r->has_liquid;
		g.ambient = r->has_ambient;
		g.detail = r->detail;
		g.see_through = r->see_through;
		g.life = r->life;
		g.name = r->name;
		g.liquid_depth = r->liquid_depth;
		g.liquid_colour = r->liquid_colour;
		g.liquid_visibility = r->liquid_visibility;
		// A liquid's texture is stored by name in the room, not as a number in the names list.
		// Without texture_name it stays empty; no "tex<N>.tga" is made up for it.
		if (texture_name && r->liquid_texture >= 0)
			g.liquid_texture = texture_name(r->liquid_texture);
		g.liquid_kind = r->liquid_kind;
		g.liquid_tint_alpha = r->liquid_tint_alpha;
		g.liquid_specks = r->liquid_specks;
		g.repeat_u = r->liquid_repeat_u;
		g.repeat_v = r->liquid_repeat_v;
		g.liquid_angle = r->liquid_angle;
		g.warp_type = r->liquid_warp_type;
		g.scroll_u = r->liquid_scroll_u;
		g.scroll_v = r->liquid_scroll_v;
		g.ambient_colour = r->ambient;
		rooms.push_back(g);
		// Rooms without detail rooms get no record. The owner is the position in the list and the
		// others use Room::index, so index must equal the room's position in solid->rooms; portals
		// and faces rely on the same match.
		if (r->detail_rooms.count) {
			std::vector<int> d;
			for (int k = 0; k < r->detail_rooms.count; k++)
				d.push_back(static_cast<const Room *>(r->detail_rooms.data[k])->index);
			links.push_back({i, d});
		}
	}
	w.rooms(rooms);
	w.detail_links(links);
	std::vector<GeomBlockWriter::PortalRecord> portals;
	for (int i = 0; i < solid->portals.count; i++) {
		const Portal *p = static_cast<const Portal *>(solid->portals.data[i]);
		// Both sides are read without a null test, so each portal needs its two rooms set.
		portals.push_back({p->room_a->index, p->room_b->index, p->box_min, p->box_max});
	}
	w.portals(portals);
	std::vector<Vector3> verts;
	// Maps each vertex to its position, because face corners hold pointers while the block holds
	// numbers. A corner vertex absent from solid->vertices would be given 0, the value the map
	// creates for a new key.
	std::map<const GVertex *, int> vindex;
	for (int i = 0; i < solid->vertices.count; i++) {
		const GVertex *v = static_cast<const GVertex *>(solid->vertices.data[i]);
		vindex[v] = i;
		verts.push_back(v->pos);
	}
	w.vertices(verts);
	std::vector<GeomFace> faces;
	for (GFace *f = solid->faces.head; f; f = ilist_next(&solid->faces, f)) {
		// Nothing else in the block refers to a face by its position, so leaving some out shifts
		// no other number.
		if (f->attributes.flags & FACE_LIQUID)
			continue;
		GeomFace g;
		g.plane = f->plane;
		// The first pass went over the same faces, so each texture of 0 or more already has its
		// entry.
		g.texture = f->attributes.texture < 0 ? -1 : tex_index[f->attributes.texture];
		g.lightmap_surface = f->attributes.lightmap_surface;
		g.face_group = f->attributes.face_group;
		g.portal = f->attributes.portal;
		g.flags = f->attributes.flags;
		g.smoothing = f->attributes.smoothing;
		g.room = f->room ? f->room->index : -1;
		GFaceVertex *fv = f->vertices;
		// The corners form a ring, so the test comes after the step: checked first, it would stop
		// at the starting corner. A face without corners is written with a count of 0.
		if (fv)
			do {
				g.corners.push_back({vindex[fv->vertex], fv->u, fv->v, fv->lightmap_u, fv->lightmap_v});
				fv = fv->next;
			} while (fv != f->vertices);
		faces.push_back(g);
	}
	w.faces(faces);
	std::vector<GeomSurface> surfaces;
	// Faces carry their surface numbers over unchanged, so every surface must be written, in list
	// order.
	for (int i = 0; i < solid->lightmap_surfaces.count; i++) {
		const LightmapSurface *s = static_cast<const LightmapSurface *>(solid->lightmap_surfaces.data[i]);
		GeomSurface g;
		// A surface without a page is written as page 0, the same as one that really lies on page
		// 0.
		g.page = s->page ? s->page->index : 0;
		g.x = s->x;
		g.y = s->y;
		g.width = s->width;
		g.height = s->height;
		g.density_u = s->density_u;
		g.density_v = s->density_v;
		g.box_min = s->box_min;
		g.box_max = s->box_max;
		g.plane = s->plane;
		g.smooth = s->smooth;
		g.fullbright = s->fullbright;
		g.axis_normal = s->axis_normal;
		g.axis_u = s->axis_u;
		g.axis_v = s->axis_v;
		g.uv_offset = s->uv_offset;
		g.uv_scale = s->uv_scale;
		g.room_index = s->room_index;
		surfaces.push_back(g);
	}
	w.surfaces(surfaces);
	w.scrolls_late(scrolls);
	// Returned by value, so the bytes are copied out before the local writer goes away.
	return w.bytes();
}
