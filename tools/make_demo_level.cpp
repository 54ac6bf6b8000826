// Writes the demo level and its textures into the demo data set:
//
//   make_demo_level OUT_FOLDER
//
// OUT_FOLDER/levels1.kpp holds "demo01.bcl", its multiplayer copies "dm_bramble.bcl" and
// "ctf_bramble.bcl", the training room "train01.bcl" and the small
// capture-the-flag room "ctf_duel.bcl", the benchmark arena "bench01.bcl",
// OUT_FOLDER/maps2.kpp the textures
// it names. The rooms of tools/demo_level.h are built through the solid's own
// operations, every face gets a lightmap surface, and a small baker lights the
// surfaces from the level's lamps: direct light only, each texel lit by the
// lamps in reach that a ray through the level collision can see.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "g_solid/gsolid.h"
#include "g_solid/lightmap.h"
#include "g_solid/room.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/bmpman/targautils.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile_writer.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/level_writer.h"
#include "tests/support/lightmap_writer.h"
#include "tests/support/solid_builder.h"
#include "tools/demo_bench_level.h"
#include "tools/demo_clutter.h"
#include "tools/demo_garden.h"
#include "tools/demo_level.h"
#include "tools/demo_weapons_extra_a.h"
#include "tools/demo_weapons_extra_b.h"

