/*
 * Reads a KSFX effect file into one EffectMesh. effect_read_file checks the magic and version and
 * hands a Reader to read_sections, which sizes the pools from the header's counts and passes each
 * tagged section to its record reader. The readers take entries from the pools at running cursors,
 * and the mesh keeps raw pointers into those pools, so they must not grow afterwards. A refused
 * file leaves a partly filled mesh for the caller to delete. Warps also join one ring shared by
 * all meshes, where emitters look them up by file and warp name.
 */
#include "ksdk/geom/effect_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"

// Everything effect_read_file allocates for one mesh.
struct EffectMesh::Store {
	std::vector<EffectObject> objects;
	std::vector<EffectLight> lights;
	std::vector<EffectEmitter> emitters;
	std::vector<EffectDummy> dummies;
	std::vector<EffectWarp> warps;
	std::vector<EffectCamera> cameras;
	std::vector<EffectSelectionSet> selection_sets;
	std::vector<MeshMaterial> materials;
	// Material key values: blend in channel_a, self-illumination in channel_b, opacity in
	// channel_c.
	std::vector<float> channel_a, channel_b, channel_c;
	std::vector<EffectFace> faces;
	std::vector<int> material_list;
	std::vector<EffectCorner> corners;
	// Pointers into faces; each corner has one consecutive run of them.
	std::vector<EffectFace *> corner_faces;
	std::vector<EffectFrame> frames;
	// Pointers to single UV sets; the floats themselves lie in each object's uv_buffer.
	std::vector<float *> uv_slots;
	std::vector<EffectNodeTransform> transforms;
	std::vector<EffectKeySet> key_sets;
	std::vector<VectorKey> position_keys, scale_keys;
	std::vector<RotationKey> rotation_keys;
	std::vector<EffectLightKey> light_key_store;
	// Describes light_key_store by its size and start address. The lights of the file share it
	// while they are read.
	EffectLightKeys light_keys;
	std::vector<EffectPoseKey> dummy_keys, camera_keys;
	std::vector<EffectEmitterKey> emitter_keys;
	std::vector<EffectWarpKey> warp_keys;
	std::vector<EffectSelectionMember> members;
};

namespace {

// The ring of every loaded warp.
EffectWarp warp_ring;
// Set by effect_particles_reset. Until then the ring head's links must not be followed.
bool warp_ring_ready = false;

// Inserts right behind the head, so inserting A and then B leaves the order B, A, and a search
// meets the newest warp first. The first insertion makes the ring ready.
void ring_insert(EffectWarp *w)
{
	if (!warp_ring_ready)
		effect_particles_reset();
	w->next = warp_ring.next;
	w->prev = &warp_ring;
	warp_ring.next->prev = w;
	warp_ring.next = w;
}

void ring_remove(EffectWarp *w)
{
	// A null link marks a warp outside the ring, such as one that effect_particles_reset dropped;
	// unlinking it again would write through null.
	if (!w->next)
		return;
	w->prev->next = w->next;
	w->next->prev = w->prev;
	w->next = w->prev = nullptr;
}

// Versions: every field below a gate takes its default in older files.
constexpr int V_OLDEST = 0x30000;
constexpr int V_OLD_FLAGS = 0x30002;
constexpr int V_OPTION = 0x30003;
constexpr int V_GROW_FLOATS = 0x30005;
constexpr int V_FADE = 0x30006;
constexpr int V_MAP_VALUES = 0x30007;
constexpr int V_RESERVED = 0x30008;
constexpr int V_KEYED = 0x30009;
constexpr int V_NO_VERTEX_BLOCK = 0x3000a;
constexpr int V_SPRITE_SIZE = 0x3000b;
// From this version on, the end frame counts as a frame of its own.
constexpr int V_FRAME_COUNT_INCLUSIVE = 0x3000c;
constexpr int V_UV_SETS = 0x3000d;
constexpr int V_ONE_KEY_SET = 0x3000e;
constexpr int V_SELECTIONS = 0x3000f;
constexpr int V_EMITTER_FLAGS_FIRST = 0x30010;
constexpr int V_CHANNEL_B = 0x30011;
constexpr int V_LAYER_ANIMATION = 0x30012;
constexpr int V_MATERIAL_SECTIONS = 0x40000;
constexpr int V_BEAM_AXIS = 0x40001;
constexpr int V_CHANNEL_A_COUNT = 0x40002;
constexpr int V_CHANNEL_B_COUNT = 0x40003;
constexpr int V_TIMES = 0x40004;
constexpr int V_CHANNEL_C_COUNT = 0x40005;
// effect_read_file refuses this range. An accepted file is therefore either older than all the
// gates from V_MATERIAL_SECTIONS to V_CHANNEL_C_COUNT or past them all, and these gates switch
// together.
constexpr int V_WITHDRAWN_FIRST = 0x40000;
constexpr int V_WITHDRAWN_LAST = 0x40004;

// Packs four characters with the first in the lowest byte. The array size of five makes a literal
// of any other length fail to compile.
constexpr uint32_t tag(const char (&s)[5])
{
	return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
	       uint32_t(uint8_t(s[3])) << 24;
}

// These lengths leave out the terminator, so a buffer for text needs one more character.
constexpr int NAME_CHARS = 64;
constexpr int PARENT_CHARS = 255;
constexpr int MATERIAL_NAME_CHARS = 32;
// Particle slots of one emitter; more is not a plausible effect and would let a
// file ask for gigabytes.
constexpr int MAX_PARTICLES = 100000;

// The state of reading one file: handle, version, pool cursors and the ok flag. The readers must
// consume the fields in file order, because known sections are not realigned by their stored size.
struct Reader {
	EffectMesh *mesh;
	EffectMesh::Store *s;
	FileHandle *f;
	DataStream stream;
	int version = 0;
	long long file_size = 0;
	const char *filename = "";
	// Cleared when the contents are unacceptable. Failures of the file itself are kept by the
	// handle, and good() joins the two.
	bool ok = true;

	// Running cursors over the pools.
	int objects = 0, lights = 0, emitters = 0, dummies = 0, warps = 0, cameras = 0, selections = 0, materials = 0;
	// Each cursor is the number of entries taken from its pool so far. For objects and emitters
	// this is also how far read_selection may search.
	int channel_a = 0, channel_b = 0, channel_c = 0;
	int faces = 0, material_list = 0, corners = 0, corner_faces = 0, frames = 0, uv_slots = 0, transforms = 0,
	    key_sets = 0, position_keys = 0, rotation_keys = 0, scale_keys = 0, dummy_keys = 0, emitter_keys = 0,
	    warp_keys = 0, camera_keys = 0, members = 0;

	bool older(int v) const { return version < v; }
	long long remaining() const { return file_size - file_tell(f); }

	// n entries of the pool at its cursor; null (and the file refused) when the
	// header did not announce that many.
	template <class T> T *take(std::vector<T> &pool, int &cursor, long long n)
	{
		// The test is made in 64 bits and before the cursor moves. With 10 entries and the cursor
		// at 7, taking 3 works and taking 4 refuses the file. A count of 0 also returns null but
		// is no failure, so callers check ok rather than the pointer.
		if (n < 0 || n > (long long)pool.size() - cursor) {
			ok = false;
			return nullptr;
		}
		T *p = n > 0 ? pool.data() + cursor : nullptr;
		cursor += int(n);
		return p;
	}

	// min_version names the first version that stores the field. The gates depend on
	// file_set_version, which effect_read_file calls before the sections are read.
	int i32(int min_version = 0, int def = 0) { return file_read_int(f, min_version, def); }
	float f32(int min_version = 0, float def = 0.0f) { return file_read_float(f, min_version, def); }
	bool b8(int min_version = 0, bool def = false) { return file_read_bool(f, min_version, def); }
	Vector3 vec(int min_version = 0, const Vector3 &def = vec_zero)
	{
		Vector3 v;
		file_read_vector(f, &v, min_version, def);
		return v;
	}
	Quaternion quat(int min_version = 0, const Quaternion &def = quat_identity)
	{
		Quaternion q;
		file_read_quaternion(f, &q, min_version, def);
		return q;
	}
	void text(char *out, int chars) { file_read_cstring(f, out, chars + 1, 0, ""); }
	void skip(long long bytes)
	{
		// Refuses to move backwards or past the end of the file; the bound also keeps the cast to
		// int below within the file's size.
		if (bytes < 0 || bytes > remaining()) {
			ok = false;
			return;
		}
		file_seek(f, int(bytes), 1);
	}
	// read_sections treats the two failures differently: a read error ends its loop and keeps the
	// records read so far, while a cleared ok refuses the file at once.
	bool good() const { return ok && file_error(f) == 0; }

