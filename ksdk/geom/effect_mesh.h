#pragma once
// Animated-effect meshes: the records of a loaded effect that its playing
// instances share, the playing state of its mesh objects and particle
// emitters, and the particle lists. An effect is a small animated scene: mesh
// objects (triangles, camera-facing sprites or beams), chains drawn as strips,
// and particle emitters. The drawing back end (ksdk/gr/directx/
// gr_direct3d_effect.h) reads these records and writes the scratch fields
// marked below while it draws.
//
// effect_read_file builds one EffectMesh per file: every record array and pool
// is sized once from the file's header and owned by the mesh; section records
// point into the pools. Playing state lives in ksdk/geom/effect_instance.h and
// ksdk/geom/effect_particles.h.
#include <cstdint>
#include <memory>
#include <vector>

#include "ksdk/gr/effect_light.h"

#include "ksdk/math/matrix.h"
#include "ksdk/math/quaternion.h"

struct KMesh;
struct MeshMaterial;
struct EffectMesh;
struct EffectKeySet;
struct EffectFace;

constexpr int EFFECT_NAME_SIZE = 65;

// Name and parent of every section record of an effect.
struct EffectNode {
	char name[EFFECT_NAME_SIZE] = "Unknown";
	char parent[EFFECT_NAME_SIZE] = "Scene Root";
	EffectMesh *owner = nullptr;
};

// A vertex shared by the faces of one smoothing group.
struct EffectCorner {
	int index = 0;
	int vertex = 0;
	float value0 = 0.0f, value1 = 0.0f;
	int face_count = 0;
	EffectFace **faces = nullptr;
	// Drawing scratch: the averaged normal of the sharing faces and the lit
	// colour, each with its done flag.
	Vector3 normal{1.0f, 0.0f, 0.0f};
	uint8_t normal_known = 0;
	uint8_t lit = 0;
	uint8_t lit_r = 0, lit_g = 0, lit_b = 0;
};

// One triangle.
struct EffectFace {
	int vertices[3] = {0, 0, 0};
	// Index into the object's material list; -1 none.
	int material = -1;
	// Corner colours: the reds of corners 0, 1, 2, then the greens, then the blues.
	uint8_t colours[9] = {};
	// Recomputed from the current vertices while drawing (normal_known set).
	Vector3 normal{0.0f, 0.0f, 1.0f};
	Vector3 spare_vector{0.0f, 0.0f, 0.0f};
	float spare_float = 0.0f;
	int spare_int = 0;
	EffectCorner *corners[3] = {nullptr, nullptr, nullptr};
	// Drawing scratch: the corners' current texture coordinates and the
	// normal's done flag.
	float u[3] = {0.0f, 0.0f, 0.0f};
	float v[3] = {0.0f, 0.0f, 0.0f};
	uint8_t normal_known = 0;
};

// One frame of an object: vertex k is offset + (s16 x, y, z) x scale, component
// by component.
struct EffectFrame {
	uint32_t flags = 0; // bit 31: visible in this frame
	const int16_t *vertices = nullptr;
	Vector3 offset{0.0f, 0.0f, 0.0f};
	Vector3 scale{1.0f, 1.0f, 1.0f};
	// Sprite objects; a negative width asks for a round sprite of the radius.
	float width = -1.0f, height = -1.0f;
};

// Object kinds.
constexpr int EFFECT_OBJECT_MESH = 0;
constexpr int EFFECT_OBJECT_CHAIN = 1;

// Object flags.
constexpr uint32_t EFFECT_OBJECT_SPRITE = 0x1;
constexpr uint32_t EFFECT_OBJECT_NO_INTERPOLATION = 0x2;
constexpr uint32_t EFFECT_OBJECT_VERTEX_ANIMATED = 0x4;
// Triangles drawn depth-tested without depth writes, whatever the material.
constexpr uint32_t EFFECT_OBJECT_NO_DEPTH_WRITE = 0x8;
constexpr uint32_t EFFECT_OBJECT_FULLY_LIT = 0x10;
constexpr uint32_t EFFECT_OBJECT_OPTION_20 = 0x20;
constexpr uint32_t EFFECT_OBJECT_UV_PER_FRAME = 0x100;
constexpr uint32_t EFFECT_OBJECT_VISIBLE = 0x400;
constexpr uint32_t EFFECT_OBJECT_BEAM = 0x800;
constexpr uint32_t EFFECT_OBJECT_ADDITIVE_PASS = 0x1000;
constexpr uint32_t EFFECT_OBJECT_ALPHA_PASS = 0x2000;

