#include "g_solid/delvex.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/decal.h"
#include "g_solid/face.h"
#include "g_solid/g_edit.h"
#include "g_solid/gpool.h"
#include "g_solid/lightmap.h"
#include "g_solid/ray.h"
#include "g_solid/render_cache.h"
#include "g_solid/room.h"
#include "g_solid/texanim.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/math/intersect.h"
#include "ksdk/os/console.h"

// ---- The staged boolean carve ----

const int gbool_keep_table[2][8][5] = {
	{{0, 2, 2, 2, 2},
	 {0, 1, 2, 1, 2},
	 {0, 2, 1, 2, 1},
	 {0, 1, 2, 2, 1},
	 {0, 1, 2, 2, 1},
	 {0, 2, 2, 2, 2},
	 {0, 2, 2, 2, 2},
	 {0, 1, 2, 1, 2}},
	{{0, 2, 2, 2, 2},
	 {0, 3, 1, 1, 1},
	 {0, 1, 3, 1, 1},
	 {0, 1, 2, 1, 1},
	 {0, 1, 2, 1, 1},
	 {0, 2, 1, 1, 1},
	 {0, 2, 1, 1, 1},
	 {0, 1, 1, 1, 1}},
};

namespace {

struct GboolPair {
	GFace *a;
	GFace *b;
	GboolPair *prev;
	GboolPair *next;
};

struct GboolState {
	int step = -1;
	GSolid *target = nullptr;
	GSolid *shape = nullptr;
	int op = 0;
	int other_op = 0;
	const Vector3 *position = nullptr;
	const Matrix3 *orientation = nullptr;
	const Vector3 *squash1 = nullptr;
	const Vector3 *squash2 = nullptr;
	float scale = 0.0f;
	GSolid *receiving = nullptr;
	float *area = nullptr;
	Vector3 shape_min{0, 0, 0}, shape_max{0, 0, 0};
	Vector3 target_min{0, 0, 0}, target_max{0, 0, 0};
	FaceList set_aside;
	// Growable: a carve never drops a candidate or a touched room.
	std::vector<GFace *> target_candidates;
	std::vector<GFace *> shape_candidates;
	GboolPair *pairs = nullptr;
	int pair_count = 0;
	CrossTable cross;
	std::vector<Room *> touched_rooms;
	// Join mode: the vertex made where an edge of the protected side crossed,
	// by edge, so that the pairs of one edge's faces share it.
	std::map<std::pair<const GVertex *, const GVertex *>, GVertex *> protected_crossings;
	// The target's vertex count when the carve began: later vertices are its own.
	int first_new_vertex = 0;
	// The faces the shape placed in the target, and whether the cuts have
	// begun: until they have, those are all the faces the carve made, and a
	// stopped carve deletes them without a walk of the target's faces.
	std::vector<GFace *> placed;
	bool cutting = false;
	// The solid whose carve last ran to its end, for gbool_first_new_vertex.
	const GSolid *finished_target = nullptr;
	// The target's faces in their order with their flags, and its box, when the
	// carve began: a stopped carve puts them back. Sized for every face the pool
	// holds at the level's start (gbool_level_start), so that no crater pays for
	// its growth.
	std::vector<std::pair<GFace *, uint32_t>> faces_before;
	Vector3 box_before_min{0, 0, 0}, box_before_max{0, 0, 0};
	Room *carve_room = nullptr;
	float carve_room_floor = 0.0f;
	uint8_t new_face_lightmaps = 1;
	// The liquid surface's cuts found the pools short and stopped.
	bool cut_short = false;
	// Tests: called before each pair is cut, with the pairs cut so far.
	void (*pair_hook)(int) = nullptr;
	int pairs_cut = 0;
};

GboolState G;

// ---- What the cuts change, so that a stopped carve can undo them ----
//
// From the first cut until the room update has what it needs, every face,
// vertex, room and tree node that the carve is about to change is written down
// as it was before its first change. A face that existed before the carve is
// never freed while the journal is open: it only leaves its lists (retired),
// so that a stopped carve can put the same face back where it was, and so that
// a room batch built before the carve never names a freed face mid-carve.

struct SavedCorner {
	GVertex *vertex;
	float u, v, lightmap_u, lightmap_v;
};

struct SavedFace {
	GFace *face;
	GFaceAttributes attributes;
	Plane plane;
	Vector3 box_min, box_max;
	Room *room;
	GBBoxNode *node;
	int16_t render_slot;
	int first_corner, corner_count;
};

// A face list (a room's or a tree node's) as it was, with the room's box.
struct SavedList {
	void *owner;
	Vector3 box_min, box_max;
	int first, count;
};

struct SavedVertex {
	GVertex *vertex;
	int first, count;
};

// Pointers to a number, in one open-addressed block that keeps its size from
// carve to carve: the journal asks it for every face and vertex a cut reaches,
// and a heap record per entry would cost the cut a good part of its time.
class PtrIndex {
public:
	// Adds key with value unless it is there; true when added.
	bool add(const void *key, int value)
	{
		if (2 * (used_ + 1) > int(slots_.size()))
			grow();
		size_t i = slot_of(key);
		if (slots_[i].key == key)
			return false;
		slots_[i] = {key, value};
		used_++;
		return true;
	}
	bool has(const void *key) const { return !slots_.empty() && slots_[slot_of(key)].key == key; }
	void clear()
	{
		if (used_ > 0)
			std::fill(slots_.begin(), slots_.end(), Slot{});
		used_ = 0;
	}

private:
	struct Slot {
		const void *key = nullptr;
		int value = 0;
	};
	std::vector<Slot> slots_;
	int used_ = 0;

	size_t slot_of(const void *key) const
	{
		const size_t mask = slots_.size() - 1;
		size_t i = (reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 20 & mask;
		while (slots_[i].key && slots_[i].key != key)
			i = (i + 1) & mask;
		return i;
	}
	void grow()
	{
		std::vector<Slot> old(slots_.size() < 256 ? 512 : 2 * slots_.size());
		old.swap(slots_);
		used_ = 0;
		for (const Slot &e : old)
			if (e.key) {
				slots_[slot_of(e.key)] = e;
				used_++;
			}
	}
};

struct CarveJournal {
	bool open = false;
	// Faces the carve made (the placed shape's copies and every cut piece).
	PtrIndex made;
	PtrIndex face_at;
	std::vector<SavedFace> faces;
	std::vector<SavedCorner> corners;
	PtrIndex vertex_at;
	std::vector<SavedVertex> vertices;
	std::vector<void *> vertex_faces;
	std::vector<SavedList> rooms, nodes;
	std::vector<GFace *> list_faces;
	std::vector<GFace *> retired;
	// The decals on the written-down faces, by the face's entry.
	std::vector<std::pair<int, Decal *>> decals;

