#pragma once
// In-game view rendering. (Least form until it lands: nothing is drawn.)

struct Player;

// Render flag: the scope view.
constexpr int GAME_RENDER_SCOPE = 2;

// The render-to-texture pass for every local player.
void gameplay_prerender();
// The main view of one local player.
void game_render(Player *player, int flags);
// Stops the underwater loop sound when it plays.
void gameplay_stop_underwater_loop();
