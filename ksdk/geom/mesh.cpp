/*
 * Loads static mesh files into a fixed pool, shares them by file name, and answers questions about
 * their bounds, dummies and prop points. A load runs from mesh_load through the header and a loop
 * of chunks down to submeshes, detail lists and detail levels, where one block of file data is
 * checked and batch pointers are aimed into it. A failure at any depth returns false up the chain,
 * and mesh_free then releases the half-built mesh, so detail lists and levels are attached to
 * their owner before they are filled. Pooled meshes carry no reference count: unloading one ends
 * it for every holder of the pointer. Detail levels flagged to be kept outlive their mesh until
 * mesh_unload_all.
 */
#include "ksdk/geom/mesh.h"
#include "ksdk/os/kstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"

namespace {

// How far apart two coordinates must be before the tolerant comparison acts on the difference.
constexpr float SORT_TOLERANCE = 0.003f;
// The longest texture name a detail level reads.
constexpr int LEVEL_TEXTURE_NAME_SIZE = 512;
// Mesh-level dummies are only reserved (no chunk fills them); a header asking
// for more than this is not a mesh file.
constexpr int MAX_RESERVED_DUMMIES = 4096;
// The fewest bytes a submesh record takes: two names, the list's format and
// level count, the sphere and box, the material and switch counts.
constexpr int MIN_SUBMESH_BYTES = 2 * MESH_FILE_NAME_SIZE + 8 + 40 + 8;

// Entries 0 to pool_count - 1 are loaded meshes without gaps, in load order; removal closes the
// hole, so an index is not a lasting handle.
StaticMesh *pool[MESH_MAX_MESHES];
int pool_count = 0;
// Detail levels flagged to outlive their mesh, freed at shutdown.
std::vector<MeshDetailLevel *> kept_levels;

// Whether record a goes behind record b.
bool mesh_sort_compare(const MeshSortRecord &a, const MeshSortRecord &b, bool tolerant)
{
	// With tolerant set, b being larger by more than the tolerance on a single axis is enough,
	// whatever the other two axes say.
	if (tolerant && (b.x - a.x > SORT_TOLERANCE || b.y - a.y > SORT_TOLERANCE || b.z - a.z > SORT_TOLERANCE))
		return true;
	// Larger x comes first; equal x gives false, so equal records are not swapped.
	return a.x < b.x;
}


// Whether name begins with prefix (any case).
bool has_prefix(const char *name, const char *prefix)
{
	// A name shorter than the prefix fails at its own terminator, so nothing past its end is read.
	// An empty prefix matches every name.
	for (; *prefix; name++, prefix++)
		if (std::tolower((unsigned char)*name) != std::tolower((unsigned char)*prefix))
			return false;
	return true;
}

constexpr int64_t round16(int64_t n)
{
	// Adding 15 and clearing the low four bits rounds up: 60 gives 64, 64 stays 64. The 64-bit
	// type keeps sums of file sizes from overflowing.
	return (n + 15) & ~int64_t(15);
}

// Size 0 still yields a 16-byte block, so a null result means only that memory ran out. The block
// must go back through delete_block, because aligned new needs the matching aligned delete.
uint8_t *new_block(int size)
{
	return static_cast<uint8_t *>(
		::operator new[](size_t(round16(size > 0 ? size : 1)), std::align_val_t(16), std::nothrow));
}

void delete_block(uint8_t *block)
{
	if (block)
		::operator delete[](block, std::align_val_t(16));
}

// A fixed name field of the file: n bytes, kept up to the first zero.
void read_name(FileHandle *f, char *out, int out_size, int n)
{
	// The extra zeroed byte ends a name that fills its whole field. n must not exceed
	// MESH_FILE_NAME_SIZE, and a name too long for out is cut.
	char buf[MESH_FILE_NAME_SIZE + 1] = {};
	file_read(f, buf, n);
	std::snprintf(out, size_t(out_size), "%s", buf);
}

// A failed or out-of-range position counts as nothing left, so size checks against this result
// refuse the data.
int bytes_left(FileHandle *f, const MeshLoadContext *c)
{
	const int at = file_tell(f);
	return at < 0 || at > c->file_size ? 0 : c->file_size - at;
}

// Points the batches into the block and checks that everything they describe
// lies inside it and indexes only what exists.
bool place_arrays(MeshDetailLevel *level)
{
	// The block starts with the batch records, followed by each batch's arrays in a fixed order
	// and then the dummies. The cursor at is an offset from a 16-byte aligned start and is rounded
	// after each array, so every array begins aligned. With 5 vertices and a position size of 60,
	// positions take 60 bytes and the normals start 64 bytes further on.
	uint8_t *const data = level->data;
	const int64_t size = level->data_size;
	int64_t at = round16(int64_t(MESH_BATCH_RECORD_SIZE) * level->batch_count);
	bool ok = true;
	auto take = [&](int64_t bytes) -> uint8_t * {
		// The bound uses the unrounded length, so the last array may end exactly at the end of the
		// block without padding.
		if (bytes < 0 || at + bytes > size) {
			ok = false;
			return nullptr;
		}
		uint8_t *p = data + at;
		at += round16(bytes);
		return p;
	};
	for (int i = 0; i < level->batch_count && ok; i++) {
		MeshBatch &b = level->batches[i];
		// The stored sizes may exceed what the counts need but never fall short. They are read as
		// 16-bit values, so 12 bytes a position limits a batch to 5461 vertices (65532 bytes).
		const int v = b.vertex_count, t = b.triangle_count;
		if (b.position_size < 12 * v || b.uv_size < 8 * v || b.triangle_size < 8 * t ||
		    b.duplicate_size < 2 * v || (b.weight_size != 0 && b.weight_size < 8 * v))
			return false;
		// The order of these calls is the file layout: moving or skipping one would shift every
		// later array. Normals reuse the position size, while planes, weights and the morph map
		// take space only when present.
		b.positions = reinterpret_cast<Vector3 *>(take(b.position_size));
		b.normals = reinterpret_cast<Vector3 *>(take(b.position_size));
		b.uvs = reinterpret_cast<float *>(take(b.uv_size));
		b.triangles = reinterpret_cast<MeshTriangle *>(take(b.triangle_size));
		if (level->flags & MESH_LEVEL_PLANES)
			b.planes = reinterpret_cast<MeshStoredPlane *>(take(int64_t(16) * t));
		b.duplicates = reinterpret_cast<int16_t *>(take(b.duplicate_size));
		if (b.weight_size)
			b.weights = reinterpret_cast<MeshVertexWeights *>(take(b.weight_size));
		if (level->flags & MESH_LEVEL_MORPH_MAP)
			b.morph_map = reinterpret_cast<int16_t *>(take(int64_t(2) * level->morph_vertex_count));
		if (!ok)
			return false;
		// The texture number sits inside the raw batch record, so it is copied out bytewise. The
		// caller has already made sure that all the records fit in the block.
		int32_t texture;
		std::memcpy(&texture, data + MESH_BATCH_RECORD_SIZE * i + MESH_BATCH_RECORD_TEXTURE, 4);
		b.texture = texture;
		// Triangles are checked here once, so later code can index the vertex arrays without
		// testing each corner.
		for (int k = 0; k < t; k++)
			for (uint16_t index : b.triangles[k].v)
				if (index >= v)
					return false;
		// A duplicate entry may name its own vertex or an earlier one, never a later one; entry 4
		// may hold 0 to 4.
		for (int k = 0; k < v; k++)
			if (b.duplicates[k] < 0 || b.duplicates[k] > k)
				return false;
		// Only the upper bound is checked, so negative map entries pass.
		if (b.morph_map)
			for (int k = 0; k < level->morph_vertex_count; k++)
				if (b.morph_map[k] >= v)
					return false;
	}
	if (!ok)
		return false;
	if (level->dummy_count) {
		at = round16(at);
		level->dummies = reinterpret_cast<MeshDummy *>(take(int64_t(MESH_DUMMY_SIZE) * level->dummy_count));
		if (!ok)
			return false;
		// The names are used in place in the block, so each must be ended before a look-up
		// compares it.
		for (int i = 0; i < level->dummy_count; i++)
			level->dummies[i].name[MESH_NAME_SIZE - 1] = 0;
	}
	return true;
}

// On failure whatever was allocated stays attached to the level, and mesh_free_detail_level
// releases it later.
bool read_detail_level(FileHandle *f, MeshLoadContext *c, MeshDetailLevel *level)
{
	level->flags = file_read_uint(f, 0, 0);
	level->morph_vertex_count = file_read_int(f, 0, 0);
	// The batch count and the batch header words are kept unsigned.
	const int batches = file_read_u16(f, 0, 0);
	// The size is held against the bytes left in the file before allocating, so a bad header
	// cannot request a huge block. The batch records must fit too, since place_arrays starts its
	// cursor behind them.
	level->data_size = file_read_int(f, 0, 0);
	if (file_error(f) || level->morph_vertex_count < 0 || level->data_size < 0 ||
	    level->data_size > bytes_left(f, c) || int64_t(MESH_BATCH_RECORD_SIZE) * batches > level->data_size)
		return false;
	level->data = new_block(level->data_size);
	if (!level->data || file_read(f, level->data, level->data_size) != level->data_size)
		return false;
	// The batch headers come after the data block in the file, so the arrays can be placed only
	// once both have been read.
	level->extra = file_read_int(f, 0, 0);
	level->batch_count = uint16_t(batches);
	level->batches = new MeshBatch[batches > 0 ? batches : 1];
	for (int i = 0; i < batches; i++) {
		MeshBatch &b = level->batches[i];
		b.vertex_count = file_read_u16(f, 0, 0);
		b.triangle_count = file_read_u16(f, 0, 0);
		b.position_size = file_read_u16(f, 0, 0);
		b.triangle_size = file_read_u16(f, 0, 0);
		b.duplicate_size = file_read_u16(f, 0, 0);
		b.weight_size = file_read_u16(f, 0, 0);
		b.uv_size = file_read_u16(f, 0, 0);
		b.render_mode.word = file_read_uint(f, 0, 0);
		// A batch is drawn in one go into the shared buffers, with room kept for
		// clipping: one that could not fit would overrun them.
		if (b.vertex_count > MESH_MAX_BATCH_VERTICES || 3 * int(b.triangle_count) > MESH_MAX_BATCH_INDICES)
			return false;
	}
	level->dummy_count = file_read_int(f, 0, 0);
	const int textures = file_read_int(f, 0, 0);
	if (file_error(f) || level->dummy_count < 0 || textures < 0 || textures > MESH_MAX_TEXTURES)
		return false;
	// The count was held to MESH_MAX_TEXTURES above because names and materials go into arrays of
	// fixed size.
	level->texture_count = textures;
	for (int i = 0; i < textures; i++) {
		level->texture_materials[i] = file_read_s8(f, 0, 0);
		char name[LEVEL_TEXTURE_NAME_SIZE];
		file_read_cstring(f, name, LEVEL_TEXTURE_NAME_SIZE, 0, "");
		if (file_error(f))
			return false;
		level->textures[i] = bm_load(name, -1, 1);
	}
	return place_arrays(level);
}

void read_material(FileHandle *f, const char *submesh_name, MeshMaterial *m)
{
	// One byte more than the 32 read, and zeroed, so a texture name filling its field still ends.
	char texture[33] = {}, second[33] = {};
	float self_illum = 0.0f;
	file_read(f, texture, 32);
	file_read(f, &self_illum, 4);
	for (float &v : m->values)
		v = file_read_float(f, 0, 0.0f);
	file_read(f, second, 32);
	const uint32_t file_flags = file_read_uint(f, 0, 0);
	// Leaves the material unfilled; mesh_read_submesh tests the file error after each call and
	// abandons the load.
	if (file_error(f))
		return;
	if (!texture[0]) {
		char text[160];
		std::snprintf(text, sizeof text, "Material has no texture.  Mesh is %s\n", submesh_name);
		console_fatal_error(__FILE__, __LINE__, text);
	}
	m->type = MESH_MATERIAL_ONE_LAYER;
	std::snprintf(m->layers[0].name, sizeof m->layers[0].name, "%s", texture);
	m->layers[0].bitmap = bm_load(texture, -1, 1);
	// This assignment starts the flags afresh, so it must come before the alpha and static bits
	// are added. It marks the one-entry key array allocated next as belonging to this material.
	m->flags = MESH_MATERIAL_OWNS_KEYS;
	m->self_illum.keys = new float[1]{self_illum};
	m->self_illum.count = 1;
	std::snprintf(m->second_map_name, sizeof m->second_map_name, "%s", second);
	m->second_map = second[0] ? bm_load(second, -1, 1) : -1;
	// Alpha is set either by the bitmap itself or by bit 1 of the file flags; that same bit also
	// sets option to 1.
	if (bm_has_alpha(m->layers[0].bitmap) || (file_flags & 2))
		m->flags |= MESH_MATERIAL_ALPHA;
	m->option = (file_flags & 2) ? 1 : 0;
	if (file_flags & 1)
		m->flags |= MESH_MATERIAL_STATIC_FLAG0;
}

} // namespace

