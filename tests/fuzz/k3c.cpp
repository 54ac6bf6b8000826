// Character mesh files: the load by name, then what the game does with a
// loaded character: its bone order must place every bone after its parent,
// every node is posed (bones, tags, skin dummies, whose parents come from the
// file), overrides are set on every node, the skin transforms are refreshed,
// and every skin vertex's bones are looked up as the skinning does.
//
// The input is the file's bytes.
#include <string>
#include <vector>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/ca/charinst.h"
#include "ksdk/ca/character.h"
#include "ksdk/geom/mesh.h"
#include "ksdk/geom/mesh_collide.h"
#include "ksdk/kfile/kfile.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/k3m_writer.h"

namespace {

std::vector<FuzzSeed> seeds()
{
	using namespace k3m;
	K3mWriter plain = character({-1, 0, 1, 1});
	K3mWriter tagged = character({2, -1, 1});
	tagged.prop_points = {{"hand", 2, {0, 1, 0}, 0.1f}};
	tagged.dummy_count = 1;
	tagged.submeshes[0].levels[0].dummies = {{"muzzle", {0, 0, 0, 1}, {0, 0, 2}, 3}};
	K3mWriter chunks = character({-1, 0});
	chunks.chunks = {chunk(ID_WAIT, {}, 8), chunk(ID_SUBM, submesh(chunks.submeshes[0])),
			 chunk(ID_BONE, skeleton(chunks.bones)), chunk(ID_DUMB, {}, 0)};
	chunks.end_chunk = false;
	return {{"plain", plain.bytes()}, {"tagged", tagged.bytes()}, {"chunks", chunks.bytes()}};
}

std::string file_path;

void use(BaseCharacter *c)
{
	bool placed[CHARACTER_MAX_BONES] = {};
	FUZZ_CHECK(c->bone_count >= 0 && c->bone_count <= CHARACTER_MAX_BONES);
	for (int i = 0; i < c->bone_count; i++) {
		const int b = c->bone_order[i];
		FUZZ_CHECK(b < c->bone_count && !placed[b]);
		FUZZ_CHECK(c->bones[b].parent < 0 || placed[c->bones[b].parent]);
		placed[b] = true;
	}
	FUZZ_CHECK(c->tag_count <= CHARACTER_MAX_TAGS);
	CharacterInstance *inst = charinst_create(c);
	const int nodes = character_node_count(c);
	for (int n = -1; n <= nodes; n++) {
		Matrix43 m;
		charinst_get_node_pose(inst, n, &m);
		charinst_set_override(inst, n, mat_identity, 3, 0.5f);
	}
	charinst_update_skin(inst);
	if (const Submesh *s = c->skin_submesh) {
		for (int l = 0; l < s->detail->level_count; l++) {
			const MeshDetailLevel &level = *s->detail->levels[l];
			for (int i = 0; i < level.batch_count; i++) {
				const MeshBatch &b = level.batches[i];
				FUZZ_CHECK(b.vertex_count <= CHARACTER_MAX_BATCH_VERTICES);
				if (!b.weights)
					continue;
				for (int v = 0; v < b.vertex_count; v++)
					for (int k = 0; k < 4 && b.weights[v].weight[k]; k++)
						FUZZ_CHECK(b.weights[v].bone[k] < c->bone_count);
			}
		}
	}
	if (c->skin_submesh) {
		for (float radius : {0.0f, 0.5f}) {
			MeshCollideQuery q;
			q.start = {0.5f, 10, 0.25f};
			q.displacement = {0, -20, 0};
			q.radius = radius;
			MeshCollideResult r;
			mesh_collide_character(c->skin_submesh->detail, inst, &q, &r, true);
			FUZZ_CHECK(!(r.fraction > 1.0f));
		}
	}
	charinst_destroy(inst);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	file_path = fuzz_scratch_dir() + "/fz.k3c";
	fuzz_write_file(file_path, "");
	file_system_init(fuzz_scratch_dir().c_str(), false);
	file_register_path_type("", ".k3c", 0);
	bm_init(true);
	character_system_init(-1);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!fuzz_write_file(file_path, std::string((const char *)data, size)))
		abort();
	bm_level_textures_begin();
	try {
		if (BaseCharacter *c = character_load("fz"))
			use(c);
	} catch (const FuzzExit &) {
	}
	character_release_all();
	// Detail levels flagged to outlive their mesh go at shutdown.
	mesh_unload_all();
	bm_level_textures_end();
	return 0;
}