namespace {

namespace dl = demo_level;

constexpr int LEVEL_VERSION = 200;
// Walls are cut into cells no larger than this, so lightmaps keep their detail.
constexpr float MAX_CELL = 4.0f;
// Lightmap texels per metre.
constexpr float LIGHTMAP_DENSITY = 4.0f;
// Texture repeats per metre.
constexpr float TEXTURE_SCALE = 0.5f;

// ---- Textures ----

uint32_t hash(uint32_t x)
{
	x ^= x >> 16;
	x *= 0x7feb352dU;
	x ^= x >> 15;
	x *= 0x846ca68bU;
	x ^= x >> 16;
	return x;
}

// Smooth value noise in 0..1 that tiles over the texture.
float noise(int x, int y, int cell, uint32_t seed)
{
	const int n = dl::TEXTURE_SIDE / cell;
	auto at = [&](int cx, int cy) {
		return float(hash(uint32_t(((cx % n + n) % n) * 73 + ((cy % n + n) % n) * 9151) ^ seed) & 0xffff) / 65535.0f;
	};
	const float fx = float(x) / float(cell), fy = float(y) / float(cell);
	const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
	const float tx = fx - float(x0), ty = fy - float(y0);
	const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
	const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
	return a + (b - a) * ty;
}

struct Rgba {
	float r, g, b, a = 255.0f;
};

Rgba texel(int tex, int x, int y)
{
	const float grain = noise(x, y, 4, uint32_t(tex) * 977) * 0.6f + noise(x, y, 16, uint32_t(tex) * 31) * 0.4f;
	const float shade = 0.8f + 0.4f * grain;
	auto mix = [&](float r, float g, float b) { return Rgba{r * shade, g * shade, b * shade}; };
	switch (tex) {
	case dl::TEX_STONE_WALL: {
		// Courses of blocks, every other course shifted by half a block.
		const int row = y / 16, bx = (x + (row & 1) * 16) % 32;
		if (y % 16 == 0 || bx == 0)
			return mix(70, 64, 58);
		return mix(150, 136, 118);
	}
	case dl::TEX_MOSS_WALL: {
		const int row = y / 16, bx = (x + (row & 1) * 16) % 32;
		const float moss = noise(x, y, 8, 4242);
		if (y % 16 == 0 || bx == 0)
			return mix(50, 70, 40);
		return moss > 0.6f ? mix(80, 140, 60) : mix(130, 128, 110);
	}
	case dl::TEX_FLOOR_TILES:
		if (x % 32 == 0 || y % 32 == 0)
			return mix(60, 55, 50);
		return ((x / 32 + y / 32) & 1) ? mix(170, 150, 120) : mix(120, 100, 80);
	case dl::TEX_CEILING:
		if (x % 16 == 0 || y % 16 == 0)
			return mix(90, 90, 95);
		return mix(190, 190, 200);
	case dl::TEX_METAL: {
		const bool rivet = (x % 16 == 3 || x % 16 == 12) && (y % 16 == 3 || y % 16 == 12);
		if (x % 32 == 0 || y % 32 == 0)
			return mix(50, 56, 62);
		return rivet ? mix(200, 205, 210) : mix(110, 120, 130);
	}
	case dl::TEX_POOL_TILES:
		if (x % 8 == 0 || y % 8 == 0)
			return mix(200, 210, 220);
		return mix(60, 140, 170);
	case dl::TEX_WATER: {
		const float w = noise(x, y, 8, 99);
		return Rgba{40 + 40 * w, 90 + 60 * w, 160 + 60 * w};
	}
	case dl::TEX_GLASS: {
		// Mostly clear with a pale frame and a streak.
		const bool frame = x < 3 || y < 3 || x >= 61 || y >= 61;
		const bool streak = std::abs(x - y) < 3;
		Rgba c{180, 220, 230, frame ? 255.0f : streak ? 120.0f : 70.0f};
		return c;
	}
	case dl::TEX_SKY: {
		const float cloud = noise(x, y, 16, 7) * 0.7f + noise(x, y, 4, 8) * 0.3f;
		if (cloud > 0.62f)
			return Rgba{235, 240, 250};
		return Rgba{90 + 60 * cloud, 140 + 60 * cloud, 230};
	}
	default: // rock, what a crater shows
		return mix(105, 95, 85);
	}
}

std::string texture_tga(int tex)
{
	const int side = dl::TEXTURE_SIDE;
	const bool alpha = tex == dl::TEX_GLASS;
	const int bytes = alpha ? 4 : 3;
	std::vector<uint8_t> px(size_t(side) * side * bytes);
	for (int y = 0; y < side; y++)
		for (int x = 0; x < side; x++) {
			const Rgba c = texel(tex, x, y);
			uint8_t *p = &px[(size_t(y) * side + x) * bytes];
			p[0] = uint8_t(std::clamp(c.b, 0.0f, 255.0f));
			p[1] = uint8_t(std::clamp(c.g, 0.0f, 255.0f));
			p[2] = uint8_t(std::clamp(c.r, 0.0f, 255.0f));
			if (alpha)
				p[3] = uint8_t(c.a);
		}
	std::vector<uint8_t> out;
	if (tga_encode(out, px.data(), side, side, bytes * 8, true) != 0)
		return std::string();
	return std::string(out.begin(), out.end());
}

// ---- The solid ----

struct Built {
	SolidBuilder sb;
	Room *rooms[dl::ROOM_COUNT] = {};
	Room *sky = nullptr;
	Room *pane = nullptr;
};

bool inside(float v, float lo, float hi)
{
	return v > lo + 1e-4f && v < hi - 1e-4f;
}

// The cut coordinates of a room along an axis before the openings are
// matched: its sides, the edges of its openings and of the sky opening, and
// enough more that no cell is larger than MAX_CELL.
std::set<float> own_cuts(int room, int axis)
{
	const dl::Box &b = dl::rooms[room].box;
	std::set<float> c = {b.lo[axis], b.hi[axis]};
	for (const dl::Opening &o : dl::openings) {
		if (o.a != room && o.b != room)
			continue;
		for (int k = 0; k < 2; k++)
			if ((o.axis + 1 + k) % 3 == axis)
				for (float v : {o.lo[k], o.hi[k]})
					if (inside(v, b.lo[axis], b.hi[axis]))
						c.insert(v);
	}
	if (room == dl::HALL && axis != 1)
		for (float v : {dl::SKY_OPENING_LO[axis / 2], dl::SKY_OPENING_HI[axis / 2]})
			c.insert(v);
	const std::vector<float> sorted(c.begin(), c.end());
	for (size_t i = 0; i + 1 < sorted.size(); i++) {
		const float a = sorted[i], z = sorted[i + 1];
		const int parts = std::max(1, int(std::ceil((z - a) / MAX_CELL - 1e-4f)));
		for (int k = 1; k < parts; k++)
			c.insert(a + (z - a) * float(k) / float(parts));
	}
	return c;
}

// The cut coordinates of every room along every axis. Around an opening the
// rim is shared: one room's walls end on it and the other's walls run along
// it, so both rooms take every cut of either that falls within the opening,
// until no opening adds one (else an edge of one would end in the middle of
// an edge of the other).
struct Cuts {
	std::set<float> c[dl::ROOM_COUNT][3];
	Cuts()
	{
		for (int r = 0; r < dl::ROOM_COUNT; r++)
			for (int axis = 0; axis < 3; axis++)
				c[r][axis] = own_cuts(r, axis);
		for (bool changed = true; changed;) {
			changed = false;
			for (const dl::Opening &o : dl::openings)
				for (int k = 0; k < 2; k++) {
					const int axis = (o.axis + 1 + k) % 3;
					std::set<float> both = c[o.a][axis];
					both.insert(c[o.b][axis].begin(), c[o.b][axis].end());
					for (float v : both)
						if (inside(v, o.lo[k], o.hi[k]))
							for (int room : {o.a, o.b})
								changed |= c[room][axis].insert(v).second;
				}
		}
	}
	std::vector<float> of(int room, int axis) const
	{
		return std::vector<float>(c[room][axis].begin(), c[room][axis].end());
	}
};

// The opening that the cell of the room's wall lies in (null for a plain wall).
const dl::Opening *opening_at(int room, int axis, float at, float a0, float a1, float b0, float b1)
{
	for (const dl::Opening &o : dl::openings) {
		if ((o.a != room && o.b != room) || o.axis != axis || std::fabs(o.at - at) > 1e-4f)
			continue;
		const float ca = (a0 + a1) * 0.5f, cb = (b0 + b1) * 0.5f;
		if (ca > o.lo[0] && ca < o.hi[0] && cb > o.lo[1] && cb < o.hi[1])
			return &o;
	}
	return nullptr;
}

void build_room(Built &lv, const Cuts &cuts, int index)
{
	const dl::RoomPlan &plan = dl::rooms[index];
	Room *room = lv.rooms[index];
	const dl::Box &b = plan.box;
	const Vector3 mid = {(b.lo[0] + b.hi[0]) * 0.5f, (b.lo[1] + b.hi[1]) * 0.5f, (b.lo[2] + b.hi[2]) * 0.5f};
	std::vector<float> c[3] = {cuts.of(index, 0), cuts.of(index, 1), cuts.of(index, 2)};
	for (int axis = 0; axis < 3; axis++) {
		const int ax = (axis + 1) % 3, bx = (axis + 2) % 3;
		for (int side = 0; side < 2; side++) {
			const float at = side ? b.hi[axis] : b.lo[axis];
			const int texture = axis != 1 ? plan.wall : side ? plan.ceiling : plan.floor;
			for (size_t i = 0; i + 1 < c[ax].size(); i++)
				for (size_t j = 0; j + 1 < c[bx].size(); j++) {
					const float a0 = c[ax][i], a1 = c[ax][i + 1], b0 = c[bx][j], b1 = c[bx][j + 1];
					uint32_t flags = 0x100;
					// The hall's ceiling cells under the sky are left undrawn.
					if (index == dl::HALL && axis == 1 && side == 1 && a0 >= dl::SKY_OPENING_LO[1] &&
					    a1 <= dl::SKY_OPENING_HI[1] && b0 >= dl::SKY_OPENING_LO[0] && b1 <= dl::SKY_OPENING_HI[0])
						flags |= FACE_INVISIBLE;
					GFace *f = lv.sb.add_quad(room, axis, at, a0, a1, b0, b1, mid, texture, -1, TEXTURE_SCALE,
								  flags);
					if (const dl::Opening *o = opening_at(index, axis, at, a0, a1, b0, b1))
						portal_add_face(&lv.sb.solid, f, room, lv.rooms[o->a == index ? o->b : o->a]);
				}
		}
	}
}

// A pane of glass across the middle of a room along its thinnest side: a
// see-through detail room of that room with a face to each side.
void build_pane(Built &lv, int index)
{
	const dl::Box &b = dl::rooms[index].box;
	int axis = 0;
	for (int k = 1; k < 3; k++)
		if (b.hi[k] - b.lo[k] < b.hi[axis] - b.lo[axis])
			axis = k;
	const int ax = (axis + 1) % 3, bx = (axis + 2) % 3;
	lv.pane = lv.sb.add_room(true);
	lv.pane->see_through = true;
	// A shot breaks it (the level file gives a breakable room its life).
	lv.pane->unbreakable = false;
	lv.pane->life = dl::WINDOW_PANE_LIFE;
	const float at = (b.lo[axis] + b.hi[axis]) * 0.5f;
	const uint32_t glass = 0x100 | FACE_DETAIL | FACE_SEE_THROUGH;
	Vector3 front{0, 0, 0};
	front[ax] = (b.lo[ax] + b.hi[ax]) * 0.5f;
	front[bx] = (b.lo[bx] + b.hi[bx]) * 0.5f;
	Vector3 back = front;
	front[axis] = at + 1.0f;
	back[axis] = at - 1.0f;
	GFace *f = lv.sb.add_quad(lv.pane, axis, at, b.lo[ax], b.hi[ax], b.lo[bx], b.hi[bx], front, dl::TEX_GLASS, -1,
				  TEXTURE_SCALE, glass);
	lv.sb.add_quad(lv.pane, axis, at, b.lo[ax], b.hi[ax], b.lo[bx], b.hi[bx], back, dl::TEX_GLASS, -1, TEXTURE_SCALE,
		       glass);
	lv.pane->see_through_plane = f->plane;
	lv.sb.add_detail(lv.rooms[index], lv.pane);
}

void build(Built &lv)
{
	room_uid_reset();
	for (int i = 0; i < dl::ROOM_COUNT; i++) {
		lv.rooms[i] = lv.sb.add_room();
		std::snprintf(lv.rooms[i]->name, sizeof lv.rooms[i]->name, "%s", dl::rooms[i].name);
	}
	const Cuts cuts;
	for (int i = 0; i < dl::ROOM_COUNT; i++)
		build_room(lv, cuts, i);
	for (int i = 0; i < dl::ROOM_COUNT; i++)
		if (dl::rooms[i].glass)
			build_pane(lv, i);
	lv.sky = lv.sb.add_room();
	lv.sky->sky = true;
	const dl::Box &s = dl::SKY_BOX;
	const Vector3 lo{s.lo[0], s.lo[1], s.lo[2]}, hi{s.hi[0], s.hi[1], s.hi[2]};
	const Vector3 mid = (lo + hi) * 0.5f;
	for (int axis = 0; axis < 3; axis++) {
		const int a = (axis + 1) % 3, b = (axis + 2) % 3;
		for (float at : {lo[axis], hi[axis]})
			lv.sb.add_quad(lv.sky, axis, at, lo[a], hi[a], lo[b], hi[b], mid, dl::TEX_SKY, -1, 0.05f,
				       0x100 | FACE_FULL_BRIGHT);
	}
	for (int i = 0; i < dl::ROOM_COUNT; i++) {
		const dl::RoomPlan &p = dl::rooms[i];
		if (p.liquid_depth <= 0)
			continue;
		Room *r = lv.rooms[i];
		r->has_liquid = true;
		r->liquid_depth = p.liquid_depth;
		r->liquid_texture = dl::TEX_WATER;
		r->liquid_colour = Color(40, 90, 150, 255);
		r->liquid_visibility = 12.0f;
		r->liquid_warp_type = 1;
		// Motes drift round the camera under the pool's surface.
		r->liquid_specks = true;
	}
	GSolid *solid = &lv.sb.solid;
	std::snprintf(solid->name, sizeof solid->name, "%s", "demo01");
	for (int i = 0; i < solid->rooms.count; i++) {
		Room *r = static_cast<Room *>(solid->rooms.data[i]);
		room_rebuild_tree(r);
		room_check_invisible(r, solid);
	}
	gsolid_calc_bbox(solid);
}

// ---- Lightmaps ----

// Whether anything of the level lies between the two points.
bool blocked(GSolid *solid, const Vector3 &from, const Vector3 &to)
{
	CollideQuery q;
	q.start = from;
	q.displacement = to - from;
	q.radius = 0.0f;
	q.flags = COLLIDE_FIRST_HIT;
	CollideResult r;
	gsolid_collide(solid, &q, &r, true);
	return r.hit_count > 0 && r.fraction < 0.999f;
}

// Every lit face gets a lightmap surface; each texel is the ambient light
// plus what the lamps in reach that it can see give it.
template <size_t N>
void bake_lights(GSolid *solid, const dl::LightPlan (&lamps)[N], float ambient)
{
	lightmap_set_options(true, false);
	for (GFace *f = solid->faces.head; f; f = f->solid_next) {
		if (face_is_portal(&f->attributes) || (f->attributes.flags & FACE_INVISIBLE))
			continue;
		lightmap_new_for_face(solid, f, LIGHTMAP_DENSITY);
	}
	for (int i = 0; i < solid->lightmap_surfaces.count; i++) {
		LightmapSurface *s = static_cast<LightmapSurface *>(solid->lightmap_surfaces.data[i]);
		Lightmap *page = s->page;
		const Vector3 n = s->plane.normal;
		for (int row = 0; row < s->height; row++)
			for (int col = 0; col < s->width; col++) {
				// The texel's centre on the surface, kept within the face.
				const float u = (float(s->x + col) + 0.5f) / float(page->width);
				const float v = (float(s->y + row) + 0.5f) / float(page->height);
				float a = s->uv_scale.x != 0 ? (u - s->uv_offset.x) / s->uv_scale.x : s->box_min[s->axis_u];
				float b = s->uv_scale.y != 0 ? (v - s->uv_offset.y) / s->uv_scale.y : s->box_min[s->axis_v];
				a = std::clamp(a, s->box_min[s->axis_u], s->box_max[s->axis_u]);
				b = std::clamp(b, s->box_min[s->axis_v], s->box_max[s->axis_v]);
				const Vector3 p = s->texel_to_world(a, b) + n * 0.02f;
				float light[3] = {ambient, ambient, ambient};
				if (s->fullbright)
					light[0] = light[1] = light[2] = 1.0f;
				else
					for (const dl::LightPlan &l : lamps) {
						const Vector3 lp{l.pos[0], l.pos[1], l.pos[2]};
						const Vector3 to = lp - p;
						const float d = to.length();
						if (d >= l.radius || d < 1e-3f)
							continue;
						const float facing = (to.x * n.x + to.y * n.y + to.z * n.z) / d;
						if (facing <= 0.0f || blocked(solid, p, lp))
							continue;
						const float fall = 1.0f - d / l.radius;
						const float k = 1.5f * facing * fall;
						light[0] += k * float(l.r) / 255.0f;
						light[1] += k * float(l.g) / 255.0f;
						light[2] += k * float(l.b) / 255.0f;
					}
				uint8_t *px = page->pixels + (size_t(s->y + row) * size_t(page->width) + size_t(s->x + col)) * 3;
				for (int k = 0; k < 3; k++)
					px[k] = uint8_t(std::clamp(light[k] * 128.0f, 0.0f, 255.0f));
			}
	}
}

void bake(Built &lv)
{
	bake_lights(&lv.sb.solid, dl::lights, dl::AMBIENT);
}

std::string lightmap_section()
{
	std::vector<LightmapPageData> pages;
	for (int i = 0; i < lightmap_num_pages(); i++) {
		const Lightmap *p = lightmap_get_page(i);
		LightmapPageData d;
		d.width = p->width;
		d.height = p->height;
		d.rgb.assign(p->pixels, p->pixels + size_t(p->width) * size_t(p->height) * 3);
		pages.push_back(std::move(d));
	}
	const std::vector<uint8_t> b = LightmapSectionWriter::section(LEVEL_VERSION, pages);
	return std::string(b.begin(), b.end());
}

// The props (tools/demo_clutter.h), each standing on the floor facing north.
std::vector<LevelWriter::Clutter> demo_clutter_records()
{
	std::vector<LevelWriter::Clutter> out;
	int uid = demo_clutter::FIRST_UID;
	for (const demo_clutter::Placement &p : demo_clutter::placements) {
		LevelWriter::Clutter c;
		c.p.uid = uid++;
		c.p.class_name = p.class_name;
		for (int k = 0; k < 3; k++)
			c.p.pos[k] = p.pos[k];
		out.push_back(c);
	}
	LevelWriter::Clutter lamp;
	lamp.p.uid = demo_clutter::LAMP_UID;
	lamp.p.class_name = demo_clutter::lamp_placement.class_name;
	for (int k = 0; k < 3; k++)
		lamp.p.pos[k] = demo_clutter::lamp_placement.pos[k];
	out.push_back(lamp);
	return out;
}

// The guards, each on its navigation point (the level loader puts them on the
// floor), facing the way the plan says.
std::vector<LevelWriter::Entity> guard_records(int count = -1)
{
	std::vector<LevelWriter::Entity> records;
	int uid = dl::FIRST_GUARD_UID;
	std::vector<dl::GuardPlan> plans(std::begin(dl::guards), std::end(dl::guards));
	if (count >= 0) {
		// A bot level's guards: the plan's two, then more on the dry points in
		// turn, each facing its point's first neighbour.
		plans.resize(std::min<size_t>(plans.size(), size_t(count)));
		for (int i = 0; int(plans.size()) < count; i++) {
			const int at = i % int(std::size(dl::nav_points));
			if (at == dl::POOL_NAV_POINT)
				continue;
			const dl::NavPlan &p = dl::nav_points[at];
			const dl::NavPlan &to = dl::nav_points[p.links[0]];
			Vector3 f{to.pos[0] - p.pos[0], 0, to.pos[2] - p.pos[2]};
			f.normalize();
			plans.push_back({"bot", at, {f.x, 0, f.z}, "none"});
		}
	}
	for (const dl::GuardPlan &g : plans) {
		LevelWriter::Entity e;
		e.p.uid = uid++;
		e.p.class_name = dl::GUARD_CLASS;
		e.p.script_name = g.script_name;
		for (int k = 0; k < 3; k++) {
			e.p.pos[k] = dl::nav_points[g.nav_point].pos[k];
			e.p.forward[k] = g.forward[k];
		}
		// right = up x forward
		e.p.right[0] = g.forward[2];
		e.p.right[1] = 0.0f;
		e.p.right[2] = -g.forward[0];
		e.friendliness = 0;
		e.fov = dl::GUARD_FOV;
		e.default_mode = 1; // idle
		e.primary = "Pistol";
		e.secondary = g.secondary;
		e.flag_h = true; // its helmet on
		records.push_back(e);
	}
	return records;
}

// ---- Movers ----
//
// The pool door and the lift: each a mover brush (a metal block whose solid is
// a geometry block of its own, about the brush's position) and a moving group
// of two keyframes, started by a box trigger.

LevelWriter::Trigger box_trigger(int uid, const char *name, const dl::Box &b, int link)
{
	LevelWriter::Trigger t;
	t.uid = uid;
	t.script_name = name;
	t.shape = 1;
	for (int k = 0; k < 3; k++)
		t.pos[k] = (b.lo[k] + b.hi[k]) * 0.5f;
	t.width = b.hi[0] - b.lo[0];
	t.height = b.hi[1] - b.lo[1];
	t.depth = b.hi[2] - b.lo[2];
	// Again and again, at most twice a second.
	t.resets = -1;
	t.reset_delay = 0.5f;
	t.links = {link};
	return t;
}

// The block b as a brush about its centre (which lies in a room, so it is drawn with that room).
LevelWriter::MoverBrush brush(int uid, const dl::Box &b)
{
	LevelWriter::MoverBrush r;
	r.uid = uid;
	const Vector3 at = {(b.lo[0] + b.hi[0]) * 0.5f, (b.lo[1] + b.hi[1]) * 0.5f, (b.lo[2] + b.hi[2]) * 0.5f};
	for (int k = 0; k < 3; k++)
		r.pos[k] = at[k];
	SolidBuilder sb;
	sb.add_lump(nullptr, Vector3{b.lo[0], b.lo[1], b.lo[2]} - at, Vector3{b.hi[0], b.hi[1], b.hi[2]} - at,
		    dl::TEX_METAL);
	gsolid_calc_bbox(&sb.solid);
	const std::vector<uint8_t> block =
		geom_block_of_solid(&sb.solid, LEVEL_VERSION, [](int t) { return std::string(dl::texture_files[t]); });
	r.solid.assign(block.begin(), block.end());
	return r;
}

LevelWriter::MovingGroup two_keyframes(int uid, const LevelWriter::MoverBrush &b, const float to[3], float time,
				       float pause_at_end, float pause_at_start)
{
	LevelWriter::MovingGroup g;
	g.keyframes.resize(2);
	for (int i = 0; i < 2; i++) {
		LevelWriter::Keyframe &k = g.keyframes[i];
		k.uid = uid + i;
		for (int c = 0; c < 3; c++)
			k.pos[c] = b.pos[c] + (i ? to[c] : 0.0f);
		// Keyframe 0 holds the time of both legs: out, and back to it.
		k.travel_time_1 = k.travel_time_2 = time;
		k.pause_time = i ? pause_at_end : pause_at_start;
	}
	for (int i = 0; i < 6; i++)
		g.flags[i] = false;
	for (std::string &sound : g.sounds)
		sound.clear();
	g.brush_uids = {b.uid};
	return g;
}

void add_demo_movers_and_glass(LevelWriter &w, std::vector<LevelWriter::Trigger> &triggers)
{
	const LevelWriter::MoverBrush door = brush(dl::POOL_DOOR_BRUSH_UID, dl::POOL_DOOR_SLAB);
	const LevelWriter::MoverBrush lift = brush(dl::LIFT_BRUSH_UID, dl::LIFT_PLATFORM);
	w.mover_brushes({door, lift});

	const float slide[3] = {0, 0, dl::POOL_DOOR_SLIDE};
	LevelWriter::MovingGroup d = two_keyframes(dl::POOL_DOOR_KEY_UID, door, slide, dl::POOL_DOOR_TIME,
						   dl::POOL_DOOR_PAUSE, 0.0f);
	d.flags[0] = true; // a door: it holds and reopens for whoever stands in its trigger
	d.movement_type = 2; // out, wait, back, stop
	// A door leaving keyframe 0 (opening) plays its close slot; closing plays
	// the start slot.
	d.sounds[3] = "door_open.wav";
	d.sounds[0] = "door_close.wav";
	d.volumes[0] = d.volumes[3] = 0.8f;
	const float rise[3] = {0, dl::LIFT_RISE, 0};
	LevelWriter::MovingGroup l =
		two_keyframes(dl::LIFT_KEY_UID, lift, rise, dl::LIFT_TIME, dl::LIFT_PAUSE, dl::LIFT_PAUSE);
	l.movement_type = 1; // up and stop; the next start comes down
	w.moving_groups({d, l});

	triggers.push_back(box_trigger(dl::POOL_DOOR_TRIGGER_UID, "pool door", dl::POOL_DOOR_TRIGGER_BOX,
				       dl::POOL_DOOR_KEY_UID));
	triggers.push_back(box_trigger(dl::LIFT_TRIGGER_UID, "lift", dl::LIFT_TRIGGER_BOX, dl::LIFT_KEY_UID));
}

// A lamp that is off at the start (the lightmaps leave it out).
LevelWriter::Light off_lamp(int uid, const char *name, const dl::LightPlan &l)
{
	LevelWriter::Light r;
	r.uid = uid;
	r.script_name = name;
	for (int k = 0; k < 3; k++)
		r.pos[k] = l.pos[k];
	r.type = 1;
	r.mode = 2;
	r.colour[0] = l.r, r.colour[1] = l.g, r.colour[2] = l.b, r.colour[3] = 255;
	r.radius = l.radius;
	r.on = false;
	return r;
}

LevelWriter::Event flow_event(int uid, const char *type, const char *name, const float *pos,
			      std::vector<int32_t> links)
{
	LevelWriter::Event e;
	e.uid = uid;
	e.class_name = type;
	e.script_name = name;
	for (int k = 0; k < 3; k++)
		e.pos[k] = pos[k];
	e.links = std::move(links);
	return e;
}

// A clutter placed by class, uid and name.
LevelWriter::Clutter placed_clutter(int uid, const char *class_name, const char *name, const float *pos)
{
	LevelWriter::Clutter c;
	c.p.uid = uid;
	c.p.class_name = class_name;
	c.p.script_name = name;
	for (int k = 0; k < 3; k++)
		c.p.pos[k] = pos[k];
	return c;
}

// An item record of a class lying at pos, count of it, back respawn seconds after a pickup (0: never).
LevelWriter::Item placed_item(int uid, const char *class_name, const float *pos, int count, int respawn)
{
	LevelWriter::Item r;
	r.p.uid = uid;
	r.p.class_name = class_name;
	for (int k = 0; k < 3; k++)
		r.p.pos[k] = pos[k];
	r.count = count;
	r.respawn = respawn;
	return r;
}

// A sphere that answers the use key, ready again after reset_delay seconds.
LevelWriter::Trigger use_trigger(int uid, const char *name, const float *pos, float radius, float reset_delay,
				 std::vector<int32_t> links)
{
	LevelWriter::Trigger use;
	use.uid = uid;
	use.script_name = name;
	use.shape = 0;
	for (int k = 0; k < 3; k++)
		use.pos[k] = pos[k];
	use.radius = radius;
	use.use_key = true;
	use.resets = -1;
	use.reset_delay = reset_delay;
	use.links = std::move(links);
	return use;
}

// The HUD's part of the script: the back room's use switch that opens the
// bomb panel, and the small blast beside the corridor's path.
void add_hud_script(std::vector<LevelWriter::Event> &events, std::vector<LevelWriter::Trigger> &triggers,
		    std::vector<LevelWriter::Clutter> &clutter)
{
	clutter.push_back(placed_clutter(dl::BOMB_SWITCH_UID, dl::BOMB_SWITCH_CLASS, "bomb switch", dl::BOMB_SWITCH_POS));
	events.push_back(flow_event(dl::DEFUSE_EVENT_UID, "Defuse_Nuke", "bomb panel", dl::BOMB_TRIGGER_POS, {}));
	triggers.push_back(use_trigger(dl::BOMB_TRIGGER_UID, "use the bomb switch", dl::BOMB_TRIGGER_POS,
				       dl::BOMB_TRIGGER_RADIUS, dl::BOMB_SWITCH_RESET,
				       {dl::BOMB_SWITCH_UID, dl::DEFUSE_EVENT_UID}));

	LevelWriter::Event blast;
	blast.uid = dl::CORRIDOR_BLAST_UID;
	blast.class_name = "Explode";
	blast.script_name = "corridor blast";
	for (int k = 0; k < 3; k++)
		blast.pos[k] = dl::CORRIDOR_BLAST_POS[k];
	blast.bool1 = false; // no crater
	blast.float1 = dl::CORRIDOR_BLAST_RADIUS;
	blast.float2 = dl::CORRIDOR_BLAST_STRENGTH;
	blast.str1 = "blast";
	events.push_back(blast);
	LevelWriter::Trigger box;
	const dl::Box &t = dl::CORRIDOR_TRIGGER_BOX;
	box.uid = dl::CORRIDOR_TRIGGER_UID;
	box.script_name = "down the corridor";
	box.shape = 1;
	for (int k = 0; k < 3; k++)
		box.pos[k] = (t.lo[k] + t.hi[k]) * 0.5f;
	box.width = t.hi[0] - t.lo[0];
	box.height = t.hi[1] - t.lo[1];
	box.depth = t.hi[2] - t.lo[2];
	box.resets = 1;
	box.links = {dl::CORRIDOR_BLAST_UID};
	triggers.push_back(box);
}

// The flow scripts: the pool door's use switch and its lamp, the corridor
// lamp's blinking after the hall blast, the two goal triggers and the back
// room's lamp, the countdown, and the walk into the second level.
void add_flow_script(std::vector<LevelWriter::Event> &events, std::vector<LevelWriter::Trigger> &triggers,
		     std::vector<LevelWriter::Light> &lights)
{
	lights.push_back(off_lamp(dl::POOL_LAMP_UID, "pool door lamp", dl::POOL_LAMP));
	lights.push_back(off_lamp(dl::GOAL_LAMP_UID, "goal lamp", dl::GOAL_LAMP));

	triggers.push_back(use_trigger(dl::POOL_USE_TRIGGER_UID, "pool door switch", dl::POOL_USE_TRIGGER_POS,
				       dl::POOL_USE_TRIGGER_RADIUS, 1.0f, {dl::POOL_SWITCH_UID}));
	// State 1 (off) at first: the first use lights the lamp; no use limit.
	LevelWriter::Event sw = flow_event(dl::POOL_SWITCH_UID, "Switch", "pool lamp switch", dl::POOL_USE_TRIGGER_POS,
					   {dl::POOL_LAMP_UID});
	sw.int1 = 1;
	sw.bool1 = true;
	events.push_back(sw);

	LevelWriter::Event timer =
		flow_event(dl::BLINK_TIMER_UID, "Cyclic_Timer", "corridor blink", dl::BLAST_POS, {dl::BLINK_SWITCH_UID});
	timer.float1 = dl::BLINK_INTERVAL;
	timer.bool1 = false; // not endless
	timer.int1 = dl::BLINK_FIRINGS;
	events.push_back(timer);
	LevelWriter::Event blink =
		flow_event(dl::BLINK_SWITCH_UID, "Switch", "corridor lamp switch", dl::BLAST_POS, {dl::CORRIDOR_LAMP_UID});
	blink.bool1 = true;
	events.push_back(blink);
	const float *at = dl::GOAL_LAMP.pos;
	LevelWriter::Event create = flow_event(dl::GOAL_CREATE_UID, "Goal_Create", dl::GOAL_NAME, at, {});
	create.bool1 = true; // level-wide
	create.int2 = 0;
	events.push_back(create);
	for (int uid : {dl::GOAL_SET_GARDEN_UID, dl::GOAL_SET_PASSAGE_UID}) {
		LevelWriter::Event set = flow_event(uid, "Goal_Set", "goal step", at, {dl::GOAL_CHECK_UID});
		set.str1 = dl::GOAL_NAME;
		events.push_back(set);
	}
	LevelWriter::Event check = flow_event(dl::GOAL_CHECK_UID, "Goal_Check", "goal reached", at, {dl::GOAL_LAMP_EVENT_UID});
	check.str1 = dl::GOAL_NAME;
	check.int1 = dl::GOAL_THRESHOLD;
	events.push_back(check);
	LevelWriter::Event lamp_on = flow_event(dl::GOAL_LAMP_EVENT_UID, "Set_Light_State", "goal lamp on", at, {dl::GOAL_LAMP_UID});
	lamp_on.int1 = 0;
	events.push_back(lamp_on);
	LevelWriter::Trigger garden =
		box_trigger(dl::GOAL_GARDEN_TRIGGER_UID, "garden seal", dl::GOAL_GARDEN_TRIGGER_BOX, dl::GOAL_SET_GARDEN_UID);
	garden.resets = 1;
	garden.links.push_back(dl::COUNTDOWN_UID);
	triggers.push_back(garden);
	LevelWriter::Trigger passage = box_trigger(dl::GOAL_PASSAGE_TRIGGER_UID, "passage seal",
						   dl::GOAL_PASSAGE_TRIGGER_BOX, dl::GOAL_SET_PASSAGE_UID);
	passage.resets = 1;
	triggers.push_back(passage);

	LevelWriter::Event countdown = flow_event(dl::COUNTDOWN_UID, "Countdown_Begin", "demo countdown", at, {});
	countdown.int1 = dl::COUNTDOWN_SECONDS;
	events.push_back(countdown);
	LevelWriter::Event reaches = flow_event(dl::COUNTDOWN_REACHES_UID, "When_Countdown_Reaches", "ten seconds left",
						at, {dl::ALARM_OFF_EVENT_UID});
	reaches.int1 = dl::COUNTDOWN_REACHES_SECONDS;
	events.push_back(reaches);
	LevelWriter::Event alarm_off =
		flow_event(dl::ALARM_OFF_EVENT_UID, "Set_Light_State", "alarm lamp off", at, {dl::SWITCHED_LAMP_UID});
	alarm_off.int1 = 1;
	events.push_back(alarm_off);

	LevelWriter::Event load =
		flow_event(dl::LOAD_EVENT_UID, "Load_Level", dl::ARRIVAL_MARKER, dl::LOAD_EVENT_POS, {});
	load.str1 = dl::SECOND_LEVEL_FILE;
	load.bool1 = false; // the room travels with the player
	events.push_back(load);
	LevelWriter::Trigger wall = box_trigger(dl::LOAD_TRIGGER_UID, "to the second level", dl::LOAD_TRIGGER_BOX,
						dl::LOAD_EVENT_UID);
	wall.resets = 1;
	triggers.push_back(wall);
}

// The use key's part of the level: the start room's wall switch that lights
// its lamp, and the jeep in the hall.
void add_use_key_script(std::vector<LevelWriter::Event> &events, std::vector<LevelWriter::Trigger> &triggers,
			std::vector<LevelWriter::Clutter> &clutter)
{
	clutter.push_back(placed_clutter(dl::START_SWITCH_UID, dl::START_SWITCH_CLASS, "start room switch",
					 dl::START_SWITCH_POS));
	LevelWriter::Event on = flow_event(dl::START_LAMP_EVENT_UID, "Set_Light_State", "start room lamp on",
					   dl::START_TRIGGER_POS, {dl::START_LAMP_UID});
	on.int1 = 0;
	events.push_back(on);
	triggers.push_back(use_trigger(dl::START_TRIGGER_UID, "use the start room switch", dl::START_TRIGGER_POS,
				       dl::START_TRIGGER_RADIUS, dl::START_SWITCH_RESET,
				       {dl::START_SWITCH_UID, dl::START_LAMP_EVENT_UID}));
}

// The start room's lamp, switched on by its wall switch: off at the start.
LevelWriter::Light start_lamp()
{
	return off_lamp(dl::START_LAMP_UID, "start room lamp", dl::START_LAMP);
}

// The warden, whose death ends the game (flag_i: end the game on death).
LevelWriter::Entity warden_record()
{
	LevelWriter::Entity e;
	e.p.uid = dl::WARDEN_UID;
	e.p.class_name = dl::GUARD_CLASS;
	e.p.script_name = dl::WARDEN_NAME;
	for (int k = 0; k < 3; k++) {
		e.p.pos[k] = dl::WARDEN_POS[k];
		e.p.forward[k] = dl::WARDEN_FORWARD[k];
	}
	e.p.right[0] = dl::WARDEN_FORWARD[2];
	e.p.right[1] = 0.0f;
	e.p.right[2] = -dl::WARDEN_FORWARD[0];
	e.friendliness = 1; // neutral: the guards leave him be
	e.default_mode = 1; // idle
	e.flag_i = true;
	return e;
}

// The medic, idle and neutral, linked to his crate of supplies.
LevelWriter::Entity medic_record()
{
	LevelWriter::Entity e;
	e.p.uid = dl::MEDIC_UID;
	e.p.class_name = dl::MEDIC_CLASS;
	e.p.script_name = dl::MEDIC_NAME;
	for (int k = 0; k < 3; k++) {
		e.p.pos[k] = dl::MEDIC_POS[k];
		e.p.forward[k] = dl::MEDIC_FORWARD[k];
	}
	e.p.right[0] = dl::MEDIC_FORWARD[2];
	e.p.right[1] = 0.0f;
	e.p.right[2] = -dl::MEDIC_FORWARD[0];
	e.friendliness = 1; // neutral
	e.default_mode = 1; // idle: the use key reaches him only then
	e.param_e = dl::MEDIC_SUPPLIES_UID;
	return e;
}

// The garden's corner box and the upsell event it turns on.
void add_endings_script(std::vector<LevelWriter::Event> &events, std::vector<LevelWriter::Trigger> &triggers)
{
	const dl::Box &b = dl::UPSELL_TRIGGER_BOX;
	const float at[3] = {(b.lo[0] + b.hi[0]) * 0.5f, 1.0f, (b.lo[2] + b.hi[2]) * 0.5f};
	events.push_back(flow_event(dl::UPSELL_EVENT_UID, "Win_PS2_Demo", "demo upsell", at, {}));
	LevelWriter::Trigger t = box_trigger(dl::UPSELL_TRIGGER_UID, "garden corner", b, dl::UPSELL_EVENT_UID);
	t.resets = 1;
	triggers.push_back(t);
}

LevelWriter::Entity jeep_record()
{
	LevelWriter::Entity e;
	e.p.uid = dl::JEEP_UID;
	e.p.class_name = dl::JEEP_CLASS;
	e.p.script_name = "jeep";
	for (int k = 0; k < 3; k++)
		e.p.pos[k] = dl::JEEP_POS[k];
	e.p.forward[0] = 0, e.p.forward[1] = 0, e.p.forward[2] = 1;
	e.p.right[0] = 1, e.p.right[1] = 0, e.p.right[2] = 0;
	e.friendliness = 1;
	return e;
}

// ---- The garden's guard post ----

// The auto turret's base, looking north; unfriendly, it takes on whoever
// comes into its view (the game seats its head on it).
LevelWriter::Entity garden_turret_record()
{
	namespace dg = demo_garden;
	LevelWriter::Entity e;
	e.p.uid = dg::TURRET_UID;
	e.p.class_name = dg::TURRET_CLASS;
	e.p.script_name = dg::TURRET_NAME;
	for (int k = 0; k < 3; k++) {
		e.p.pos[k] = dg::TURRET_POS[k];
		e.p.forward[k] = dg::TURRET_FORWARD[k];
	}
	e.p.right[0] = dg::TURRET_FORWARD[2];
	e.p.right[1] = 0.0f;
	e.p.right[2] = -dg::TURRET_FORWARD[0];
	e.friendliness = 0;
	e.fov = dg::TURRET_FOV;
	e.default_mode = 1; // idle
	return e;
}

// ---- The security screen ----

// A placement's axes looking along forward (any pitch), its right level.
void face_along(LevelWriter::Placement &p, const float forward[3])
{
	Vector3 f{forward[0], forward[1], forward[2]};
	f.normalize();
	Vector3 r{f.z, 0.0f, -f.x};
	r.normalize();
	const Vector3 u = f.cross(r);
	for (int k = 0; k < 3; k++) {
		p.forward[k] = f[k];
		p.right[k] = r[k];
		p.up[k] = u[k];
	}
}

// The screen on the back room's wall and its switch; an auto trigger that
// gives the screen the hall's camera (redrawn each frame, so it shows the
// hall live), and the switch's use trigger that turns it to static.
void add_security_screen(std::vector<LevelWriter::Event> &events, std::vector<LevelWriter::Trigger> &triggers,
			 std::vector<LevelWriter::Clutter> &clutter)
{
	LevelWriter::Clutter screen = placed_clutter(dl::SCREEN_UID, dl::SCREEN_CLASS, "security screen", dl::SCREEN_POS);
	face_along(screen.p, dl::SCREEN_FORWARD);
	clutter.push_back(screen);
	LevelWriter::Clutter sw =
		placed_clutter(dl::SCREEN_SWITCH_UID, dl::START_SWITCH_CLASS, "screen switch", dl::SCREEN_SWITCH_POS);
	face_along(sw.p, dl::SCREEN_FORWARD);
	clutter.push_back(sw);

	// Monitor_State: int1 the state (0 view, 2 static), bool1 redraw at every
	// view, float1 the seconds on each camera.
	LevelWriter::Event view = flow_event(dl::SCREEN_VIEW_EVENT_UID, "Monitor_State", "screen shows the hall",
					     dl::SCREEN_POS, {dl::SCREEN_UID, dl::CAMERA_UID});
	view.int1 = 0;
	view.bool1 = true;
	view.float1 = 8.0f;
	events.push_back(view);
	LevelWriter::Event noise = flow_event(dl::SCREEN_STATIC_EVENT_UID, "Monitor_State", "screen to static",
					      dl::SCREEN_TRIGGER_POS, {dl::SCREEN_UID});
	noise.int1 = 2;
	noise.bool1 = true;
	noise.float1 = 8.0f;
	events.push_back(noise);

	LevelWriter::Trigger start;
	start.uid = dl::SCREEN_START_TRIGGER_UID;
	start.script_name = "screen on at the start";
	for (int k = 0; k < 3; k++)
		start.pos[k] = dl::SCREEN_POS[k];
	start.is_auto = true;
	start.resets = 1;
	start.links = {dl::SCREEN_VIEW_EVENT_UID};
	triggers.push_back(start);
	triggers.push_back(use_trigger(dl::SCREEN_USE_TRIGGER_UID, "use the screen switch", dl::SCREEN_TRIGGER_POS,
				       dl::SCREEN_TRIGGER_RADIUS, dl::SCREEN_SWITCH_RESET,
				       {dl::SCREEN_SWITCH_UID, dl::SCREEN_STATIC_EVENT_UID}));
	// The screen's own use marker: the use key looks through it.
	triggers.push_back(
		use_trigger(dl::SCREEN_LOOK_TRIGGER_UID, "look through the screen", dl::SCREEN_POS, 0.01f, 0.0f, {dl::SCREEN_UID}));
}

// Under the hall's open sky: the sky turns a moment after the player walks in.
void add_turning_sky(std::vector<LevelWriter::Event> &events, std::vector<LevelWriter::Trigger> &triggers)
{
	LevelWriter::Event turn =
		flow_event(dl::SKY_EVENT_UID, "Skybox_State", "the sky turns", dl::SKY_TRIGGER_POS, {});
	turn.str1 = dl::SKY_TURN_AXIS;
	turn.float1 = dl::SKY_TURN_DEGREES;
	turn.delay = dl::SKY_TURN_DELAY;
	events.push_back(turn);
	LevelWriter::Trigger under;
	under.uid = dl::SKY_TRIGGER_UID;
	under.script_name = "under the open sky";
	for (int k = 0; k < 3; k++)
		under.pos[k] = dl::SKY_TRIGGER_POS[k];
	under.radius = dl::SKY_TRIGGER_RADIUS;
	under.resets = 1;
	under.links = {dl::SKY_EVENT_UID};
	triggers.push_back(under);
}

// The hall's camera, looking down across the hall; neutral, so it raises no
// alarm.
LevelWriter::Entity security_camera_record()
{
	LevelWriter::Entity e;
	e.p.uid = dl::CAMERA_UID;
	e.p.class_name = dl::CAMERA_CLASS;
	e.p.script_name = "hall camera";
	float f[3];
	for (int k = 0; k < 3; k++) {
		e.p.pos[k] = dl::CAMERA_POS[k];
		f[k] = dl::CAMERA_LOOKS_AT[k] - dl::CAMERA_POS[k];
	}
	face_along(e.p, f);
	e.friendliness = 1;
	e.default_mode = 1;
	return e;
}

// The multiplayer respawn points (read only by a multiplayer game).
void add_respawn_points(LevelWriter &w)
{
	std::vector<LevelWriter::RespawnPoint> points;
	int uid = dl::FIRST_RESPAWN_UID;
	for (const dl::RespawnPlan &p : dl::respawn_points) {
		LevelWriter::RespawnPoint r;
		r.uid = uid++;
		r.name = p.name;
		for (int k = 0; k < 3; k++)
			r.pos[k] = p.pos[k];
		r.red = p.red;
		r.blue = p.blue;
		r.third = false;
		points.push_back(r);
	}
	w.respawn_points(points);
}

// The capture-the-flag items of "ctf_bramble.bcl": the red flag and base in
// the start room, the blue ones in the back room, and a damage amplifier in
// the pool room (flags and bases stay; the amplifier comes back after 30 s).
struct CtfItemPlan {
	const char *class_name;
	float pos[3];
	int count;
	int respawn_seconds; // the level file keeps seconds (0: stays)
};
constexpr CtfItemPlan ctf_items[] = {
	{"flag_red", {2, 0.05f, 5}, 1, 0},
	{"base_red", {6, 0.05f, 5}, 1, 0},
	{"flag_blue", {2, 0.05f, 58}, 1, 0},
	{"base_blue", {6, 0.05f, 58}, 1, 0},
	{"Multi Damage Amplifier", {19, 0.3f, 27}, 30, 30},
};

// The level's regions, waypoint list, emitters and decal, and the sign's
// message (its text is slot 0 of the level's text table).
void add_regions_and_effects(LevelWriter &w, std::vector<LevelWriter::Event> &events,
			     std::vector<LevelWriter::Trigger> &triggers)
{
	const auto box_centre = [](const dl::Box &b, float *pos, float *size) {
		for (int k = 0; k < 3; k++) {
			pos[k] = (b.lo[k] + b.hi[k]) * 0.5f;
			size[k] = b.hi[k] - b.lo[k];
		}
	};
	LevelWriter::GeoRegion hard;
	hard.uid = dl::HARD_WALL_UID;
	hard.shape = 4;
	hard.hardness = 100;
	box_centre(dl::HARD_WALL_BOX, hard.pos, hard.size);
	LevelWriter::GeoRegion ice;
	ice.uid = dl::ICE_REGION_UID;
	ice.shape = 2;
	ice.hardness = dl::HARDNESS;
	ice.ice = true;
	for (int k = 0; k < 3; k++)
		ice.pos[k] = dl::ICE_REGION_POS[k];
	ice.radius = dl::ICE_REGION_RADIUS;
	w.geo_regions({hard, ice});

	LevelWriter::GasRegion haze;
	haze.p.uid = dl::POOL_HAZE_UID;
	haze.p.script_name = "pool haze";
	haze.shape = 2;
	box_centre(dl::POOL_HAZE_BOX, haze.p.pos, haze.size);
	for (int k = 0; k < 3; k++)
		haze.colour[k] = dl::POOL_HAZE_COLOUR[k];
	haze.density = dl::POOL_HAZE_DENSITY;
	w.gas_regions({haze});

	// Pushes along its up vector: east.
	LevelWriter::PushRegion draught;
	draught.p.uid = dl::GARDEN_DRAUGHT_UID;
	draught.p.script_name = "garden draught";
	const float right[3] = {0, -1, 0}, up[3] = {1, 0, 0}, forward[3] = {0, 0, 1};
	for (int k = 0; k < 3; k++) {
		draught.p.right[k] = right[k];
		draught.p.up[k] = up[k];
		draught.p.forward[k] = forward[k];
	}
	draught.shape = 2;
	box_centre(dl::GARDEN_DRAUGHT_BOX, draught.p.pos, draught.size);
	draught.strength = dl::GARDEN_DRAUGHT_STRENGTH;
	w.push_regions({draught});

	LevelWriter::WaypointList patrol;
	patrol.name = dl::HALL_PATROL;
	patrol.nodes.assign(std::begin(dl::HALL_PATROL_POINTS), std::end(dl::HALL_PATROL_POINTS));
	std::vector<LevelWriter::WaypointList> lists = {patrol};
	for (const dl::ItemListPlan &l : dl::ITEM_LISTS) {
		LevelWriter::WaypointList list;
		list.name = l.name;
		list.nodes.assign(l.points, l.points + l.count);
		lists.push_back(list);
	}
	w.waypoint_lists(lists);

	LevelWriter::Emitter sparks;
	sparks.p.uid = dl::HALL_SPARKS_UID;
	sparks.p.script_name = "hall sparks";
	for (int k = 0; k < 3; k++)
		sparks.p.pos[k] = dl::HALL_SPARKS_POS[k];
	sparks.bitmap = "spark01.tga";
	sparks.delay[0] = 0.15f, sparks.delay[1] = 0.1f;
	sparks.velocity[0] = 2.0f, sparks.velocity[1] = 0.5f;
	sparks.life[0] = 1.0f, sparks.life[1] = 0.3f;
	sparks.radius[0] = 0.05f, sparks.radius[1] = 0.02f;
	sparks.gravity = 0.5f;
	sparks.spread_degrees = 20.0f;
	w.emitters({sparks});

	LevelWriter::Bolt bolt;
	bolt.p.uid = dl::BACK_ROOM_BOLT_UID;
	bolt.p.script_name = "back room bolt";
	for (int k = 0; k < 3; k++) {
		bolt.p.pos[k] = dl::BACK_ROOM_BOLT_POS[k];
		bolt.p.right[k] = right[k];
		bolt.p.up[k] = up[k];
		bolt.p.forward[k] = forward[k];
	}
	bolt.bitmap = "spark01.tga";
	// It comes down the wall onto the screen's switch: a bolt is drawn with
	// the room its target and source share, so it needs a target.
	bolt.target_uid = dl::SCREEN_SWITCH_UID;
	// Leaves the west wall heading east and comes down on the alarm trigger.
	LevelWriter::Bolt arc;
	arc.p.uid = dl::NORTH_BOLT_UID;
	arc.p.script_name = "north passage bolt";
	for (int k = 0; k < 3; k++) {
		arc.p.pos[k] = dl::NORTH_BOLT_POS[k];
		arc.p.right[k] = right[k];
		arc.p.up[k] = up[k];
		arc.p.forward[k] = forward[k];
	}
	arc.target_uid = dl::ALARM_TRIGGER_UID;
	arc.source_length = 1.5f;
	arc.target_length = 1.0f;
	arc.thickness = 0.15f;
	arc.jitter = 0.08f;
	arc.segments = 10;
	arc.delay[0] = 0.2f, arc.delay[1] = 0.8f;
	arc.life[0] = 0.2f, arc.life[1] = 0.5f;
	arc.bitmap = "spark01.tga";
	arc.flags = 0x1 | 0x2;
	w.bolts({bolt, arc});

	events.push_back(flow_event(dl::ALARM_EVENT_UID, "Alarm", "north passage alarm", dl::ALARM_TRIGGER_POS, {}));
	LevelWriter::Trigger alarm = use_trigger(dl::ALARM_TRIGGER_UID, "through the arc", dl::ALARM_TRIGGER_POS,
						 dl::ALARM_TRIGGER_RADIUS, dl::ALARM_TRIGGER_RESET,
						 {dl::ALARM_EVENT_UID});
	alarm.use_key = false;
	triggers.push_back(alarm);

	LevelWriter::Decal sign;
	sign.p.uid = dl::SIGN_DECAL_UID;
	sign.p.script_name = "start room sign";
	for (int k = 0; k < 3; k++) {
		sign.p.pos[k] = dl::SIGN_POS[k];
		sign.size[k] = dl::SIGN_SIZE[k];
	}
	sign.bitmap = dl::SIGN_BITMAP;
	w.decals({sign});

	LevelWriter::Event message = flow_event(dl::SIGN_MESSAGE_UID, "Message", "the sign's message",
						dl::SIGN_TRIGGER_POS, {});
	message.int1 = dl::SIGN_TEXT_SLOT;
	message.float1 = -1.0f; // no persona
	events.push_back(message);
	// Walking up to the sign shows its message once.
	LevelWriter::Trigger by_sign = use_trigger(dl::SIGN_TRIGGER_UID, "by the sign", dl::SIGN_TRIGGER_POS,
						   dl::SIGN_TRIGGER_RADIUS, 0.0f, {dl::SIGN_MESSAGE_UID});
	by_sign.use_key = false;
	by_sign.resets = 1;
	triggers.push_back(by_sign);
}

// The sign's picture: a pale board with a dark arrow pointing north.
std::string sign_tga()
{
	const int n = dl::SIGN_BITMAP_SIDE;
	std::vector<uint8_t> bgra;
	for (int y = 0; y < n; y++)
		for (int x = 0; x < n; x++) {
			const bool rim = x < 3 || y < 3 || x >= n - 3 || y >= n - 3;
			const int dx = std::abs(x - n / 2);
			const bool arrow = (y > n / 4 && y < n / 2 && dx < (y - n / 4)) || (y >= n / 2 && y < 3 * n / 4 && dx < n / 10);
			const uint8_t v = rim ? 90 : arrow ? 40 : 225;
			bgra.insert(bgra.end(), {uint8_t(v * 0.8f), uint8_t(v * 0.9f), v, 255});
		}
	std::vector<uint8_t> out;
	if (tga_encode(out, bgra.data(), n, n, 32, true) != 0)
		return std::string();
	return std::string(out.begin(), out.end());
}

// ---- The radio and the hall's cutscene ----
//
// Walking into the corridor, "ops" speaks over the radio. The hall trigger
// also starts a short cutscene: a camera flies along the hall looking at the
// north wall as the blast carves it, then a corner camera holds on the
// crater; when it is over, a plain message names the player's use and fire
// keys.

// The cameras of the plan as level placements, each turned towards its point.
template <size_t N>
std::vector<LevelWriter::Placement> fixed_cameras(const dl::FixedCameraPlan (&plan)[N])
{
	std::vector<LevelWriter::Placement> out;
	int uid = dl::FIRST_FIXED_CAMERA_UID;
	for (const dl::FixedCameraPlan &c : plan) {
		LevelWriter::Placement p;
		p.uid = uid++;
		p.class_name = "camera";
		Vector3 f = {c.look_at[0] - c.pos[0], c.look_at[1] - c.pos[1], c.look_at[2] - c.pos[2]};
		f = f * (1.0f / f.length());
		const Vector3 up = {0, 1, 0};
		Vector3 right = up.cross(f);
		right = right * (1.0f / right.length());
		const Vector3 u = f.cross(right);
		for (int k = 0; k < 3; k++) {
			p.pos[k] = c.pos[k];
			p.forward[k] = f[k];
			p.right[k] = right[k];
			p.up[k] = u[k];
		}
		out.push_back(p);
	}
	return out;
}

void add_radio_and_cutscene(LevelWriter &w, std::vector<LevelWriter::Event> &events,
			    std::vector<LevelWriter::Trigger> &triggers, bool multiplayer)
{
	const float *at = dl::CORRIDOR_RADIO_TRIGGER_BOX.lo;
	LevelWriter::Event ops = flow_event(dl::OPS_MESSAGE_UID, "Message", "ops on the radio", at, {});
	ops.int1 = dl::OPS_TEXT_SLOT;
	ops.float1 = 0.0f; // persona 0: ops
	ops.bool1 = true;  // a radio persona message
	events.push_back(ops);
	LevelWriter::Event hint = flow_event(dl::HINT_MESSAGE_UID, "Message", "controls hint", at, {});
	hint.int1 = dl::HINT_TEXT_SLOT;
	hint.float1 = -1.0f; // no persona: the HUD's message line
	events.push_back(hint);
	LevelWriter::Trigger radio = box_trigger(dl::CORRIDOR_RADIO_TRIGGER_UID, "corridor radio",
						 dl::CORRIDOR_RADIO_TRIGGER_BOX, dl::OPS_MESSAGE_UID);
	radio.resets = 1;
	// The hint waits for the end of the cutscene, when the radio box has had its time.
	events.push_back(flow_event(dl::CUTSCENE_OVER_UID, "When_Cutscene_Over", "after the hall cutscene", at,
				    {dl::HINT_MESSAGE_UID}));
	triggers.push_back(radio);

	const float *blast = dl::BLAST_POS;
	events.push_back(flow_event(dl::HALL_CUTSCENE_UID, "Cutscene", "hall cutscene", blast, {}));

	if (multiplayer) {
		w.fixed_cameras = true;
		w.cutscene_cameras(fixed_cameras(dl::halls_fixed_cameras));
		return;
	}
	// The cameras look north along the hall.
	w.fixed_cameras = false;
	LevelWriter::Placement fly;
	fly.uid = dl::HALL_CAMERA_FLY_UID;
	fly.class_name = "camera";
	for (int k = 0; k < 3; k++)
		fly.pos[k] = dl::HALL_PATH_NODES[0][k];
	LevelWriter::Placement corner = fly;
	corner.uid = dl::HALL_CAMERA_CORNER_UID;
	for (int k = 0; k < 3; k++)
		corner.pos[k] = dl::HALL_CAMERA_CORNER_POS[k];
	w.cutscene_cameras({fly, corner});
	std::vector<LevelWriter::Placement> nodes;
	for (int i = 0; i < 4; i++) {
		LevelWriter::Placement n;
		n.uid = dl::HALL_PATH_NODE_UIDS[i];
		n.class_name = "path node";
		for (int k = 0; k < 3; k++)
			n.pos[k] = dl::HALL_PATH_NODES[i][k];
		nodes.push_back(n);
	}
	w.cutscene_path_nodes(nodes);
	w.cutscene_paths({{dl::HALL_PATH, {dl::HALL_PATH_NODE_UIDS[0], dl::HALL_PATH_NODE_UIDS[1],
					   dl::HALL_PATH_NODE_UIDS[2], dl::HALL_PATH_NODE_UIDS[3]}}});
	LevelWriter::Cutscene scene;
	scene.uid = dl::HALL_CUTSCENE_UID;
	scene.fov = 75.0f;
	LevelWriter::CutsceneShot flight;
	flight.camera_uid = dl::HALL_CAMERA_FLY_UID;
	flight.wait = dl::HALL_SHOT1[0];
	flight.path = dl::HALL_SHOT1[1];
	flight.hold = dl::HALL_SHOT1[2];
	flight.look_at_uid = dl::BLAST_EVENT_UID;
	flight.path_name = dl::HALL_PATH;
	LevelWriter::CutsceneShot hold;
	hold.camera_uid = dl::HALL_CAMERA_CORNER_UID;
	hold.hold = dl::HALL_SHOT2_HOLD;
	hold.look_at_uid = dl::BLAST_EVENT_UID;
	scene.shots = {flight, hold};
	w.cutscenes({scene});
}

// guards: how many guards stand in the level (their plan's when below 0);
// a bot level (guards 0 or above) holds the guards and no other being.
std::string level_file(Built &lv, bool ctf = false, int guards = -1, bool multiplayer = false)
{
	LevelWriter w;
	w.version = LEVEL_VERSION;
	w.level_name = dl::LEVEL_NAME;
	w.info_text1 = "An original level of the demo data";
	w.info_text2 = "";
	LevelProperties props;
	props.delvex_texture = dl::texture_files[dl::TEX_ROCK];
	props.hardness = dl::HARDNESS;
	const uint8_t ambient = uint8_t(dl::AMBIENT * 255.0f);
	props.ambient[0] = props.ambient[1] = props.ambient[2] = ambient;
	w.properties(props);
	w.chunk(LIGHTMAP_CHUNK_ID, lightmap_section());
	const std::vector<uint8_t> geometry =
		geom_block_of_solid(&lv.sb.solid, LEVEL_VERSION, [](int t) { return std::string(dl::texture_files[t]); });
	w.geometry(std::string(geometry.begin(), geometry.end()));
	std::vector<LevelWriter::Light> lights;
	int uid = 100;
	for (const dl::LightPlan &l : dl::lights) {
		LevelWriter::Light r;
		r.uid = uid++;
		r.script_name = "lamp";
		for (int k = 0; k < 3; k++)
			r.pos[k] = l.pos[k];
		r.type = 1;
		r.mode = 2;
		r.colour[0] = l.r, r.colour[1] = l.g, r.colour[2] = l.b, r.colour[3] = 255;
		r.radius = l.radius;
		lights.push_back(r);
	}
	{
		// Switched on by the level's script: off at the start.
		const dl::LightPlan &l = dl::SWITCHED_LAMP;
		LevelWriter::Light r;
		r.uid = dl::SWITCHED_LAMP_UID;
		r.script_name = "alarm lamp";
		for (int k = 0; k < 3; k++)
			r.pos[k] = l.pos[k];
		r.type = 1;
		r.mode = 2;
		r.colour[0] = l.r, r.colour[1] = l.g, r.colour[2] = l.b, r.colour[3] = 255;
		r.radius = l.radius;
		r.on = false;
		lights.push_back(r);
	}
	std::vector<LevelWriter::Event> flow_events;
	std::vector<LevelWriter::Trigger> flow_triggers;
	add_flow_script(flow_events, flow_triggers, lights);
	lights.push_back(start_lamp());
	w.lights(lights);
	std::vector<LevelWriter::Ambient> sounds;
	for (const dl::AmbientPlan &a : dl::ambient_sounds) {
		LevelWriter::Ambient r;
		r.uid = uid++;
		for (int k = 0; k < 3; k++)
			r.pos[k] = a.pos[k];
		r.file_name = a.file;
		r.min_distance = a.min_distance;
		r.volume = a.volume;
		sounds.push_back(r);
	}
	w.ambient_sounds(sounds);
	LevelWriter::Event event;
	event.uid = dl::LIGHT_EVENT_UID;
	event.class_name = "Set_Light_State";
	event.script_name = "alarm lamp on";
	const dl::Box &t = dl::HALL_TRIGGER_BOX;
	for (int k = 0; k < 3; k++)
		event.pos[k] = (t.lo[k] + t.hi[k]) * 0.5f;
	event.int1 = 0;
	event.links = {dl::SWITCHED_LAMP_UID, dl::BLAST_EVENT_UID};
	LevelWriter::Event blast;
	blast.uid = dl::BLAST_EVENT_UID;
	blast.class_name = "Explode";
	blast.script_name = "north wall blast";
	for (int k = 0; k < 3; k++)
		blast.pos[k] = dl::BLAST_POS[k];
	blast.bool1 = true;       // with a crater
	blast.float1 = dl::BLAST_RADIUS;
	blast.float2 = 0.0f;      // harms no one
	blast.str1 = "blast";     // fire, smoke, sparks and trails
	std::vector<LevelWriter::Event> events = {event, blast};
	LevelWriter::Trigger trigger;
	trigger.uid = dl::HALL_TRIGGER_UID;
	trigger.script_name = "into the hall";
	trigger.shape = 1;
	for (int k = 0; k < 3; k++)
		trigger.pos[k] = (t.lo[k] + t.hi[k]) * 0.5f;
	trigger.width = t.hi[0] - t.lo[0];
	trigger.height = t.hi[1] - t.lo[1];
	trigger.depth = t.hi[2] - t.lo[2];
	trigger.resets = 1;
	trigger.links = {dl::LIGHT_EVENT_UID, dl::HALL_CUTSCENE_UID};
	std::vector<LevelWriter::Trigger> triggers = {trigger};
	add_demo_movers_and_glass(w, triggers);
	// The props and the HUD's switch go out in one clutter chunk, after the entities.
	std::vector<LevelWriter::Clutter> clutter = demo_clutter_records();
	// The garden's strip light on the west wall.
	clutter.push_back(placed_clutter(demo_garden::STRIP_UID, demo_garden::STRIP_CLASS, "garden strip light",
					 demo_garden::STRIP_POS));
	add_hud_script(events, triggers, clutter);
	events.insert(events.end(), flow_events.begin(), flow_events.end());
	triggers.insert(triggers.end(), flow_triggers.begin(), flow_triggers.end());
	for (LevelWriter::Event &e : events)
		if (e.uid == dl::BLAST_EVENT_UID)
			e.links.push_back(dl::BLINK_TIMER_UID);
	add_use_key_script(events, triggers, clutter);
	add_endings_script(events, triggers);
	add_regions_and_effects(w, events, triggers);
	add_radio_and_cutscene(w, events, triggers, multiplayer || ctf || guards >= 0);
	add_security_screen(events, triggers, clutter);
	add_turning_sky(events, triggers);
	w.events(events);
	w.triggers(triggers);
	std::vector<LevelWriter::Item> items;
	// An item record of the plan under the uid, respawning as the demo's do.
	auto place_item = [&items](int uid, const dl::ItemPlan &plan) {
		items.push_back(placed_item(uid, plan.class_name, plan.pos, plan.count, dl::ITEM_RESPAWN));
	};
	int item_uid = dl::FIRST_ITEM_UID;
	for (const dl::ItemPlan &i : dl::items)
		place_item(item_uid++, i);
	place_item(dl::FLAMETHROWER_ITEM_UID, dl::FLAMETHROWER_ITEM);
	int weapon_uid = dl::FIRST_WEAPON_ITEM_UID;
	for (const dl::ItemPlan &i : dl::weapon_items)
		place_item(weapon_uid++, i);
	for (const CtfItemPlan &i : ctf_items) {
		if (!ctf)
			break;
		items.push_back(placed_item(item_uid++, i.class_name, i.pos, i.count, i.respawn_seconds));
	}
	w.items(items);
	std::vector<LevelWriter::NavPoint> nav;
	for (const dl::NavPlan &p : dl::nav_points) {
		LevelWriter::NavPoint n;
		n.uid = uid++;
		n.height = 2.0f;
		n.radius = 1.0f;
		for (int k = 0; k < 3; k++)
			n.pos[k] = p.pos[k];
		for (int l : p.links)
			if (l >= 0)
				n.links.push_back(l);
		nav.push_back(n);
	}
	w.nav_points(nav);
	std::vector<LevelWriter::Entity> entities = guard_records(guards);
	if (guards < 0) {
		entities.push_back(jeep_record());
		entities.push_back(warden_record());
		entities.push_back(medic_record());
		clutter.push_back(placed_clutter(dl::MEDIC_SUPPLIES_UID, demo_clutter::CRATE_CLASS, "medical supplies",
						 dl::MEDIC_SUPPLIES_POS));
	}
	entities.push_back(security_camera_record());
	// The bot levels hold their guards and no other being.
	if (guards < 0)
		entities.push_back(garden_turret_record());
	w.entities(entities);
	w.clutter(clutter);
	add_respawn_points(w);
	const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
	w.player_start(dl::PLAYER_START[0], dl::PLAYER_START[1], dl::PLAYER_START[2], right, up, dl::PLAYER_FORWARD);
	return w.bytes();
}

bool write_pack(const std::string &path, const std::vector<PackSource> &files, const char *program)
{
	std::string error;
	for (const PackSource &f : files)
		if (f.data.empty()) {
			std::fprintf(stderr, "%s: %s could not be made\n", program, f.name.c_str());
			return false;
		}
	if (!packfile_write(path.c_str(), files, &error)) {
		std::fprintf(stderr, "%s: %s\n", program, error.c_str());
		return false;
	}
	return true;
}

// ---- The training level ----

// "train01.bcl", what the main menu's training choice starts: one small room
// of the demo's textures, evenly lit, with the player in its middle.
constexpr const char *TRAINING_FILE = "train01.bcl";
constexpr float TRAINING_ROOM[2][3] = {{0, 0, 0}, {8, 4, 8}};
constexpr float TRAINING_LIGHT = 0.8f;

// A level of one evenly lit room of the demo's textures, with the player
// start near its south wall and the given events.
struct OneRoomLevel {
	const char *room_name, *solid_name, *level_name, *info;
	const float (*box)[3];
	std::vector<LevelWriter::Event> events;
	std::vector<LevelWriter::Item> items = {};
	std::vector<LevelWriter::RespawnPoint> respawn_points = {};
	// Breakable panes of glass across z (each box's two z equal).
	std::vector<dl::PanePlan> panes = {};
	std::vector<LevelWriter::Trigger> triggers = {};
	std::vector<LevelWriter::Clutter> clutter = {};
	int wall_texture = dl::TEX_STONE_WALL;
	std::vector<LevelWriter::Placement> fixed_cameras = {};
};
std::string one_room_level_file(const OneRoomLevel &plan);

// The room holds three crates to shoot at and, as the player steps off the
// start, a hint on the HUD (its text in "train01_text.tbl").
std::string training_level_file()
{
	const float *at = dl::TRAINING_HINT_BOX.lo;
	LevelWriter::Event hint = flow_event(dl::TRAINING_HINT_UID, "Message", "training hint", at, {});
	hint.int1 = dl::TRAINING_HINT_SLOT;
	hint.float1 = -1.0f; // no persona: the HUD's message line
	LevelWriter::Trigger start = box_trigger(dl::TRAINING_HINT_TRIGGER_UID, "training start", dl::TRAINING_HINT_BOX,
						 dl::TRAINING_HINT_UID);
	start.resets = 1;
	OneRoomLevel plan = {"training room", "train01", "Training Room", "An original training room of the demo data",
			     TRAINING_ROOM, {hint}};
	plan.triggers = {start};
	for (int i = 0; i < 3; i++)
		plan.clutter.push_back(placed_clutter(dl::TRAINING_FIRST_TARGET_UID + i, demo_clutter::CRATE_CLASS,
						      "training target", dl::TRAINING_TARGETS[i]));
	// The handgun and the shoulder cannon lying along the west wall.
	int uid = demo_weapons_a::FIRST_TRAINING_ITEM_UID;
	for (const dl::ItemPlan &i : demo_weapons_a::training_items)
		plan.items.push_back(placed_item(uid++, i.class_name, i.pos, i.count, dl::ITEM_RESPAWN));
	// The remote charges and the riot stick to try out, by the east wall.
	for (const demo_weapons_b::Placed &i : demo_weapons_b::TRAINING_ITEMS)
		plan.items.push_back(placed_item(i.uid, i.item_class, i.pos, i.count, 0));
	return one_room_level_file(plan);
}

// "demo02.bcl", where the walk out of the back room arrives: one room with the
// arrival marker (a Drop_Point_Marker of the Load_Level event's script name).
std::string second_level_file()
{
	LevelWriter::Event marker;
	marker.uid = 900;
	marker.class_name = "Drop_Point_Marker";
	marker.script_name = dl::ARRIVAL_MARKER;
	for (int k = 0; k < 3; k++)
		marker.pos[k] = dl::ARRIVAL_POS[k];
	return one_room_level_file({"arrival room", "demo02", "The Second Room", "An original second level of the demo data",
				    dl::SECOND_ROOM, {marker}});
}

// "ctf_duel.bcl": the small capture-the-flag room of tools/demo_level.h,
// flags and bases staying where they are.
std::string duel_level_file()
{
	OneRoomLevel plan = {"duel room", "ctf_duel", "Bramble Duel", "An original capture-the-flag room of the demo data",
			     dl::DUEL_ROOM, {}};
	plan.panes = {{{dl::DUEL_PANE[0][0], dl::DUEL_PANE[0][1], dl::DUEL_PANE[0][2]},
		       {dl::DUEL_PANE[1][0], dl::DUEL_PANE[1][1], dl::DUEL_PANE[1][2]}}};
	plan.fixed_cameras = fixed_cameras(dl::duel_fixed_cameras);
	int uid = dl::DUEL_FIRST_UID;
	for (const dl::DuelItemPlan &i : dl::duel_items)
		plan.items.push_back(placed_item(uid++, i.class_name, i.pos, 1, 0));
	for (const dl::RespawnPlan &p : dl::duel_respawn_points) {
		LevelWriter::RespawnPoint r;
		r.uid = uid++;
		r.name = p.name;
		for (int k = 0; k < 3; k++)
			r.pos[k] = p.pos[k];
		r.red = p.red;
		r.blue = p.blue;
		r.third = false;
		plan.respawn_points.push_back(r);
	}
	return one_room_level_file(plan);
}

// "glass_house.bcl", the bonus level of the extras menu (tools/demo_level.h).
std::string glass_house_level_file()
{
	OneRoomLevel plan = {"glass house", "glass_house", dl::BONUS_LEVEL_NAME,
			     "An original bonus level of the demo data", dl::GLASS_HOUSE_ROOM, {}};
	plan.wall_texture = dl::TEX_MOSS_WALL;
	plan.panes.assign(std::begin(dl::GLASS_HOUSE_PANES), std::end(dl::GLASS_HOUSE_PANES));
	int uid = dl::GLASS_HOUSE_FIRST_UID;
	for (const dl::ItemPlan &i : dl::GLASS_HOUSE_ITEMS)
		plan.items.push_back(placed_item(uid++, i.class_name, i.pos, i.count, dl::ITEM_RESPAWN));
	plan.clutter.push_back(
		placed_clutter(uid++, demo_clutter::CABINET_CLASS, "glass house cabinet", dl::GLASS_HOUSE_CABINET_POS));
	return one_room_level_file(plan);
}

std::string one_room_level_file(const OneRoomLevel &plan)
{
	SolidBuilder sb;
	Room *room = sb.add_room();
	std::snprintf(room->name, sizeof room->name, "%s", plan.room_name);
	const Vector3 lo{plan.box[0][0], plan.box[0][1], plan.box[0][2]};
	const Vector3 hi{plan.box[1][0], plan.box[1][1], plan.box[1][2]};
	const Vector3 mid = (lo + hi) * 0.5f;
	for (int axis = 0; axis < 3; axis++) {
		const int a = (axis + 1) % 3, b = (axis + 2) % 3;
		for (int side = 0; side < 2; side++) {
			const int texture = axis != 1 ? plan.wall_texture : side ? dl::TEX_CEILING : dl::TEX_FLOOR_TILES;
			for (float a0 = lo[a]; a0 < hi[a]; a0 += MAX_CELL)
				for (float b0 = lo[b]; b0 < hi[b]; b0 += MAX_CELL)
					sb.add_quad(room, axis, side ? hi[axis] : lo[axis], a0, std::min(a0 + MAX_CELL, hi[a]),
						    b0, std::min(b0 + MAX_CELL, hi[b]), mid, texture, -1, TEXTURE_SCALE, 0x100);
		}
	}
	std::vector<Room *> rooms = {room};
	for (const dl::PanePlan &p : plan.panes) {
		// A see-through detail room of the room with a face to each side.
		Room *pane = sb.add_room(true);
		pane->see_through = true;
		pane->unbreakable = false;
		pane->life = dl::WINDOW_PANE_LIFE;
		const uint32_t glass = 0x100 | FACE_DETAIL | FACE_SEE_THROUGH;
		const float z = p.lo[2];
		const Vector3 centre{(p.lo[0] + p.hi[0]) * 0.5f, (p.lo[1] + p.hi[1]) * 0.5f, z};
		GFace *f = nullptr;
		for (float side : {1.0f, -1.0f}) {
			GFace *face = sb.add_quad(pane, 2, z, p.lo[0], p.hi[0], p.lo[1], p.hi[1], centre + Vector3{0, 0, side},
						  dl::TEX_GLASS, -1, TEXTURE_SCALE, glass);
			f = f ? f : face;
		}
		pane->see_through_plane = f->plane;
		sb.add_detail(room, pane);
		rooms.push_back(pane);
	}
	GSolid *solid = &sb.solid;
	std::snprintf(solid->name, sizeof solid->name, "%s", plan.solid_name);
	for (Room *r : rooms) {
		room_rebuild_tree(r);
		room_check_invisible(r, solid);
	}
	gsolid_calc_bbox(solid);
	lightmap_set_options(true, false);
	for (GFace *f = solid->faces.head; f; f = f->solid_next)
		lightmap_new_for_face(solid, f, LIGHTMAP_DENSITY);
	for (int i = 0; i < lightmap_num_pages(); i++) {
		const Lightmap *p = lightmap_get_page(i);
		std::memset(p->pixels, int(TRAINING_LIGHT * 128.0f), size_t(p->width) * size_t(p->height) * 3);
	}
	LevelWriter w;
	w.version = LEVEL_VERSION;
	w.level_name = plan.level_name;
	w.info_text1 = plan.info;
	w.info_text2 = "";
	LevelProperties props;
	props.delvex_texture = dl::texture_files[dl::TEX_ROCK];
	props.hardness = dl::HARDNESS;
	props.ambient[0] = props.ambient[1] = props.ambient[2] = uint8_t(TRAINING_LIGHT * 255.0f);
	w.properties(props);
	w.chunk(LIGHTMAP_CHUNK_ID, lightmap_section());
	const std::vector<uint8_t> geometry =
		geom_block_of_solid(solid, LEVEL_VERSION, [](int t) { return std::string(dl::texture_files[t]); });
	w.geometry(std::string(geometry.begin(), geometry.end()));
	if (!plan.events.empty())
		w.events(plan.events);
	if (!plan.triggers.empty())
		w.triggers(plan.triggers);
	if (!plan.items.empty())
		w.items(plan.items);
	if (!plan.respawn_points.empty())
		w.respawn_points(plan.respawn_points);
	if (!plan.clutter.empty())
		w.clutter(plan.clutter);
	if (!plan.fixed_cameras.empty())
		w.cutscene_cameras(plan.fixed_cameras);
	const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
	w.player_start(mid.x, 1.0f, lo.z + 2.0f, right, up, forward);
	return w.bytes();
}


// ---- The benchmark level ----

namespace bl = demo_bench_level;

// The cut coordinates from lo to hi, CELL apart.
std::vector<float> cell_cuts(float lo, float hi)
{
	std::vector<float> c;
	const int n = std::max(1, int(std::lround((hi - lo) / bl::CELL)));
	for (int i = 0; i <= n; i++)
		c.push_back(lo + (hi - lo) * float(i) / float(n));
	return c;
}

// One side of a box cut into cells, each facing the inside point; cells take
// their texture from the list by the block of cells they are in. With a room
// beyond, every cell is a portal face into it.
template <size_t N>
void add_cells(SolidBuilder &sb, Room *room, int axis, float at, const float lo[3], const float hi[3],
	       const Vector3 &inside, const dl::Texture (&textures)[N], int salt, Room *beyond = nullptr)
{
	const int ax = (axis + 1) % 3, bx = (axis + 2) % 3;
	const std::vector<float> ca = cell_cuts(lo[ax], hi[ax]), cb = cell_cuts(lo[bx], hi[bx]);
	for (size_t i = 0; i + 1 < ca.size(); i++)
		for (size_t j = 0; j + 1 < cb.size(); j++) {
			const size_t block = i / bl::TEXTURE_BLOCK + j / bl::TEXTURE_BLOCK + size_t(salt);
			GFace *f = sb.add_quad(room, axis, at, ca[i], ca[i + 1], cb[j], cb[j + 1], inside, textures[block % N],
					       -1, TEXTURE_SCALE, 0x100);
			if (beyond)
				portal_add_face(&sb.solid, f, room, beyond);
		}
}

// "bench01.bcl": the arena of tools/demo_bench_level.h, lit by its lamps, with
// its ring of guards. The arena is four rooms, one a quarter, open to each
// other across the two planes through its middle (a room's faces must fit the
// renderer's cache of a room).
std::string bench_level_file()
{
	SolidBuilder sb;
	room_uid_reset();
	const dl::Box &a = bl::ARENA;
	const float split[3] = {(a.lo[0] + a.hi[0]) * 0.5f, 0.0f, (a.lo[2] + a.hi[2]) * 0.5f};
	Room *quarter[2][2];
	for (int qx = 0; qx < 2; qx++)
		for (int qz = 0; qz < 2; qz++) {
			quarter[qx][qz] = sb.add_room();
			std::snprintf(quarter[qx][qz]->name, sizeof quarter[qx][qz]->name, "arena %s%s", qz ? "north" : "south",
				      qx ? "east" : "west");
		}
	for (int qx = 0; qx < 2; qx++)
		for (int qz = 0; qz < 2; qz++) {
			Room *room = quarter[qx][qz];
			const float lo[3] = {qx ? split[0] : a.lo[0], a.lo[1], qz ? split[2] : a.lo[2]};
			const float hi[3] = {qx ? a.hi[0] : split[0], a.hi[1], qz ? a.hi[2] : split[2]};
			const Vector3 mid{(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
			for (int axis = 0; axis < 3; axis++)
				for (int side = 0; side < 2; side++) {
					const float at = side ? hi[axis] : lo[axis];
					const int salt = axis * 2 + side;
					Room *beyond = nullptr;
					if (axis == 0 && side != qx)
						beyond = quarter[1 - qx][qz];
					if (axis == 2 && side != qz)
						beyond = quarter[qx][1 - qz];
					if (axis != 1)
						add_cells(sb, room, axis, at, lo, hi, mid, bl::wall_textures, salt, beyond);
					else if (side)
						add_cells(sb, room, axis, at, lo, hi, mid, bl::ceiling_textures, salt);
					else
						add_cells(sb, room, axis, at, lo, hi, mid, bl::floor_textures, salt);
				}
			// The quarter's pillars' four sides, facing out (their ends meet
			// the floor and the ceiling and are never seen).
			int salt = qx * 7 + qz * 3;
			for (float x : bl::PILLAR_AT)
				for (float z : bl::PILLAR_AT) {
					if (x < lo[0] || x > hi[0] || z < lo[2] || z > hi[2])
						continue;
					const float h = bl::PILLAR_SIDE * 0.5f;
					const float plo[3] = {x - h, a.lo[1], z - h}, phi[3] = {x + h, a.hi[1], z + h};
					for (int axis : {0, 2})
						for (int side = 0; side < 2; side++) {
							Vector3 out{x, (a.lo[1] + a.hi[1]) * 0.5f, z};
							out[axis] += side ? 1.0f : -1.0f;
							add_cells(sb, room, axis, side ? phi[axis] : plo[axis], plo, phi, out,
								  bl::wall_textures, salt++);
						}
				}
		}
	GSolid *solid = &sb.solid;
	std::snprintf(solid->name, sizeof solid->name, "%s", "bench01");
	for (int i = 0; i < solid->rooms.count; i++) {
		Room *r = static_cast<Room *>(solid->rooms.data[i]);
		room_rebuild_tree(r);
		room_check_invisible(r, solid);
	}
	gsolid_calc_bbox(solid);
	bake_lights(solid, bl::lights, bl::AMBIENT);

	LevelWriter w;
	w.version = LEVEL_VERSION;
	w.level_name = bl::LEVEL_NAME;
	w.info_text1 = "An original benchmark level of the demo data";
	w.info_text2 = "";
	LevelProperties props;
	props.delvex_texture = dl::texture_files[dl::TEX_ROCK];
	props.hardness = dl::HARDNESS;
	props.ambient[0] = props.ambient[1] = props.ambient[2] = uint8_t(bl::AMBIENT * 255.0f);
	w.properties(props);
	w.chunk(LIGHTMAP_CHUNK_ID, lightmap_section());
	const std::vector<uint8_t> geometry =
		geom_block_of_solid(solid, LEVEL_VERSION, [](int t) { return std::string(dl::texture_files[t]); });
	w.geometry(std::string(geometry.begin(), geometry.end()));
	std::vector<LevelWriter::Light> lights;
	int uid = 100;
	for (const dl::LightPlan &l : bl::lights) {
		LevelWriter::Light r;
		r.uid = uid++;
		r.script_name = "lamp";
		for (int k = 0; k < 3; k++)
			r.pos[k] = l.pos[k];
		r.type = 1;
		r.mode = 2;
		r.colour[0] = l.r, r.colour[1] = l.g, r.colour[2] = l.b, r.colour[3] = 255;
		r.radius = l.radius;
		lights.push_back(r);
	}
	w.lights(lights);
	std::vector<LevelWriter::Entity> guards;
	for (int i = 0; i < bl::GUARDS; i++) {
		// Half a step off the player's facing, so that no guard stands in
		// the line of the player's first look.
		const float a = (float(i) + 0.5f) * 2.0f * 3.14159265f / float(bl::GUARDS);
		const float dir[3] = {std::sin(a), 0.0f, std::cos(a)};
		LevelWriter::Entity e;
		e.p.uid = bl::FIRST_GUARD_UID + i;
		e.p.class_name = dl::GUARD_CLASS;
		e.p.script_name = "arena guard";
		for (int k = 0; k < 3; k++) {
			e.p.pos[k] = bl::PLAYER_START[k] + dir[k] * bl::GUARD_RING;
			e.p.forward[k] = -dir[k];
		}
		e.p.right[0] = e.p.forward[2];
		e.p.right[1] = 0.0f;
		e.p.right[2] = -e.p.forward[0];
		e.friendliness = 1; // neutral
		e.default_mode = 1; // idle
		e.primary = "Pistol";
		e.secondary = "none";
		e.flag_h = true;
		guards.push_back(e);
	}
	w.entities(guards);
	const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
	w.player_start(bl::PLAYER_START[0], bl::PLAYER_START[1], bl::PLAYER_START[2], right, up, forward);
	std::printf("%s: %d faces, %d lightmap pages\n", bl::LEVEL_FILE, solid->faces.count, lightmap_num_pages());
	return w.bytes();
}
} // namespace

// The levels of a multiplayer game: the demo halls again, with fixed cameras
// for the dead and the level's end, under a deathmatch name (a deathmatch
// server takes only levels named "dm...") and, with flags, bases and a
// power-up, under a capture-the-flag name.
void add_multiplayer_levels(std::vector<PackSource> &level, const std::string &halls, const std::string &ctf_halls)
{
	level.push_back({"dm_bramble.bcl", halls});
	level.push_back({"ctf_bramble.bcl", ctf_halls});
}

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
		return 2;
	}
	const std::string out = argv[1];
	file_system_init(out.c_str(), false);
	bm_init();
	Built lv;
	build(lv);
	bake(lv);
	std::vector<PackSource> textures;
	for (int t = 0; t < dl::TEXTURE_COUNT; t++)
		textures.push_back({dl::texture_files[t], texture_tga(t)});
	textures.push_back({dl::SIGN_BITMAP, sign_tga()});
	std::vector<PackSource> level = {{dl::LEVEL_FILE, level_file(lv)}};
	add_multiplayer_levels(level, level_file(lv, false, -1, true), level_file(lv, true));
	for (const dl::BotLevelPlan &b : dl::bot_levels)
		level.push_back({b.file, level_file(lv, false, b.guards)});
	std::printf("%s: %d rooms, %d faces, %d lightmap pages\n", dl::LEVEL_FILE, lv.sb.solid.rooms.count,
		    lv.sb.solid.faces.count, lightmap_num_pages());
	lightmap_free_all();
	room_uid_reset();
	level.push_back({TRAINING_FILE, training_level_file()});
	lightmap_free_all();
	room_uid_reset();
	level.push_back({dl::SECOND_LEVEL_FILE, second_level_file()});
	lightmap_free_all();
	room_uid_reset();
	level.push_back({dl::DUEL_LEVEL_FILE, duel_level_file()});
	lightmap_free_all();
	level.push_back({demo_bench_level::LEVEL_FILE, bench_level_file()});
	lightmap_free_all();
	room_uid_reset();
	level.push_back({dl::BONUS_LEVEL_FILE, glass_house_level_file()});
	lightmap_free_all();
	if (!write_pack(out + "/" + dl::LEVEL_PACK, level, argv[0]) ||
	    !write_pack(out + "/" + dl::TEXTURE_PACK, textures, argv[0]))
		return 1;
	return 0;
}
