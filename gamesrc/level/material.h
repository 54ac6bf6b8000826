#pragma once
// Surface materials ("materials.tbl") and the custom sound sets of "foley.tbl".
//
// Every textured face and every object has one of ten material types. A type
// gives the physics its elasticity, friction, density, buoyancy and traction,
// debris its bitmap, and two types that hit each other their impact sounds. A
// face's type comes from its texture's name: the part before the first
// underscore is looked up among the table's bitmap prefixes (the answer is
// cached in the bitmap manager's user byte). The tables are read once at
// start-up; levels do not change them.

// The types, in the table's fixed order.
constexpr int MATERIAL_DEFAULT = 0;
constexpr int MATERIAL_ROCK = 1;
constexpr int MATERIAL_METAL = 2;
constexpr int MATERIAL_FLESH_TYPE = 3;
constexpr int MATERIAL_WATER = 4;
constexpr int MATERIAL_LAVA = 5;
constexpr int MATERIAL_SOLID = 6;
constexpr int MATERIAL_SAND = 7;
constexpr int MATERIAL_ICE = 8;
constexpr int MATERIAL_GLASS = 9;
constexpr int MATERIAL_COUNT = 10;
// Sounds a custom sound set holds per material.
constexpr int SOUND_SET_MAX_SOUNDS = 4;

// Reads "materials.tbl" (fatal when missing) and the "#Custom Sound Sets"
// section of "foley.tbl" (fatal when the file is missing; the section is
// optional), then, with sound on, registers the hit sounds.
void material_init();
// Bounce factor, friction, density (mass per cubic unit), buoyancy and
// traction of a material; any type outside 1..9 answers the default's.
float material_get_elasticity(int material);
float material_get_friction(int material);
float material_get_density(int material);
float material_get_buoyancy(int material);
float material_get_traction(int material);
// The debris bitmap of types 1..9 (-1 when none) and its frame count; -1 and
// 0 frames for any other type.
int material_get_debris_bitmap(int material, int *frames);
// Whether the material names a debris bitmap.
bool material_has_debris_bitmap(int material);
// The material of a texture bitmap (0 for -1 and for bitmaps no prefix names).
int material_of_bitmap(int bitmap);
// The material of a bitmap file name: its part before the first underscore
// among the prefixes of the table, in their order (0 when none matches).
int material_by_bitmap_prefix(const char *bitmap_name);
// The material of a name (Default 0, Rock, Metal, Flesh, Water, Lava, Solid,
// Sand, Ice, Glass 9; case ignored); 0 for a name not in the list.
int material_type_by_name(const char *name);

// A hit sound for two materials meeting at a strength 0..1 (1 the first,
// hardest sound of the pair's list, 0 the last); -1 when none.
int material_pick_hit_sound(int material_a, int material_b, float strength);
// The hit sounds of a pair (either order): how many, and the one at an index
// (-1 outside the list). For tools and tests.
int material_hit_sound_count(int material_a, int material_b);
int material_hit_sound(int material_a, int material_b, int index);

// A custom sound set of "foley.tbl": up to four sounds per material, or one
// list for all materials (kept in the default's slots).
struct SoundSet {
	int sounds[MATERIAL_COUNT][SOUND_SET_MAX_SOUNDS];
	int count[MATERIAL_COUNT];
	bool all;
	char name[64];
};
// The first set of that name (case ignored); null when none.
const SoundSet *sound_set_by_name(const char *name);
// A sound of the set's list for the contact material (its one list when the set
// has one for all); -1 when none.
int sound_set_pick(const SoundSet *set, int material);
int sound_set_count();
