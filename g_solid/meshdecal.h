#pragma once
// Decals on meshes: a small textured patch glued onto a mesh. The triangles of
// the mesh's finest detail level that lie in a decal box are clipped to the box
// and given texture coordinates across its width and height. The pieces are
// kept in the mesh's own frame, so they follow the mesh wherever it is drawn
// (not its pose: a character's stored skin positions are used).
//
// Decals, polygons and vertices come from fixed pools threaded as rings;
// making and freeing a decal allocates nothing.
#include "ksdk/gr/grmode.h"
#include "ksdk/math/matrix.h"
#include "ksdk/math/vector.h"

struct KMesh;

constexpr int MESHDECAL_MAX_DECALS = 50;
constexpr int MESHDECAL_MAX_POLYS = 150;
constexpr int MESHDECAL_MAX_VERTS = 500;

// Kind bits of a request.
constexpr int MESHDECAL_BACK_FACING = 1 << 0;  // triangles facing away from the front
constexpr int MESHDECAL_FRONT_FACING = 1 << 1; // triangles facing the front
constexpr int MESHDECAL_MATERIAL = 1 << 2;     // only triangles drawn with the given bitmap

// A request, filled by the caller.
struct MeshDecalInfo {
	KMesh *mesh = nullptr;
	int bitmap = -1;
	// Half the width and height of the box.
	float half_size = 0.0f;
	// The centre of the box's front face and a point on its back face, in the
	// mesh's frame.
	Vector3 position = {0, 0, 0};
	Vector3 back_point = {0, 0, 0};
	// Right, up and forward rows: the box's width, height and depth axes.
	Matrix3 orientation = mat_identity;
	int kind = MESHDECAL_FRONT_FACING;
	// The bitmap MESHDECAL_MATERIAL asks for.
	int material = -1;
};

struct MeshDecalVertex {
	Vector3 pos; // mesh frame
	float u = 0.0f, v = 0.0f;
	MeshDecalVertex *next = nullptr, *prev = nullptr;
};

struct MeshDecalPoly {
	MeshDecalPoly *next = nullptr, *prev = nullptr;
	// Ring of its vertices, or none.
	MeshDecalVertex *verts = nullptr;
};

struct MeshDecal {
	int bitmap = -1;
	// Ring of its polygons, or none.
	MeshDecalPoly *polys = nullptr;
	MeshDecal *next = nullptr, *prev = nullptr;
};

// At start-up: every record free, no decal in use.
void meshdecal_init();
// Glues a decal onto the request's mesh: none when no decal is free or no
// triangle gave a polygon (the pools are then as they were).
MeshDecal *meshdecal_create(const MeshDecalInfo &info);
// Gives the decal, its polygons and their vertices back to the pools.
void meshdecal_free(MeshDecal *decal);
// Free records of each pool.
int meshdecal_free_decals();
int meshdecal_free_polys();
int meshdecal_free_verts();
// A decal's number (its place in the pool, -1 for none), and the decal in use
// with that number: none for a number out of range or a free record.
int meshdecal_handle(const MeshDecal *decal);
MeshDecal *meshdecal_from_handle(int handle);
// Draws the decal on its mesh placed at pos and orient, with the decal's
// bitmap, in the mode and colour given.
void meshdecal_render(const MeshDecal *decal, const Vector3 &pos, const Matrix3 &orient, GrMode mode,
		      const Color &color = Color(255, 255, 255, 255));
