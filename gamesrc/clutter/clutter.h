#pragma once
// Clutter classes ("clutter.tbl") and clutter objects: the level's props
// (crates, barrels, lamps, screens, switches, the riot shield some characters
// carry), how they take damage and how they break.

#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_skin.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/ptrarray.h"

class TableParser;
struct Clutter;

// Mesh kinds of a clutter class.
constexpr int CLUTTER_MESH_STATIC = 1;
constexpr int CLUTTER_MESH_CHARACTER = 2;
constexpr int CLUTTER_MESH_EFFECT = 3;

constexpr int CLUTTER_MAX_CLASSES = 450;
constexpr int CLUTTER_MAX_SKINS = 10;
constexpr int CLUTTER_MAX_CORONAS = 4;
constexpr int CLUTTER_DAMAGE_TYPES = 11;
// Level clutter the multiplayer code can tell apart by its bit.
constexpr int CLUTTER_LEVEL_BITS = 3200;

// Class flags ("$Flags:" names in bit order).
constexpr uint32_t CCF_COLLECTABLE = 0x1;
constexpr uint32_t CCF_COLLIDE_WEAPON = 0x2;
constexpr uint32_t CCF_COLLIDE_OBJECT = 0x4;
constexpr uint32_t CCF_IS_SCREEN = 0x8;
constexpr uint32_t CCF_SHATTERS = 0x10;
constexpr uint32_t CCF_HAS_ALPHA = 0x20;
constexpr uint32_t CCF_IS_SWITCH = 0x40;
constexpr uint32_t CCF_CAN_CARRY = 0x80;
constexpr uint32_t CCF_IS_CLOCK = 0x100;
// Run-time marks: the corona points, the light point were looked up.
constexpr uint32_t CCF_CORONAS_FOUND = 0x400;
constexpr uint32_t CCF_LIGHT_FOUND = 0x800;

