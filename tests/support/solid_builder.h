#pragma once
// Level solids built for tests and benchmarks through the solid's own
// operations: rooms, faces with their rings of corners from the pools, shared
// vertices, lightmap pages and surfaces, scrolling groups and hand-made face box
// trees. The solid owns what it holds (and frees it with the builder); the
// builder owns the lightmap pages and the nodes it made by hand.
#include <cmath>
#include <deque>
#include <initializer_list>
#include <map>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/face.h"
#include "g_solid/gsolid.h"
#include "g_solid/room.h"
#include "g_solid/lightmap.h"
#include "g_solid/render_cache.h"
#include "g_solid/texanim.h"

// One corner of a face being built: where it is, its texture and lightmap uv.
struct BuildCorner {
	Vector3 pos;
	float u = 0.0f, v = 0.0f;
	float lu = 0.0f, lv = 0.0f;
};

class SolidBuilder {
public:
	GSolid solid;

	SolidBuilder() = default;
	SolidBuilder(const SolidBuilder &) = delete;
	SolidBuilder &operator=(const SolidBuilder &) = delete;
	~SolidBuilder()
	{
		// Hand-made nodes are not a tree the rooms could free: let go of them here.
		// Decal polygons that tests hang on faces are the tests' own records.
		for (GFace *f = solid.faces.head; f; f = f->solid_next) {
			f->decals = nullptr;
			if (is_hand_node(f->node)) {
				f->node = nullptr;
				f->node_next = nullptr;
			}
		}
		for (int i = 0; i < solid.rooms.count; i++) {
			Room *r = static_cast<Room *>(solid.rooms.data[i]);
			if (is_hand_node(r->face_tree))
				r->face_tree = nullptr;
		}
		for (GBBoxNode *n : nodes_) {
			n->upper = n->lower = nullptr;
			bbox_tree_free(n);
		}
	}

	// A room with an empty box (it grows as faces are added); a detail room goes
	// to the solid's detail list.
	Room *add_room(bool detail = false)
	{
		Room *r = new Room(&solid, Vector3{1e30f, 1e30f, 1e30f}, Vector3{-1e30f, -1e30f, -1e30f});
		room_set_detail(r, &solid, detail);
		return r;
	}

	// The vertex at exactly this position, made when there is none.
	GVertex *vertex(const Vector3 &p)
	{
		const auto key = std::make_tuple(p.x, p.y, p.z);
		auto it = vertex_at_.find(key);
		if (it != vertex_at_.end())
			return it->second;
		GVertex *v = gsolid_add_vertex(&solid, p);
		vertex_at_[key] = v;
		return v;
	}

	// A face of the room whose normal points towards the inside point (the ring
	// is reversed when the corners' winding gives the other side).
	GFace *add_face(Room *room, const std::vector<BuildCorner> &corners, const Vector3 &inside, int texture,
			int lightmap_surface = -1, uint32_t flags = 0x100)
	{
		GFaceAttributes a;
		a.flags = flags;
		a.texture = texture;
		a.lightmap_surface = int16_t(lightmap_surface);
		GFace *f = gsolid_add_face(&solid, &a);
		for (const BuildCorner &c : corners)
			face_add_vertex(f, vertex(c.pos), c.u, c.v, c.lu, c.lv);
		face_calc_plane(f, nullptr);
		if (f->plane.distance(inside) < 0.0f)
			face_reverse(f);
		if (room)
			room_add_face(room, f);
		return f;
	}

