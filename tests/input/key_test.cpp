#include <gtest/gtest.h>

#include <vector>

#include "ksdk/input/key.h"
#include "tests/support/os_test_support.h"

namespace {

class KeyTest : public WindowTest {
protected:
	void SetUp() override
	{
		WindowTest::SetUp();
		key_init(0, true, false);
	}
	static std::vector<int> drain()
	{
		os_poll();
		std::vector<int> out;
		for (int k; (k = key_inkey()) != 0;)
			out.push_back(k);
		return out;
	}
};

TEST_F(KeyTest, InjectedKeysArriveAsSetOneCodes)
{
	struct Case {
		SDL_Scancode sc;
		int code;
	};
	const Case cases[] = {
		{SDL_SCANCODE_ESCAPE, 1},      {SDL_SCANCODE_1, 2},          {SDL_SCANCODE_BACKSPACE, 14},
		{SDL_SCANCODE_TAB, 15},        {SDL_SCANCODE_RETURN, 28},    {SDL_SCANCODE_A, 30},
		{SDL_SCANCODE_GRAVE, 41},      {SDL_SCANCODE_SPACE, 57},     {SDL_SCANCODE_F1, 59},
		{SDL_SCANCODE_F10, 68},        {SDL_SCANCODE_F11, 87},       {SDL_SCANCODE_KP_7, 71},
		{SDL_SCANCODE_KP_ENTER, 156},  {SDL_SCANCODE_RCTRL, 157 | KEY_CTRLED},    {SDL_SCANCODE_KP_DIVIDE, 181},
		{SDL_SCANCODE_RALT, 184 | KEY_ALTED},      {SDL_SCANCODE_NUMLOCKCLEAR, 197}, {SDL_SCANCODE_HOME, 199},
		{SDL_SCANCODE_UP, 200},        {SDL_SCANCODE_PAGEUP, 201},   {SDL_SCANCODE_LEFT, 203},
		{SDL_SCANCODE_RIGHT, 205},     {SDL_SCANCODE_END, 207},      {SDL_SCANCODE_DOWN, 208},
		{SDL_SCANCODE_PAGEDOWN, 209},  {SDL_SCANCODE_INSERT, 210},   {SDL_SCANCODE_DELETE, 211},
	};
	for (const Case &c : cases) {
		push_tap(c.sc);
		EXPECT_EQ(drain(), std::vector<int>{c.code}) << SDL_GetScancodeName(c.sc);
		int key = c.code & 0xff; // a modifier key is queued with its own bit
		EXPECT_EQ(key_down_count(key), 1) << key;
		EXPECT_EQ(key_up_count(key), 1) << key;
		EXPECT_FALSE(key_is_down(key));
	}
}

TEST_F(KeyTest, ModifiersAreQueuedWithTheKey)
{
	push_key(SDL_SCANCODE_LSHIFT, true);
	push_tap(SDL_SCANCODE_A);
	push_key(SDL_SCANCODE_LSHIFT, false);
	push_key(SDL_SCANCODE_RCTRL, true);
	push_tap(SDL_SCANCODE_V);
	push_key(SDL_SCANCODE_RCTRL, false);
	push_key(SDL_SCANCODE_LALT, true);
	push_tap(SDL_SCANCODE_TAB);
	push_key(SDL_SCANCODE_LALT, false);
	push_tap(SDL_SCANCODE_A);
	std::vector<int> q = drain();
	ASSERT_EQ(q.size(), 7u);
	EXPECT_EQ(q[1], 30 | KEY_SHIFTED);
	EXPECT_EQ(key_to_ascii(q[1]), 'A');
	EXPECT_EQ(q[3], 47 | KEY_CTRLED);
	EXPECT_EQ(q[5], 15 | KEY_ALTED);
	EXPECT_EQ(q[6], 30);
	EXPECT_EQ(key_to_ascii(q[6]), 'a');
}

TEST_F(KeyTest, HeldLetterRepeatsButEscapeIsQueuedOnce)
{
	push_key(SDL_SCANCODE_A, true);
	push_key(SDL_SCANCODE_A, true, true);
	push_key(SDL_SCANCODE_A, true, true);
	push_key(SDL_SCANCODE_ESCAPE, true);
	push_key(SDL_SCANCODE_ESCAPE, true, true);
	push_key(SDL_SCANCODE_ESCAPE, true, true);
	EXPECT_EQ(drain(), (std::vector<int>{30, 30, 30, 1}));
	EXPECT_TRUE(key_is_down(30));
	EXPECT_EQ(key_down_count(30), 1);
	EXPECT_EQ(key_down_count(1), 1);
}

TEST_F(KeyTest, QueueKeepsTheFirstFifteen)
{
	const SDL_Scancode letters[] = {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R,
					SDL_SCANCODE_T, SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I,
					SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_A, SDL_SCANCODE_S,
					SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H};
	for (SDL_Scancode sc : letters)
		push_tap(sc);
	std::vector<int> expected = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32, 33, 34};
	EXPECT_EQ(drain(), expected);
	// A direct write into a full queue is dropped too, instead of making the
	// queue read as empty.
	for (int i = 0; i < 15; i++)
		key_put(30);
	key_put(31);
	EXPECT_EQ(drain(), std::vector<int>(15, 30));
}