// Per-frame transform of an object that is not keyed.
struct EffectNodeTransform {
	Vector3 position{0.0f, 0.0f, 0.0f};
	Quaternion rotation = quat_identity;
	Vector3 scale{1.0f, 1.0f, 1.0f};
};

// Position and scale keys; times in ticks of 1/4800 s from the object's start.
struct VectorKey {
	int time = 0;
	Vector3 value{0.0f, 0.0f, 0.0f};
	Vector3 in{0.0f, 0.0f, 0.0f};
	Vector3 out{0.0f, 0.0f, 0.0f};
};

struct RotationKey {
	int time = 0;
	CompressedQuaternion rotation = cquat_identity;
	int8_t spare[3] = {0, 0, 0};
	int8_t ease_to = 0;	// x 1/127
	int8_t ease_from = 0; // x 1/127
};

// The tracks of a keyed node.
struct EffectKeySet {
	uint16_t position_count = 0, rotation_count = 0, scale_count = 0;
	const VectorKey *positions = nullptr;
	const RotationKey *rotations = nullptr;
	const VectorKey *scales = nullptr;
};

// A mesh object (triangles, or one sprite or beam) or a chain.
struct EffectObject : EffectNode {
	uint16_t flag_word = 15 << 2; // bit 1 keyed node, bits 2-15 frames per second
	int kind = EFFECT_OBJECT_MESH;
	Vector3 centre{0.0f, 0.0f, 0.0f};
	float radius = 0.0f;
	int frame_count = 0;
	// Seconds of effect time where the object's frames begin and end.
	float start_time = 0.0f, end_time = 0.0f;
	int vertex_count = 0;
	int face_count = 0;
	EffectFace *faces = nullptr;
	// Indices into the owner's materials.
	int material_count = 0;
	const int *material_list = nullptr;
	int corner_count = 0;
	EffectCorner *corners = nullptr;
	EffectFrame *frames = nullptr;
	float chain_width = 0.0f;
	int chain_bitmap = -1;
	uint32_t flags = 0;
	// The unit axis of a beam object.
	Vector3 axis{0.0f, 0.0f, 0.0f};
	// Frames of a vertex-animated object own a block each of this buffer;
	// others share one frame's block.
	std::vector<int16_t> vertex_buffer;
	// One UV set (or one per frame with EFFECT_OBJECT_UV_PER_FRAME): per face
	// the three u values, then the three v values.
	int uv_set_count = 0;
	float **uv_sets = nullptr;
	std::vector<float> uv_buffer;
	EffectNodeTransform *transforms = nullptr;
	EffectKeySet *key_set = nullptr;
	Vector3 base_position{0.0f, 0.0f, 0.0f};
	Quaternion base_rotation = quat_identity;
	Vector3 base_scale{1.0f, 1.0f, 1.0f};

	int fps() const { return flag_word >> 2; }
	bool keyed() const { return (flag_word & 2) != 0; }

	// The material of face material index i, or null when i lies outside the
	// object's list or the list names no material of the owner.
	const MeshMaterial *material(int i) const;
};

// One key of an emitter (one per frame of 1/15 s).
struct EffectEmitterKey {
	Vector3 position;
	Quaternion rotation;
	float width, length, size;
	float speed, speed_variation;
	float birth_rate; // particles per tick of 1/4800 s
};

// Emitter flags.
constexpr uint32_t EFFECT_EMITTER_FULLY_LIT = 0x1; // also: the material option of older files
constexpr uint32_t EFFECT_EMITTER_GRAVITY = 0x2;
// Sprite frames play once over a particle's life rather than looping.
constexpr uint32_t EFFECT_EMITTER_FRAMES_ONCE = 0x4;
constexpr uint32_t EFFECT_EMITTER_INHERIT_VELOCITY = 0x8;
constexpr uint32_t EFFECT_EMITTER_RANDOM_ROTATION = 0x10;
constexpr uint32_t EFFECT_EMITTER_NEVER_CULLED = 0x20;
constexpr uint32_t EFFECT_EMITTER_VISIBLE = 0x80;
constexpr uint32_t EFFECT_EMITTER_STREAKS = 0x100;

