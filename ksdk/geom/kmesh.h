#pragma once
// Mesh instances and the mesh library. (Least form until meshes land: no mesh
// loads, so every instance asked for is null.)

struct KMesh;
struct StaticMesh;
struct Vector3;
struct Matrix3;

// A new instance of the static, character or effect mesh in the named file, or
// null when the file cannot be loaded.
KMesh *kmesh_create_static(const char *filename, int options = 0);
KMesh *kmesh_create_character(const char *filename, int options = 0);
KMesh *kmesh_create_effect(const char *filename, int options = 0);
// Frees an instance made by a kmesh_create_ (null: nothing).
void kmesh_free(KMesh *mesh);
// Loads the mesh into the library without making an instance; a later instance
// of the same name shares it.
void kmesh_preload_static(const char *filename, int options = 0);
void kmesh_preload_character(const char *filename, int options = 0);
void kmesh_preload_effect(const char *filename, int options = 0);

// Marks every loaded static mesh, effect mesh and base character as not used by
// the current level; kmesh_free_unused then frees those still marked.
void kmesh_level_mark_unused();
void kmesh_free_unused();
// Frees every character instance, effect mesh and static mesh (an exit handler).
void kmesh_shutdown();

// Starts animation anim of the instance at the given weight.
void kmesh_play_anim_pub(KMesh *mesh, int anim, float weight, bool loop);
// Fills the current position and orientation of one node of the instance; both
// are left as they are when the instance has no such node.
void kmesh_get_node_transform_pub(KMesh *mesh, Vector3 *pos, Matrix3 *orient, int node);

struct BoundingSphere {
	// Writes the centre of the mesh's bounding sphere, in the mesh's own frame,
	// into out and returns out (the origin for a mesh with no geometry).
	static Vector3 *center(const StaticMesh *mesh, Vector3 *out);
};