// Frees the mesh but leaves the pool alone, so a pooled mesh must go through mesh_unload or have
// its slot cleared by the caller. Submeshes only point into the shared material array, which is
// therefore deleted once, here.
void mesh_free(StaticMesh *mesh)
{
	if (!mesh)
		return;
	for (int i = 0; i < mesh->submesh_count; i++)
		mesh_free_submesh(&mesh->submeshes[i]);
	delete[] mesh->submeshes;
	delete[] mesh->entries;
	delete[] mesh->dummies;
	delete[] mesh->prop_points;
	delete[] mesh->materials;
	delete mesh;
}

// Also fills the load context, which the later readers rely on for the file size and for handing
// out materials. The caller names the magic it expects, and nothing is allocated until all counts
// have passed.
bool mesh_read_header(FileHandle *f, StaticMesh *mesh, MeshLoadContext *c, uint32_t magic)
{
	c->file_size = file_size(f, nullptr, 0);
	c->file_name = mesh->name;
	if (file_read_uint(f, 0, 0) != magic)
		return false;
	mesh->flags = 0;
	mesh->version = file_read_int(f, 0, 0);
	int submeshes = file_read_int(f, 0, 0);
	// These values are read only to move past them; the counts that follow depend on the position.
	for (int i = 0; i < 3; i++)
		file_read_int(f, 0, 0);
	int materials = file_read_int(f, 0, 0);
	file_read_int(f, 0, 0);
	int dummies = file_read_int(f, 0, 0);
	int props = file_read_int(f, 0, 0);
	file_set_version(f, mesh->version);
	// Negative counts become 0. The checks below divide the file size instead of multiplying the
	// count, so a huge count cannot overflow its way past them.
	submeshes = submeshes > 0 ? submeshes : 0;
	materials = materials > 0 ? materials : 0;
	dummies = dummies > 0 ? dummies : 0;
	props = props > 0 ? props : 0;
	// Every count but the reserved dummies stands for records in the file.
	if (file_error(f) || submeshes > c->file_size / MIN_SUBMESH_BYTES ||
	    materials > c->file_size / MESH_MATERIAL_RECORD_SIZE || props > c->file_size / MESH_PROP_POINT_SIZE ||
	    dummies > MAX_RESERVED_DUMMIES)
		return false;
	mesh->submesh_count = submeshes;
	mesh->submeshes = submeshes ? new Submesh[submeshes] : nullptr;
	mesh->entries = submeshes ? new SubmeshEntry[submeshes] : nullptr;
	mesh->dummy_count = dummies;
	// Empty names and identity orientations: look-ups over them find nothing.
	mesh->dummies = dummies ? new MeshDummy[dummies]() : nullptr;
	mesh->prop_point_count = props;
	mesh->prop_points = props ? new MeshPropPoint[props]() : nullptr;
	mesh->material_count = materials;
	mesh->materials = materials ? new MeshMaterial[materials] : nullptr;
	// The context hands out slices of this array in file order, one run per submesh.
	c->materials = mesh->materials;
	c->material_count = materials;
	return true;
}

