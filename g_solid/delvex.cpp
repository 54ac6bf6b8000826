#include "g_solid/delvex.h"

void delvex_pending_list_init()
{
}

void delvex_do_frame(float)
{
}
