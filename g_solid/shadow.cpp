#include "g_solid/shadow.h"

void shadow_init() {}
void shadow_do_frame() {}