int mesh_bytes_left(FileHandle *f, const MeshLoadContext *c)
{
	return bytes_left(f, c);
}

namespace {

// Lets mesh_load drop a half-read mesh with everything attached to it on a failed read.
struct MeshDeleter {
	void operator()(StaticMesh *m) const { mesh_free(m); }
};

// 0, or -1 for a file that is missing or not a well-formed static mesh.
int mesh_read_file(StaticMesh *mesh, const char *name)
{
	FileHandle f;
	if (file_open(&f, name, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) != 0)
		return -1;
	std::snprintf(mesh->name, sizeof mesh->name, "%s", name);
	MeshLoadContext c;
	if (!mesh_read_header(&f, mesh, &c, MESH_MAGIC_STATIC)) {
		file_close(&f);
		return -1;
	}
	bool ok = true;
	while (ok) {
		const uint32_t id = file_read_uint(&f, 0, 0);
		const int size = file_read_int(&f, 0, 0);
		if (file_error(&f)) {
			ok = false;
			break;
		}
		// The loop succeeds only by reaching the end chunk; a read error before it fails the load.
		if (id == MESH_CHUNK_END)
			break;
		switch (id) {
		case MESH_CHUNK_SUBMESH: {
			// Testing k first keeps a file with more submesh chunks than its header announced from
			// writing past the arrays. The chunk's size is not used here: the submesh reader
			// consumes exactly what it parses.
			const int k = mesh->submeshes_read;
			ok = k < mesh->submesh_count &&
			     mesh_read_submesh_entry(&f, &c, &mesh->entries[k], &mesh->submeshes[k]);
			mesh->submeshes_read = k + 1;
			break;
		}
		case MESH_CHUNK_PROP_POINT:
			ok = mesh->prop_points_read < mesh->prop_point_count &&
			     mesh_read_prop_point(&f, &mesh->prop_points[mesh->prop_points_read++]);
			break;
		case MESH_CHUNK_DUMMIES:
			// Only the header: what follows is read as chunks.
			break;
		default:
			// Unknown chunks are stepped over by their size, counted from the current position. A
			// negative size would move backwards and could loop, so it is refused.
			ok = size >= 0 && size <= bytes_left(&f, &c) && file_seek(&f, size, 1) == 0;
			break;
		}
	}
	// The file is closed on failure too, and a failed close also fails the load.
	const int closed = file_close(&f);
	if (!ok || closed != 0)
		return -1;
	// Submeshes the header reserved but no chunk filled are not kept.
	if (mesh->submeshes_read < mesh->submesh_count)
		mesh->submesh_count = mesh->submeshes_read;
	return 0;
}

} // namespace

