/*
 * Checks a bit array over memory lent by the caller, over a block it allocates itself and over a
 * block cut from an arena.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "ksdk/os/bitarray.h"

namespace {

TEST(BitArray, BitsOverCallerMemory)
{
	// Ten bits round up to two bytes; the third is a guard that has to keep its 0xAA.
	uint8_t mem[3] = {0, 0, 0xAA};
	{
		BitArray bits(mem, 10);
		EXPECT_EQ(bits.byte_count(), 2);
		bits.set(9, 1);
		EXPECT_EQ(mem[1], 0x02);
		EXPECT_EQ(bits.test(9), 1);
		EXPECT_EQ(bits.test(8), 0);
		bits.set_all(true);
		for (int i = 0; i < 16; i++)
			EXPECT_EQ(bits.test(i), 1) << i;
		bits.set(0, 0);
		EXPECT_EQ(mem[0], 0xFE);
	}
	EXPECT_EQ(mem[0], 0xFE) << "destroying the view leaves the memory alone";
	EXPECT_EQ(mem[2], 0xAA) << "only the covered bytes are touched";
}

struct Arena {
	uint8_t block[8];
	int used = 0;
	void *alloc(int n)
	{
		if (used + n > (int)sizeof block)
			return nullptr;
		void *p = block + used;
		used += n;
		return p;
	}
};

TEST(BitArray, OwnedAndArenaBlocks)
{
	BitArray owned;
	ASSERT_EQ(owned.alloc(20), 0);
	EXPECT_TRUE(owned.owned());
	EXPECT_EQ(owned.byte_count(), 3);
	owned.set_all(false);
	owned.set(19, 1);
	EXPECT_EQ(owned.test(19), 1);

	Arena arena;
	BitArray a, b;
	// 40 bits take 5 of the arena's 8 bytes, so the second read finds only 3 left.
	EXPECT_EQ(a.read(arena, 40), 0);
	EXPECT_FALSE(a.owned());
	EXPECT_EQ(b.read(arena, 40), -1) << "the arena is used up";
}

} // namespace
