#pragma once
// Radio messages from the story's characters: a scripted event names a persona
// of "hud_personas.tbl", a text and a voice. A box across the top of the HUD
// shows the persona's portrait, name and the wrapped text; an opening beep,
// the voice (350 ms later) and a closing beep play; once the display time is
// over and the voice has ended, the box fades out in 0.75 s. Every message also
// goes to the message log.
#include "ksdk/math/timestamp.h"
#include "ksdk/os/kstring.h"

class TableParser;
struct Player;

constexpr int MAX_HUD_PERSONAS = 10;
constexpr int HUD_PERSONA_TEXT = 256;
// The opening and closing radio beeps (game sounds).
constexpr int HUD_PERSONA_BEEP_OPEN = 3;
constexpr int HUD_PERSONA_BEEP_CLOSE = 4;
constexpr int HUD_PERSONA_VOICE_DELAY_MS = 350;
constexpr int HUD_PERSONA_CLOSE_AFTER_VOICE_MS = 400;
// The box stays at least this long, or the voice's length and 2 s more when
// that is longer.
constexpr int HUD_PERSONA_DISPLAY_MS = 6000;
constexpr int HUD_PERSONA_DISPLAY_AFTER_VOICE_MS = 2000;
// Fade per second of frame time (a full fade takes 0.75 s).
constexpr float HUD_PERSONA_FADE_RATE = 1.3333334f;

struct HudPersona {
	String name;
	String image;
	String display_name;
	// -1 until the persona first speaks (and for a missing file).
	int portrait = -1;
	// The voice now playing (-1 none) and the current message's voice sound.
	int voice_handle = -1;
	int voice = -1;
	char text[HUD_PERSONA_TEXT] = {};
	Timestamp message_timer;
};

extern HudPersona hud_personas[MAX_HUD_PERSONAS];
extern int hud_persona_count;

// Start-up: reads "hud_personas.tbl" (fatal when missing) and hands the
// display names to the message log screen.
void hud_personas_load();
// Reads an opened table: "#Personas", then entries until "#End" or the tenth.
void hud_personas_read(TableParser &tp);
// Empties every slot (exit, tests).
void hud_personas_free();
// Level start: nothing shown, no fade, both timers cleared.
void hud_persona_reset();
// Shows a message; false when nothing is shown (an unknown persona, or the
// player's persona messages switched off outside the training levels).
bool hud_persona_message_play(const char *text, int persona, int voice);
// Every frame: starts the voice and the closing beep when due.
void hud_persona_update();
// Draws the box over the player's view.
void hud_persona_draw(Player *player);

// The shown persona (-1 none), the fade and its target.
int hud_persona_shown();
float hud_persona_fade();
float hud_persona_fade_target();

// The sound calls the messages make, replaceable for tests (null: the game's).
struct HudPersonaSound {
	int (*play)(int sound, float volume);
	void (*stop)(int handle);
	bool (*is_playing)(int handle);
	// Seconds.
	float (*duration)(int sound);
};
void hud_persona_set_sound(const HudPersonaSound *sound);
