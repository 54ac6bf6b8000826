#pragma once
// Mesh instances: the one handle through which the game uses any mesh, a static
// mesh (kind 1), an animated character (kind 2: a base character and its own
// character instance) or an animated effect (kind 3: a loaded effect and its
// own effect instance). The loaded bases are shared and pooled by their own
// modules; a kmesh owns only its instance. Instances come from a pool of 1000;
// a full pool, or a name over 67 characters, gives none.

#include <cstdint>

struct KMesh;
struct StaticMesh;
struct BaseCharacter;
struct CharacterInstance;
struct EffectMesh;
struct EffectInstance;
struct MeshMaterial;

constexpr int KMESH_POOL_SIZE = 1000;
constexpr int KMESH_NAME_SIZE = 68;

constexpr int KMESH_NONE = 0;
constexpr int KMESH_STATIC = 1;
constexpr int KMESH_CHARACTER = 2;
constexpr int KMESH_EFFECT = 3;

struct KMesh {
	int kind = KMESH_NONE;
	StaticMesh *mesh = nullptr;              // kind 1
	BaseCharacter *character = nullptr;      // kind 2
	CharacterInstance *charinst = nullptr;   // kind 2, owned
	EffectMesh *effect = nullptr;            // kind 3
	EffectInstance *effect_inst = nullptr;   // kind 3, owned
	char name[KMESH_NAME_SIZE] = {};
	MeshMaterial *copies = nullptr;          // owned
	int copy_count = 0;
	bool copies_active = false;
	KMesh *next_free = nullptr;
};
struct Vector3;
struct Matrix3;

// A new instance of the static, character or effect mesh in the named file, or
// null when the file cannot be loaded.
KMesh *kmesh_create_static(const char *filename, int options = 0);
KMesh *kmesh_create_character(const char *filename, int options = 0);
KMesh *kmesh_create_effect(const char *filename, int options = 0);
// Frees an instance made by a kmesh_create_ (null: nothing); the loaded base
// stays in its pool.
void kmesh_free(KMesh *mesh);
// Unloads the base first, then frees the instance.
void kmesh_delete_and_unload(KMesh *mesh);
// Instances in use, and the most ever in use at once.
int kmesh_pool_count();
int kmesh_pool_peak();
const char *kmesh_get_name(KMesh *mesh);
// Kind 1: the mesh; kind 2: the skin mesh; else null.
StaticMesh *kmesh_get_static_mesh(KMesh *mesh);
// Kind 2 only, else null.
CharacterInstance *kmesh_get_character_instance(KMesh *mesh);
// Submeshes, bones or effect objects.
int kmesh_get_num_objects(KMesh *mesh);
// The first prop point whose name begins with the text; -1 when none (effects: -1).
int kmesh_find_prop_point_pub(KMesh *mesh, const char *name);
// "Scene Root" for static and character meshes; an effect object's parent.
const char *kmesh_get_parent_name_pub(KMesh *mesh, int index);
// Static: submeshes / submeshes read (0 when none was read); character: skin
// meshes; effect: 1.
int kmesh_get_num_lods(KMesh *mesh);
// One part's sphere: a static submesh's, the character's skin, an effect object's.
void kmesh_get_sub_bounding_sphere_pub(KMesh *mesh, int index, Vector3 *centre, float *radius);
// A prop point carried into the world by the pose (orient, pos); false when
// there is none.
bool kmesh_get_prop_point_world(KMesh *mesh, int index, Vector3 *out, const Vector3 *pos, const Matrix3 *orient);
// Makes the instance's base survive level loads.
void kmesh_mark_resident(KMesh *mesh);
// Loads the mesh into the library without making an instance; a later instance
// of the same name shares it.
void kmesh_preload_static(const char *filename, int options = 0);
void kmesh_preload_character(const char *filename, int options = 0);
void kmesh_preload_effect(const char *filename, int options = 0);

// Level change: at the end of start-up every loaded base (static meshes, effects,
// characters in use) is marked resident; at each level load kmesh_free_unused
// frees every base that is not.
void kmesh_level_mark_unused();
void kmesh_free_unused();
// Frees every character instance, effect mesh and static mesh (an exit handler).
void kmesh_shutdown();

// Starts animation anim of the instance at the given weight.
void kmesh_play_anim_pub(KMesh *mesh, int anim, float weight, bool loop);
// Fills the current position and orientation of one node of the instance; both
// are left as they are when the instance has no such node.
void kmesh_get_node_transform_pub(KMesh *mesh, Vector3 *pos, Matrix3 *orient, int node);