	void head(EffectNode *n);
	EffectObject *begin_object(int kind);
	bool frame_storage(EffectObject *o, int frame_count);
	void frame_transform(EffectObject *o, int frame);
	bool read_object();
	bool read_chain();
	bool read_frames_common(EffectObject *o, int &frame_count);
	void read_key_tracks(EffectObject *o);
	int embedded_object_material(const EffectObject *o, int frame_count);
	int embedded_emitter_material(uint32_t eflags, int key_count);
	int embedded_slot_material();
	bool read_emitter();
	bool read_warp();
	bool read_dummy();
	bool read_camera();
	bool read_selection();
	bool read_light();
	bool read_material();
	bool read_slot();
	MeshMaterial *new_material();
	MaterialChannel channel(std::vector<float> &pool, int &cursor, int n);
	void read_colour(MeshMaterial *m);
	void read_layer_name(MaterialLayer *layer);
	void read_layer_timing(MaterialLayer *layer);
	void read_shared_timing(MeshMaterial *m);
	void read_blend(MeshMaterial *m, int key_count);
	void read_self_illum(MeshMaterial *m, int min_version);
	void read_second_map(MeshMaterial *m);
};

// Cuts the text to chars characters and terminates it, so out needs room for chars + 1.
void copy_text(char *out, const char *text, int chars)
{
	const size_t n = std::min(std::strlen(text), size_t(chars));
	std::memcpy(out, text, n);
	out[n] = '\0';
}

void Reader::head(EffectNode *n)
{
	// The name and parent are stored one after the other at the start of a node record.
	text(n->name, NAME_CHARS);
	char parent[PARENT_CHARS + 1];
	text(parent, PARENT_CHARS);
	// "mesh-node" hangs from the node after the first '-'.
	if (parent[0]) {
		// "a-b-c" gives the parent "b-c", and a text without a dash is kept whole. An empty text
		// leaves n->parent as it was.
		const char *dash = std::strchr(parent, '-');
		copy_text(n->parent, dash ? dash + 1 : parent, NAME_CHARS);
	}
	n->owner = mesh;
}

// A colour from a float of 0..1 as the byte of its truncated x 255, held to a
// byte's range.
uint8_t colour_byte(float value)
{
	const float v = value * 255.0f;
	// The negated test sends NaN to 0 together with zero and negative values. 0.5 becomes 127.5
	// and is cut to 127.
	if (!(v > 0.0f))
		return 0;
	return v >= 255.0f ? 255 : uint8_t(int(v));
}

// Cuts the fraction and holds the value to a signed byte; converting a float outside the range
// directly would be undefined. NaN becomes 0.
int8_t signed_byte(float value)
{
	if (!(value > -128.0f))
		return value != value ? 0 : -128;
	return value >= 127.0f ? 127 : int8_t(int(value));
}

// A component of 1 is stored as 16383, which leaves room for magnitudes up to 2. Larger values are
// held to the 16-bit range and NaN becomes 0.
int16_t compress_component(float value)
{
	const float v = value * 16383.0f;
	if (!(v > -32768.0f))
		return v != v ? 0 : -32768;
	return v >= 32767.0f ? 32767 : int16_t(int(v));
}

float clamp01(float v)
{
	// NaN fails both comparisons and gives 0.
	return v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f;
}

// Hands out the next unused material. Embedded materials and material sections share this one
// cursor, so a material's index is its order in the file.
MeshMaterial *Reader::new_material()
{
	if (materials >= mesh->material_count) {
		ok = false;
		return nullptr;
	}
	return &s->materials[materials++];
}

// Takes n keys and describes them. A count of 0, or a refused one, gives a channel without keys,
// so callers can loop over its count.
MaterialChannel Reader::channel(std::vector<float> &pool, int &cursor, int n)
{
	MaterialChannel c;
	float *keys = take(pool, cursor, n);
	if (keys) {
		c.count = n;
		c.keys = keys;
	}
	return c;
}

void Reader::read_colour(MeshMaterial *m)
{
	// Each component is stored as an int of which the low eight bits are kept, so 300 would become
	// 44.
	m->colour.r = uint8_t(i32());
	m->colour.g = uint8_t(i32());
	m->colour.b = uint8_t(i32());
	m->colour.a = 255;
}

// The layer's bitmap name, loaded unless it is empty or "$original_map".
void Reader::read_layer_name(MaterialLayer *layer)
{
	char name[MATERIAL_NAME_CHARS + 1];
	text(name, MATERIAL_NAME_CHARS);
	// The stored name may be cut shorter than the one read; the bitmap is loaded by the name as
	// read.
	copy_text(layer->name, name, MESH_MATERIAL_NAME_SIZE - 1);
	layer->bitmap = name[0] && std::strcmp(name, "$original_map") != 0 ? bm_load(name, -1, 1) : -1;
}

void Reader::read_layer_timing(MaterialLayer *layer)
{
	// In files before V_LAYER_ANIMATION these calls read nothing and only set the defaults.
	layer->start = i32(V_LAYER_ANIMATION, 0);
	layer->speed = f32(V_LAYER_ANIMATION, 1.0f);
	layer->play_mode = i32(V_LAYER_ANIMATION, 0);
}

// Files older than per-layer animation give one start and mode to every layer.
void Reader::read_shared_timing(MeshMaterial *m)
{
	// Has to run after read_layer_timing, whose defaults would otherwise overwrite the start and
	// mode read here. The speed keeps its default of 1.
	const int start = i32(), mode = i32();
	for (MaterialLayer &l : m->layers) {
		l.start = start;
		l.play_mode = mode;
	}
}

void Reader::read_blend(MeshMaterial *m, int key_count)
{
	// If the pool cannot supply the keys, the count is 0 and no value is read from the file.
	m->blend = channel(s->channel_a, channel_a, key_count);
	for (int i = 0; i < m->blend.count; i++)
		m->blend.keys[i] = clamp01(f32());
}

void Reader::read_self_illum(MeshMaterial *m, int min_version)
{
	// The single key is taken even when the file has no value for it, and is then 0. For such
	// files read_sections provides one entry per material.
	m->self_illum = channel(s->channel_b, channel_b, 1);
	if (m->self_illum.keys)
		m->self_illum.keys[0] = f32(min_version, 0.0f);
}

// The four map values and the second map's name, loaded when not empty.
void Reader::read_second_map(MeshMaterial *m)
{
	// In files before V_MAP_VALUES the values become 0 and the name is empty, which leaves no
	// second map.
	for (float &v : m->values)
		v = f32(V_MAP_VALUES, 0.0f);
	char name[MATERIAL_NAME_CHARS + 1];
	file_read_cstring(f, name, MATERIAL_NAME_CHARS + 1, V_MAP_VALUES, "");
	copy_text(m->second_map_name, name, MESH_MATERIAL_NAME_SIZE - 1);
	m->second_map = name[0] ? bm_load(name, -1, 1) : -1;
}

// Reads a material stored inside an object, as files before V_MATERIAL_SECTIONS have it, and
// returns its index in the mesh's materials, or -1 if none is left. Blend and opacity have one key
// per object frame, so read_frames_common must have set the fps and the count first.
int Reader::embedded_object_material(const EffectObject *o, int frame_count)
{
	MeshMaterial *m = new_material();
	if (!m)
		return -1;
	const int index = int(m - s->materials.data());
	m->type = i32();
	m->key_rate = o->fps();
	if (m->type == MESH_MATERIAL_COLOUR) {
		read_colour(m);
	} else if (m->type == MESH_MATERIAL_ONE_LAYER || m->type == MESH_MATERIAL_BLENDED) {
		m->option = b8(V_OPTION, false) ? 1 : 0;
		read_layer_name(&m->layers[0]);
		read_layer_timing(&m->layers[0]);
		if (m->type == MESH_MATERIAL_BLENDED) {
			read_layer_name(&m->layers[1]);
			read_layer_timing(&m->layers[1]);
		}
		if (older(V_LAYER_ANIMATION))
			read_shared_timing(m);
		read_second_map(m);
		if (m->type == MESH_MATERIAL_BLENDED)
			read_blend(m, frame_count);
	} else {
		// No further field is read for any other type. The material keeps its index, so the
		// object's list still names it.
		m->type = MESH_MATERIAL_NONE;
		return index;
	}
	read_self_illum(m, V_CHANNEL_B);
	// Filled by the frames' opacities.
	m->opacity = channel(s->channel_c, channel_c, frame_count);
	return index;
}

// The emitter's counterpart of embedded_object_material, with one blend and one opacity key per
// emitter key. A streak emitter stores a bare colour without a type; the others store a type and
// one or two layers with a speed but no start or mode.
int Reader::embedded_emitter_material(uint32_t eflags, int key_count)
{
	MeshMaterial *m = new_material();
	if (!m)
		return -1;
	const int index = int(m - s->materials.data());
	if (eflags & EFFECT_EMITTER_STREAKS) {
		m->type = MESH_MATERIAL_COLOUR;
		read_colour(m);
	} else {
		m->type = i32();
		if (m->type != MESH_MATERIAL_ONE_LAYER && m->type != MESH_MATERIAL_BLENDED) {
			m->type = MESH_MATERIAL_NONE;
			return index;
		}
		// Either the stored option or the emitter's fully lit flag sets the option.
		m->option = (b8(V_OPTION, false) || (eflags & EFFECT_EMITTER_FULLY_LIT)) ? 1 : 0;
		read_layer_name(&m->layers[0]);
		m->layers[0].speed = f32(V_LAYER_ANIMATION, 1.0f);
		if (m->type == MESH_MATERIAL_BLENDED) {
			read_layer_name(&m->layers[1]);
			m->layers[1].speed = f32(V_LAYER_ANIMATION, 1.0f);
			read_blend(m, key_count);
		}
	}
	read_self_illum(m, V_CHANNEL_B);
	m->opacity = channel(s->channel_c, channel_c, key_count);
	return index;
}

// Reads the material embedded in the mesh's material slot. Its layout resembles an object's, but
// it stores its own key rate and blend count.
int Reader::embedded_slot_material()
{
	MeshMaterial *m = new_material();
	if (!m)
		return -1;
	const int index = int(m - s->materials.data());
	m->key_rate = i32(V_KEYED, 15);
	// Read here, well before the blend values that it counts.
	const int a_count = i32();
	m->type = i32();
	m->option = b8(V_LAYER_ANIMATION, false) ? 1 : 0;
	read_layer_name(&m->layers[0]);
	read_layer_timing(&m->layers[0]);
	const bool blended = m->type == MESH_MATERIAL_BLENDED;
	if (blended) {
		read_layer_name(&m->layers[1]);
		// The place of the blend values depends on the version. From V_LAYER_ANIMATION on they
		// follow the second layer's timing; earlier files put them last, after the second map and
		// the self-illumination, where the test near the end reads them.
		if (!older(V_LAYER_ANIMATION)) {
			read_layer_timing(&m->layers[1]);
			read_blend(m, a_count);
		} else {
			read_shared_timing(m);
		}
	}
	read_second_map(m);
	read_self_illum(m, V_LAYER_ANIMATION);
	if (blended && older(V_LAYER_ANIMATION))
		read_blend(m, a_count);
	return index;
}

// Frames per second, times and frame count (shared by objects and chains).
bool Reader::read_frames_common(EffectObject *o, int &frame_count)
{
	const int fps = i32(V_KEYED, 15);
	// The rate has 14 bits, because it shares flag_word with two flags in the low bits. 15 fps is
	// stored as 60 plus those flags. Refusing 0 also keeps the divisions by fps defined.
	if (fps < 1 || fps > 0x3fff) {
		ok = false;
		return false;
	}
	o->flag_word = uint16_t((o->flag_word & 3) | (fps << 2));
	long long count;
	if (!older(V_TIMES)) {
		o->start_time = f32();
		o->end_time = f32();
		count = i32();
	} else {
		// Older files give frames instead of seconds. Frames 10 to 40 at 15 fps become about 0.667
		// to 2.667 seconds and count 31 frames, or 30 before V_FRAME_COUNT_INCLUSIVE. The 64-bit
		// values keep the subtraction from overflowing.
		const long long s0 = i32(), e0 = i32();
		o->start_time = float(s0) / float(fps);
		o->end_time = float(e0) / float(fps);
		count = older(V_FRAME_COUNT_INCLUSIVE) ? e0 - s0 : e0 - s0 + 1;
	}
	if (count < 0 || count > INT32_MAX) {
		ok = false;
		return false;
	}
	frame_count = int(count);
	o->frame_count = frame_count;
	return true;
}

// Reads the base transform and then the position, rotation and scale tracks, in file order. It
// needs the key set that take_frame_storage gives to keyed objects, so it runs after the frames
// and not for vertex-animated objects.
void Reader::read_key_tracks(EffectObject *o)
{
	EffectKeySet *ks = o->key_set;
	o->base_position = vec(V_NO_VERTEX_BLOCK, vec_zero);
	o->base_rotation = quat(V_NO_VERTEX_BLOCK, quat_identity);
	o->base_scale = vec(V_NO_VERTEX_BLOCK, Vector3{1.0f, 1.0f, 1.0f});
	auto vector_keys = [&](std::vector<VectorKey> &pool, int &cursor, uint16_t *count_out) -> const VectorKey * {
		const int n = i32();
		// Track lengths are kept in 16 bits, so a larger count is refused here; take refuses a
		// negative one.
		if (n > 0xffff) {
			ok = false;
			return nullptr;
		}
		VectorKey *keys = take(pool, cursor, n);
		for (int i = 0; keys && i < n; i++) {
			keys[i].time = i32();
			keys[i].value = vec();
			keys[i].in = vec();
			keys[i].out = vec();
		}
		*count_out = keys ? uint16_t(n) : 0;
		return keys;
	};
	ks->positions = vector_keys(s->position_keys, position_keys, &ks->position_count);
	if (!ok)
		return;
	const int n = i32();
	if (n > 0xffff) {
		ok = false;
		return;
	}
	RotationKey *r = take(s->rotation_keys, rotation_keys, n);
	for (int i = 0; r && i < n; i++) {
		r[i].time = i32();
		const Quaternion q = quat();
		// The rotation is packed while loading; keyset_eval_rotation slerps the packed form and
		// unpacks only the result.
		r[i].rotation = {compress_component(q.x), compress_component(q.y), compress_component(q.z),
				 compress_component(q.w)};
		// Each array element consumes one float of the file, so the length of spare is part of the
		// file format. The arriving ease is stored before the leaving one.
		for (int8_t &b : r[i].spare)
			b = signed_byte(f32());
		r[i].ease_to = signed_byte(f32());
		r[i].ease_from = signed_byte(f32());
	}
	ks->rotations = r;
	ks->rotation_count = r ? uint16_t(n) : 0;
	if (!ok)
		return;
	ks->scales = vector_keys(s->scale_keys, scale_keys, &ks->scale_count);
}

// Vertex blocks, key set or transforms, and frames; then the UV sets (objects).
void take_frame_storage(Reader &r, EffectObject *o, int frame_count)
{
	const bool animated = (o->flags & EFFECT_OBJECT_VERTEX_ANIMATED) != 0;
	o->frames = r.take(r.s->frames, r.frames, frame_count);
	// A vertex-animated object has one block per frame; any other has a single block that its
	// frames share.
	const long long blocks = animated ? frame_count : 1;
	// Three 16-bit components per vertex: 100 vertices over 30 frames make 9000 values, or 18000
	// bytes. Comparing that with the rest of the file before allocating stops a small file from
	// asking for a huge buffer.
	const long long values = blocks * o->vertex_count * 3;
	// Every block of a vertex-animated object is in the file; others keep one.
	if (values * 2 > r.remaining()) {
		r.ok = false;
		return;
	}
	o->vertex_buffer.assign(size_t(values), 0);
	if (animated) {
		// The entries are counted off but not attached, so a vertex-animated object has no node
		// transforms.
		if (r.older(V_KEYED))
			r.take(r.s->transforms, r.transforms, frame_count);
	} else if (o->keyed()) {
		// A keyed object has one key set instead of a transform per frame. The single transform of
		// older files serves as the fallback for tracks without keys.
		o->key_set = r.take(r.s->key_sets, r.key_sets, 1);
		if (r.older(V_ONE_KEY_SET))
			o->transforms = r.take(r.s->transforms, r.transforms, 1);
	} else {
		o->transforms = r.take(r.s->transforms, r.transforms, frame_count);
	}
	// After this each frame points to a usable block, or all point to null if the object has no
	// vertices.
	for (int i = 0; o->frames && i < frame_count; i++)
		o->frames[i].vertices = o->vertex_buffer.empty()
						? nullptr
						: o->vertex_buffer.data() + (animated ? size_t(i) * o->vertex_count * 3 : 0);
}

void read_block(Reader &r, EffectObject *o, EffectFrame *fr)
{
	fr->offset = r.vec();
	fr->scale = r.vec();
	// The frame shows its vertices as const, but the storage is the object's own vertex_buffer,
	// which take_frame_storage has already sized.
	int16_t *out = const_cast<int16_t *>(fr->vertices);
	for (int k = 0; k < o->vertex_count * 3 && out; k++)
		out[k] = file_read_s16(r.f, 0, 0);
}

void read_transform(Reader &r, EffectNodeTransform *t)
{
	t->position = r.vec();
	t->rotation = r.quat();
	t->scale = r.vec();
}

// An object's or chain's record up to its vertex count; null (and the file
// refused) past the header's count or for a negative vertex count.
EffectObject *Reader::begin_object(int kind)
{
	EffectObject *o = take(s->objects, objects, 1);
	if (!o)
		return nullptr;
	o->kind = kind;
	head(o);
	// Bit 0 comes from the file; the other bits, among them the keyed flag and the fps, are filled
	// in later.
	o->flag_word = uint16_t((o->flag_word & ~1u) | (b8(0, true) ? 1u : 0u));
	o->vertex_count = i32();
	if (o->vertex_count < 0) {
		ok = false;
		return nullptr;
	}
	// Older files have 12 bytes for each vertex here, which are passed over. The product is formed
	// in 64 bits so that a large count cannot wrap.
	if (older(V_NO_VERTEX_BLOCK))
		skip((long long)o->vertex_count * 12);
	return o;
}

// The keyed flag, then the frames' storage.
bool Reader::frame_storage(EffectObject *o, int frame_count)
{
	// The keyed flag has to be in place first, because take_frame_storage chooses between a key
	// set and per-frame transforms by it.
	if (b8(V_KEYED, false))
		o->flag_word |= 2;
	take_frame_storage(*this, o, frame_count);
	return good();
}

// A frame's own transform: every frame of an unkeyed object, the first of a
// keyed one in files older than one key set; vertex-animated objects have none.
void Reader::frame_transform(EffectObject *o, int frame)
{
	// Consumes file data only in the cases named above, so it must be called for each frame, in
	// order, at the same place in the record.
	const bool animated = (o->flags & EFFECT_OBJECT_VERTEX_ANIMATED) != 0;
	if (!animated && (!o->keyed() || (frame == 0 && older(V_ONE_KEY_SET))) && o->transforms)
		read_transform(*this, &o->transforms[o->keyed() ? 0 : frame]);
}

// Reads a mesh object in file order: faces, timing, materials, flags, corners, frames and key
// tracks. Each index is checked once its target is known: vertices at once, materials after the
// object's list, corners after the corner table.
bool Reader::read_object()
{
	EffectObject *o = begin_object(EFFECT_OBJECT_MESH);
	if (!o)
		return false;
	o->face_count = i32();
	o->faces = take(s->faces, faces, o->face_count);
	if (!good())
		return false;
	// Older files keep the UVs inside the face records, so their single set must exist before the
	// face loop starts.
	if (older(V_UV_SETS)) {
		o->uv_sets = take(s->uv_slots, uv_slots, 1);
		if (!ok)
			return false;
		o->uv_set_count = 1;
		o->uv_buffer.assign(size_t(o->face_count) * 6, 0.0f);
		o->uv_sets[0] = o->uv_buffer.data();
	}
	// Faces name their corners by number, but the corner table comes later in the record. The
	// numbers wait here until they can become pointers.
	std::vector<int> corner_index(size_t(o->face_count) * 3);
	bool said = false;
	for (int i = 0; i < o->face_count; i++) {
		EffectFace &fc = o->faces[i];
		for (int &v : fc.vertices) {
			v = i32();
			if (v < 0 || v >= o->vertex_count)
				return ok = false;
		}
		if (older(V_UV_SETS))
			for (int c = 0; c < 3; c++) {
				// A face's six floats hold the first coordinate of its three corners and then the
				// second, while the file alternates the two.
				o->uv_sets[0][i * 6 + c] = f32();
				o->uv_sets[0][i * 6 + 3 + c] = f32();
			}
		for (int c = 0; c < 3; c++) {
			// The nine bytes are grouped by component: the first three values in the file go to
			// bytes 0, 3 and 6.
			fc.colours[c] = colour_byte(f32());
			fc.colours[3 + c] = colour_byte(f32());
			fc.colours[6 + c] = colour_byte(f32());
		}
		fc.normal = vec();
		fc.spare_vector = vec();
		fc.spare_float = f32();
		fc.material = i32();
		// Older files count from 1, so 3 becomes 2 and 0 becomes -1, which means no material.
		if (older(V_MATERIAL_SECTIONS) && fc.material >= 0)
			fc.material -= 1;
		if (fc.material < 0) {
			fc.material = -1;
			// Reported once per object, however many of its faces lack a material.
			if (!said) {
				char msg[128];
				snprintf(msg, sizeof msg, "face in mesh %s has no material\n", o->name);
				console_print(msg);
				said = true;
			}
		}
		fc.spare_int = i32();
		for (int c = 0; c < 3; c++)
			corner_index[size_t(i) * 3 + c] = i32();
		if (!good())
			return false;
	}
	int frame_count = 0;
	// Must come before the material list, because embedded materials take one key per frame.
	if (!read_frames_common(o, frame_count))
		return false;
	o->material_count = i32();
	if (o->material_count < 0)
		return ok = false;
	int *list = take(s->material_list, material_list, o->material_count);
	if (!ok)
		return false;
	o->material_list = list;
	for (int i = 0; i < o->material_count; i++) {
		// A plain index cannot be checked here, since its material section may come later in the
		// file; read_sections checks it after the last section.
		list[i] = older(V_MATERIAL_SECTIONS) ? embedded_object_material(o, frame_count) : i32();
		if (!good())
			return false;
	}
	// A face's material is a position in this object's own list, not in the mesh's materials. -1
	// passes this test.
	for (int i = 0; i < o->face_count; i++)
		if (o->faces[i].material >= o->material_count)
			return ok = false;
	o->centre = vec();
	o->radius = f32();
	// The oldest files keep two of the flags in an int of their own; they are merged into the flag
	// word that follows.
	if (older(V_OLD_FLAGS)) {
		const int old = i32();
		if (old & 1)
			o->flags |= EFFECT_OBJECT_FULLY_LIT;
		if (old & 2)
			o->flags |= EFFECT_OBJECT_OPTION_20;
	}
	o->flags |= uint32_t(i32());
	const bool sprite = (o->flags & (EFFECT_OBJECT_SPRITE | EFFECT_OBJECT_BEAM)) != 0;
	float default_width = -1.0f, default_height = -1.0f;
	// This one version stores a single size here, which becomes the default for the frames below.
	// Still older files keep -1, which the instance code takes as having no size.
	if ((o->flags & EFFECT_OBJECT_SPRITE) && version == V_NO_VERTEX_BLOCK) {
		default_width = f32();
		default_height = f32();
	}
	o->corner_count = i32();
	o->corners = take(s->corners, corners, o->corner_count);
	if (!good())
		return false;
	for (int i = 0; i < o->corner_count; i++) {
		EffectCorner &c = o->corners[i];
		c.index = i32();
		c.vertex = i32();
		c.value0 = f32();
		c.value1 = f32();
		c.face_count = i32();
		// The run of face pointers is taken for each corner in turn, and each stored face number
		// is turned into a pointer into this object's faces.
		c.faces = take(s->corner_faces, corner_faces, c.face_count);
		if (c.vertex < 0 || c.vertex >= o->vertex_count)
			return ok = false;
		for (int k = 0; k < c.face_count && ok; k++) {
			const int fi = i32();
			if (fi < 0 || fi >= o->face_count)
				return ok = false;
			c.faces[k] = &o->faces[fi];
		}
		if (!good())
			return false;
	}
	for (int i = 0; i < o->face_count; i++)
		for (int c = 0; c < 3; c++) {
			// The corner table is complete now, so the saved numbers can be checked and turned
			// into pointers.
			const int ci = corner_index[size_t(i) * 3 + c];
			if (ci < 0 || ci >= o->corner_count)
				return ok = false;
			o->faces[i].corners[c] = &o->corners[ci];
		}
	if (!frame_storage(o, frame_count))
		return false;
	const bool animated = (o->flags & EFFECT_OBJECT_VERTEX_ANIMATED) != 0;
	const bool per_frame_uv = (o->flags & EFFECT_OBJECT_UV_PER_FRAME) != 0;
	if (!older(V_UV_SETS)) {
		const int slots = per_frame_uv ? frame_count : 1;
		// Each face takes 24 bytes in a set, so 30 sets of 10 faces need 7200 bytes. The size of a
		// single set is granted on top of the remaining bytes, so the test limits per-frame sets.
		const long long floats = (long long)slots * o->face_count * 6;
		if (floats * 4 > remaining() + (per_frame_uv ? 0 : (long long)o->face_count * 24))
			return ok = false;
		o->uv_sets = take(s->uv_slots, uv_slots, slots);
		if (!ok)
			return false;
		o->uv_set_count = slots;
		o->uv_buffer.assign(size_t(floats), 0.0f);
		for (int i = 0; i < slots; i++)
			o->uv_sets[i] = o->uv_buffer.data() + size_t(i) * o->face_count * 6;
	}
	for (int i = 0; i < frame_count; i++) {
		EffectFrame &fr = o->frames[i];
		// Objects without vertex animation store their vertices, and a sprite's size, with frame 0
		// only; that is the frame from which the instance code takes them.
		if (animated || i == 0) {
			read_block(*this, o, &fr);
			if (sprite) {
				fr.width = f32(V_SPRITE_SIZE, default_width);
				fr.height = f32(V_SPRITE_SIZE, default_height);
				if (i == 0 && (o->flags & EFFECT_OBJECT_BEAM)) {
					o->axis = vec(V_BEAM_AXIS, vec_zero);
					o->axis.normalize_safe();
				}
			}
		}
		// UVs follow the vertices of the same frame: a set for each frame, or one set stored with
		// frame 0.
		if (!older(V_UV_SETS) && (i == 0 || per_frame_uv)) {
			float *set = o->uv_sets[per_frame_uv ? i : 0];
			for (int k = 0; k < o->face_count; k++)
				for (int c = 0; c < 3; c++) {
					set[k * 6 + c] = f32();
					set[k * 6 + 3 + c] = f32();
				}
		}
		frame_transform(o, i);
		// Older files have one byte per frame here, read only to stay aligned.
		if (older(V_KEYED))
			file_read_u8(f, 0, 0);
		// Bit 31 makes the frame visible to effect_object_update. Mesh objects are shown in each
		// of their frames; a chain takes the bit from the file.
		fr.flags |= 1u << 31;
		// Older files store one opacity per frame, which is copied into key i of each material in
		// the object's list. A material whose opacity channel is shorter, or empty, is passed
		// over.
		if (older(V_CHANNEL_C_COUNT)) {
			const float opacity = clamp01(f32());
			for (int m = 0; m < o->material_count; m++) {
				const int mi = o->material_list[m];
				if (mi >= 0 && mi < mesh->material_count && i < s->materials[mi].opacity.count)
					s->materials[mi].opacity.keys[i] = opacity;
			}
		}
		if (!good())
			return false;
	}
	if (o->keyed() && !animated)
		read_key_tracks(o);
	return good();
}

// Reads a chain, which shares the start of the record, the timing and the frame storage with mesh
// objects but has a width and a bitmap instead of faces, corners and UVs.
bool Reader::read_chain()
{
	EffectObject *o = begin_object(EFFECT_OBJECT_CHAIN);
	if (!o)
		return false;
	// With no faces, no UV array is allocated for the chain's instances.
	o->face_count = 0;
	o->chain_width = f32();
	char name[PARENT_CHARS + 1];
	text(name, PARENT_CHARS);
	o->chain_bitmap = name[0] ? bm_load(name, -1, 1) : -1;
	o->flags |= uint32_t(i32());
	int frame_count = 0;
	if (!good() || !read_frames_common(o, frame_count))
		return false;
	if (!frame_storage(o, frame_count))
		return false;
	const bool animated = (o->flags & EFFECT_OBJECT_VERTEX_ANIMATED) != 0;
	for (int i = 0; i < frame_count; i++) {
		EffectFrame &fr = o->frames[i];
		if (animated || i == 0)
			read_block(*this, o, &fr);
		frame_transform(o, i);
		// Visibility is stored per frame, after the frame's transform.
		if (b8())
			fr.flags |= 1u << 31;
		if (!good())
			return false;
	}
	if (o->keyed() && !animated)
		read_key_tracks(o);
	// The chain's sphere: the largest scaled vertex of any frame read.
	float radius = 0.0f;
	for (int i = 0; i < frame_count; i++) {
		if (!animated && i > 0 && !o->transforms)
			break;
		// The radius is measured from the frame's offset, which is also the centre. A
		// vertex-animated chain checks each frame's block, an unkeyed one checks block 0 under
		// each frame's scale, and a keyed one checks block 0 once without its animated scale. A
		// stored 300, 0, 400 at a scale of 0.01 has a length of 5.
		const EffectFrame &block = o->frames[animated ? i : 0];
		Vector3 extra{1.0f, 1.0f, 1.0f};
		if (!animated && o->transforms && !o->keyed())
			extra = o->transforms[i].scale;
		for (int k = 0; k < o->vertex_count && block.vertices; k++) {
			const int16_t *v = block.vertices + k * 3;
			const Vector3 p{v[0] * block.scale.x * extra.x, v[1] * block.scale.y * extra.y,
					v[2] * block.scale.z * extra.z};
			radius = std::max(radius, p.length());
		}
		if (!animated && (o->keyed() || !o->transforms))
			break;
	}
	o->radius = radius;
	o->centre = frame_count > 0 ? o->frames[0].offset : vec_zero;
	return good();
}

bool Reader::read_light()
{
	if (lights >= mesh->light_count)
		return ok = false;
	EffectLight *l = &s->lights[lights++];
	// The light reads itself through a stream on the same file handle, taking its keys from the
	// shared light pool, so lights must be read in file order.
	stream.open_file(f);
	l->read(&stream, &s->light_keys);
	return good();
}

bool Reader::read_dummy()
{
	if (dummies >= mesh->dummy_count)
		return ok = false;
	EffectDummy *d = &s->dummies[dummies++];
	head(d);
	const bool b = b8();
	d->position = vec();
	d->rotation = quat();
	const int n = i32();
	// The count has 15 bits, because the top bit of key_word carries the flag read above: 10 keys
	// with the flag set give 0x800a.
	if (n < 0 || n > 0x7fff)
		return ok = false;
	EffectPoseKey *keys = take(s->dummy_keys, dummy_keys, n);
	for (int i = 0; keys && i < n; i++) {
		keys[i].position = vec();
		keys[i].rotation = quat();
	}
	d->keys = keys;
	d->key_word = uint16_t(n | (b ? 0x8000 : 0));
	return good();
}

bool Reader::read_emitter()
{
	if (emitters >= mesh->emitter_count)
		return ok = false;
	EffectEmitter *e = &s->emitters[emitters++];
	head(e);
	const bool b = b8();
	// Newer files store the flags ahead of the material, whose layout depends on them.
	uint32_t eflags = uint32_t(i32(V_EMITTER_FLAGS_FIRST, 0));
	const int warp_count = i32();
	if (warp_count < 0)
		return ok = false;
	// The low 31 bits hold the count and the top bit the flag read above.
	e->warp_word = (uint32_t(warp_count) & 0x7fffffffu) | (b ? 0x80000000u : 0u);
	// Reads at most three names, while warp_word keeps the count as the file gives it.
	for (int i = 0; i < std::min(warp_count, 3); i++) {
		char name[NAME_CHARS + 1];
		text(name, NAME_CHARS);
		// Finds warps that are in the ring by now, so a warp's section has to come before that of
		// the emitter using it. A name without a match gives null.
		e->warps[i] = effect_warp_find(name, mesh->name);
	}
	e->first_frame = i32();
	const int key_count = i32();
	if (key_count < 0 || !good())
		return ok = false;
	e->material = older(V_MATERIAL_SECTIONS) ? embedded_emitter_material(eflags, key_count) : i32();
	e->max_particles = i32();
	if (e->max_particles < 0 || e->max_particles > MAX_PARTICLES)
		return ok = false;
	e->emission_start = i32();
	e->life = i32();
	e->life_variation = f32();
	e->shape = i32();
	// Older files store the flags here, after the material and shape.
	if (older(V_EMITTER_FLAGS_FIRST))
		eflags = uint32_t(i32());
	// Both versions hold the same two values, first as ints and later as floats.
	if (!older(V_GROW_FLOATS)) {
		e->grow_in_end = f32();
		e->shrink_start = f32();
	} else {
		e->grow_in_end = float(i32());
		e->shrink_start = float(i32());
	}
	// A value above 1 is taken as a percentage, so 25 becomes 0.25, while 1 itself stays 1.
	if (e->grow_in_end > 1.0f)
		e->grow_in_end *= 0.01f;
	if (e->shrink_start > 1.0f)
		e->shrink_start *= 0.01f;
	// Two zeros would put the start of the shrinking at 0; it is moved to 1 instead. The fade
	// values below get the same treatment.
	if (e->grow_in_end == 0.0f && e->shrink_start == 0.0f)
		e->shrink_start = 1.0f;
	e->fade_in_end = f32(V_FADE, 0.0f);
	e->fade_out_start = f32(V_FADE, 1.0f);
	if (e->fade_in_end == 0.0f && e->fade_out_start == 0.0f)
		e->fade_out_start = 1.0f;
	e->flags = eflags;
	if (eflags & EFFECT_EMITTER_STREAKS)
		e->streak_length = f32();
	// Older files carry 56 bytes here that are passed over.
	if (older(V_UV_SETS))
		skip(56);
	if (!good())
		return false;
	EffectEmitterKey *keys = take(s->emitter_keys, emitter_keys, key_count);
	for (int i = 0; keys && i < key_count; i++) {
		EffectEmitterKey &k = keys[i];
		k.position = vec();
		k.rotation = quat();
		k.width = f32();
		k.length = f32();
		k.size = f32();
		// Speed and variation are scaled on loading, and the variation loses its sign. The maxima
		// below are gathered from the scaled values and start from what the emitter already holds.
		k.speed = f32() * 12.0f;
		k.speed_variation = std::fabs(f32() * 12.0f);
		k.birth_rate = f32();
		e->max_speed = std::max(e->max_speed, k.speed);
		e->max_speed_variation = std::max(e->max_speed_variation, k.speed_variation);
		// The emitter's form of the older per-frame opacity. The index is checked here because the
		// final check of material indices runs only after the last section.
		if (older(V_CHANNEL_C_COUNT)) {
			const float opacity = clamp01(f32());
			if (e->material >= 0 && e->material < mesh->material_count &&
			    i < s->materials[e->material].opacity.count)
				s->materials[e->material].opacity.keys[i] = opacity;
		}
		if (!good())
			return false;
	}
	e->keys = keys;
	e->key_count = keys ? key_count : 0;
	return good();
}

bool Reader::read_warp()
{
	if (warps >= mesh->warp_count)
		return ok = false;
	EffectWarp *w = &s->warps[warps++];
	// The file name must be in place before the warp can be searched for, because effect_warp_find
	// compares it. The warp joins the ring even if its record is then refused; the mesh's
	// destructor takes it out again.
	copy_text(w->file_name, mesh->name, int(sizeof w->file_name) - 1);
	ring_insert(w);
	head(w);
	w->type = i32();
	const int n = i32();
	EffectWarpKey *keys = take(s->warp_keys, warp_keys, n);
	for (int i = 0; keys && i < n; i++) {
		EffectWarpKey &k = keys[i];
		k.position = vec();
		k.rotation = quat();
		k.strength = f32();
		k.decay = f32();
		k.turbulence = f32();
		k.turbulence_rate = f32();
		k.turbulence_frequency = f32();
	}
	w->keys = keys;
	// The count follows the pointer, so a warp without keys has a count of 0 and no array.
	w->key_count = keys ? n : 0;
	return good();
}

bool Reader::read_camera()
{
	if (cameras >= mesh->camera_count)
		return ok = false;
	EffectCamera *c = &s->cameras[cameras++];
	head(c);
	c->first_frame = i32();
	c->last_frame = i32();
	// The number of keys is not stored but follows from the range: frames 10 to 20 have 11 keys,
	// or 10 before V_ONE_KEY_SET. A reversed range gives none.
	long long n = (long long)c->last_frame - c->first_frame + (older(V_ONE_KEY_SET) ? 0 : 1);
	if (n < 0)
		n = 0;
	EffectPoseKey *keys = take(s->camera_keys, camera_keys, n);
	for (long long i = 0; keys && i < n; i++) {
		keys[i].position = vec();
		keys[i].rotation = quat();
	}
	c->keys = keys;
	c->key_count = keys ? int(n) : 0;
	return good();
}

// Reads a named set and turns its members' names into nodes by searching the objects and emitters
// read so far. The set has to come after them in the file; a name without a match, or another
// kind, keeps a null node.
bool Reader::read_selection()
{
	if (selections >= mesh->selection_set_count)
		return ok = false;
	EffectSelectionSet *set = &s->selection_sets[selections++];
	set->owner = mesh;
	text(set->name, NAME_CHARS);
	const int n = i32();
	EffectSelectionMember *m = take(s->members, members, n);
	for (int i = 0; m && i < n; i++) {
		m[i].kind = i32();
		char name[PARENT_CHARS + 1];
		text(name, PARENT_CHARS);
		m[i].node = nullptr;
		if (m[i].kind == EFFECT_MEMBER_OBJECT) {
			// Searches up to the cursor, not to the header's count, and takes the first object of
			// that name. Chains are found too, as they share the object pool.
			for (int k = 0; k < objects && !m[i].node; k++)
				if (std::strcmp(s->objects[k].name, name) == 0)
					m[i].node = &s->objects[k];
		} else if (m[i].kind == EFFECT_MEMBER_EMITTER) {
			for (int k = 0; k < emitters && !m[i].node; k++)
				if (std::strcmp(s->emitters[k].name, name) == 0)
					m[i].node = &s->emitters[k];
		}
	}
	set->members = m;
	set->member_count = m ? n : 0;
	return good();
}

bool Reader::read_material()
{
	MeshMaterial *m = new_material();
	if (!m)
		return false;
	MaterialKeyPool pool;
	// Each entry passes the address of the reader's own cursor, so the keys taken by this material
	// move the same cursor on for the next one.
	pool.blend = {&channel_a, s->channel_a.data(), int(s->channel_a.size())};
	pool.self_illum = {&channel_b, s->channel_b.data(), int(s->channel_b.size())};
	pool.opacity = {&channel_c, s->channel_c.data(), int(s->channel_c.size())};
	if (!mesh_material_read(m, f, &pool))
		return ok = false;
	return good();
}

bool Reader::read_slot()
{
	auto slot = std::make_unique<EffectMaterialSlot>();
	slot->name[0] = slot->parent[0] = '\0';
	slot->owner = mesh;
	slot->material = older(V_MATERIAL_SECTIONS) ? embedded_slot_material() : i32();
	// The mesh has one slot, so a later section of this kind replaces it.
	mesh->material_slot = std::move(slot);
	return good();
}

} // namespace

