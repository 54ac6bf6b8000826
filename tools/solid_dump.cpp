// Prints a box room built through the solid's operations (each face with its
// plane, box and ring, then the pool counts) and writes two OBJ files into the
// given folder (else a new temporary one) for a person to open: a 20-corner
// face with a run of six collinear corners, before ("polygon20.obj") and after
// ("polygon20_split.obj") it is split in two.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/gpool.h"
#include "g_solid/room.h"
#include "tools/out_folder.h"

namespace {

GFace *add_face(GSolid *s, Room *room, const std::vector<Vector3> &pts)
{
	GFaceAttributes a;
	GFace *f = gsolid_add_face(s, &a);
	for (const Vector3 &p : pts)
		face_add_vertex(f, gsolid_find_or_add_vertex(s, p, nullptr), 0, 0, 0, 0);
	face_calc_plane(f, nullptr);
	if (room)
		room_add_face(room, f);
	return f;
}

void write_obj(const std::string &path, GSolid *s)
{
	FILE *out = std::fopen(path.c_str(), "w");
	if (!out) {
		std::fprintf(stderr, "cannot write %s\n", path.c_str());
		return;
	}
	for (int i = 0; i < s->vertices.count; i++) {
		GVertex *v = static_cast<GVertex *>(s->vertices.data[i]);
		v->scratch.value = i + 1;
		std::fprintf(out, "v %g %g %g\n", v->pos.x, v->pos.y, v->pos.z);
	}
	for (GFace *f = s->faces.head; f; f = f->solid_next) {
		if (!f->vertices)
			continue;
		std::fprintf(out, "f");
		const GFaceVertex *fv = f->vertices;
		do {
			std::fprintf(out, " %d", int(fv->vertex->scratch.value));
			fv = fv->next;
		} while (fv != f->vertices);
		std::fprintf(out, "\n");
	}
	for (int i = 0; i < s->vertices.count; i++)
		static_cast<GVertex *>(s->vertices.data[i])->scratch.value = 0;
	std::fclose(out);
	std::printf("wrote %s\n", path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
	const std::string folder = tool_out_folder(argc, argv);
	if (folder.empty())
		return 1;
	{
		// A room 4 x 3 x 5 whose faces face inwards.
		GSolid s;
		Room *room = new Room(&s, {1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f});
		const float X = 4, Y = 3, Z = 5;
		add_face(&s, room, {{0, 0, 0}, {0, 0, Z}, {X, 0, Z}, {X, 0, 0}});  // floor
		add_face(&s, room, {{0, Y, 0}, {X, Y, 0}, {X, Y, Z}, {0, Y, Z}});  // ceiling
		add_face(&s, room, {{0, 0, 0}, {X, 0, 0}, {X, Y, 0}, {0, Y, 0}});  // near wall
		add_face(&s, room, {{0, 0, Z}, {0, Y, Z}, {X, Y, Z}, {X, 0, Z}});  // far wall
		add_face(&s, room, {{0, 0, 0}, {0, Y, 0}, {0, Y, Z}, {0, 0, Z}});  // left wall
		add_face(&s, room, {{X, 0, 0}, {X, 0, Z}, {X, Y, Z}, {X, Y, 0}});  // right wall
		gsolid_calc_bbox(&s);
		std::printf("box room: %d faces, %d vertices, box (%g %g %g)-(%g %g %g)\n", s.faces.count,
			    s.vertices.count, room->box_min.x, room->box_min.y, room->box_min.z, room->box_max.x,
			    room->box_max.y, room->box_max.z);
		int n = 0;
		for (GFace *f = s.faces.head; f; f = f->solid_next, n++) {
			std::printf("face %d: normal (%g %g %g) d %g area %g box (%g %g %g)-(%g %g %g)\n  ring:", n,
				    f->plane.normal.x, f->plane.normal.y, f->plane.normal.z, f->plane.d, face_area(f),
				    f->box_min.x, f->box_min.y, f->box_min.z, f->box_max.x, f->box_max.y, f->box_max.z);
			const GFaceVertex *fv = f->vertices;
			do {
				std::printf(" (%g %g %g)", fv->vertex->pos.x, fv->vertex->pos.y, fv->vertex->pos.z);
				fv = fv->next;
			} while (fv != f->vertices);
			std::printf("\n");
		}
		std::printf("sphere centre (%g %g %g) radius %g\n", s.bsphere_centre.x, s.bsphere_centre.y,
			    s.bsphere_centre.z, s.bsphere_radius);
		for (const SolidPool *p : {&face_pool(), &face_vertex_pool(), &vertex_pool(), &bbox_pool()})
			std::printf("pool %-14s in use %6d free %6d peak %6d\n", p->name(), p->in_use(), p->num_free(),
				    p->peak());
	}
	{
		GSolid s;
		std::vector<Vector3> pts;
		for (int i = 0; i < 8; i++)
			pts.push_back({-3.5f + float(i), 0, 0});
		for (int m = 0; m < 12; m++) {
			const float a = (10.0f + float(m) * 160.0f / 11.0f) * 3.14159265f / 180.0f;
			pts.push_back({4 * std::cos(a), 4 * std::sin(a), 0});
		}
		GFace *f = add_face(&s, nullptr, pts);
		write_obj(folder + "/polygon20.obj", &s);
		GFace *a, *b;
		face_split_in_two(&s, f, &a, &b);
		gsolid_delete_face(&s, f, true);
		std::printf("split: %d + %d corners\n", a ? face_num_vertices(a) : 0, b ? face_num_vertices(b) : 0);
		write_obj(folder + "/polygon20_split.obj", &s);
	}
	return 0;
}
