#include "g_solid/render_cache.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "g_solid/decal.h"
#include "g_solid/gsolid.h"
#include "g_solid/lightmap.h"
#include "g_solid/texanim.h"
#include "ksdk/gr/directx/gr_direct3d.h"
#include "ksdk/gr/gr.h"
#include "platform/plat_exit.h"

namespace {

// ---- the arena and the list of cached rooms ----

struct Arena {
	uint8_t *block = nullptr;
	size_t size = 0;
	size_t cursor = 0;
};
Arena arena;

Room *cached_rooms[RENDER_MAX_CACHED_ROOMS];
int cached_count = 0;

// At exit the rooms may be gone already: only the block and the list go.
void free_arena()
{
	std::free(arena.block);
	arena = Arena();
	cached_count = 0;
}

bool is_cached(const Room *room)
{
	for (int i = 0; i < cached_count; i++)
		if (cached_rooms[i] == room)
			return true;
	return false;
}

// Carves n records of T from the arena at the build's own cursor, or null when
// the arena is full (the build then fails and the arena's cursor stays).
struct Carver {
	size_t cursor;
	bool failed = false;

	template <typename T> T *take(size_t n)
	{
		const size_t align = alignof(T) < alignof(std::max_align_t) ? alignof(T) : alignof(std::max_align_t);
		size_t at = (cursor + align - 1) / align * align;
		const size_t bytes = n * sizeof(T);
		if (failed || !arena.block || at > arena.size || bytes > arena.size - at) {
			failed = true;
			return nullptr;
		}
		cursor = at + bytes;
		return reinterpret_cast<T *>(arena.block + at);
	}
};

// ---- the faces collected for one build ----

struct Collected {
	GFace *face;       // the level face (for a decal face, the face it lies on)
	DecalPoly *decal;  // the decal polygon of a decal face, else null
	const TexScroll *scroll;
	int32_t key;
	int texture;       // the face's texture, or the decal's bitmap
	int lightmap;      // the lightmap bitmap (the plain grey when the face has none)
	int decal_flags;
	int corners;
	int triangles;
};

Collected items[RENDER_MAX_ROOM_FACES];
int item_count = 0;
int position_total = 0;
int decal_scratch_used = 0;
TexScroll liquid_scroll;

Room *pending_detail[RENDER_MAX_DETAIL_ROOMS];
int pending_count = 0;

// Per batch: where its faces are in the sorted items, and its pass.
enum BatchKind { KIND_SINGLE, KIND_TEXTURE, KIND_LIGHTMAP, KIND_DECAL };
struct BatchPlan {
	int first, count;
	BatchKind kind;
};
BatchPlan plans[RENDER_MAX_ROOM_BATCHES];

// Scratch of one batch: the welded vertices, the faces' corner lists and the order.
struct WeldVertex {
	GVertex *vertex;
	float u, v, lu, lv;
	int next; // the next batch vertex of the same level vertex, -1 at the end
};
constexpr int BATCH_SCRATCH = RENDER_MAX_BATCH_VERTICES + 1;
WeldVertex weld[BATCH_SCRATCH];
uint16_t corner_lists[BATCH_SCRATCH];
int face_start[RENDER_MAX_BATCH_FACES + 1];
int face_order[RENDER_MAX_BATCH_FACES];
int renumber[BATCH_SCRATCH];

uint16_t node_scratch[RENDER_MAX_NODE_FACES];
int node_scratch_count = 0;

int ring_count(const GFace *f)
{
	int n = 0;
	const GFaceVertex *fv = f->vertices;
	if (!fv)
		return 0;
	do {
		n++;
		fv = fv->next;
	} while (fv && fv != f->vertices);
	return n;
}

template <typename Fn> void for_each_corner(const GFace *f, Fn fn)
{
	GFaceVertex *fv = f->vertices;
	if (!fv)
		return;
	int k = 0;
	do {
		fn(fv, k++);
		fv = fv->next;
	} while (fv && fv != f->vertices);
}

int passes_per_face()
{
	if (gr_screen.mode == GR_API_DIRECT3D)
		return gr_d3d.multitexture ? 1 : 2;
	return 1;
}

int face_lightmap_bitmap(const GSolid *solid, const GFace *f)
{
	const int lm = lightmap_surface_bitmap(solid, f->attributes.lightmap_surface);
	// A face without a lightmap is drawn as under a neutral one.
	return lm >= 0 ? lm : gr_d3d.gray_bitmap;
}

// Collects a face unless it is left out; then its face-mapped decals.
void collect_face(GSolid *solid, GFace *f, bool in_detail_room, bool see_through_room)
{
	f->render_slot = -1;
	const uint32_t flags = f->attributes.flags;
	if ((flags & (FACE_HIDDEN | FACE_INVISIBLE)) || face_is_portal(&f->attributes) ||
	    (in_detail_room && (flags & FACE_SEE_THROUGH)) || item_count >= RENDER_MAX_ROOM_FACES)
		return;
	const int corners = ring_count(f);
	if (corners < 3)
		return;
	// The face renderer projects a room's vertices into fixed scratch: a face
	// whose vertices would pass it is left out here rather than overrun there.
	int fresh = 0;
	for_each_corner(f, [&](GFaceVertex *fv, int) {
		if (fv->vertex->render_cache_index == -1) {
			fv->vertex->render_cache_index = -2;
			fresh++;
		}
	});
	if (position_total + fresh > RENDER_MAX_ROOM_VERTICES) {
		for_each_corner(f, [&](GFaceVertex *fv, int) {
			if (fv->vertex->render_cache_index == -2)
				fv->vertex->render_cache_index = -1;
		});
		return;
	}
	// Marks of this face become marks of the build.
	for_each_corner(f, [&](GFaceVertex *fv, int) { fv->vertex->render_cache_index = -3; });
	position_total += fresh;

	const int index = item_count++;
	Collected &c = items[index];
	const int lm = face_lightmap_bitmap(solid, f);
	const int page = lightmap_surface_page_index(solid, f->attributes.lightmap_surface);
	const int tex = f->attributes.texture;
	const uint32_t high = see_through_room ? uint32_t(tex & 0x3FFF) : (0x4000u | uint32_t(tex & 0x3FFF));
	c = Collected{f, nullptr, nullptr, int32_t(high << 16 | (uint32_t(page) & 0xFFFF)), tex, lm, 0, corners,
		      corners - 2};
	if ((flags & FACE_LIQUID) && (liquid_scroll.u_speed != 0.0f || liquid_scroll.v_speed != 0.0f))
		c.scroll = &liquid_scroll;
	// The scroll records find their faces through this.
	f->attributes.scratch_label = index;

	if (!f->decals)
		return;
	DecalPoly *mapped[16];
	DecalPoly *own[1];
	int n_mapped = 16, n_own = 0;
	decal_get_face_polys(f, solid, mapped, &n_mapped, own, &n_own);
	for (int i = 0; i < n_mapped && item_count < RENDER_MAX_ROOM_FACES; i++) {
		const DecalPoly *p = mapped[i];
		// Coordinates are kept for at most 25 corners.
		if (corners > DECAL_MAX_POINTS || !p->decal)
			continue;
		const int cost = int(sizeof(GFace) + size_t(corners) * sizeof(GFaceVertex));
		if (decal_scratch_used + cost > RENDER_DECAL_SCRATCH_BYTES)
			break;
		decal_scratch_used += cost;
		const uint32_t dhigh = 0x8000u | uint32_t(p->decal->bitmap);
		items[item_count++] = Collected{f,
						mapped[i],
						nullptr,
						int32_t(dhigh << 16 | (uint32_t(page) & 0xFFFF)),
						p->decal->bitmap,
						lm,
						int(p->decal->flags & (DECAL_LEVEL_OPTION | DECAL_TILE_U | DECAL_TILE_V)),
						corners,
						corners - 2};
	}
}

void collect_room(GSolid *solid, Room *r, bool detail)
{
	for (GFace *f = r->faces.head; f; f = r->faces.next(f))
		collect_face(solid, f, detail, detail && r->see_through);
}

void reset_marks(Room *r)
{
	for (GFace *f = r->faces.head; f; f = r->faces.next(f))
		for_each_corner(f, [](GFaceVertex *fv, int) { fv->vertex->render_cache_index = -1; });
}

// a is drawn before b: faces of one scroll record together (records first),
// then by key from the largest, then by the whole texture and lightmap, so that
// faces whose keys coincide but whose bitmaps differ never share a run.
bool before(const Collected &a, const Collected &b)
{
	if (a.scroll != b.scroll) {
		if (!a.scroll || !b.scroll)
			return a.scroll != nullptr;
		return a.scroll < b.scroll;
	}
	if (a.key != b.key)
		return a.key > b.key;
	if (a.texture != b.texture)
		return a.texture > b.texture;
	if (a.lightmap != b.lightmap)
		return a.lightmap > b.lightmap;
	return a.decal_flags > b.decal_flags;
}

bool same_run(const Collected &a, const Collected &b)
{
	return a.scroll == b.scroll && a.key == b.key && a.texture == b.texture && a.lightmap == b.lightmap &&
	       a.decal_flags == b.decal_flags && (a.decal == nullptr) == (b.decal == nullptr);
}

void shell_sort()
{
	const int n = item_count;
	for (int gap = n / 2; gap > 0; gap /= 2)
		for (int i = gap; i < n; i++) {
			const Collected t = items[i];
			int j = i;
			while (j >= gap && before(t, items[j - gap])) {
				items[j] = items[j - gap];
				j -= gap;
			}
			items[j] = t;
		}
}

int shared_indices(int a, int b)
{
	const int na = face_start[a + 1] - face_start[a], nb = face_start[b + 1] - face_start[b];
	int shared = 0;
	for (int i = 0; i < na; i++)
		for (int j = 0; j < nb; j++)
			shared += corner_lists[face_start[a] + i] == corner_lists[face_start[b] + j];
	return shared;
}

// Welds, reorders and writes one batch into the arena. first_entry is the
// batch's first entry number.
bool write_batch(Carver &carve, const BatchPlan &plan, FaceBatch *batch, BatchFace *entries, uint8_t *flags,
		 int first_entry)
{
	const int n = plan.count;
	const Collected &lead = items[plan.first];

	// Weld: one batch vertex per distinct (level vertex, u, v, lightmap u, v).
	int weld_count = 0, corner_count = 0;
	for (int i = 0; i < n; i++)
		for_each_corner(items[plan.first + i].face,
				[](GFaceVertex *fv, int) { fv->vertex->uv_chain = -1; });
	for (int i = 0; i < n; i++) {
		const Collected &c = items[plan.first + i];
		face_start[i] = corner_count;
		for_each_corner(c.face, [&](GFaceVertex *fv, int k) {
			const float u = c.decal ? c.decal->face_uv[k][0] : fv->u;
			const float v = c.decal ? c.decal->face_uv[k][1] : fv->v;
			int at = fv->vertex->uv_chain;
			while (at >= 0 && !(weld[at].u == u && weld[at].v == v && weld[at].lu == fv->lightmap_u &&
					    weld[at].lv == fv->lightmap_v))
				at = weld[at].next;
			if (at < 0) {
				at = weld_count++;
				weld[at] = WeldVertex{fv->vertex, u, v, fv->lightmap_u, fv->lightmap_v, fv->vertex->uv_chain};
				fv->vertex->uv_chain = int16_t(at);
			}
			corner_lists[corner_count++] = uint16_t(at);
		});
	}
	face_start[n] = corner_count;

	// Reorder: each face is followed by the first of the rest that shares the
	// most corners with it, for the device's vertex cache.
	for (int i = 0; i < n; i++)
		face_order[i] = i;
	for (int i = 1; i < n; i++) {
		int best = i, best_shared = -1;
		for (int j = i; j < n; j++) {
			const int s = shared_indices(face_order[i - 1], face_order[j]);
			if (s > best_shared) {
				best_shared = s;
				best = j;
			}
		}
		std::swap(face_order[i], face_order[best]);
	}

	// Renumber the batch vertices in the order of their first use.
	for (int i = 0; i < weld_count; i++)
		renumber[i] = -1;
	int used = 0;
	uint16_t *lists = carve.take<uint16_t>(size_t(corner_count));
	uint16_t *vertex_map = carve.take<uint16_t>(size_t(weld_count));
	BatchUV *uvs = carve.take<BatchUV>(size_t(weld_count));
	if (carve.failed)
		return false;
	int out = 0, triangles = 0;
	for (int i = 0; i < n; i++) {
		const int f = face_order[i];
		const Collected &c = items[plan.first + f];
		const int count = face_start[f + 1] - face_start[f];
		BatchFace &e = entries[i];
		e.vertex_count = uint16_t(count);
		e.indices = lists + out;
		e.light_mask = 0;
		e.face = c.face;
		e.plane = c.face->plane;
		for (int k = 0; k < count; k++) {
			const int w = corner_lists[face_start[f] + k];
			if (renumber[w] < 0) {
				renumber[w] = used++;
				const WeldVertex &wv = weld[w];
				vertex_map[renumber[w]] = uint16_t(wv.vertex->render_cache_index);
				uvs[renumber[w]] = plan.kind == KIND_LIGHTMAP ? BatchUV{wv.lu, wv.lv, 0.0f, 0.0f}
									       : BatchUV{wv.u, wv.v, wv.lu, wv.lv};
			}
			lists[out++] = uint16_t(renumber[w]);
		}
		triangles += count - 2;
		flags[i] = RENDER_FACE_NOT_DRAWN;
		// First-pass entries are the room faces the tree and the other passes name.
		if (plan.kind == KIND_SINGLE || plan.kind == KIND_TEXTURE)
			c.face->render_slot = int16_t(first_entry + i);
	}

	FaceBatch &b = *batch;
	b = FaceBatch{};
	b.u_rate = lead.scroll ? lead.scroll->u_speed : 0.0f;
	b.v_rate = lead.scroll ? lead.scroll->v_speed : 0.0f;
	b.scrolling = lead.scroll ? 1 : 0;
	b.last_scroll_time = 0.0f;
	b.colour = 0xFFFFFFFFu;
	b.vertex_map = vertex_map;
	b.uvs = uvs;
	b.faces = entries;
	b.face_flags = flags;
	b.face_vertex_lists = lists;
	b.face_index_list = nullptr;
	b.vertex_count = uint16_t(weld_count);
	b.face_count = uint16_t(n);
	b.triangle_count = uint16_t(triangles);
	switch (plan.kind) {
	case KIND_DECAL:
		b.texture = lead.texture;
		b.second_texture = lead.lightmap;
		b.borrowed_visibility = 1;
		b.mode = decal_mode(uint32_t(lead.decal_flags));
		break;
	case KIND_SINGLE:
		b.texture = lead.texture;
		b.second_texture = lead.lightmap;
		b.mode = gr_mode_face_list_plain;
		break;
	case KIND_TEXTURE:
		b.texture = lead.texture;
		b.second_texture = lead.lightmap;
		b.mode = GrMode::make(1, 1, 0, 0, 4, 2);
		break;
	case KIND_LIGHTMAP:
		b.texture = lead.lightmap;
		b.second_texture = -1;
		b.borrowed_visibility = 1;
		b.mode = gr_mode_lightmap_multiply;
		break;
	}
	return true;
}

// ---- the tree ----

void node_add(int slot)
{
	if (slot >= 0 && node_scratch_count < RENDER_MAX_NODE_FACES)
		node_scratch[node_scratch_count++] = uint16_t(slot);
}

void node_add_faces(const FaceList &list, bool node_link)
{
	for (GFace *f = list.head; f; f = node_link ? f->node_next : f->room_next)
		node_add(f->render_slot);
}

void node_add_subtree(const GBBoxNode *n)
{
	if (!n)
		return;
	node_add_faces(n->faces, true);
	node_add_subtree(n->upper);
	node_add_subtree(n->lower);
}

bool box_inside(const Vector3 &min, const Vector3 &max, const Vector3 &outer_min, const Vector3 &outer_max)
{
	return min.x >= outer_min.x && min.y >= outer_min.y && min.z >= outer_min.z && max.x <= outer_max.x &&
	       max.y <= outer_max.y && max.z <= outer_max.z;
}

// The pending detail rooms inside the box (all of them at the root) give their
// faces to the node and stop being pending.
void node_take_detail_rooms(const Vector3 &min, const Vector3 &max, bool root)
{
	for (int i = 0; i < pending_count; i++) {
		Room *d = pending_detail[i];
		if (!d || !(root || box_inside(d->box_min, d->box_max, min, max)))
			continue;
		node_add_faces(d->faces, false);
		pending_detail[i] = nullptr;
	}
}

RenderTreeNode *finish_node(Carver &carve, RenderTreeNode *node)
{
	std::sort(node_scratch, node_scratch + node_scratch_count);
	node->face_count = node_scratch_count;
	node->faces = carve.take<uint16_t>(size_t(node_scratch_count > 0 ? node_scratch_count : 1));
	if (!node->faces)
		return nullptr;
	std::memcpy(node->faces, node_scratch, size_t(node_scratch_count) * sizeof(uint16_t));
	return node;
}

RenderTreeNode *build_node(Carver &carve, const GBBoxNode *src, int depth, bool root)
{
	RenderTreeNode *node = carve.take<RenderTreeNode>(1);
	if (!node)
		return nullptr;
	*node = RenderTreeNode{};
	node->visit_stamp = 0;
	node->box_min = src->box_min;
	node->box_max = src->box_max;
	if (depth < RENDER_MAX_TREE_DEPTH && (src->upper || src->lower)) {
		if (src->upper && !(node->left = build_node(carve, src->upper, depth + 1, false)))
			return nullptr;
		if (src->lower && !(node->right = build_node(carve, src->lower, depth + 1, false)))
			return nullptr;
		node_scratch_count = 0;
		node_add_faces(src->faces, true);
	} else {
		node_scratch_count = 0;
		node_add_subtree(src);
	}
	node_take_detail_rooms(src->box_min, src->box_max, root);
	return finish_node(carve, node);
}

// A room without a face tree gets one node over the room's box.
RenderTreeNode *build_flat_root(Carver &carve, Room *room)
{
	RenderTreeNode *node = carve.take<RenderTreeNode>(1);
	if (!node)
		return nullptr;
	*node = RenderTreeNode{};
	node->box_min = room->box_min;
	node->box_max = room->box_max;
	node_scratch_count = 0;
	node_add_faces(room->faces, false);
	node_take_detail_rooms(room->box_min, room->box_max, true);
	return finish_node(carve, node);
}

} // namespace

