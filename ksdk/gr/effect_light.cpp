/*
 * Reads light records with their key tracks from a data stream and plays them on instances through
 * dynamic light slots. read fills a record and points it at its run in the shared key block,
 * init_instance ties an instance to the record and takes a slot, update blends two keys and writes
 * the result to the slot, and remove gives it back. A record holds only a pointer into the block,
 * so the block must stay in place while the record is in use.
 */
#include "ksdk/gr/effect_light.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ksdk/geom/kmesh.h"
#include "ksdk/gr/dlight.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/os/console.h"

namespace {

// Parent texts are searched for their node name within this many characters.
constexpr int PARENT_TEXT_SIZE = 256;

void check_read(DataStream *file)
{
	if (file->error() == 0)
		return;
	char text[256];
	snprintf(text, sizeof text, "Effect light data in %s is cut short", file->name());
	console_fatal_error(__FILE__, __LINE__, text);
}

void copy_name(char *out, const char *text)
{
	size_t length = std::strlen(text);
	// Leaves room for the terminator: 65 bytes hold at most 64 characters.
	if (length > EFFECT_LIGHT_NAME_SIZE - 1)
		length = EFFECT_LIGHT_NAME_SIZE - 1;
	std::memcpy(out, text, length);
	out[length] = '\0';
}

} // namespace

EffectLight::EffectLight()
{
	std::strcpy(name, "Unknown");
	std::strcpy(parent, "Unknown");
}

void EffectLight::read(DataStream *file, EffectLightKeys *keys_block)
{
	file->read_cstring(name, EFFECT_LIGHT_NAME_SIZE, 0, nullptr);

	// A node name "mesh-node" names its node after the first '-'.
	char text[PARENT_TEXT_SIZE];
	file->read_cstring(text, PARENT_TEXT_SIZE, 0, nullptr);
	if (!text[0]) {
		std::strcpy(parent, "Scene Root");
	} else {
		const char *dash = std::strchr(text, '-');
		// "ship-wing" gives "wing"; a text without a dash is the node name itself.
		copy_name(parent, dash ? dash + 1 : text);
	}

	flags = file->read_bool(0, false) ? 1u : 0u;
	file->read_vector(&position, 0, vec_zero);
	range = file->read_float(0, 0.0f);
	spare = file->read_float(0, 0.0f);
	red = file->read_float(0, 0.0f);
	green = file->read_float(0, 0.0f);
	blue = file->read_float(0, 0.0f);
	if (file->read_bool(0, false))
		flags |= 2;
	const int count = file->read_int(0, 0);
	check_read(file);
	// The free room is worked out by subtraction, so a huge count from the file cannot overflow
	// the test. With capacity 10 and 7 keys stored, a count of 3 passes and 4 is fatal.
	if (count < 0 || count > keys_block->capacity - keys_block->count) {
		char msg[256];
		snprintf(msg, sizeof msg, "Effect light %s in %s has %d keys, more than the effect has room for", name,
			 file->name(), count);
		console_fatal_error(__FILE__, __LINE__, msg);
	}

	EffectLightKey *first = count > 0 ? keys_block->keys + keys_block->count : nullptr;
	for (int i = 0; i < count; i++) {
		EffectLightKey &k = first[i];
		file->read_vector(&k.position, 0, vec_zero);
		k.range = file->read_float(0, 0.0f);
		k.intensity = file->read_float(0, 0.0f);
		k.red = file->read_float(0, 0.0f);
		k.green = file->read_float(0, 0.0f);
		k.blue = file->read_float(0, 0.0f);
		k.flags = file->read_bool(0, false) ? 1u : 0u;
	}
	check_read(file);
	keys_block->count += count;
	key_count = count;
	keys = first;
}

void EffectLight::init_instance(EffectLightInstance *inst, const EffectLight *record)
{
	inst->record = record;
	inst->offset = vec_zero;
	inst->position = record->position;
	// Only the node number survives, so the follow, fixed and disabled bits have to be set after
	// this call.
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
		// Written as a negated test so that a NaN time also becomes 0.
		if (!(t >= 0.0f))
			t = 0.0f;
		else if (t > last)
			t = last;
		const float base = std::floor(t);
		const int k = (int)base;
		// With 4 keys, time 2.25 blends 0.75 of key 2 with 0.25 of key 3; at time 3 both ends are
		// key 3, so no key past the track is read.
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

	// Works on a copy, so the turns and moves below do not build up in the instance from one
	// update to the next.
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
		// Forgets the number, so a second remove cannot free a slot that another light has taken
		// since.
		inst->dlight = -1;
	}
}
