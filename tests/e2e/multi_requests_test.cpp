// What a client asks of its server over UDP on 127.0.0.1, between three
// processes: a dedicated server and two headless games, each in a child of
// this test that tells what it sees on its standard output. Ash fires once
// and, the shot over, presses the reload key: the server's copy of Ash's body
// reloads and tells Ash, whose own body starts the reload. Ash,
// hurt, steps onto the start room's first aid kit: the server gives the life
// and Birch sees the kit go.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/player/player.h"
#include "gamesrc/weapon/fpgun.h"
#include "gamesrc/weapon/weapon.h"
#include "ksdk/kfile/kfile.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo_level.h"

namespace {

using e2e::free_port;
using e2e::Proc;
using e2e::wait_for;

// Which process this child is: 0 the server, 1 Ash, 2 Birch.
int mr_role = 0;
int mr_frames = 0;
bool mr_kit_told = false, mr_spawn_told = false;
bool mr_reload_told = false;

Entity *mr_body(Player *p)
{
	return p ? entity_from_handle(p->entity_handle) : nullptr;
}

// Where the first aid kit of the start room lies (the first item).
Vector3 mr_kit_pos()
{
	const auto &k = demo_level::items[0];
	return {k.pos[0], k.pos[1] + 0.5f, k.pos[2]};
}

void mr_tell_world()
{
	const Item *kit = item_find_by_uid(demo_level::FIRST_ITEM_UID);
	if (!mr_kit_told && mr_frames > 30 && (!kit || (kit->flags & OF_HIDDEN))) {
		mr_kit_told = true;
		printf("kit gone\n");
	}
}

// The server: the world, and Ash's body as the server holds it. Ash is hurt
// here, where life is decided, once it has a body; only that body's life
// counts (a body after a death starts full).
int mr_hurt_body = -1;
void mr_server_frame()
{
	mr_tell_world();
	for (Player *p : player_list_snapshot()) {
		Entity *e = mr_body(p);
		if (!e || std::string(p->name.c_str()) != "Ash")
			continue;
		if (!mr_spawn_told) {
			mr_spawn_told = true;
			e->life = 40.0f;
			mr_hurt_body = e->handle;
			printf("server hurt ash\n");
		}
		if (!mr_reload_told && (e->entity_flags & EF_RELOADING)) {
			mr_reload_told = true;
			printf("server ash reloads\n");
		}
		static bool healed = false;
		if (!healed && e->handle == mr_hurt_body && e->life > 40.0f) {
			healed = true;
			printf("server ash life %.0f\n", e->life);
		}
	}
}

void mr_tap(int frame, int at, SDL_Scancode key)
{
	if (frame == at)
		push_key(key, true);
	else if (frame == at + 2)
		push_key(key, false);
}

// True while Ash's gun plays a shot: a client asks nothing of its server
// then, so the reload key waits for the shot's animation to end.
bool mr_gun_busy()
{
	return fpgun_action_playing(player_local, FPGUN_FIRE) || fpgun_action_playing(player_local, FPGUN_ALT_FIRE) ||
	       fpgun_in_state(player_local, FPGUN_STATE_LOOP_FIRE);
}

// Ash: a body first (the fire button), then, counted in frames of its body,
// a shot, the reload key once the shot is over, then onto the kit.
int mr_ash_body_frames = 0;
int mr_ash_reload_frame = 0;
void mr_ash_frame()
{
	Entity *me = mr_body(player_local);
	if (!me) {
		if (mr_frames % 20 == 0)
			push_button(SDL_BUTTON_LEFT, true);
		else if (mr_frames % 20 == 2)
			push_button(SDL_BUTTON_LEFT, false);
		return;
	}
	const int f = ++mr_ash_body_frames;
	// One shot, so that there is something to reload.
	if (f == 100 || f == 102)
		push_button(SDL_BUTTON_LEFT, f == 100);
	const int w = me->current_weapon;
	const bool shot = w >= 0 && w < num_weapon_types && me->ai.clip[w] < weapon_info[w].clip_size;
	if (!mr_ash_reload_frame && f > 102 && shot && !mr_gun_busy())
		mr_ash_reload_frame = f;
	if (mr_ash_reload_frame)
		mr_tap(f, mr_ash_reload_frame, SDL_SCANCODE_R);
	// The server's answer starts the reload here too.
	if (!mr_reload_told && (me->entity_flags & EF_RELOADING)) {
		mr_reload_told = true;
		printf("ash reloads\n");
	}
	// Onto the kit, and there until the test ends (a slow build's frames are
	// few), at rest: a fall that gathered speed frame after frame would hurt.
	if (mr_ash_reload_frame && f >= mr_ash_reload_frame + 140) {
		const Vector3 kit = mr_kit_pos();
		obj_set_position(me, &kit);
		me->physics.vel = {0, 0, 0};
	}
}

int mr_report()
{
	const int ran = gamestate_process();
	if (gamestate_current() != GS_IN_GAME)
		return ran;
	mr_frames++;
	if (mr_role == 0)
		mr_server_frame();
	else {
		mr_tell_world();
		if (mr_role == 1)
			mr_ash_frame();
	}
	fflush(stdout);
	return ran;
}

void mr_game_folder(const TempDir &folder, const char *name)
{
	ASSERT_TRUE(e2e::copy_demo_packs(folder));
	ASSERT_EQ(mkdir(folder.file("data").c_str(), 0755), 0);
	if (name)
		folder.write("data/players.cfg", e2e::players_cfg(name));
}

void mr_end(Proc &p)
{
	if (p.pid > 0) {
		kill(p.pid, SIGTERM);
		e2e::wait_exit(p.pid, 15000);
		p.pid = -1;
	}
}

TEST(MultiplayerRequests, AReloadAndAPickupReachTheServerAndTheOtherPlayer)
{
	const uint16_t port = free_port(1300), ash_port = free_port(1400), birch_port = free_port(1500);
	ASSERT_TRUE(port && ash_port && birch_port && ash_port != port && birch_port != port && ash_port != birch_port);
	TempDir server_folder, ash_folder, birch_folder;
	mr_game_folder(server_folder, nullptr);
	ASSERT_TRUE(e2e::copy_file(std::string(BC_BINARY_DIR) + "/dedicated_server.txt",
				   server_folder.file("dedicated_server.txt")));
	mr_game_folder(ash_folder, "Ash");
	mr_game_folder(birch_folder, "Birch");
	Proc server = e2e::run_game_child(server_folder.path(), mr_report, {"-dedicated", "bots0", "-port", std::to_string(port)},
					  [] { mr_role = 0; });
	ASSERT_GT(server.pid, 0);
	// The halls without their guards, who play as bots and would shoot Ash.
	ASSERT_NE(wait_for(server, "Hosting level dm_bots0.bcl", 60000), std::string::npos) << server.seen;
	const std::string address = "127.0.0.1:" + std::to_string(port);
	Proc birch = e2e::run_game_child(birch_folder.path(), mr_report,
					 {"-connect", address, "-port", std::to_string(birch_port)}, [] { mr_role = 2; });
	ASSERT_GT(birch.pid, 0);
	ASSERT_NE(wait_for(server, "Birch has joined", 60000), std::string::npos) << server.seen;
	Proc ash = e2e::run_game_child(ash_folder.path(), mr_report,
				       {"-connect", address, "-port", std::to_string(ash_port)}, [] { mr_role = 1; });
	ASSERT_GT(ash.pid, 0);

	EXPECT_NE(wait_for(server, "server hurt ash", 90000), std::string::npos) << server.seen;
	// The reload, done by the server's copy of Ash's body and told back to Ash.
	EXPECT_NE(wait_for(server, "server ash reloads", 30000), std::string::npos) << server.seen;
	EXPECT_NE(wait_for(ash, "ash reloads", 30000), std::string::npos) << ash.seen;
	// The kit: Ash's life given by the server, the kit gone on Birch's screen.
	// Ash steps onto the kit 140 of its own frames after the reload: under the
	// sanitizers on a busy machine that alone can take most of a minute.
	EXPECT_NE(wait_for(server, "server ash life ", 120000), std::string::npos) << server.seen;
	EXPECT_NE(wait_for(birch, "kit gone", 60000), std::string::npos) << birch.seen;

	mr_end(ash);
	mr_end(birch);
	mr_end(server);
}

} // namespace