bool mesh_read_prop_point(FileHandle *f, MeshPropPoint *point)
{
	if (file_read(f, point, MESH_PROP_POINT_SIZE) != MESH_PROP_POINT_SIZE)
		return false;
	// The record is read straight into the struct, so its name may arrive without a terminator.
	point->name[MESH_FILE_NAME_SIZE - 1] = 0;
	return true;
}

bool mesh_read_detail_list(FileHandle *f, MeshLoadContext *c, MeshDetailList **out)
{
	// The list is handed to the submesh before anything is read, so a failure further on still
	// leaves it where mesh_free finds it.
	MeshDetailList *list = new MeshDetailList;
	*out = list;
	// The level count is limited before the loops because distances and levels go into fixed
	// arrays.
	const int format = file_read_int(f, 0, 0);
	const int levels = file_read_int(f, 0, 0);
	if (file_error(f) || format < MESH_MIN_SUBMESH_FORMAT || levels < 0 || levels > MESH_MAX_DETAIL_LEVELS)
		return false;
	for (int i = 0; i < levels; i++)
		list->switch_distances[i] = file_read_float(f, 0, 0.0f);
	file_read_vector(f, &list->sphere_centre, 0, vec_zero);
	list->sphere_radius = file_read_float(f, 0, 0.0f);
	file_read_vector(f, &list->box_min, 0, vec_zero);
	file_read_vector(f, &list->box_max, 0, vec_zero);
	for (int i = 0; i < levels; i++) {
		MeshDetailLevel *level = new MeshDetailLevel;
		list->levels[i] = level;
		// Counted before the level is read, so that a level failing halfway is still freed with
		// the list.
		list->level_count = i + 1;
		if (!read_detail_level(f, c, level))
			return false;
	}
	return file_error(f) == 0;
}