// One clutter class of "clutter.tbl".
struct ClutterClass {
	String name;
	String mesh_name;
	// Empty when none.
	String corpse_class_name;
	String debris_file;
	String debris_sound_set;
	// Emitter types (-1 for a name "emitters.tbl" does not know).
	Array<int> emitters;
	// Seconds the emitters run; -1: for ever.
	float emitter_life = -1.0f;
	int mesh_kind = 0;
	// Below 0: indestructible (made with life 100).
	float life = 100.0f;
	// -1: the mesh's own radius.
	float radius = -1.0f;
	int use_type = 0;
	float use_radius = 0.0f;
	uint8_t material = 0;
	// Foley groups, -1 none.
	int sound = -1;
	int use_sound = -1;
	// Kclip type, -1 none.
	int explode_clip = -1;
	float explode_radius = 1.0f;
	float explode_damage = 1.0f;
	Vector3 explode_offset = {0, 0, 0};
	// Shared by every clutter of the class: one explosion per class each 50 ms.
	Timestamp explode_timer;
	uint32_t flags = 0;
	float debris_speed = 8.0f;
	int glare = -1;
	int rod_glare = -1;
	// Prop points "corona_1".."corona_4", found at the class's first creation.
	int corona_points[CLUTTER_MAX_CORONAS] = {-1, -1, -1, -1};
	int num_corona_points = 0;
	// "light_prop" of a shattering class (-1 none), found at its first creation.
	int light_point = -1;
	float damage_factors[CLUTTER_DAMAGE_TYPES] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
	int num_skins = 0;
	ObjSkin skins[CLUTTER_MAX_SKINS];
	// Glare type of each skin, -1 none.
	int skin_glares[CLUTTER_MAX_SKINS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	int screen_width = 64;
	int screen_height = 64;
};
extern ClutterClass clutter_classes[CLUTTER_MAX_CLASSES];
extern int num_clutter_classes;
// Forgets every class.
void clutter_classes_clear();

// Empties the clutter list and reads "clutter.tbl" (fatal when missing).
void clutter_init();
// Reads "#Clutter" .. "#End" into the class table (after what it holds);
// a 451st class, an unknown damage type name: fatal.
void clutter_read_table(TableParser &tp);
// Index of the clutter class of that name (any case, table order), -1 when unknown.
int clutter_class_by_name(const char *name);
// The mesh kind of the first class with that mesh file (any case), 0 none.
int clutter_class_field_by_name(const char *mesh_file);
// The class at that index, or null.
const ClutterClass *clutter_class_get(int index);
// The clutter object of that handle, or null.
Clutter *clutter_from_handle(int handle);
// Clears the level clutter bits and their counter, and the clock list.
void clutter_level_reset();
// Level start: collects the clock clutter (the first 32 in list order).
void clutter_level_start();
// Pages in the level's clutter meshes, and loads each corpse class's mesh now
// so that breaking never loads from disk.
void clutter_page_in();
// Draws the hands of every collected clock that still exists.
void clutter_update_clocks();
constexpr int CLUTTER_MAX_CLOCKS = 32;
// Clocks collected at the level start.
int clutter_clock_count();
// The angles (radians) of the second, minute and hour hands at that level
// time: whole seconds, one turn in 60 s, 3600 s and 216000 s.
void clutter_clock_angles(float level_seconds, float out[3]);
// Level clutter: whether the one with that level index still exists, and how
// many level indexes were handed out.
bool clutter_level_bit(int index);
int clutter_level_bits_used();

// Switches a clutter whose class has two skins or more between skins 0 and 1
// (a clutter without a skin set shows skin 0); the trigger and the activator
// are handles or -1.
void clutter_toggle_skin(int clutter_handle, int trigger_handle, int activator);

// A clutter object (prop), made on the heap.
struct Clutter : Object {
	// Links of the clutter list.
	Clutter *list_next = nullptr;
	Clutter *list_prev = nullptr;
	// Its class in "clutter.tbl"; -1 none.
	int class_index = -1;
	// The class that replaces it when it breaks; -1 none.
	int corpse_class = -1;
	// The class sound started at creation; -1 none.
	int sound_handle = -1;
	// When it fires the clutter goes, playing the timer sound (a sound id, -1 none).
	Timestamp timer;
	int timer_sound = -1;
	// The damage type of the blow that took its life to zero.
	int killing_damage_type = -1;
	// When it fires the emitters switch off.
	Timestamp emitter_timer;
	// Set once it broke: when it has run out the corpse class replaces it.
	Timestamp corpse_delay;
	// The corpse class's mesh, loaded at page-in.
	KMesh *corpse_mesh = nullptr;
	// Skin index, -1 for the mesh's own textures.
	int skin = -1;
	// Engine light handles of the level lights it controls.
	Array<int> lights;
	// The glass shards were thrown.
	bool shattered = false;
	// Its class explosion went off (once per clutter).
	bool exploded = false;
	int use_sound_handle = -1;
	// Its bit among the level clutter; -1 none.
	int16_t level_index = -1;
};

// Makes a clutter of the class (level: it was placed by the level file);
// null for a class outside the table or when the object cannot be made. The
// name is the script name, or the class name when that is empty.
Clutter *clutter_create(int class_index, const char *name, int parent_handle, const Vector3 &pos,
			const Matrix3 &orient, bool level);
// Applies the class's first skin of that name (any case) to the clutter's
// mesh: its index, -1 when the class has none of that name (nothing
// changes). The clutter's skin field is the caller's to set.
int clutter_set_skin(Clutter *c, const char *skin_name);
// Removes the clutter after the seconds, playing the sound (-1 none) then.
void clutter_set_timer(Clutter *c, float seconds, int sound);
// After a restore: the static mesh of that name, when one is loaded, becomes
// the clutter's; a clutter left without a mesh goes.
void clutter_load_mesh(Clutter *c, const char *mesh_file);
// Live clutter.
int clutter_count();

// A client's copy of a clutter that its server says broke: the class's
// explosion, the glass shards of a shattering class (a shatter kind outside
// 0..2 breaks it without them and without its destroyed state), the
// destroyed-state clutter in its place, then its debris.
void clutter_break_from_server(Clutter *c, int shatter_kind);
// A joiner's copy of a clutter that broke before it came: the destroyed-state
// clutter in its place, no explosion or debris.
void clutter_destroy_on_join(Clutter *c);

// Its own part of deletion: sounds, the corpse mesh, its level bit, the list.
void clutter_delete(Clutter *c);
// Its own step in the object pass: timers, and breaking once its life is gone.
void clutter_move(Clutter *c);
// Draws it (the render list calls back through obj_render).
void clutter_render(Clutter *c);
// Contact hook: 2 (bounce) without another object; an APC breaks it; else 1.
int clutter_on_collide(Clutter *c);
// The damage branch of clutter: the class factor of the type, then the riot
// shield's rules.
void clutter_damage(Clutter *c, float amount, int responsible, int damage_type, const Vector3 *hit_pos);
// Its class's "$Life:".
float clutter_class_life(const Clutter *c);
// Its class has the "collide_object" flag.
bool clutter_collides_with_objects(const Clutter *c);
// Its class's "$Use:" type (0 none).
int clutter_get_use_type(const Clutter *c);
// The clutter list in creation order: the first and the one after c (null at the end).
Clutter *clutter_first();
Clutter *clutter_next(const Clutter *c);
// Plays a random sound of the class's "$Use Sound:" at the clutter (3D) and
// keeps it as its use sound: the handle, -1 when the class has none, 0 for null.
int clutter_start_sound(Clutter *c);
// Whether its use sound still plays.
bool clutter_use_sound_playing(const Clutter *c);
