#include "ksdk/gr/effect_light.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/dlight.h"
#include "ksdk/os/console.h"

namespace {

[[noreturn]] void cut_short(const EffectLightSource *file)
{
	char text[256];
	snprintf(text, sizeof text, "Effect light data in %s is cut short", file->name ? file->name : "");
	console_fatal_error(__FILE__, __LINE__, text);
}

void need(const EffectLightSource *file, int bytes)
{
	if (file->pos < 0 || bytes > file->size - file->pos)
		cut_short(file);
}

uint8_t read_u8(EffectLightSource *file)
{
	need(file, 1);
	return file->data[file->pos++];
}

uint32_t read_u32(EffectLightSource *file)
{
	need(file, 4);
	const uint8_t *p = file->data + file->pos;
	file->pos += 4;
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

float read_float(EffectLightSource *file)
{
	uint32_t bits = read_u32(file);
	float f;
	std::memcpy(&f, &bits, sizeof f);
	return f;
}

Vector3 read_vector(EffectLightSource *file)
{
	Vector3 v;
	v.x = read_float(file);
	v.y = read_float(file);
	v.z = read_float(file);
	return v;
}

// A zero-terminated string: its bytes stay in the file's block, the position
// moves past the zero.
const char *read_cstring(EffectLightSource *file, int *length)
{
	need(file, 1);
	const char *start = (const char *)file->data + file->pos;
	const void *end = std::memchr(start, 0, (size_t)(file->size - file->pos));
	if (!end)
		cut_short(file);
	*length = (int)((const char *)end - start);
	file->pos += *length + 1;
	return start;
}

void copy_name(char *out, const char *text, int length)
{
	if (length > EFFECT_LIGHT_NAME_SIZE - 1)
		length = EFFECT_LIGHT_NAME_SIZE - 1;
	std::memcpy(out, text, (size_t)length);
	out[length] = '\0';
}

} // namespace

EffectLight::EffectLight()
{
	std::strcpy(name, "Unknown");
	std::strcpy(parent, "Unknown");
}

void EffectLight::read(EffectLightSource *file, EffectLightKeys *keys_block)
{
	int length;
	const char *text = read_cstring(file, &length);
	copy_name(name, text, length);

	// A node name "mesh-node" names its node after the first '-'.
	text = read_cstring(file, &length);
	if (length == 0) {
		std::strcpy(parent, "Scene Root");
	} else {
		const char *dash = (const char *)std::memchr(text, '-', (size_t)length);
		if (dash) {
			length -= (int)(dash + 1 - text);
			text = dash + 1;
		}
		copy_name(parent, text, length);
	}

	flags = 0;
	if (read_u8(file))
		flags |= 1;
	position = read_vector(file);
	range = read_float(file);
	spare = read_float(file);
	red = read_float(file);
	green = read_float(file);
	blue = read_float(file);
	if (read_u8(file))
		flags |= 2;

	const int count = (int)read_u32(file);
	if (count < 0 || count > keys_block->capacity - keys_block->count) {
		char msg[256];
		snprintf(msg, sizeof msg, "Effect light %s in %s has %d keys, more than the effect has room for", name,
			 file->name ? file->name : "", count);
		console_fatal_error(__FILE__, __LINE__, msg);
	}
	EffectLightKey *first = count > 0 ? keys_block->keys + keys_block->count : nullptr;
	for (int i = 0; i < count; i++) {
		EffectLightKey &k = first[i];
		k.position = read_vector(file);
		k.range = read_float(file);
		k.intensity = read_float(file);
		k.red = read_float(file);
		k.green = read_float(file);
		k.blue = read_float(file);
		k.flags = read_u8(file) ? 1u : 0u;
	}
	keys_block->count += count;
	key_count = count;
	keys = first;
}

void EffectLight::init_instance(EffectLightInstance *inst, const EffectLight *record)
{
	inst->record = record;
	inst->offset = vec_zero;
	inst->position = record->position;
	inst->flags &= EFFECT_LIGHT_NODE_MASK;
	inst->intensity = 1.0f;
	inst->red = record->red;
	inst->green = record->green;
	inst->blue = record->blue;
	inst->range = record->range;
	inst->dlight = dlight_create(inst->position, 1.0f, 0.0f, record->range, record->red, record->green,
				     record->blue);
}

void EffectLight::update(EffectLightInstance *inst, float time, const Vector3 *offset, const Matrix3 *orient)
{
	if (inst->flags & EFFECT_LIGHT_DISABLED)
		return;
	const EffectLight *rec = inst->record;
	const bool fixed = (inst->flags & EFFECT_LIGHT_POSITION_FIXED) != 0;
	if (rec && rec->key_count > 0 && rec->keys) {
		// A time off the track holds its first or last key.
		const float last = (float)(rec->key_count - 1);
		float t = time;
		if (!(t >= 0.0f))
			t = 0.0f;
		else if (t > last)
			t = last;
		const float base = std::floor(t);
		const int k = (int)base;
		const int upper = k + 1 < rec->key_count ? k + 1 : k;
		const float f = t - base;
		const EffectLightKey &a = rec->keys[k];
		const EffectLightKey &b = rec->keys[upper];
		const float g = 1.0f - f;
		if (!fixed)
			inst->position = a.position * g + b.position * f;
		inst->intensity = a.intensity * g + b.intensity * f;
		inst->range = a.range * g + b.range * f;
		inst->red = a.red * g + b.red * f;
		inst->green = a.green * g + b.green * f;
		inst->blue = a.blue * g + b.blue * f;
		if (b.flags & 1)
			inst->flags |= EFFECT_LIGHT_FROM_KEY;
		else
			inst->flags &= ~EFFECT_LIGHT_FROM_KEY;
	}

	Vector3 pos = inst->position;
	if ((inst->flags & EFFECT_LIGHT_FOLLOW_NODE) && !fixed && inst->mesh) {
		Vector3 node_pos = vec_zero;
		Matrix3 node_orient = mat_identity;
		kmesh_get_node_transform_pub(inst->mesh, &node_pos, &node_orient,
					     (int)(inst->flags & EFFECT_LIGHT_NODE_MASK));
		pos = pos.unrotated(node_orient) + node_pos;
	}
	if (offset)
		inst->offset = *offset;
	if (orient)
		pos = pos.unrotated(*orient);
	pos += inst->offset;

	if (DynamicLight *l = inst->dlight >= 0 ? dlight_get(inst->dlight) : nullptr) {
		l->position = pos;
		l->red = inst->red;
		l->green = inst->green;
		l->blue = inst->blue;
		l->intensity = inst->intensity;
		l->range = inst->range;
	}
}

void EffectLight::remove(EffectLightInstance *inst)
{
	if (inst->dlight >= 0) {
		dlight_remove(inst->dlight);
		inst->dlight = -1;
	}
}