TEST_F(KeyTest, PrintScreenPressesAndReleasesWhenLetGo)
{
	push_key(SDL_SCANCODE_PRINTSCREEN, true);
	EXPECT_EQ(drain(), std::vector<int>{});
	EXPECT_FALSE(key_is_down(KEY_PRINTSCREEN));
	push_key(SDL_SCANCODE_PRINTSCREEN, false);
	EXPECT_EQ(drain(), std::vector<int>{KEY_PRINTSCREEN});
	EXPECT_EQ(key_down_count(KEY_PRINTSCREEN), 1);
	EXPECT_EQ(key_up_count(KEY_PRINTSCREEN), 1);
	EXPECT_FALSE(key_is_down(KEY_PRINTSCREEN));
}

TEST_F(KeyTest, LosingTheFocusLetsEveryKeyGo)
{
	for (SDL_WindowEventID id : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
		push_key(SDL_SCANCODE_W, true);
		push_key(SDL_SCANCODE_LSHIFT, true);
		push_window_event(id);
		EXPECT_EQ(drain(), std::vector<int>{});
		EXPECT_FALSE(key_is_down(17));
		EXPECT_EQ(key_down_count(17), 0);
		EXPECT_EQ(key_get_modifiers(), 0);
		// The release that follows the switch leaves nothing held either.
		push_key(SDL_SCANCODE_W, false);
		push_key(SDL_SCANCODE_LSHIFT, false);
		drain();
		EXPECT_FALSE(key_is_down(17));
	}
}

TEST_F(KeyTest, DownTimeIsTheHeldShareOfTheInterval)
{
	key_down_time(30); // starts the interval
	key_mark(30, true, 0);
	FakeClock::advance_ms(100);
	EXPECT_FLOAT_EQ(key_down_time(30), 1.0f); // pressed at the start, held throughout
	FakeClock::advance_ms(50);
	key_mark(30, false, 0);
	FakeClock::advance_ms(50);
	EXPECT_FLOAT_EQ(key_down_time(30), 0.5f);
	FakeClock::advance_ms(100);
	EXPECT_FLOAT_EQ(key_down_time(30), 0.0f);
	// A press reported 30 ms late counts from when it happened.
	key_down_time(32);
	FakeClock::advance_ms(100);
	key_mark(32, true, 30);
	EXPECT_FLOAT_EQ(key_down_time(32), 0.3f);
	// Never more than the whole interval: a tap before a long hold is
	// counted in the interval in which the hold ends.
	key_down_time(33);
	key_mark(33, true, 0);
	FakeClock::advance_ms(80);
	key_mark(33, false, 0);
	key_mark(33, true, 0);
	FakeClock::advance_ms(20);
	EXPECT_FLOAT_EQ(key_down_time(33), 0.2f);
	FakeClock::advance_ms(50);
	key_mark(33, false, 0);
	FakeClock::advance_ms(50);
	EXPECT_FLOAT_EQ(key_down_time(33), 1.0f);
}

// The window stamps events on the machine's clock. On a test's clock, a
// press that the machine was slow to hand out must not count as held for
// the machine's delay: it happens when the game reads it.
TEST_F(KeyTest, AnEventsMachineDelayIsNotHeldTimeOnATestClock)
{
	key_down_time(17);
	FakeClock::advance_ms(100);
	push_key(SDL_SCANCODE_W, true);
	SDL_Delay(40); // the machine hands the press out 40 ms late
	os_poll();
	ASSERT_TRUE(key_is_down(17));
	EXPECT_FLOAT_EQ(key_down_time(17), 0.0f);
	FakeClock::advance_ms(100);
	EXPECT_FLOAT_EQ(key_down_time(17), 1.0f);
}

TEST_F(KeyTest, CharactersOfTheUsLayout)
{
	struct Case {
		int code;
		int plain, shifted;
	};
	const Case cases[] = {
		{2, '1', '!'},   {11, '0', ')'},  {12, '-', '_'},  {13, '=', '+'},  {16, 'q', 'Q'},
		{26, '[', '{'},  {27, ']', '}'},  {39, ';', ':'},  {40, '\'', '"'}, {41, '`', '~'},
		{43, '\\', '|'}, {44, 'z', 'Z'},  {53, '/', '?'},  {55, '*', 255},  {57, ' ', ' '},
		{1, 255, 255},   {28, 255, 255},  {126, 255, 255}, {127, 255, 255}, {200, 255, 255},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(key_to_ascii(c.code), c.plain) << c.code;
		EXPECT_EQ(key_to_ascii(c.code | KEY_SHIFTED | KEY_CTRLED), c.shifted) << c.code;
	}
}

TEST(KeyBeforeInit, QueriesAnswerNeutrally)
{
	key_shutdown();
	EXPECT_EQ(key_to_ascii(30), 255);
	EXPECT_FALSE(key_is_down(30));
	EXPECT_EQ(key_down_count(30), 0);
	EXPECT_EQ(key_up_count(300), 0);
	EXPECT_EQ(key_down_time(30), 0.0f);
	key_mark(30, true, 0);
	EXPECT_EQ(key_inkey(), 0);
}

} // namespace
