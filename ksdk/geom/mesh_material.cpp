#include "ksdk/geom/mesh_material.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"

namespace {

// Versions of the effect files that added material fields.
constexpr int VERSION_KEY_COUNTS = 0x40003; // the key rate up front, the self-illumination count
constexpr int VERSION_OPACITY = 0x40005;
constexpr int VERSION_COLOUR_OPTION = 0x40006;

// The longest texture name a material keeps.
constexpr int MATERIAL_NAME_KEPT = 32;

void copy_keys(MaterialChannel *to, const MaterialChannel &from)
{
	to->count = from.count;
	to->keys = nullptr;
	if (from.count > 0 && from.keys) {
		to->keys = new float[from.count];
		std::memcpy(to->keys, from.keys, sizeof(float) * size_t(from.count));
	}
}

void free_keys(MeshMaterial *m)
{
	if (!(m->flags & MESH_MATERIAL_OWNS_KEYS))
		return;
	for (MaterialChannel *c : {&m->blend, &m->self_illum, &m->opacity}) {
		delete[] c->keys;
		c->keys = nullptr;
		c->count = 0;
	}
}

// A texture name field: the bytes up to a zero, at most 32 of them kept.
void read_texture_name(FileHandle *f, char *name)
{
	file_read_cstring(f, name, MATERIAL_NAME_KEPT + 1, 0, nullptr);
}

// "$original_map" draws with the texture the mesh is given at draw time;
// "$original_map_rgb" the same, taking only its colour.
void resolve_layer(MaterialLayer *layer, uint32_t *flags, uint32_t rgb_flag, bool empty_is_none)
{
	if (std::strcmp(layer->name, "$original_map") == 0 || (empty_is_none && layer->name[0] == 0)) {
		layer->bitmap = -1;
	} else if (std::strcmp(layer->name, "$original_map_rgb") == 0) {
		layer->bitmap = -1;
		*flags |= rgb_flag;
	} else {
		layer->bitmap = bm_load(layer->name, -1, 1);
	}
}

void read_layer_animation(FileHandle *f, MaterialLayer *layer)
{
	layer->start = file_read_int(f, 0, 0);
	layer->speed = file_read_float(f, 0, 1.0f);
	layer->play_mode = file_read_int(f, 0, MATERIAL_PLAY_LOOP);
}

// count keys from the file into the pool's channel at its counter.
bool take_keys(FileHandle *f, MaterialKeyPool::Channel *pool, int count, MaterialChannel *out)
{
	const int used = pool->used ? *pool->used : 0;
	if (count < 0 || used < 0 || count > pool->capacity - used || (count > 0 && !pool->used))
		return false;
	out->count = count;
	out->keys = count > 0 ? pool->keys + used : nullptr;
	if (count > 0) {
		if (file_read(f, out->keys, int(sizeof(float)) * count) != int(sizeof(float)) * count) {
			out->count = 0;
			out->keys = nullptr;
			return false;
		}
		*pool->used = used + count;
	}
	return true;
}

bool read_self_illum_and_opacity(FileHandle *f, MeshMaterial *m, MaterialKeyPool *pool)
{
	// Older files hold exactly one self-illumination key, without a count.
	const int b = file_read_int(f, VERSION_KEY_COUNTS, 1);
	if (!take_keys(f, &pool->self_illum, b, &m->self_illum))
		return false;
	if (!file_version_at_least(f, VERSION_OPACITY))
		return true;
	const int c = file_read_int(f, VERSION_OPACITY, 0);
	return take_keys(f, &pool->opacity, c, &m->opacity);
}

// Frame f of n by the play mode: the looping modes wrap, the others stop on
// the last frame.
int wrap_frame(int f, int n, int play_mode)
{
	if (f < n)
		return f;
	if (play_mode == MATERIAL_PLAY_LOOP || play_mode == MATERIAL_PLAY_LOOP2)
		return f % n;
	return n - 1;
}

// A float frame number as an int; NaN and anything out of range become 0 or
// the largest int, so the wrap above stays defined.
int floor_to_int(double x)
{
	if (!(x > 0.0))
		return 0;
	if (x >= 2147483647.0)
		return 2147483647;
	return int(std::floor(x));
}

float channel_at(const MeshMaterial *material, const MaterialChannel &c, float t)
{
	const float x = float(material->key_rate) * t / 15.0f;
	float value;
	const double i = std::floor(double(x));
	if (i >= 0.0 && i + 1.0 < double(c.count)) {
		const int k = int(i);
		const float f = x - float(k);
		value = (1.0f - f) * c.keys[k] + f * c.keys[k + 1];
	} else if (i < 0.0) {
		value = c.keys[0];
	} else {
		value = c.keys[c.count - 1];
	}
	if (!(value > 0.0f))
		return 0.0f;
	return value > 1.0f ? 1.0f : value;
}

} // namespace

