#include "g_solid/gsolid_piece.h"

#include "g_solid/face.h"

void gsolid_vertex_centroid(const GSolid *solid, Vector3 *out)
{
	Vector3 sum{0.0f, 0.0f, 0.0f};
	const int n = solid->vertices.count;
	for (int i = 0; i < n; i++)
		sum += static_cast<const GVertex *>(solid->vertices.data[i])->pos;
	*out = n > 0 ? sum / float(n) : sum;
}

void gsolid_center_on_centroid(GSolid *solid)
{
	Vector3 c;
	gsolid_vertex_centroid(solid, &c);
	gsolid_translate(solid, c);
}

void gsolid_translate(GSolid *solid, const Vector3 &offset)
{
	for (int i = 0; i < solid->vertices.count; i++)
		static_cast<GVertex *>(solid->vertices.data[i])->pos -= offset;
	for (GFace *f = solid->faces.head; f; f = f->solid_next)
		face_calc_plane(f, nullptr);
	solid->box_min -= offset;
	solid->box_max -= offset;
	solid->bsphere_radius += offset.length();
}
