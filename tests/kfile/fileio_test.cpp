/*
 * Checks the typed file readers, writers and two-way serializers on real files in a temp folder,
 * and a DataStream laid over an open file. The fixture starts the file system on that folder and
 * keeps one handle, which the tests share with its open() helper and TearDown. Input for the read
 * tests is put together byte by byte with le32, f32 and u16, so those tests do not depend on the
 * writers. Fields must be read in the order they were stored, because each read moves the handle's
 * position. A version set on the handle decides which fields are read and which take their
 * defaults.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ksdk/kfile/fileio.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/kstring.h"
#include "platform/plat_exit.h"
#include "tests/support/test_support.h"

namespace {

// Shifting, rather than copying memory, puts the low byte first whatever the byte order of the
// machine: 5 gives 05 00 00 00.
std::string le32(uint32_t v)
{
	std::string s(4, '\0');
	for (int i = 0; i < 4; i++)
		s[i] = (char)(v >> (8 * i));
	return s;
}

std::string f32(float f)
{
	uint32_t u;
	memcpy(&u, &f, 4);
	return le32(u);
}

std::string u16(unsigned v)
{
	// The braces build a string of exactly two characters, so a zero byte is kept: u16(3) is 03
	// 00.
	return std::string{(char)(v & 0xFF), (char)(v >> 8)};
}

class FileIoTest : public ::testing::Test {
protected:
	TempDir dir;
	FileHandle h;
	void SetUp() override { file_system_init(dir.path().c_str(), false); }
	void TearDown() override
	{
		// The handle may already be closed, or never have been opened, when this runs.
		file_close(&h);
		plat_run_exit_handlers();
	}
	// Writes content to a file and opens it for reading.
	void open(const std::string &content)
	{
		// The handle is reused, so a file left from an earlier call is closed before the new one
		// is opened.
		file_close(&h);
		dir.write("data.bin", content);
		// A failed ASSERT leaves this helper, not the calling test. The trusted flag is needed
		// because the path is absolute, and such names are otherwise refused.
		ASSERT_EQ(file_open(&h, dir.file("data.bin").c_str(), FILE_MODE_READ, 0, FILE_TRUSTED_NAME), 0);
	}
};

TEST_F(FileIoTest, VersionGatesFieldsAndErrorsGiveDefaults)
{
	// An int 5, an int -2, a bool and a float take 13 bytes; "ab" leaves two more, too few for
	// another int.
	open(le32(5) + le32(0xFFFFFFFE) + "\x01" + f32(2.5f) + "ab");
	file_set_version(&h, 4);
	EXPECT_EQ(file_read_int(&h, 5, 77), 77);
	EXPECT_EQ(file_tell(&h), 0) << "an older file consumes nothing";
	EXPECT_EQ(file_read_int(&h, 4, 77), 5);
	EXPECT_EQ(file_read_int(&h, 0, 77), -2);
	EXPECT_TRUE(file_read_bool(&h, 0, false));
	EXPECT_EQ(file_read_float(&h, 0, 0.0f), 2.5f);
	Vector3 v = {1, 2, 3};
	// Version 9 is above the file's 4, so v takes the default 7, 8, 9, which the failed read
	// further down must leave in place.
	file_read_vector(&h, &v, 9, {7, 8, 9});
	EXPECT_EQ(v.x, 7.0f);
	// Two bytes left: the int fails, and every later read gives its default.
	EXPECT_EQ(file_read_int(&h, 0, 33), 33);
	EXPECT_EQ(file_error(&h), -1);
	// One byte would still fit in the two that are left, but the error from the int stops this
	// read too.
	EXPECT_EQ(file_read_u8(&h, 0, 9), 9);
	file_read_vector(&h, &v, 0, vec_zero);
	EXPECT_EQ(v.x, 7.0f) << "a failed vector read leaves the vector";
	uint16_t shorts[2];
	EXPECT_EQ(file_read_shorts(&h, shorts, 2), -1);
}

TEST_F(FileIoTest, CompositeFields)
{
	// The rows are stored forward, right, up, so the first three floats are fvec (0, 0, 1), then
	// rvec (1, 0, 0) and uvec (0, 1, 0).
	std::string rows = f32(0) + f32(0) + f32(1) + f32(1) + f32(0) + f32(0) + f32(0) + f32(1) + f32(0);
	open(rows + f32(0.5f) + f32(-1) + f32(2) + f32(3) + "\x10\x20\x30\x40" + u16(0));
	Matrix3 m;
	file_read_matrix(&h, &m, 0, mat_identity);
	EXPECT_EQ(m.rvec.x, 1.0f);
	EXPECT_EQ(m.uvec.y, 1.0f);
	EXPECT_EQ(m.fvec.z, 1.0f);
	EXPECT_EQ(m.rvec.z, 0.0f);
	Quaternion q;
	file_read_quaternion(&h, &q, 0, quat_identity);
	EXPECT_EQ(q.x, 0.5f);
	EXPECT_EQ(q.w, 3.0f);
	Color c;
	file_read_color(&h, &c, 0, Color(1, 1, 1, 1));
	EXPECT_EQ(c, Color(0x10, 0x20, 0x30, 0x40));
	// From here, fields of version 2 give defaults and consume nothing, which keeps the zero
	// length word for the string read below.
	file_set_version(&h, 1);
	file_read_color(&h, &c, 2, Color(1, 2, 3, 4));
	EXPECT_EQ(c, Color(1, 2, 3, 4));
	file_read_quaternion(&h, &q, 2, quat_identity);
	EXPECT_EQ(q.w, 1.0f);
	// The string starts non-empty to show that an empty field replaces the old text and does not
	// bring in the default.
	String s("keep");
	file_read_string(&h, &s, 0, "default");
	EXPECT_STREQ(s.c_str(), "") << "an empty field";
	file_read_string(&h, &s, 2, "default");
	EXPECT_STREQ(s.c_str(), "default");
	EXPECT_EQ(file_error(&h), 0);
}

TEST_F(FileIoTest, StringsAndLinesAreBoundedByTheBuffer)
{
	std::string long_text(300, 'x');
	long_text[62] = 'y';
	std::string huge(40000, 'h');
	// The terminators are added as single characters, because a literal with an inner zero would
	// be cut there when appended. The text at the end mixes \r\n, \n and a lone \r as line ends.
	open(u16(300) + long_text + u16(2) + "ok" + "zero" + '\0' + "abcdefgh" + '\0' + u16(40000) + huge + "a\r\n\r\nb\n" +
	     std::string(100, 'L') + "\rc");
	char buffer[64];
	file_read_string_buf(&h, buffer, sizeof buffer, 0, nullptr);
	EXPECT_EQ(strlen(buffer), 63u);
	EXPECT_EQ(buffer[62], 'y');
	file_read_string_buf(&h, buffer, sizeof buffer, 0, nullptr);
	EXPECT_STREQ(buffer, "ok") << "the next field starts after all 300 bytes";
	char small[4] = "old";
	file_set_version(&h, 1);
	file_read_string_buf(&h, small, sizeof small, 2, nullptr);
	EXPECT_STREQ(small, "old") << "a null default leaves the buffer";
	// Four bytes hold three characters and the terminator, so the default becomes "a l".
	file_read_string_buf(&h, small, sizeof small, 2, "a long default");
	EXPECT_STREQ(small, "a l") << "the default is cut to the buffer";
	file_read_cstring(&h, small, sizeof small, 0, nullptr);
	EXPECT_STREQ(small, "zer");
	file_read_cstring(&h, small, sizeof small, 0, nullptr);
	EXPECT_STREQ(small, "abc");
	// A length above 32767 is a length, not a negative size.
	String s;
	file_read_string_raw(&h, &s);
	EXPECT_EQ(s.length(), 40000);

	// The return value is the length of the line, without its line end.
	EXPECT_EQ(file_read_text_line(&h, buffer, sizeof buffer, 0), 1);
	EXPECT_STREQ(buffer, "a") << "empty lines between two texts are skipped";
	EXPECT_EQ(file_read_text_line(&h, buffer, sizeof buffer, 0), 1);
	EXPECT_STREQ(buffer, "b");
	EXPECT_EQ(file_read_text_line(&h, small, sizeof small, 0), 3) << "a longer line is cut to the buffer";
	EXPECT_STREQ(small, "LLL");
	// Reading "c" next shows that the other 97 L's were dropped with their line, and that a lone
	// \r ends a line.
	EXPECT_EQ(file_read_text_line(&h, buffer, sizeof buffer, 0), 1);
	EXPECT_STREQ(buffer, "c");
	// At the end of the file the call returns 0 and empties the buffer.
	EXPECT_EQ(file_read_text_line(&h, buffer, sizeof buffer, 2), 0);
	EXPECT_STREQ(buffer, "");
}

TEST_F(FileIoTest, WritesReadBackAndSerializersGoBothWays)
{
	ASSERT_EQ(file_open(&h, dir.file("out.bin").c_str(), FILE_MODE_WRITE, 0, FILE_TRUSTED_NAME), 0);
	file_write_bool(&h, true);
	file_write_s16(&h, -300);
	file_write_uint(&h, 0xDEADBEEF);
	file_write_vector(&h, {1, -2, 3});
	// The constructor takes right, up, forward: the read-back below finds 1 in rvec.x and 9 in
	// fvec.z.
	file_write_matrix(&h, Matrix3({1, 2, 3}, {4, 5, 6}, {7, 8, 9}));
	file_write_quaternion(&h, {0.1f, 0.2f, 0.3f, 0.4f});
	file_write_color(&h, Color(9, 8, 7, 6));
	// The last argument limits the text to 5 characters. A null text is written as an empty field
	// whatever its length argument, and -1 takes the whole string.
	file_write_string(&h, "hello world", 5);
	file_write_string(&h, nullptr, 12);
	// The length is stored in 16 bits, so at most 65535 of these 70000 characters can be written
	// and described by it.
	std::string big(70000, 'b');
	file_write_string(&h, big.c_str(), -1);
	int count = 42;
	float scale = 0.25f;
	String name("named");
	char bytes[3] = {'x', 'y', 'z'};
	bool flag = true;
	int8_t small = -7;
	Vector3 pos = {4, 5, -6};
	Matrix3 turn({1, 0, 0}, {0, 0, 1}, {0, 1, 0});
	// A serializer writes the variable when the file is open for writing and fills it when the
	// file is open for reading. The same calls must therefore be made in the same order on both
	// sides.
	file_serialize_int(&h, &count, 3, 0);
	file_serialize_float(&h, &scale, 3, 0);
	file_serialize_string(&h, &name, 3, nullptr);
	file_serialize_bytes(&h, bytes, 3, 3);
	file_serialize_bool(&h, &flag, 3, false);
	file_serialize_s8(&h, &small, 3, 0);
	file_serialize_vector(&h, &pos, 3, vec_zero);
	file_serialize_matrix(&h, &turn, 3, mat_identity);
	// An end marker: finding 0xAB after the serializers have read shows that they consumed exactly
	// what they wrote.
	file_write_u8(&h, 0xAB);
	ASSERT_EQ(file_close(&h), 0);
	// One term per write, in order. A string takes its length word plus its text: 2 + 5 for
	// "hello", 2 for the null one and 2 + 65535 for the big one.
	EXPECT_EQ(dir.read("out.bin").size(),
		  1u + 2 + 4 + 12 + 36 + 16 + 4 + 7 + 2 + 65537 + 4 + 4 + 7 + 3 + 1 + 1 + 12 + 36 + 1);

	ASSERT_EQ(file_open(&h, dir.file("out.bin").c_str(), FILE_MODE_READ, 0, FILE_TRUSTED_NAME), 0);
	EXPECT_TRUE(file_read_bool(&h, 0, false));
	EXPECT_EQ(file_read_s16(&h, 0, 0), -300);
	EXPECT_EQ(file_read_uint(&h, 0, 0), 0xDEADBEEFu);
	Vector3 v;
	file_read_vector(&h, &v, 0, vec_zero);
	EXPECT_EQ(v.y, -2.0f);
	Matrix3 m;
	file_read_matrix(&h, &m, 0, mat_identity);
	EXPECT_EQ(m.rvec.x, 1.0f);
	EXPECT_EQ(m.fvec.z, 9.0f);
	Quaternion q;
	file_read_quaternion(&h, &q, 0, quat_identity);
	EXPECT_EQ(q.z, 0.3f);
	Color c;
	file_read_color(&h, &c, 0, Color(0, 0, 0, 0));
	EXPECT_EQ(c, Color(9, 8, 7, 6));
	String s;
	file_read_string(&h, &s, 0, nullptr);
	EXPECT_STREQ(s.c_str(), "hello");
	file_read_string(&h, &s, 0, nullptr);
	EXPECT_STREQ(s.c_str(), "");
	file_read_string_raw(&h, &s);
	EXPECT_EQ(s.length(), 65535) << "the length word matches the bytes written";
	// The same serializers read what they wrote; an older file keeps defaults.
	file_set_version(&h, 3);
	// Each variable is cleared or changed first, so a serializer that left its variable alone
	// would be noticed.
	count = 0;
	scale = 0;
	name = "";
	memset(bytes, 0, 3);
	flag = false;
	small = 0;
	pos = vec_zero;
	turn = mat_identity;
	file_serialize_int(&h, &count, 3, 0);
	file_serialize_float(&h, &scale, 3, 0);
	file_serialize_string(&h, &name, 3, nullptr);
	file_serialize_bytes(&h, bytes, 3, 3);
	file_serialize_bool(&h, &flag, 3, false);
	file_serialize_s8(&h, &small, 3, 0);
	file_serialize_vector(&h, &pos, 3, vec_zero);
	file_serialize_matrix(&h, &turn, 3, mat_identity);
	EXPECT_EQ(count, 42);
	EXPECT_EQ(scale, 0.25f);
	EXPECT_STREQ(name.c_str(), "named");
	EXPECT_EQ(std::string(bytes, 3), "xyz");
	EXPECT_TRUE(flag);
	EXPECT_EQ(small, -7);
	EXPECT_EQ(pos.z, -6.0f);
	EXPECT_EQ(turn.uvec.z, 1.0f);
	EXPECT_EQ(turn.fvec.y, 1.0f);
	EXPECT_EQ(file_read_u8(&h, 0, 0), 0xAB);
	EXPECT_TRUE(file_eof(&h));
	// The fields are version 3, so at version 2 the serializers set the defaults without reading.
	// The file is at its end, and a real read would set the error.
	file_set_version(&h, 2);
	file_serialize_int(&h, &count, 3, -5);
	file_serialize_vector(&h, &pos, 3, {1, 1, 1});
	EXPECT_EQ(count, -5);
	EXPECT_EQ(pos.x, 1.0f) << "an older file gives the default";
	EXPECT_EQ(file_error(&h), 0);
}

TEST_F(FileIoTest, DataStreamOverAFile)
{
	open(le32(7) + u16(3) + "abc" + f32(1.5f));
	DataStream s;
	s.open_file(&h);
	// The stream is named by the bare file name, though the file was opened by its full path.
	EXPECT_STREQ(s.name(), "data.bin");
	// Setting the version on the stream also sets it on the handle below it.
	s.set_version(5);
	EXPECT_EQ(file_get_version(&h), 5);
	EXPECT_EQ(s.read_int(6, -1), -1);
	EXPECT_EQ(s.read_int(5, -1), 7);
	String text;
	s.read_string(&text);
	EXPECT_STREQ(text.c_str(), "abc");
	// 4 bytes of int, 2 of length and 3 of text.
	EXPECT_EQ(s.tell(), 9);
	EXPECT_EQ(s.read_float(0, 0), 1.5f);
	EXPECT_TRUE(s.eof());
	EXPECT_EQ(s.read_u8(), 0);
	EXPECT_EQ(s.error(), -1);
	// Seeking back still succeeds after the failed read.
	EXPECT_EQ(s.seek(0, 0), 0);
}

} // namespace
