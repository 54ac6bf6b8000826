#pragma once
// The first-person gun ("fpgun.tbl"). (Least form until weapons land.)

struct Player;

// Reads "fpgun.tbl".
void fpgun_table_load();
// Render the first-person view textures and the scope view.
void fpgun_render_hands(Player *player);
void fpgun_render_scope(Player *player);