bool mesh_read_submesh(FileHandle *f, MeshLoadContext *c, Submesh *s)
{
	read_name(f, s->name, sizeof s->name, MESH_FILE_NAME_SIZE);
	read_name(f, s->parent_name, sizeof s->parent_name, MESH_FILE_NAME_SIZE);
	if (!mesh_read_detail_list(f, c, &s->detail))
		return false;
	// The submesh may claim only what earlier ones left: with 5 materials in the header and 3
	// used, a count of 3 fails the load.
	const int m = file_read_int(f, 0, 0);
	if (file_error(f) || m < 0 || m > c->material_count - c->materials_used)
		return false;
	if (m > 0) {
		s->materials = c->materials + c->materials_used;
		s->material_count = m;
	} else {
		// Said nowhere: such a submesh simply draws without materials.
		char text[200];
		std::snprintf(text, sizeof text, "Mesh \"%s\" in \"%s\" has no material.\n", s->name, c->file_name);
	}
	c->materials_used += m;
	for (int i = 0; i < m; i++) {
		read_material(f, s->name, &s->materials[i]);
		if (file_error(f))
			return false;
	}
	return true;
}

// The submesh's own name takes slot 0 and the k names from the file take slots 1 to k, while their
// distances start at 0. With k = 2 there are names 0 to 2 and distances 0 and 1 from the file, and
// distance 2 is MESH_FAR to close the list.
bool mesh_read_submesh_entry(FileHandle *f, MeshLoadContext *c, SubmeshEntry *entry, Submesh *submesh)
{
	entry->submesh = submesh;
	if (!mesh_read_submesh(f, c, submesh))
		return false;
	const int k = file_read_int(f, 0, 0);
	if (file_error(f) || k < 0 || k > MESH_MAX_SWITCH_NAMES)
		return false;
	for (int i = 0; i < k; i++) {
		read_name(f, entry->names[i + 1], MESH_FILE_NAME_SIZE, MESH_FILE_NAME_SIZE);
		entry->switch_distances[i] = file_read_float(f, 0, 0.0f);
	}
	entry->switch_distances[k] = MESH_FAR;
	entry->switch_count = k;
	std::strncpy(entry->names[0], submesh->name, MESH_FILE_NAME_SIZE - 1);
	// strncpy writes no terminator when the name fills the limit.
	entry->names[0][MESH_FILE_NAME_SIZE - 1] = 0;
	return file_error(f) == 0;
}

