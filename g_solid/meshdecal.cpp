#include "g_solid/meshdecal.h"

void meshdecal_init() {}
