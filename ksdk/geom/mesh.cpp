#include "ksdk/geom/mesh.h"

#include <utility>

namespace {

constexpr float SORT_TOLERANCE = 0.003f;

// Whether record a goes behind record b.
bool mesh_sort_compare(const MeshSortRecord &a, const MeshSortRecord &b, bool tolerant)
{
	if (tolerant && (b.x - a.x > SORT_TOLERANCE || b.y - a.y > SORT_TOLERANCE || b.z - a.z > SORT_TOLERANCE))
		return true;
	return a.x < b.x;
}

} // namespace

void mesh_sort_shell(MeshSortRecord *records, int count, bool tolerant)
{
	for (int gap = count / 2; gap > 0; gap /= 2)
		for (int i = gap; i < count; i++)
			for (int j = i - gap; j >= 0 && mesh_sort_compare(records[j], records[j + gap], tolerant); j -= gap)
				std::swap(records[j], records[j + gap]);
}
