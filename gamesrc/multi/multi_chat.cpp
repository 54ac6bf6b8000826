/*
 * Carries chat lines from the entry line or the console to the other players and into the message
 * list. Keys collect in one shared entry string; Enter, like the console words, hands the text to
 * multi_chat_send_paced, which drops it inside the pace window and otherwise lets multi_chat_send
 * show and send it. On the server multi_handle_chat_line checks an arriving line, puts the real
 * sender's id on it and relays it to the players it is meant for. A team line is filtered by team
 * when the server sends it and again before a receiver shows it.
 */
#include "gamesrc/multi/multi_chat.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_ctf.h"
#include "gamesrc/multi/multi_hud.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/player/player.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/math/timestamp.h"
#include "ksdk/os/console_cmd.h"

namespace {

std::string entry;
int entry_mode = 0;
bool entry_open = false;
// Paces the lines given on this machine; lines arriving at a server are paced by sender_pace
// instead.
RealTimestamp pace_timer;
RealTimestamp cursor_timer;
bool cursor_on = true;
// The server's own pacing of each sender, by network id.
RealTimestamp sender_pace[256];

bool team_game()
{
	return multi_state.game_type == MULTI_GAME_CTF || multi_state.game_type == MULTI_GAME_TEAM_DEATHMATCH;
}

// Text from the network or the keyboard without control characters.
std::string clean(const char *text, size_t max)
{
	// Null gives an empty string. Dropped characters do not count towards max, and the unsigned
	// cast keeps bytes above 127, which as negative chars would fail the test against 32.
	std::string s;
	for (const char *p = text; p && *p && s.size() < max; p++)
		if ((unsigned char)*p >= 32 && *p != 127)
			s += *p;
	return s;
}

int build(uint8_t *buf, int cap, uint8_t id, uint8_t mode, const std::string &text)
{
	NetWriter out(buf, cap, MULTI_PACKET_CHAT_LINE);
	out.u8(id);
	out.u8(mode);
	out.text(text.c_str());
	return out.finish();
}

// To every player but the local one and skip; in team mode only to the team.
void send_to_players(const uint8_t *buf, int len, const Player *skip, int mode, int team)
{
	if (!len)
		return;
	for (Player *p : player_list_snapshot()) {
		// The local player is left out because its copy goes straight to the message list; skip is
		// the relayed line's sender, who showed it when sending.
		if (p == player_local || p == skip)
			continue;
		if (mode == 1 && p->team != team)
			continue;
		multi_send_reliable(p, buf, len, false);
	}
}

void show_line(const char *name, const char *text, int colour)
{
	multi_hud_add_message(text, colour, name);
}

} // namespace

void multi_chat_reset()
{
	entry.clear();
	entry_open = false;
	pace_timer.invalidate();
	// Network ids index this table, so a pace left over from the last game would hold back whoever
	// has that id in the next.
	for (RealTimestamp &t : sender_pace)
		t.invalidate();
}

void multi_chat_begin(int mode)
{
	// Reported for the controls' checks of which handler a binding reaches.
	gameplay_trace("multi_chat_begin");
	if (mode != 0 && mode != 1)
		return;
	if (!multi_is_active() || (mode == 1 && !team_game()))
		return;
	entry_mode = mode;
	entry_open = true;
	entry.clear();
}

bool multi_chat_is_active()
{
	// entry_open can stay set when a game ends, so it counts only together with a running game.
	return entry_open && multi_is_active();
}

void multi_chat_key_callback(int key)
{
	// Esc, Enter and Backspace are matched on the low byte alone, whatever the higher bits hold;
	// key_to_ascii below gets the whole key.
	const int plain = key & 0xFF;
	if (plain == KEY_ESC) {
		entry.clear();
		entry_open = false;
		return;
	}
	if (plain == KEY_ENTER) {
		if (!entry.empty())
			multi_chat_send_paced(entry.c_str(), entry_mode);
		key_flush();
		multi_play_sound(MULTI_SOUND_CHAT);
		entry.clear();
		entry_open = false;
		return;
	}
	if (plain == KEY_BACKSPACE) {
		if (!entry.empty())
			entry.pop_back();
		return;
	}
	const int c = key_to_ascii(key);
	if (c < 32 || c > 126)
		return;
	if ((int)entry.size() >= MULTI_CHAT_MAX) {
		multi_play_sound(MULTI_SOUND_REFUSED);
		return;
	}
	entry += (char)c;
}

