#pragma once
// Base characters: the shared, loaded half of an animated character (its skin
// mesh, a skeleton of up to 50 bones, up to 32 tags and the animations the game
// registered for it), in a table of 64 slots found by name. The skin and the
// skeleton come from one character mesh file: the static mesh format with the
// magic "BCCM", a BONE chunk for the skeleton and a WAIT chunk of which only
// the header is read; its chunk list also ends at the end of the file.
//
// Nodes of a character: the bones (0 .. bone count - 1), then the tags, then
// the dummies of the skin's finest level.
//
// Character files come from mods and map packs: more than 50 bones, 32 tags or
// 172 animations, trigger names over 15 characters, parents that do not form a
// tree, skin bone indices beyond the skeleton and skin batches above 7000
// vertices are refused with a message.
#include <cstdint>

#include "ksdk/math/matrix.h"

struct StaticMesh;
struct Submesh;

constexpr int MAX_BASE_CHARACTERS = 64;
constexpr int CHARACTER_NAME_SIZE = 68;
constexpr int CHARACTER_BONE_NAME_SIZE = 24;
constexpr int CHARACTER_MAX_BONES = 50;
constexpr int CHARACTER_MAX_TAGS = 32;
constexpr int CHARACTER_MAX_ANIMS = 172;
// The most vertices one skin batch may have: posing for collision and morphing
// work in scratch arrays of this size.
constexpr int CHARACTER_MAX_BATCH_VERTICES = 7000;
// Trigger times are given in frames of 1/30 s.
constexpr int CHARACTER_TICKS_PER_FRAME = 160;

constexpr uint32_t MESH_MAGIC_CHARACTER_FILE = 0x4243434D; // "BCCM"
constexpr uint32_t CHARACTER_CHUNK_BONES = 0x424F4E45;     // "BONE"
constexpr uint32_t CHARACTER_CHUNK_WAIT = 0x57414954;      // "WAIT"

// Character flags.
constexpr uint32_t CHARACTER_IN_USE = 1u << 0;
constexpr uint32_t CHARACTER_FROM_TABLE = 1u << 1;
constexpr uint32_t CHARACTER_SKIN_LOADED = 1u << 2;
constexpr uint32_t CHARACTER_RESIDENT = 1u << 4;

// Animation kinds.
constexpr int CHARACTER_ANIM_ACTION = 0; // one-shot
constexpr int CHARACTER_ANIM_STATE = 1;  // looping

struct CharacterBone {
	char name[CHARACTER_BONE_NAME_SIZE]; // lower case
	Matrix43 base;                       // in the parent's frame
	int parent;                          // -1 for the root
};

struct CharacterTag {
	const char *name; // inside the dummy or prop point it was made from
	Matrix43 transform; // in the parent node's frame
	int parent; // node index
};

struct BaseCharacter {
	char name[CHARACTER_NAME_SIZE];
	uint32_t flags;
	int bone_count;
	CharacterBone bones[CHARACTER_MAX_BONES];
	uint8_t bone_order[CHARACTER_MAX_BONES]; // every parent before its children
	int anim_count;
	int anims[CHARACTER_MAX_ANIMS]; // animation pool slots
	uint8_t anim_kinds[CHARACTER_MAX_ANIMS];
	int tag_count;
	CharacterTag tags[CHARACTER_MAX_TAGS];
	int skin_mesh_count;
	StaticMesh *skin;       // owned, not in the mesh pool
	Submesh *skin_submesh;  // the skin's first submesh
	int root_bone;          // -1 until a skeleton is read
};

// Every slot cleared, the animation pool cleared and the instance list emptied;
// registers character_system_shutdown with the exit handlers.
void character_system_init(int options);
// Frees every listed instance, releases every character and every animation block.
void character_system_shutdown();

// The slot loaded under that name (any case), else character_load; the table
// flag sets CHARACTER_FROM_TABLE. A character that cannot be loaded is fatal.
BaseCharacter *character_load_from_charanim(const char *name, int table_flag);
// A free slot filled from the character file (the name with .k3c); null when
// the file is missing or malformed. No free slot is fatal.
BaseCharacter *character_load(const char *name);
// 1 when a slot in use has the given name with its extension removed.
int character_is_loaded(const char *name);

// Registers an animation as a looping state or a one-shot action: the index of
// the same animation of the same kind when listed, else a new entry with its
// file loaded now; -1 (with a message) when the list is full. The last
// argument is accepted and not used.
int character_add_animation(BaseCharacter *character, const char *anim_name, int kind, int unused = 1);
// The animation's first free trigger gets name and frames x 160 ticks, unless a
// trigger already has that name (exact) or both are taken. Names over 15
// characters are refused with a message.
void character_add_anim_trigger(BaseCharacter *character, int anim, const char *name, float frames);

// Bones, then tags, then the skin's finest-level dummies, by whole name (any
// case); the node index or -1.
int character_find_node(const BaseCharacter *character, const char *name);
// The first bone whose name contains text (exact case); -1 for none.
int character_find_bone_by_substring(const BaseCharacter *character, const char *text);
// Nodes of the character (bones, tags, skin dummies).
int character_node_count(const BaseCharacter *character);

void character_unload(BaseCharacter *character);
void character_release(BaseCharacter *character);
void character_release_all();
// Level changes: marked characters stay, the rest go when a level loads.
void character_mark_used(BaseCharacter *character);
void character_mark_all_resident();
void character_free_nonresident();
