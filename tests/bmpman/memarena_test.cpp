// The memory arena: alignment, growth, caller memory and resizing the last
// allocation.
#include <gtest/gtest.h>

#include <cstring>

#include "ksdk/bmpman/memarena.h"

TEST(MemArena, CarvesAlignedPiecesAndGrows)
{
	MemArena a;
	ASSERT_EQ(a.init(64, true), 0);
	char *p = static_cast<char *>(a.alloc(3));
	char *q = static_cast<char *>(a.alloc(10));
	ASSERT_TRUE(p && q);
	// Sizes round up to a multiple of 4: 3 takes 4 bytes and 10 takes 12, which used() counts as
	// well.
	EXPECT_EQ(q - p, 4);
	EXPECT_EQ(a.used(), 4 + 12);
	char *r = static_cast<char *>(a.alloc(60)); // does not fit: a second block
	ASSERT_TRUE(r);
	EXPECT_TRUE(r < p || r >= p + 64);
	std::memset(r, 1, 60);
	// The 48 bytes left over in the first block are not counted as used.
	EXPECT_EQ(a.used(), 16 + 60);
	EXPECT_EQ(a.alloc(65), nullptr) << "larger than a block";
	EXPECT_EQ(a.alloc(-1), nullptr);
	a.free_all();
	EXPECT_EQ(a.alloc(1), nullptr);
}

TEST(MemArena, FixedArenasRunOut)
{
	MemArena a;
	ASSERT_EQ(a.init(16, false), 0);
	EXPECT_TRUE(a.alloc(12));
	// 12 + 8 would pass 16. The refused request takes nothing, so the 4 bytes left can still be
	// handed out.
	EXPECT_EQ(a.alloc(8), nullptr);
	EXPECT_TRUE(a.alloc(4));

	alignas(4) char mem[32];
	MemArena b;
	b.attach(mem, 32);
	EXPECT_EQ(b.alloc(20), mem);
	EXPECT_EQ(b.alloc(8), mem + 20);
	EXPECT_EQ(b.alloc(8), nullptr);
}

TEST(MemArena, GrowsTheLastAllocation)
{
	MemArena a;
	ASSERT_EQ(a.init(32, true), 0);
	char *p = static_cast<char *>(a.alloc(4));
	std::memcpy(p, "abcd", 4);
	char *other = static_cast<char *>(a.alloc(4));
	EXPECT_EQ(a.grow_last(p, 8), nullptr) << "only the last allocation grows";
	EXPECT_EQ(a.grow_last(other, 20), other) << "fits in place";
	std::memcpy(other, "0123456789", 10);
	// 30 rounds up to 32, and from offset 4 that would end at 36, past the 32-byte block. The
	// piece moves to a new block and its contents are copied.
	char *moved = static_cast<char *>(a.grow_last(other, 30));
	ASSERT_TRUE(moved);
	EXPECT_NE(moved, other);
	EXPECT_EQ(std::memcmp(moved, "0123456789", 10), 0);
	EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
	EXPECT_EQ(a.grow_last(moved, 33), nullptr);
}
