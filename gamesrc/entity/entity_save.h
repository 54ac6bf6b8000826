#pragma once
// The entity section of a saved level: one 536-byte little-endian record per
// entity (the common object record first), and the uids of the entities that
// were hidden. Records hold no pointers: handles are saved as uids and come
// back through the save code's uid fix-ups.
#include <cstdint>

struct Entity;

constexpr int ENTITY_SAVE_RECORD_SIZE = 536;
constexpr int ENTITY_SAVE_MAX = 64;
// Remembered attackers a record keeps (the first ones).
constexpr int ENTITY_SAVE_ATTACKERS = 8;

// Fills the section from the entity list (travelling entities and the classes
// "bat" and "fish" stay out; a hidden entity gives only its uid). At most 64
// records and 64 hidden uids; the surplus is named on the console.
void entity_save_all(uint8_t records[][ENTITY_SAVE_RECORD_SIZE], uint8_t *count, int32_t *hidden,
		     uint8_t *hidden_count);
// Applies one record to a live entity.
void entity_restore(Entity *entity, const uint8_t record[ENTITY_SAVE_RECORD_SIZE]);
// Makes the entity list match the section: an entity with a record takes it,
// one without is hidden when its uid is in the hidden list and otherwise goes;
// an entity made while playing (second flag word bit 10) that the level did
// not make again is made from its record. The local player's entity (uid
// -999) is not made here: the player's restore makes it.
void entity_restore_all(const uint8_t records[][ENTITY_SAVE_RECORD_SIZE], int count, const int32_t *hidden,
			int hidden_count);
// The record of that uid among the first count, or null.
const uint8_t *entity_save_find(const uint8_t records[][ENTITY_SAVE_RECORD_SIZE], int count, int uid);
// Level travel: gives a travelling entity its mesh again in the new level
// (loaded unless it is; a failure marks the entity for deletion and gives
// false), its cockpit effect, and its class's state, action and weapon
// animations found again on that mesh.
bool entity_set_mesh(Entity *entity, const char *mesh_file);
// Second flag word: the entity goes with the player to the next level. Kept
// apart from the first word's 0x400, which is crouching: a traveller must not
// arrive crouched.
constexpr uint32_t EF2_TRAVELLING = 1u << 20;
