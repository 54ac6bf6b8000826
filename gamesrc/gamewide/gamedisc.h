#pragma once
// Game disc lookup. (Least form until it lands: no disc.)

// Returns 0 when a disc was found, -1 otherwise.
int game_init_cd();
