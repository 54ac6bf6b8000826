/*
 * Loads voice personas from a table into a fixed array and turns a persona and a line's key into a
 * sound to speak. The reader stores foley group indices rather than sounds, so the actual sound is
 * picked at random when a line is asked for. Lookups check their index against num_personas, so
 * before loading and after shutdown they find no persona. persona_say joins the two halves: key to
 * slot, slot to group, group to sound, then the entity's voice.
 */
#include "gamesrc/entity/persona.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/object/obj_helpers.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"
#include "ksdk/os/kstring.h"

Persona personas[PERSONA_MAX];
int num_personas = 0;

namespace {

const char *const SLOT_KEYS[PERSONA_SLOTS] = {
	"$Alert:",    "$Under Alert:", "$Cower:",  "$Flee:",	     "$Use Key:",    "$Healing Gone:",
	"$Heal Ignore:", "$Timeout:",   "$Humming:", "$Fight Single:", "$Fight Mult:", "$Panic:",
};

// These two keys may be left out of a record; persona_read_table demands the other ten.
bool optional_slot(int slot)
{
	return slot == PERSONA_HEALING_GONE || slot == PERSONA_HEAL_IGNORE;
}

// Reads a quoted group name and keeps only its index, so the foley groups must be loaded before
// this table is read.
int read_group(TableParser &tp)
{
	String name;
	parse_read_string(tp, &name, '"', '"');
	return foley_find(name.c_str());
}

// Null for a null entity, one without info, or a persona index outside the loaded records, so
// callers need one test.
const Persona *of_entity(const Entity *e)
{
	const int p = e && e->info ? e->info->persona : -1;
	return p >= 0 && p < num_personas ? &personas[p] : nullptr;
}

} // namespace

void persona_shutdown()
{
	// Clears the whole array, not just the loaded records: a later read relies on slots being -1
	// where an optional key is absent.
	for (Persona &p : personas) {
		p.name = String();
		for (int &s : p.slots)
			s = -1;
	}
	num_personas = 0;
}

void persona_read_table(TableParser &tp)
{
	persona_shutdown();
	parse_required_string(tp, "#Personas");
	while (!parse_optional_string(tp, "#End")) {
		// A 17th record stops the reading.
		if (num_personas >= PERSONA_MAX)
			break;
		Persona &p = personas[num_personas];
		parse_required_string(tp, "$Name:");
		parse_read_string(tp, &p.name, '"', '"');
		for (int s = 0; s < PERSONA_SLOTS; s++) {
			if (optional_slot(s)) {
				if (parse_optional_string(tp, SLOT_KEYS[s]))
					p.slots[s] = read_group(tp);
				continue;
			}
			parse_required_string(tp, SLOT_KEYS[s]);
			p.slots[s] = read_group(tp);
		}
		// Counted only once the whole record is read, so lookups can't reach a half-filled one.
		num_personas++;
	}
}

void persona_open_table()
{
	TableParser tp;
	if (parse_open(tp, "personas.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error("persona", __LINE__, "Unable to open personas.tbl");
	persona_read_table(tp);
	parse_close(tp);
	// The table may be opened more than once, but the exit handler is registered only the first
	// time.
	static bool exit_registered = false;
	if (!exit_registered) {
		exit_registered = true;
		plat_atexit(persona_shutdown);
	}
}

int persona_find(const char *name)
{
	if (!name || !*name)
		return -1;
	for (int i = 0; i < num_personas; i++)
		if (cstr_compare_nocase(personas[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

const char *persona_name(int persona)
{
	return persona >= 0 && persona < num_personas ? personas[persona].name.c_str() : "none";
}

int persona_slot_of_key(const char *key)
{
	// A null key fails the loop test at once and gives -1, which persona_get_sound turns away as a
	// bad slot.
	for (int s = 0; key && s < PERSONA_SLOTS; s++)
		if (cstr_compare_nocase(SLOT_KEYS[s], key) == 0)
			return s;
	return -1;
}

int persona_get_sound(int persona, int slot)
{
	if (persona < 0 || persona >= num_personas || slot < 0 || slot >= PERSONA_SLOTS)
		return -1;
	const int group = personas[persona].slots[slot];
	return group >= 0 ? foley_get_random_sound(group) : -1;
}

int persona_get_alert(int p) { return persona_get_sound(p, PERSONA_ALERT); }
int persona_get_under_alert(int p) { return persona_get_sound(p, PERSONA_UNDER_ALERT); }
int persona_get_cower(int p) { return persona_get_sound(p, PERSONA_COWER); }
int persona_get_flee(int p) { return persona_get_sound(p, PERSONA_FLEE); }
int persona_get_use_key(int p) { return persona_get_sound(p, PERSONA_USE_KEY); }
int persona_get_healing_gone(int p) { return persona_get_sound(p, PERSONA_HEALING_GONE); }
int persona_get_heal_ignore(int p) { return persona_get_sound(p, PERSONA_HEAL_IGNORE); }
int persona_get_timeout(int p) { return persona_get_sound(p, PERSONA_TIMEOUT); }
int persona_get_humming(int p) { return persona_get_sound(p, PERSONA_HUMMING); }
int persona_get_fight_single(int p) { return persona_get_sound(p, PERSONA_FIGHT_SINGLE); }
int persona_get_fight_mult(int p) { return persona_get_sound(p, PERSONA_FIGHT_MULT); }
int persona_get_panic(int p) { return persona_get_sound(p, PERSONA_PANIC); }

bool persona_has_line(const Entity *e, const char *line)
{
	const Persona *p = of_entity(e);
	const int slot = persona_slot_of_key(line);
	return p && slot >= 0 && p->slots[slot] >= 0;
}

int persona_say(Entity *e, const char *line)
{
	if (!e || !e->info)
		return 0;
	// An unknown key needs no test of its own here: its slot of -1 comes back as sound -1.
	const int sound = persona_get_sound(e->info->persona, persona_slot_of_key(line));
	// A dying body says nothing, whoever asks it to.
	if (sound < 0 || entity_is_dying(e))
		return 0;
	// The voice comes from the mouth and stops whatever it said before; the
	// line's length is the mouth's, with a talking mesh or without.
	entity_speak(e, sound, false);
	const float seconds = snd_get_duration(sound);
	// A duration of zero or less is stored as 0, so the timer never starts negative. A line of 1.5
	// s returns 1500.
	e->voice_time_left = seconds > 0.0f ? seconds : 0.0f;
	return int(e->voice_time_left * 1000.0f);
}
