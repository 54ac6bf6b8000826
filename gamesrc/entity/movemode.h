#pragma once
// Move modes ("movemodes.tbl"). (Least form until entities land.)

// Reads "movemodes.tbl".
void movemode_open_table();
