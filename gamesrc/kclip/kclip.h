#pragma once
// Kclips: named one-shot effects (an impact, a splash, a spark, a muzzle puff).
// One call plays a clip at a point: a foley sound, an animated bitmap shown as
// one particle, an effect mesh that plays its animation once where it stands,
// an explosion and a burst of particles. The types come from "kclip.tbl"; the
// effect meshes still playing live in a pool of 128 and are drawn with their
// rooms.
#include <cstdint>

#include "gamesrc/particle/emitter.h"
#include "ksdk/math/matrix.h"
#include "ksdk/os/kstring.h"

class TableParser;
struct KMesh;
struct Room;
struct Vector3;

constexpr int KCLIP_MAX_TYPES = 64;
constexpr int KCLIP_MAX_LIVE = 128;

// "$Flags:" bits.
constexpr uint32_t KCLIP_LIQUID_SURFACE = 0x1;
constexpr uint32_t KCLIP_RADIUS_IN_MULTIPLES = 0x2;
constexpr uint32_t KCLIP_NO_Z_CHECK = 0x4;
constexpr uint32_t KCLIP_CODE_EXPLODE = 0x8;

struct KclipType {
	String name;
	float damage = 0.0f;
	String kbm_name;
	// The animated bitmap's first frame (-1 until loaded), its frames and rate.
	int bitmap = -1;
	int frames = 0;
	int fps = 0;
	uint8_t glow = 0;
	String kfx_name;
	int foley = -1;
	uint32_t flags = 0;
	int particle_count = 0;
	EmitterType emitter;
	float kfx_radius = 20.0f;
	char explosion_name[33] = "";
};

// A playing effect mesh.
struct Kclip {
	Kclip *next = nullptr;
	Kclip *prev = nullptr;
	KMesh *mesh = nullptr;
	Vector3 pos = {0, 0, 0};
	Matrix3 orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	uint8_t in_use = 0;
	float radius = 0.0f;
	Room *room = nullptr;
};

extern KclipType kclip_types[KCLIP_MAX_TYPES];
extern int num_kclip_types;

// The clip type of that name (any case); -1 when none or for "".
int kclip_find(const char *name);
// Start-up: clears the types, reads "kclip.tbl" (fatal when missing), finds
// the splash clips.
void kclip_init();
// Reads "#Kclips" .. "#End"; a 65th entry is fatal.
void kclip_table_load(TableParser &tp);
// Empties the type names and frees every live clip.
void kclip_shutdown();
// Level init and clean-up: every live clip is freed.
void kclip_level_reset();
void kclip_level_clear();
// At level start with liquid: pages in the splash clips.
void kclip_page_in_splashes();
// Frees the clips whose animation ended and advances the others.
void kclip_process_all();
// Loads that clip type's effect mesh.
void kclip_preload_kfx(int clip_type);
// Loads the type's animated bitmap (tried once: a name that does not load is
// cleared).
void kclip_page_in(int clip_type);
// The clip type's damage factor (0 outside the loaded types).
float kclip_get_damage(int clip_type);
int kclip_get_particle_count(int clip_type);
// Plays a clip (host a handle or -1; direction null: none): 0, or -1 for a type
// out of range, no room, or no live slot for its mesh.
int kclip_play(int clip_type, Room *room, const Vector3 *prev_pos, const Vector3 *pos, float size, int host,
	       const Matrix3 *orient, bool sound);
// A free live slot, or -1.
int kclip_alloc_live();
int kclip_live_count();
// Adds the room's live clips to the level renderer's list.
void kclip_render_room(Room *room, bool camera_room);