// Defined here, where Store is a complete type, as the mesh's owning pointer to it requires.
EffectMesh::EffectMesh() = default;

EffectMesh::~EffectMesh()
{
	// The warps must leave the ring before the store frees them, or the ring would link into freed
	// memory. A mesh that was never read has no store.
	if (store)
		for (EffectWarp &w : store->warps)
			ring_remove(&w);
}

const MeshMaterial *EffectObject::material(int i) const
{
	// Takes two steps, from the object's own list to the mesh's materials. An index out of range
	// in either step gives null.
	if (i < 0 || i >= material_count || !material_list || !owner)
		return nullptr;
	const int m = material_list[i];
	if (m < 0 || m >= owner->material_count || !owner->materials)
		return nullptr;
	return &owner->materials[m];
}

void effect_particles_reset()
{
	// Warps still in the ring leave it, so a mesh freed later does not relink it.
	if (warp_ring_ready)
		for (EffectWarp *w = warp_ring.next; w && w != &warp_ring;) {
			// Saved first, because the next line clears the links of the warp being left.
			EffectWarp *next = w->next;
			w->next = w->prev = nullptr;
			w = next;
		}
	// An empty ring is a head linked to itself, which lets insertion and search do without a
	// special case.
	warp_ring.next = warp_ring.prev = &warp_ring;
	warp_ring_ready = true;
}

