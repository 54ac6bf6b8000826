// The crater records of a save's level block: restored and replayed into a
// small generated level.
//
// Input: the count byte and up to four 32-byte records (the rest of the block
// is zeros).
#include <cstring>
#include <string>

#include "tests/fuzz/support/delvex_fuzz.h"
#include "tests/support/delvex_writer.h"

namespace {

constexpr size_t REPLAY_INPUT_MAX = 1 + 4 * 32;

std::vector<FuzzSeed> seeds()
{
	namespace dw = delvex_writer;
	const dw::Record a{.shape = 0, .flags = 1, .room = 0, .point = {10000, 0, 30000}, .direction = {0, 32767, 0},
			   .scale = 0.5f};
	const dw::Record b{.shape = 2, .flags = 0x1d, .room = 1, .point = {50000, 65535, 30000}, .scale = 1.0f};
	const dw::Record c{.shape = 3, .flags = 0x3, .room = 0, .point = {20000, 30000, 65535},
			   .quat = {0, 11585, 0, 11585}, .scale = 0.3f};
	return {
		{"one", dw::save_block(1, {a}).substr(0, REPLAY_INPUT_MAX)},
		{"three", dw::save_block(3, {a, b, c}).substr(0, REPLAY_INPUT_MAX)},
		{"count_past", dw::save_block(200, {a}).substr(0, REPLAY_INPUT_MAX)},
	};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > REPLAY_INPUT_MAX)
		return 0;
	std::string block(DELVEX_SAVE_BLOCK_BYTES, '\0');
	std::memcpy(block.data(), data, size);
	try {
		DelvexFuzzLevel level;
		// Only what fits the input is replayed; counts past it read zero records.
		if (delvex_restore_craters(reinterpret_cast<const uint8_t *>(block.data()))) {
			const int count = delvex_crater_count();
			delvex_replay_craters();
			FUZZ_CHECK(delvex_crater_count() <= count);
			FUZZ_CHECK(delvex_stage() == -1);
		} else {
			FUZZ_CHECK(delvex_crater_count() == 0 && (uint8_t)block[0] > DELVEX_MAX_CRATERS);
		}
	} catch (const FuzzExit &) {
	}
	return 0;
}
