#include "gamesrc/player/player.h"

Player *player_local = nullptr;
void players_cfg_write(Player *) {}
