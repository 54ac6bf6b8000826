/*
 * Reserves the storage of the four solid pools and puts typed functions over the untyped
 * SolidPool, so that callers get record pointers without casting. The pools are reached through
 * those functions alone, since the objects are local here. Between levels the free entries can be
 * sorted again by address.
 */
#include "g_solid/gpool.h"

#include <cstdio>
#include <vector>

#include "ksdk/os/console.h"

namespace {

// Raw bytes, so no record is constructed at start; the alignment of the block carries over to each
// entry because sizeof is a multiple of it.
alignas(GFace) unsigned char face_block[sizeof(GFace) * GSOLID_MAX_FACES];
alignas(GFaceVertex) unsigned char face_vertex_block[sizeof(GFaceVertex) * GSOLID_MAX_FACE_VERTICES];
alignas(GVertex) unsigned char vertex_block[sizeof(GVertex) * GSOLID_MAX_VERTICES];
alignas(GBBoxNode) unsigned char bbox_block[sizeof(GBBoxNode) * GSOLID_MAX_BBOX_NODES];

// Constant-initialised: the pools are usable before any other static constructor runs.
constinit SolidPool faces("g_face", face_block, sizeof(GFace), GSOLID_MAX_FACES);
constinit SolidPool face_vertices("g_face_vertex", face_vertex_block, sizeof(GFaceVertex), GSOLID_MAX_FACE_VERTICES);
constinit SolidPool vertices("g_vertex", vertex_block, sizeof(GVertex), GSOLID_MAX_VERTICES);
constinit SolidPool bboxes("g_bbox", bbox_block, sizeof(GBBoxNode), GSOLID_MAX_BBOX_NODES);

} // namespace

GFace *FacePool::alloc()
{
	return static_cast<GFace *>(faces.alloc());
}
void FacePool::free(GFace *face)
{
	faces.free(face);
}
GFaceVertex *FaceVertexPool::alloc()
{
	return static_cast<GFaceVertex *>(face_vertices.alloc());
}
void FaceVertexPool::free(GFaceVertex *fv)
{
	face_vertices.free(fv);
}
GVertex *VertexPool::alloc()
{
	return static_cast<GVertex *>(vertices.alloc());
}
void VertexPool::free(GVertex *v)
{
	vertices.free(v);
}
GBBoxNode *BBoxPool::alloc()
{
	return static_cast<GBBoxNode *>(bboxes.alloc());
}
void BBoxPool::free(GBBoxNode *node)
{
	bboxes.free(node);
}

SolidPool &face_pool()
{
	return faces;
}
SolidPool &face_vertex_pool()
{
	return face_vertices;
}
SolidPool &vertex_pool()
{
	return vertices;
}
SolidPool &bbox_pool()
{
	return bboxes;
}

int face_pool_num_free()
{
	return faces.num_free();
}
int face_vertex_pool_num_free()
{
	return face_vertices.num_free();
}
int vertex_pool_num_free()
{
	return vertices.num_free();
}
int bbox_pool_num_free()
{
	return bboxes.num_free();
}
int face_pool_peak_reset()
{
	return faces.peak_reset();
}
int face_vertex_pool_peak_reset()
{
	return face_vertices.peak_reset();
}
int vertex_pool_peak_reset()
{
	return vertices.peak_reset();
}
int bbox_pool_peak_reset()
{
	return bboxes.peak_reset();
}

void solid_pool_exhausted(const SolidPool &pool)
{
	// A longer message is cut to fit the buffer.
	char text[128];
	std::snprintf(text, sizeof text, "The level geometry pool \"%s\" is full (%d entries).", pool.name(),
		      pool.capacity());
	console_fatal_error(__FILE__, __LINE__, text);
}

void SolidPool::order_free()
{
	// Marks the free entries first, while their links are intact; entries in use are neither moved
	// nor written.
	std::vector<bool> is_free(size_t(untouched_), false);
	for (void *p = free_head_; p; p = *static_cast<void **>(p))
		is_free[size_t((static_cast<unsigned char *>(p) - block_) / entry_size_)] = true;
	// With 6 entries handed out and 2, 4 and 5 free, top drops to 4 and only 2 goes back on the
	// list; the next allocations give 2, 4, 5. The free and in-use counts stay true, as no entry
	// changes hands.
	int top = untouched_;
	while (top > 0 && is_free[size_t(top - 1)])
		top--;
	untouched_ = top;
	free_head_ = nullptr;
	// Pushing from the highest index down leaves the lowest address at the head.
	for (int i = top - 1; i >= 0; i--)
		if (is_free[size_t(i)]) {
			void *p = block_ + size_t(i) * size_t(entry_size_);
			*static_cast<void **>(p) = free_head_;
			free_head_ = p;
		}
}

void solid_pools_order_free()
{
	faces.order_free();
	face_vertices.order_free();
	vertices.order_free();
	bboxes.order_free();
}