MeshMaterial::~MeshMaterial()
{
	free_keys(this);
}

MeshMaterial::MeshMaterial(const MeshMaterial &other)
{
	*this = other;
}

// Every field as it stands, the key channels' pointers included; the callers
// decide who owns the keys afterwards.
void MeshMaterial::take_fields(const MeshMaterial &other)
{
	type = other.type;
	flags = other.flags;
	option = other.option;
	colour = other.colour;
	layers[0] = other.layers[0];
	layers[1] = other.layers[1];
	key_rate = other.key_rate;
	std::memcpy(values, other.values, sizeof values);
	std::memcpy(second_map_name, other.second_map_name, sizeof second_map_name);
	second_map = other.second_map;
	blend = other.blend;
	self_illum = other.self_illum;
	opacity = other.opacity;
}

MeshMaterial &MeshMaterial::operator=(const MeshMaterial &other)
{
	if (this == &other)
		return *this;
	free_keys(this);
	take_fields(other);
	if (flags & MESH_MATERIAL_OWNS_KEYS) {
		copy_keys(&blend, other.blend);
		copy_keys(&self_illum, other.self_illum);
		copy_keys(&opacity, other.opacity);
	}
	return *this;
}

MeshMaterial::MeshMaterial(MeshMaterial &&other) noexcept
{
	*this = std::move(other);
}

MeshMaterial &MeshMaterial::operator=(MeshMaterial &&other) noexcept
{
	if (this == &other)
		return *this;
	free_keys(this);
	take_fields(other);
	// The keys moved with the record.
	other.flags &= ~MESH_MATERIAL_OWNS_KEYS;
	other.blend = {};
	other.self_illum = {};
	other.opacity = {};
	return *this;
}

