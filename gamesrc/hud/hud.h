#pragma once
// The in-game HUD over a local player's view: its table "hud.tbl" (eight
// colours and a hand-placed table of 48 points per screen width), its fonts,
// the order its elements are drawn in, the level countdown, the queue of
// short status messages and the message log kept in the save header.
//
// The HUD is laid out in screen pixels, never scaled: every element is drawn at
// its point of the active table. Nothing of it runs on a dedicated server.
#include <cstddef>
#include <cstdint>

#include "ksdk/gr/grmode.h"

struct Player;
class TableParser;

// Render-mode words of HUD images: tinted by the current colour and
// alpha-blended (ammunition images, reticle), and plain blended pictures
// (persona portraits, the bomb-defuse panel).
inline constexpr GrMode GR_MODE_HUD = gr_mode_bitmap_tinted;
inline constexpr GrMode GR_MODE_PORTRAIT = gr_mode_bitmap;

// ---- hud.tbl ----

constexpr int HUD_POINTS = 48;
constexpr int HUD_RESOLUTIONS = 4;
constexpr int HUD_COLORS = 8;

struct HudPoint {
	int x, y;
};

// Colours in the table's order.
enum HudColor {
	HUD_COLOR_DEFAULT = 0, // HUD messages, persona text and portrait
	HUD_COLOR_MSG,         // persona display name
	HUD_COLOR_MSG_BG,      // persona box backdrop
	HUD_COLOR_FULL,        // health and clip numbers, full end of the power bar
	HUD_COLOR_MID,         // envirosuit and reserve numbers, middle of the power bar
	HUD_COLOR_LOW,         // empty end of the power bar
	HUD_COLOR_COUNTDOWN,   // level countdown readout
	HUD_COLOR_BODY_MSG,    // the carried-body message
};
// The keys, in the order the table must give them.
extern const char *const hud_color_keys[HUD_COLORS];
extern Color hud_colors[HUD_COLORS];
// The ammunition backdrop: white, whose alpha is the base alpha of the ammunition bar images.
inline constexpr Color hud_ammo_backdrop_color = Color(255, 255, 255, 70);

// Point indices the frame itself uses.
constexpr int HUD_POINT_MESSAGE = 37;   // x: wrap width, y: top of the first line
constexpr int HUD_POINT_COUNTDOWN = 39; // top left of the countdown readout

// The screen widths of the table's sections ("#640x480" ...), and each section's points.
extern const int hud_resolution_widths[HUD_RESOLUTIONS];
extern HudPoint hud_point_tables[HUD_RESOLUTIONS][HUD_POINTS];
// The table the HUD draws with.
extern HudPoint hud_points[HUD_POINTS];

// Reads the colours and the four sections from an opened "hud.tbl". A missing
// key or a malformed value is the parser's fatal error. In a section an index
// of 48 or more, or below 0, ends the section; points a section does not list
// stay (0, 0).
void hud_read_table(TableParser &tp);
// Makes the table of that screen width active: 640, 800, 1024 or 1280, else
// the largest of them not above it (640 below 640).
void hud_load_resolution_points(int screen_width);

// The fonts of the numbers (-1 when missing); a third HUD font is loaded with
// them and used by nothing.
extern int hud_font_big;
extern int hud_font_small;
extern int hud_font_test;
// The screen size when the HUD was started.
extern int hud_screen_width;
extern int hud_screen_height;

// ---- entry points ----

// Start-up: reads "hud.tbl" (fatal when missing) and activates the table of
// the screen width, loads the fonts and the elements' data.
void hud_init();
// Every level start: empties the message queue and resets the elements.
void hud_level_init();
void hud_level_shutdown();
void hud_draw_reticle(Player *player);
// The player's HUD over the 3D view, once per rendered frame.
void hud_render(Player *player);
// Every simulated frame for each local player: the message queue and the
// elements' timers.
void hud_player_update(Player *player);

