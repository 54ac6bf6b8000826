// The demo level played in a child as a person plays it: the quick-save key,
// then saves damaged in ways that pass the file's own checks but would end the
// game or strand the player, each loaded with the quick-load key. Each is
// refused with its reason on the console and in a popup, and the game goes on
// with the body where it stood; a save whose decal names a picture the bitmap loader cannot
// take loads with that decal dropped, and the game goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/player/player.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using namespace save_writer;

FILE *trace = nullptr;
int frames_in_game = 0;
std::string good;

std::string save_path()
{
	return std::string(game_save_folder()) + "quicksav.svl";
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool console_says(const char *text)
{
	for (int i = 0; i < CONSOLE_LINES; i++)
		if (std::string(console_line(i).text).find(text) != std::string::npos)
			return true;
	return false;
}

// The saved file with its current block's fields changed.
struct Damage {
	const char *name;
	const char *reason; // the console's reason; null: the save loads
	std::function<void(Builder &, size_t block, size_t player)> apply;
};

const std::vector<Damage> &damages()
{
	static const std::vector<Damage> list = {
		{"huge box", "reaches far beyond the level's",
		 [](Builder &w, size_t block, size_t) { w.f32(block + 40, -3e38f); }},
		{"zero box", "does not hold the level's",
		 [](Builder &w, size_t block, size_t) {
			 for (size_t k = 0; k < 6; k++)
				 w.f32(block + 40 + 4 * k, 0.0f);
		 }},
		{"damaged player", "stands in no room",
		 [](Builder &w, size_t, size_t player) {
			 // The box's corner (outside every room), then ten more bytes.
			 for (size_t k = 12; k < 28; k++)
				 w.u8(player + k, k < 18 ? 0 : int(0x5A ^ k));
		 }},
		{"missing level", "its level nosuch.bcl cannot be found",
		 [](Builder &w, size_t block, size_t) {
			 std::memset(&w.b[12 + 32 * size_t(w.b[188])], 0, 32);
			 std::memset(&w.b[block], 0, 32);
			 w.str(12 + 32 * size_t(w.b[188]), "nosuch.bcl");
			 w.str(block, "nosuch.bcl");
		 }},
		{"bad decal", nullptr,
		 [](Builder &w, size_t block, size_t player) {
			 const size_t n = uint8_t(w.b[block + SECTIONS[DECALS].count_at]);
			 const size_t r = block + SECTIONS[DECALS].offset + n * SECTIONS[DECALS].record;
			 std::memset(&w.b[r], 0, SECTIONS[DECALS].record);
			 // At the body's eye, facing along the axes, a unit across.
			 const Entity *e = entity_from_handle(player_local->entity_handle);
			 const float fields[15] = {e->eye_pos.x, e->eye_pos.y, e->eye_pos.z, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
			 for (size_t k = 0; k < 15; k++)
				 w.f32(r + 4 * k, fields[k]);
			 w.str(r + 60, "evil.xyz");
			 w.f32(r + 96, 1.0f);
			 w.u8(block + SECTIONS[DECALS].count_at, int(n + 1));
			 (void)player;
		 }},
	};
	return list;
}

// Where the current block's record of the player's body starts (0: none).
size_t player_record(const Builder &w, size_t block)
{
	const int count = uint8_t(w.b[block + SECTIONS[ENTITIES].count_at]);
	for (int i = 0; i < count; i++) {
		const size_t r = block + SECTIONS[ENTITIES].offset + size_t(i) * SECTIONS[ENTITIES].record;
		int32_t uid;
		std::memcpy(&uid, &w.b[r], 4);
		if (uid == -999)
			return r;
	}
	return 0;
}

constexpr int SAVE_FRAME = 5, FIRST_CASE = 12, CASE_FRAMES = 6, AFTER_LOAD = 40;

void trace_body(const char *what)
{
	const Entity *e = e2e::local_body();
	fprintf(trace, "%s %d %d %f %f %f\n", what, player_local ? player_local->entity_handle : -1, gamestate_pending(),
		e ? e->pos.x : 0.0f, e ? e->pos.y : 0.0f, e ? e->pos.z : 0.0f);
}

// Each frame in the level: the keys and the files of the script above.
int play_then_quit()
{
	const int ran = gamestate_process();
	if (ran != GS_IN_GAME)
		return ran;
	const int frame = ++frames_in_game;
	const int n = (int)damages().size();
	if (frame == SAVE_FRAME)
		push_key(SDL_SCANCODE_F6, true);
	else if (frame == SAVE_FRAME + 1)
		push_key(SDL_SCANCODE_F6, false);
	else if (frame == FIRST_CASE - 1) {
		good = read_file(save_path());
		fprintf(trace, "saved %zu\n", good.size());
		trace_body("before");
	}
	const int step = frame - FIRST_CASE;
	if (step >= 0 && step / CASE_FRAMES < n && !good.empty()) {
		const Damage &d = damages()[size_t(step / CASE_FRAMES)];
		if (step % CASE_FRAMES == 0) {
			Builder w;
			w.b = good;
			int32_t current;
			std::memcpy(&current, &w.b[188], 4);
			const size_t block = Builder::block(current);
			d.apply(w, block, player_record(w, block));
			write_file(save_path(), w.b);
			push_key(SDL_SCANCODE_F9, true);
		} else if (step % CASE_FRAMES == 1) {
			push_key(SDL_SCANCODE_F9, false);
		} else if (step % CASE_FRAMES == 2 && d.reason) {
			// The refusal is shown in a popup, which the player closes with Enter.
			std::string shown;
			for (int line = 0; line < 3; line++)
				shown += std::string(popup_line_text(line)) + " ";
			fprintf(trace, "popup %s %d\n", d.name,
				popup_is_active() && shown.find(d.reason) != std::string::npos ? 1 : 0);
			push_key(SDL_SCANCODE_RETURN, true);
		} else if (step % CASE_FRAMES == 3 && d.reason) {
			push_key(SDL_SCANCODE_RETURN, false);
		} else if (step % CASE_FRAMES == 4 && d.reason) {
			fprintf(trace, "said %s %d\n", d.name, console_says(d.reason) ? 1 : 0);
			trace_body(d.name);
		}
	}
	if (frame == FIRST_CASE + n * CASE_FRAMES + AFTER_LOAD) {
		fprintf(trace, "said dropped %d\n", console_says("\"evil.xyz\" cannot be loaded; the decal is dropped") ? 1 : 0);
		trace_body("after");
		e2e::close_trace_and_quit(&trace);
	}
	return ran;
}

TEST(DemoQuickLoad, DamagedSavesAreRefusedWithTheirReasonAndTheGameGoesOn)
{
	TempDir folder;
	e2e::small_screen(folder);
	ASSERT_TRUE(e2e::play_to_end(folder, play_then_quit, {"-level", "demo01"}, 120000,
				     [] { trace = e2e::open_trace("quick_load.txt"); }));

	std::ifstream in(folder.file("quick_load.txt"));
	std::string line;
	std::vector<std::string> lines;
	while (std::getline(in, line))
		lines.push_back(line);
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines[0], "saved 484056") << "the quick-save key wrote the save";
	// Every refused save: the reason said, the same body where it stood, no load queued.
	auto body = [&](const std::string &name) {
		for (const std::string &l : lines)
			if (l.rfind(name + " ", 0) == 0)
				return l.substr(name.size() + 1);
		return std::string("<none>");
	};
	const std::string before = body("before");
	ASSERT_NE(before, "<none>");
	for (const char *name : {"huge box", "zero box", "damaged player", "missing level"}) {
		EXPECT_EQ(body(name), before) << name;
		EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("said ") + name + " 1"), lines.end())
			<< name << ": the console gives the reason";
		EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("popup ") + name + " 1"), lines.end())
			<< name << ": a popup gives the reason";
	}
	// The save with the bad decal loaded (a new body) and the game went on.
	EXPECT_NE(std::find(lines.begin(), lines.end(), "said dropped 1"), lines.end());
	const std::string after = body("after");
	ASSERT_NE(after, "<none>");
	EXPECT_NE(after.substr(0, after.find(' ')), before.substr(0, before.find(' '))) << "the level was loaded again";
}

} // namespace
