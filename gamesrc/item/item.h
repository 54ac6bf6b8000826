#pragma once
// Item classes ("items.tbl") and item objects. (Least form: a class is what
// placing an item needs of it (name, mesh, counts, respawn time, flags and
// what it gives), and spawning makes the object; pickups come later.)

#include "gamesrc/object/obj.h"
#include "ksdk/math/timestamp.h"

constexpr int ITEM_MAX_CLASSES = 96;

// One item class.
struct ItemClass {
	String name;
	String mesh_name;
	int mesh_kind = 0;
	// The amount given in single player and in a multiplayer game.
	int count = 0;
	int count_multi = 0;
	// Milliseconds until a picked-up item comes back.
	int respawn_time = 0;
	// The pickup sound (-1 for none).
	int pickup_sound = -1;
	// The weapon class whose ammunition it gives, and the weapon class it
	// gives (-1 for none).
	int ammo_for = -1;
	int gives_weapon = -1;
	uint32_t flags = 0;
};
extern ItemClass item_classes[ITEM_MAX_CLASSES];
extern int num_item_classes;
// Forgets every class.
void item_classes_clear();

// Clears the item classes and reads "items.tbl"; a missing file is fatal.
void item_init();
// Reads the classes of an opened "items.tbl" (item_init's work after the open).
class TableParser;
void item_read_table(TableParser &tp);
// Index of the item class of that name (case ignored), -1 when unknown.
int item_info_by_name(const char *name);
// Index of the item class that gives the weapon type, -1 when none.
int item_info_by_weapon(int weapon_type);
// Item classes read from the table.
int item_class_count();
// True once item_init has read "items.tbl" (even when it holds no class).
bool item_table_read();
// The mesh file of the class at that index ("" for none).
const char *item_mesh_name(int index);
void item_level_reset();
// Pages in the level's item meshes.
void item_page_in();
// Respawns hidden items whose respawn time has come.
void item_update_respawns();
// Removes the oldest dropped items above the limit.
void item_limit_dropped();

// Class flag bits ("$Flags:").
constexpr uint32_t ITEM_CLASS_NO_PICKUP = 0x1;
constexpr uint32_t ITEM_CLASS_SPINS_IN_MULTI = 0x2;

// Item flag bits.
constexpr uint32_t ITEM_FLAG_NO_PICKUP = 0x001;
// Dropped by an entity (a dying one's drop item, a weapon it let go).
constexpr uint32_t ITEM_FLAG_DROPPED = 0x008;
constexpr uint32_t ITEM_FLAG_PLACED = 0x010;

// An item object (pickup), from the "Item pool". (Least form: what spawning fills.)
struct Item : Object {
	int class_index = -1;
	int count = 0;
	// Milliseconds until it comes back after a pickup; below 0 gone for good.
	int respawn = 0;
	Timestamp respawn_timer;
	float created = 0.0f;
	uint32_t item_flags = 0;
};

// Makes an item of the class; null on a multiplayer client unless forced, for a
// class outside the table and when the object cannot be made.
Item *item_spawn(int class_index, const char *name, int count, int parent_handle, const Vector3 &pos,
		 const Matrix3 &orient, int respawn, bool placed, bool force);
// The item of a live handle, else null.
Item *item_from_handle(int handle);

// Its own part of deletion: releases what its record holds on the heap.
void item_delete(Item *i);
// Its own move in the object pass.
void item_move(Item *i);
// Draws it (the render list calls back through obj_render).
void item_render(Item *i);
// Contact hook after the physics touched something: 0 stop, 2 bounce, else go on.
int item_on_collide(Item *i);
