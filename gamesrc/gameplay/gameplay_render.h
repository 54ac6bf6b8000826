#pragma once
// The picture of the game: the pass that renders views into textures before
// the main view (first-person hands, monitor screens, the scope view), and the
// main view of one local player. The order of the layers in game_render is the
// contract with everything that draws: the level and its objects first, then
// the overlays of the player's view, the HUD, the death overlay and popup, the
// pause label, the screen flash and the fade on top. Each layer is reported
// through gameplay_trace by its name before it is drawn.
#include "ksdk/math/timestamp.h"

struct Player;

// Render flag: the scope view.
constexpr int GAME_RENDER_SCOPE = 2;

// The far clip distance used when neither fog nor liquid sets one. An in-level
// cutscene shortens it while it runs.
constexpr float GAMEPLAY_VIEW_FAR_CLIP_DEFAULT = 275.0f;
extern float gameplay_view_far_clip;
// The player being rendered, set for the duration of game_render (null otherwise).
extern Player *gameplay_render_player;
// Started when the local player's entity dies: the red flash over the view
// (750 ms) and, in single player, the wait before the death popup (1500 ms).
constexpr int GAMEPLAY_DEATH_FLASH_MS = 750;
constexpr int GAMEPLAY_DEATH_POPUP_MS = 1500;
extern Timestamp gameplay_death_flash_timer;
extern Timestamp gameplay_death_popup_timer;
// The underwater loop that plays while the camera is in liquid (-1 none).
extern int gameplay_underwater_sound;

// The render-to-texture pass for every local player.
void gameplay_prerender();
// The main view of one local player.
void game_render(Player *player, int flags);
// Stops the underwater loop sound when it plays.
void gameplay_stop_underwater_loop();

// Fog switches for drawing parts of the scene with other fog; both act only
// when the level has fog. push(true): fog off and the view far clip; push(false):
// the fog and far clip the view had before push(true); pop(false): the level's
// fog again; pop(true): the fog and the far clip pushed out to twice the
// level's fog distance.
void gameplay_fog_push(bool off);
void gameplay_fog_pop(bool doubled);

// Forgets the overlay bitmaps (the next use loads them again) and puts the
// frame-wide values back to their start values.
void gameplay_render_reset();