void mesh_free_detail_level(MeshDetailLevel *level)
{
	if (!level)
		return;
	// The level is only moved to kept_levels, block and batches intact, so pointers to it stay
	// valid after its mesh is gone.
	if (level->flags & MESH_LEVEL_KEEP) {
		kept_levels.push_back(level);
		return;
	}
	delete_block(level->data);
	delete[] level->batches;
	delete level;
}

// Frees the detail list but not the materials, which belong to the mesh. Clearing the pointer
// makes a second call do nothing.
void mesh_free_submesh(Submesh *s)
{
	if (!s->detail)
		return;
	for (int i = 0; i < s->detail->level_count; i++)
		mesh_free_detail_level(s->detail->levels[i]);
	delete s->detail;
	s->detail = nullptr;
}

// Returns the pooled mesh when the name is already loaded, otherwise reads the file and adds it.
// Null means an empty or overlong name, a full pool or a failed read; failures are not remembered,
// so the next call tries again.
StaticMesh *mesh_load(const char *name, int, int)
{
	if (!name || !name[0])
		return nullptr;
	char file_name[MESH_NAME_SIZE];
	// Whatever follows the last dot is replaced, so "crate.abc" and "crate" both become
	// "crate.k3m" and share one mesh. The length test leaves room for the four extension
	// characters and the terminator.
	const char *dot = std::strrchr(name, '.');
	const size_t base = dot ? size_t(dot - name) : std::strlen(name);
	if (base + 4 >= sizeof file_name)
		return nullptr;
	std::memcpy(file_name, name, base);
	std::memcpy(file_name + base, ".k3m", 5);
	// Searched before the pool limit is tested, so a loaded mesh is still found when the pool is
	// full.
	for (int i = 0; i < pool_count; i++)
		if (cstr_equal_nocase(pool[i]->name, file_name))
			return pool[i];
	if (pool_count >= MESH_MAX_MESHES)
		return nullptr;
	std::unique_ptr<StaticMesh, MeshDeleter> mesh(new StaticMesh);
	if (mesh_read_file(mesh.get(), file_name) != 0)
		return nullptr;
	// Ownership passes to the pool only after the whole file has been read, so look-ups never meet
	// a partial mesh.
	pool[pool_count++] = mesh.get();
	return mesh.release();
}

