// The file-transfer module's receiving side: a run of messages from two
// connections into a module over an in-memory file layer, with frames (and
// their time-outs) between them. Whatever arrives, the module names only bare
// names inside the download folder, keeps every slot within its announced
// size and leaves no file open for a slot it let go.
//
// The input is [u8 accept rule] then records: [u8 op][u16 length][bytes], an op
// below 0x80 a message from connection op & 1, else a frame of
// (op & 0x7F) * 100 ms.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamesrc/multi/xfer.h"
#include "ksdk/kfile/textfile.h"
#include "ksdk/math/timestamp.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/xfer_memory_files.h"

namespace {

std::string le16(uint16_t v)
{
	return std::string{(char)v, (char)(v >> 8)};
}
std::string le32(uint32_t v)
{
	return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}
std::string rec(int op, const std::string &m)
{
	return std::string(1, (char)op) + le16((uint16_t)m.size()) + m;
}
std::string head(uint16_t id, const std::string &name, uint32_t size, uint32_t crc)
{
	return std::string(1, '\x02') + le16(id) + le32((uint32_t)name.size()) + name + le32(size) + le32(crc);
}
std::string piece(uint16_t id, const std::string &data)
{
	return std::string(1, '\x03') + le16(id) + le16((uint16_t)data.size()) + data;
}
std::string ending(uint16_t id)
{
	return std::string(1, '\x04') + le16(id);
}

std::vector<FuzzSeed> seeds()
{
	const std::string data(900, 'q');
	Crc32 c;
	const uint32_t crc = crc32_update(c, data.data(), data.size());
	return {
		{"whole-level", std::string(1, '\0') + rec(0, head(1, "arena.bcl", 900, crc)) +
				       rec(0, piece(1, data.substr(0, 477))) + rec(0, piece(1, data.substr(477))) +
				       rec(0, ending(1))},
		{"two-connections", std::string(1, '\1') + rec(0, head(1, "a.txt", 10, 0)) + rec(1, head(1, "a.txt", 10, 0)) +
					   rec(1, piece(1, "0123456789")) + rec(0x85, "") + rec(0, piece(1, "01234")) +
					   rec(0xFF, "") + rec(0xFF, "")},
		{"hostile", std::string(1, '\0') + rec(0, head(2, "../x.bcl", 10, 0)) + rec(0, head(3, "a/b", 10, 0)) +
				   rec(0, head(4, "x.bcl", 0x80000000u, 0)) + rec(0, head(5, "y.bcl", 4, 0)) +
				   rec(0, piece(5, "toolong")) + rec(0, std::string("\x02\x06\x00\xff\xff\xff\xff", 7))},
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
	if (size < 1)
		return 0;
	try {
		auto store = std::make_shared<XferMemoryStore>();
		XferModule module(std::make_unique<XferMemoryFiles>(store));
		const int rule = data[0] % 3;
		module.init(
			[&](int slot) {
				module.set_path_type(slot, rule == 0 ? XFER_PATH_LEVEL : rule == 1 ? XFER_PATH_OTHER : 7);
				return true;
			},
			[](const uint8_t *, int length, int) { FUZZ_CHECK(length >= 3); }, "");
		size_t at = 1;
		while (at + 3 <= size) {
			const int op = data[at];
			const size_t n = (size_t)(data[at + 1] | data[at + 2] << 8);
			at += 3;
			if (n > size - at)
				break;
			if (op < 0x80) {
				// An exact copy, so a read past the message is caught.
				std::vector<uint8_t> m(data + at, data + at + n);
				module.receive(m.data(), (int)m.size(), op & 1);
			} else {
				timestamp_advance((op & 0x7F) * 100);
				module.do_frame();
			}
			at += n;
			int open = 0;
			for (int i = 0; i < XFER_SLOTS; i++) {
				const XferSlot *s = module.slot(i);
				if (!(s->flags & XFER_IN_USE)) {
					FUZZ_CHECK(s->file < 0);
					continue;
				}
				FUZZ_CHECK(s->done_bytes >= 0 && s->done_bytes <= s->size && s->size <= XFER_MAX_FILE);
				FUZZ_CHECK(strlen(s->temp_name) < (size_t)XFER_NAME_SIZE);
				open += s->file >= 0;
			}
			FUZZ_CHECK(store->open_count == open);
		}
		for (const std::string &name : store->touched)
			FUZZ_CHECK(xfer_name_is_bare(name.c_str(), (int)name.size()));
		module.free_all();
		FUZZ_CHECK(store->open_count == 0);
		for (const auto &entry : store->downloads) {
			FUZZ_CHECK(xfer_name_is_bare(entry.first.c_str(), (int)entry.first.size()));
			FUZZ_CHECK(entry.second.size() <= (size_t)XFER_MAX_FILE);
			// Only finished files stay: never a temporary one.
			FUZZ_CHECK(entry.first.rfind(XFER_DEFAULT_PREFIX, 0) != 0);
		}
	} catch (const FuzzExit &) {
	}
	return 0;
}
