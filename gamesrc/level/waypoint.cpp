#include "gamesrc/level/waypoint.h"

void waypoint_list_init() {}
void waypoint_list_reset() {}
