/*
 * Checks how DataStream reads typed fields, strings and seeks over a block of memory. Each test
 * builds or declares its input bytes, attaches them with open_memory and reads the fields back in
 * the order they were laid down, since the stream keeps one position that each successful read
 * moves on. A field's version is compared with the one given to set_version, and a field newer
 * than the stream yields its default without moving the position. The error state is sticky, so
 * the tests check it at the points where it should still be 0 and again after a failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ksdk/kfile/fileio.h"
#include "ksdk/os/kstring.h"

namespace {

// Little-endian bytes of a few values, as the writers produce them.
struct Bytes {
	std::vector<unsigned char> b;
	Bytes &u8(unsigned v)
	{
		b.push_back((unsigned char)v);
		return *this;
	}
	// The cast in u8 keeps the low eight bits, so 0xBEEF is stored as EF BE.
	Bytes &u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
	Bytes &i32(int v)
	{
		// Going through unsigned makes the shift by 16 bring in zeros instead of copies of the
		// sign: -2 becomes FE FF FF FF.
		uint32_t u = (uint32_t)v;
		return u16(u & 0xFFFF).u16(u >> 16);
	}
	Bytes &f32(float f)
	{
		uint32_t u;
		// Copies the bit pattern; a plain conversion would store the rounded number instead. 1.5f
		// is 0x3FC00000, stored as 00 00 C0 3F.
		memcpy(&u, &f, 4);
		return i32((int)u);
	}
	Bytes &text(const std::string &s)
	{
		for (char c : s)
			u8((unsigned char)c);
		return *this;
	}
};

TEST(DataStream, ReadsLittleEndianFieldsAndStopsAtTheEnd)
{
	Bytes data;
	// The offsets are int 0, u16 4, bool 6, signed byte 7, vector 8 to 19 and int 20 to 23, 24
	// bytes in all.
	data.i32(-2).u16(0xBEEF).u8(1).u8(0xFE).f32(1.5f).f32(-2.0f).f32(3.0f).i32(7);
	DataStream s;
	s.open_memory(data.b.data(), (int)data.b.size(), "level.bcl");
	EXPECT_STREQ(s.name(), "level.bcl");
	// The default, 9, differs from the stored value, so a read that wrongly fell back to it would
	// show.
	EXPECT_EQ(s.read_int(0, 9), -2);
	EXPECT_EQ(s.read_u16(), 0xBEEF);
	EXPECT_TRUE(s.read_bool(0, false));
	EXPECT_EQ(s.read_s8(0, 0), -2);
	Vector3 v = {9, 9, 9};
	s.read_vector(&v, 0, {0, 0, 0});
	EXPECT_EQ(v.x, 1.5f);
	EXPECT_EQ(v.y, -2.0f);
	EXPECT_EQ(v.z, 3.0f);
	EXPECT_EQ(s.tell(), 20);
	// The last int ends exactly at the end of the block.
	EXPECT_EQ(s.read_uint(0, 0), 7u);
	EXPECT_TRUE(s.eof());
	EXPECT_EQ(s.error(), 0);
	// A read at the end gives 0, sets the error and leaves the position at 24.
	EXPECT_EQ(s.read_u8(), 0);
	EXPECT_EQ(s.error(), -1);
	EXPECT_EQ(s.tell(), 24);
	// Rewinding still works; the error stays.
	EXPECT_EQ(s.seek(0, 0), 0);
	EXPECT_EQ(s.read_int(0, 9), -2);
	EXPECT_EQ(s.error(), -1);
}

TEST(DataStream, VersionGatesFieldsAndOutOfBlockReadsConsumeNothing)
{
	Bytes data;
	data.i32(1).i32(2).i32(3);
	DataStream s;
	s.open_memory(data.b.data(), 12, nullptr);
	EXPECT_STREQ(s.name(), "");
	s.set_version(100);
	// A field of version 101 is newer than the stream's 100 and gives its default; version 100
	// below is equal and is read.
	EXPECT_EQ(s.read_int(101, 77), 77);
	EXPECT_EQ(s.read_float(101, 0.5f), 0.5f);
	EXPECT_EQ(s.tell(), 0) << "an older stream consumes nothing";
	EXPECT_EQ(s.read_int(100, 77), 1);
	// Moves on from position 4 to 8, leaving 4 of the 12 bytes, too few for a vector.
	EXPECT_EQ(s.seek(4, 1), 0);
	// 4 bytes before the end: a newer vector gives its default, an older one fails.
	Vector3 v = {5, 5, 5};
	s.read_vector(&v, 110, {1, 2, 3});
	EXPECT_EQ(v.z, 3.0f);
	EXPECT_EQ(s.error(), 0);
	// A vector is read whole or not at all: v keeps the earlier default, and the position stays at
	// 8 for the shorts below.
	s.read_vector(&v, 0, {0, 0, 0});
	EXPECT_EQ(v.x, 1.0f) << "untouched";
	EXPECT_EQ(s.error(), -1);
	EXPECT_EQ(s.tell(), 8);
	char text[8] = "keep";
	s.read_string_buf(text, sizeof text, 101, nullptr);
	EXPECT_STREQ(text, "") << "a null default empties the buffer";
	s.read_cstring(text, sizeof text, 101, "default text");
	EXPECT_STREQ(text, "default");
	uint16_t shorts[4] = {};
	// Three shorts need 6 bytes and 4 are left. The refusal consumes nothing, so the next call
	// still gets the int 3 as the shorts 3 and 0.
	EXPECT_EQ(s.read_shorts(shorts, 3), -1);
	EXPECT_EQ(s.read_shorts(shorts, 2), 0);
	EXPECT_EQ(shorts[0], 3);
}

TEST(DataStream, CompositeFieldsFromMemory)
{
	Bytes data;
	// Rows forward, right, up of the identity, then a quaternion, a colour and strings.
	data.f32(0).f32(0).f32(1).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0);
	// 40000 is above 32767, so a length word taken as signed would turn negative.
	data.f32(0.5f).f32(0).f32(0).f32(2).u8(1).u8(2).u8(3).u8(250).u16(40000).text(std::string(40000, 's'));
	data.u16(3).text("abc");
	DataStream s;
	s.open_memory(data.b.data(), (int)data.b.size(), "");
	Matrix3 m;
	s.read_matrix(&m, 0, mat_identity);
	EXPECT_EQ(m.rvec.x, 1.0f);
	EXPECT_EQ(m.uvec.y, 1.0f);
	EXPECT_EQ(m.fvec.z, 1.0f);
	Quaternion q;
	s.read_quaternion(&q, 0, quat_identity);
	EXPECT_EQ(q.x, 0.5f);
	EXPECT_EQ(q.w, 2.0f);
	Color c;
	s.read_color(&c, 0, Color(0, 0, 0, 0));
	EXPECT_EQ(c, Color(1, 2, 3, 250));
	String text;
	s.read_string(&text);
	EXPECT_EQ(text.length(), 40000);
	s.set_version(1);
	// Version 2 is newer than the stream's 1, so "abc" stays unread for the next call.
	s.read_string_versioned(&text, 2, "old");
	EXPECT_STREQ(text.c_str(), "old");
	s.read_string_versioned(&text, 1, "old");
	EXPECT_STREQ(text.c_str(), "abc");
	// The stream is already at its end, so a real read would set the error checked below.
	s.read_matrix(&m, 2, mat_identity);
	EXPECT_EQ(m.fvec.z, 1.0f);
	EXPECT_TRUE(s.eof());
	EXPECT_EQ(s.error(), 0);
	// Past the end: untouched, error set.
	s.read_quaternion(&q, 0, quat_identity);
	EXPECT_EQ(q.x, 0.5f);
	// Unlike the quaternion, a string that cannot be read is emptied.
	s.read_string(&text);
	EXPECT_STREQ(text.c_str(), "");
	EXPECT_EQ(s.error(), -1);
}

TEST(DataStream, SeekRules)
{
	unsigned char data[8] = {};
	DataStream s;
	s.open_memory(data, 8, "");
	struct Case {
		int offset, origin, result, position;
	} cases[] = {
		{0, 1, -1, 0}, {8, 0, -1, 0}, {-1, 0, -1, 0}, {7, 0, 0, 7}, {1, 1, -1, 7}, {7, 2, 0, 0},
		{1, 2, -1, 0}, {3, 1, 0, 3},  {0, 2, -1, 3},  {3, 2, 0, 0}, {0, 0, 0, 0},  {2, 3, -1, 0},
	};
	// The cases share one stream, so each starts where the last one left it and their order
	// matters. Position 8, the end, cannot be sought, nor can a move of 0 from the current
	// position. Origin 2 works from the current position: 7 at 7 and 3 at 3 both land on 0, while
	// 1 at 0 and 0 at 3 are refused. A refused seek leaves the position alone.
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.offset << "," << c.origin);
		EXPECT_EQ(s.seek(c.offset, c.origin), c.result);
		EXPECT_EQ(s.tell(), c.position);
	}
	EXPECT_EQ(s.error(), -1);
}

TEST(DataStream, StringsAreBoundedByTheBuffer)
{
	Bytes data;
	std::string long_text(300, 'x');
	// Index 62 is the last character that fits in a 64-byte buffer beside the terminator, so the
	// 'y' shows exactly where the text is cut.
	long_text[62] = 'y';
	data.u16(300).text(long_text).u16(2).text("ok").text("zero").u8(0).text("abcdefghij").u8(0).text("end");
	DataStream s;
	s.open_memory(data.b.data(), (int)data.b.size(), "");
	char buffer[64];
	s.read_string_buf(buffer, sizeof buffer, 0, nullptr);
	EXPECT_EQ(strlen(buffer), 63u);
	EXPECT_EQ(buffer[62], 'y');
	s.read_string_buf(buffer, sizeof buffer, 0, nullptr);
	EXPECT_STREQ(buffer, "ok") << "the next field starts after all 300 bytes";
	char small[4];
	s.read_cstring(small, sizeof small, 0, nullptr);
	EXPECT_STREQ(small, "zer");
	// Reading "abc" here shows that the cut "zero" was skipped up to and including its terminator.
	s.read_cstring(small, sizeof small, 0, nullptr);
	EXPECT_STREQ(small, "abc");
	s.read_cstring(buffer, sizeof buffer, 0, nullptr);
	EXPECT_STREQ(buffer, "end") << "the end of the block ends the text";
	EXPECT_EQ(s.error(), 0);

	// A length running past the block is an error and keeps nothing.
	Bytes bad;
	// The length says 50 but 5 bytes follow. The length word is consumed, which leaves the
	// position at 2, and the default "x" is not used.
	bad.u16(50).text("short");
	s.open_memory(bad.b.data(), (int)bad.b.size(), "");
	s.read_string_buf(buffer, sizeof buffer, 0, "x");
	EXPECT_STREQ(buffer, "");
	EXPECT_EQ(s.error(), -1);
	EXPECT_EQ(s.tell(), 2);
}

} // namespace
