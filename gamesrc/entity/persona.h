#pragma once
// Voice personas ("personas.tbl"). (Least form until entities land.)

// Reads "personas.tbl".
void persona_open_table();