bool mesh_material_read(MeshMaterial *m, FileHandle *f, MaterialKeyPool *pool)
{
	MaterialKeyPool none;
	if (!pool)
		pool = &none;
	m->type = file_read_int(f, 0, MESH_MATERIAL_NONE);
	m->key_rate = file_read_int(f, VERSION_KEY_COUNTS, 15);
	if (m->type < 0)
		return file_error(f) == 0;
	if (m->type == MESH_MATERIAL_ONE_LAYER || m->type == MESH_MATERIAL_BLENDED) {
		m->option = file_read_bool(f, 0, true) ? 1 : 0;
		read_texture_name(f, m->layers[0].name);
		resolve_layer(&m->layers[0], &m->flags, MESH_MATERIAL_LAYER0_ORIGINAL_RGB, false);
		read_layer_animation(f, &m->layers[0]);
		if (m->type == MESH_MATERIAL_BLENDED) {
			read_texture_name(f, m->layers[1].name);
			resolve_layer(&m->layers[1], &m->flags, MESH_MATERIAL_LAYER1_ORIGINAL_RGB, true);
			read_layer_animation(f, &m->layers[1]);
			const int a = file_read_int(f, 0, 0);
			// Older files put the key rate after the blend count.
			if (!file_version_at_least(f, VERSION_KEY_COUNTS))
				m->key_rate = file_read_int(f, 0, 15);
			if (!take_keys(f, &pool->blend, a, &m->blend))
				return false;
			for (int i = 0; i < m->blend.count; i++)
				m->blend.keys[i] = m->blend.keys[i] > 1.0f ? 1.0f : m->blend.keys[i] >= 0.0f ? m->blend.keys[i] : 0.0f;
		} else {
			m->layers[1] = MaterialLayer();
			m->blend = {};
		}
		for (float &v : m->values)
			v = file_read_float(f, 0, 0.0f);
		read_texture_name(f, m->second_map_name);
		m->second_map = m->second_map_name[0] ? bm_load(m->second_map_name, -1, 1) : -1;
		if (!read_self_illum_and_opacity(f, m, pool))
			return false;
	} else if (m->type == MESH_MATERIAL_COLOUR) {
		m->option = file_read_bool(f, VERSION_COLOUR_OPTION, true) ? 1 : 0;
		m->colour.r = uint8_t(file_read_int(f, 0, 255));
		m->colour.g = uint8_t(file_read_int(f, 0, 255));
		m->colour.b = uint8_t(file_read_int(f, 0, 255));
		m->colour.a = 255;
		if (!read_self_illum_and_opacity(f, m, pool))
			return false;
	}
	return file_error(f) == 0;
}

namespace {

// A layer given one frame of an animation (an instrument's reading) shows
// that frame; only the animation itself plays.
bool names_one_frame(const MaterialLayer *layer)
{
	if (bm_get_anim_frames(layer->bitmap, nullptr) <= 1)
		return false;
	int frames = 0, fps = 0;
	const bool whole = bm_get_anim_info(layer->bitmap, &frames, &fps) == layer->bitmap && frames > 1;
	return !whole;
}

} // namespace

int mesh_material_frame(const MaterialLayer *layer, float t)
{
	if (!layer || layer->bitmap < 0)
		return -1;
	if (names_one_frame(layer))
		return layer->bitmap;
	float seconds = 0.0f;
	const int n = bm_get_anim_frames(layer->bitmap, &seconds);
	if (n <= 1)
		return layer->bitmap;
	int f = 0;
	if (seconds > 0.0f)
		f = floor_to_int(double(n) / double(seconds) * double(layer->speed) * (double(t) - layer->start) / 15.0);
	return layer->bitmap + wrap_frame(f, n, layer->play_mode) + 1;
}

int mesh_material_frame_at_phase(const MaterialLayer *layer, float phase)
{
	if (!layer || layer->bitmap < 0)
		return -1;
	if (names_one_frame(layer))
		return layer->bitmap;
	const int n = bm_get_anim_frames(layer->bitmap, nullptr);
	if (n <= 1)
		return layer->bitmap;
	double x = std::floor(double(n) * double(phase)) - layer->start;
	if (!(x == x))
		x = 0.0;
	int f = x >= 2147483647.0 ? 2147483647 : x <= -2147483647.0 ? -2147483647 : int(x);
	if (f >= 0)
		f = wrap_frame(f, n, layer->play_mode);
	if (f < 0)
		f += n;
	if (f < 0)
		f = 0;
	return layer->bitmap + f + 1;
}

float mesh_material_blend(const MeshMaterial *material, float t)
{
	if (material->type != MESH_MATERIAL_BLENDED || material->blend.count <= 0)
		return 0.0f;
	return channel_at(material, material->blend, t);
}

float mesh_material_self_illum(const MeshMaterial *material, float t)
{
	if (material->self_illum.count <= 0)
		return 0.0f;
	return channel_at(material, material->self_illum, t);
}

float mesh_material_opacity(const MeshMaterial *material, float t)
{
	if (material->opacity.count <= 0)
		return 1.0f;
	return channel_at(material, material->opacity, t);
}
