#pragma once
// Voice personas ("personas.tbl"). (Least form until entities land.)

// The persona of that name; -1 when none.
int persona_find(const char *name);
// Reads "personas.tbl".
void persona_open_table();
