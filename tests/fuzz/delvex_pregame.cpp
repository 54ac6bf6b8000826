// The payload of the packet "pregame_boolean" that a joining client receives:
// checked and carved at once into a small generated level.
//
// Input: the payload.
#include "gamesrc/multi/multi_net.h"
#include "tests/fuzz/support/delvex_fuzz.h"
#include "tests/support/delvex_writer.h"

namespace {

std::vector<FuzzSeed> seeds()
{
	namespace dw = delvex_writer;
	return {
		{"floor", dw::pregame_payload({.position = {4, 0, 6}, .scale = 0.5f, .direction = {0, 1, 0}})},
		{"room1", dw::pregame_payload({.shape = 1, .position = {20, 8, 6}, .scale = 0.4f, .room = 1})},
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
	try {
		DelvexFuzzLevel level;
		NetReader in(data, (int)size);
		delvex_handle_pregame_boolean(in, NetAddress{}, nullptr);
		FUZZ_CHECK(delvex_stage() == -1 && delvex_pending_count() == 0);
	} catch (const FuzzExit &) {
	}
	return 0;
}
