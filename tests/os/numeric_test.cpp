/*
 * Checks the rounding, angle, determinant, random and debug-text helpers. The random test works
 * backwards: it computes a seed that forces a chosen draw, then compares the helpers with os_rand,
 * whose state they share. Reseeding before each sequence is therefore essential.
 */
#include <gtest/gtest.h>

#include <string>

#include "ksdk/math/rand.h"
#include "ksdk/os/numeric.h"

namespace {

TEST(Numeric, RoundAtan2AndDet)
{
	EXPECT_EQ(math_round(2.5f), 3);
	EXPECT_EQ(math_round(-2.5f), -2);
	// Consistent with adding 0.5 and cutting toward zero: -0.7 becomes -0.2, then 0.
	EXPECT_EQ(math_round(-0.7f), 0);
	EXPECT_EQ(math_round(-1.5f), -1);

	const float pi = 3.1415927f;
	// Unlike std::atan2, the lower left quadrant continues past pi: (-1, -1) gives 5pi/4, not
	// -3pi/4.
	struct Case {
		float y, x, angle;
	} cases[] = {
		{1, 0, pi / 2}, {-1, 0, -pi / 2}, {0, 0, 0}, {0, -1, pi}, {-1, -1, 5 * pi / 4}, {1, 1, pi / 4}, {-1, 1, -pi / 4},
	};
	for (const Case &c : cases)
		EXPECT_NEAR(math_atan2(c.y, c.x), c.angle, 1e-6f) << c.y << ", " << c.x;
	EXPECT_FLOAT_EQ(math_det2(1, 2, 3, 4), -2.0f);
}

// The seed after which the generator's next value is `value`.
uint32_t seed_giving(int value)
{
	const uint32_t mul = 214013u;
	// Starting from mul gives 3 correct low bits, since an odd number squared is 1 modulo 8; each
	// pass doubles them, so five cover all 32.
	uint32_t inverse = mul; // Newton's iteration for the inverse modulo 2^32
	for (int i = 0; i < 5; i++)
		inverse *= 2u - mul * inverse;
	// Undoes one step, state * 214013 + 2531011, from a state holding value in its upper half.
	return (((uint32_t)value << 16) - 2531011u) * inverse;
}

TEST(Numeric, RandomFloatAndRangeDrawOnceFromTheGamesGenerator)
{
	const struct {
		int value;
		float a, b;
	} cases[] = {{41, 10.0f, 20.0f}, {0, -3.0f, 5.0f}, {OS_RAND_MAX, -1.0f, 1.0f}, {16384, 2.0f, -2.0f}};
	for (const auto &c : cases) {
		const uint32_t seed = seed_giving(c.value);
		os_srand(seed);
		const float f = math_rand_float();
		EXPECT_EQ(f, (float)c.value / 32768.0f) << c.value;
		EXPECT_LT(f, 1.0f);
		// The second value of the sequence; a range call that drew twice would leave the third
		// instead.
		const int after = os_rand();
		os_srand(seed);
		EXPECT_EQ(math_rand_range(c.a, c.b), c.a + f * (c.b - c.a)) << c.value;
		EXPECT_EQ(os_rand(), after) << "one draw";
	}
}

struct Orientation {
	Vector3 rvec, uvec, fvec;
};

TEST(Numeric, FormatDebugText)
{
	String door("door");
	EXPECT_STREQ(format_debug_text("%t (%d)", door, 7), "door (7)");
	EXPECT_STREQ(format_debug_text("%q%d", 5), "5") << "unknown letters take no argument";
	EXPECT_STREQ(format_debug_text("%s|%s", (const char *)nullptr, "x"), "(null)|x");
	EXPECT_STREQ(format_debug_text("%f", 2.0), "2.000");
	EXPECT_STREQ(format_debug_text("%v", Vector3{1, 2, 3}), "< 1.00000, 2.00000, 3.00000 >");
	EXPECT_STREQ(format_debug_text("%c%x %i%%", 'A', 255, -3), "Aff -3%");
	EXPECT_STREQ(format_debug_text("%k", 1048576), "1.00 MB");
	EXPECT_STREQ(format_debug_text(nullptr), "");
	EXPECT_STREQ(format_debug_text("end %"), "end ");
	EXPECT_STREQ(format_debug_text("%d %d", 1), "1 ") << "a missing argument appends nothing";
	// A mismatched argument is still used up; otherwise %s would print "text".
	EXPECT_STREQ(format_debug_text("%d|%s", "text", 4), "|") << "a wrong kind appends nothing";

	Orientation m = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	EXPECT_STREQ(format_debug_text("%m", m), "\n| 1.00000 0.00000 0.00000 |\n"
						"| 0.00000 1.00000 0.00000 |\n"
						"| 0.00000 0.00000 1.00000 |\n");

	std::string big(600, 'x');
	EXPECT_EQ(std::string(format_debug_text("%s", big.c_str())).size(), 511u) << "cut to the scratch buffer";
}

} // namespace
