/*
 * Hands out slots of a fixed table of dynamic lights by number. Both create functions take the
 * lowest free slot, and callers can then move the light through the record dlight_get returns.
 * Freeing only marks the type, so old values stay until the slot is taken again.
 */
#include "ksdk/gr/dlight.h"

namespace {

DynamicLight lights[DLIGHT_MAX];

// A free slot put back to its defaults, or null.
DynamicLight *take_free_slot(int *slot)
{
	for (int i = 0; i < DLIGHT_MAX; i++) {
		if (lights[i].type == DLIGHT_TYPE_FREE) {
			// Wipes what the last holder left, such as its name and orient. The type is still free
			// here, so the slot counts as taken only once the caller sets it.
			lights[i] = DynamicLight();
			*slot = i;
			return &lights[i];
		}
	}
	*slot = -1;
	return nullptr;
}

} // namespace

int dlight_create(const Vector3 &pos, float intensity, float d, float range, float red, float green, float blue)
{
	int slot;
	DynamicLight *l = take_free_slot(&slot);
	if (!l)
		return -1;
	l->type = DLIGHT_TYPE_POINT;
	l->position = pos;
	l->intensity = intensity;
	l->d = d;
	l->range = range;
	l->red = red;
	l->green = green;
	l->blue = blue;
	l->changed = 1;
	return slot;
}

int dlight_create_typed(const Vector3 &pos, float intensity, float a, float b, float d, float range, float red,
			float green, float blue, int flag)
{
	int slot;
	DynamicLight *l = take_free_slot(&slot);
	if (!l)
		return -1;
	l->type = flag ? DLIGHT_TYPE_FLAGGED : DLIGHT_TYPE_OTHER;
	l->position = pos;
	l->intensity = intensity;
	l->a = a;
	l->b = b;
	l->d = d;
	l->range = range;
	l->red = red;
	l->green = green;
	l->blue = blue;
	l->flag = flag ? 1 : 0;
	l->changed = 1;
	return slot;
}

void dlight_remove(int slot)
{
	if (DynamicLight *l = dlight_get(slot))
		l->type = DLIGHT_TYPE_FREE;
}

void dlight_reset_all()
{
	for (DynamicLight &l : lights)
		l.type = DLIGHT_TYPE_FREE;
}

DynamicLight *dlight_get(int slot)
{
	if (slot < 0 || slot >= DLIGHT_MAX)
		return nullptr;
	return &lights[slot];
}
