// The death popup's Load Last Save brings back the save written last, even
// when an older save was loaded in between. Played on the demo level by key
// presses: the quick-save key at the start, a walk up the room and a save from
// the Save screen (the first), the quick save loaded again (by the quick-load
// key or from the Load screen), a longer walk and a second save from the Save
// screen, then death; Load Last Save puts the player where the second save
// was made, not at the quick save loaded last nor at the first save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/interface/loadgame.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/player/player.h"
#include "ksdk/os/console.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/os_test_support.h"
#include "tests/support/test_support.h"

namespace {

// How the quick save is loaded again between the two saves.
enum class LoadOlder { QuickLoadKey, LoadScreen };
LoadOlder last_load_older = LoadOlder::QuickLoadKey;

FILE *last_trace = nullptr;
int last_phase = 0, last_frames = 0, last_phase_frames = 0;
bool last_loading_seen = false, last_load_asked = false;
std::deque<SDL_Scancode> last_taps;
// How far north (from the start at z 2) each save is made: both short of the
// corridor's blast further up.
constexpr float FIRST_SAVE_Z = 4.0f, SECOND_SAVE_Z = 7.0f;

void last_next(std::initializer_list<SDL_Scancode> keys = {})
{
	last_taps.insert(last_taps.end(), keys.begin(), keys.end());
	last_phase++;
	last_phase_frames = 0;
	last_loading_seen = false;
	last_load_asked = false;
}

void last_note(const char *what)
{
	const Entity *e = e2e::local_body();
	if (last_trace && e)
		fprintf(last_trace, "%s %f %f %f\n", what, e->pos.x, e->pos.y, e->pos.z);
}

bool last_menu_open(int ran)
{
	return ran == GS_MAIN_MENU && menu_main_slide_in_done() && !popup_is_active();
}

// On the Save screen: the offered name ("savegame") erased, a name of small
// letters typed, and Enter saves.
void last_type_name(const char *name)
{
	for (int i = 0; i < 8; i++)
		last_taps.push_back(SDL_SCANCODE_BACKSPACE);
	for (const char *c = name; *c; c++)
		last_taps.push_back(SDL_Scancode(SDL_SCANCODE_A + (*c - 'a')));
	last_taps.push_back(SDL_SCANCODE_RETURN);
}

bool last_settled(const Entity *me)
{
	return last_phase_frames >= 10 && me && me->physics.vel.length() < 0.05f;
}

int save_load_older_save_die()
{
	const int ran = gamestate_process();
	last_frames++;
	last_phase_frames++;
	if (ran == GS_LOAD_LEVEL)
		last_loading_seen = true;
	if (!last_taps.empty()) {
		push_tap(last_taps.front());
		last_taps.pop_front();
		return ran;
	}
	if (last_frames > 20000 || last_phase_frames > 2000) {
		e2e::close_trace_and_quit(&last_trace);
		return ran;
	}
	const Entity *me = e2e::local_body();
	const bool playing = ran == GS_IN_GAME && me;
	switch (last_phase) {
	case 0:
		// The older save: a quick save where the level starts.
		if (playing && last_phase_frames > 30) {
			last_note("older");
			last_next({SDL_SCANCODE_F6});
		}
		break;
	case 1:
	case 10:
		if (playing && last_phase_frames > 10) {
			push_key(SDL_SCANCODE_W, true);
			last_next();
		}
		break;
	case 2:
	case 11:
		if (me && me->pos.z > (last_phase == 2 ? FIRST_SAVE_Z : SECOND_SAVE_Z)) {
			push_key(SDL_SCANCODE_W, false);
			last_next();
		}
		break;
	case 3:
	case 12:
		if (last_settled(me)) {
			last_note(last_phase == 3 ? "first" : "second");
			last_next({SDL_SCANCODE_ESCAPE});
		}
		break;
	case 4:
	case 13:
		if (last_menu_open(ran))
			last_next({SDL_SCANCODE_S});
		break;
	case 5:
	case 14:
		if (ran == GS_SAVE_GAME && menu_savegame_slide_in_done() && last_phase_frames > 5) {
			last_type_name(last_phase == 5 ? "first" : "second");
			last_next();
		}
		break;
	case 6:
	case 15:
		// The saved notice closed, back to the menu and on with the game.
		if (popup_is_active() && last_phase_frames > 2)
			last_next({SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE});
		break;
	case 7:
	case 16:
		if (last_menu_open(ran))
			last_next({SDL_SCANCODE_ESCAPE});
		break;
	case 8:
		if (playing && last_phase_frames > 5)
			last_next({last_load_older == LoadOlder::QuickLoadKey ? SDL_SCANCODE_F9 : SDL_SCANCODE_ESCAPE});
		break;
	case 9:
		// On the Load screen, Down until the quick save is picked, then Enter.
		if (last_load_older == LoadOlder::LoadScreen && last_menu_open(ran) && !last_load_asked) {
			last_load_asked = true;
			last_taps.push_back(SDL_SCANCODE_L);
		} else if (ran == GS_LOAD_GAME && menu_loadgame_slide_in_done() && last_phase_frames > 5) {
			const SaveListEntry *e = menu_loadgame_view().selected_entry();
			last_taps.push_back(e && !strcmp(e->name, "quicksav.svl") ? SDL_SCANCODE_RETURN : SDL_SCANCODE_DOWN);
		} else if (playing && last_loading_seen && last_phase_frames > 30) {
			last_note("older loaded");
			// Straight on to the second walk.
			last_phase = 10;
			last_phase_frames = 0;
		}
		break;
	case 17:
		if (playing && last_phase_frames > 5) {
			console_execute("kill");
			last_next();
		}
		break;
	case 18:
		// The death popup: its third button is Load Last Save.
		if (popup_is_active() && last_phase_frames > 3) {
			if (popup_selection() == 2) {
				if (last_trace)
					fprintf(last_trace, "offered %d\n", popup_button_enabled(2) ? 1 : 0);
				last_next({SDL_SCANCODE_RETURN});
			} else if (last_phase_frames % 3 == 0) {
				last_taps.push_back(SDL_SCANCODE_DOWN);
			}
		}
		break;
	case 19:
		if (playing && last_loading_seen && last_phase_frames > 30) {
			last_note("came back");
			e2e::close_trace_and_quit(&last_trace);
		}
		break;
	default: break;
	}
	return ran;
}

TEST(LoadLastSave, BringsBackTheSaveWrittenAfterAnOlderSaveWasLoaded)
{
	const struct {
		LoadOlder how;
		const char *name;
	} rows[] = {
		{LoadOlder::QuickLoadKey, "quick-load key"},
		{LoadOlder::LoadScreen, "Load screen"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		last_load_older = row.how;
		TempDir folder;
		e2e::small_screen(folder);
		ASSERT_TRUE(e2e::play_to_end(folder, save_load_older_save_die, {"-level", "demo01"}, 240000,
					     [] { last_trace = e2e::open_trace("last_save.txt"); }));
		const std::string text = folder.read("last_save.txt");
		std::map<std::string, Vector3> at;
		std::istringstream in(text);
		std::string line;
		while (std::getline(in, line)) {
			Vector3 p;
			char what[32];
			if (sscanf(line.c_str(), "%31[a-z ] %f %f %f", what, &p.x, &p.y, &p.z) == 4)
				at[std::string(what, strlen(what) - 1)] = p;
		}
		for (const char *what : {"older", "first", "older loaded", "second", "came back"})
			ASSERT_EQ(at.count(what), 1u) << what << "\n" << text;
		EXPECT_NE(text.find("offered 1"), std::string::npos) << text;
		// The three saves stand apart, and the quick save did come back.
		EXPECT_GT(vec_dist(at["first"], at["older"]), 1.0f);
		EXPECT_GT(vec_dist(at["second"], at["first"]), 1.0f);
		EXPECT_LT(vec_dist(at["older loaded"], at["older"]), 0.05f);
		EXPECT_LT(vec_dist(at["came back"], at["second"]), 0.05f)
			<< "came back " << at["came back"].z << ", second save " << at["second"].z << ", first save "
			<< at["first"].z << ", quick save " << at["older"].z;
	}
}

} // namespace
