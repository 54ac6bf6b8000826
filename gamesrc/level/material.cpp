/*
 * Holds the physical properties, debris bitmaps and impact sounds of each surface material, along
 * with the named sound sets. material_init must run first: it parses materials.tbl, then
 * foley.tbl, and then loads the hit sounds from the counts the first table gave. Later calls are
 * lookups by material number, by bitmap name prefix or by set name, and bad numbers or names fall
 * back to the default material or to -1. The material found for a bitmap is remembered in the
 * bitmap manager.
 */
#include "gamesrc/level/material.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/gamewide/gamesound.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/math/rand.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

namespace {

const char *const type_names[MATERIAL_COUNT] = {"Default", "Rock", "Metal", "Flesh", "Water",
						"Lava",    "Solid", "Sand",  "Ice",   "Glass"};

struct Material {
	// Until the table is read every type answers these.
	float elasticity = 0.5f;
	float friction = 0.5f;
	float density = 1.0f;
	float buoyancy = 1.0f;
	float traction = 1.0f;
	int debris_bitmap = -1;
	int debris_frames = 0;
};

// The list is searched in table order, so the first of two equal prefixes wins.
struct BitmapPrefix {
	std::string prefix;
	int type;
};

Material materials[MATERIAL_COUNT];
std::vector<BitmapPrefix> prefixes;
// Cells (a, b) with a <= b.
std::vector<int> hit_sounds[MATERIAL_COUNT][MATERIAL_COUNT];
// Indexed [row][column] as in the table, where a cell counts the files named column_hit_row: row
// Metal, column Rock counts Rock_hit_Metal files.
int hit_counts[MATERIAL_COUNT][MATERIAL_COUNT];
std::vector<SoundSet> sound_sets;
bool exit_registered = false;

// Beyond this many files for one pair the table is surely damaged; the rest
// are not looked for (each would be a file search).
constexpr int HIT_SOUNDS_MAX_PER_PAIR = 64;

// Runs both at exit and at the start of every material_init, so it must leave the lists empty and
// usable.
void free_all()
{
	prefixes.clear();
	prefixes.shrink_to_fit();
	for (auto &row : hit_sounds)
		for (auto &cell : row) {
			cell.clear();
			cell.shrink_to_fit();
		}
	sound_sets.clear();
	sound_sets.shrink_to_fit();
}

int read_type_name(TableParser &tp)
{
	char name[64];
	parse_read_delimited_string(tp, name, sizeof name, '"', '"');
	return material_type_by_name(name);
}

void read_debris_bitmap(TableParser &tp, Material &m)
{
	char name[256];
	parse_read_delimited_string(tp, name, sizeof name, '"', '"');
	const size_t n = strlen(name);
	// Names under five characters mean no debris. It also keeps the extension test below from
	// reaching before the start of the name.
	if (n < 5) {
		m.debris_bitmap = -1;
		m.debris_frames = 0;
	} else if (n > 4 && cstr_compare_nocase(name + n - 4, ".kbm") == 0) {
		int frames = 1, fps = 0;
		m.debris_bitmap = bm_load_animation_first(name, &frames, &fps);
		m.debris_frames = frames;
	} else {
		m.debris_bitmap = bm_load(name);
		m.debris_frames = 1;
	}
}

void read_materials(TableParser &tp)
{
	parse_required_string(tp, "#Materials");
	while (parse_optional_string(tp, "$name:")) {
		// An unknown name resolves to type 0, so its values land in the default material.
		Material &m = materials[read_type_name(tp)];
		const int type = int(&m - materials);
		while (parse_optional_string(tp, "$bitmap prefix:")) {
			char prefix[64];
			parse_read_delimited_string(tp, prefix, sizeof prefix, '"', '"');
			prefixes.push_back({prefix, type});
		}
		parse_required_string(tp, "$elasticity:");
		m.elasticity = parse_read_float(tp);
		parse_required_string(tp, "$friction:");
		m.friction = parse_read_float(tp);
		parse_required_string(tp, "$density:");
		m.density = parse_read_float(tp);
		parse_required_string(tp, "$bouyancy:");
		m.buoyancy = parse_read_float(tp);
		parse_required_string(tp, "$traction:");
		m.traction = parse_read_float(tp);
		parse_required_string(tp, "$debris bitmap:");
		read_debris_bitmap(tp, m);
	}
	parse_required_string(tp, "#End");

	parse_required_string(tp, "#Material Hit Sounds");
	// The heading row gives the order of the columns, so the table need not list materials in the
	// order of type_names.
	int columns[MATERIAL_COUNT];
	for (int &c : columns)
		c = read_type_name(tp);
	for (int r = 0; r < MATERIAL_COUNT; r++) {
		const int row = read_type_name(tp);
		for (int c = 0; c < MATERIAL_COUNT; c++)
			hit_counts[row][columns[c]] = parse_read_int(tp);
	}
}

void read_sound_sets(TableParser &tp)
{
	// The section is optional; without it there are no sound sets.
	if (!parse_find_string(tp, "#Custom Sound Sets", nullptr))
		return;
	parse_required_string(tp, "#Custom Sound Sets");
	while (parse_optional_string(tp, "$name:")) {
		SoundSet set;
		memset(&set, 0, sizeof set);
		// After the memset every sound would be handle 0, so the unused places are set to -1,
		// meaning none.
		for (auto &row : set.sounds)
			for (int &s : row)
				s = -1;
		parse_read_delimited_string(tp, set.name, sizeof set.name, '"', '"');
		while (parse_optional_string(tp, "+sound:")) {
			char material[64];
			parse_read_delimited_string(tp, material, sizeof material, '"', '"');
			const int count = parse_read_int(tp);
			// Checked before any sound is stored, because a material's row has room for only
			// SOUND_SET_MAX_SOUNDS.
			if (count > SOUND_SET_MAX_SOUNDS) {
				char text[160];
				snprintf(text, sizeof text,
					 "Too many sound variations for sound set in materials.tbl!  No more than %d!",
					 SOUND_SET_MAX_SOUNDS);
				console_fatal_error("gamesrc/level/material", __LINE__, text);
			}
			// Sounds for "all" are stored under the default material, and the flag set below makes
			// sound_set_pick look there whatever the material.
			const bool all = cstr_compare_nocase(material, "all") == 0;
			const int type = all ? MATERIAL_DEFAULT : material_type_by_name(material);
			// A negative count holds no sounds.
			const int n = count < 0 ? 0 : count;
			// Clears the row first, so a material named twice in one set keeps only its last list.
			for (int i = 0; i < SOUND_SET_MAX_SOUNDS; i++)
				set.sounds[type][i] = -1;
			for (int i = 0; i < n; i++)
				set.sounds[type][i] = gamesound_parse_sound_ref(tp);
			set.count[type] = n;
			if (all)
				set.all = true;
		}
		sound_sets.push_back(set);
	}
	parse_required_string(tp, "#End");
}

// The first file of a step plays at full volume. After that the volume falls with the number:
// 0.667 for 2, 0.334 for 3, and 0.1 once the formula is no longer positive.
float hit_volume(int k, bool first_of_step)
{
	if (first_of_step)
		return 1.0f;
	const float v = 1.0f - float(k - 1) * 0.333f;
	return v > 0.0f ? v : 0.1f;
}

// Appends the files stem1, stem2, ... (numbered from *k on) to the cell.
void load_hit_step(std::vector<int> &cell, const char *stem, int count, int *k)
{
	if (count > HIT_SOUNDS_MAX_PER_PAIR) {
		console_printf("materials.tbl: %d hit sounds for %s; only %d are loaded\n", count, stem,
			       HIT_SOUNDS_MAX_PER_PAIR);
		count = HIT_SOUNDS_MAX_PER_PAIR;
	}
	for (int i = 0; i < count; i++, (*k)++) {
		char file[128];
		snprintf(file, sizeof file, "%s%d.wav", stem, *k);
		// The minimum distance grows with the number: file 3 gets 15.
		const int sound = snd_load(file, 5.0f * float(*k), hit_volume(*k, i == 0), 1.0f);
		// A file that fails to load still takes its place as -1, so indexes keep in step with the
		// table's counts.
		cell.push_back(sound < 0 ? -1 : sound);
	}
}

void load_hit_sounds()
{
	for (int a = 0; a < MATERIAL_COUNT; a++)
		for (int b = a; b < MATERIAL_COUNT; b++) {
			std::vector<int> &cell = hit_sounds[a][b];
			int k = 1;
			char stem[64];
			snprintf(stem, sizeof stem, "%s_hit_%s", type_names[a], type_names[b]);
			// k runs on through both steps. For Rock and Metal with counts 2 and 1 the files are
			// Rock_hit_Metal1, Rock_hit_Metal2 and then Metal_hit_Rock3.
			load_hit_step(cell, stem, hit_counts[b][a], &k);
			// A material against itself has one name and one count, so a second step would load
			// the same kind of files twice.
			if (a != b) {
				snprintf(stem, sizeof stem, "%s_hit_%s", type_names[b], type_names[a]);
				load_hit_step(cell, stem, hit_counts[a][b], &k);
			}
		}
}

bool valid_type(int t)
{
	return t >= 0 && t < MATERIAL_COUNT;
}

// Any number out of range reads the default material, so the property getters need no checks of
// their own.
const Material &of(int type)
{
	return materials[type >= 1 && type < MATERIAL_COUNT ? type : 0];
}

} // namespace

