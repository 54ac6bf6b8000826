/*
 * Reads the persona table and runs one radio message at a time from it. hud_persona_message_play
 * fills the persona's slot, sets the timers and makes it the shown one; hud_persona_update then
 * starts the voice and the closing beep. hud_persona_draw moves the fade, decides when the message
 * is over and finally clears the shown index, so a message ends only if drawing goes on. The
 * index, the fade and two of the timers are shared by the whole file, so a new message takes over
 * the box from the one before.
 */
#include "gamesrc/hud/hud_persona.h"

#include <cmath>
#include <cstring>

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/interface/message_log.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/gr/grmode.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"
#include "ksdk/os/timer.h"
#include "ksdk/parse/parse.h"
#include "platform/plat_exit.h"

HudPersona hud_personas[MAX_HUD_PERSONAS];
int hud_persona_count = 0;

namespace {

int shown = -1;
Timestamp voice_start_timer;
Timestamp close_beep_timer;
// Stays within 0..1, which keeps the alphas scaled by it in range.
float fade = 0.0f;
float fade_target = 0.0f;

int game_play(int sound, float volume)
{
	return snd_play(sound, 0, 0.0f, volume);
}
const HudPersonaSound game_sound = {game_play, snd_stop, snd_is_playing, snd_get_duration};
const HudPersonaSound *sound = &game_sound;

// The speakers' names as the message log shows them, kept while the table is.
const char *speaker_names[MAX_HUD_PERSONAS] = {};

const char *shown_name(const HudPersona &p)
{
	return p.display_name.is_empty() ? p.name.c_str() : p.display_name.c_str();
}

// The pointers lead into the Strings of hud_personas, so they are handed out again after each read
// and withdrawn when the table is emptied. Unused slots are null.
void publish_speakers()
{
	for (int i = 0; i < MAX_HUD_PERSONAS; i++)
		speaker_names[i] = i < hud_persona_count ? shown_name(hud_personas[i]) : nullptr;
	menu_msglog_set_speakers(hud_persona_count > 0 ? speaker_names : nullptr, hud_persona_count);
}

bool training_level()
{
	return level_is_training(level_globals.level_filename.c_str());
}

Color faded(Color c)
{
	c.a = (uint8_t)(int)((float)c.a * fade);
	return c;
}

} // namespace

void hud_personas_free()
{
	for (HudPersona &p : hud_personas)
		p = HudPersona{};
	hud_persona_count = 0;
	shown = -1;
	menu_msglog_set_speakers(nullptr, 0);
}

void hud_personas_read(TableParser &tp)
{
	hud_personas_free();
	parse_required_string(tp, "#Personas");
	// The count is tested first, so after a tenth entry the loop stops without consuming "#End".
	while (hud_persona_count < MAX_HUD_PERSONAS && !parse_optional_string(tp, "#End")) {
		HudPersona &p = hud_personas[hud_persona_count];
		parse_required_string(tp, "$Name:");
		parse_read_string(tp, &p.name, '"', '"');
		if (parse_optional_string(tp, "$Display Name:"))
			parse_read_string(tp, &p.display_name, '"', '"');
		parse_required_string(tp, "$Image:");
		parse_read_string(tp, &p.image, '"', '"');
		hud_persona_count++;
	}
	publish_speakers();
}

void hud_personas_load()
{
	TableParser tp;
	if (parse_open(tp, "hud_personas.tbl", PATH_TYPE_SEARCH_ALL) != 0)
		console_fatal_error("hud_persona", __LINE__, "Unable to open hud_personas.tbl");
	hud_personas_read(tp);
	parse_close(tp);
	// The table may be loaded again, but the exit handler is registered once.
	static bool exit_registered = false;
	if (!exit_registered) {
		exit_registered = true;
		plat_atexit(hud_personas_free);
	}
}

void hud_persona_set_sound(const HudPersonaSound *s)
{
	// The pointer itself is kept, so the caller's struct has to outlive its use here.
	sound = s ? s : &game_sound;
}

void hud_persona_reset()
{
	shown = -1;
	fade = 0.0f;
	fade_target = 0.0f;
	voice_start_timer.invalidate();
	close_beep_timer.invalidate();
}

int hud_persona_shown()
{
	return shown;
}
float hud_persona_fade()
{
	return fade;
}
float hud_persona_fade_target()
{
	return fade_target;
}

bool hud_persona_message_play(const char *text, int persona, int voice)
{
	// Level data names the persona: anything outside the table is no persona.
	if (persona < 0 || persona >= hud_persona_count) {
		hud_msg_add("Asked to play message an undefined persona type", nullptr, 0, 0);
		return false;
	}
	if (!text)
		text = "";
	// Logged before the switch is looked at, so a message the player has turned off still reaches
	// the log.
	hud_msglog_add(text, persona);
	if (player_local && !player_local->persona_shown && !training_level())
		return false;
	HudPersona &p = hud_personas[persona];
	// Cuts off this persona's earlier voice; otherwise it would run on under the new one with its
	// handle lost.
	if (p.voice_handle != -1 && sound->is_playing(p.voice_handle))
		sound->stop(p.voice_handle);
	p.voice_handle = -1;
	sound->play(HUD_PERSONA_BEEP_OPEN, 1.0f);
	voice_start_timer.set(HUD_PERSONA_VOICE_DELAY_MS);
	float seconds = voice >= 0 ? sound->duration(voice) : 0.0f;
	// Written as a negation so that NaN becomes 0 too. The cap of an hour below keeps the
	// milliseconds well inside an int.
	if (!(seconds > 0.0f))
		seconds = 0.0f;
	if (seconds > 3600.0f)
		seconds = 3600.0f;
	const int voice_ms = (int)(seconds * 1000.0f + 0.5f);
	// Counted from now, not from the end of the voice. A voice of 5200 ms starts at 350 and ends
	// at 5550, and the beep is due at 5600; the box is held until 7200.
	close_beep_timer.set(voice_ms + HUD_PERSONA_CLOSE_AFTER_VOICE_MS);
	strncpy(p.text, text, HUD_PERSONA_TEXT - 1);
	// strncpy writes no terminator when the text fills the space it was given.
	p.text[HUD_PERSONA_TEXT - 1] = 0;
	p.voice = voice;
	// Loaded at the first message that needs it and then kept; a failed load is tried again at the
	// next.
	if (p.portrait < 0 && !p.image.is_empty())
		p.portrait = bm_load(p.image.c_str(), -1, 1);
	const int long_voice = voice_ms + HUD_PERSONA_DISPLAY_AFTER_VOICE_MS;
	p.message_timer.set(long_voice > HUD_PERSONA_DISPLAY_MS ? long_voice : HUD_PERSONA_DISPLAY_MS);
	shown = persona;
	fade_target = 1.0f;
	return true;
}

