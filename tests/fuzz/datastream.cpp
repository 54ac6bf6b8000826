// Versioned binary reads: a DataStream over a block of memory (how the level
// loader reads) and the same reads on a file handle (how the other loaders
// read), driven by a script that the input also carries.
//
// Input: the starting version, the script's length, the script, then the
// block. Each script byte picks a read (low 5 bits) and its version or buffer
// size (high 3 bits); some reads take one or two argument bytes from the
// script. Every buffer is exactly as large as the size given, so a write past
// it is caught.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/kstring.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

struct Script {
	FuzzReader r;
	int version;
};

int min_version(int sel, int version)
{
	static const int fixed[] = {0, 1, 2, 5, 100, -1};
	return sel < 6 ? fixed[sel] : version + (sel - 6);
}

int capacity(int sel)
{
	static const int sizes[] = {1, 2, 3, 16, 60, 256, 1024, -1};
	return sizes[sel];
}

// A buffer of exactly cap bytes (-1: 65535), filled with a mark.
std::unique_ptr<char[]> buffer(int cap, int *bytes)
{
	*bytes = cap < 0 ? 65535 : cap;
	std::unique_ptr<char[]> b(new char[(size_t)*bytes]);
	memset(b.get(), 'x', (size_t)*bytes);
	return b;
}

void check_text(const char *b, int bytes)
{
	FUZZ_CHECK(memchr(b, 0, (size_t)bytes) != nullptr);
}

// One step of the script against the stream (file: the same reads on its handle).
void step(DataStream &ds, FileHandle *file, uint8_t op, FuzzReader &args)
{
	int sel = op >> 5;
	int mv = min_version(sel, ds.version());
	String s;
	switch (op & 31) {
	case 0: {
		int n = args.byte();
		std::unique_ptr<uint8_t[]> b(new uint8_t[(size_t)n + 1]);
		int got = ds.read(b.get(), n);
		FUZZ_CHECK(got >= 0 && got <= n);
		break;
	}
	case 1: ds.read_int_raw(); break;
	case 2: ds.read_u16(); break;
	case 3: ds.read_s16(); break;
	case 4: ds.read_u8(); break;
	case 5:
		ds.read_string(&s);
		FUZZ_CHECK(s.length() <= 65535);
		break;
	case 6: ds.read_bool(mv, true); break;
	case 7: ds.read_s8(mv, -3); break;
	case 8: ds.read_int(mv, -7); break;
	case 9: ds.read_uint(mv, 7); break;
	case 10: ds.read_float(mv, 1.5f); break;
	case 11: {
		Vector3 v;
		ds.read_vector(&v, mv, Vector3{1, 2, 3});
		break;
	}
	case 12: {
		Quaternion q;
		ds.read_quaternion(&q, mv, Quaternion{});
		break;
	}
	case 13: {
		Matrix3 m;
		ds.read_matrix(&m, mv, Matrix3{});
		break;
	}
	case 14: {
		Color c;
		ds.read_color(&c, mv, Color{1, 2, 3, 4});
		break;
	}
	case 15:
		ds.read_string_versioned(&s, mv, (args.byte() & 1) ? "the default" : nullptr);
		break;
	case 16:
	case 17: {
		int bytes;
		int cap = capacity(sel);
		auto b = buffer(cap, &bytes);
		int v = min_version(args.byte() & 7, ds.version());
		const char *def = (args.byte() & 1) ? "a default longer than some of the buffers" : nullptr;
		b[0] = 0;
		if ((op & 31) == 16)
			ds.read_string_buf(b.get(), cap, v, def);
		else
			ds.read_cstring(b.get(), cap, v, def);
		check_text(b.get(), bytes);
		break;
	}
	case 18: {
		int n = args.byte();
		std::unique_ptr<uint16_t[]> v(new uint16_t[(size_t)n + 1]);
		int r = ds.read_shorts(v.get(), n);
		FUZZ_CHECK(r <= 0);
		break;
	}
	case 19: {
		int offset = (int16_t)(args.byte() | args.byte() << 8);
		ds.seek(offset, sel % 3);
		break;
	}
	case 20:
		ds.set_version(args.byte());
		break;
	case 21:
		if (file) {
			// Lines of text: only on a file handle.
			int bytes;
			int cap = capacity(sel);
			auto b = buffer(cap, &bytes);
			int n = file_read_text_line(file, b.get(), cap < 0 ? 65535 : cap, min_version(args.byte() & 7, ds.version()));
			FUZZ_CHECK(n >= 0 && n < bytes);
			check_text(b.get(), bytes);
		}
		break;
	default: {
		// The raw file readers, where the stream has no twin.
		if (!file)
			break;
		Vector3 v;
		file_read_vector(file, &v, mv, Vector3{});
		file_read_string_raw(file, &s);
		file_read_u8(file, mv, 0);
		break;
	}
	}
}

