#pragma once
// Voice personas ("personas.tbl"). (Least form until entities land.)

// The persona of that name; -1 when none.
int persona_find(const char *name);
// Reads "personas.tbl".
void persona_open_table();
struct Entity;
// The entity says the line of its persona ("$Alert:", "$Humming:" ...); the
// line's length in ms, 0 when nothing was said. (Least form until the persona
// lines land: nothing is said.)
int persona_say(Entity *entity, const char *line);
// Its persona has that line. (Least form: none has.)
bool persona_has_line(const Entity *entity, const char *line);
