#include "g_solid/decal.h"

void decal_shutdown()
{
}
