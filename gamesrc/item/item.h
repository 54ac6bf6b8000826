#pragma once
// Item classes ("items.tbl") and item objects: the pickups. An entity picks an
// item up by touching it (the item's contact hook runs item_touch); the touch
// rules decide, the class call-back or the default pickup gives the goods, and
// the item goes, hides until it respawns, or stays.

#include <cstdint>

#include "gamesrc/object/obj.h"
#include "ksdk/math/timestamp.h"

constexpr int ITEM_MAX_CLASSES = 96;
constexpr int ITEM_SAVE_RECORD_SIZE = 80;

// A class's pickup: (entity handle, item handle, count) -> 0 done, -1 refused.
using ItemPickupCallback = int (*)(int entity_handle, int item_handle, int count);

// One item class.
struct ItemClass {
	String name;
	String mesh_name;
	// Localised texts (slots of the string table); null when absent.
	const char **hud_name = nullptr;
	const char **msg_single = nullptr;
	const char **msg_multi = nullptr;
	const char **msg_wa_single = nullptr;
	const char **msg_wa_multi = nullptr;
	int mesh_kind = 0;
	// The pickup sound (-1 for none).
	int pickup_sound = -1;
	// $Count or $Count Multi, as the kind of game asks.
	int count_in_effect = 0;
	// The amount given in single player and in a multiplayer game.
	int count = 0;
	int count_multi = 0;
	// Milliseconds until a picked-up item comes back.
	int respawn_time = 0;
	// The weapon class whose ammunition it gives, and the weapon class it
	// gives (-1 for none).
	int ammo_for = -1;
	int gives_weapon = -1;
	uint32_t flags = 0;
	ItemPickupCallback pickup = nullptr;
	int callback_value = 0;
};
extern ItemClass item_classes[ITEM_MAX_CLASSES];
extern int num_item_classes;
// Forgets every class.
void item_classes_clear();

// Start-up: empties the classes and the item list, reads "items.tbl" (a
// missing file is fatal), takes the single-player counts and registers the
// class call-backs.
void item_init();
// Reads the classes of an opened "items.tbl" (item_init's work after the open).
class TableParser;
void item_read_table(TableParser &tp);
// Registers the class call-backs by class name (item_init does it).
void item_register_callbacks();
// 0, or -1 when no class has that name.
int item_set_pickup_callback(const char *class_name, ItemPickupCallback callback, int value);
// Index of the item class of that name (case ignored), -1 when unknown.
int item_info_by_name(const char *name);
// Index of the first item class that gives the weapon type / its ammunition;
// -1 when none or for a negative type.
int item_info_by_weapon(int weapon_type);
int item_info_by_ammo(int weapon_type);
// Item classes read from the table.
int item_class_count();
// True once item_init has read "items.tbl" (even when it holds no class).
bool item_table_read();
// The mesh file of the class at that index ("" for none).
const char *item_mesh_name(int index);
// Every class gives its $Count / its $Count Multi.
void item_use_single_counts();
void item_use_multi_counts();
// Restarts the respawn check clock.
void item_level_reset();
// Pages in the level's item meshes.
void item_page_in();
// Every 100 ms (not on a multiplayer client): hidden items whose respawn time
// has come show again with sound 1.
void item_update_respawns();
// Once per frame: every 1500 ms, the oldest dropped item above the limit
// (6, or 10 in a multiplayer or split-screen game) starts fading.
void item_limit_dropped();

// Class flag bits ("$Flags:").
constexpr uint32_t ITEM_CLASS_NO_PICKUP = 0x1;
constexpr uint32_t ITEM_CLASS_SPINS_IN_MULTI = 0x2;

// Item flag bits (saved whole).
constexpr uint32_t ITEM_FLAG_NO_PICKUP = 0x001;
constexpr uint32_t ITEM_FLAG_FADING = 0x004;
// Dropped by an entity (a dying one's drop item, a weapon it let go).
constexpr uint32_t ITEM_FLAG_DROPPED = 0x008;
constexpr uint32_t ITEM_FLAG_PLACED = 0x010;
constexpr uint32_t ITEM_FLAG_RED_FLAG = 0x020;
constexpr uint32_t ITEM_FLAG_BLUE_FLAG = 0x040;
constexpr uint32_t ITEM_FLAG_RED_BASE = 0x080;
constexpr uint32_t ITEM_FLAG_BLUE_BASE = 0x100;
constexpr uint32_t ITEM_FLAG_CTF_FLAG = 0x200;

