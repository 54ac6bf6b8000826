// Skeletal animation files: loaded by name, then every bone the offset table
// could name is evaluated at times around and between its keys, and the morph
// keys are applied to a small position array, directly and through a map, so a
// read or write outside the file or the arrays shows up under the sanitizers.
//
// The input is the file's bytes.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ksdk/ca/anim.h"
#include "ksdk/kfile/kfile.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/bca_writer.h"

namespace {

std::vector<FuzzSeed> seeds()
{
	using namespace bca;
	BcaWriter plain;
	plain.ease_in = 480;
	plain.ease_out = 960;
	plain.tracks.resize(2);
	plain.tracks[0].rotations = {turn(0, 0, 1, 0, 0), turn(2400, 0, 1, 0, 1), turn(4800, 1, 0, 0, 2)};
	plain.tracks[0].rotations[1].ease_to = 0.5f;
	plain.tracks[1].translations = {{0, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {4800, {4, 0, 8}, {3, 0, 0}, {0, 0, 0}}};
	BcaWriter packed = plain;
	packed.morph.vertices = {0, 3, 7};
	packed.morph.times = {0, 2400};
	packed.morph.keys = {{{0, 0, 0}, {1, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 1}, {1, 1, 0}}};
	BcaWriter old = packed;
	old.version = 7;
	return {{"tracks", plain.bytes()}, {"compressed-morph", packed.bytes()}, {"even-morph", old.bytes()}};
}

std::string file_path;
volatile float sink;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	file_path = fuzz_scratch_dir() + "/fz.bca";
	fuzz_write_file(file_path, "");
	file_system_init(fuzz_scratch_dir().c_str(), false);
	file_register_path_type("", ".bca", 0);
	anim_pool_init();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!fuzz_write_file(file_path, std::string((const char *)data, size)))
		abort();
	const int slot = anim_add_use("FZ.bca");
	FUZZ_CHECK(slot >= 0);
	if (anim_get_data(slot)) {
		const int64_t start = anim_start_time(slot), end = anim_end_time(slot);
		auto tick = [](int64_t t) { return int(t < INT32_MIN ? INT32_MIN : t > INT32_MAX ? INT32_MAX : t); };
		const int times[] = {tick(start),	  tick(end), tick((start + end) / 2), tick(start - 1), tick(end + 1), 0, 160,
				     2400,		  INT32_MIN, INT32_MAX};
		// Bones whose offsets the file could hold, and a few beyond.
		const int bones = int(size / 4) + 3;
		float s = 0;
		for (int b = -1; b < bones && b < 300; b++) {
			for (int t : times) {
				const float w = anim_bone_weight(slot, b, t, false);
				FUZZ_CHECK(!(w > anim_bone_weight(slot, b, t, true)));
				Quaternion q;
				Vector3 v;
				anim_eval_rotation(slot, b, t, &q);
				anim_eval_translation(slot, b, t, &v);
				s += w + q.x + v.y;
			}
		}
		Vector3 p[5] = {};
		const int16_t map[4] = {4, -1, 0, 2};
		for (int t : times) {
			anim_eval_morph(slot, p, 5, t, nullptr, 0);
			anim_eval_morph(slot, p, 5, t, map, 4);
		}
		sink = s + p[0].x;
	}
	anim_release(slot, true);
	return 0;
}
