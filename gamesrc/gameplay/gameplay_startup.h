#pragma once
// State 1, the first state on the stack: its frame runs once, in the first
// frame of the main loop, and does everything that needs the engine already
// up: the logo movie, the legal screen, the reading of every game table and
// the start-up of every game subsystem in a fixed order, then the choice of the
// first real state (the dedicated server's first level, the main menu, or a
// new game on the level named by -level).
//
// The order of the chain matters: later readers look up names that earlier
// readers defined (weapons need ammunition types and effects, entities need
// weapons and personas, items need entity classes), and the multiplayer and
// menu inits need fonts, sounds and the HUD. Every step is reported through
// gameplay_trace by its name before it runs.

struct KMesh;
class LabelGadget;

// How long the legal screen stays up at least (a key ends the wait sooner).
constexpr int STARTUP_LEGAL_SCREEN_MS = 3000;
// The wait's sleep between looks at the clock and the keys.
constexpr int STARTUP_WAIT_STEP_MS = 50;

// timer_get(1000) just before the legal screen was drawn.
extern int startup_legal_start_ms;
// The label drawn over the darkened screen before a level load (null on a
// dedicated server, or when it could not be made).
extern LabelGadget game_loading_label;
// Meshes shared by the weapon, player, clutter and entity code.
extern KMesh *rail_rifle_glow_mesh;
extern KMesh *riot_shield_break_mesh;
extern KMesh *silencer_mesh;

// The frame of state 1.
void game_startup_frame();
// The character system and the interface toolkit.
void game_startup_timer();
// Reads "players.cfg" into the local player, then starts the queued level or
// requests the main menu.
void game_first_state();
// Loads the meshes the weapons need; registers game_free_weapon_effects.
void game_init_weapon_effects();
// Exit handler: frees the rail-rifle glow and riot-shield break meshes.
void game_free_weapon_effects();