void material_init()
{
	// The init may run again, but the exit handler must be registered only once.
	if (!exit_registered) {
		plat_atexit(free_all);
		exit_registered = true;
	}
	free_all();
	for (Material &m : materials)
		m = Material();
	memset(hit_counts, 0, sizeof hit_counts);
	{
		TableParser tp;
		if (parse_open(tp, "materials.tbl", PATH_TYPE_SEARCH_ALL) != 0)
			console_fatal_error("gamesrc/level/material", __LINE__, "Unable to open materials.tbl");
		read_materials(tp);
	}
	{
		TableParser tp;
		if (parse_open(tp, "foley.tbl", PATH_TYPE_SEARCH_ALL) != 0)
			console_fatal_error("gamesrc/level/material", __LINE__, "Unable to open foley.tbl");
		read_sound_sets(tp);
	}
	// Needs hit_counts from materials.tbl. With sound off the cells stay empty and the lookups
	// answer -1.
	if (snd_is_enabled())
		load_hit_sounds();
	// Gives the default pair at least one entry, so its count is 1 or more even when nothing was
	// loaded.
	if (hit_sounds[0][0].empty())
		hit_sounds[0][0].push_back(-1);
}

float material_get_elasticity(int material)
{
	return of(material).elasticity;
}

float material_get_friction(int material)
{
	return of(material).friction;
}

