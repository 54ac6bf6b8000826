// Capture the flag in the duel room between real processes on 127.0.0.1: a
// dedicated server and two games whose players both play the Miner, the
// default character. The server changes the level at its console, and the
// level's end is seen from a fixed camera high in a corner: the picture the
// first game presents shows both Miners, each in his team's colour, and no
// mouse arrow.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/view.h"
#include "ksdk/input/mouse.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_images.h"
#include "tools/demo_level.h"
#include "tools/demo_meshes.h"

namespace {

using e2e::free_port;
using e2e::host_duel;
using e2e::Proc;
using e2e::wait_for;

// ---- the games, each in a child of this test ----

// Whether this game keeps the picture of the level's end.
bool keeps_picture = false;
int last_state = -1;
int frames_in_game = 0, frames_at_end = 0;
bool both_told = false;
// Where each leg of a person is looked at: its middle, 0.3 above the floor.
// Seen from a fixed camera high in a corner, a flag's cloth and its pole,
// nearer than the body beyond it, hide no more than the person's chest and
// arm, and a Miner's headlamp shines on his head.
constexpr float LEG_X = 0.13f, LEG_Y = 0.3f - demo_meshes::PERSON_FOOT;

// In the level: fire asks for a body until there is one; once the other
// player's body is here too, the player's team is told. At the level's end,
// the game keeping the picture keeps its twentieth frame, with where the
// arrow would be drawn and where each body's legs are on it.
void play(int now)
{
	if (now == GS_IN_GAME) {
		frames_in_game++;
		if (!e2e::local_body()) {
			if (frames_in_game % 20 == 0)
				push_button(SDL_BUTTON_LEFT, true);
			else if (frames_in_game % 20 == 2)
				push_button(SDL_BUTTON_LEFT, false);
			return;
		}
		for (Player *p : player_list_snapshot())
			if (p != player_local && entity_from_handle(p->entity_handle) && !both_told) {
				both_told = true;
				printf("both in, team %d\n", player_local->team);
			}
		return;
	}
	if (now != GS_MULTI_LEVEL_END || !keeps_picture)
		return;
	if (++frames_at_end != 20)
		return;
	// The level end presents its picture itself, as its frame ends: the
	// back buffer still holds it, the arrow included when one is drawn.
	gr_screenshot("level_end", false, 0);
	int mx = 0, my = 0;
	mouse_get_pos(&mx, &my, nullptr);
	printf("cursor at %d %d\n", mx, my);
	for (Player *p : player_list_snapshot())
		if (const Entity *e = entity_from_handle(p->entity_handle)) {
			float x[2] = {-1, -1}, y[2] = {-1, -1};
			for (int leg = 0; leg < 2; leg++)
				gr_project_point(e->pos + e->orient.rvec * (leg ? LEG_X : -LEG_X) + Vector3{0, LEG_Y, 0},
						 &x[leg], &y[leg]);
			printf("team %d legs at %.0f %.0f %.0f %.0f\n", p->team, x[0], y[0], x[1], y[1]);
		}
	printf("picture kept\n");
}

int report_frame()
{
	const int ran = gamestate_process();
	const int now = gamestate_current();
	if (now != last_state) {
		printf("state %d\n", now);
		last_state = now;
	}
	play(now);
	fflush(stdout);
	return ran;
}

Proc start_game(const TempDir &folder, const std::string &address, uint16_t port, bool keeps)
{
	return e2e::run_game_child(folder.path(), report_frame, {"-connect", address, "-port", std::to_string(port)},
				   [keeps] { keeps_picture = keeps; });
}

// Both players are the Miner (character 0); the one keeping no picture plays
// on a small screen.
void make_game_folder(const TempDir &folder, const char *name, bool keeps_picture)
{
	ASSERT_TRUE(e2e::copy_demo_packs(folder));
	ASSERT_EQ(mkdir(folder.file("data").c_str(), 0755), 0);
	folder.write("data/players.cfg", e2e::players_cfg(name, 0));
	if (!keeps_picture)
		e2e::small_screen(folder);
}

// How many of the square's pixels about (x, y), of half side 1, are in the
// team's colour: red well above green and blue, or blue above both.
int team_coloured(const e2e::Shot &shot, float x, float y, int team)
{
	return shot.count_about(x, y, 1, [team](int r, int g, int b) {
		return team == 0 ? r > 60 && r > 2 * g && r > 2 * b : b > 60 && b > 2 * r && b > g + g / 2;
	});
}

TEST(MultiplayerLevelEnd, TwoMinersWearTheirTeamsColoursUnderNoMouseArrow)
{
	const uint16_t port = free_port(6100), ash_port = free_port(6200), birch_port = free_port(6300);
	ASSERT_TRUE(port && ash_port && birch_port && ash_port != port && birch_port != port && ash_port != birch_port);
	TempDir server_folder, ash_folder, birch_folder;
	make_game_folder(ash_folder, "Ash", true);
	make_game_folder(birch_folder, "Birch", false);
	Proc server;
	const std::string address = host_duel(server, port, server_folder);
	ASSERT_FALSE(address.empty()) << server.seen;
	auto said = [&] {
		wait_for(server, "\x01", 500);
		return "server:\n" + server.seen;
	};
	Proc ash = start_game(ash_folder, address, ash_port, true);
	ASSERT_GT(ash.pid, 0);
	Proc birch = start_game(birch_folder, address, birch_port, false);
	ASSERT_GT(birch.pid, 0);
	// Each has a body and sees the other's, on the other team.
	const size_t ash_in = wait_for(ash, "both in, team ", 120000);
	ASSERT_NE(ash_in, std::string::npos) << ash.seen << said();
	const size_t birch_in = wait_for(birch, "both in, team ", 120000);
	ASSERT_NE(birch_in, std::string::npos) << birch.seen << said();
	ASSERT_NE(ash.seen[ash_in], birch.seen[birch_in]) << "one red, one blue";

	const std::string level = std::string("level ") + demo_level::DUEL_LEVEL_FILE + "\n";
	ASSERT_EQ(write(server.in, level.c_str(), level.size()), (ssize_t)level.size());
	const size_t kept = wait_for(ash, "picture kept\n", 60000);
	ASSERT_NE(kept, std::string::npos) << ash.seen << said();
	int mx = -1, my = -1;
	const size_t cursor = ash.seen.find("cursor at ");
	ASSERT_EQ(sscanf(ash.seen.c_str() + cursor, "cursor at %d %d", &mx, &my), 2);
	e2e::Shot shot;
	ASSERT_TRUE(e2e::read_shot(ash_folder, "level_end.tga", &shot, "multi_level_end_teams.png"));

	// Each Miner's legs in his team's colour, and not in the other's.
	int seen[2] = {0, 0};
	for (size_t at = ash.seen.find("team ", cursor); at < kept; at = ash.seen.find("team ", at + 1)) {
		int team = -1;
		float x[2], y[2];
		if (sscanf(ash.seen.c_str() + at, "team %d legs at %f %f %f %f", &team, &x[0], &y[0], &x[1], &y[1]) != 5 ||
		    team < 0 || team > 1)
			continue;
		SCOPED_TRACE("team " + std::to_string(team));
		seen[team]++;
		for (int leg = 0; leg < 2; leg++) {
			ASSERT_TRUE(x[leg] >= 0 && y[leg] >= 0 && x[leg] < shot.w && y[leg] < shot.h)
				<< x[leg] << " " << y[leg] << ": in view";
			const int own = team_coloured(shot, x[leg], y[leg], team);
			const int other = team_coloured(shot, x[leg], y[leg], 1 - team);
			printf("team %d leg at %.0f %.0f: %d of 9 pixels in its colour, %d in the other\n", team, x[leg], y[leg],
			       own, other);
			EXPECT_GE(own, 7);
			EXPECT_EQ(other, 0);
		}
	}
	EXPECT_EQ(seen[0], 1);
	EXPECT_EQ(seen[1], 1);

	// Where the arrow would stand, its white inside is not drawn.
	int inside = 0, white = 0;
	for (int y = 0; y < demo_images::CURSOR_SIZE; y++)
		for (int x = 0; x < demo_images::CURSOR_SIZE; x++) {
			const bool within = demo_images::cursor_arrow(x, y) && demo_images::cursor_arrow(x - 1, y) &&
					    demo_images::cursor_arrow(x + 1, y) && demo_images::cursor_arrow(x, y - 1) &&
					    demo_images::cursor_arrow(x, y + 1);
			if (!within || mx + x >= shot.w || my + y >= shot.h)
				continue;
			int r, g, b;
			shot.at(mx + x, my + y, &r, &g, &b);
			inside++;
			white += r > 240 && g > 240 && b > 240;
		}
	printf("%d of the arrow's %d inside pixels white at %d %d\n", white, inside, mx, my);
	EXPECT_GT(inside, 20);
	EXPECT_LT(white, inside / 4) << white << " of " << inside << " white at " << mx << " " << my;

	for (Proc *g : {&ash, &birch}) {
		kill(g->pid, SIGTERM);
		e2e::wait_exit(g->pid, 15000);
		g->pid = -1;
	}
	if (write(server.in, "quit\n", 5) == 5) {
		e2e::wait_exit(server.pid, 20000);
		server.pid = -1;
	}
}

} // namespace
