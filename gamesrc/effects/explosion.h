#pragma once
// Explosions ("explosion.tbl"). (Least form until effects land.)

// Reads "explosion.tbl".
void explosion_table_load();
void explosion_level_init();
void explosion_process_all();

// Deletes the emitters of live explosions.
void explosion_clear_all();
