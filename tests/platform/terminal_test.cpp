/*
 * Checks that chunks cut at any point come back as whole lines in order, with take's result
 * telling a line (1), nothing yet (0), an overlong line (-2) and the end (-1) apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/plat_terminal.h"

namespace {

TEST(PlatLineBuffer, SplitsLinesAndDropsOverlongOnes)
{
	PlatLineBuffer b;
	char out[16];
	EXPECT_EQ(b.take(out, sizeof out), 0);
	b.feed("say hi\r\nkick", 12);
	EXPECT_EQ(b.take(out, sizeof out), 1);
	EXPECT_STREQ(out, "say hi");
	EXPECT_EQ(b.take(out, sizeof out), 0) << "an unfinished line waits";
	b.feed(" bob\n\n", 6);
	EXPECT_EQ(b.take(out, sizeof out), 1);
	EXPECT_STREQ(out, "kick bob");
	EXPECT_EQ(b.take(out, sizeof out), 1);
	EXPECT_STREQ(out, "");

	b.feed("0123456789abcdefXYZ\nok\n", 23);
	EXPECT_EQ(b.take(out, sizeof out), -2) << "too long for the caller's buffer";
	EXPECT_EQ(b.take(out, sizeof out), 1);
	EXPECT_STREQ(out, "ok");

	// The flood has no line end, so "more" still belongs to it and is dropped along with it, under
	// a single -2.
	std::string flood(PlatLineBuffer::MAX_PENDING + 10, 'x');
	b.feed(flood.data(), flood.size());
	b.feed("more\nnext\n", 10);
	EXPECT_EQ(b.take(out, sizeof out), -2) << "an endless line is dropped, not held";
	EXPECT_EQ(b.take(out, sizeof out), 1);
	EXPECT_STREQ(out, "next");

	// The end completes an unfinished line, which comes out before -1.
	b.feed("last", 4);
	b.set_end();
	EXPECT_EQ(b.take(out, sizeof out), 1);
	EXPECT_STREQ(out, "last");
	EXPECT_EQ(b.take(out, sizeof out), -1);
}

} // namespace
