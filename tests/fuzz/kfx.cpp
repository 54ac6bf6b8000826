// Effect mesh files: the read into a fresh mesh, then every pointer the mesh
// hands to playing and drawing is walked (faces and their corners, frames and
// their vertex blocks, UV sets, key tracks, emitter keys and warps, selection
// members) and the effect is played for a few frames, so an index the reader
// let through shows up under the sanitizers.
// A fatal end (the withdrawn versions) is a clean refusal.
//
// The input is the file's bytes.
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/geom/effect_instance.h"
#include "ksdk/geom/effect_mesh.h"
#include "ksdk/geom/mesh_material.h"
#include "ksdk/kfile/kfile.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/kfx_writer.h"

namespace {

std::vector<FuzzSeed> seeds()
{
	using namespace kfx;
	std::vector<FuzzSeed> out;
	for (int version : {0x40006, 0x3000c}) {
		KfxWriter w;
		w.version = version;
		Object keyed;
		keyed.name = "keyed";
		keyed.keyed = true;
		keyed.frame_count = 3;
		keyed.position_keys = {{0, {}, {}, {}}, {4800, {10, 0, 0}, {10, 0, 0}, {}}};
		Object animated;
		animated.name = "animated";
		animated.flags = 0x4 | 0x100;
		animated.frame_count = 2;
		animated.frames.resize(2);
		w.objects = {Object{}, keyed, animated};
		w.warps.push_back(Warp{});
		Emitter e;
		e.warps = {"warp"};
		e.keys.resize(3);
		e.keys[0].birth_rate = 0.01f;
		w.emitters.push_back(e);
		if (version >= 0x3000f)
			w.selections.push_back({"$vis", {{0, "obj"}}});
		w.extra_before.push_back({tag_of("ZZZZ"), Bytes(12, 'x')});
		out.push_back({"v" + std::to_string(version), w.bytes()});
	}
	return out;
}

std::string file_path;
volatile float sink;

void walk(const EffectMesh &m)
{
	float s = 0;
	for (int i = 0; i < m.object_count; i++) {
		const EffectObject &o = m.objects[i];
		for (int k = 0; k < o.face_count; k++) {
			const EffectFace &f = o.faces[k];
			for (int c = 0; c < 3; c++) {
				FUZZ_CHECK(f.vertices[c] >= 0 && f.vertices[c] < o.vertex_count);
				FUZZ_CHECK(f.corners[c]);
				s += float(f.corners[c]->vertex);
			}
			if (const MeshMaterial *mat = o.material(f.material))
				s += mesh_material_opacity(mat, 2.0f);
			for (int u = 0; u < o.uv_set_count; u++)
				s += o.uv_sets[u][k * 6 + 5];
		}
		for (int k = 0; k < o.corner_count; k++)
			for (int j = 0; j < o.corners[k].face_count; j++)
				s += float(o.corners[k].faces[j]->vertices[0]);
		for (int k = 0; k < o.frame_count; k++) {
			const EffectFrame &fr = o.frames[k];
			for (int v = 0; v < o.vertex_count * 3 && fr.vertices; v++)
				s += fr.vertices[v];
			if (o.transforms && !o.keyed())
				s += o.transforms[k].scale.x;
		}
		if (o.key_set) {
			const EffectKeySet &ks = *o.key_set;
			for (int k = 0; k < ks.position_count; k++)
				s += ks.positions[k].value.x;
			for (int k = 0; k < ks.rotation_count; k++)
				s += ks.rotations[k].rotation.w;
			for (int k = 0; k < ks.scale_count; k++)
				s += ks.scales[k].value.y;
		}
	}
	for (int i = 0; i < m.emitter_count; i++) {
		const EffectEmitter &e = m.emitters[i];
		for (int k = 0; k < e.key_count; k++)
			s += e.keys[k].birth_rate;
		for (const EffectWarp *w : e.warps)
			if (w)
				for (int k = 0; k < w->key_count; k++)
					s += w->keys[k].strength;
		FUZZ_CHECK(e.material >= -1 && e.material < m.material_count);
	}
	for (int i = 0; i < m.selection_set_count; i++)
		for (int k = 0; k < m.selection_sets[i].member_count; k++)
			if (const EffectNode *n = m.selection_sets[i].members[k].node)
				s += float(n->name[0]);
	for (int i = 0; i < m.light_count; i++)
		for (int k = 0; k < m.lights[i].key_count; k++)
			s += m.lights[i].keys[k].range;
	sink = s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	file_path = fuzz_scratch_dir() + "/fz.kfx";
	fuzz_write_file(file_path, "");
	file_system_init(fuzz_scratch_dir().c_str(), false);
	file_register_path_type("", ".kfx", 0);
	bm_init(true);
	effect_particles_reset();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!fuzz_write_file(file_path, std::string((const char *)data, size)))
		abort();
	bm_level_textures_begin();
	try {
		EffectMesh m;
		if (effect_read_file(&m, "fz.kfx", 0)) {
			walk(m);
			// A few looping frames of play, every object and emitter evaluated.
			EffectInstance inst(&m);
			inst.flags = EFFECT_LOOP | EFFECT_NEVER_CULL;
			inst.time = inst.frame = 0.0f;
			for (int i = 0; i < 6; i++)
				effect_instance_update(&inst, 0.37f);
			FUZZ_CHECK(effect_sub_count(&m) >= m.object_count);
		}
	} catch (const FuzzExit &) {
	}
	bm_level_textures_end();
	return 0;
}
