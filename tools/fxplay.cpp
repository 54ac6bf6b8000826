// Plays animated effect meshes without drawing them and prints, frame by
// frame, which objects show, how many particles each emitter has alive, and
// where the effect camera is.
//
//   fxplay [--frames N] [--loop] [file.kfx ...]
//
// Without files it writes two generated effects (one of each file layout this
// tool's writer knows: a sprite that fades in part way, a keyed object moving
// along a track, an emitter pushed by a turbulent warp, and a camera) into a
// temporary folder and plays those.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/effect_instance.h"
#include "ksdk/geom/effect_particles.h"
#include "ksdk/kfile/kfile.h"
#include "tests/support/kfx_writer.h"

namespace {

kfx::KfxWriter generated(int version)
{
	using namespace kfx;
	KfxWriter w;
	w.version = version;
	w.length = 30;
	Object late;
	late.name = "late";
	late.start_time = 0.5f;
	late.start_frame = 7;
	late.fps = 15;
	late.frame_count = 10;
	late.frames.resize(10);
	Object moving;
	moving.name = "moving";
	moving.keyed = true;
	moving.frame_count = 30;
	moving.frames[0].vertices = {1, 0, 0, 0, 1, 0, 0, 0, 1};
	moving.position_keys = {{0, {}, {}, {}}, {4800, {10, 0, 0}, {10, 0, 0}, {}}};
	w.objects = {late, moving};
	Warp warp;
	warp.keys.assign(30, Warp::Key{{}, 16000, 0, 2000, 1, 0.3f});
	w.warps.push_back(warp);
	Emitter e;
	e.warps = {"warp"};
	e.life = 9600;
	e.life_variation = 0.5f;
	e.keys.assign(20, EKey{{}, 1, 1, 0.1f, 3, 1, 0.01f});
	e.max_particles = 200;
	w.emitters.push_back(e);
	Camera c;
	c.first = 5;
	c.last = 15;
	for (int i = 0; i <= 10; i++)
		c.positions.push_back({0, float(i), -10});
	w.cameras.push_back(c);
	return w;
}

void play(const char *name, int frames, bool loop)
{
	EffectMesh *effect = effect_load(name, 0);
	EffectInstance inst(effect);
	inst.flags = (loop ? EFFECT_LOOP : 0) | EFFECT_NEVER_CULL;
	inst.time = inst.frame = 0.0f;
	std::printf("%s: length %d, %d objects, %d emitters, %d cameras\n", effect->name, effect->length,
		    effect->object_count, effect->emitter_count, effect->camera_count);
	for (int f = 1; f <= frames; f++) {
		const bool running = effect_instance_update(&inst, 1.0f / 15.0f);
		std::printf("  frame %5.2f%s objects", inst.frame, (inst.flags & EFFECT_STOPPING) ? " stopping" : "");
		for (const EffectObjectInstance &o : inst.objects)
			std::printf(" %s=%s", o.object->name, o.visible ? "shown" : "hidden");
		std::printf(" particles");
		for (const EffectEmitterInstance &e : inst.emitters)
			std::printf(" %d", e.live_count);
		Vector3 p;
		Quaternion q;
		effect_get_camera(&p, &q);
		std::printf(" camera (%.2f %.2f %.2f)\n", p.x, p.y, p.z);
		if (!running) {
			std::printf("  done\n");
			break;
		}
	}
}

} // namespace

int main(int argc, char **argv)
{
	int frames = 60;
	bool loop = false;
	std::vector<std::string> files;
	for (int i = 1; i < argc; i++) {
		if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
			frames = std::atoi(argv[++i]);
		else if (!std::strcmp(argv[i], "--loop"))
			loop = true;
		else
			files.push_back(argv[i]);
	}
	std::string folder;
	if (files.empty()) {
		folder = (std::filesystem::temp_directory_path() / "fxplay").string();
		std::filesystem::create_directories(folder);
		for (int version : {0x40006, 0x3000c}) {
			char name[32];
			std::snprintf(name, sizeof name, "generated_%x.kfx", version);
			std::ofstream(folder + "/" + name, std::ios::binary) << generated(version).bytes();
			files.push_back(name);
		}
	} else {
		folder = std::filesystem::path(files[0]).parent_path().string();
		if (folder.empty())
			folder = ".";
		for (std::string &f : files)
			f = std::filesystem::path(f).filename().string();
	}
	file_system_init(folder.c_str(), false);
	file_register_path_type("", ".kfx .tga .pcx", 0);
	bm_init(true);
	effect_particles_reset();
	for (const std::string &f : files)
		play(f.c_str(), frames, loop);
	effect_unload_all();
	return 0;
}
