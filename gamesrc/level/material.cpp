#include "gamesrc/level/material.h"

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
