#pragma once
// Static meshes and the mesh pool. A static mesh file holds submeshes, each with
// up to three detail levels; a detail level's geometry is one block of the file
// (batch records, then the arrays of every batch) read whole and used in place:
// the reader only checks it and points the batches into it. Every file is read
// once and shared by name. The submesh and prop point readers also serve the
// character mesh files.
#include <cstdint>

#include "ksdk/geom/mesh_material.h"
#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/quaternion.h"
#include "ksdk/math/vector.h"

struct FileHandle;

constexpr int MESH_MAX_MESHES = 500;
constexpr int MESH_NAME_SIZE = 68;
constexpr int MESH_SUBMESH_NAME_SIZE = 65;
// Names as the files store them.
constexpr int MESH_FILE_NAME_SIZE = 24;
constexpr int MESH_MAX_DETAIL_LEVELS = 3;
constexpr int MESH_MAX_TEXTURES = 7;
// The largest batch drawing can take: the shared buffers (6000 vertices, 10000
// indices) less the 768 kept for clipped triangles.
constexpr int MESH_MAX_BATCH_VERTICES = 6000 - 768;
constexpr int MESH_MAX_BATCH_INDICES = 10000 - 768;
constexpr int MESH_MAX_SWITCH_NAMES = 2;
// The lowest submesh format the reader takes.
constexpr int MESH_MIN_SUBMESH_FORMAT = 7;
// Bytes of one stored batch record at the start of a detail level's block, and
// where its texture index sits.
constexpr int MESH_BATCH_RECORD_SIZE = 56;
constexpr int MESH_BATCH_RECORD_TEXTURE = 32;
constexpr int MESH_DUMMY_SIZE = 100;
constexpr int MESH_PROP_POINT_SIZE = 44;
constexpr int MESH_MATERIAL_RECORD_SIZE = 84;
constexpr float MESH_FAR = 3.4028235e38f;

// Chunk ids.
constexpr uint32_t MESH_MAGIC_STATIC = 0x42433344;    // "BC3D"
constexpr uint32_t MESH_MAGIC_CHARACTER = 0x4243434D; // "BCCM"
constexpr uint32_t MESH_MAGIC_EFFECT = 0x42434658;    // "BCFX"
constexpr uint32_t MESH_CHUNK_END = 0;
constexpr uint32_t MESH_CHUNK_SUBMESH = 0x5355424D;    // "SUBM"
constexpr uint32_t MESH_CHUNK_PROP_POINT = 0x43535048; // "CSPH"
constexpr uint32_t MESH_CHUNK_DUMMIES = 0x44554D42;    // "DUMB"

// Mesh flags.
constexpr uint32_t MESH_RESIDENT = 1u << 0;

// Detail level flags.
constexpr uint32_t MESH_LEVEL_MORPH_MAP = 1u << 0;
constexpr uint32_t MESH_LEVEL_KEEP = 1u << 3; // block and level stay when the mesh goes
constexpr uint32_t MESH_LEVEL_PLANES = 1u << 5;

// Triangle flags.
constexpr uint16_t MESH_TRIANGLE_TWO_SIDED = 1u << 5;

struct MeshTriangle {
	uint16_t v[3];
	uint16_t flags;
};
static_assert(sizeof(MeshTriangle) == 8);

// Up to four bone weights of a skinned vertex: weight w counts w / 256, and a
// weight of 0 ends the list.
struct MeshVertexWeights {
	uint8_t weight[4];
	uint8_t bone[4];
};
static_assert(sizeof(MeshVertexWeights) == 8);

struct MeshStoredPlane {
	Vector3 normal;
	float d;
};
static_assert(sizeof(MeshStoredPlane) == 16);

struct MeshDummy {
	char name[MESH_NAME_SIZE];
	Quaternion orient;
	Vector3 pos;
	int parent; // a node index (character skins)
};
static_assert(sizeof(MeshDummy) == MESH_DUMMY_SIZE);

struct MeshPropPoint {
	char name[MESH_FILE_NAME_SIZE];
	int parent; // a bone index (character meshes)
	Vector3 pos;
	float radius;
};
static_assert(sizeof(MeshPropPoint) == MESH_PROP_POINT_SIZE);

// One drawing batch; every array lies inside its level's block.
struct MeshBatch {
	GrMode render_mode;
	Vector3 *positions = nullptr;
	Vector3 *normals = nullptr;
	float *uvs = nullptr; // u, v per vertex
	MeshStoredPlane *planes = nullptr; // one per triangle, with MESH_LEVEL_PLANES
	MeshTriangle *triangles = nullptr;
	// 0: a vertex of its own; d > 0: shares position and lighting with vertex i - d.
	int16_t *duplicates = nullptr;
	MeshVertexWeights *weights = nullptr; // null when the weight size is 0
	// Index into the level's textures (or a drawing call's override list);
	// negative: not drawn.
	int texture = -1;
	// The level's morph vertex count of entries, with MESH_LEVEL_MORPH_MAP: the
	// batch's vertex for each morph vertex of the skin, negative for none.
	int16_t *morph_map = nullptr;
	uint16_t vertex_count = 0;
	uint16_t triangle_count = 0;
	uint16_t position_size = 0; // bytes; the normals take as many
	uint16_t triangle_size = 0;
	uint16_t uv_size = 0;
	uint16_t weight_size = 0;
	uint16_t duplicate_size = 0;
};

struct MeshDetailLevel {
	int data_size = 0;
	uint8_t *data = nullptr; // the block, 16-byte aligned
	MeshBatch *batches = nullptr;
	uint16_t batch_count = 0;
	MeshDummy *dummies = nullptr; // inside the block
	int dummy_count = 0;
	// Per texture, its material's index in the submesh's materials.
	int8_t texture_materials[8] = {};
	int textures[MESH_MAX_TEXTURES] = {-1, -1, -1, -1, -1, -1, -1};
	int texture_count = 0;
	uint32_t flags = 0;
	int morph_vertex_count = 0;
	int extra = 0;
};