// An item object (pickup), from the "Item pool". The pool hands records out
// again as they were left, so item_spawn sets every field.
struct Item : Object {
	// Links of the item list, in creation order.
	Item *list_next = nullptr;
	Item *list_prev = nullptr;
	int class_index = -1;
	int count = 0;
	// Milliseconds until it comes back after a pickup; below 0 gone for good,
	// 0 it stays where it is.
	int respawn = 0;
	// Runs while the item is hidden waiting to come back.
	Timestamp respawn_timer;
	// Seconds of fading left (a dropped item being removed).
	float fade = 0.0f;
	// Level time of creation (the oldest dropped item fades first).
	float created = 0.0f;
	uint32_t item_flags = 0;
	// Heading of an item spinning in a multiplayer game.
	float spin = 0.0f;
};

// Makes an item of the class; null on a multiplayer client unless forced, for a
// class outside the table and when the object cannot be made.
Item *item_spawn(int class_index, const char *name, int count, int parent_handle, const Vector3 &pos,
		 const Matrix3 &orient, int respawn, bool placed, bool force);
// The item of a live handle, else null.
Item *item_from_handle(int handle);
// The item carrying the uid (-1: null).
Item *item_find_by_uid(int uid);
// The item list in creation order (null at the end).
Item *item_first();
Item *item_next(const Item *i);
int item_count();

// Its own part of deletion: clears the name and unlinks it.
void item_delete(Item *i);
// Its own move in the object pass: a fading item counts its fade down.
void item_move(Item *i);
// Draws it (the render list calls back through obj_render).
void item_render(Item *i);
// Contact hook: a touch by an entity that may pick it up runs item_touch; 0
// for a contact with a live object, 2 (bounce) otherwise.
int item_on_collide(Item *i);

struct Entity;
// The touch rules, the pickup and where the item goes. los: the item must see
// the entity's eye; force: a multiplayer client applies it (the server said so).
void item_touch(Item *item, Entity *entity, bool los, bool force);
// The pickup of a class without a call-back: ammunition or a weapon. The outs
// (may be null) get the weapon, the entity's clip of it and its ammunition.
int item_apply_default(int entity_handle, int item_handle, int count, int *out_weapon, int *out_clip,
		       int *out_ammo);
int item_give_ammo(int entity_handle, int item_handle, int weapon_type, int count);
int item_give_weapon(int entity_handle, int item_handle, int weapon_type, int count);
// The class call-backs.
int item_pickup_armor(int entity_handle, int item_handle, int count);
int item_pickup_health(int entity_handle, int item_handle, int count);
int item_pickup_envirosuit(int entity_handle, int item_handle, int count);
int item_pickup_powerup(int entity_handle, int item_handle, int count);
// The pickup message on the HUD (only for the one local player's entity);
// weapon_and_ammo: an owned weapon gave ammunition.
void item_pickup_message(const Entity *entity, const ItemClass *cls, int count, bool weapon_and_ammo);
int item_pickup_sound_id(const Item *item);
void item_play_pickup_sound(const Item *item);
// Shows a hidden item again with sound 1.
void item_respawn(Item *item);

// The single-player factors of health and armour, and of ammunition, by
// difficulty 0..3.
float item_health_factor(int difficulty);
float item_ammo_factor(int difficulty);

// Save records (80 bytes each) of every item without OF_PERSISTENT, in list
// order; at most max records.
void item_save_all(uint8_t records[][ITEM_SAVE_RECORD_SIZE], int max, uint8_t *count);
// The items match the records: an item with a record takes it back, another
// (not persistent) goes, a record of no live item makes its item.
void item_restore_all(const uint8_t records[][ITEM_SAVE_RECORD_SIZE], int count);
// A record as a save file holds it is fit to restore: its class exists and its
// numbers are finite.
bool item_save_record_valid(const uint8_t record[ITEM_SAVE_RECORD_SIZE]);
// After a restore: the mesh by name (made when no static mesh of that name is
// loaded; a failure marks the item for deletion), and the pickup allowed again.
void item_load_mesh(Item *item, const char *mesh_file);
