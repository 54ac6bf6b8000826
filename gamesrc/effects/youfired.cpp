#include "gamesrc/effects/youfired.h"

void youfired_init() {}
void youfired_reset_all() {}
void youfired_update_all() {}