float material_get_density(int material)
{
	return of(material).density;
}

float material_get_buoyancy(int material)
{
	return of(material).buoyancy;
}

float material_get_traction(int material)
{
	return of(material).traction;
}

int material_get_debris_bitmap(int material, int *frames)
{
	// The default material reports no debris here, even if the table gave it a bitmap.
	if (material < 1 || material >= MATERIAL_COUNT) {
		if (frames)
			*frames = 0;
		return -1;
	}
	if (frames)
		*frames = materials[material].debris_frames;
	return materials[material].debris_bitmap;
}

bool material_has_debris_bitmap(int material)
{
	return material_get_debris_bitmap(material, nullptr) >= 0;
}

int material_by_bitmap_prefix(const char *bitmap_name)
{
	if (!bitmap_name)
		return 0;
	const char *underscore = strchr(bitmap_name, '_');
	if (!underscore)
		return 0;
	// The whole part before the first underscore must match, ignoring case: "abc_wall" looks for
	// "abc", and a listed "ab" does not match.
	const std::string prefix(bitmap_name, size_t(underscore - bitmap_name));
	for (const BitmapPrefix &p : prefixes)
		if (cstr_compare_nocase(p.prefix.c_str(), prefix.c_str()) == 0)
			return p.type;
	return 0;
}

int material_of_bitmap(int bitmap)
{
	if (bitmap == -1)
		return 0;
	// The bitmap manager keeps the answer; 0 there means not known yet.
	int type = bm_get_user_byte(bitmap);
	if (type != 0 && valid_type(type))
		return type;
	type = material_by_bitmap_prefix(bm_get_filename(bitmap));
	// A default result is stored as 0, which reads as unknown, so such bitmaps are looked up again
	// on each call.
	bm_set_user_byte(bitmap, type);
	return type;
}

int material_type_by_name(const char *name)
{
	for (int i = 0; name && i < MATERIAL_COUNT; i++)
		if (cstr_compare_nocase(name, type_names[i]) == 0)
			return i;
	return 0;
}

int material_hit_sound_count(int material_a, int material_b)
{
	if (!valid_type(material_a) || !valid_type(material_b))
		return 0;
	// Only cells with the smaller type first are filled, so the pair is put in order and both
	// argument orders give the same sounds.
	const int a = material_a < material_b ? material_a : material_b;
	const int b = material_a < material_b ? material_b : material_a;
	return (int)hit_sounds[a][b].size();
}

int material_hit_sound(int material_a, int material_b, int index)
{
	if (index < 0 || index >= material_hit_sound_count(material_a, material_b))
		return -1;
	const int a = material_a < material_b ? material_a : material_b;
	const int b = material_a < material_b ? material_b : material_a;
	return hit_sounds[a][b][(size_t)index];
}

int material_pick_hit_sound(int material_a, int material_b, float strength)
{
	const int count = material_hit_sound_count(material_a, material_b);
	if (count == 0)
		return -1;
	// Strong hits take the early sounds and weak ones the late: with 4 sounds, strength 1 gives 0,
	// 0.3 gives 2, and 0 gives 4, which is cut to 3 below.
	float f = std::floor((1.0f - strength) * float(count));
	// The range is checked before the conversion, since turning a NaN or an oversized float into
	// an int is undefined.
	int i = f != f ? 0 : f < 0.0f ? -1 : f >= float(count) ? count : int(f);
	if (i < 0)
		i = 0;
	if (i >= count)
		i = count - 1;
	return material_hit_sound(material_a, material_b, i);
}

// The pointer leads into the list itself and goes stale when material_init rebuilds it.
const SoundSet *sound_set_by_name(const char *name)
{
	if (!name)
		return nullptr;
	for (const SoundSet &s : sound_sets)
		if (cstr_compare_nocase(s.name, name) == 0)
			return &s;
	return nullptr;
}

int sound_set_pick(const SoundSet *set, int material)
{
	if (!set)
		return -1;
	const int type = set->all ? MATERIAL_DEFAULT : material;
	if (!valid_type(type) || set->count[type] <= 0)
		return -1;
	const int n = set->count[type];
	// A single sound is returned without drawing a random number, so the random sequence does not
	// advance.
	return n == 1 ? set->sounds[type][0] : set->sounds[type][os_rand() % n];
}

int sound_set_count()
{
	return (int)sound_sets.size();
}
