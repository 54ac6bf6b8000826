// Tracker messages into the client's handler, with and without a pending
// list, from the tracker and from another sender; then every address is taken.
//
// The input is [u8 switches] then messages, each [u8 length][bytes].
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/multi/tracker.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/cmdline.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

// Builds a 9-byte header, then the payload. Left at -1, length makes the length field one more
// than the bytes returned: part(3, 3, 3) is 23 bytes, so the message has 32 and its field says 33.
// The hostile seed passes 20 for a 26-byte message to make the two disagree.
std::string message(int type, uint32_t seq, const std::string &payload, int length = -1)
{
	uint8_t h[9] = {6};
	le::put16(h + 1, (uint16_t)type);
	le::put32(h + 3, seq);
	le::put16(h + 7, (uint16_t)(length >= 0 ? length : 9 + (int)payload.size() + 1));
	return std::string((const char *)h, 9) + payload;
}

// The size goes into one byte, so m must be at most 255 bytes long.
std::string framed(const std::string &m)
{
	return std::string(1, (char)m.size()) + m;
}

// The announced count and total are independent of the addresses appended, so a seed can claim 127
// and carry two. An address takes six bytes.
std::string part(int count, uint32_t total, int addresses)
{
	std::string p(1, (char)count);
	uint8_t t[4];
	le::put32(t, total);
	p.append((const char *)t, 4);
	for (int i = 0; i < addresses; i++)
		p += std::string{10, 0, 0, (char)i, 0x1E, 0x4B};
	return p;
}

std::vector<FuzzSeed> seeds()
{
	return {
		{"list", std::string(1, '\1') + framed(message(6, 1, part(3, 3, 3))) + framed(message(7, 2, ""))},
		{"acks", std::string(1, '\0') + framed(message(0, 0, "")) + framed(message(6, 5, part(1, 1, 1)))},
		{"hostile", std::string(1, '\3') + framed(message(6, 1, part(127, 0x80000000u, 2))) +
				    framed(message(6, 1, part(2, 2, 2), 20))},
	};
}

// Both share the address given to -trackerip and differ only in the second value.
const NetAddress tracker{0x7F000001u, 18444};
const NetAddress other{0x7F000001u, 18445};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	cmdline_parse_text("-trackerip 127.0.0.1", false, false);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	try {
		if (size < 1)
			return 0;
		// Clears what the last input left, so a result depends on this input alone.
		tracker_reset();
		FUZZ_CHECK(tracker_init());
		FuzzReader in(data, size);
		const uint8_t switches = in.byte();
		if (switches & 1)
			tracker_request_list();
		while (!in.empty()) {
			const size_t n = in.byte();
			uint8_t msg[256];
			size_t got = 0;
			// A length byte larger than the rest of the input gives a shorter message: 50 with 3
			// bytes left passes 3.
			while (got < n && !in.empty())
				msg[got++] = in.byte();
			const bool foreign = (switches & 2) && (msg[0] & 1);
			tracker_handle_message(msg, (int)got, foreign ? other : tracker);
			const TrackerState s = tracker_state();
			// A node is either queued or free, so a lost or doubly freed one breaks the sum.
			FUZZ_CHECK(s.queued + s.free_nodes == TRACKER_POOL_SIZE);
			FUZZ_CHECK(s.list_total <= TRACKER_MAX_TOTAL);
		}
		NetAddress a;
		int total = 0, taken = 0, r;
		while ((r = tracker_get_server(&a, &total)) == 1) {
			FUZZ_CHECK(total >= 0 && total <= (int)TRACKER_MAX_TOTAL);
			taken++;
		}
		FUZZ_CHECK(taken <= TRACKER_POOL_SIZE);
		FUZZ_CHECK(r == 0 || r == -1);
	} catch (const FuzzExit &) {
	}
	return 0;
}
