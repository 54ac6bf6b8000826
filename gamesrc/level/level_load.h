#pragma once
// The level file loader. A level file is a header, a level-info chunk at an
// offset the header gives, and a list of chunks {u32 id, u32 size, payload}
// that ends at the end of the file or (version 114 and later) at an id of 0.
//
// The list is walked in two passes over one read of the file: the first pass
// reads the level properties, the lightmaps and the preload lists and ends at
// the geometry chunk, which it reads; the second goes on from there and reads
// the placed content. Neither pass rewinds, so a first-pass chunk stored after
// the geometry and a second-pass chunk stored before it are never read.
//
// Every chunk is read through a stream bounded to its payload, and the walk
// goes on at the chunk's start plus its size whatever its reader took. A
// reader that runs out of payload, a size beyond the bytes left in the file or
// a count beyond what its payload can hold fails the load with the chunk's id
// and offset in the error text.
#include <cstdint>
#include <vector>

class DataStream;
struct GSolid;
struct Vector3;

constexpr uint32_t LEVEL_FILE_MAGIC = 0xD4BADA55u;
constexpr int LEVEL_VERSION_MIN = 40;
constexpr int LEVEL_VERSION_MAX = 200;
// From this version on an id of 0 ends the chunk list.
constexpr int LEVEL_VERSION_END_CHUNK = 114;
// Navigation-point chunks are read from this version on.
constexpr int LEVEL_VERSION_NAV_POINTS = 71;

// Chunk ids.
constexpr uint32_t LEVEL_CHUNK_GEOMETRY = 0x0100;
constexpr uint32_t LEVEL_CHUNK_GEO_REGIONS = 0x0200;
constexpr uint32_t LEVEL_CHUNK_LIGHTS = 0x0300;
constexpr uint32_t LEVEL_CHUNK_CAMERAS = 0x0400;
constexpr uint32_t LEVEL_CHUNK_AMBIENT_SOUNDS = 0x0500;
constexpr uint32_t LEVEL_CHUNK_EVENTS = 0x0600;
constexpr uint32_t LEVEL_CHUNK_RESPAWN_POINTS = 0x0700;
constexpr uint32_t LEVEL_CHUNK_PROPERTIES = 0x0900;
constexpr uint32_t LEVEL_CHUNK_EMITTERS = 0x0A00;
constexpr uint32_t LEVEL_CHUNK_GAS_REGIONS = 0x0B00;
constexpr uint32_t LEVEL_CHUNK_0C00 = 0x0C00;
constexpr uint32_t LEVEL_CHUNK_CLIMB_REGIONS = 0x0D00;
constexpr uint32_t LEVEL_CHUNK_BOLT_EMITTERS = 0x0E00;
constexpr uint32_t LEVEL_CHUNK_DROP_POINTS = 0x0F00;
constexpr uint32_t LEVEL_CHUNK_DECALS = 0x1000;
constexpr uint32_t LEVEL_CHUNK_PUSH_REGIONS = 0x1100;
constexpr uint32_t LEVEL_CHUNK_LIGHTMAPS = 0x1200;
constexpr uint32_t LEVEL_CHUNK_MOVER_BRUSHES = 0x2000;
constexpr uint32_t LEVEL_CHUNK_MOVERS = 0x3000;
constexpr uint32_t LEVEL_CHUNK_CUTSCENES = 0x4000;
constexpr uint32_t LEVEL_CHUNK_CUTSCENE_NODES = 0x5000;
constexpr uint32_t LEVEL_CHUNK_CUTSCENE_PATHS = 0x6000;
constexpr uint32_t LEVEL_CHUNK_7000 = 0x7000;
constexpr uint32_t LEVEL_CHUNK_PRELOAD_CHARACTERS = 0x7001;
constexpr uint32_t LEVEL_CHUNK_PRELOAD_ANIMATIONS = 0x7002;
constexpr uint32_t LEVEL_CHUNK_PRELOAD_STATIC_MESHES = 0x7003;
constexpr uint32_t LEVEL_CHUNK_PRELOAD_EFFECT_MESHES = 0x7004;
constexpr uint32_t LEVEL_CHUNK_WAYPOINT_LISTS = 0x10000;
constexpr uint32_t LEVEL_CHUNK_NAV_POINTS = 0x20000;
constexpr uint32_t LEVEL_CHUNK_ENTITIES = 0x30000;
constexpr uint32_t LEVEL_CHUNK_ITEMS = 0x40000;
constexpr uint32_t LEVEL_CHUNK_CLUTTER = 0x50000;
constexpr uint32_t LEVEL_CHUNK_TRIGGERS = 0x60000;
constexpr uint32_t LEVEL_CHUNK_PLAYER_START = 0x70000;
constexpr uint32_t LEVEL_CHUNK_80000 = 0x80000;
constexpr uint32_t LEVEL_CHUNK_90000 = 0x90000;
constexpr uint32_t LEVEL_CHUNK_LIGHTS_2 = 0x4000000;

