#include "ksdk/geom/kmesh.h"

void kmesh_shutdown()
{
}
