// The console handlers of the infrared colours: "irc" sets both, the other
// two one each; values are held to 0..255 and a short or wrong line changes
// nothing. The colours show through fpgun_ir_color: heat 100 is the close
// colour itself, heat 20 the far one.
#include <gtest/gtest.h>

#include <string>

#include "gamesrc/weapon/fpgun.h"
#include "ksdk/gr/grmode.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"

namespace {

struct IrcRgb {
	int r, g, b;
};

IrcRgb irc_rgb(const Color &c)
{
	return {c.r, c.g, c.b};
}

void irc_run(void (*handler)(), const char *args)
{
	console_lexer_start(args);
	console_mode_run = true;
	console_mode_help = console_mode_status = false;
	handler();
	console_mode_run = false;
}

} // namespace

TEST(FpgunIrc, TheHandlersSetTheCloseAndFarColours)
{
	const IrcRgb close0 = irc_rgb(fpgun_ir_color(100.0f)), far0 = irc_rgb(fpgun_ir_color(20.0f));
	EXPECT_EQ(close0.r, 255);
	EXPECT_EQ(close0.g, 16);
	EXPECT_EQ(far0.b, 200);
	struct Case {
		void (*handler)();
		const char *args;
		IrcRgb close, far;
	} cases[] = {
		{fpgun_irc_cmd, "1 2 3 4 5 6", {1, 2, 3}, {4, 5, 6}},
		{fpgun_irc_close_cmd, "10 20 30", {10, 20, 30}, {4, 5, 6}},
		{fpgun_irc_far_cmd, "40 50 60", {10, 20, 30}, {40, 50, 60}},
		{fpgun_irc_cmd, "300 -5 7 0 255 999", {255, 0, 7}, {0, 255, 255}},
		// Short or not numbers: nothing changes.
		{fpgun_irc_cmd, "9 9 9 9 9", {255, 0, 7}, {0, 255, 255}},
		{fpgun_irc_far_cmd, "1 two 3", {255, 0, 7}, {0, 255, 255}},
		{fpgun_irc_close_cmd, "", {255, 0, 7}, {0, 255, 255}},
	};
	for (const Case &c : cases) {
		irc_run(c.handler, c.args);
		const IrcRgb close = irc_rgb(fpgun_ir_color(100.0f)), far = irc_rgb(fpgun_ir_color(20.0f));
		EXPECT_EQ(close.r, c.close.r) << c.args;
		EXPECT_EQ(close.g, c.close.g) << c.args;
		EXPECT_EQ(close.b, c.close.b) << c.args;
		EXPECT_EQ(far.r, c.far.r) << c.args;
		EXPECT_EQ(far.g, c.far.g) << c.args;
		EXPECT_EQ(far.b, c.far.b) << c.args;
	}
	// Help prints the usage.
	if (!console_is_initialised())
		console_init(false);
	console_mode_help = true;
	fpgun_irc_cmd();
	console_mode_help = false;
	EXPECT_EQ(std::string(console_line((console_current_line() + 499) % 500).text),
		  "Usage: irc <close_color(3 ints)> <far_color(3 ints)>");
	// Bound to no console command.
	EXPECT_EQ(console_find_command("irc"), nullptr);
	irc_run(fpgun_irc_cmd, "255 16 16 75 0 200");
	EXPECT_EQ(irc_rgb(fpgun_ir_color(100.0f)).g, close0.g);
	EXPECT_EQ(irc_rgb(fpgun_ir_color(20.0f)).b, far0.b);
}
