// Prints what the engine reads from static mesh and skeletal animation files.
//
//   meshdump FILE.k3m                 submeshes, levels, batch array offsets,
//                                     materials, dummies and prop points
//   meshdump FILE.bca [TICK ...]      the header and every bone's weight,
//                                     rotation and translation at each tick
//                                     (default 0 2400 4800)
//   meshdump --demo FOLDER            writes demo.k3m and demo.bca into FOLDER
//                                     and prints both
//
// Ticks are 1/4800 s. Textures are not read; each is an empty bitmap of its name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/anim.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/kfile/kfile.h"
#include "tests/support/bca_writer.h"
#include "tests/support/k3m_writer.h"

namespace {

std::string folder_of(const std::string &path)
{
	const size_t slash = path.find_last_of('/');
	return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string name_of(const std::string &path)
{
	const size_t slash = path.find_last_of('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

void mount(const std::string &folder)
{
	file_system_init(folder.c_str(), false);
	file_register_path_type("", ".k3m .bca", 0);
	bm_init(true);
}

long offset(const MeshDetailLevel &l, const void *p)
{
	return p ? long(static_cast<const uint8_t *>(p) - l.data) : -1;
}

void print_v(const char *label, const Vector3 &v)
{
	std::printf("%s (%g, %g, %g)", label, double(v.x), double(v.y), double(v.z));
}

int dump_mesh(const std::string &path)
{
	mount(folder_of(path));
	const std::string name = name_of(path);
	StaticMesh *m = mesh_load(name.c_str());
	if (!m) {
		std::fprintf(stderr, "meshdump: %s is missing or not a static mesh file\n", path.c_str());
		return 1;
	}
	std::printf("mesh %s: version %d, %d submeshes, %d materials, %d prop points\n", m->name, m->version,
		    m->submesh_count, m->material_count, m->prop_point_count);
	for (int i = 0; i < m->submesh_count; i++) {
		const Submesh &s = m->submeshes[i];
		const MeshDetailList &d = *s.detail;
		std::printf("submesh %d \"%s\" parent \"%s\": %d levels, %d materials\n", i, s.name, s.parent_name,
			    d.level_count, s.material_count);
		print_v("  sphere", d.sphere_centre);
		std::printf(" radius %g;", double(d.sphere_radius));
		print_v(" box", d.box_min);
		print_v(" to", d.box_max);
		std::printf("\n");
		const SubmeshEntry &e = m->entries[i];
		for (int k = 0; k < e.switch_count; k++)
			std::printf("  switch to \"%s\" at %g\n", e.names[k + 1], double(e.switch_distances[k]));
		for (int k = 0; k < d.level_count; k++) {
			const MeshDetailLevel &l = *d.levels[k];
			std::printf("  level %d: switch %g, flags 0x%x, block %d bytes, %d batches, %d textures, %d dummies, "
				    "%d morph vertices\n",
				    k, double(d.switch_distances[k]), l.flags, l.data_size, l.batch_count, l.texture_count,
				    l.dummy_count, l.morph_vertex_count);
			for (int b = 0; b < l.batch_count; b++) {
				const MeshBatch &x = l.batches[b];
				std::printf("    batch %d: %d vertices, %d triangles, texture %d, mode 0x%08x; offsets "
					    "positions %ld normals %ld uvs %ld triangles %ld planes %ld duplicates %ld "
					    "weights %ld morph map %ld\n",
					    b, x.vertex_count, x.triangle_count, x.texture, x.render_mode.word,
					    offset(l, x.positions), offset(l, x.normals), offset(l, x.uvs),
					    offset(l, x.triangles), offset(l, x.planes), offset(l, x.duplicates),
					    offset(l, x.weights), offset(l, x.morph_map));
			}
			for (int t = 0; t < l.texture_count; t++)
				std::printf("    texture %d: material %d, bitmap %d\n", t, l.texture_materials[t],
					    l.textures[t]);
			for (int t = 0; t < l.dummy_count; t++) {
				std::printf("    dummy %d \"%s\"", t, l.dummies[t].name);
				print_v(" at", l.dummies[t].pos);
				std::printf("\n");
			}
		}
		for (int k = 0; k < s.material_count; k++) {
			const MeshMaterial &mt = s.materials[k];
			std::printf("  material %d: texture \"%s\" (bitmap %d), self-illumination %g, flags 0x%x, option %d, "
				    "second map \"%s\"\n",
				    k, mt.layers[0].name, mt.layers[0].bitmap, double(mesh_material_self_illum(&mt, 0)),
				    mt.flags, mt.option, mt.second_map_name);
		}
	}
	for (int i = 0; i < m->prop_point_count; i++) {
		const MeshPropPoint &p = m->prop_points[i];
		std::printf("prop point %d \"%s\" parent %d", i, p.name, p.parent);
		print_v(" at", p.pos);
		std::printf(" radius %g\n", double(p.radius));
	}
	mesh_unload_all();
	return 0;
}

int dump_anim(const std::string &path, const std::vector<int> &ticks)
{
	mount(folder_of(path));
	anim_pool_init();
	const std::string name = name_of(path);
	const int slot = anim_add_use(name.c_str());
	const uint8_t *data = anim_get_data(slot);
	if (!data) {
		std::fprintf(stderr, "meshdump: %s is missing or not an animation file\n", path.c_str());
		return 1;
	}
	const SkeletalAnim &a = *anim_get(slot);
	auto word = [&](int at) {
		int32_t v;
		std::memcpy(&v, data + at, 4);
		return v;
	};
	std::printf("animation %s: %d bytes, version %d, ticks %d to %d, ease in %d out %d, %d morph vertices, %d "
		    "morph keys\n",
		    a.name, a.data_size, word(4), word(16), word(20), word(36), word(40), word(28), word(32));
	// The offset table runs up to the first track.
	int bones = 0;
	if (a.data_size >= ANIM_HEADER_SIZE + 4) {
		const int64_t first = word(ANIM_HEADER_SIZE);
		const int64_t most = (a.data_size - ANIM_HEADER_SIZE) / 4;
		bones = int(first <= ANIM_HEADER_SIZE ? 0 : (first - ANIM_HEADER_SIZE) / 4 > most ? most : (first - ANIM_HEADER_SIZE) / 4);
	}
	for (int b = 0; b < bones; b++) {
		std::printf("bone %d:\n", b);
		for (int t : ticks) {
			Quaternion q;
			Vector3 v;
			anim_eval_rotation(slot, b, t, &q);
			anim_eval_translation(slot, b, t, &v);
			std::printf("  tick %5d: weight %.4f (looping %.4f), rotation (%.4f, %.4f, %.4f, %.4f)", t,
				    double(anim_bone_weight(slot, b, t, false)), double(anim_bone_weight(slot, b, t, true)),
				    double(q.x), double(q.y), double(q.z), double(q.w));
			print_v(", translation", v);
			std::printf("\n");
		}
	}
	if (anim_has_morph(slot)) {
		for (int t : ticks) {
			Vector3 p[8] = {};
			anim_eval_morph(slot, p, 8, t, nullptr, 0);
			std::printf("morph at tick %d:", t);
			for (const Vector3 &v : p)
				std::printf(" (%g, %g, %g)", double(v.x), double(v.y), double(v.z));
			std::printf("\n");
		}
	}
	anim_pool_free_all();
	return 0;
}

bool save(const std::string &path, const std::string &bytes)
{
	std::ofstream out(path, std::ios::binary);
	out << bytes;
	return bool(out);
}

// A two-submesh mesh (three batches on the first level, a coarser second
// level, a muzzle dummy, a hand prop point) and a two-bone walk.
int demo(const std::string &folder)
{
	using namespace k3m;
	K3mWriter w = simple_mesh();
	k3m::Submesh &body = w.submeshes[0];
	Level &fine = body.levels[0];
	fine.batches = {strip(4, 0), strip(6, 1), strip(3, 0)};
	fine.textures = {{0, "body.tga"}, {1, "glass.tga"}};
	fine.dummies = {{"muzzle_1", {0, 0, 0, 1}, {0, 0.5f, 2}, 0}};
	Level coarse;
	coarse.batches = {strip(3, 0)};
	coarse.textures = {{0, "body.tga"}};
	body.levels.push_back(coarse);
	body.switch_distances = {0, 30};
	body.materials = {{"body.tga", 0.1f, {0, 0, 0}, "", 0}, {"glass.tga", 0.0f, {0, 0, 0}, "env.tga", 2}};
	body.switches = {{"body_far", 80.0f}};
	k3m::Submesh wheel;
	wheel.name = "wheel";
	wheel.parent = "body";
	wheel.levels = {coarse};
	wheel.sphere_centre = {2, 0, 0};
	wheel.materials = {{"tyre.tga", 0, {0, 0, 0}, "", 0}};
	w.submeshes.push_back(wheel);
	w.prop_points = {{"hand_r", 1, {0.5f, 1, 0}, 0.1f}};

	using namespace bca;
	BcaWriter b;
	b.ease_in = 480;
	b.ease_out = 960;
	b.tracks.resize(2);
	b.tracks[0].rotations = {turn(0, 0, 1, 0, 0), turn(4800, 0, 1, 0, 1.5707964f)};
	b.tracks[1].weight = 0.5f;
	b.tracks[1].translations = {{0, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {4800, {4, 0, 8}, {3, 0, 0}, {0, 0, 0}}};
	if (!save(folder + "/demo.k3m", w.bytes()) || !save(folder + "/demo.bca", b.bytes())) {
		std::fprintf(stderr, "meshdump: cannot write into %s\n", folder.c_str());
		return 1;
	}
	const int r = dump_mesh(folder + "/demo.k3m");
	std::printf("\n");
	return r | dump_anim(folder + "/demo.bca", {0, 240, 2400, 4320, 4801});
}

} // namespace

int main(int argc, char **argv)
{
	if (argc >= 3 && std::strcmp(argv[1], "--demo") == 0)
		return demo(argv[2]);
	if (argc < 2) {
		std::fprintf(stderr, "usage: meshdump FILE.k3m | FILE.bca [TICK ...] | --demo FOLDER\n");
		return 2;
	}
	const std::string path = argv[1];
	const size_t dot = path.find_last_of('.');
	const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
	if (ext == ".bca") {
		std::vector<int> ticks;
		for (int i = 2; i < argc; i++)
			ticks.push_back(std::atoi(argv[i]));
		if (ticks.empty())
			ticks = {0, 2400, 4800};
		return dump_anim(path, ticks);
	}
	return dump_mesh(path);
}
