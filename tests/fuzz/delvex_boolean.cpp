// The payload of the packet "boolean" that a client receives from its server:
// checked, queued and carved into a small generated level.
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
		{"floor", dw::boolean_payload({.position = {4, 0, 6}, .scale = 0.5f, .direction = {0, 1, 0}})},
		{"wall_ice", dw::boolean_payload({.shape = 2, .position = {8, 4, 12}, .flags = 0x1e, .scale = 1.0f})},
		{"room1", dw::boolean_payload({.shape = 3, .position = {20, 8, 6}, .flags = 2, .scale = 0.4f, .room = 1})},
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
		delvex_handle_boolean(in, NetAddress{}, nullptr);
		FUZZ_CHECK(delvex_pending_count() <= 1);
		level.run_frames();
	} catch (const FuzzExit &) {
	}
	return 0;
}