void multi_chat_draw()
{
	if (!multi_chat_is_active())
		return;
	const char *prompt = entry_mode == 1 ? multi_text(783, "To team: ") : multi_text(696, "To all: ");
	if (!prompt[0] && entry.empty())
		return;
	const int font = multi_hud_font();
	const auto width = [&](const std::string &s) {
		int w = 0, h = 0;
		font_get_string_size(&w, &h, s.c_str(), -1, font);
		return w;
	};
	const int prompt_w = width(prompt);
	std::string shown = entry;
	// Cuts the copy from the front until it fits, so the newest characters stay visible and entry
	// keeps the full text. A 640 wide screen with a 50 wide prompt leaves 640 - 50 - 330 = 260
	// pixels.
	while (!shown.empty() && gr_screen_width() - prompt_w - 330 < width(shown))
		shown.erase(0, 1);
	const int cw = gr_clip_width();
	const bool full = multi_scoreboard_shown();
	gr_set_color(255, 255, 255, full ? 255 : 77);
	gr_rect(157, 118, 2, 17, gr_mode_flat_blend);
	gr_rect(cw - 158, 118, 2, 17, gr_mode_flat_blend);
	gr_rect(159, 116, cw - 317, 2, gr_mode_flat_blend);
	gr_rect(159, 133, cw - 317, 2, gr_mode_flat_blend);
	gr_set_color(0, 0, 0, full ? 255 : 128);
	gr_rect(159, 118, cw - 317, 15, gr_mode_flat_blend);
	gr_set_color(53, 207, 22, 255);
	const std::string line = std::string(prompt) + shown;
	font_draw_string(163, 119, line.c_str(), font, gr_mode_bitmap_tinted);
	// A timer never set counts as run out, so the first draw starts the blinking.
	if (!cursor_timer.valid() || cursor_timer.elapsed()) {
		cursor_on = !cursor_on;
		cursor_timer.set(350);
	}
	if (cursor_on) {
		int w = 0, h = 0;
		font_get_string_size(&w, &h, "A", -1, font);
		const int x = 165 + prompt_w + width(shown);
		gr_line((float)x, (float)(119 + h), (float)(x + 5), (float)(119 + h), gr_mode_flat);
	}
}

void multi_chat_send_paced(const char *text, int mode)
{
	// A refused line does not restart the timer, so the wait runs from the last accepted one.
	if (pace_timer.valid() && !pace_timer.elapsed()) {
		multi_hud_add_message(multi_text(991, "You cannot talk for 1 second"), 4, "");
		return;
	}
	pace_timer.set(MULTI_CHAT_PACE_MS);
	multi_chat_send(text, mode);
}

void multi_chat_send(const char *text_in, int mode)
{
	// The cut to MULTI_CHAT_MAX is what makes the text and its terminator fit buf.
	const std::string text = clean(text_in, MULTI_CHAT_MAX);
	if (text.empty() || (mode != 0 && mode != 1) || !multi_is_active())
		return;
	uint8_t buf[MULTI_PACKET_HEADER + 2 + MULTI_CHAT_MAX + 1];
	if (game_settings.dedicated) {
		multi_hud_add_message(text.c_str(), mode, "");
		const int len = build(buf, (int)sizeof buf, MULTI_CHAT_SERVER_ID, (uint8_t)mode, text);
		// Mode 0 here sends the line to everybody, whatever mode the packet itself names.
		send_to_players(buf, len, nullptr, 0, 0);
		return;
	}
	Player *me = player_local;
	if (!me || !me->net)
		return;
	// Shown here because the server's relay skips the sender.
	multi_chat_show(me, text.c_str(), mode);
	const int len = build(buf, (int)sizeof buf, me->net->id, (uint8_t)mode, text);
	if (!len)
		return;
	if (multi_is_server())
		send_to_players(buf, len, nullptr, mode, me->team);
	else
		multi_send_reliable(me, buf, len, false);
}