void run(DataStream &ds, FileHandle *file, const std::string &script, int size)
{
	FuzzReader ops((const uint8_t *)script.data(), script.size());
	int error_seen = 0;
	while (!ops.empty()) {
		step(ds, file, ops.byte(), ops);
		if (!file) {
			// A memory stream never leaves its block, and its error stays.
			FUZZ_CHECK(ds.tell() >= 0 && ds.tell() <= size);
			FUZZ_CHECK(ds.eof() == (ds.tell() >= size));
			if (error_seen)
				FUZZ_CHECK(ds.error() == error_seen);
			error_seen = ds.error();
			FUZZ_CHECK(error_seen == 0 || error_seen == -1);
		} else {
			FUZZ_CHECK(ds.tell() >= 0);
		}
	}
}

std::string input(int version, const std::vector<uint8_t> &script, const std::string &block)
{
	std::string s;
	s += (char)version;
	s += (char)script.size();
	s.append(script.begin(), script.end());
	return s + block;
}

std::string le32(uint32_t v)
{
	std::string s(4, '\0');
	for (int i = 0; i < 4; i++)
		s[i] = (char)(v >> (8 * i));
	return s;
}

std::vector<FuzzSeed> seeds()
{
	// A small level-like record: an int, a float, a vector, a string, a cstring.
	std::string rec = le32(7) + le32(0x3fc00000) + le32(0) + le32(0x3f800000) + le32(0xbf800000) +
			  std::string("\x05\x00hello", 7) + std::string("name\0", 5) + std::string("\x03\x00" "abc", 5);
	return {
		{"record", input(3, {8, 10, 11, 5, 17, 16 | 0xa0, 0, 0}, rec)},
		{"versions", input(1, {8 | 0x60, 10 | 0x80, 15 | 0x40, 1, 11 | 0x20, 14, 20, 9, 13, 12}, rec + rec)},
		{"seeks", input(0, {19, 4, 0, 19 | 0x20, 2, 0, 19 | 0x40, 3, 0, 18, 3, 0, 40, 21, 0}, rec)},
		{"lines", input(0, {21 | 0x20, 0, 21, 0, 21 | 0x60, 0, 22}, "first line\r\nsecond\n\nthird\0rest")},
	};
}

std::string file_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	file_system_init(fuzz_scratch_dir().c_str(), false);
	file_path = fuzz_scratch_dir() + "/stream.dat";
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzReader in(data, size);
	int version = in.byte();
	size_t script_len = in.byte();
	std::string script;
	for (size_t i = 0; i < script_len && !in.empty(); i++)
		script += (char)in.byte();
	std::string block = in.rest();
	try {
		// The block in a heap copy of its own size, so a read past it is caught.
		std::unique_ptr<uint8_t[]> mem(new uint8_t[block.size() + 1]);
		memcpy(mem.get(), block.data(), block.size());
		DataStream ds;
		ds.open_memory(mem.get(), (int)block.size(), "fuzz block name that is longer than the stream keeps it");
		FUZZ_CHECK(strlen(ds.name()) < (size_t)DATASTREAM_NAME_SIZE);
		ds.set_version(version);
		run(ds, nullptr, script, (int)block.size());

		if (!fuzz_write_file(file_path, block))
			abort();
		FileHandle h;
		FUZZ_CHECK(file_open(&h, file_path.c_str(), FILE_MODE_READ, 0, FILE_TRUSTED_NAME) == FILE_OK);
		DataStream fs;
		fs.open_file(&h);
		fs.set_version(version);
		run(fs, &h, script, (int)block.size());
		file_close(&h);
	} catch (const FuzzExit &) {
	}
	return 0;
}
