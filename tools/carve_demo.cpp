// Carves craters into a generated level and shows the result: writes the
// level's faces before and after as "before.obj" and "after.obj" in the
// folder given (else a new temporary one), and prints the time of each carve step
// and the pools' peak use. The last two craters cut the level's pillar loose:
// the pieces that come away are counted, each one's mass, centre of mass and
// inverse inertia printed and its faces written as "piece<n>.obj".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "g_solid/delvex.h"
#include "g_solid/gpool.h"
#include "g_solid/gsolid_piece.h"
#include "g_solid/gsolid_shape.h"
#include "g_solid/lightmap.h"
#include "ksdk/bmpman/bmpman.h"
#include "tests/cgal/carve_shapes.h"
#include "tests/support/test_level.h"
#include "tools/out_folder.h"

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

// This thread's processor time in ms: on a loaded machine a step's wall time
// also counts the time other processes held the processor.
double thread_ms()
{
	timespec t;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

} // namespace

int main(int argc, char **argv)
{
	// As in the game, the bitmap manager is up before a level is (the carve's
	// lightmap pages are bitmaps).
	bm_init();
	const std::string out = tool_out_folder(argc, argv);
	if (out.empty())
		return 1;
	const std::string folder = out + "/";
	TestLevelSpec spec;
	spec.rooms = 4;
	spec.cells = 6;
	spec.height = 16.0f;
	spec.pillar = true;
	auto lv = make_test_level(spec);
	// A loaded level's faces all have lightmaps; only the carve's new faces get one.
	const int surface = lv->sb.add_lightmap(-1);
	for (GFace *f = lv->solid()->faces.head; f; f = f->solid_next)
		f->attributes.lightmap_surface = int16_t(surface);
	SolidBuilder lump;
	carve_lump_shape(lump);
	GSolid *holey = gsolid_make_shape("Holey01.k3d");
	const Vector3 pillar = (lv->pillar_lo + lv->pillar_hi) * 0.5f;
	write_obj(folder + "before.obj", lv->solid());

	struct Crater {
		Vector3 at;
		GSolid *shape;
		float scale;
	} craters[] = {
		{{spec.length * 0.5f, 0.0f, spec.width}, &lump.solid, 3.0f},          // floor corner of room 0
		{{spec.length, spec.height * 0.5f, spec.width * 0.5f}, &lump.solid, 3.0f}, // across the wall of rooms 0 and 1
		{{spec.length * 2.3f, spec.height, spec.width * 0.3f}, &lump.solid, 3.0f}, // ceiling of room 2
		{{spec.length * 3.5f, 1.0f, spec.width * 0.5f}, &lump.solid, 3.0f},   // floor of the liquid room
		// Wider than the pillar, 2 units above its foot and below its top.
		{{pillar.x, lv->pillar_lo.y + 2.0f, pillar.z}, holey, 16.0f},
		{{pillar.x, lv->pillar_hi.y - 2.0f, pillar.z}, holey, 16.0f},
	};
	double worst[GBOOL_NUM_STEPS] = {}, worst_cpu[GBOOL_NUM_STEPS] = {};
	face_pool_peak_reset();
	face_vertex_pool_peak_reset();
	vertex_pool_peak_reset();
	bbox_pool_peak_reset();
	const int faces0 = face_pool().in_use(), fverts0 = face_vertex_pool().in_use(), verts0 = vertex_pool().in_use(),
		  nodes0 = bbox_pool().in_use();
	for (const Crater &cr : craters) {
		const Vector3 &c = cr.at;
		const Matrix3 turn(0.4f, 0.1f, 0.9f);
		gbool_begin(lv->solid(), cr.shape, 3, &c, &turn, nullptr, 0, cr.scale, nullptr, nullptr, nullptr);
		std::printf("crater at (%g, %g, %g):", c.x, c.y, c.z);
		while (gbool_in_progress()) {
			const int step = gbool_step_index();
			const auto t0 = std::chrono::steady_clock::now();
			const double c0 = thread_ms();
			gbool_do_step();
			const double cpu = thread_ms() - c0;
			const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
			worst[step] = std::max(worst[step], ms);
			worst_cpu[step] = std::max(worst_cpu[step], cpu);
			std::printf(" %.3f", ms);
		}
		std::printf(" ms\n");
	}
	std::printf("worst time per step (wall, and this thread's processor time):\n");
	for (int i = 0; i < GBOOL_NUM_STEPS; i++)
		std::printf("  %d %-26s %.3f ms  %.3f ms\n", i, gbool_step_name(i), worst[i], worst_cpu[i]);
	std::printf("pool peaks above the level (faces, face vertices, vertices, tree nodes): %d %d %d %d\n",
		    face_pool_peak_reset() - faces0, face_vertex_pool_peak_reset() - fverts0,
		    vertex_pool_peak_reset() - verts0, bbox_pool_peak_reset() - nodes0);
	// Each copy changes the level's groups: find the pieces again for the next.
	const int pieces = gsolid_find_pieces(lv->solid());
	std::printf("pieces cut loose: %d\n", pieces);
	for (int n = 0; gsolid_find_pieces(lv->solid()) > 0; n++) {
		GSolid *piece = gsolid_copy_piece(lv->solid(), 0);
		Vector3 centre, com;
		gsolid_piece_center(piece, &centre);
		Matrix3 inv;
		const float mass = gsolid_calc_mass_properties(piece, &com, &inv, 1.0f);
		// The centre of mass in the level: the mass estimate moves the piece onto it.
		const Vector3 at = centre + com;
		std::printf("piece %d: %d faces, mass %g (density 1), centre of mass (%g, %g, %g)\n", n, piece->faces.count,
			    mass, at.x, at.y, at.z);
		std::printf("  inverse inertia (%g %g %g) (%g %g %g) (%g %g %g)\n", inv.rvec.x, inv.rvec.y, inv.rvec.z,
			    inv.uvec.x, inv.uvec.y, inv.uvec.z, inv.fvec.x, inv.fvec.y, inv.fvec.z);
		write_obj(folder + "piece" + std::to_string(n) + ".obj", piece);
		delete piece;
	}
	write_obj(folder + "after.obj", lv->solid());
	gsolid_delete(holey, 1);
	lightmap_free_all();
	return 0;
}