void multi_chat_show(const Player *player, const char *text, int mode)
{
	if (!player)
		return;
	const std::string name = clean(player->name.c_str(), PLAYER_NAME_MAX + 8);
	if (!team_game()) {
		show_line((name + ": ").c_str(), text, 0);
		return;
	}
	const std::string prefix = mode == 1 ? multi_text(833, "[Team] ") : "";
	show_line((prefix + name + ": ").c_str(), text, player->team == 1 ? 1 : 0);
}

void multi_handle_chat_line(NetReader &in, const NetAddress &, Player *sender)
{
	uint8_t id = in.u8();
	const uint8_t mode = in.u8();
	// The text up to its terminator, which must end the payload; a longer
	// text than a line holds is cut.
	const int left = in.left();
	const uint8_t *rest = in.data() + in.pos();
	// The order matters: the last byte may be read only once the reader is ok and something is
	// left. That zero also stops clean from scanning past the payload.
	const bool terminated = in.ok() && left > 0 && rest[left - 1] == 0;
	if (!terminated || mode > 1) {
		multi_count_refused(MULTI_PACKET_CHAT_LINE, sender);
		return;
	}
	std::string text = clean((const char *)rest, MULTI_CHAT_MAX);
	if (multi_is_server()) {
		// A client speaks only for itself, never as the server, and at the
		// server's own pace.
		if (!sender || !sender->net || id == MULTI_CHAT_SERVER_ID) {
			multi_count_refused(MULTI_PACKET_CHAT_LINE, sender);
			return;
		}
		// The id the client wrote is replaced by that of the player the packet came from.
		id = sender->net->id;
		RealTimestamp &pace = sender_pace[id];
		// A line sent too soon is dropped without being counted as refused.
		if (pace.valid() && !pace.elapsed())
			return;
		pace.set(MULTI_CHAT_PACE_MS);
	}
	if (text.empty())
		return;
	bool shown = false;
	if (id == MULTI_CHAT_SERVER_ID) {
		if (multi_is_server())
			return;
		show_line("Server: ", text.c_str(), 0);
		shown = true;
	} else {
		const Player *from = multi_is_server() ? sender : multi_player_by_id(id);
		if (!from)
			return;
		// On a server this decides only the local display. A team line from team 1 stays hidden
		// from a local player of team 0, yet is still relayed to team 1 below.
		if (mode == 0 || (player_local && player_local->team == from->team)) {
			multi_chat_show(from, text.c_str(), mode);
			shown = true;
		}
		if (multi_is_server()) {
			uint8_t buf[MULTI_PACKET_HEADER + 2 + MULTI_CHAT_MAX + 1];
			// Packed anew from the cleaned text and the server's id, not forwarded as received.
			const int len = build(buf, (int)sizeof buf, id, mode, text);
			send_to_players(buf, len, sender, mode, from->team);
		}
	}
	if (shown && !game_settings.dedicated)
		multi_play_sound(MULTI_SOUND_CHAT);
}

namespace {

void say(int mode)
{
	if (!console_mode_run)
		return;
	const std::string text = console_rest_of_line();
	if (!multi_is_active() || text.empty())
		return;
	multi_chat_send_paced(text.c_str(), mode);
}

void cmd_say()
{
	say(0);
}

void cmd_team_say()
{
	say(1);
}

ConsoleCommand say_command("say", "Sends a chat message to all other players", cmd_say);
ConsoleCommand team_say_command("team_say", "Sends a chat message to other players on your team", cmd_team_say);

} // namespace
