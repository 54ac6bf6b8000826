#include "g_solid/gsolid_piece.h"

#include "g_solid/face.h"

void gsolid_vertex_centroid(const GSolid *solid, Vector3 *out)
{
	Vector3 sum{0.0f, 0.0f, 0.0f};
	const int n = solid->vertices.count;
	for (int i = 0; i < n; i++)
		sum += static_cast<const GVertex *>(solid->vertices.data[i])->pos;
	*out = n > 0 ? sum / float(n) : sum;
}

void gsolid_center_on_centroid(GSolid *solid)
{
	Vector3 c;
	gsolid_vertex_centroid(solid, &c);
	gsolid_translate(solid, c);
}

void gsolid_translate(GSolid *solid, const Vector3 &offset)
{
	for (int i = 0; i < solid->vertices.count; i++)
		static_cast<GVertex *>(solid->vertices.data[i])->pos -= offset;
	for (GFace *f = solid->faces.head; f; f = f->solid_next)
		face_calc_plane(f, nullptr);
	solid->box_min -= offset;
	solid->box_max -= offset;
	solid->bsphere_radius += offset.length();
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "g_solid/ray.h"

namespace {

void clear_marks(GSolid *solid)
{
	for (int i = 0; i < solid->vertices.count; i++)
		static_cast<GVertex *>(solid->vertices.data[i])->scratch.value = 0;
	for (GFace *f = solid->faces.head; f; f = f->solid_next)
		f->attributes.scratch_label = -1;
}

// Floods the seed's group with an explicit stack; each vertex is expanded once
// for the whole labelling. Returns the number of faces labelled.
template <typename Pushable> int flood(GFace *seed, int label, std::vector<GFace *> &stack, Pushable pushable)
{
	int size = 1;
	seed->attributes.scratch_label = label;
	stack.clear();
	stack.push_back(seed);
	while (!stack.empty()) {
		GFace *f = stack.back();
		stack.pop_back();
		const GFaceVertex *fv = f->vertices;
		if (!fv)
			continue;
		do {
			GVertex *v = fv->vertex;
			if (!v->scratch.value) {
				v->scratch.value = 1;
				for (int k = 0; k < v->faces.count; k++) {
					GFace *g = static_cast<GFace *>(v->faces.data[k]);
					if (g->attributes.scratch_label == -1 && pushable(g)) {
						g->attributes.scratch_label = label;
						stack.push_back(g);
						size++;
					}
				}
			}
			fv = fv->next;
		} while (fv != f->vertices);
	}
	return size;
}

} // namespace

int gsolid_label_groups(GSolid *solid)
{
	clear_marks(solid);
	std::vector<GFace *> stack;
	stack.reserve(size_t(solid->faces.count));
	int groups = 0;
	for (GFace *f = solid->faces.head; f; f = f->solid_next)
		if (f->attributes.scratch_label == -1)
			flood(f, groups++, stack, [](const GFace *) { return true; });
	return groups;
}

namespace {

// Sets of vertices joined by the solid faces that share them, over compact
// arrays: the flood walks every vertex's face list and its neighbours' records,
// scattered over the pools, while this reads the face rings once in list order.
struct VertexSets {
	std::vector<int> parent;
	// Solid faces in each set, valid at its root.
	std::vector<int> faces;

	int find(int i)
	{
		while (parent[size_t(i)] != i) {
			parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
			i = parent[size_t(i)];
		}
		return i;
	}
	int add()
	{
		parent.push_back(int(parent.size()));
		faces.push_back(0);
		return int(parent.size()) - 1;
	}
};

// Labels every solid face with the set of its face group (a face without
// corners is a set of its own) and every other face -1. False when a ring names
// a vertex missing from the solid's vertex list.
bool join_faces_by_vertices(GSolid *solid, VertexSets &sets)
{
	const int nv = solid->vertices.count;
	void **const verts = solid->vertices.data;
	sets.parent.resize(size_t(nv));
	sets.faces.assign(size_t(nv), 0);
	for (int i = 0; i < nv; i++) {
		sets.parent[size_t(i)] = i;
		static_cast<GVertex *>(verts[i])->scratch.value = i;
	}
	auto index = [&](const GVertex *v) {
		const intptr_t i = v->scratch.value;
		return i >= 0 && i < nv && verts[i] == v ? int(i) : -1;
	};
	for (GFace *f = solid->faces.head; f; f = f->solid_next) {
		if (!face_is_solid(f)) {
			f->attributes.scratch_label = -1;
			continue;
		}
		const GFaceVertex *fv = f->vertices;
		int root;
		if (!fv) {
			root = sets.add();
		} else {
			root = index(fv->vertex);
			if (root < 0)
				return false;
			root = sets.find(root);
			for (fv = fv->next; fv != f->vertices; fv = fv->next) {
				int other = index(fv->vertex);
				if (other < 0)
					return false;
				other = sets.find(other);
				if (other != root) {
					// The smaller set goes under the larger, so paths stay short.
					if (sets.faces[size_t(other)] > sets.faces[size_t(root)])
						std::swap(other, root);
					sets.parent[size_t(other)] = root;
					sets.faces[size_t(root)] += sets.faces[size_t(other)];
				}
			}
		}
		sets.faces[size_t(root)]++;
		f->attributes.scratch_label = root;
	}
	return true;
}

} // namespace

namespace {
int faces_looked_at = 0;
}

int gsolid_pieces_faces_looked_at()
{
	return faces_looked_at;
}

int gsolid_find_pieces(GSolid *solid)
{
	faces_looked_at = solid->faces.count;
	solid->pieces_other_max = -1;
	solid->pieces_left = 0;
	solid->pieces_other_sum = 0;
	solid->pieces_faces_made = face_made_count();
	if (!solid->faces.count || !solid->rooms.count)
		return 0;
	VertexSets sets;
	std::vector<int> group_of;
	std::vector<int> sizes;
	// Every set of solid faces is in sets (not only the seeded ones).
	bool all_sets = true;
	try {
		sets.parent.reserve(size_t(solid->vertices.count) + 16);
		sets.faces.reserve(size_t(solid->vertices.count) + 16);
		if (!join_faces_by_vertices(solid, sets)) {
			all_sets = false;
			// A ring names a vertex the solid does not list: flood instead, which
			// needs no vertex numbers.
			sets = VertexSets{};
			std::vector<GFace *> stack;
			stack.reserve(size_t(solid->faces.count));
			clear_marks(solid);
			for (int r = 0; r < solid->normal_rooms.count; r++) {
				const Room *room = static_cast<const Room *>(solid->normal_rooms.data[r]);
				if (room->sky)
					continue;
				for (GFace *f = room->faces.head; f; f = f->room_next)
					if (f->attributes.scratch_label == -1 && face_is_solid(f)) {
						const int label = sets.add();
						sets.faces[size_t(label)] = flood(f, label, stack, face_is_solid);
					}
			}
		}
		group_of.assign(sets.parent.size(), -1);
	} catch (const std::bad_alloc &) {
		return 0;
	}
	// Groups are numbered in the order of their first seed: the solid faces of
	// normal rooms other than sky rooms, room by room. Sets no seed reaches (faces
	// of sky rooms alone, say) are no group.
	for (int r = 0; r < solid->normal_rooms.count; r++) {
		const Room *room = static_cast<const Room *>(solid->normal_rooms.data[r]);
		if (room->sky)
			continue;
		for (const GFace *f = room->faces.head; f; f = f->room_next) {
			const int set = f->attributes.scratch_label;
			if (set < 0 || set >= int(group_of.size()) || !face_is_solid(f))
				continue;
			const int root = sets.find(set);
			if (group_of[size_t(root)] < 0) {
				group_of[size_t(root)] = int(sizes.size());
				sizes.push_back(sets.faces[size_t(root)]);
			}
		}
	}
	const int groups = int(sizes.size());
	const int largest = groups > 1 ? int(std::max_element(sizes.begin(), sizes.end()) - sizes.begin()) : -1;
	// What the search near the next carve needs: every set but the level's, its
	// pieces included (the caller may leave them in the solid).
	if (all_sets && groups > 0) {
		const int level = groups > 1 ? largest : 0;
		int other_max = 0, other_sum = 0;
		for (size_t i = 0; i < sets.parent.size(); i++) {
			if (sets.parent[i] != int(i) || sets.faces[i] <= 0 || group_of[i] == level)
				continue;
			other_max = std::max(other_max, sets.faces[i]);
			other_sum += sets.faces[i];
		}
		solid->pieces_other_max = other_max;
		solid->pieces_other_sum = other_sum;
	}
	// Every face gets its group, or -1 for the level; the other groups' faces
	// are gathered for the test of matter.
	std::vector<std::vector<GFace *>> members(static_cast<size_t>(std::max(groups, 1)));
	for (GFace *f = solid->faces.head; f; f = f->solid_next) {
		int &l = f->attributes.scratch_label;
		if (l < 0)
			continue;
		l = group_of[size_t(sets.find(l))];
		if (l < 0 || groups <= 1)
			continue;
		if (l == largest)
			l = -1;
		else
			members[size_t(l)].push_back(f);
	}
	// With one group or none the labels stay as found.
	if (groups <= 1)
		return 0;
	// The largest group (the level) takes the last number; it and every group
	// that does not enclose matter are dropped, and the kept pieces are
	// numbered from 0 in order.
	const int last = groups - 1;
	int kept = 0;
	for (int g = 0; g < last; g++) {
		const int was = g == largest ? last : g;
		const std::vector<GFace *> &faces = members[size_t(was)];
		const int label = gsolid_faces_are_solid(faces.data(), int(faces.size())) ? kept++ : -1;
		for (GFace *f : faces)
			f->attributes.scratch_label = label;
	}
	solid->pieces_left = kept;
	return kept;
}

int gsolid_find_pieces_near(GSolid *solid, GVertex *const *seeds, int seed_count)
{
	// Pieces found before and left in the solid are found again by the whole
	// search only.
	if (solid->pieces_other_max < 0 || solid->pieces_left > 0 || seed_count <= 0 || !solid->faces.count ||
	    !solid->rooms.count)
		return gsolid_find_pieces(solid);
	// A face set that holds no face of the level before the carve holds only
	// faces of the other sets then and faces made since: the level's part is
	// any set larger than that bound and than every other set.
	const uint64_t made = face_made_count() - solid->pieces_faces_made;
	const int64_t bound = std::max<int64_t>(int64_t(solid->pieces_other_sum) + int64_t(made), solid->pieces_other_max);
	// Beyond this much work the whole-solid search is as cheap.
	const int64_t budget = 16 * bound + 4096;
	struct Flood {
		std::vector<GFace *> stack;
		int size = 0;
		int parent = 0;
		// In the list of floods that grow.
		bool queued = true;
	};
	try {
		std::vector<Flood> floods;
		std::unordered_map<const GFace *, int> flood_of;
		std::unordered_set<const GVertex *> expanded;
		auto root = [&](int i) {
			while (floods[size_t(i)].parent != i)
				i = floods[size_t(i)].parent = floods[size_t(floods[size_t(i)].parent)].parent;
			return i;
		};
		std::vector<int> active;
		for (int i = 0; i < seed_count; i++) {
			const GVertex *v = seeds[i];
			for (int k = 0; k < v->faces.count; k++) {
				GFace *f = static_cast<GFace *>(v->faces.data[k]);
				if (!face_is_solid(f) || flood_of.count(f))
					continue;
				const int id = int(floods.size());
				flood_of.emplace(f, id);
				floods.push_back(Flood{{f}, 1, id});
				active.push_back(id);
			}
		}
		if (floods.empty())
			return gsolid_find_pieces(solid);
		int64_t work = 0;
		// The floods grow a face at a time each, so that the small sets finish
		// long before the level's part has been walked; floods that meet merge.
		while (!active.empty()) {
			size_t live = 0;
			for (size_t a = 0; a < active.size(); a++) {
				const int id = active[a];
				Flood &fl = floods[size_t(id)];
				if (root(id) != id || fl.stack.empty()) {
					// Merged into another flood, or finished.
					fl.queued = false;
					continue;
				}
				active[live++] = id;
				GFace *f = fl.stack.back();
				fl.stack.pop_back();
				work++;
				const GFaceVertex *fv = f->vertices;
				if (!fv)
					continue;
				do {
					GVertex *v = fv->vertex;
					if (expanded.insert(v).second) {
						work += v->faces.count;
						for (int k = 0; k < v->faces.count; k++) {
							GFace *g = static_cast<GFace *>(v->faces.data[k]);
							if (!face_is_solid(g))
								continue;
							// This flood may have merged into another one meanwhile.
							const int cur = root(id);
							auto [it, fresh] = flood_of.emplace(g, cur);
							if (fresh) {
								floods[size_t(cur)].stack.push_back(g);
								floods[size_t(cur)].size++;
								continue;
							}
							const int other = root(it->second);
							if (other == cur)
								continue;
							// The smaller flood's stack goes to the larger.
							int big = cur, small = other;
							if (floods[size_t(small)].size > floods[size_t(big)].size)
								std::swap(big, small);
							Flood &b = floods[size_t(big)], &sm = floods[size_t(small)];
							b.stack.insert(b.stack.end(), sm.stack.begin(), sm.stack.end());
							sm.stack.clear();
							b.size += sm.size;
							sm.parent = big;
							if (!b.queued) {
								b.queued = true;
								active.push_back(big);
							}
						}
					}
					fv = fv->next;
				} while (fv != f->vertices);
			}
			active.resize(live);
			if (work > budget)
				return gsolid_find_pieces(solid);
			// Done when a single flood still grows and is larger than the bound and
			// than every finished set.
			int growing = 0, grower = -1;
			for (const int id : active)
				if (root(id) == id && !floods[size_t(id)].stack.empty()) {
					growing++;
					grower = id;
				}
			if (growing == 0)
				return gsolid_find_pieces(solid); // the carve met no part of the level
			if (growing > 1)
				continue;
			int64_t others = bound;
			for (size_t i = 0; i < floods.size(); i++)
				if (floods[i].parent == int(i) && int(i) != grower)
					others = std::max<int64_t>(others, floods[i].size);
			if (floods[size_t(grower)].size <= others)
				continue;
			// Every finished set that encloses matter is a piece: the whole-solid
			// search labels and numbers them. Without one there is nothing to do.
			std::vector<std::vector<GFace *>> sets(floods.size());
			for (const auto &[f, id] : flood_of) {
				const int r = root(id);
				if (r != grower)
					sets[size_t(r)].push_back(const_cast<GFace *>(f));
			}
			int other_max = solid->pieces_other_max;
			int64_t other_sum = solid->pieces_other_sum;
			for (size_t i = 0; i < sets.size(); i++) {
				if (sets[i].empty())
					continue;
				if (gsolid_faces_are_solid(sets[i].data(), int(sets[i].size())))
					return gsolid_find_pieces(solid);
				other_max = std::max(other_max, int(sets[i].size()));
				other_sum += int64_t(sets[i].size());
			}
			solid->pieces_other_max = other_max;
			solid->pieces_other_sum = int(std::min<int64_t>(other_sum, INT32_MAX / 2));
			solid->pieces_faces_made = face_made_count();
			faces_looked_at = int(flood_of.size());
			return 0;
		}
	} catch (const std::bad_alloc &) {
	}
	return gsolid_find_pieces(solid);
}

void gsolid_group_box(const GSolid *solid, int label, Vector3 *min, Vector3 *max)
{
	bool any = false;
	Vector3 lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
	for (const GFace *f = solid->faces.head; f; f = f->solid_next) {
		if (label != -1 && f->attributes.scratch_label != label)
			continue;
		const GFaceVertex *fv = f->vertices;
		if (!fv)
			continue;
		do {
			const Vector3 &p = fv->vertex->pos;
			if (!any) {
				lo = hi = p;
				any = true;
			}
			for (int a = 0; a < 3; a++) {
				lo[a] = std::min(lo[a], p[a]);
				hi[a] = std::max(hi[a], p[a]);
			}
			fv = fv->next;
		} while (fv != f->vertices);
	}
	if (any) {
		const Vector3 eps{GSOLID_EPSILON, GSOLID_EPSILON, GSOLID_EPSILON};
		lo -= eps;
		hi += eps;
	}
	*min = lo;
	*max = hi;
}

namespace {

constexpr float quarter_fraction[16] = {0.0f,  0.25f, 0.25f, 0.5f,  0.25f, 0.5f,  0.5f,  0.75f,
					0.25f, 0.5f,  0.5f,  0.75f, 0.5f,  0.75f, 0.75f, 1.0f};

int cell_index(int i, int j, int k)
{
	return (i * 4 + j) * 4 + k;
}

bool segment_meets_box(const GFace *f, const Vector3 &a, const Vector3 &b)
{
	for (int ax = 0; ax < 3; ax++)
		if (std::max(a[ax], b[ax]) < f->box_min[ax] || std::min(a[ax], b[ax]) > f->box_max[ax])
			return false;
	return true;
}

} // namespace

float gsolid_calc_mass_properties(GSolid *solid, Vector3 *centre_of_mass, Matrix3 *inverse_inertia, float density)
{
	*centre_of_mass = Vector3{0.0f, 0.0f, 0.0f};
	*inverse_inertia = Matrix3(Vector3{0, 0, 0}, Vector3{0, 0, 0}, Vector3{0, 0, 0});
	const Vector3 e = solid->box_max - solid->box_min;
	const float c = std::max({e.x, e.y, e.z}) / 4.0f;
	solid->mass_cell_size = c;
	std::fill(std::begin(solid->mass_grid), std::end(solid->mass_grid), uint8_t(0));
	const float cell_mass = c * c * c * density;
	float mass = 0.0f;
	Vector3 com{0.0f, 0.0f, 0.0f};
	uint8_t *grid = solid->mass_grid;
	// At most four columns per axis, and the cell and quarter indices clamped, so
	// that a solid not centred on its box never writes past the grid.
	for (int i = 0; i < 4 && c > 0.0f; i++) {
		const float x = -1.5f * c + float(i) * c;
		if (!(x < solid->box_max.x))
			break;
		for (int j = 0; j < 4; j++) {
			const float y = -1.5f * c + float(j) * c;
			if (!(y < solid->box_max.y))
				break;
			const Vector3 a{x, y, -2.0f * c}, b{x, y, 2.0f * c};
			for (const GFace *f = solid->faces.head; f; f = f->solid_next) {
				if (!segment_meets_box(f, a, b))
					continue;
				const float da = f->plane.distance(a), db = f->plane.distance(b);
				// A segment end on the plane counts as a crossing (a face at the grid's end).
				if ((da > 0.0f && db > 0.0f) || (da < 0.0f && db < 0.0f) || da == db)
					continue;
				const float t = da / (da - db);
				if (t < 0.0f || t > 1.0f)
					continue;
				if (!face_point_inside(f, a + (b - a) * t))
					continue;
				const int k = std::clamp(int(std::floor(4.0f * t)), 0, 3);
				const int q = std::clamp(int(std::floor((4.0f * t - float(k)) * 4.0f)), 0, 3);
				grid[cell_index(i, j, k)] |= uint8_t(1u << (f->plane.normal.z > 0.0f ? q + 4 : q));
			}
			// Fill upwards: every quarter from an entry up to and including the
			// next exit is inside.
			for (int k = 0; k < 4; k++) {
				for (int q = 0; q < 4; q++) {
					uint8_t &cell = grid[cell_index(i, j, k)];
					if ((cell & (1u << q)) && !(cell & (1u << (q + 4)))) {
						if (q < 3)
							cell |= uint8_t(1u << (q + 1));
						else if (k < 3)
							grid[cell_index(i, j, k + 1)] |= 1u;
					}
				}
			}
			for (int k = 0; k < 4; k++) {
				const float frac = quarter_fraction[grid[cell_index(i, j, k)] & 15];
				if (frac > 0.0f) {
					mass += frac * cell_mass;
					com += Vector3{x, y, -2.0f * c + float(2 * k + 1) * c / 2.0f} * (cell_mass * frac);
				}
			}
		}
	}
	if (!(mass > 0.0f))
		return density * e.x * e.y * e.z * 0.5f;
	com /= mass;
	*centre_of_mass = com;
	solid->mass_origin = Vector3{-1.5f * c, -1.5f * c, -1.5f * c} - com;
	gsolid_translate(solid, com);
	Matrix3 inertia(Vector3{0, 0, 0}, Vector3{0, 0, 0}, Vector3{0, 0, 0});
	for (int i = 0; i < 4; i++)
		for (int j = 0; j < 4; j++)
			for (int k = 0; k < 4; k++) {
				const float frac = quarter_fraction[grid[cell_index(i, j, k)] & 15];
				if (!(frac > 0.0f))
					continue;
				const Vector3 p = solid->mass_origin + Vector3{float(i), float(j), float(k)} * c;
				const float w = frac * cell_mass;
				inertia.rvec.x += w * (p.y * p.y + p.z * p.z);
				inertia.uvec.y += w * (p.x * p.x + p.z * p.z);
				inertia.fvec.z += w * (p.x * p.x + p.y * p.y);
				inertia.rvec.y -= w * p.x * p.y;
				inertia.uvec.x -= w * p.x * p.y;
				inertia.rvec.z -= w * p.x * p.z;
				inertia.fvec.x -= w * p.x * p.z;
				inertia.uvec.z -= w * p.y * p.z;
				inertia.fvec.y -= w * p.y * p.z;
			}
	inertia.invert();
	*inverse_inertia = inertia;
	return mass;
}

#include "g_solid/lightmap.h"
#include "g_solid/room.h"

GSolid *gsolid_copy_piece(GSolid *solid, int label)
{
	if (solid->pieces_left > 0)
		solid->pieces_left--;
	GSolid *piece = new GSolid;
	Room *keep = nullptr;
	std::vector<GFace *> faces;
	for (GFace *f = solid->faces.head; f; f = f->solid_next) {
		if (f->attributes.scratch_label != label)
			continue;
		faces.push_back(f);
		if (f->room && (!keep || f->room->index < keep->index))
			keep = f->room;
	}
	// Only the piece's corners are read as copy links: clearing theirs, not the
	// whole level's, is enough.
	for (GFace *f : faces) {
		if (GFaceVertex *head = f->vertices) {
			GFaceVertex *fv = head;
			do {
				fv->vertex->scratch.value = 0;
				fv = fv->next;
			} while (fv != head);
		}
	}
	std::vector<GFace *> gone;
	for (GFace *f : faces) {
		GFace *copy = face_copy_to_solid(f, piece);
		const int ls = f->attributes.lightmap_surface;
		if (ls >= 0 && ls < solid->lightmap_surfaces.count) {
			const LightmapSurface *from = static_cast<const LightmapSurface *>(solid->lightmap_surfaces.data[ls]);
			if (copy) {
				LightmapSurface *to = new LightmapSurface(piece);
				to->smooth = from->smooth;
				to->fullbright = from->fullbright;
				to->page = from->page;
				to->x = from->x;
				to->y = from->y;
				to->width = from->width;
				to->height = from->height;
				to->density_u = from->density_u;
				to->density_v = from->density_v;
				to->box_min = from->box_min;
				to->box_max = from->box_max;
				to->uv_scale = from->uv_scale;
				to->uv_offset = from->uv_offset;
				to->axis_normal = from->axis_normal;
				to->axis_u = from->axis_u;
				to->axis_v = from->axis_v;
				to->plane = from->plane;
				copy->attributes.lightmap_surface = int16_t(to->index);
			}
			f->attributes.lightmap_surface = -1;
		}
		if (!keep || f->room == keep || !f->room) {
			// Faces without a room when the piece has one go with the piece too.
			gone.push_back(f);
		} else {
			GFace *twin = face_reversed_copy(f, solid);
			// The twin's corners are the face's own, which the solid lists
			// already: no search of its vertex list.
			face_list_append(&solid->faces, twin, &GFace::solid_next);
			room_add_face(keep, twin);
			portal_add_face(solid, f, f->room, keep);
			portal_add_face(solid, twin, f->room, keep);
		}
	}
	gsolid_delete_faces(solid, &solid->faces, gone.data(), int(gone.size()));
	gsolid_calc_bbox(piece);
	int n = 0;
	for (int i = 0; i < solid->vertices.count; i++) {
		GVertex *v = static_cast<GVertex *>(solid->vertices.data[i]);
		if (v->faces.count == 0)
			gvertex_delete(v);
		else
			solid->vertices.data[n++] = v;
	}
	solid->vertices.count = n;
	gsolid_calc_bbox(solid);
	return piece;
}

void gsolid_piece_center(GSolid *solid, Vector3 *centre)
{
	*centre = Vector3{0.0f, 0.0f, 0.0f};
	if (solid->vertices.count == 0)
		return;
	Vector3 lo = static_cast<GVertex *>(solid->vertices.data[0])->pos, hi = lo;
	for (int i = 1; i < solid->vertices.count; i++) {
		const Vector3 &p = static_cast<GVertex *>(solid->vertices.data[i])->pos;
		for (int a = 0; a < 3; a++) {
			lo[a] = std::min(lo[a], p[a]);
			hi[a] = std::max(hi[a], p[a]);
		}
	}
	const Vector3 eps{GSOLID_EPSILON, GSOLID_EPSILON, GSOLID_EPSILON};
	lo -= eps;
	hi += eps;
	const Vector3 c = (lo + hi) * 0.5f;
	*centre = c;
	solid->box_min = lo - c;
	solid->box_max = hi - c;
	float radius = 0.0f;
	for (int i = 0; i < solid->vertices.count; i++) {
		Vector3 &p = static_cast<GVertex *>(solid->vertices.data[i])->pos;
		p -= c;
		radius = std::max(radius, p.length());
	}
	solid->bsphere_radius = radius;
	solid->bsphere_centre = Vector3{0.0f, 0.0f, 0.0f};
	for (GFace *f = solid->faces.head; f; f = f->solid_next) {
		face_calc_plane(f, nullptr);
		const int ls = f->attributes.lightmap_surface;
		if (ls < 0 || ls >= solid->lightmap_surfaces.count || !f->vertices)
			continue;
		// The surface is re-derived from this face alone.
		LightmapSurface *s = static_cast<LightmapSurface *>(solid->lightmap_surfaces.data[ls]);
		s->plane = f->plane;
		Vector3::dominant_axis(f->plane.normal, &s->axis_normal, &s->axis_u, &s->axis_v);
		s->box_min -= c;
		s->box_max -= c;
		float min_u = f->vertices->vertex->pos[s->axis_u], max_u = min_u;
		float min_v = f->vertices->vertex->pos[s->axis_v], max_v = min_v;
		const GFaceVertex *fv = f->vertices;
		do {
			const Vector3 &p = fv->vertex->pos;
			min_u = std::min(min_u, p[s->axis_u]);
			max_u = std::max(max_u, p[s->axis_u]);
			min_v = std::min(min_v, p[s->axis_v]);
			max_v = std::max(max_v, p[s->axis_v]);
			fv = fv->next;
		} while (fv != f->vertices);
		if (!s->page || s->page->width <= 0 || s->page->height <= 0 || max_u <= min_u || max_v <= min_v)
			continue;
		const float w = float(s->page->width), h = float(s->page->height);
		s->uv_scale.x = float(s->width - 2) / w / (max_u - min_u);
		s->uv_scale.y = float(s->height - 2) / h / (max_v - min_v);
		s->uv_offset.x = float(s->x + 1) / w - min_u * s->uv_scale.x;
		s->uv_offset.y = float(s->y + 1) / h - min_v * s->uv_scale.y;
	}
}
