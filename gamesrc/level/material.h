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
// The material of a name (Default 0, Rock, Metal, Flesh, Water, Lava, Solid,
// Sand, Ice, Glass 9; case ignored); 0 for a name not in the list.
int material_type_by_name(const char *name);

// A custom sound set of "foley.tbl". (Least form: no set is known yet.)
struct SoundSet;
// The first set of that name; null when none.
const SoundSet *sound_set_by_name(const char *name);

// A hit sound for two materials meeting at a strength 0..1; -1 when none.
// (Least form until the material table lands: none.)
int material_pick_hit_sound(int material_a, int material_b, float strength);
// Whether the material names a debris bitmap. (Least form: none does.)
bool material_has_debris_bitmap(int material);
// A sound of the set's list for the contact material (its one list when the set
// has one for all); -1 when none. (Least form: no set is known.)
int sound_set_pick(const SoundSet *set, int material);