void hud_persona_update()
{
	if (shown < 0)
		return;
	HudPersona &p = hud_personas[shown];
	if (voice_start_timer.elapsed()) {
		// Cleared so that the voice starts once per message.
		voice_start_timer.invalidate();
		p.voice_handle = p.voice >= 0 ? sound->play(p.voice, 0.9f) : -1;
	}
	if (close_beep_timer.elapsed()) {
		close_beep_timer.invalidate();
		sound->play(HUD_PERSONA_BEEP_CLOSE, 1.0f);
	}
}

void hud_persona_draw(Player *player)
{
	// Opening is immediate, closing gradual: a frame of 0.03 s takes off 0.04. This runs ahead of
	// the checks below, so a fade under way goes on even when the box cannot be drawn.
	if (fade > fade_target) {
		fade -= HUD_PERSONA_FADE_RATE * frame_time;
		if (fade < fade_target)
			fade = fade_target;
	} else {
		fade = fade_target;
	}
	if (fade <= 0.0f || shown < 0) {
		shown = -1;
		return;
	}
	const int state = gamestate_current();
	if ((state != GS_IN_GAME && state != GS_SPLITSCREEN_GAME) || !player)
		return;
	Entity *entity = entity_from_handle(player->entity_handle);
	if (!entity)
		return;
	HudPersona &p = hud_personas[shown];
	int e = 0;
	if (entity_in_vehicle(entity))
		if (Entity *v = entity_from_handle(entity->host_handle))
			if (entity_is_vehicle(v))
				e = hud_points[36].y;
	// The side lines and the text hang from point 30, but the backdrop, lower line and name use
	// fixed heights plus e. They fit together when the point's y is 10: sides from 10, 106 tall,
	// end at 116, as does the lower line (114 + 2).
	const int top = hud_points[30].y + e;
	// Both conditions are needed: the timer covers the delay before the voice has a handle, and
	// the handle covers a voice that outlasts the timer.
	if (p.message_timer.elapsed() && !(p.voice_handle != -1 && sound->is_playing(p.voice_handle)))
		fade_target = 0.0f;
	const int w = gr_clip_width();
	gr_set_color_ptr(faded(hud_colors[HUD_COLOR_MSG_BG]));
	// The backdrop shrinks upwards as it fades, to 42 pixels at half fade.
	gr_rect(158, e + 11, 70, (int)(fade * 85.0f), gr_mode_flat_blend);
	gr_set_color(255, 255, 255, (int)(fade * 77.0f));
	gr_rect(157, top, 2, 106, gr_mode_flat_blend);
	gr_rect(w - 158, top, 2, 106, gr_mode_flat_blend);
	gr_rect(159, top, w - 317, 2, gr_mode_flat_blend);
	gr_rect(159, e + 114, w - 317, 2, gr_mode_flat_blend);
	gr_set_color(0, 0, 0, (int)(fade * 128.0f));
	gr_rect(159, top + 2, w - 317, 102, gr_mode_flat_blend);

	gr_set_color_ptr(faded(hud_colors[HUD_COLOR_MSG]));
	const char *name = shown_name(p);
	int name_w = 0, name_h = 0;
	font_get_string_size(&name_w, &name_h, name, -1, -1);
	// 193 is the middle of the backdrop, 158 + 70 / 2.
	font_draw_string(193 - name_w / 2, e + 82, name, -1, gr_mode_text);

	gr_set_color_ptr(faded(hud_colors[HUD_COLOR_DEFAULT]));
	constexpr int MAX_LINES = 8;
	int lengths[MAX_LINES];
	const char *starts[MAX_LINES];
	const int lines = font_wrap_text(lengths, starts, p.text, hud_points[33].x, MAX_LINES, 0, -1);
	const int height = font_get_height(-1);
	for (int i = 0; i < lines && i < MAX_LINES; i++) {
		char line[HUD_PERSONA_TEXT];
		int n = lengths[i] < 0 ? 0 : lengths[i];
		if (n > HUD_PERSONA_TEXT - 1)
			n = HUD_PERSONA_TEXT - 1;
		// Wrapped lines are given as a start and a length, so each is copied out and terminated
		// before drawing.
		memcpy(line, starts[i], (size_t)n);
		line[n] = 0;
		font_draw_string(235, top + 6 + i * height, line, -1, gr_mode_text);
	}
	if (p.portrait >= 0)
		gr_bitmap(p.portrait, 161, top + 4, GR_MODE_PORTRAIT);
}
