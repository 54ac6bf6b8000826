#pragma once
// Static meshes and the mesh pool. (Least form until meshes land; the sort of
// sort records is complete.)
#include <cstdint>

struct StaticMesh;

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
