#pragma once
// Game disc lookup.
//
// Some of the game's data may stay on its discs rather than in the game
// folder: the movies and the streamed music. There are no drive letters here:
// the places searched for a disc are the folder that the settings value
// "Game Disc Folder" names (a copy of a disc, for example; normally there is
// none), then the mounted volumes that may hold a disc (optical discs, and
// local removable media under the usual mount folders; plat_volumes.h), in
// the order of the system's mount table. A place holds disc 1 when its root
// has "Bramblecort.ico" and disc 2 when it has "music.kpp" (names matched
// without regard to case). The root of the disc found becomes the file
// system's disc root, which lookups fall back to.
//
// The game runs with or without a disc. When a movie or the music is found
// but cannot be opened, the player is asked for the second disc, but only
// while the game uses discs (one was there at start-up, or one is in now);
// without a disc the file is simply not played.
#include <vector>

struct PlatVolume;

// The settings value (a text under the game's root key) naming a folder that
// is searched like a disc, before the mounted volumes.
constexpr const char *GAME_DISC_FOLDER_SETTING = "Game Disc Folder";

// game_find_cd's answers when no disc is found.
constexpr int GAME_CD_NO_PLACE = -1;  // nothing to search: no volume mounted, no folder named
constexpr int GAME_CD_NOT_FOUND = -3; // places to search, but none holds the wanted disc

// Localised text of the insert-disc prompt.
constexpr int GAME_CD_PROMPT_TEXT = 647;

// Looks for a game disc: label "BC_1" wants disc 1, "BC_2" disc 2 (case
// ignored), null either. Answers the index of the first place that holds the
// wanted disc in the list of places this search looked at (kept for
// game_set_cd_path until the next search), or GAME_CD_NO_PLACE /
// GAME_CD_NOT_FOUND.
int game_find_cd(const char *label);
// Makes the root of place `index` of the last search the disc root, here and
// in the file system; 1. A negative index (or one the last search did not
// list) empties the disc root text; 0.
int game_set_cd_path(int index);
// The disc root: the place's folder with a final '/', or empty.
const char *game_cd_root();
// Start-up: game_set_cd_path(game_find_cd(null)), remembering whether a disc
// was there, and the movie player is told to ask for the second disc through
// cd_wait_for_disc2. 1 when a disc was found, 0 when not.
int game_init_cd();
// Called when a music or movie file cannot be opened. When the second disc
// is in, or the game uses discs and the player inserts it at the prompt (the
// screen black, the localised text 647 in the middle, Esc or closing the
// window ends the program with code 1), its root becomes the disc root,
// "music.kpp" is added as a pack, and the answer is true: the caller tries
// once more. False at once when there is no disc to wait for (no disc at
// start-up and none now) or no window to ask in: the caller plays nothing.
bool cd_wait_for_disc2();

// What the lookup and the prompt use, replaceable for tests. Null members
// keep the real ones.
struct GameDiscHooks {
	void (*list_volumes)(std::vector<PlatVolume> &out); // the mounted volumes to search
	bool (*read_folder_setting)(char *out, int size);   // the settings folder; false when none
	bool (*can_prompt)();                               // there is a window to ask in
	void (*draw_prompt)(const char *text);              // one frame of the prompt, flipped
	int (*inkey)();                                     // the next queued key code
	bool (*quit_requested)();                           // the window was asked to close
	void (*sleep_ms)(int ms);                           // waits, reading the window's messages
};
// Installs hooks (null: every real one back) and forgets whether a disc was
// there at start-up.
void game_disc_set_hooks(const GameDiscHooks *hooks);