EffectWarp *effect_warp_find(const char *warp_name, const char *file_name)
{
	if (!warp_ring_ready)
		return nullptr;
	// Both names must match exactly, including case. The file name keeps equal warp names of
	// different effects apart.
	for (EffectWarp *w = warp_ring.next; w != &warp_ring; w = w->next)
		if (std::strcmp(w->file_name, file_name) == 0 && std::strcmp(w->name, warp_name) == 0)
			return w;
	return nullptr;
}

namespace {

// Header counts, in file order.
enum {
	// This order is also the order of the sizes table in read_sections, and several loops read a
	// range of it, so a new count has to be added in both places.
	H_RESERVED, H_LENGTH, H_OBJECTS, H_LIGHTS, H_DUMMIES, H_EMITTERS, H_WARPS, H_CAMERAS, H_SELECTIONS,
	H_MATERIALS, H_CHANNEL_A, H_CHANNEL_B, H_CHANNEL_C, H_FACES, H_MATERIAL_LIST, H_CORNERS, H_CORNER_FACES,
	H_FRAMES, H_UV_SLOTS, H_TRANSFORMS, H_KEY_SETS, H_POSITION_KEYS, H_ROTATION_KEYS, H_SCALE_KEYS,
	H_LIGHT_KEYS, H_DUMMY_KEYS, H_EMITTER_KEYS, H_WARP_KEYS, H_CAMERA_KEYS, H_MEMBERS, H_COUNT
};

// Reads the header's counts, sizes the pools, dispatches the sections and then settles what needs
// the whole file: material checks, visibility and render pass flags.
bool read_sections(Reader &r)
{
	EffectMesh *mesh = r.mesh;
	EffectMesh::Store &s = *r.s;
	long long h[H_COUNT];
	h[H_RESERVED] = r.i32(V_RESERVED, 0);
	for (int i = H_LENGTH; i <= H_CAMERAS; i++)
		h[i] = r.i32();
	h[H_SELECTIONS] = r.i32(V_SELECTIONS, 0);
	h[H_MATERIALS] = r.i32(V_MATERIAL_SECTIONS, 0);
	h[H_CHANNEL_A] = r.i32(V_CHANNEL_A_COUNT, 128);
	h[H_CHANNEL_B] = r.i32(V_CHANNEL_B_COUNT, 0);
	h[H_CHANNEL_C] = r.i32(V_CHANNEL_C_COUNT, 0);
	// Older files have one more int here, which is read and dropped.
	if (r.older(V_NO_VERTEX_BLOCK))
		r.i32();
	for (int i = H_FACES; i <= H_FRAMES; i++)
		h[i] = r.i32();
	// Where the count is missing, the default is the older layout's need: one UV set per object,
	// and on the next line one transform per frame.
	h[H_UV_SLOTS] = r.i32(V_UV_SETS, int(h[H_OBJECTS]));
	h[H_TRANSFORMS] = r.i32(V_KEYED, int(h[H_FRAMES]));
	for (int i = H_KEY_SETS; i <= H_SCALE_KEYS; i++)
		h[i] = r.i32(V_KEYED, 0);
	for (int i = H_LIGHT_KEYS; i <= H_CAMERA_KEYS; i++)
		h[i] = r.i32();
	h[H_MEMBERS] = r.i32(V_SELECTIONS, 0);
	if (file_error(r.f))
		return false;
	// A negative count becomes 0, so the pool stays empty and a section that wants an entry is
	// refused by take or by its own count check.
	for (long long &c : h)
		c = std::max(c, 0LL);
	// Older files embed their materials: one for each entry of an object's list, one for each
	// emitter and one for the slot.
	if (r.older(V_MATERIAL_SECTIONS))
		h[H_MATERIALS] = h[H_MATERIAL_LIST] + h[H_EMITTERS] + 1;
	if (r.older(V_CHANNEL_B_COUNT))
		h[H_CHANNEL_B] = h[H_MATERIALS];
	// One opacity key per material and frame: 5 materials and a length of 30 need 150 keys, or 155
	// where an extra frame is allowed for.
	if (r.older(V_CHANNEL_C_COUNT))
		h[H_CHANNEL_C] = h[H_MATERIALS] * (h[H_LENGTH] + (r.older(V_FRAME_COUNT_INCLUSIVE) ? 1 : 0));
	mesh->reserved = int(h[H_RESERVED]);
	mesh->length = int(h[H_LENGTH]);

	// The header sizes every pool; a header asking for far more memory than a
	// file of this size could fill is refused before anything is allocated.
	const long long sizes[H_COUNT] = {0,
					  0,
					  sizeof(EffectObject),
					  sizeof(EffectLight),
					  sizeof(EffectDummy),
					  sizeof(EffectEmitter),
					  sizeof(EffectWarp),
					  sizeof(EffectCamera),
					  sizeof(EffectSelectionSet),
					  sizeof(MeshMaterial),
					  4,
					  4,
					  4,
					  sizeof(EffectFace),
					  4,
					  sizeof(EffectCorner),
					  sizeof(void *),
					  sizeof(EffectFrame),
					  sizeof(void *),
					  sizeof(EffectNodeTransform),
					  sizeof(EffectKeySet),
					  sizeof(VectorKey),
					  sizeof(RotationKey),
					  sizeof(VectorKey),
					  sizeof(EffectLightKey),
					  sizeof(EffectPoseKey),
					  sizeof(EffectEmitterKey),
					  sizeof(EffectWarpKey),
					  sizeof(EffectPoseKey),
					  sizeof(EffectSelectionMember)};
	long long total = 0;
	for (int i = 0; i < H_COUNT; i++) {
		// Held to int range first, so that the products fit in 64 bits and the later casts to int
		// keep the value.
		if (h[i] > INT32_MAX)
			return false;
		total += h[i] * sizes[i];
	}
	// A file below 1 MB may ask for up to 64 MB; a file of 2 MB may ask for 128 MB.
	if (total > std::max(64LL << 20, r.file_size * 64))
		return false;

	auto n = [&](int i) { return size_t(h[i]); };
	s.objects.resize(n(H_OBJECTS));
	s.lights.resize(n(H_LIGHTS));
	s.emitters.resize(n(H_EMITTERS));
	s.dummies.resize(n(H_DUMMIES));
	s.warps.resize(n(H_WARPS));
	s.cameras.resize(n(H_CAMERAS));
	s.selection_sets.resize(n(H_SELECTIONS));
	// The visibility pass below compares the names of all sets, including those that no section
	// fills, so they must be terminated strings.
	for (EffectSelectionSet &set : s.selection_sets)
		set.name[0] = set.parent[0] = '\0';
	s.materials.resize(n(H_MATERIALS));
	s.channel_a.resize(n(H_CHANNEL_A));
	s.channel_b.resize(n(H_CHANNEL_B));
	s.channel_c.resize(n(H_CHANNEL_C));
	s.faces.resize(n(H_FACES));
	s.material_list.resize(n(H_MATERIAL_LIST));
	s.corners.resize(n(H_CORNERS));
	s.corner_faces.resize(n(H_CORNER_FACES));
	s.frames.resize(n(H_FRAMES));
	s.uv_slots.resize(n(H_UV_SLOTS));
	s.transforms.resize(n(H_TRANSFORMS));
	s.key_sets.resize(n(H_KEY_SETS));
	s.position_keys.resize(n(H_POSITION_KEYS));
	s.rotation_keys.resize(n(H_ROTATION_KEYS));
	s.scale_keys.resize(n(H_SCALE_KEYS));
	s.light_key_store.resize(n(H_LIGHT_KEYS));
	s.light_keys = {0, int(h[H_LIGHT_KEYS]), s.light_key_store.data()};
	s.dummy_keys.resize(n(H_DUMMY_KEYS));
	s.emitter_keys.resize(n(H_EMITTER_KEYS));
	s.warp_keys.resize(n(H_WARP_KEYS));
	s.camera_keys.resize(n(H_CAMERA_KEYS));
	s.members.resize(n(H_MEMBERS));
	// An empty pool is given as null, because data() of an empty vector need not be.
	auto array = [](auto &v) { return v.empty() ? nullptr : v.data(); };
	// The counts are the header's, not the number of sections found. Entries without a section
	// stay as they were built.
	mesh->object_count = int(h[H_OBJECTS]);
	mesh->objects = array(s.objects);
	mesh->light_count = int(h[H_LIGHTS]);
	mesh->lights = array(s.lights);
	mesh->emitter_count = int(h[H_EMITTERS]);
	mesh->emitters = array(s.emitters);
	mesh->dummy_count = int(h[H_DUMMIES]);
	mesh->dummies = array(s.dummies);
	mesh->warp_count = int(h[H_WARPS]);
	mesh->warps = array(s.warps);
	mesh->camera_count = int(h[H_CAMERAS]);
	mesh->cameras = array(s.cameras);
	mesh->selection_set_count = int(h[H_SELECTIONS]);
	mesh->selection_sets = array(s.selection_sets);
	mesh->material_count = int(h[H_MATERIALS]);
	mesh->materials = array(s.materials);

	// Each section is a tag, a size and a body. The size is used only to pass over unknown tags;
	// the known readers consume exactly their own fields.
	while (!file_eof(r.f) && file_error(r.f) == 0 && r.remaining() > 0) {
		const uint32_t t = uint32_t(r.i32());
		const int size = r.i32();
		if (file_error(r.f))
			break;
		bool read = true;
		if (t == tag("SFXO"))
			read = r.read_object();
		else if (t == tag("CHNE"))
			read = r.read_chain();
		else if (t == tag("ALGT"))
			read = r.read_light();
		else if (t == tag("DMMY"))
			read = r.read_dummy();
		else if (t == tag("PART"))
			read = r.read_emitter();
		else if (t == tag("WARP"))
			read = r.read_warp();
		else if (t == tag("MATL"))
			read = r.read_material();
		else if (t == tag("CMRA"))
			read = r.read_camera();
		else if (t == tag("SELS"))
			read = r.read_selection();
		else if (t == tag("MMOD"))
			read = r.read_slot();
		else
			r.skip(size);
		// A section cut short by the end of the file ends the loop; the
		// records read so far stay and the close decides.
		if (file_error(r.f))
			break;
		if (!read || !r.ok)
			return false;
	}

	// Every index into the effect's materials must name one.
	auto material_ok = [&](int m) { return m >= 0 && m < mesh->material_count; };
	// An object's list must name a real material in each entry, whereas an emitter may also have
	// -1 for none.
	for (int i = 0; i < mesh->object_count; i++)
		for (int k = 0; k < s.objects[i].material_count; k++)
			if (!material_ok(s.objects[i].material_list[k]))
				return false;
	for (int i = 0; i < mesh->emitter_count; i++)
		if (s.emitters[i].material != -1 && !material_ok(s.emitters[i].material))
			return false;

	// Everything starts visible; the members of the sets whose name begins with "$vis" are then
	// switched off.
	for (EffectObject &o : s.objects)
		o.flags |= EFFECT_OBJECT_VISIBLE;
	for (EffectEmitter &e : s.emitters)
		e.flags |= EFFECT_EMITTER_VISIBLE;
	for (EffectSelectionSet &set : s.selection_sets) {
		if (std::strncmp(set.name, "$vis", 4) != 0)
			continue;
		for (int i = 0; i < set.member_count; i++) {
			EffectNode *node = set.members[i].node;
			if (!node)
				continue;
			// read_selection sets a node only for objects and emitters, so a node that is not an
			// object must be an emitter here.
			if (set.members[i].kind == EFFECT_MEMBER_OBJECT)
				static_cast<EffectObject *>(node)->flags &= ~EFFECT_OBJECT_VISIBLE;
			else
				static_cast<EffectEmitter *>(node)->flags &= ~EFFECT_EMITTER_VISIBLE;
		}
	}
	// A mesh just read is not resident until it is marked.
	mesh->flags &= ~1u;
	for (EffectObject &o : s.objects)
		for (int k = 0; k < o.material_count; k++) {
			// The index needs no test, since the lists were checked above. A material with the
			// option set decides for the additive pass and ends the search; an alpha flag from an
			// earlier material remains. For alpha only the first layer counts.
			const MeshMaterial &m = s.materials[o.material_list[k]];
			if (m.option) {
				o.flags |= EFFECT_OBJECT_ADDITIVE_PASS;
				break;
			}
			if (m.layers[0].bitmap >= 0 && bm_has_alpha(m.layers[0].bitmap))
				o.flags |= EFFECT_OBJECT_ALPHA_PASS;
		}
	return true;
}

} // namespace