// A pointer that is not in the pool is ignored, not freed. Later entries move down one place,
// which changes their indices for mesh_pool_get.
void mesh_unload(StaticMesh *mesh)
{
	for (int i = 0; i < pool_count; i++) {
		if (pool[i] != mesh)
			continue;
		mesh_free(mesh);
		for (int k = i + 1; k < pool_count; k++)
			pool[k - 1] = pool[k];
		pool[--pool_count] = nullptr;
		return;
	}
}

void mesh_unload_all()
{
	// The meshes must go first: freeing them can add more levels to kept_levels, which the second
	// loop then releases.
	for (int i = 0; i < pool_count; i++) {
		mesh_free(pool[i]);
		pool[i] = nullptr;
	}
	pool_count = 0;
	for (MeshDetailLevel *level : kept_levels) {
		delete_block(level->data);
		delete[] level->batches;
		delete level;
	}
	kept_levels.clear();
}

// Compares the name as given, without mesh_load's change of extension, so it has to include
// ".k3m"; case does not matter.
int mesh_is_loaded(const char *name)
{
	if (!name)
		return 0;
	for (int i = 0; i < pool_count; i++)
		if (cstr_equal_nocase(pool[i]->name, name))
			return 1;
	return 0;
}

int mesh_pool_count()
{
	return pool_count;
}

StaticMesh *mesh_pool_get(int index)
{
	return index >= 0 && index < pool_count ? pool[index] : nullptr;
}

void mesh_mark_all_resident()
{
	for (int i = 0; i < pool_count; i++)
		pool[i]->flags |= MESH_RESIDENT;
}

void mesh_mark_resident(StaticMesh *mesh)
{
	if (mesh)
		mesh->flags |= MESH_RESIDENT;
}

void mesh_free_nonresident()
{
	// Packs the survivors in place; kept never passes i, so no unvisited entry is overwritten.
	// With A resident, B not and C resident, B is freed, C moves to slot 1, slot 2 becomes null
	// and the count is 2.
	int kept = 0;
	for (int i = 0; i < pool_count; i++) {
		if (pool[i]->flags & MESH_RESIDENT)
			pool[kept++] = pool[i];
		else
			mesh_free(pool[i]);
	}
	for (int i = kept; i < pool_count; i++)
		pool[i] = nullptr;
	pool_count = kept;
}

// Takes the plain average of the submesh sphere centres, then the radius that reaches round the
// farthest sphere. Centres at x = 0 and 10 with radii 1 and 2 give centre 5 and reaches 6 and 7,
// so the radius is 7. Without any detail list the result is the origin and radius 0; mesh must not
// be null.
void mesh_get_bounding_sphere(const StaticMesh *mesh, Vector3 *centre, float *radius)
{
	Vector3 c{0.0f, 0.0f, 0.0f};
	int n = 0;
	for (int i = 0; i < mesh->submesh_count; i++) {
		if (const MeshDetailList *d = mesh->submeshes[i].detail) {
			c = c + d->sphere_centre;
			n++;
		}
	}
	if (n)
		c = c * (1.0f / float(n));
	float r = 0.0f;
	for (int i = 0; i < mesh->submesh_count; i++) {
		if (const MeshDetailList *d = mesh->submeshes[i].detail) {
			const float reach = (d->sphere_centre - c).length() + d->sphere_radius;
			if (reach > r)
				r = reach;
		}
	}
	*centre = c;
	*radius = r;
}