// One key of a space warp (one per frame of 1/15 s).
struct EffectWarpKey {
	Vector3 position{0.0f, 0.0f, 0.0f};
	Quaternion rotation = quat_identity;
	float strength = 0.0f, decay = 0.0f, turbulence = 0.0f, turbulence_rate = 0.0f, turbulence_frequency = 0.0f;
};

constexpr int EFFECT_WARP_PLANAR = 0;
constexpr int EFFECT_WARP_SPHERICAL = 1;

// A space warp that pushes particles; every loaded warp is in one ring, found
// by its file's name and its own.
struct EffectWarp : EffectNode {
	EffectWarp *next = nullptr, *prev = nullptr;
	char file_name[68] = {};
	int type = EFFECT_WARP_PLANAR;
	int key_count = 0;
	const EffectWarpKey *keys = nullptr;
};

struct EffectWarpInstance;

// One pose key of a dummy or camera (one per frame of 1/15 s).
struct EffectPoseKey {
	Vector3 position{0.0f, 0.0f, 0.0f};
	Quaternion rotation = quat_identity;
};

struct EffectDummy : EffectNode {
	Vector3 position{0.0f, 0.0f, 0.0f};
	Quaternion rotation = quat_identity;
	uint16_t key_word = 0; // bits 0-14 the key count, bit 15 a bool of the file
	const EffectPoseKey *keys = nullptr;
	int key_count() const { return key_word & 0x7fff; }
};

struct EffectCamera : EffectNode {
	int first_frame = 0, last_frame = 0;
	int key_count = 0;
	const EffectPoseKey *keys = nullptr;
};

constexpr int EFFECT_MEMBER_OBJECT = 0;
constexpr int EFFECT_MEMBER_EMITTER = 1;

struct EffectSelectionMember {
	int kind = EFFECT_MEMBER_OBJECT;
	EffectNode *node = nullptr; // null when the name was not found
};

struct EffectSelectionSet : EffectNode {
	int member_count = 0;
	EffectSelectionMember *members = nullptr;
};

struct EffectMaterialSlot : EffectNode {
	int material = -1;
};

// A particle emitter.
struct EffectEmitter : EffectNode {
	EffectWarp *warps[3] = {nullptr, nullptr, nullptr};
	uint32_t warp_word = 0; // bits 0-30 the warp count, bit 31 a bool of the file
	int max_particles = 0;
	int emission_start = 0;
	int life = 0; // ticks of 1/4800 s
	float life_variation = 0.0f;
	int shape = 0; // 0 rectangle, 1 sphere
	uint32_t flags = 0;
	// Fractions of a particle's life: growing ends, shrinking starts, fading in
	// ends, fading out starts.
	float grow_in_end = 0.0f, shrink_start = 1.0f;
	float fade_in_end = 0.0f, fade_out_start = 1.0f;
	float streak_length = 0.0f;
	int material = -1; // index into the owner's materials
	int first_frame = 0;
	int key_count = 0;
	const EffectEmitterKey *keys = nullptr;
	float max_speed = -100000000.0f;
	float max_speed_variation = 0.0f;
};

