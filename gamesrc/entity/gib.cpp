#include "gamesrc/entity/gib.h"

void gib_age_smears() {}

void gib_render_room_smears(Room *, bool) {}
