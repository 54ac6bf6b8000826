// geomdump: reads a level file's geometry block and prints its rooms (index,
// uid, name, kind, box, faces, portals, liquid) and its counts, and writes the
// solid as an OBJ file (one group per room).
//
//   geomdump BLOCK VERSION [OUT.obj]   a block on its own, at the given version
//   geomdump --demo FOLDER             writes a generated two-room test level's
//                                      block at version 200 into FOLDER, then
//                                      reads it back as above
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "g_solid/gsolid_read.h"
#include "g_solid/lightmap.h"
#include "g_solid/room.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "tests/support/geom_block_writer.h"
#include "tests/support/test_level.h"

namespace {

bool read_file(const std::string &path, std::vector<uint8_t> *out)
{
	FILE *f = std::fopen(path.c_str(), "rb");
	if (!f)
		return false;
	uint8_t buf[65536];
	size_t n;
	while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
		out->insert(out->end(), buf, buf + n);
	std::fclose(f);
	return true;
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
	for (int r = -1; r < s->rooms.count; r++) {
		std::fprintf(out, "g room%d\n", r);
		for (GFace *f = s->faces.head; f; f = f->solid_next) {
			if (!f->vertices || (f->room ? f->room->index : -1) != r)
				continue;
			std::fprintf(out, "f");
			const GFaceVertex *fv = f->vertices;
			do {
				std::fprintf(out, " %d", int(fv->vertex->scratch.value));
				fv = fv->next;
			} while (fv != f->vertices);
			std::fprintf(out, "\n");
		}
	}
	std::fclose(out);
	std::printf("wrote %s\n", path.c_str());
}

int dump(const std::vector<uint8_t> &bytes, int version, const std::string &obj)
{
	DataStream s;
	s.open_memory(bytes.data(), int(bytes.size()), "geometry");
	s.set_version(version);
	GSolid *solid = gsolid_read(&s);
	if (!solid) {
		std::fprintf(stderr, "Error loading geometry: %s\n", gsolid_read_error());
		// The reader may have made a lightmap page before it refused the block.
		lightmap_free_all();
		return 1;
	}
	std::printf("solid \"%s\" word %08x, version %d, %zu bytes (%d left)\n", solid->name, solid->solid_word, version,
		    bytes.size(), s.remaining());
	std::printf("%d rooms (%d normal, %d detail), %d portals, %d vertices, %d faces, %d lightmap surfaces, "
		    "%d scrolling groups, %d lightmap pages\n",
		    solid->rooms.count, solid->normal_rooms.count, solid->detail_rooms.count, solid->portals.count,
		    solid->vertices.count, solid->faces.count, solid->lightmap_surfaces.count,
		    solid->scroll_textures.count, lightmap_num_pages());
	for (int i = 0; i < solid->rooms.count; i++) {
		const Room *r = static_cast<const Room *>(solid->rooms.data[i]);
		std::printf("room %d uid %d \"%s\"%s%s%s%s box (%g %g %g)-(%g %g %g) %d faces %d portals %d detail",
			    i, r->uid, r->name, r->sky ? " sky" : "", r->detail ? " detail" : "",
			    r->see_through ? " see-through" : "", r->cold ? " cold" : "", r->box_min.x, r->box_min.y,
			    r->box_min.z, r->box_max.x, r->box_max.y, r->box_max.z, r->faces.count, r->portals.count,
			    r->detail_rooms.count);
		if (r->has_liquid)
			std::printf(" liquid depth %g kind %d", r->liquid_depth, r->liquid_kind);
		std::printf("\n");
	}
	if (!obj.empty())
		write_obj(obj, solid);
	delete solid;
	// The pages the reader made for the block's lightmap surfaces.
	lightmap_free_all();
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	std::string folder = ".";
	file_system_init(folder.c_str(), false);
	file_register_path_type("", ".tga", 0);
	bm_init();
	if (argc == 3 && std::strcmp(argv[1], "--demo") == 0) {
		folder = argv[2];
		auto lv = make_test_level();
		std::strcpy(lv->solid()->name, "demo");
		// A loaded level's faces all have lightmaps.
		const int surface = lv->sb.add_lightmap(-1);
		for (GFace *f = lv->solid()->faces.head; f; f = f->solid_next)
			f->attributes.lightmap_surface = int16_t(surface);
		const std::vector<uint8_t> block = geom_block_of_solid(lv->solid(), 200);
		const std::string path = folder + "/demo.geom";
		FILE *f = std::fopen(path.c_str(), "wb");
		if (!f || std::fwrite(block.data(), 1, block.size(), f) != block.size()) {
			std::fprintf(stderr, "cannot write %s\n", path.c_str());
			return 1;
		}
		std::fclose(f);
		std::printf("wrote %s\n", path.c_str());
		return dump(block, 200, folder + "/demo.obj");
	}
	if (argc < 3) {
		std::fprintf(stderr, "usage: geomdump BLOCK VERSION [OUT.obj] | geomdump --demo FOLDER\n");
		return 2;
	}
	std::vector<uint8_t> bytes;
	if (!read_file(argv[1], &bytes)) {
		std::fprintf(stderr, "cannot read %s\n", argv[1]);
		return 1;
	}
	return dump(bytes, std::atoi(argv[2]), argc > 3 ? argv[3] : "");
}
