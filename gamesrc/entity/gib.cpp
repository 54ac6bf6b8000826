#include "gamesrc/entity/gib.h"

void gib_age_smears() {}