// One particle slot; age exactly -1 marks a free slot.
struct EffectParticle {
	float age = -1.0f;
	float life = 0.0f;
	float rotation = 0.0f;
	Vector3 position{0.0f, 0.0f, 0.0f};
	Vector3 velocity{0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(EffectParticle) == 36);

// Emitter instance flags: bit 31 culled (also: not drawn), bit 30 not drawn,
// bit 29 placed, bit 28 attached (bits 0-27 the node).
constexpr uint32_t EFFECT_EMITTER_STATE_CULLED = 1u << 31;
constexpr uint32_t EFFECT_EMITTER_STATE_HIDDEN = 1u << 30;
constexpr uint32_t EFFECT_EMITTER_STATE_PLACED = 1u << 29;
constexpr uint32_t EFFECT_EMITTER_STATE_ATTACHED = 1u << 28;

// The playing state of one emitter.
struct EffectEmitterInstance {
	const EffectEmitter *emitter = nullptr;
	EffectWarpInstance *warps[3] = {nullptr, nullptr, nullptr};
	uint32_t stop_emitting = 0; // bit 0
	uint32_t flags = 0;
	KMesh *attach_mesh = nullptr;
	float age = 0.0f;
	Vector3 position{0.0f, 0.0f, 0.0f}, previous_position{0.0f, 0.0f, 0.0f};
	Matrix3 orientation = mat_identity;
	Vector3 local_position{0.0f, 0.0f, 0.0f};
	Quaternion local_rotation;
	float width = 0.0f, length = 0.0f, size = 0.0f, speed = 0.0f, speed_variation = 0.0f;
	// The material's opacity at the current frame.
	float opacity = 1.0f;
	EffectParticle *particles = nullptr;
	int live_count = 0;
	float last_frame = 0.0f;
	float spawn_accumulator = 0.0f;
	float pending_time = 0.0f;
};

// Object instance flags.
constexpr uint32_t EFFECT_INSTANCE_HIDDEN = 1u << 31;
constexpr uint32_t EFFECT_INSTANCE_PLACED = 1u << 30;
constexpr uint32_t EFFECT_INSTANCE_ATTACHED = 1u << 29;

// The playing state of one object.
struct EffectObjectInstance {
	EffectObject *object = nullptr;
	// The current reference point, in the effect's space.
	Vector3 centre{0.0f, 0.0f, 0.0f};
	// The current size of a sprite object.
	float width = 0.0f, height = 0.0f;
	KMesh *attach_mesh = nullptr;
	uint32_t flags = 0;
	// Placement for EFFECT_INSTANCE_PLACED.
	Vector3 position{0.0f, 0.0f, 0.0f};
	Matrix3 orientation = mat_identity;
	// Where the mesh instance draws the effect.
	Vector3 draw_position{0.0f, 0.0f, 0.0f};
	Matrix3 draw_orientation = mat_identity;
	// The current vertices in the effect's space, one per vertex of the object.
	Vector3 *vertices = nullptr;
	// The current texture coordinates: per face the three u values, then the
	// three v values.
	float *uvs = nullptr;
	uint8_t visible = 0;
};

// A loaded effect. effect_read_file fills the arrays and pools it owns; a
// mesh built by hand may point its arrays at storage of its own.
struct EffectMesh {
	EffectMesh();
	~EffectMesh();
	EffectMesh(const EffectMesh &) = delete;
	EffectMesh &operator=(const EffectMesh &) = delete;

	char name[64] = {};
	int reserved = 0;
	int length = 0; // frames of 1/15 s
	int object_count = 0;
	EffectObject *objects = nullptr;
	int light_count = 0;
	EffectLight *lights = nullptr;
	int emitter_count = 0;
	EffectEmitter *emitters = nullptr;
	int dummy_count = 0;
	EffectDummy *dummies = nullptr;
	int warp_count = 0;
	EffectWarp *warps = nullptr;
	int camera_count = 0;
	EffectCamera *cameras = nullptr;
	int selection_set_count = 0;
	EffectSelectionSet *selection_sets = nullptr;
	std::unique_ptr<EffectMaterialSlot> material_slot;
	int material_count = 0;
	MeshMaterial *materials = nullptr;
	uint32_t flags = 0; // bit 0: resident

	// What the reader allocated.
	struct Store;
	std::unique_ptr<Store> store;
};

// The record a chain hands to the strip drawing: its current points (at most
// 16), its bitmap and its width.
constexpr int EFFECT_STRIP_MAX_POINTS = 16;
struct EffectStrip {
	int count = 0;
	Vector3 points[EFFECT_STRIP_MAX_POINTS];
	int bitmap = -1;
	float width = 0.0f;
};

// Empties the ring of loaded warps and marks it ready.
void effect_particles_reset();
// The warp of that name read from that file (both exact), or null.
EffectWarp *effect_warp_find(const char *warp_name, const char *file_name);

// Reads one effect file into a freshly built mesh: true on success. False when
// the file cannot be opened, its name has 64 characters or more, it is not an
// effect file or older than the oldest readable version, a section needs more
// pool entries than the header announced, an index points outside its object
// or the effect, or the file ends early. A version of the withdrawn range ends
// the program with a request to export the file again.
bool effect_read_file(EffectMesh *mesh, const char *filename, int path_type);
