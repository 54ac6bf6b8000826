/*
 * Gives the move mode table's start-up call an empty body, so calling it reads nothing.
 */
#include "gamesrc/entity/movemode.h"

void movemode_open_table() {}