	void clear()
	{
		open = false;
		made.clear();
		face_at.clear();
		faces.clear();
		corners.clear();
		vertex_at.clear();
		vertices.clear();
		vertex_faces.clear();
		rooms.clear();
		nodes.clear();
		list_faces.clear();
		retired.clear();
		decals.clear();
	}
};

CarveJournal J;

const char *const step_names[GBOOL_NUM_STEPS] = {"Merging faces",      "Finding pairs",
						 "Intersecting faces", "Classify faces",
						 "Do other solid",     "Update rooms/resize boxes",
						 "Remove unused verts", "Update path finding"};

int keep_value(const GFace *f, int op)
{
	return gbool_keep_table[face_carve_side(f)][op][face_carve_class(f)];
}

bool boxes_overlap(const Vector3 &amin, const Vector3 &amax, const Vector3 &bmin, const Vector3 &bmax)
{
	return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
	       amax.z >= bmin.z;
}

void set_touched(GFace *f)
{
	f->attributes.flags |= FACE_CARVE_TOUCHED;
}

void push_front(FaceList *list, GFace *f)
{
	f->solid_next = list->head;
	list->head = f;
	if (!list->tail)
		list->tail = f;
	list->count++;
}

void pair_push_front(GFace *a, GFace *b)
{
	GboolPair *p = new GboolPair{a, b, nullptr, G.pairs};
	if (G.pairs)
		G.pairs->prev = p;
	G.pairs = p;
	G.pair_count++;
}

void pair_unlink(GboolPair *p)
{
	if (p->prev)
		p->prev->next = p->next;
	else
		G.pairs = p->next;
	if (p->next)
		p->next->prev = p->prev;
	G.pair_count--;
}

void pairs_clear()
{
	while (GboolPair *p = G.pairs) {
		pair_unlink(p);
		delete p;
	}
}

// Every face's carve bits cleared of the walk's marks.
void for_each_vertex(GSolid *s, void (*fn)(GVertex *))
{
	for (int i = 0; i < s->vertices.count; i++)
		fn(static_cast<GVertex *>(s->vertices.data[i]));
}

void clear_scratch(GVertex *v)
{
	v->scratch.copy = nullptr;
}

bool journal_is_made(const GFace *f)
{
	return J.made.has(f);
}

void journal_made(GFace *f)
{
	if (f)
		J.made.add(f, 0);
}

void journal_vertex(GVertex *v)
{
	if (!J.open || !v || !J.vertex_at.add(v, int(J.vertices.size())))
		return;
	J.vertices.push_back({v, int(J.vertex_faces.size()), v->faces.count});
	J.vertex_faces.insert(J.vertex_faces.end(), v->faces.data, v->faces.data + v->faces.count);
}

template <typename Owner>
void journal_list(std::vector<SavedList> &saved, Owner *owner, const FaceList &list, FaceLink link, const Vector3 &lo,
		  const Vector3 &hi)
{
	for (const SavedList &s : saved)
		if (s.owner == owner)
			return;
	saved.push_back({owner, lo, hi, int(J.list_faces.size()), list.count});
	for (GFace *f = list.head; f; f = f->*link)
		J.list_faces.push_back(f);
	saved.back().count = int(J.list_faces.size()) - saved.back().first;
}

// Writes the face down before its first change: its ring, plane, box,
// attributes, its room's and tree node's lists and its corners' face lists.
void journal_face(GFace *f)
{
	if (!J.open || !f || J.made.has(f) || !J.face_at.add(f, int(J.faces.size())))
		return;
	SavedFace s{f, f->attributes, f->plane, f->box_min, f->box_max, f->room, f->node, f->render_slot,
		    int(J.corners.size()), 0};
	if (const GFaceVertex *head = f->vertices) {
		const GFaceVertex *fv = head;
		do {
			J.corners.push_back({fv->vertex, fv->u, fv->v, fv->lightmap_u, fv->lightmap_v});
			journal_vertex(fv->vertex);
			fv = fv->next;
		} while (fv != head);
	}
	s.corner_count = int(J.corners.size()) - s.first_corner;
	for (const DecalPoly *p = f->decals; p; p = p->face_next)
		if (p->decal && std::find(J.decals.begin(), J.decals.end(), std::make_pair(int(J.faces.size()), p->decal)) ==
				    J.decals.end())
			J.decals.emplace_back(int(J.faces.size()), p->decal);
	J.faces.push_back(s);
	if (Room *r = f->room)
		journal_list(J.rooms, r, r->faces, &GFace::room_next, r->box_min, r->box_max);
	if (GBBoxNode *n = f->node)
		journal_list(J.nodes, n, n->faces, &GFace::node_next, n->box_min, n->box_max);
}

// The faces that an edge split puts x into, and x itself.
void journal_edge_split(GVertex *e0, GVertex *e1, GVertex *x)
{
	if (!J.open)
		return;
	for (int k = 0; k < e0->faces.count; k++) {
		GFace *f = static_cast<GFace *>(e0->faces.data[k]);
		if (face_has_vertex(f, e1))
			journal_face(f);
	}
	journal_vertex(x);
}

void free_ring(GFace *f, bool leave_vertices)
{
	if (GFaceVertex *head = f->vertices) {
		GFaceVertex *fv = head;
		do {
			GFaceVertex *next = fv->next;
			if (leave_vertices)
				fv->vertex->faces.remove(f);
			face_vertex_free(fv);
			fv = next;
		} while (fv != head);
		f->vertices = nullptr;
	}
}

// Deletes a face the carve no longer needs, after taking it off the list
// (the solid's or the set-aside list) when one is given. A face from before
// the carve is retired while the journal is open: it leaves its room, node and
// corners but stays allocated.
void carve_delete_face(GSolid *solid, GFace *f, FaceList *from, bool drop_selection)
{
	if (from)
		face_list_unlink(from, f, &GFace::solid_next);
	if (drop_selection) {
		if (const GFaceVertex *head = f->vertices) {
			const GFaceVertex *fv = head;
			do {
				solid->selected_vertices.remove(fv->vertex);
				fv = fv->next;
			} while (fv != head);
		}
		solid->selected_faces.remove(f);
	}
	if (!J.open || J.made.has(f)) {
		face_delete(f);
		return;
	}
	journal_face(f);
	decal_detach_face(f);
	free_ring(f, true);
	if (f->node)
		face_list_remove(&f->node->faces, f);
	if (f->room)
		face_list_unlink(&f->room->faces, f, &GFace::room_next);
	f->node = nullptr;
	f->room = nullptr;
	f->solid_next = f->node_next = f->room_next = nullptr;
	J.retired.push_back(f);
}

// The carve goes on to change what no stop undoes: the retired faces are freed
// and the rooms whose faces the cuts changed get their batches rebuilt.
void journal_close()
{
	for (GFace *f : J.retired)
		face_delete(f);
	for (const auto &e : J.decals)
		decal_free_if_bare(e.second);
	for (const SavedList &s : J.rooms) {
		Room *r = static_cast<Room *>(s.owner);
		if (r->render_cache && r->render_cache->state == RENDER_CACHE_BUILT)
			r->render_cache->state = RENDER_CACHE_TOUCHED;
	}
	J.clear();
}

// Puts back every face, vertex list, room and node the journal holds, after the
// carve's own faces are gone.
void journal_undo()
{
	for (const SavedFace &s : J.faces) {
		GFace *f = s.face;
		free_ring(f, false);
		for (int i = 0; i < s.corner_count; i++) {
			const SavedCorner &c = J.corners[size_t(s.first_corner + i)];
			GFaceVertex *fv = face_vertex_alloc();
			fv->vertex = c.vertex;
			fv->u = c.u;
			fv->v = c.v;
			fv->lightmap_u = c.lightmap_u;
			fv->lightmap_v = c.lightmap_v;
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
		}
		f->attributes = s.attributes;
		f->plane = s.plane;
		f->box_min = s.box_min;
		f->box_max = s.box_max;
		f->room = s.room;
		f->node = s.node;
		f->render_slot = s.render_slot;
	}
	for (const SavedVertex &s : J.vertices) {
		GVertex *v = s.vertex;
		v->faces.clear();
		for (int i = 0; i < s.count; i++)
			v->faces.add(J.vertex_faces[size_t(s.first + i)]);
	}
	for (const SavedList &s : J.rooms) {
		Room *r = static_cast<Room *>(s.owner);
		r->faces = FaceList{};
		for (int i = 0; i < s.count; i++)
			face_list_append(&r->faces, J.list_faces[size_t(s.first + i)], &GFace::room_next);
		r->box_min = s.box_min;
		r->box_max = s.box_max;
		// A batch built while the carve ran may name faces that are gone.
		if (r->render_cache)
			r->render_cache->state = RENDER_CACHE_STALE;
	}
	for (const SavedList &s : J.nodes) {
		GBBoxNode *n = static_cast<GBBoxNode *>(s.owner);
		n->faces = FaceList{};
		for (int i = 0; i < s.count; i++)
			face_list_append(&n->faces, J.list_faces[size_t(s.first + i)], &GFace::node_next);
		n->box_min = s.box_min;
		n->box_max = s.box_max;
	}
	// Decal coordinates follow the restored rings.
	for (const SavedFace &s : J.faces)
		if (s.face->decals)
			decal_calc_face_uvs(G.target, s.face);
}

// Ends a carve before it changes what no stop undoes: the level is left
// exactly as before the carve. The carve's own faces and vertices go, the
// faces the cuts changed or retired get their rings, planes, boxes, rooms and
// nodes back, the target's faces return to their old order with their old
// flags, and the solid keeps its old box.
void abort_carve(const char *why)
{
	GSolid *t = G.target;
	if (t && G.shape && t != G.shape) {
		std::vector<GFace *> made;
		if (G.cutting) {
			for (FaceList *list : {&G.set_aside, &t->faces})
				for (GFace *f = list->head; f; f = f->solid_next)
					if (journal_is_made(f))
						made.push_back(f);
		} else {
			made.swap(G.placed);
		}
		G.set_aside = FaceList{};
		t->faces = FaceList{};
		// Their rooms', nodes' and corners' lists are put back whole below.
		for (GFace *f : made) {
			decal_detach_face(f);
			f->solid_next = nullptr;
			f->room = nullptr;
			f->node = nullptr;
			face_delete(f);
		}
		journal_undo();
		for (const auto &[f, flags] : G.faces_before) {
			f->attributes.flags = flags;
			face_list_append(&t->faces, f, &GFace::solid_next);
		}
		// The decals that lay on faces the cuts replaced lie on them again.
		for (const auto &[at, d] : J.decals)
			decal_return_to_face(d, J.faces[size_t(at)].face);
		for (const auto &e : J.decals)
			decal_free_if_bare(e.second);
		for (int i = t->vertices.count - 1; i >= G.first_new_vertex; i--)
			gvertex_delete(static_cast<GVertex *>(t->vertices.data[i]));
		if (t->vertices.count > G.first_new_vertex)
			t->vertices.count = G.first_new_vertex;
		t->box_min = G.box_before_min;
		t->box_max = G.box_before_max;
		// Nothing was carved out.
		if (G.area && G.step > 4)
			*G.area = 0.0f;
	}
	J.clear();
	G.faces_before.clear();
	G.protected_crossings.clear();
	pairs_clear();
	G.step = -1;
	console_printf("Carve stopped: %s\n", why);
}

// The pools must hold what a step may take; a step that could run them dry is
// not started and the carve ends cleanly instead.
bool pools_hold(int faces, int face_vertices, int vertices, int nodes)
{
	return face_pool_num_free() >= faces && face_vertex_pool_num_free() >= face_vertices &&
	       vertex_pool_num_free() >= vertices && bbox_pool_num_free() >= nodes;
}

// Before the first cut: room for every pending pair's cuts (each cuts two
// faces in two at most: four faces, four crossing vertices and the pieces'
// rings), with the margin each pair asks for on top, and for the room update
// after them (a twin per face taking part). A carve whose pairs multiply
// past this still stops at the pair that finds the pools short, and the
// journal puts the level back as it was.
bool pools_hold_the_cuts(const GSolid *target)
{
	const int pairs = G.pair_count;
	const int faces_after = target->faces.count + 4 * pairs;
	return pools_hold(4 * pairs + faces_after + 8 + 8,
			  (2 * GBOOL_MAX_FACE_VERTICES + 16) * pairs + 4 * faces_after + 64 + 2 * CROSS_TABLE_SIZE + 64,
			  4 * pairs + 64 + CROSS_TABLE_SIZE, GBOOL_MIN_FREE_NODES);
}

// Whether a face the cuts changed has grown past the corners a carve leaves or
// has decal coordinates to redo; faces taken out of the lists have no ring.
bool set_aside_needs_pass()
{
	constexpr uint32_t stale = FACE_COVERING_DECALS | FACE_DECALS_STALE;
	for (const SavedFace &s : J.faces) {
		const GFace *f = s.face;
		if (f->vertices &&
		    ((f->attributes.flags & stale) == stale || face_num_vertices(f) > GBOOL_MAX_FACE_VERTICES))
			return true;
	}
	return false;
}

float shape_radius()
{
	const float r = G.shape ? G.shape->bsphere_radius : 0.0f;
	return G.scale > 0.0001f ? G.scale * r : r;
}

void classify_by_ray(GFace *f, GSolid *target)
{
	if (face_carve_side(f) == 1 && target->rooms.count > 0)
		face_classify_by_ray_rooms(f, target);
	else
		face_classify_by_ray(f, target);
}

} // namespace

int gbool_pending_pairs()
{
	return G.pair_count;
}

void gbool_set_pair_hook(void (*hook)(int pairs_cut))
{
	G.pair_hook = hook;
}

bool gbool_in_progress()
{
	return G.step >= 0;
}

int gbool_step_index()
{
	return G.step;
}

const char *gbool_step_name(int step)
{
	return step >= 0 && step < GBOOL_NUM_STEPS ? step_names[step] : "";
}

void gbool_set_new_face_lightmaps(uint8_t on)
{
	G.new_face_lightmaps = on;
}

void gbool_level_start()
{
	if (G.faces_before.capacity() >= size_t(GSOLID_MAX_FACES))
		return;
	// Written once, so that the pages are there before the first crater needs them.
	G.faces_before.resize(size_t(GSOLID_MAX_FACES));
	G.faces_before.clear();
}

void gbool_begin(GSolid *target, GSolid *shape, int operation, const Vector3 *position, const Matrix3 *orientation,
		 GSolid *receiving, int other_operation, float scale, float *area, const Vector3 *squash1,
		 const Vector3 *squash2)
{
	G.finished_target = nullptr;
	if (!pools_hold(GBOOL_MIN_FREE_FACES, GBOOL_MIN_FREE_FACE_VERTICES, GBOOL_MIN_FREE_VERTICES,
			GBOOL_MIN_FREE_NODES))
		return;
	if (G.step >= 0)
		return;
	G.target = target;
	G.shape = shape;
	G.op = operation & 7;
	G.other_op = other_operation & 7;
	G.position = position;
	G.orientation = orientation;
	G.receiving = receiving;
	G.scale = scale;
	G.area = area;
	G.squash1 = squash1;
	G.squash2 = squash2;
	G.set_aside = FaceList{};
	G.carve_room = nullptr;
	G.touched_rooms.clear();
	G.step = 0;
}

bool gbool_do_step()
{
	if (G.step < 0)
		return false;
	const int step = G.step++;
	GSolid *t = G.target;
	switch (step) {
	case 0:
		gbool_merge_faces(t);
		break;
	case 1:
		gbool_find_pairs(t);
		break;
	case 2:
		// What the cuts and the room update may take is asked for before the
		// first cut, while stopping still leaves the level as it was.
		if (!pools_hold_the_cuts(t)) {
			abort_carve("the pools ran short while intersecting");
			break;
		}
		gbool_intersect_faces(t, false, -1);
		break;
	case 3:
		gbool_classify_faces(t);
		break;
	case 4:
		gbool_do_other_solid(t);
		break;
	case 5:
		gbool_update_rooms(t);
		break;
	case 6:
		gbool_remove_unused_verts(t);
		break;
	default:
		gbool_light_new_faces(t);
		break;
	}
	if (G.step < 0)
		return false; // ended early
	if (step >= GBOOL_NUM_STEPS - 1) {
		render_mark_room_cache_stale();
		G.step = -1;
		return false;
	}
	return true;
}

void gbool_run(GSolid *target, GSolid *shape, int operation, const Vector3 *position, const Matrix3 *orientation,
	       GSolid *receiving, int other_operation, float scale, float *area, const Vector3 *squash1,
	       const Vector3 *squash2)
{
	gbool_begin(target, shape, operation, position, orientation, receiving, other_operation, scale, area, squash1,
		    squash2);
	while (gbool_do_step()) {
	}
}

// ---- Step 0 ----

void gbool_merge_faces(GSolid *target)
{
	GSolid *shape = G.shape;
	if (!target || !shape || target == shape)
		return;
	G.first_new_vertex = target->vertices.count;
	G.placed.clear();
	G.cutting = false;
	J.clear();
	J.open = true;
	G.faces_before.clear();
	for (GFace *f = target->faces.head; f; f = f->solid_next)
		G.faces_before.emplace_back(f, f->attributes.flags);
	G.box_before_min = target->box_min;
	G.box_before_max = target->box_max;
	// Placing the shape takes a vertex per shape vertex and a face per shape face.
	int shape_corners = 0;
	for (GFace *f = shape->faces.head; f; f = f->solid_next)
		shape_corners += face_num_vertices(f);
	if (!pools_hold(shape->faces.count + 1, shape_corners + 1, shape->vertices.count + 1, 0)) {
		abort_carve("the pools cannot hold the shape");
		return;
	}
	gsolid_calc_bbox(target);
	G.target_min = target->box_min;
	G.target_max = target->box_max;
	constexpr uint32_t work = FACE_CARVE_SIDE | FACE_CARVE_TOUCHED | FACE_CARVE_CLASS_MASK;
	for (GFace *f = target->faces.head; f; f = f->solid_next) {
		f->attributes.flags &= ~work;
		if (f->room) {
			if (f->room->detail)
				f->attributes.flags |= FACE_DETAIL;
			else
				f->attributes.flags &= ~FACE_DETAIL;
		}
	}
	for (GFace *f = shape->faces.head; f; f = f->solid_next)
		f->attributes.flags = (f->attributes.flags & ~work) | FACE_CARVE_SIDE;

	// Squashing needs a position, a non-zero first vector and a radius to divide by.
	const Vector3 zero{0, 0, 0};
	const float R = shape_radius();
	const bool squash = G.position && G.squash1 && !(*G.squash1 == zero) && R > 0.0001f;
	Vector3 d1{0, 0, 0}, d2{0, 0, 0};
	float s1 = 0.0f, s2 = 0.0f;
	bool second = false;
	if (squash) {
		s1 = G.squash1->length();
		d1 = *G.squash1 * (1.0f / s1);
		if (G.squash2 && !(*G.squash2 == zero)) {
			second = true;
			s2 = G.squash2->length();
			d2 = *G.squash2 * (1.0f / s2);
		}
	}
	for (int i = 0; i < shape->vertices.count; i++) {
		GVertex *sv = static_cast<GVertex *>(shape->vertices.data[i]);
		Vector3 p = sv->pos;
		if (G.orientation) {
			const Matrix3 &m = *G.orientation;
			p = m.rvec * p.x + m.uvec * p.y + m.fvec * p.z;
		}
		if (G.scale > 0.0001f)
			p = p * G.scale;
		if (G.position) {
			const Vector3 c = *G.position;
			p = p + c;
			if (squash) {
				Vector3 h = p - c;
				const float hl = h.length();
				if (hl > 0.0f)
					h = h * (1.0f / hl);
				auto squash_along = [&](const Vector3 &d, float s) {
					if (h.dot(d) > 0.0f) {
						const Vector3 q = p - d * (p - c).dot(d);
						p = q + d * ((p - q).length() / R * s);
					}
				};
				squash_along(d1, s1);
				if (second)
					squash_along(d2, s2);
			}
		}
		if (i == 0) {
			G.shape_min = G.shape_max = p;
		} else {
			for (int k = 0; k < 3; k++) {
				G.shape_min[k] = std::min(G.shape_min[k], p[k]);
				G.shape_max[k] = std::max(G.shape_max[k], p[k]);
			}
		}
		sv->scratch.copy = gsolid_add_vertex(target, p);
	}
	const Vector3 grow{GSOLID_EPSILON, GSOLID_EPSILON, GSOLID_EPSILON};
	G.shape_min = G.shape_min - grow;
	G.shape_max = G.shape_max + grow;
	for (GFace *f = shape->faces.head; f; f = f->solid_next) {
		GFace *c = face_copy_to_solid(f, target);
		journal_made(c);
		if (c)
			G.placed.push_back(c);
		if (c && c->attributes.texture < 0)
			c->attributes.texture = -1;
	}
}

// ---- Step 1 ----

void gbool_find_pairs(GSolid *target)
{
	if (!target || !G.shape || target == G.shape)
		return;
	FaceList all = target->faces;
	target->faces = FaceList{};
	G.set_aside = FaceList{};
	G.target_candidates.clear();
	G.shape_candidates.clear();
	for (GFace *f = all.head, *next; f; f = next) {
		next = f->solid_next;
		const int side = face_carve_side(f);
		const bool reaches = side == 0 ? boxes_overlap(f->box_min, f->box_max, G.shape_min, G.shape_max)
					       : boxes_overlap(f->box_min, f->box_max, G.target_min, G.target_max);
		if (!reaches)
			face_set_carve_class(f, FACE_CLASS_OUTSIDE);
		const bool takes_part = (side == 1 || keep_value(f, G.op) != GBOOL_KEEP) &&
					(face_is_solid(f) || (f->attributes.flags & FACE_LIQUID));
		if (takes_part) {
			face_list_append(&target->faces, f, &GFace::solid_next);
			(side ? G.shape_candidates : G.target_candidates).push_back(f);
		} else {
			face_list_append(&G.set_aside, f, &GFace::solid_next);
		}
	}
	for (GFace *a : G.target_candidates)
		for (GFace *b : G.shape_candidates)
			if (boxes_overlap(a->box_min, a->box_max, b->box_min, b->box_max))
				pair_push_front(a, b);
}

// ---- Step 2 ----

void gbool_retarget_pairs(GFace *face, GFace **pieces, int count)
{
	decal_move_to_faces(face, pieces, count);
	for (GboolPair *p = G.pairs, *next; p; p = next) {
		next = p->next;
		const bool first = p->a == face;
		if (!first && p->b != face)
			continue;
		GFace *partner = first ? p->b : p->a;
		GboolPair *at = nullptr;
		for (int i = 0; i < count; i++) {
			GFace *piece = pieces[i];
			if (!piece || !boxes_overlap(piece->box_min, piece->box_max, partner->box_min, partner->box_max))
				continue;
			if (!at) {
				at = p;
				(first ? p->a : p->b) = piece;
				continue;
			}
			GboolPair *n = new GboolPair{first ? piece : partner, first ? partner : piece, at, at->next};
			if (at->next)
				at->next->prev = n;
			at->next = n;
			at = n;
			G.pair_count++;
		}
		if (!at) {
			pair_unlink(p);
			delete p;
		}
	}
}

namespace {

// Splits f along its chord between the points naming lo and hi; the pieces
// replace it in the pending pairs. The faces that come out go into out.
void split_along_chord(GSolid *solid, GFace *f, GVertex *lo, GVertex *hi, std::vector<GFace *> *out)
{
	const CrossTable &ct = G.cross;
	int start = -1, end = -1;
	for (int i = 0; i < ct.count; i++) {
		if (ct.points[i].vertex == lo)
			start = i;
		if (ct.points[i].vertex == hi)
			end = i;
	}
	if (start > end)
		std::swap(start, end);
	// Where the ring already runs along the cut line from an end of the chord (a
	// corner within the tolerance of the other plane next to it), the chord
	// starts where that edge ends: a chord laid over the edge would leave the
	// edge in both pieces.
	auto along_ring = [&](int from) {
		const GFaceVertex *fv = start >= 0 && end >= 0 ? face_find_vertex(f, ct.points[from].vertex) : nullptr;
		if (!fv)
			return -1;
		for (int k = start + 1; k < end; k++)
			if (ct.points[k].vertex == fv->next->vertex || ct.points[k].vertex == fv->prev->vertex)
				return k;
		return -1;
	};
	for (int k; start >= 0 && (k = along_ring(start)) >= 0;)
		start = k;
	for (int k; start >= 0 && (k = along_ring(end)) >= 0;)
		end = k;
	GFace *pa = nullptr, *pb = nullptr;
	if (start >= 0 && end >= 0 && start != end) {
		journal_face(f);
		for (int k = std::min(start, end); k <= std::max(start, end); k++)
			journal_vertex(ct.points[k].vertex);
	}
	if (start < 0 || end < 0 || start == end || !face_split_chord(f, solid, ct.points, start, end, &pa, &pb)) {
		out->push_back(f);
		return;
	}
	journal_made(pa);
	journal_made(pb);
	GFace *pieces[2] = {pa, pb};
	gbool_retarget_pairs(f, pieces, 2);
	carve_delete_face(solid, f, &solid->faces, true);
	for (GFace *p : pieces)
		if (p)
			out->push_back(p);
}

// A vertex within the tolerance of the crossing point among the corners of the
// pair's faces and of the faces at the crossed edge's ends: an earlier cut that
// passed the same spot made it, and a second vertex there would leave a sliver
// and an open seam.
GVertex *near_vertex(const CrossPoint &p, const GFace *a, const GFace *b)
{
	auto close = [&p](const GVertex *v) {
		const Vector3 d = v->pos - p.pos;
		return std::fabs(d.x) < GSOLID_EPSILON && std::fabs(d.y) < GSOLID_EPSILON &&
		       std::fabs(d.z) < GSOLID_EPSILON && d.length_squared() < 9.999999e-9f;
	};
	auto scan = [&](const GFace *f) -> GVertex * {
		const GFaceVertex *head = f->vertices, *fv = head;
		if (!head)
			return nullptr;
		do {
			if (close(fv->vertex))
				return fv->vertex;
			fv = fv->next;
		} while (fv != head);
		return nullptr;
	};
	if (GVertex *v = scan(a))
		return v;
	if (GVertex *v = scan(b))
		return v;
	for (const GVertex *end : {p.vertex, p.vertex2})
		for (int i = 0; i < end->faces.count; i++)
			if (GVertex *v = scan(static_cast<const GFace *>(end->faces.data[i])))
				return v;
	return nullptr;
}

} // namespace

void gbool_intersect_pair(GSolid *solid, GFace *a, GFace *b, bool join, int protected_side)
{
	Vector3 o, u;
	if (!math_plane_plane_line(a->plane, b->plane, &o, &u))
		return;
	CrossTable &ct = G.cross;
	ct.count = 0;
	ct.dropped = 0;
	int amin, amax, bmin, bmax;
	const int ra = face_classify_plane(a, b->plane, o, u, &ct, &amin, &amax);
	if (ra == CLASSIFY_ALL_ON || ra == CLASSIFY_ONE_SIDE || amin < 0)
		return;
	const int rb = face_classify_plane(b, a->plane, o, u, &ct, &bmin, &bmax);
	if (rb == CLASSIFY_ALL_ON || rb == CLASSIFY_ONE_SIDE || bmin < 0)
		return;
	const float ta0 = ct.points[amin].t, ta1 = ct.points[amax].t;
	const float tb0 = ct.points[bmin].t, tb1 = ct.points[bmax].t;
	if (!(tb0 - GSOLID_EPSILON < ta1 && tb1 + GSOLID_EPSILON > ta0))
		return;
	float ends[4] = {ta0, ta1, tb0, tb1};
	std::sort(ends, ends + 4);
	if (ends[2] - ends[1] < GSOLID_EPSILON) {
		set_touched(a);
		set_touched(b);
		return;
	}
	const Plane plane_a = a->plane, plane_b = b->plane;
	const bool a_straddles = ra == CLASSIFY_STRADDLING, b_straddles = rb == CLASSIFY_STRADDLING;

	// Edge crossings become vertices shared by every face on the edge.
	for (int i = 0; i < ct.count; i++) {
		CrossPoint &p = ct.points[i];
		if (!p.vertex2)
			continue;
		GVertex *x;
		if (join) {
			// The protected side's edge keeps no vertex, so the next face of the
			// same edge would cross it again: make its vertex once.
			const GVertex *lo = std::min(p.vertex, p.vertex2), *hi = std::max(p.vertex, p.vertex2);
			const std::pair<const GVertex *, const GVertex *> key{lo, hi};
			auto it = G.protected_crossings.find(key);
			if (it == G.protected_crossings.end())
				it = G.protected_crossings.emplace(key, gsolid_add_vertex(solid, p.pos)).first;
			x = it->second;
		} else {
			x = near_vertex(p, a, b);
			if (!x)
				x = gsolid_add_vertex(solid, p.pos);
		}
		journal_edge_split(p.vertex, p.vertex2, x);
		if (join)
			gsolid_split_edge_except(solid, p.vertex, p.vertex2, x, protected_side);
		else
			gsolid_split_edge(solid, p.vertex, p.vertex2, x);
		p.vertex = x;
		p.vertex2 = nullptr;
	}
	GVertex *a_lo = ct.points[amin].vertex, *a_hi = ct.points[amax].vertex;
	GVertex *b_lo = ct.points[bmin].vertex, *b_hi = ct.points[bmax].vertex;

	std::stable_sort(ct.points, ct.points + ct.count,
			 [](const CrossPoint &x, const CrossPoint &y) { return x.t < y.t; });
	int n = 0;
	for (int i = 0; i < ct.count; i++) {
		bool dup = false;
		for (int k = 0; k < n && !dup; k++)
			dup = ct.points[k].vertex == ct.points[i].vertex;
		if (!dup)
			ct.points[n++] = ct.points[i];
	}
	ct.count = n;

	std::vector<GFace *> from_a, from_b;
	const bool may_a = !(join && face_carve_side(a) == protected_side);
	const bool may_b = !(join && face_carve_side(b) == protected_side);
	if (a_straddles && may_a)
		split_along_chord(solid, a, a_lo, a_hi, &from_a);
	else
		from_a.push_back(a);
	if (b_straddles && may_b)
		split_along_chord(solid, b, b_lo, b_hi, &from_b);
	else
		from_b.push_back(b);
	for (auto *list : {&from_a, &from_b}) {
		for (GFace *f : *list) {
			set_touched(f);
			face_set_carve_class(f, FACE_CLASS_NONE);
		}
	}
	if (join)
		return;

	// Seam pass: a crossing point on an edge that lies in the other face's plane
	// goes into that edge, so no T-junction is left along the cut.
	auto seam = [&](const std::vector<GFace *> &faces, const Plane &other) {
		for (int i = 0; i < ct.count; i++) {
			const CrossPoint &p = ct.points[i];
			if (p.t < ends[1] || p.t > ends[2])
				continue;
			for (GFace *f : faces) {
				if (face_has_vertex(f, p.vertex))
					continue;
				GFaceVertex *head = f->vertices, *fv = head;
				if (!head)
					continue;
				do {
					GVertex *v1 = fv->vertex, *v2 = fv->next->vertex;
					if (std::fabs(other.distance(v1->pos)) <= GSOLID_EPSILON &&
					    std::fabs(other.distance(v2->pos)) <= GSOLID_EPSILON) {
						const float t1 = (v1->pos - o).dot(u), t2 = (v2->pos - o).dot(u);
						if (std::min(t1, t2) <= p.t && p.t <= std::max(t1, t2)) {
							journal_face(f);
							journal_vertex(p.vertex);
							face_insert_edge_vertex(solid, f, v1, v2, p.vertex);
							break;
						}
					}
					fv = fv->next;
				} while (fv != head);
			}
		}
	};
	seam(from_a, plane_b);
	seam(from_b, plane_a);
}

void gbool_split_large_faces(GSolid *solid, FaceList *list)
{
	GFace *prev = nullptr;
	for (GFace *f = list->head, *next; f; f = next) {
		next = f->solid_next;
		const int n = face_num_vertices(f);
		if (n <= GBOOL_MAX_FACE_VERTICES) {
			constexpr uint32_t stale = FACE_COVERING_DECALS | FACE_DECALS_STALE;
			if ((f->attributes.flags & stale) == stale) {
				f->attributes.flags &= ~FACE_DECALS_STALE;
				decal_calc_face_uvs(solid, f);
			}
			prev = f;
			continue;
		}
		GFace *pa = nullptr, *pb = nullptr;
		journal_face(f);
		if (!face_split_in_two(solid, f, &pa, &pb)) {
			prev = f;
			continue;
		}
		// Pieces were appended to the solid's list; walking that list reaches them.
		if (list == &solid->faces)
			next = f->solid_next;
		if (prev)
			prev->solid_next = f->solid_next;
		else
			list->head = f->solid_next;
		if (list->tail == f)
			list->tail = prev;
		list->count--;
		f->solid_next = nullptr;
		journal_made(pa);
		journal_made(pb);
		GFace *pieces[2] = {pa, pb};
		decal_move_to_faces(f, pieces, 2);
		carve_delete_face(solid, f, nullptr, false);
	}
}

namespace {

// How far b lies inside the line a -> c of a face turning about the normal
// (negative: the corner points out).
float corner_dent(const Vector3 &a, const Vector3 &b, const Vector3 &c, const Vector3 &normal)
{
	const float ac = vec_dist(a, c);
	return ac > 0.0f ? (b - a).cross(c - b).dot(normal) / ac : 0.0f;
}

// Whether from can move onto to: every face of from stays on its plane and
// convex (the corners next to the moved one keep turning inwards), and a face
// that has both has them as neighbours (it then loses a corner, never folds).
bool can_weld(const GVertex *from, const GVertex *to)
{
	constexpr float fold = 0.05f * GSOLID_EPSILON;
	for (int i = 0; i < from->faces.count; i++) {
		const GFace *f = static_cast<const GFace *>(from->faces.data[i]);
		if (std::fabs(f->plane.distance(to->pos)) > GSOLID_EPSILON)
			return false;
		const GFaceVertex *fv = face_find_vertex(f, from);
		if (face_has_vertex(f, to)) {
			if (fv->next->vertex != to && fv->prev->vertex != to)
				return false;
			continue;
		}
		const Vector3 &n = f->plane.normal, &v = to->pos;
		const Vector3 &p = fv->prev->vertex->pos, &pp = fv->prev->prev->vertex->pos;
		const Vector3 &q = fv->next->vertex->pos, &qq = fv->next->next->vertex->pos;
		if (corner_dent(pp, p, v, n) < -fold || corner_dent(p, v, q, n) < -fold || corner_dent(v, q, qq, n) < -fold)
			return false;
	}
	return true;
}

void weld(GSolid *solid, GVertex *from, GVertex *to)
{
	std::vector<GFace *> faces;
	for (int i = 0; i < from->faces.count; i++)
		faces.push_back(static_cast<GFace *>(from->faces.data[i]));
	for (GFace *f : faces)
		journal_face(f);
	journal_vertex(from);
	journal_vertex(to);
	for (GFace *f : faces) {
		if (face_replace_vertex(f, from, to) >= 3) {
			face_calc_plane(f, &f->plane);
			continue;
		}
		// Only the edge between the two was left: the faces across its other
		// edges now meet each other.
		if (!face_list_unlink(&G.set_aside, f, &GFace::solid_next))
			face_list_unlink(&solid->faces, f, &GFace::solid_next);
		carve_delete_face(solid, f, nullptr, true);
	}
}

// Near-coincident vertices welded into one. Cuts of more than two planes that
// nearly meet at a point make crossings a little apart, each within the
// tolerance of every plane there, and a shape placed where an earlier one was
// brings its corners back onto the old ones: kept apart, the faces around them
// would not share edges and the surface would leak. A vertex of this carve is
// welded into a neighbour within reach when it lies on the planes of all the
// faces that move (the older vertex stays where it can).
void weld_near_vertices(GSolid *solid)
{
	constexpr float reach = 4.0f * GSOLID_EPSILON;
	const Vector3 grow{reach, reach, reach};
	const Vector3 lo = G.shape_min - grow, hi = G.shape_max + grow;
	struct Entry {
		float x;
		int index;
		GVertex *v;
	};
	std::vector<Entry> near;
	for (int i = 0; i < solid->vertices.count; i++) {
		GVertex *v = static_cast<GVertex *>(solid->vertices.data[i]);
		if (v->faces.count == 0)
			continue;
		if (i < G.first_new_vertex && !boxes_overlap(v->pos, v->pos, lo, hi))
			continue;
		near.push_back({v->pos.x, i, v});
	}
	std::sort(near.begin(), near.end(),
		  [](const Entry &a, const Entry &b) { return a.x < b.x || (a.x == b.x && a.index < b.index); });
	for (size_t i = 0; i < near.size(); i++) {
		for (size_t j = i + 1; j < near.size() && near[j].x - near[i].x <= reach; j++) {
			const Entry &a = near[i], &b = near[j];
			if (a.v->faces.count == 0)
				break;
			if (b.v->faces.count == 0 || (a.index < G.first_new_vertex && b.index < G.first_new_vertex) ||
			    vec_dist(a.v->pos, b.v->pos) > reach)
				continue;
			GVertex *older = a.index < b.index ? a.v : b.v, *newer = a.index < b.index ? b.v : a.v;
			if (can_weld(newer, older))
				weld(solid, newer, older);
			else if (can_weld(older, newer))
				weld(solid, older, newer);
		}
	}
}

} // namespace

void gbool_intersect_faces(GSolid *solid, bool join, int protected_side)
{
	G.cutting = true;
	G.protected_crossings.clear();
	G.cut_short = false;
	G.pairs_cut = 0;
	while (GboolPair *p = G.pairs) {
		if (G.pair_hook)
			G.pair_hook(G.pairs_cut);
		// Each pair may add a few vertices and faces; stop cleanly before the pools
		// run dry. While the journal is open the stop undoes every cut; after it
		// (the liquid surface of the room update) the cutting ends and the caller
		// drops what it cut.
		if (!pools_hold(8, 2 * CROSS_TABLE_SIZE + 64, CROSS_TABLE_SIZE, 0)) {
			if (J.open) {
				abort_carve("the pools ran short while intersecting");
			} else {
				pairs_clear();
				G.cut_short = true;
			}
			return;
		}
		G.pairs_cut++;
		pair_unlink(p);
		GFace *a = p->a, *b = p->b;
		delete p;
		gbool_intersect_pair(solid, a, b, join, protected_side);
	}
	if (!join)
		weld_near_vertices(solid);
	gbool_split_large_faces(solid, &solid->faces);
	// The faces set aside are most of the level: walking every corner ring of
	// them costs a crater more than its cuts. Once a carve has looked at them
	// all, only those the cuts changed (the journal's) can need a split or
	// their decals redone; when none does, neither does any other.
	if (join || !J.open || !solid->carve_faces_settled || set_aside_needs_pass())
		gbool_split_large_faces(solid, &G.set_aside);
	if (!join && J.open)
		solid->carve_faces_settled = true;
}

// ---- Step 3 ----

void gbool_classify_faces(GSolid *target)
{
	if (!target || !G.shape || target == G.shape)
		return;
	for_each_vertex(target, clear_scratch);
	if (G.op == 5 || G.op == 6)
		for (GFace *f = target->faces.head; f; f = f->solid_next)
			face_set_carve_class(f, FACE_CLASS_INSIDE);
	for (GFace *f = target->faces.head; f; f = f->solid_next)
		if (face_carve_class(f) == FACE_CLASS_NONE)
			face_classify_by_neighbours(f, target);
	for (GFace *f = target->faces.head; f; f = f->solid_next)
		if (face_carve_class(f) != FACE_CLASS_NONE)
			face_flood_class(f);
	for (GFace *f = target->faces.head; f; f = f->solid_next) {
		if (face_carve_class(f) != FACE_CLASS_NONE)
			continue;
		classify_by_ray(f, target);
		face_flood_class(f);
	}
}

// ---- Step 4 ----

void gbool_do_other_solid(GSolid *target)
{
	if (!target || (!G.receiving && !G.area))
		return;
	if (G.receiving)
		for_each_vertex(target, clear_scratch);
	if (G.area)
		*G.area = 0.0f;
	for (GFace *f = target->faces.head; f; f = f->solid_next) {
		const int keep = keep_value(f, G.other_op);
		if (keep != GBOOL_KEEP && keep != GBOOL_KEEP_REVERSED)
			continue;
		if (G.receiving) {
			if (GFace *c = face_copy_to_solid(f, G.receiving)) {
				if (keep == GBOOL_KEEP_REVERSED)
					face_reverse(c);
				if (face_carve_side(c) == 1)
					texture_apply(G.receiving, c);
			}
		}
		if (G.area)
			*G.area += face_area(f);
	}
}

// ---- Step 5 ----

bool gbool_need_reclassify(GSolid *target)
{
	for (GFace *f = target->faces.head; f; f = f->solid_next) {
		if (!face_is_solid(f) || keep_value(f, G.op) != GBOOL_DROP || !f->vertices)
			continue;
		int edges = 0;
		GFaceVertex *head = f->vertices, *fv = head;
		do {
			GVertex *v = fv->vertex, *w = fv->next->vertex;
			int sharing = 0;
			for (int i = 0; i < v->faces.count; i++) {
				GFace *g = static_cast<GFace *>(v->faces.data[i]);
				if (g != f && face_is_solid(g) && keep_value(g, G.op) != GBOOL_DROP && face_has_vertex(g, w))
					sharing++;
			}
			if (sharing == 1)
				edges++;
			fv = fv->next;
		} while (fv != head);
		if (edges > 2)
			return true;
	}
	return false;
}

namespace {

// A new liquid surface at height H over the carve room's box, cut to the
// crater and kept where it lies inside it, two-sided.
void rebuild_liquid_surface(GSolid *target, Room *room, float H)
{
	int w = 0, h = 0;
	const GFaceAttributes attrs = room_liquid_surface_attributes(room, &w, &h);
	const Vector3 lo = room->box_min, hi = room->box_max;
	const float ue = w > 0 ? float(room->liquid_repeat_u) * (hi.z - lo.z) / float(w) : 0.0f;
	const float ve = h > 0 ? float(room->liquid_repeat_v) * (hi.x - lo.x) / float(h) : 0.0f;
	const Matrix3 turn(0.0f, 0.0f, room->liquid_angle);
	const Vector3 corners[4] = {{lo.x, H, hi.z}, {hi.x, H, hi.z}, {hi.x, H, lo.z}, {lo.x, H, lo.z}};
	Vector3 uv[4] = {{ue, 0, 0}, {ue, 0, ve}, {0, 0, ve}, {0, 0, 0}};
	GFace *quad = face_new(&attrs);
	for (int i = 0; i < 4; i++) {
		uv[i].rotate(turn);
		face_add_vertex(quad, gsolid_add_vertex(target, corners[i]), uv[i].x, uv[i].z, 0, 0);
	}
	if (!face_calc_plane(quad, nullptr)) {
		face_delete(quad);
		return;
	}
	for (GFace *f = target->faces.head; f; f = f->solid_next)
		face_set_carve_class(f, FACE_CLASS_INSIDE);
	for (GFace *f = target->faces.head; f; f = f->solid_next)
		if (face_carve_side(f) == 1 && boxes_overlap(f->box_min, f->box_max, quad->box_min, quad->box_max))
			pair_push_front(quad, f);
	quad->attributes.flags &= ~(FACE_CARVE_SIDE | FACE_CARVE_TOUCHED | FACE_CARVE_CLASS_MASK);
	room_add_face(room, quad);
	push_front(&target->faces, quad);
	gbool_intersect_faces(target, true, 1);
	if (G.cut_short) {
		// No surface rather than one cut halfway.
		std::vector<GFace *> pieces;
		for (GFace *f = target->faces.head; f; f = f->solid_next)
			if (face_carve_side(f) == 0 && face_carve_class(f) == FACE_CLASS_NONE)
				pieces.push_back(f);
		gsolid_delete_faces(target, &target->faces, pieces.data(), int(pieces.size()));
		return;
	}
	for (GFace *f = target->faces.head, *next; f; f = next) {
		next = f->solid_next;
		if (face_carve_side(f) != 0 || face_carve_class(f) != FACE_CLASS_NONE)
			continue;
		face_classify_by_ray(f, target);
		if (face_carve_class(f) == FACE_CLASS_INSIDE) {
			GFace *twin = face_reversed_copy(f, target);
			face_set_carve_class(twin, FACE_CLASS_INSIDE);
			room_add_face(room, twin);
			push_front(&target->faces, twin);
		} else {
			gsolid_delete_face(target, f, false);
		}
	}
}

// Grows the node's box, and its subtree's, over their faces and children:
// crossing points found by refinement may lie a rounding error outside the
// box of the face they were cut from.
void grow_to_fit(GBBoxNode *node, int depth)
{
	if (!node || depth > 256)
		return;
	auto grow = [node](const Vector3 &lo, const Vector3 &hi) {
		for (int k = 0; k < 3; k++) {
			node->box_min[k] = std::min(node->box_min[k], lo[k]);
			node->box_max[k] = std::max(node->box_max[k], hi[k]);
		}
	};
	for (GFace *f = node->faces.head; f; f = f->node_next)
		grow(f->box_min, f->box_max);
	for (GBBoxNode *c : {node->upper, node->lower}) {
		if (!c)
			continue;
		grow_to_fit(c, depth + 1);
		if (c->faces.head || c->upper)
			grow(c->box_min, c->box_max);
	}
}

// Removes and deletes the faces of the list marked for dropping on one side
// (their decals first), in one walk of the list and of each room.
void delete_dropped(GSolid *target, int side)
{
	std::vector<GFace *> gone;
	for (GFace *f = target->faces.head; f; f = f->solid_next)
		if (face_carve_side(f) == side && (f->attributes.flags & FACE_CARVE_DROP))
			gone.push_back(f);
	for (GFace *f : gone)
		decal_remove_face(f);
	gsolid_delete_faces(target, &target->faces, gone.data(), int(gone.size()));
}

} // namespace

void gbool_update_rooms(GSolid *target)
{
	if (!target || !G.shape || target == G.shape)
		return;
	// Twins take at most a face per face of the list, and a new liquid surface
	// is cut by the shape's faces; the retired faces are freed before either.
	int shape_faces = 0;
	bool liquid = false;
	for (int i = 0; i < target->rooms.count && !liquid; i++)
		liquid = static_cast<const Room *>(target->rooms.data[i])->has_liquid;
	if (liquid)
		for (const GFace *f = target->faces.head; f; f = f->solid_next)
			shape_faces += face_carve_side(f);
	const int retired = int(J.retired.size());
	if (!pools_hold(target->faces.count + 8 + 4 * shape_faces - retired,
			4 * target->faces.count + 64 + (2 * GBOOL_MAX_FACE_VERTICES + 16) * shape_faces +
				(shape_faces ? 2 * CROSS_TABLE_SIZE + 64 : 0),
			64 + 4 * shape_faces + (shape_faces ? CROSS_TABLE_SIZE : 0), GBOOL_MIN_FREE_NODES)) {
		abort_carve("the pools cannot hold the room update");
		return;
	}
	journal_close();
	if (gbool_need_reclassify(target)) {
		for_each_vertex(target, clear_scratch);
		for (GFace *f = target->faces.head; f; f = f->solid_next)
			if (f->attributes.flags & FACE_CARVE_TOUCHED)
				face_set_carve_class(f, FACE_CLASS_NONE);
		for (GFace *f = target->faces.head; f; f = f->solid_next)
			if (face_carve_class(f) == FACE_CLASS_NONE)
				classify_by_ray(f, target);
	}
	const int op = G.op;
	G.touched_rooms.clear();
	G.carve_room = nullptr;
	for (GFace *f = target->faces.head; f; f = f->solid_next) {
		Room *r = f->room;
		if (!r || keep_value(f, op) != GBOOL_DROP)
			continue;
		if (std::find(G.touched_rooms.begin(), G.touched_rooms.end(), r) != G.touched_rooms.end())
			continue;
		G.touched_rooms.push_back(r);
		if (!G.carve_room || r->index < G.carve_room->index)
			G.carve_room = r;
	}
	Room *carve = G.carve_room;
	if (carve)
		G.carve_room_floor = carve->box_min.y;
	for (Room *r : G.touched_rooms)
		if (r->render_cache)
			r->render_cache->state = RENDER_CACHE_TOUCHED;
	constexpr uint32_t marks = FACE_CARVE_PORTAL_HALF | FACE_CARVE_PORTAL_TWIN | FACE_CARVE_DROP;
	for (GFace *f = target->faces.head; f; f = f->solid_next) {
		f->attributes.flags &= ~marks;
		f->attributes.scratch_label = -1;
	}
	for (GFace *f = target->faces.head; f; f = f->solid_next) {
		const int keep = keep_value(f, op);
		const int side = face_carve_side(f);
		if (keep == GBOOL_DROP) {
			if (op == 4) {
				if (side == 0) {
					f->attributes.portal = 1;
					GFace *twin = face_reversed_copy(f, target);
					twin->attributes.portal = 1;
					// The twin is seen from the new open space: it belongs to the carve room.
					if (Room *r = carve ? carve : f->room)
						room_add_face(r, twin);
					push_front(&target->faces, twin);
				} else {
					f->attributes.flags |= FACE_CARVE_DROP;
				}
			} else if (side == 0 && f->room && carve && f->room != carve) {
				f->attributes.flags |= FACE_CARVE_PORTAL_HALF;
				f->attributes.scratch_label = f->room->index;
				GFace *twin = face_reversed_copy(f, target);
				twin->attributes.flags = (twin->attributes.flags & ~FACE_CARVE_PORTAL_HALF) | FACE_CARVE_PORTAL_TWIN;
				twin->attributes.scratch_label = f->room->index;
				room_add_face(carve, twin);
				push_front(&target->faces, twin);
			} else {
				f->attributes.flags |= FACE_CARVE_DROP;
			}
		} else if (keep == GBOOL_KEEP_REVERSED || keep == GBOOL_KEEP) {
			if (keep == GBOOL_KEEP_REVERSED)
				face_reverse(f);
			if (op == 5 && side == 1)
				f->attributes.portal = 1;
		}
	}
	if (carve)
		for (GFace *f = target->faces.head; f; f = f->solid_next)
			if (face_carve_side(f) == 1 && !f->room)
				room_add_face(carve, f);
	delete_dropped(target, 0);
	if (carve && carve->has_liquid) {
		const float H = G.carve_room_floor + carve->liquid_depth;
		carve->liquid_depth += G.carve_room_floor - carve->box_min.y;
		const float R = shape_radius();
		if (G.position && H > G.position->y - R && H < G.position->y + R) {
			rebuild_liquid_surface(target, carve, H);
			if (G.step < 0)
				return;
		}
	}
	delete_dropped(target, 1);
	if (carve) {
		for (GFace *f = target->faces.head; f; f = f->solid_next) {
			if (!(f->attributes.flags & (FACE_CARVE_PORTAL_HALF | FACE_CARVE_PORTAL_TWIN)))
				continue;
			Room *other = f->attributes.scratch_label >= 0 && f->attributes.scratch_label < target->rooms.count
					      ? static_cast<Room *>(target->rooms.data[f->attributes.scratch_label])
					      : nullptr;
			if (other)
				portal_add_face(target, f, other, carve);
		}
	}
	for (GFace *f = target->faces.head; f; f = f->solid_next) {
		if (face_carve_side(f) != 1)
			continue;
		if (op != 6)
			texture_apply(target, f);
		if (f->attributes.lightmap_surface < 0) {
			f->attributes.lightmap_surface = -1;
			lightmap_new_for_face(target, f, 4.0f);
		}
	}
	// Faces that did not take part come first, in their old order.
	FaceList merged = G.set_aside;
	for (GFace *f = target->faces.head, *next; f; f = next) {
		next = f->solid_next;
		face_list_append(&merged, f, &GFace::solid_next);
	}
	target->faces = merged;
	G.set_aside = FaceList{};
	if (carve) {
		if (carve->face_tree)
			bbox_tree_add_faces(carve->face_tree, &carve->faces, &GFace::room_next);
		else
			room_rebuild_tree(carve);
	}
	for (int i = 0; i < target->rooms.count; i++) {
		Room *r = static_cast<Room *>(target->rooms.data[i]);
		if (r->face_tree && boxes_overlap(r->box_min, r->box_max, G.shape_min, G.shape_max))
			grow_to_fit(r->face_tree, 0);
	}
	gsolid_calc_bbox(target);
	for (Room *t : G.touched_rooms) {
		for (int i = 0; i < target->detail_rooms.count; i++) {
			Room *d = static_cast<Room *>(target->detail_rooms.data[i]);
			if (t->detail_rooms.find(d) >= 0 || !boxes_overlap(d->box_min, d->box_max, t->box_min, t->box_max))
				continue;
			bool near = false;
			for (GFace *df = d->faces.head; df && !near; df = df->room_next)
				for (GFace *tf = t->faces.head; tf && !near; tf = tf->room_next)
					near = boxes_overlap(df->box_min, df->box_max, tf->box_min, tf->box_max);
			if (!near && d->faces.head && d->faces.head->vertices) {
				const Vector3 p = d->faces.head->vertices->vertex->pos;
				near = gsolid_find_room(target, nullptr, p, p) == t;
			}
			if (near)
				t->detail_rooms.add(d);
		}
	}
}

// ---- Steps 6 and 7 ----

void gbool_remove_unused_verts(GSolid *target)
{
	if (!target)
		return;
	int n = 0, first_new = -1;
	for (int i = 0; i < target->vertices.count; i++) {
		GVertex *v = static_cast<GVertex *>(target->vertices.data[i]);
		if (i == G.first_new_vertex)
			first_new = n;
		if (v->faces.count == 0)
			gvertex_delete(v);
		else
			target->vertices.data[n++] = v;
	}
	target->vertices.count = n;
	// The carve's own vertices stay after the older ones.
	G.first_new_vertex = first_new < 0 ? n : first_new;
	G.finished_target = target;
}

int gbool_first_new_vertex(const GSolid *target)
{
	return target && target == G.finished_target ? G.first_new_vertex : -1;
}

void gbool_light_new_faces(GSolid *target)
{
	if (!target || G.new_face_lightmaps != 1)
		return;
	// Portals and invisible or hidden faces are never drawn and never become
	// drawn: a lightmap would be work and page space for nothing (a loaded
	// level leaves them all without one, and the first crater would otherwise
	// light every one of them).
	constexpr uint32_t never_drawn = FACE_HIDDEN | FACE_INVISIBLE;
	for (GFace *f = target->faces.head; f; f = f->solid_next) {
		if (f->attributes.lightmap_surface >= 0)
			continue;
		f->attributes.lightmap_surface = -1;
		if (f->room && !(f->attributes.flags & never_drawn) && !face_is_portal(&f->attributes))
			lightmap_new_for_face(target, f, 2.0f);
	}
}

// ---- Join ----

void gbool_join(GSolid *target, GSolid *body, Room *room)
{
	if (!target || !body || target == body || G.step >= 0)
		return;
	G.target = target;
	G.shape = body;
	G.op = 6;
	G.other_op = 0;
	G.position = nullptr;
	G.orientation = nullptr;
	G.squash1 = G.squash2 = nullptr;
	G.scale = 0.0f;
	G.receiving = nullptr;
	G.area = nullptr;
	G.carve_room = nullptr;
	G.step = 0; // a join is a carve while it runs
	gbool_merge_faces(target);
	if (G.step < 0)
		return;
	gbool_find_pairs(target);
	gbool_intersect_faces(target, true, 0);
	if (G.step < 0)
		return;
	// Classify: every target face inside; body faces against the room.
	for (GFace *f = target->faces.head; f; f = f->solid_next) {
		if (face_carve_side(f) == 0)
			face_set_carve_class(f, FACE_CLASS_INSIDE);
		else if (face_carve_class(f) == FACE_CLASS_NONE)
			face_classify_in_room(f, target, room);
	}
	// Update.
	for (GFace *f = target->faces.head, *next; f; f = next) {
		next = f->solid_next;
		const int keep = keep_value(f, 6);
		if (keep == GBOOL_DROP)
			gsolid_delete_face(target, f, false);
		else if (keep == GBOOL_KEEP && !f->room)
			room_add_face(room, f);
	}
	for (GFace *f = target->faces.head, *next; f; f = next) {
		next = f->solid_next;
		if (face_carve_side(f) != 1)
			continue;
		face_normalize_uvs(f);
		GFace *twin = face_reversed_copy(f, target);
		room_add_face(room, twin);
		push_front(&target->faces, twin);
	}
	FaceList merged = G.set_aside;
	for (GFace *f = target->faces.head, *next; f; f = next) {
		next = f->solid_next;
		face_list_append(&merged, f, &GFace::solid_next);
	}
	target->faces = merged;
	G.set_aside = FaceList{};
	journal_close();
	gbool_remove_unused_verts(target);
	G.step = -1;
}
