#include "ksdk/gr/directx/gr_direct3d_shapes.h"

#include "ksdk/gr/directx/d3d_view.h"
#include "ksdk/gr/directx/gr_direct3d_batch.h"
#include "ksdk/gr/gr.h"

namespace {

constexpr GrMode ARROW_MODE = GrMode::make(0, 0, 0, 3, 4, 0);

} // namespace

void gr_direct3d_3d_arrow_head(float x1, float y1, float z1, float x2, float y2, float z2, int r, int g, int b)
{
	const Vector3 start{x1, y1, z1}, end{x2, y2, z2};
	const Vector3 shaft = end - start;
	const float length = shaft.length();
	if (length < 0.00001f)
		return;
	RenderVertex vs, ve;
	gr_direct3d_rotate_vertex(&vs, start);
	gr_direct3d_rotate_vertex(&ve, end);
	// Pointing along the view's axis: no side to put the barbs on.
	if (vs.x == ve.x && vs.y == ve.y)
		return;
	gr_set_color(r, g, b, 255);
	gr_direct3d_3d_line_rotated(&vs, &ve, ARROW_MODE);
	Vector3 side = shaft.cross(gr_view.eye_matrix.fvec);
	side.normalize_safe();
	side *= length / 16.0f;
	const Vector3 back = start + shaft * 0.95f;
	gr_direct3d_3d_line(end, back + side, ARROW_MODE);
	gr_direct3d_3d_line(end, back - side, ARROW_MODE);
}
