#pragma once
// Players. (Least form until players land: no local player.)

struct Player;

extern Player *player_local;
void players_cfg_write(Player *player);
