#include "g_solid/light.h"

void light_invalidate_gathered()
{
}

void gsolid_free_level_textures()
{
}
