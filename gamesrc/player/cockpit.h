#pragma once
// Vehicle cockpits. (Least form until players land.)

struct Player;

// Draws the vehicle cockpit of the player.
void cockpit_render(Player *player);

// Frees the cockpit gun mesh.
void cockpit_level_clear();
// The cockpit's frame, in place of the first-person gun's.
void cockpit_process(Player *player);
