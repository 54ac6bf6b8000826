// Carves craters into a generated level and shows the result: writes the
// level's faces before and after as "before.obj" and "after.obj" in the
// current folder (or the folder given), and prints the time of each carve step
// and the pools' peak use.
#include <chrono>
#include <cstdio>
#include <string>

#include "g_solid/delvex.h"
#include "g_solid/gpool.h"
#include "tests/cgal/carve_shapes.h"
#include "tests/support/test_level.h"

namespace {

void write_obj(const std::string &path, const GSolid *s)
{
	FILE *out = std::fopen(path.c_str(), "w");
	if (!out) {
		std::fprintf(stderr, "carve_demo: cannot write %s\n", path.c_str());
		return;
	}
	int index = 0;
	for (const GFace *f = s->faces.head; f; f = f->solid_next) {
		if (!f->vertices || (f->attributes.flags & FACE_LIQUID))
			continue;
		const GFaceVertex *fv = f->vertices;
		int n = 0;
		do {
			std::fprintf(out, "v %g %g %g\n", fv->vertex->pos.x, fv->vertex->pos.y, fv->vertex->pos.z);
			n++;
			fv = fv->next;
		} while (fv != f->vertices);
		// Our faces face into the rooms; OBJ viewers expect them facing the viewer inside.
		std::fprintf(out, "f");
		for (int i = 0; i < n; i++)
			std::fprintf(out, " %d", index + i + 1);
		std::fprintf(out, "\n");
		index += n;
	}
	std::fclose(out);
	std::printf("wrote %s (%d faces)\n", path.c_str(), s->faces.count);
}

} // namespace

int main(int argc, char **argv)
{
	const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : std::string();
	TestLevelSpec spec;
	spec.rooms = 4;
	spec.cells = 6;
	auto lv = make_test_level(spec);
	SolidBuilder lump;
	carve_lump_shape(lump);
	write_obj(folder + "before.obj", lv->solid());

	const Vector3 craters[] = {
		{spec.length * 0.5f, 0.0f, spec.width},          // floor corner of room 0
		{spec.length, spec.height * 0.5f, spec.width * 0.5f}, // across the wall of rooms 0 and 1
		{spec.length * 2.3f, spec.height, spec.width * 0.3f}, // ceiling of room 2
		{spec.length * 3.5f, 1.0f, spec.width * 0.5f},   // floor of the liquid room
	};
	double worst[GBOOL_NUM_STEPS] = {};
	face_pool_peak_reset();
	face_vertex_pool_peak_reset();
	vertex_pool_peak_reset();
	bbox_pool_peak_reset();
	const int faces0 = face_pool().in_use(), fverts0 = face_vertex_pool().in_use(), verts0 = vertex_pool().in_use(),
		  nodes0 = bbox_pool().in_use();
	for (const Vector3 &c : craters) {
		const Matrix3 turn(0.4f, 0.1f, 0.9f);
		gbool_begin(lv->solid(), &lump.solid, 3, &c, &turn, nullptr, 0, 3.0f, nullptr, nullptr, nullptr);
		std::printf("crater at (%g, %g, %g):", c.x, c.y, c.z);
		while (gbool_in_progress()) {
			const int step = gbool_step_index();
			const auto t0 = std::chrono::steady_clock::now();
			gbool_do_step();
			const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
			if (ms > worst[step])
				worst[step] = ms;
			std::printf(" %.3f", ms);
		}
		std::printf(" ms\n");
	}
	std::printf("worst time per step:\n");
	for (int i = 0; i < GBOOL_NUM_STEPS; i++)
		std::printf("  %d %-26s %.3f ms\n", i, gbool_step_name(i), worst[i]);
	std::printf("pool peaks above the level (faces, face vertices, vertices, tree nodes): %d %d %d %d\n",
		    face_pool_peak_reset() - faces0, face_vertex_pool_peak_reset() - fverts0,
		    vertex_pool_peak_reset() - verts0, bbox_pool_peak_reset() - nodes0);
	write_obj(folder + "after.obj", lv->solid());
	return 0;
}