struct MeshDetailList {
	int level_count = 0;
	MeshDetailLevel *levels[MESH_MAX_DETAIL_LEVELS] = {}; // 0 is the finest
	float switch_distances[MESH_MAX_DETAIL_LEVELS] = {};
	Vector3 sphere_centre{0.0f, 0.0f, 0.0f};
	float sphere_radius = 0.0f;
	Vector3 box_min{0.0f, 0.0f, 0.0f};
	Vector3 box_max{0.0f, 0.0f, 0.0f};
};

struct Submesh {
	char name[MESH_SUBMESH_NAME_SIZE] = "";
	char parent_name[MESH_SUBMESH_NAME_SIZE] = "";
	int material_count = 0;
	MeshMaterial *materials = nullptr; // a run of the mesh's materials
	MeshDetailList *detail = nullptr;  // owned
};

struct SubmeshEntry {
	int switch_count = 0;
	Submesh *submesh = nullptr;
	// Distance i is where name i + 1 takes over; the one after the last switch
	// name is MESH_FAR.
	float switch_distances[3] = {};
	char names[3][MESH_FILE_NAME_SIZE] = {}; // 0: the submesh's own name
};

struct StaticMesh {
	char name[MESH_NAME_SIZE] = "";
	int version = 0;
	int submesh_count = 0;
	Submesh *submeshes = nullptr;
	int submeshes_read = 0;
	SubmeshEntry *entries = nullptr;
	int dummy_count = 0;
	MeshDummy *dummies = nullptr;
	int prop_point_count = 0;
	MeshPropPoint *prop_points = nullptr;
	int prop_points_read = 0;
	int material_count = 0;
	MeshMaterial *materials = nullptr;
	uint32_t flags = 0;
};

// What one file read shares between its submeshes: the mesh's materials, handed
// out in runs, and the file's size, which bounds every count and block.
struct MeshLoadContext {
	MeshMaterial *materials = nullptr;
	int material_count = 0; // capacity
	int materials_used = 0;
	int file_size = 0;
	const char *file_name = "";
};

// The mesh of that name (any extension becomes .k3m), read on first use and
// pooled; null when the file is missing or malformed or the pool is full. The
// two further arguments are accepted and not used.
StaticMesh *mesh_load(const char *name, int flag = 0, int word = 0);
void mesh_unload(StaticMesh *mesh);
void mesh_unload_all();
// 1 when a pooled mesh has exactly this name (any case, no extension change).
int mesh_is_loaded(const char *name);
int mesh_pool_count();
StaticMesh *mesh_pool_get(int index);

// Level changes: meshes loaded before the end of start-up, or marked, stay; a
// level load frees the others.
void mesh_mark_all_resident();
void mesh_mark_resident(StaticMesh *mesh);
void mesh_free_nonresident();

void mesh_get_bounding_sphere(const StaticMesh *mesh, Vector3 *centre, float *radius);
void mesh_get_bounding_box(const StaticMesh *mesh, Vector3 *min, Vector3 *max);

// Dummies of the first submesh's finest level, by name prefix (any case); -1
// for none.
int mesh_find_dummy(const StaticMesh *mesh, const char *name);
bool mesh_get_dummy(const StaticMesh *mesh, int index, Vector3 *pos, Matrix3 *orient);
// The same on one detail level, by whole name.
int mesh_detail_find_dummy(const MeshDetailLevel *level, const char *name);
bool mesh_detail_get_dummy(const MeshDetailLevel *level, int index, Vector3 *pos, Matrix3 *orient);
// A prop point by name prefix (any case); -1 for none.
int mesh_find_prop_point(const StaticMesh *mesh, const char *name);

// The readers shared with the character mesh files. Each returns false for a
// malformed record; whatever it made is then reachable from its output and is
// freed with it.
bool mesh_read_submesh_entry(FileHandle *file, MeshLoadContext *context, SubmeshEntry *entry, Submesh *submesh);
bool mesh_read_submesh(FileHandle *file, MeshLoadContext *context, Submesh *submesh);
bool mesh_read_detail_list(FileHandle *file, MeshLoadContext *context, MeshDetailList **out);
bool mesh_read_prop_point(FileHandle *file, MeshPropPoint *point);
// Reads the 40-byte header of a mesh file whose magic must be magic, sets the
// file's version and reserves the mesh's records at the header's counts
// (refused when the counts could not fit the file).
bool mesh_read_header(FileHandle *file, StaticMesh *mesh, MeshLoadContext *context, uint32_t magic);
// Bytes of the file after the read position.
int mesh_bytes_left(FileHandle *file, const MeshLoadContext *context);
// Frees a mesh that is not in the pool (a character's skin) with all it holds.
void mesh_free(StaticMesh *mesh);
// Frees a submesh's detail list and levels (those flagged to stay excepted).
void mesh_free_submesh(Submesh *submesh);
void mesh_free_detail_level(MeshDetailLevel *level);

// Sort record: three float keys and one word that travels with the record (for
// the effect triangle sort, the triangle's index).
struct MeshSortRecord {
	float x, y, z;
	int32_t item;
};
static_assert(sizeof(MeshSortRecord) == 16);

// Sorts the records in place, largest x first (a Shell sort: gaps count/2, then
// halved). With tolerant set, a record also moves behind the next when its y or
// z is smaller by more than 0.003.
void mesh_sort_shell(MeshSortRecord *records, int count, bool tolerant);
