#include "g_solid/delvex.h"

void delvex_pending_list_init() {}
void delvex_applied_list_init() {}
void delvex_do_frame(float) {}
void delvex_shapes_init() {}
void delvex_applied_list_reset() {}
void delvex_level_init() {}
void delvex_crater_init() {}
