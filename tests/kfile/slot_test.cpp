/*
 * Drives file handles through reading, seeking, writing, sizes and checksums, for loose files and
 * for entries inside a pack. The tests place their input in the fixture's folder, mount it and
 * then open handles by name. An open handle holds one of four shared slots until it is closed,
 * goes out of scope or the file system shuts down. It also carries a position, a version and an
 * error; a short read sets that error, which then stops reads and writes until the close.
 */
#include "tests/kfile/kfile_fixture.h"

#include <cstring>
#include <fstream>
#include <memory>

#include "ksdk/kfile/textfile.h"

namespace {

// Steps a linear congruential generator from a fixed seed, so each run gets the same bytes and a
// failure can be repeated. The unsigned arithmetic wraps at 32 bits by definition. The byte is
// taken from bit 16 upwards because the low bits of such a generator repeat after short periods.
std::string pseudo_random_bytes(size_t n)
{
	std::string s(n, '\0');
	uint32_t x = 12345;
	for (char &c : s) {
		x = x * 1103515245u + 12345u;
		c = (char)(x >> 16);
	}
	return s;
}

// A read of count bytes, or a seek (count < 0 means seek with offset/origin).
struct Step {
	int count;
	int offset;
	// 0 counts from the start, 1 from the current position and 2 from the end.
	int origin;
};

TEST_F(KfileTest, ReadsAndSeeksDeliverTheFileExactly)
{
	const std::string bytes = pseudo_random_bytes(100000);
	dir.write("big.txt", bytes);
	// big.dat comes second in the pack, so its positions have to be counted from the entry's own
	// start and not from the pack's.
	pack("tables.kpp", {{"first.dat", "x"}, {"big.dat", bytes}});
	mount();
	// The first reads end at 1, 8 and 4104, and the seek by -5 then lands on 4099. Only the final
	// step asks for more than is left; it has to stay last, because a short read makes later reads
	// return nothing.
	const Step steps[] = {
		{1, 0, 0},      {7, 0, 0},      {4096, 0, 0},    {-1, -5, 1},  {10, 0, 0},     {32767, 0, 0},
		{32768, 0, 0},  {-1, 100, 0},   {40000, 0, 0},   {-1, -10, 2}, {10, 0, 0},     {-1, 50000, 0},
		{3, 0, 0},      {-1, 49990, 0}, {100, 0, 0},     {-1, 0, 0},   {100000, 0, 0}, {1, 0, 0},
	};
	for (const char *name : {"big.txt", "big.dat"}) {
		FileHandle h;
		ASSERT_EQ(file_open(&h, name, FILE_MODE_READ, 0), 0) << name;
		EXPECT_EQ(file_size(&h, nullptr, 0), 100000);
		int pos = 0;
		for (const Step &s : steps) {
			if (s.count < 0) {
				ASSERT_EQ(file_seek(&h, s.offset, s.origin), 0);
				// Works out the expected position apart from the handle: with 100000 bytes, -10
				// from the end gives 99990.
				pos = s.origin == 0 ? s.offset : s.origin == 1 ? pos + s.offset : 100000 + s.offset;
			} else {
				std::string got(s.count, '\0');
				// At the end of the file this becomes 0, which is what the final one-byte read
				// must return.
				int want = std::min(s.count, 100000 - pos);
				ASSERT_EQ(file_read(&h, got.data(), s.count), want) << name << " at " << pos;
				EXPECT_EQ(got.substr(0, want), bytes.substr(pos, want)) << name << " at " << pos;
				pos += want;
			}
			EXPECT_EQ(file_tell(&h), pos);
		}
		// The last read found nothing left: -1 stays until the close.
		EXPECT_TRUE(file_eof(&h));
		EXPECT_EQ(file_error(&h), FILE_ERR_SHORT_READ);
		EXPECT_EQ(file_close(&h), FILE_ERR_SHORT_READ);
	}
}

TEST_F(KfileTest, ASeekInsideTheBufferDoesNotTouchTheStream)
{
	dir.write("small.txt", "abcdef");
	mount();
	FileHandle h;
	ASSERT_EQ(file_open(&h, "small.txt", FILE_MODE_READ, 0), 0);
	char c[4] = {};
	// Asking for three bytes buffers all six, which is why the old text can still be read after
	// the file changes on disk.
	ASSERT_EQ(file_read(&h, c, 3), 3);
	// Same file, new bytes: only a read from the stream would see them.
	std::ofstream(dir.file("small.txt"), std::ios::binary | std::ios::trunc) << "ABCDEF";
	// From 3 back to 2, still inside the buffer, so the next read gives the old lower-case bytes.
	ASSERT_EQ(file_seek(&h, -1, 1), 0);
	ASSERT_EQ(file_read(&h, c, 2), 2);
	EXPECT_EQ(std::string(c, 2), "cd");
	ASSERT_EQ(file_seek(&h, 0, 0), 0);
	ASSERT_EQ(file_read(&h, c, 1), 1);
	EXPECT_EQ(c[0], 'a');
	// A seek to the buffer's end goes to the stream.
	ASSERT_EQ(file_seek(&h, 6, 0), 0);
	// 6 - 2 = 4. The seek before this one gave up the buffered bytes, so the read now sees the new
	// upper-case text.
	ASSERT_EQ(file_seek(&h, -2, 1), 0);
	ASSERT_EQ(file_read(&h, c, 2), 2);
	EXPECT_EQ(std::string(c, 2), "EF");
	// A target before the start is refused and moves nothing.
	EXPECT_EQ(file_seek(&h, -100, 1), FILE_ERR_OS);
	EXPECT_EQ(file_tell(&h), 6);
	// Unlike a short read, a refused seek leaves no error on the handle.
	EXPECT_EQ(file_error(&h), 0);
}

TEST_F(KfileTest, AShortReadIsStickyUntilClose)
{
	dir.write("six.txt", "123456");
	mount();
	FileHandle h;
	ASSERT_EQ(file_open(&h, "six.txt", FILE_MODE_READ, 0), 0);
	int v = 0;
	EXPECT_EQ(file_read(&h, &v, 4), 4);
	// Two of the six bytes are left: the call returns the count it got, and the error has to be
	// asked for separately.
	EXPECT_EQ(file_read(&h, &v, 4), 2);
	EXPECT_EQ(file_error(&h), FILE_ERR_SHORT_READ);
	EXPECT_EQ(file_seek(&h, 0, 0), 0);
	// The seek reports success, yet the error still holds back the read. A read then returns 0,
	// while a write returns the error code itself.
	EXPECT_EQ(file_read(&h, &v, 1), 0);
	EXPECT_EQ(file_write(&h, "x", 1), FILE_ERR_SHORT_READ);
	EXPECT_EQ(file_close(&h), FILE_ERR_SHORT_READ);
	ASSERT_EQ(file_open(&h, "six.txt", FILE_MODE_READ, 0), 0);
	EXPECT_EQ(file_error(&h), 0);
}

TEST_F(KfileTest, VersionGatesReads)
{
	dir.write("v.txt", "abcd");
	mount();
	FileHandle h;
	ASSERT_EQ(file_open(&h, "v.txt", FILE_MODE_READ, 0), 0);
	EXPECT_EQ(file_get_version(&h), 0);
	file_set_version(&h, 2);
	char c[2];
	// The last argument is the lowest version that has this data. A handle at version 2 skips data
	// from version 3: no bytes, no error and no move, so a reader can ask for newer fields without
	// a check of its own.
	EXPECT_EQ(file_read(&h, c, 2, 3), 0);
	EXPECT_EQ(file_error(&h), 0);
	EXPECT_EQ(file_tell(&h), 0);
	EXPECT_TRUE(file_version_at_least(&h, 2));
	EXPECT_FALSE(file_version_at_least(&h, 3));
	EXPECT_EQ(file_read(&h, c, 2, 2), 2);
}

TEST_F(KfileTest, FourSlotsAtMostAndOneReaderPerPackEntry)
{
	for (int i = 0; i < 5; i++)
		dir.write("f" + std::to_string(i) + ".txt", "x");
	pack("tables.kpp", {{"entry.dat", "packed"}});
	mount();
	FileHandle h[5];
	for (int i = 0; i < 4; i++)
		ASSERT_EQ(file_open(&h[i], ("f" + std::to_string(i) + ".txt").c_str(), FILE_MODE_READ, 0), 0);
	// The first four handles hold all the slots, so a fifth open fails for reading and writing
	// alike.
	EXPECT_EQ(file_open(&h[4], "f4.txt", FILE_MODE_READ, 0), FILE_ERR_NO_SLOT);
	EXPECT_EQ(file_open(&h[4], "new.txt", FILE_MODE_WRITE, 0), FILE_ERR_NO_SLOT);
	// Reopening an open handle reuses its own slot.
	EXPECT_EQ(file_open(&h[3], "f4.txt", FILE_MODE_READ, 0), 0);
	file_close(&h[0]);
	file_close(&h[2]);
	EXPECT_EQ(file_open(&h[4], "entry.dat", FILE_MODE_READ, 0), 0);
	// Two slots were freed and h[4] took one, so a slot is still free here. The failure comes from
	// the entry already having a reader.
	EXPECT_EQ(file_open(&h[0], "entry.dat", FILE_MODE_READ, 0), FILE_ERR_OS);
	// A lookup through the open handle does not lose the entry it reads.
	EXPECT_TRUE(file_locate(&h[4], "f0.txt", 0));
	char c[6];
	EXPECT_EQ(file_read(&h[4], c, 6), 6);
	EXPECT_EQ(std::string(c, 6), "packed");
	file_close(&h[4]);
	EXPECT_EQ(file_open(&h[0], "entry.dat", FILE_MODE_READ, 0), 0);
	{
		// A handle going out of scope frees its slot.
		FileHandle scoped;
		// h[0], h[1] and h[3] are open, so this takes the fourth slot. Closing h[1] then makes
		// room for the scoped handle, and h[1] cannot come back until the scope ends.
		ASSERT_EQ(file_open(&h[2], "f2.txt", FILE_MODE_READ, 0), 0);
		file_close(&h[1]);
		ASSERT_EQ(file_open(&scoped, "f1.txt", FILE_MODE_READ, 0), 0);
		EXPECT_EQ(file_open(&h[1], "f1.txt", FILE_MODE_READ, 0), FILE_ERR_NO_SLOT);
	}
	EXPECT_EQ(file_open(&h[1], "f1.txt", FILE_MODE_READ, 0), 0);
	// Shutdown closes what is still open through its handles.
	file_system_shutdown();
	for (FileHandle &x : h)
		EXPECT_FALSE(file_is_open(&x));
}

TEST_F(KfileTest, WriteAppendAndTextLines)
{
	mount();
	FileHandle h;
	ASSERT_EQ(file_open(&h, "log.txt", FILE_MODE_WRITE, 0), 0);
	EXPECT_TRUE(file_mode_has(&h, FILE_MODE_WRITE));
	EXPECT_FALSE(file_mode_has(&h, FILE_MODE_READ));
	EXPECT_EQ(file_write(&h, "abc", 3), 3);
	// The result is the running total, 3 + 2 = 5, not the two bytes of this call. Callers must not
	// compare it with the count they passed.
	EXPECT_EQ(file_write(&h, "de", 2), 5);
	EXPECT_EQ(file_write(&h, "x", 0), 0);
	// A length of -1 takes the whole string, and each call adds its own line end. A null text
	// therefore writes just an empty line.
	EXPECT_EQ(file_write_text(&h, "line", -1), 1);
	EXPECT_EQ(file_write_text(&h, "cut here", 3), 1);
	EXPECT_EQ(file_write_text(&h, nullptr, -1), 1);
	EXPECT_EQ(file_flush(&h), 0);
	EXPECT_EQ(file_close(&h), 0);
	EXPECT_EQ(dir.read("log.txt"), "abcdeline\ncut\n\n");
	// Appending writes text: line feeds become CR LF.
	ASSERT_EQ(file_open(&h, "log.txt", FILE_MODE_APPEND, 0), 0);
	// The line feed inside the text and the one added after it are both converted; the lines
	// written earlier keep their plain line feeds.
	EXPECT_EQ(file_write_text(&h, "a\nb", -1), 1);
	EXPECT_EQ(file_close(&h), 0);
	EXPECT_EQ(dir.read("log.txt"), "abcdeline\ncut\n\na\r\nb\r\n");
}

TEST_F(KfileTest, SizesAndPackLocation)
{
	dir.write("loose.txt", "12345");
	pack("tables.kpp", {{"a.dat", std::string(2049, 'a')}, {"b.dat", "bb"}});
	mount();
	EXPECT_EQ(file_size(nullptr, "loose.txt", 0), 5);
	// The size is the entry's own length, without the padding up to the next block.
	EXPECT_EQ(file_size(nullptr, "b.dat", 0), 2);
	EXPECT_EQ(file_size(nullptr, "missing.txt", 0), FILE_ERR_NOT_FOUND);
	FileHandle h;
	ASSERT_EQ(file_open(&h, "loose.txt", FILE_MODE_READ, 0), 0);
	char out[FILE_MAX_PATH];
	int64_t offset = -1;
	EXPECT_FALSE(file_pack_location(&h, out, sizeof out, &offset));
	// A name asked about an open handle does not disturb the open file.
	EXPECT_EQ(file_size(&h, "a.dat", 0), 2049);
	// Without a name the question is about the open file, which is still loose.txt after the
	// lookup of a.dat.
	EXPECT_EQ(file_size(&h, nullptr, 0), 5);
	char c;
	EXPECT_EQ(file_read(&h, &c, 1), 1);
	file_close(&h);
	ASSERT_EQ(file_open(&h, "b.dat", FILE_MODE_READ, 0), 0);
	ASSERT_TRUE(file_pack_location(&h, out, sizeof out, &offset));
	EXPECT_EQ(std::string(out), std::string(file_root()) + "tables.kpp");
	// Entries start on block boundaries, so the last byte of a.dat costs a whole second block.
	EXPECT_EQ(offset, 4 * PACK_BLOCK_SIZE); // header, directory, two blocks of a.dat
}

TEST_F(KfileTest, Checksums)
{
	const std::string big = pseudo_random_bytes(5000);
	dir.write("abc.txt", "abc");
	dir.write("empty.txt", "");
	pack("tables.kpp", {{"big.dat", big}});
	mount();
	// The expected value for the pack entry is computed from the bytes in memory, without going
	// through the file code.
	Crc32 expect;
	crc32_update(expect, big.data(), big.size());
	const struct {
		const char *name;
		uint32_t crc;
	} cases[] = {{"abc.txt", 0xCA6598D0u}, {"empty.txt", 0}, {"big.dat", expect.value()}};
	for (const auto &c : cases) {
		// Starts at 1 so that the empty file proves the call really stores its 0.
		uint32_t crc = 1;
		EXPECT_EQ(file_checksum(nullptr, &crc, c.name, 0), 0) << c.name;
		EXPECT_EQ(crc, c.crc) << c.name;
	}
	uint32_t crc = 0;
	EXPECT_EQ(file_checksum(nullptr, &crc, "missing.txt", 0), FILE_ERR_NOT_FOUND);
	// An open handle keeps its place.
	FileHandle h;
	ASSERT_EQ(file_open(&h, "big.dat", FILE_MODE_READ, 0), 0);
	char buf[1500];
	ASSERT_EQ(file_read(&h, buf, sizeof buf), (int)sizeof buf);
	// The sum covers the whole entry even though 1500 bytes were already read, and the position is
	// put back afterwards.
	EXPECT_EQ(file_checksum(&h, &crc, nullptr, 0), 0);
	EXPECT_EQ(crc, expect.value());
	EXPECT_EQ(file_tell(&h), 1500);
	ASSERT_EQ(file_read(&h, buf, 10), 10);
	EXPECT_EQ(std::string(buf, 10), big.substr(1500, 10));
	FileHandle w;
	ASSERT_EQ(file_open(&w, "out.txt", FILE_MODE_WRITE, 0), 0);
	// A handle opened for writing cannot be summed, and the call reports that as a short read.
	EXPECT_EQ(file_checksum(&w, &crc, nullptr, 0), FILE_ERR_SHORT_READ);
}

} // namespace