// The elements hud_render draws, each behind a hook so that the frame's order
// and conditions hold whatever each element does.
struct HudElements {
	void (*ammo)(Player *player);
	void (*message)();
	void (*persona)(Player *player);
	// Health, envirosuit, damage directions, vehicle health and the carried body.
	void (*health)(Player *player);
	// The multiplayer HUD: full = the scoreboard, else the compact display.
	void (*multi)(Player *player, bool full);
	// True while the scoreboard replaces the HUD.
	bool (*scoreboard_shown)();
	void (*indicators)(Player *player);
	void (*countdown)();
	// Start-up, level start and per-frame steps of the elements.
	void (*init)();
	void (*level_init)();
	void (*update)(Player *player);
};
// The elements in use; null puts the game's own back.
void hud_set_elements(const HudElements *elements);
const HudElements &hud_elements();

// A gauge at a point of the table: the full image's part left of the fill
// fraction (0..1, clamped), then the empty image's part right of it, each in
// its own place, white, in the HUD images' mode. (Kept for displays that fill.)
void hud_draw_gauge(int full_bitmap, int empty_bitmap, float fraction, int point);

// The level countdown readout "MM:SS.s" (nothing while the countdown is 0 or less).
void hud_draw_countdown();
// The readout's text of a countdown in seconds.
void hud_format_countdown(float seconds, char *out, size_t out_size);

// ---- messages ----

constexpr int HUD_MSG_QUEUE = 8;
constexpr int HUD_MSG_TEXT = 256;
constexpr int HUD_MSG_DEFAULT_MS = 4000;
// How long each older message of a burst is shown at most.
constexpr int HUD_MSG_BURST_MS = 200;
constexpr int HUD_MSG_LINES = 4;

struct HudMessage {
	char text[HUD_MSG_TEXT]; // tokens expanded
	Color color;
	int duration; // ms
};

// Queues a message: colour null for the HUD's default colour, a duration of 0
// or less for 4000 ms; option is not read. Nothing for a null or empty text or
// a full queue. A text of 256 characters or more becomes "String length
// exceeded!"; a name between two '$' becomes the keys bound to that control.
void hud_msg_add(const char *text, const Color *colour, int duration_ms, int option);
// Empties the queue.
void hud_msg_reset();
// Removes the shown message when its time is up and shows the next.
void hud_msg_update();
// The shown message, centred, wrapped to at most four lines.
void hud_msg_draw();
// The message on screen (null when none), the number queued.
const HudMessage *hud_msg_shown();
int hud_msg_count();
// The keys bound to the control a token names ("USE", "FIRE" ...) for the
// local player; empty for a name not in the token table.
void hud_token_expand(const char *name, char *out, size_t out_size);

// ---- the message log ----

constexpr int HUD_MSGLOG_ENTRIES = 80;
constexpr int HUD_MSGLOG_TEXT = 260;
constexpr int HUD_MSGLOG_LINES = 6;
constexpr int HUD_MSGLOG_MAX_INPUT = 250;

// A log record as the save header keeps it (264 bytes, little-endian).
#pragma pack(push, 1)
struct MsgLogEntry {
	char text[HUD_MSGLOG_TEXT]; // the message quoted and wrapped, each line ending in '\n'
	int16_t persona;            // the persona that spoke it
	int16_t height;             // pixels: the default font's line height x (lines + 1)
};
#pragma pack(pop)
static_assert(sizeof(MsgLogEntry) == 264);

// Appends a persona message to the log (nothing for 250 characters or more).
void hud_msglog_add(const char *text, int persona);
// Entry i (0..79) of the log as stored.
MsgLogEntry hud_msglog_entry(int i);

// Loads a HUD bitmap by its name with "_0" before the last '.' (at the end
// without one; weapon icons and reticles) and makes it resident; -1 for a
// null name or a missing file.
int hud_load_bitmap_0(const char *name);

// The use-key indicators (their table and drawing: hud_use.h).
void hud_use_indicator_set_timeout(int handle, int timeout_ms);
void hud_use_indicator_remove(int handle);