void mesh_get_bounding_box(const StaticMesh *mesh, Vector3 *min, Vector3 *max)
{
	// Starts inside out so that the first box replaces both corners. A mesh without detail lists
	// returns it that way, with min above max.
	Vector3 lo{MESH_FAR, MESH_FAR, MESH_FAR}, hi{-MESH_FAR, -MESH_FAR, -MESH_FAR};
	for (int i = 0; i < mesh->submesh_count; i++) {
		const MeshDetailList *d = mesh->submeshes[i].detail;
		if (!d)
			continue;
		lo.x = std::min(lo.x, d->box_min.x);
		lo.y = std::min(lo.y, d->box_min.y);
		lo.z = std::min(lo.z, d->box_min.z);
		hi.x = std::max(hi.x, d->box_max.x);
		hi.y = std::max(hi.y, d->box_max.y);
		hi.z = std::max(hi.z, d->box_max.z);
	}
	*min = lo;
	*max = hi;
}

namespace {

// Dummies are looked up in the first level of the first submesh only, not in the mesh's own
// reserved array.
const MeshDetailLevel *first_level(const StaticMesh *mesh)
{
	if (!mesh || mesh->submesh_count <= 0 || !mesh->submeshes[0].detail ||
	    mesh->submeshes[0].detail->level_count <= 0)
		return nullptr;
	return mesh->submeshes[0].detail->levels[0];
}

} // namespace

// Matches by prefix, unlike mesh_detail_find_dummy, which wants the whole name; the first match in
// file order wins. The index suits mesh_get_dummy, which reads the same level.
int mesh_find_dummy(const StaticMesh *mesh, const char *name)
{
	const MeshDetailLevel *level = first_level(mesh);
	if (!name || !level)
		return -1;
	for (int i = 0; i < level->dummy_count; i++)
		if (has_prefix(level->dummies[i].name, name))
			return i;
	return -1;
}

bool mesh_get_dummy(const StaticMesh *mesh, int index, Vector3 *pos, Matrix3 *orient)
{
	if (!mesh || mesh->submesh_count <= 0)
		return false;
	return mesh_detail_get_dummy(first_level(mesh), index, pos, orient);
}

int mesh_detail_find_dummy(const MeshDetailLevel *level, const char *name)
{
	if (!level || !name)
		return -1;
	for (int i = 0; i < level->dummy_count; i++)
		if (cstr_equal_nocase(level->dummies[i].name, name))
			return i;
	return -1;
}

// Either output may be null when it is not wanted, and both are left untouched when the result is
// false.
bool mesh_detail_get_dummy(const MeshDetailLevel *level, int index, Vector3 *pos, Matrix3 *orient)
{
	if (!level || index < 0 || index >= level->dummy_count)
		return false;
	const MeshDummy &d = level->dummies[index];
	if (pos)
		*pos = d.pos;
	if (orient)
		d.orient.to_matrix(orient);
	return true;
}

// Gives the first prop point whose name begins with the text, so a short text can match several
// and the file order decides.
int mesh_find_prop_point(const StaticMesh *mesh, const char *name)
{
	if (!mesh || !name)
		return -1;
	for (int i = 0; i < mesh->prop_point_count; i++)
		if (has_prefix(mesh->prop_points[i].name, name))
			return i;
	return -1;
}

// Sorts in place by insertion over shrinking gaps; 10 records use gaps 5, 2 and 1. Each inner pass
// moves j down by the gap, so it ends whatever the comparison answers. Counts of 0 and 1 give no
// gap and change nothing.
void mesh_sort_shell(MeshSortRecord *records, int count, bool tolerant)
{
	for (int gap = count / 2; gap > 0; gap /= 2)
		for (int i = gap; i < count; i++)
			for (int j = i - gap; j >= 0 && mesh_sort_compare(records[j], records[j + gap], tolerant); j -= gap)
				std::swap(records[j], records[j + gap]);
}
