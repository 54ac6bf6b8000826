#include "gamesrc/level/material.h"

#include <strings.h>

void material_init() {}

float material_get_elasticity(int)
{
	return 0.5f;
}

float material_get_friction(int)
{
	return 0.5f;
}

float material_get_density(int)
{
	return 1.0f;
}

float material_get_traction(int)
{
	return 1.0f;
}

int material_of_bitmap(int)
{
	return 0;
}

int material_type_by_name(const char *name)
{
	static const char *const names[] = {"Default", "Rock",	"Metal", "Flesh", "Water",
					    "Lava",    "Solid", "Sand",	 "Ice",	  "Glass"};
	for (int i = 0; name && i < 10; i++)
		if (strcasecmp(name, names[i]) == 0)
			return i;
	return 0;
}

const SoundSet *sound_set_by_name(const char *)
{
	return nullptr;
}

int material_pick_hit_sound(int, int, float)
{
	return -1;
}

bool material_has_debris_bitmap(int)
{
	return false;
}

int sound_set_pick(const SoundSet *, int)
{
	return -1;
}
