#include "gamesrc/entity/entity_fire.h"

#include "gamesrc/entity/entity.h"

namespace {

// Plain shots left before the next tracer, by handle slot.
int shots_left[OBJ_MAX_SLOTS];
int reactions[OBJ_MAX_SLOTS];

int slot_of(const Entity *e)
{
	return e->handle & 0xFFFF;
}

} // namespace

bool entity_shot_counter_expired(const Entity *entity)
{
	if (!entity || slot_of(entity) >= OBJ_MAX_SLOTS)
		return false;
	return shots_left[slot_of(entity)] <= 0;
}

void entity_shot_counter_tick(const Entity *entity, int frequency)
{
	if (!entity || slot_of(entity) >= OBJ_MAX_SLOTS)
		return;
	int &n = shots_left[slot_of(entity)];
	n = n <= 0 ? frequency : n - 1;
}

Vector3 entity_get_weapon_mount(const Entity *entity, const char *)
{
	return entity ? entity->eye_pos : Vector3{0, 0, 0};
}

void entity_set_shot_flash(Entity *, int) {}

void entity_set_hit_reaction(Entity *entity, int reaction, int)
{
	if (entity && slot_of(entity) < OBJ_MAX_SLOTS)
		reactions[slot_of(entity)] = reaction + 1;
}

int entity_hit_reaction(const Entity *entity)
{
	return entity && slot_of(entity) < OBJ_MAX_SLOTS ? reactions[slot_of(entity)] - 1 : -1;
}

void entity_knock_off_helmet(Entity *) {}
