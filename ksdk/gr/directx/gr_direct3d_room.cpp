#include "ksdk/gr/directx/gr_direct3d_room.h"

void gr_direct3d_render_room_see_through(Room *)
{
}

void gr_direct3d_render_solid_at(GSolid *, const Vector3 *, const Matrix3 *, int)
{
}