// Reads one chunk from a stream bounded to its payload (the stream has the
// file's version). false fails the load; so does a read past the payload.
using LevelChunkReader = bool (*)(DataStream *stream);

// A kind of chunk: its id, the pass that reads it (1 or 2) and its reader
// (null: skipped). Readers of placed content are added to this one table.
struct LevelChunkKind {
	uint32_t id;
	int pass;
	LevelChunkReader read;
	const char *what;
};
// The kind of an id, or null for an id the loader does not know.
const LevelChunkKind *level_chunk_kind(uint32_t id);

// Loads the level file: 0, or -1 with a message in error_out. Called by the
// level start (which has reset the level state and unloads on -1). An empty
// save_filename restores this level's state from the in-memory image.
int level_load(const char *level_filename, const char *save_filename, char *error_out, int error_size);
// The same on a file already in memory (name is the level file name).
int level_load_memory(const void *data, int size, const char *name, const char *save_filename, char *error_out,
		      int error_size);

// Reads and checks the header from a stream over the whole file, stores the
// level name and version, reads the level-info chunk and leaves the stream
// after the header. false with the error text written.
bool level_read_header(DataStream *file, char *error_out, int error_size);
// The level-info chunk, from a stream positioned at its chunk header.
void level_read_info_chunk(DataStream *file);
// The level properties chunk.
void level_read_properties(DataStream *stream);
// Reads the geometry chunk into the level solid; whether a solid exists.
bool level_geometry_post_load(DataStream *stream);

// The header fields of the last file read, as stored (the words A to D have
// no use; they are kept for tools).
struct LevelFileHeader {
	uint32_t magic = 0;
	uint32_t version = 0;
	uint32_t word_a = 0;
	int word_b = 0;
	int info_offset = 0;
	int word_c = 0;
	int word_d = 0;
	char level_name[256] = "";
	char mod_name[31] = "";
};
const LevelFileHeader &level_load_last_header();

// What the last load did with each chunk it met, in file order.
struct LevelChunkRecord {
	uint32_t id;
	int offset; // of the chunk header
	uint32_t size;
	int pass;
	bool read;
};
const std::vector<LevelChunkRecord> &level_load_chunk_log();

// The services the loader calls that tests replace: the geometry and lightmap
// readers, the preloads, the Delvex texture and the level's ambient light.
struct LevelLoadServices {
	GSolid *(*gsolid_read)(DataStream *stream, GSolid *existing, int flag);
	void (*lightmap_free_all)();
	// false (with its error text) for a damaged chunk.
	bool (*lightmap_read_all)(DataStream *stream, char *error, int error_size);
	void (*preload_character)(const char *name);
	void (*preload_animation)(const char *name);
	// false: the mesh did not load (a fatal error).
	bool (*load_static_mesh)(const char *name);
	bool (*load_effect_mesh)(const char *name);
	// -1 for a name the bitmap manager cannot take (its kind unknown, or a
	// PCX file that is not there).
	int (*bm_load)(const char *name);
	void (*light_set_ambient)(float r, float g, float b);
	void (*light_create_directional)(const Vector3 *direction, float intensity, float r, float g, float b);
	// An animation's first frame and its frame count (-1 as bm_load refuses).
	int (*bm_load_animation)(const char *name, int *frames);
};
extern LevelLoadServices level_load_services;
const LevelLoadServices &level_load_services_default();