	// An axis-aligned quad on the plane where axis has the given value, u and v
	// running along the other two axes (texture repeat per world unit tex_scale),
	// with lightmap uv 0..1 across it.
	GFace *add_quad(Room *room, int axis, float at, float a0, float a1, float b0, float b1, const Vector3 &inside,
			int texture, int lightmap_surface = -1, float tex_scale = 0.25f, uint32_t flags = 0x100)
	{
		const int ax = (axis + 1) % 3, bx = (axis + 2) % 3;
		auto corner = [&](float a, float b, float lu, float lv) {
			BuildCorner c;
			c.pos[axis] = at;
			c.pos[ax] = a;
			c.pos[bx] = b;
			c.u = a * tex_scale;
			c.v = b * tex_scale;
			c.lu = lu;
			c.lv = lv;
			return c;
		};
		return add_face(room, {corner(a0, b0, 0, 0), corner(a1, b0, 1, 0), corner(a1, b1, 1, 1), corner(a0, b1, 0, 1)},
				inside, texture, lightmap_surface, flags);
	}

	// A lightmap page over a bitmap and one surface on it: the surface's index.
	int add_lightmap(int bitmap)
	{
		pages_.emplace_back();
		Lightmap *page = &pages_.back();
		page->bitmap = bitmap;
		page->index = int(pages_.size());
		LightmapSurface *s = new LightmapSurface();
		s->page = page;
		s->index = solid.lightmap_surfaces.count;
		solid.lightmap_surfaces.add(s);
		return s->index;
	}

	TexScroll *add_scroll(float u_speed, float v_speed, std::initializer_list<GFace *> faces)
	{
		TexScroll *t = new TexScroll();
		t->u_speed = u_speed;
		t->v_speed = v_speed;
		for (GFace *f : faces)
			t->faces.add(f);
		solid.scroll_textures.add(t);
		return t;
	}

	// A node made by hand (tests that shape a tree themselves).
	GBBoxNode *add_node(const Vector3 &min, const Vector3 &max)
	{
		GBBoxNode *n = bbox_node_new();
		n->box_min = min;
		n->box_max = max;
		nodes_.insert(n);
		return n;
	}

	// Puts the face on the node's list.
	static void node_add_face(GBBoxNode *node, GFace *f)
	{
		face_list_append(&node->faces, f, &GFace::node_next);
		f->node = node;
	}

	void add_detail(Room *room, Room *detail) { room->detail_rooms.add(detail); }

	// A portal between the rooms (no faces yet; portal_add_face gives it some).
	Portal *add_portal(Room *a, Room *b)
	{
		Portal *p = new Portal();
		portal_create(p, &solid, a, b);
		return p;
	}

	// A closed box room from min to max: six quads facing inwards.
	Room *add_box_room(const Vector3 &min, const Vector3 &max, int texture = 0)
	{
		Room *r = add_room();
		const Vector3 inside = (min + max) * 0.5f;
		for (int axis = 0; axis < 3; axis++) {
			const int a = (axis + 1) % 3, b = (axis + 2) % 3;
			for (float at : {min[axis], max[axis]})
				add_quad(r, axis, at, min[a], max[a], min[b], max[b], inside, texture);
		}
		return r;
	}

	// A solid block from lo to hi in a room: six quads facing outwards.
	void add_lump(Room *room, const Vector3 &lo, const Vector3 &hi, int texture = 1)
	{
		for (int axis = 0; axis < 3; axis++) {
			const int a = (axis + 1) % 3, b = (axis + 2) % 3;
			for (int side = 0; side < 2; side++) {
				Vector3 out = (lo + hi) * 0.5f;
				out[axis] = side ? hi[axis] + 1.0f : lo[axis] - 1.0f;
				add_quad(room, axis, side ? hi[axis] : lo[axis], lo[a], hi[a], lo[b], hi[b], out, texture);
			}
		}
	}

	// The solid's box (grown by the tolerance) and bounding sphere.
	void finish() { gsolid_calc_bbox(&solid); }

	static int corner_count(const GFace *f) { return face_num_vertices(f); }

private:
	std::deque<Lightmap> pages_;
	std::unordered_set<GBBoxNode *> nodes_;
	std::map<std::tuple<float, float, float>, GVertex *> vertex_at_;

	bool is_hand_node(GBBoxNode *n) const { return n && nodes_.count(n) != 0; }
};