// 1 static, 2 character, 3 animated effect.
int kmesh_get_kind(KMesh *mesh);
// The bounding sphere in the mesh's own frame.
void kmesh_get_bounding_sphere_pub(KMesh *mesh, Vector3 *centre, float *radius);
// Prop points: their count, and the position and radius of one.
int kmesh_get_num_prop_points_pub(KMesh *mesh);
void kmesh_get_prop_point_pub(KMesh *mesh, int index, Vector3 *pos, float *radius);
// The node (prop point or tag) of that whole name; -1 when none.
int kmesh_find_node_pub(KMesh *mesh, const char *name);
// The axis-aligned box of the mesh in its own frame.
void kmesh_get_bounding_box_pub(KMesh *mesh, Vector3 *min, Vector3 *max);
// Bones of a character mesh: the first bone after `after` whose name contains
// the text (-1 none), and a bone's parent (-1 none).
int kmesh_find_bone_containing(KMesh *mesh, const char *text, int after);
int kmesh_get_bone_parent(KMesh *mesh, int bone);
// Loads an animation file onto a character instance's base (state: a looping
// state, else a one-shot action); its animation index, -1 when it does not load.
int kmesh_add_anim_pub(KMesh *mesh, const char *file, bool state);
// Index of the first bone without a parent for a character mesh, else -1.
int kmesh_get_root_bone(KMesh *mesh);
// Weight of animation slot anim.
void kmesh_set_anim_weight_pub(KMesh *mesh, int anim, float weight);
// Advances the instance's animations by seconds at the given pose.
void kmesh_process_pub(KMesh *mesh, float seconds, int options, const Vector3 *pos, const Matrix3 *orient,
		       int flags);
// A prop point or node carried into the world by the pose (orient, pos).
void kmesh_get_node_world_transform(KMesh *mesh, int node, const Matrix3 *orient, const Vector3 *pos,
				    Matrix3 *out_orient, Vector3 *out_pos);

// The instance's own copies of its materials, made on first use, for texture
// swaps: a static mesh of one submesh with at most one switch name, a
// character's skin, every material of an effect. Other static meshes give count
// 0 and none (and draw with their originals). Copies of static and character
// materials keep only the first key of each keyed channel.
MeshMaterial *kmesh_get_materials(KMesh *mesh, int *count);

struct MeshCollideQuery;
struct MeshCollideResult;

// Collision against the instance in the mesh's own space: static meshes whole
// (sub -1) or one submesh, characters on their posed skin; effects never hit.
// With reset the result's fraction is 1 and its face none first.
bool kmesh_collide(KMesh *mesh, MeshCollideQuery *query, MeshCollideResult *result, bool reset);
bool kmesh_collide_sub(KMesh *mesh, int sub, MeshCollideQuery *query, MeshCollideResult *result, bool reset);

// Animation (static meshes ignore all of these). Seconds.
float kmesh_anim_time_left_pub(KMesh *mesh, int anim);
float kmesh_anim_length_pub(KMesh *mesh, int anim);
// A character's held animation (CharacterInstance::current_state); -1 for
// none and for other meshes.
int kmesh_current_state_pub(KMesh *mesh);
void kmesh_stop_all_states_pub(KMesh *mesh);
void kmesh_stop_all_actions_pub(KMesh *mesh);
void kmesh_stop_anim_pub(KMesh *mesh, int anim);
bool kmesh_check_trigger_pub(KMesh *mesh, const char *name);
// Effects page in their bitmaps; anything else (none too) does nothing.
void kmesh_page_in(KMesh *mesh);
int kmesh_character_is_loaded(const char *name);
int kmesh_static_is_loaded(const char *name);

struct BoundingSphere {
	// Writes the centre of the mesh's bounding sphere, in the mesh's own frame,
	// into out and returns out (the origin for a mesh with no geometry).
	static Vector3 *center(const StaticMesh *mesh, Vector3 *out);
};

struct MeshRenderParams;
struct Room;

// Draws the instance at pos and orient (kmesh_render_sub with -1): static
// submesh s, or all of them; a character's posed skin; an effect's piece s, or
// every piece.
void kmesh_render(KMesh *mesh, const Vector3 *pos, const Matrix3 *orient, const MeshRenderParams *params);
void kmesh_render_sub(KMesh *mesh, int s, const Vector3 *pos, const Matrix3 *orient,
		      const MeshRenderParams *params);
// Static: submesh index; character: the base character; effect: the object
// record. Null when out of range.
void *kmesh_get_object(KMesh *mesh, int index);
// The light block: one section a submesh (its header, then per detail level
// and batch three bytes a vertex), made by kmesh_light from the static level
// lights reaching each submesh from room; 0 for effects and none.
struct KMeshLightSection {
	int size; // bytes of the section, header included
	uint8_t *levels[3];
};
int kmesh_light_buffer_size(KMesh *mesh);
int kmesh_light(KMesh *mesh, Room *room, const Vector3 *pos, const Matrix3 *orient, uint8_t *block);
