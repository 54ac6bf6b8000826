#pragma once
// Level solids built by hand for the renderer's tests and benchmarks: rooms,
// faces with their rings of corners, shared vertices, lightmap pages and
// surfaces, scrolling groups and face box trees. The builder owns every record
// it makes; the solid lives as long as the builder.
#include <cmath>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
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
		// Caches point into the rooms: drop them before the rooms go.
		render_flush_room_cache();
	}

	Room *add_room(bool detail = false)
	{
		rooms_.push_back(std::make_unique<Room>());
		Room *r = rooms_.back().get();
		r->detail = detail;
		r->index = solid.rooms.count;
		r->uid = solid.rooms.count + 1;
		r->box_min = Vector3{1e30f, 1e30f, 1e30f};
		r->box_max = Vector3{-1e30f, -1e30f, -1e30f};
		solid.rooms.add(r);
		(detail ? solid.detail_rooms : solid.normal_rooms).add(r);
		return r;
	}

	// The vertex at exactly this position, made when there is none.
	GVertex *vertex(const Vector3 &p)
	{
		const auto key = std::make_tuple(p.x, p.y, p.z);
		auto it = vertex_at_.find(key);
		if (it != vertex_at_.end())
			return it->second;
		vertices_.emplace_back();
		GVertex *v = &vertices_.back();
		v->pos = p;
		solid.vertices.add(v);
		vertex_at_[key] = v;
		return v;
	}

	// A face of the room whose normal points towards the inside point (the ring
	// is reversed when the corners' winding gives the other side).
	GFace *add_face(Room *room, std::vector<BuildCorner> corners, const Vector3 &inside, int texture,
			int lightmap_surface = -1, uint32_t flags = 0x100)
	{
		faces_.emplace_back();
		GFace *f = &faces_.back();
		f->attributes.flags = flags;
		f->attributes.texture = texture;
		f->attributes.lightmap_surface = int16_t(lightmap_surface);
		Vector3 n = newell(corners);
		if (n.dot(inside - corners[0].pos) < 0.0f) {
			std::vector<BuildCorner> reversed(corners.rbegin(), corners.rend());
			corners = reversed;
			n = n * -1.0f;
		}
		const float len = n.length();
		n = n / len;
		Vector3 sum{0.0f, 0.0f, 0.0f};
		for (const BuildCorner &c : corners)
			sum += c.pos;
		f->plane.normal = n;
		f->plane.d = -sum.dot(n) / float(corners.size());
		f->box_min = corners[0].pos;
		f->box_max = corners[0].pos;
		for (const BuildCorner &c : corners) {
			ring_add(f, vertex(c.pos), c);
			grow(&f->box_min, &f->box_max, c.pos);
		}
		f->box_min -= Vector3{1e-4f, 1e-4f, 1e-4f};
		f->box_max += Vector3{1e-4f, 1e-4f, 1e-4f};
		link(room, f);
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
		surfaces_.emplace_back();
		LightmapSurface *s = &surfaces_.back();
		s->page = page;
		s->index = solid.lightmap_surfaces.count;
		solid.lightmap_surfaces.add(s);
		return s->index;
	}

	TexScroll *add_scroll(float u_speed, float v_speed, std::initializer_list<GFace *> faces)
	{
		scrolls_.emplace_back();
		TexScroll *t = &scrolls_.back();
		t->u_speed = u_speed;
		t->v_speed = v_speed;
		for (GFace *f : faces)
			t->faces.add(f);
		solid.scroll_textures.add(t);
		return t;
	}

	GBBoxNode *add_node(const Vector3 &min, const Vector3 &max)
	{
		nodes_.emplace_back();
		GBBoxNode *n = &nodes_.back();
		n->box_min = min;
		n->box_max = max;
		return n;
	}

	// Puts the face on the node's list.
	static void node_add_face(GBBoxNode *node, GFace *f)
	{
		f->node = node;
		f->node_next = node->faces.head;
		node->faces.head = f;
		node->faces.count++;
	}

	void add_detail(Room *room, Room *detail) { room->detail_rooms.add(detail); }

	// A portal between the rooms and its face in each.
	Portal *add_portal(Room *a, Room *b)
	{
		portals_.emplace_back();
		Portal *p = &portals_.back();
		p->room_a = a;
		p->room_b = b;
		p->index = solid.portals.count;
		solid.portals.add(p);
		a->portals.add(p);
		b->portals.add(p);
		return p;
	}

	// The solid's box from its vertices.
	void finish()
	{
		for (int i = 0; i < solid.vertices.count; i++) {
			const Vector3 &p = static_cast<GVertex *>(solid.vertices.data[i])->pos;
			if (i == 0)
				solid.box_min = solid.box_max = p;
			grow(&solid.box_min, &solid.box_max, p);
		}
	}

	static int corner_count(const GFace *f)
	{
		int n = 0;
		const GFaceVertex *fv = f->vertices;
		do {
			n++;
			fv = fv->next;
		} while (fv != f->vertices);
		return n;
	}

private:
	std::vector<std::unique_ptr<Room>> rooms_;
	std::deque<GVertex> vertices_;
	std::deque<GFace> faces_;
	std::deque<GFaceVertex> corners_;
	std::deque<Lightmap> pages_;
	std::deque<LightmapSurface> surfaces_;
	std::deque<TexScroll> scrolls_;
	std::deque<GBBoxNode> nodes_;
	std::deque<Portal> portals_;
	std::map<std::tuple<float, float, float>, GVertex *> vertex_at_;
	GFace *solid_tail_ = nullptr;
	std::map<const Room *, GFace *> room_tails_;

	static Vector3 newell(const std::vector<BuildCorner> &c)
	{
		Vector3 n{0.0f, 0.0f, 0.0f};
		for (size_t i = 0; i < c.size(); i++) {
			const Vector3 &a = c[i].pos, &b = c[(i + 1) % c.size()].pos;
			n.x += (a.y - b.y) * (a.z + b.z);
			n.y += (a.z - b.z) * (a.x + b.x);
			n.z += (a.x - b.x) * (a.y + b.y);
		}
		return n;
	}

	static void grow(Vector3 *min, Vector3 *max, const Vector3 &p)
	{
		for (int i = 0; i < 3; i++) {
			if (p[i] < (*min)[i])
				(*min)[i] = p[i];
			if (p[i] > (*max)[i])
				(*max)[i] = p[i];
		}
	}

	void ring_add(GFace *f, GVertex *v, const BuildCorner &c)
	{
		corners_.emplace_back();
		GFaceVertex *fv = &corners_.back();
		fv->vertex = v;
		fv->u = c.u;
		fv->v = c.v;
		fv->lightmap_u = c.lu;
		fv->lightmap_v = c.lv;
		if (!f->vertices) {
			fv->next = fv->prev = fv;
			f->vertices = fv;
		} else {
			GFaceVertex *head = f->vertices, *tail = head->prev;
			fv->prev = tail;
			fv->next = head;
			tail->next = fv;
			head->prev = fv;
		}
		v->faces.add_unique_2(f);
	}

	void link(Room *room, GFace *f)
	{
		// Appended at the tail of the solid's and the room's lists.
		(solid_tail_ ? solid_tail_->solid_next : solid.faces.head) = f;
		solid_tail_ = f;
		solid.faces.count++;
		if (room) {
			f->room = room;
			GFace *&tail = room_tails_[room];
			(tail ? tail->room_next : room->faces.head) = f;
			tail = f;
			room->faces.count++;
			grow(&room->box_min, &room->box_max, f->box_min);
			grow(&room->box_min, &room->box_max, f->box_max);
		}
	}
};
