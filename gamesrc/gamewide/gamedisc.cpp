/*
 * Searches a settings folder and the mounted volumes for a disc's marker file and makes the place
 * found the disc root. A search leaves its list of places in shared state, and its answer is an
 * index into that list, so the root must be set before another search replaces it. Start-up does
 * both steps and registers the wait function, which repeats the search while it shows a prompt.
 * System access for the search and the prompt goes mostly through a table of replaceable hooks.
 */
#include "gamesrc/gamewide/gamedisc.h"

#include <cstring>
#include <string>

#include "gamesrc/bc/localize.h"
#include "ksdk/bink_player/bink_player.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/os/os.h"
#include "ksdk/os/registry.h"
#include "platform/plat_exit.h"
#include "platform/plat_fs.h"
#include "platform/plat_volumes.h"
#include "ksdk/os/kstring.h"

namespace {

constexpr const char *DISC1_MARKER = "Bramblecort.ico";
constexpr const char *DISC2_MARKER = "music.kpp";

bool read_folder_setting(char *out, int size)
{
	// A setting that exists but is empty counts as none.
	return reg_read_string_buf(nullptr, GAME_DISC_FOLDER_SETTING, out, (size_t)size) == 0 && out[0];
}

bool window_exists()
{
	return os_get_hwnd() != nullptr;
}

void draw_prompt_on_screen(const char *text)
{
	gr_reset_clip();
	gr_set_color(0, 0, 0, 255);
	gr_clear();
	// Without text or a default font the prompt is just a black screen.
	if (text && font_default() >= 0) {
		gr_set_color(255, 255, 255, 255);
		font_draw_string(FONT_CENTER_X, gr_screen_height() / 2, text, font_default(), gr_mode_text);
	}
	gr_flip();
}

// The initialisers are positional and must keep the member order of GameDiscHooks.
const GameDiscHooks real_hooks = {
	plat_list_media_volumes, read_folder_setting, window_exists, draw_prompt_on_screen,
	key_inkey, os_quit_requested, os_sleep,
};

GameDiscHooks hooks = real_hooks;

// The places the last search looked at.
std::vector<std::string> places;
std::string disc_root;
bool disc_at_start = false;

bool has_file(const std::string &folder, const char *name)
{
	return plat_fs_is_file((folder + "/" + name).c_str());
}

} // namespace

void game_disc_set_hooks(const GameDiscHooks *h)
{
	// Starting from the real hooks drops whatever an earlier call installed, so replacements do
	// not add up.
	hooks = real_hooks;
	if (h) {
		if (h->list_volumes)
			hooks.list_volumes = h->list_volumes;
		if (h->read_folder_setting)
			hooks.read_folder_setting = h->read_folder_setting;
		if (h->can_prompt)
			hooks.can_prompt = h->can_prompt;
		if (h->draw_prompt)
			hooks.draw_prompt = h->draw_prompt;
		if (h->inkey)
			hooks.inkey = h->inkey;
		if (h->quit_requested)
			hooks.quit_requested = h->quit_requested;
		if (h->sleep_ms)
			hooks.sleep_ms = h->sleep_ms;
	}
	disc_at_start = false;
}

int game_find_cd(const char *label)
{
	// A label that is neither name wants no disc, so the search then ends with one of the negative
	// answers.
	bool want1 = !label || cstr_compare_nocase(label, "BC_1") == 0;
	bool want2 = !label || cstr_compare_nocase(label, "BC_2") == 0;

	places.clear();
	char folder[REG_TEXT_BUF] = "";
	// The folder goes in first, so it wins over a volume that holds the same disc.
	if (hooks.read_folder_setting(folder, sizeof folder) && plat_fs_is_dir(folder))
		places.emplace_back(folder);
	std::vector<PlatVolume> volumes;
	hooks.list_volumes(volumes);
	for (const PlatVolume &v : volumes)
		places.push_back(v.mount_point);

	for (size_t i = 0; i < places.size(); i++) {
		if ((want1 && has_file(places[i], DISC1_MARKER)) || (want2 && has_file(places[i], DISC2_MARKER)))
			return (int)i;
	}
	return places.empty() ? GAME_CD_NO_PLACE : GAME_CD_NOT_FOUND;
}

int game_set_cd_path(int index)
{
	if (index < 0 || (size_t)index >= places.size()) {
		// Only the text here is emptied; file_set_cd_root is not called on this path.
		disc_root.clear();
		return 0;
	}
	disc_root = places[(size_t)index];
	// Ends the root with exactly one added slash where it lacks one: "/media/disc" becomes
	// "/media/disc/", while "/" stays as it is.
	if (disc_root.empty() || disc_root.back() != '/')
		disc_root += '/';
	file_set_cd_root(disc_root.c_str());
	return 1;
}

const char *game_cd_root()
{
	return disc_root.c_str();
}

int game_init_cd()
{
	int found = game_set_cd_path(game_find_cd(nullptr));
	disc_at_start = found != 0;
	movie_set_disc_wait(cd_wait_for_disc2);
	return found;
}

bool cd_wait_for_disc2()
{
	int d = game_find_cd("BC_2");
	if (d < 0) {
		// Without a game disc there is nothing to ask for: the file is simply
		// not there.
		if (!disc_at_start && game_find_cd(nullptr) < 0)
			return false;
		if (!hooks.can_prompt())
			return false;
		const char *text = *xstr_get(nullptr, GAME_CD_PROMPT_TEXT);
		if (!text)
			text = "";
		for (;;) {
			hooks.draw_prompt(text);
			// Esc with any modifier held, or closing the window, leaves.
			int key = hooks.inkey();
			// The low byte holds the key without its modifier bits.
			if ((key & 0xFF) == KEY_ESC || hooks.quit_requested())
				plat_exit(1);
			hooks.sleep_ms(300);
			// This search also rebuilds the list of places, so the index used below belongs to the
			// current list even after the search for either disc above.
			d = game_find_cd("BC_2");
			if (d >= 0)
				break;
		}
	}
	game_set_cd_path(d);
	// The pack is named without a folder, so the disc root is set before it is added.
	packfile_add(DISC2_MARKER, nullptr);
	return true;
}
