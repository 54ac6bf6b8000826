#include "gamesrc/object/obj.h"

void obj_system_shutdown() {}
