#include "gamesrc/entity/persona.h"

void persona_open_table() {}
