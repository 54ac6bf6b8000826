#include "gamesrc/gamewide/gamedisc.h"

int game_init_cd() { return -1; }