void render_room_cache_init(int arena_bytes)
{
	const bool first = arena.block == nullptr;
	render_flush_room_cache();
	free_arena();
	if (arena_bytes > 0) {
		arena.block = static_cast<uint8_t *>(std::malloc(size_t(arena_bytes)));
		arena.size = arena.block ? size_t(arena_bytes) : 0;
	}
	if (first)
		plat_atexit(free_arena);
}

int render_build_room_batches(GSolid *solid, Room *room)
{
	if (!solid || !room)
		return -1;
	room->render_cache = nullptr;
	const bool listed = is_cached(room);
	// A room that would pass the cache list waits for the flush that the failure brings.
	if (!listed && cached_count >= RENDER_MAX_CACHED_ROOMS)
		return -1;
	const int passes = passes_per_face();

	item_count = 0;
	position_total = 0;
	decal_scratch_used = 0;
	pending_count = 0;
	liquid_scroll.u_speed = room->has_liquid ? room->liquid_scroll_u : 0.0f;
	liquid_scroll.v_speed = room->has_liquid ? room->liquid_scroll_v : 0.0f;

	// Collect the room's faces, then those of its detail rooms.
	reset_marks(room);
	for (int i = 0; i < room->detail_rooms.count && i < RENDER_MAX_DETAIL_ROOMS; i++)
		reset_marks(static_cast<Room *>(room->detail_rooms.data[i]));
	collect_room(solid, room, false);
	for (int i = 0; i < room->detail_rooms.count && i < RENDER_MAX_DETAIL_ROOMS; i++) {
		Room *d = static_cast<Room *>(room->detail_rooms.data[i]);
		if (room_all_faces_bit13(d))
			continue;
		pending_detail[pending_count++] = d;
		collect_room(solid, d, true);
	}

	// Scrolling groups take their faces of this room.
	for (int i = 0; i < solid->scroll_textures.count; i++) {
		const TexScroll *ts = static_cast<const TexScroll *>(solid->scroll_textures.data[i]);
		for (int k = 0; k < ts->faces.count; k++) {
			const GFace *f = static_cast<const GFace *>(ts->faces.data[k]);
			const int idx = f->attributes.scratch_label;
			if (idx >= 0 && idx < item_count && items[idx].face == f && !items[idx].decal)
				items[idx].scroll = ts;
		}
	}
	for (int i = 0; i < item_count; i++)
		if (!items[i].decal)
			items[i].face->attributes.scratch_label = items[i].key;
	shell_sort();

	Carver carve{arena.cursor};

	// Number the distinct level vertices in the order the sorted faces meet them.
	for (int i = 0; i < item_count; i++)
		for_each_corner(items[i].face, [](GFaceVertex *fv, int) { fv->vertex->render_cache_index = -1; });
	Vector3 *positions = carve.take<Vector3>(size_t(position_total > 0 ? position_total : 1));
	int position_count = 0;
	if (positions)
		for (int i = 0; i < item_count; i++)
			for_each_corner(items[i].face, [&](GFaceVertex *fv, int) {
				if (fv->vertex->render_cache_index < 0) {
					fv->vertex->render_cache_index = int16_t(position_count);
					positions[position_count++] = fv->vertex->pos;
				}
			});

	// Cut the sorted faces into runs, each a batch or a texture and a lightmap batch.
	int plan_count = 0, entry_count = 0;
	for (int i = 0; i < item_count;) {
		int j = i, corners = 0, indices = 0;
		while (j < item_count && j - i < RENDER_MAX_BATCH_FACES && same_run(items[i], items[j]) &&
		       corners + items[j].corners <= RENDER_MAX_BATCH_VERTICES &&
		       indices + 3 * items[j].triangles <= RENDER_MAX_BATCH_INDICES) {
			corners += items[j].corners;
			indices += 3 * items[j].triangles;
			j++;
		}
		const int runs = items[i].decal || passes == 1 ? 1 : 2;
		if (plan_count + runs > RENDER_MAX_ROOM_BATCHES)
			return -1;
		if (items[i].decal)
			plans[plan_count++] = BatchPlan{i, j - i, KIND_DECAL};
		else if (passes == 1)
			plans[plan_count++] = BatchPlan{i, j - i, KIND_SINGLE};
		else {
			plans[plan_count++] = BatchPlan{i, j - i, KIND_TEXTURE};
			plans[plan_count++] = BatchPlan{i, j - i, KIND_LIGHTMAP};
		}
		entry_count += (j - i) * runs;
		i = j;
	}

	RoomRenderCache *cache = carve.take<RoomRenderCache>(1);
	FaceBatch *batches = carve.take<FaceBatch>(size_t(plan_count > 0 ? plan_count : 1));
	BatchFace *entries = carve.take<BatchFace>(size_t(entry_count > 0 ? entry_count : 1));
	uint8_t *flags = carve.take<uint8_t>(size_t(entry_count > 0 ? entry_count : 1));
	if (carve.failed)
		return -1;
	int entry = 0;
	for (int p = 0; p < plan_count; p++) {
		if (!write_batch(carve, plans[p], &batches[p], entries + entry, flags + entry, entry))
			return -1;
		entry += plans[p].count;
	}

	// The tree over the first-pass entries.
	RenderTreeNode *root = room->face_tree ? build_node(carve, room->face_tree, 0, true)
					       : build_flat_root(carve, room);
	if (!root)
		return -1;

	for (int p = 0; p < plan_count; p++) {
		FaceBatch &b = batches[p];
		if (b.borrowed_visibility) {
			b.scrolling = 0;
			b.face_index_list = carve.take<uint16_t>(size_t(b.face_count > 0 ? b.face_count : 1));
			if (!b.face_index_list)
				return -1;
			for (int k = 0; k < b.face_count; k++) {
				const int slot = b.faces[k].face->render_slot;
				b.face_index_list[k] = slot >= 0 ? uint16_t(slot) : uint16_t(0xFFFF);
			}
		}
		if (b.scrolling && b.vertex_count > 0) {
			b.u_offset = b.uvs[0].u0;
			b.v_offset = b.uvs[0].v0;
			for (int k = 1; k < b.vertex_count; k++) {
				b.u_offset = std::min(b.u_offset, b.uvs[k].u0);
				b.v_offset = std::min(b.v_offset, b.uvs[k].v0);
			}
		}
	}

	*cache = RoomRenderCache{positions, position_count, entry_count, entries, flags,
				 batches,   uint16_t(plan_count), root, RENDER_CACHE_BUILT};
	if (!listed)
		cached_rooms[cached_count++] = room;
	room->render_cache = cache;
	arena.cursor = carve.cursor;
	return 0;
}

void render_flush_room_cache()
{
	for (int i = 0; i < cached_count; i++)
		cached_rooms[i]->render_cache = nullptr;
	cached_count = 0;
	arena.cursor = 0;
}

void render_mark_room_cache_stale()
{
	for (int i = 0; i < cached_count; i++) {
		RoomRenderCache *c = cached_rooms[i]->render_cache;
		if (c && c->state == RENDER_CACHE_TOUCHED)
			c->state = RENDER_CACHE_STALE;
	}
}
