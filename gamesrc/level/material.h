#pragma once
// Surface materials ("materials.tbl"). (Least form until levels land: every
// material answers the values of the default material.)

// Reads "materials.tbl" and the material sections of "foley.tbl".
void material_init();
// Bounce factor, friction, density (mass per cubic unit) and traction of a material.
float material_get_elasticity(int material);
float material_get_friction(int material);
float material_get_density(int material);
float material_get_traction(int material);
// The material of a texture bitmap (0 for -1 and for bitmaps no material names).
int material_of_bitmap(int bitmap);