// Opens and reads one file into a new mesh; false if it cannot be opened, has the wrong magic or
// version, or is refused while reading.
bool effect_read_file(EffectMesh *mesh, const char *filename, int path_type)
{
	// The name must fit together with its terminator, because it is copied without a length below.
	if (!filename || std::strlen(filename) >= sizeof mesh->name)
		return false;
	FileHandle fh;
	if (file_open(&fh, filename, FILE_MODE_READ, path_type) != 0) {
		file_close(&fh);
		return false;
	}
	// Has to be set before any section is read: warps copy it, and emitters search for their warps
	// by it.
	std::strcpy(mesh->name, filename);
	Reader r;
	r.mesh = mesh;
	mesh->store = std::make_unique<EffectMesh::Store>();
	r.s = mesh->store.get();
	r.f = &fh;
	r.filename = filename;
	// The size bounds the section loop, the skips and the memory the header may ask for.
	r.file_size = file_size(&fh, nullptr, 0);
	char magic[4] = {};
	const bool magic_read = file_read(&fh, magic, 4) == 4;
	r.version = file_read_int(&fh, 0, 0);
	if (!magic_read || std::memcmp(magic, "KSFX", 4) != 0 || file_error(&fh) || r.version < V_OLDEST) {
		file_close(&fh);
		return false;
	}
	// These versions are newer than the oldest readable one, so the test above lets them through.
	if (r.version >= V_WITHDRAWN_FIRST && r.version <= V_WITHDRAWN_LAST) {
		file_close(&fh);
		char msg[160];
		snprintf(msg, sizeof msg, "Incompatible .kfx version. Please re-export \"%s\".\n", filename);
		console_fatal_error(__FILE__, __LINE__, msg);
	}
	// From here on the reads with a version gate use this version; the magic and the version
	// itself were read without one.
	file_set_version(&fh, r.version);
	const bool ok = read_sections(r);
	// The file is closed whether or not the sections were accepted, and a failed close refuses it
	// even when they were.
	const int closed = file_close(&fh);
	return ok && closed == 0;
}
