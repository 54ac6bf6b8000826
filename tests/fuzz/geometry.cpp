// The geometry block of level files (user maps bring their own): every gate by
// version, every index against its list and every count against the bytes
// left. A block either gives a whole solid or none; either way the solid pools,
// the bitmap slots and the lightmap pages all come back afterwards.
//
// Input: one byte giving the file version (40 + byte % 161), then the block.
#include <string>
#include <vector>

#include "g_solid/gpool.h"
#include "g_solid/gsolid.h"
#include "g_solid/gsolid_read.h"
#include "g_solid/lightmap.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/geom_block_writer.h"

namespace {

std::vector<bool> slots_at_start;

std::string with_version(int version, const std::vector<uint8_t> &b)
{
	return std::string(1, char(version - 40)) + std::string(b.begin(), b.end());
}

std::vector<FuzzSeed> seeds()
{
	std::vector<FuzzSeed> out;
	for (int v : {60, 76, 100, 112, 120, 130, 170, 181, 200}) {
		GeomBlockWriter w(v);
		w.header("seed", 7);
		w.textures({"a.tga", "b.tga"}).scrolls_early({{3, 0.5f, 0.25f}});
		GeomRoom r;
		r.box_max = Vector3{8, 8, 8};
		r.liquid = true;
		r.liquid_depth = 2.0f;
		r.name = "room";
		GeomRoom d = r;
		d.liquid = false;
		d.detail = d.see_through = true;
		w.rooms({r, d}).detail_links({{0, {1}}}).portals({{0, 1, {1, 1, 1}, {2, 2, 2}}});
		w.vertices({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
		GeomFace f;
		f.texture = 1;
		f.room = 0;
		f.face_group = 3;
		f.lightmap_surface = 0;
		f.corners = {{0}, {1}, {2}, {3}};
		GeomFace g = f;
		g.room = 1;
		g.lightmap_surface = -1;
		g.portal = 2;
		GeomSurface s;
		s.width = s.height = 8;
		s.room_index = 0;
		w.faces({f, g}).surfaces({s}).scrolls_late({{3, 0.5f, 0.25f}});
		out.push_back({"v" + std::to_string(v), with_version(v, w.bytes())});
	}
	GeomBlockWriter e(150);
	e.header("embedded", 0);
	e.embedded_textures({"x.tga"}, 2, 2, 7);
	out.push_back({"embedded", with_version(150, e.bytes())});
	return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	file_system_init(fuzz_scratch_dir().c_str(), false);
	file_register_path_type("", ".tga", 0);
	bm_init(false);
	for (int i = 0; i < BM_MAX_BITMAPS; i++)
		slots_at_start.push_back(bm_get_slot_handle(i) >= 0);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	const int faces = face_pool_num_free(), corners = face_vertex_pool_num_free();
	const int vertices = vertex_pool_num_free(), nodes = bbox_pool_num_free();
	try {
		DataStream s;
		s.open_memory(data + 1, int(size - 1), "geometry");
		s.set_version(40 + data[0] % 161);
		GSolid *solid = gsolid_read(&s);
		if (solid) {
			for (GFace *f = solid->faces.head; f; f = ilist_next(&solid->faces, f)) {
				FUZZ_CHECK(f->attributes.lightmap_surface < solid->lightmap_surfaces.count);
				FUZZ_CHECK(f->attributes.portal < 2 || f->attributes.portal - 2 < solid->portals.count);
			}
			delete solid;
		} else {
			FUZZ_CHECK(gsolid_read_error()[0] != 0);
		}
	} catch (const FuzzExit &) {
		// A fatal end inside the reader would leave its solid behind: the leak
		// check reports it.
	}
	FUZZ_CHECK(face_pool_num_free() == faces && face_vertex_pool_num_free() == corners);
	FUZZ_CHECK(vertex_pool_num_free() == vertices && bbox_pool_num_free() == nodes);
	lightmap_free_all();
	for (int i = 0; i < BM_MAX_BITMAPS; i++) {
		const int h = bm_get_slot_handle(i);
		if (h >= 0 && !slots_at_start[size_t(i)]) {
			bm_free_pixels(h, true);
			bm_release(h);
		}
	}
	return 0;
}
