#pragma once
// Sweeps of a sphere, or rays when the radius is tiny, against the triangles of
// a static mesh, one of its submeshes, or a posed character's skin. Boxes are
// tested before triangles; static meshes use their coarsest detail level and
// stored triangle planes, characters are posed per query into a fixed scratch.
//
// Results are in the mesh's own space, the frame its drawing places the
// vertices in: the hit point lies at local start + fraction x local
// displacement.
#include <cstdint>

#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct StaticMesh;
struct MeshDetailList;
struct MeshTriangle;
struct CharacterInstance;

// Query flags.
constexpr uint32_t MESH_COLLIDE_FIRST_HIT = 1u << 0;
constexpr uint32_t MESH_COLLIDE_LOCAL = 1u << 1; // start and displacement are in mesh space
// Below this radius a static sweep is a ray; at or below the character one a
// character sweep is.
constexpr float MESH_COLLIDE_STATIC_RAY = 0.0001f;
constexpr float MESH_COLLIDE_CHARACTER_RAY = 0.025f;
// Static levels with this flag collide with their finest level.
constexpr uint32_t MESH_LEVEL_COLLIDE_FINE = 0x10;

struct MeshCollideQuery {
	Vector3 position{0, 0, 0};   // the mesh in the world
	Matrix3 orientation = mat_identity;
	Vector3 start{0, 0, 0};      // world, or mesh space with MESH_COLLIDE_LOCAL
	Vector3 displacement{0, 0, 0};
	float radius = 0.0f;
	uint32_t flags = 0;
	Vector3 local_start{0, 0, 0}, local_displacement{0, 0, 0};
};

struct MeshCollideResult {
	float fraction = 1.0f;
	Vector3 point{0, 0, 0};  // mesh space
	Vector3 normal{0, 0, 0}; // mesh space
	const MeshTriangle *face = nullptr; // the static triangle hit; none for characters
};

// With reset the result starts at fraction 1 and no face; without, an earlier
// result stands until something nearer is hit. Each returns true when some
// triangle improved the result.
//
// The whole mesh: the query is taken into mesh space once, written back with
// MESH_COLLIDE_LOCAL set, then every submesh in order.
bool mesh_collide_static(const StaticMesh *mesh, MeshCollideQuery *query, MeshCollideResult *result, bool reset);
bool mesh_collide_submesh(const StaticMesh *mesh, int submesh, MeshCollideQuery *query, MeshCollideResult *result,
			  bool reset);
// A character's skin (its detail list) posed as the instance stands now.
bool mesh_collide_character(const MeshDetailList *skin, CharacterInstance *inst, MeshCollideQuery *query,
			    MeshCollideResult *result, bool reset);
