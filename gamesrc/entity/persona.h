#pragma once
// Voice personas ("personas.tbl"): named sets of twelve voice lines, each a
// foley sound group, that an AI character speaks in given situations. Entity
// classes name theirs with "$Persona:".

#include "ksdk/os/kstring.h"

class TableParser;
struct Entity;

constexpr int PERSONA_MAX = 16;
constexpr int PERSONA_SLOTS = 12;

// Slots in record order, by their table keys.
enum PersonaSlot {
	PERSONA_ALERT,         // "$Alert:"
	PERSONA_UNDER_ALERT,   // "$Under Alert:"
	PERSONA_COWER,         // "$Cower:"
	PERSONA_FLEE,          // "$Flee:"
	PERSONA_USE_KEY,       // "$Use Key:"
	PERSONA_HEALING_GONE,  // "$Healing Gone:" (optional)
	PERSONA_HEAL_IGNORE,   // "$Heal Ignore:" (optional)
	PERSONA_TIMEOUT,       // "$Timeout:"
	PERSONA_HUMMING,       // "$Humming:"
	PERSONA_FIGHT_SINGLE,  // "$Fight Single:"
	PERSONA_FIGHT_MULT,    // "$Fight Mult:"
	PERSONA_PANIC,         // "$Panic:"
};

struct Persona {
	String name;
	// Foley group of each line; -1 when not given or not found.
	int slots[PERSONA_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

extern Persona personas[PERSONA_MAX];
extern int num_personas;

// Start-up: reads "personas.tbl" (fatal when missing).
void persona_open_table();
// Reads an opened table: "#Personas", records until "#End" or 16.
void persona_read_table(TableParser &tp);
// Empties the names and clears every slot (exit handler, tests).
void persona_shutdown();
// The persona of that name ignoring case (the first match); -1 for an empty
// name or none.
int persona_find(const char *name);
// Its name; "none" outside the table.
const char *persona_name(int persona);
// The slot of a table key ("$Alert:" ...); -1 for none.
int persona_slot_of_key(const char *key);
// A random sound of the slot's group; -1 outside the table or for a slot
// without a group.
int persona_get_sound(int persona, int slot);
int persona_get_alert(int persona);
int persona_get_under_alert(int persona);
int persona_get_cower(int persona);
int persona_get_flee(int persona);
int persona_get_use_key(int persona);
int persona_get_healing_gone(int persona);
int persona_get_heal_ignore(int persona);
int persona_get_timeout(int persona);
int persona_get_humming(int persona);
int persona_get_fight_single(int persona);
int persona_get_fight_mult(int persona);
int persona_get_panic(int persona);

// The entity says the line of its persona (a slot's key: "$Alert:" ...); the
// line's length in ms, 0 when nothing was said.
int persona_say(Entity *entity, const char *line);
// Its persona has a group for that line.
bool persona_has_line(const Entity *entity, const char *line);
