// Server administration: console words, the remote console and the ban list.
#include "gamesrc/multi/multi_admin.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_chat.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/multi_world.h"
#include "gamesrc/player/player.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/kfile/packfile.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/numeric.h"
#include "ksdk/os/timer.h"
#include "ksdk/os/kstring.h"

namespace {

constexpr int TEXT_USAGE = 886;
constexpr int BANLIST_LINE_MAX = 255;
// A ban list file larger than this holds no list this server wrote.
constexpr int BANLIST_FILE_MAX = 1 << 20;

// Patterns enter this list through banlist_add alone, which admits just those that
// banlist_is_valid accepts, so banlist_match can rely on well-formed entries. Order is the order
// of adding, and banlist_save writes it back in that order.
std::vector<std::string> ban_list;
// Set by banlist_load, even when the file is absent, and tested by banlist_save, so that a run
// which never loaded the list can't replace the file with an empty one.
bool ban_list_loaded = false;

// ---- failed rcon passwords ----

struct Lockout {
	// Failures are counted by address, not by player, so leaving and joining again under another
	// name keeps the count.
	uint32_t ip = 0;
	int failures = 0;
	// Compared by signed difference, as in now - until >= 0. Zero is reserved for "not shut out",
	// so a computed time of exactly 0 has to be stored as 1.
	int until = 0; // real-clock ms; 0 while not shut out
};
std::vector<Lockout> lockouts;

// Finds the entry of the address or appends a new one with no failures. The reference points into
// the vector: it is good only until the next call that adds or erases an entry, so don't keep it.
Lockout &lockout_of(uint32_t ip)
{
	for (Lockout &l : lockouts)
		if (l.ip == ip)
			return l;
	// A bounded table: the oldest entry that is not shut out makes room.
	if (lockouts.size() >= 256) {
		const int now = timer_get(1000);
		// New entries go to the back, so the first match from the front is the oldest. An entry
		// whose shut-out time has already passed counts as free too.
		for (size_t i = 0; i < lockouts.size(); i++)
			if (lockouts[i].until == 0 || now - lockouts[i].until >= 0) {
				lockouts.erase(lockouts.begin() + (long)i);
				break;
			}
	}
	lockouts.push_back({ip, 0, 0});
	return lockouts.back();
}

// Tells whether the address is still shut out. It never adds an entry, and a shut-out that has run
// out is cleared here on the first query, which gives the address a fresh set of attempts.
bool locked_out(uint32_t ip)
{
	for (Lockout &l : lockouts)
		if (l.ip == ip && l.until != 0) {
			if (timer_get(1000) - l.until < 0)
				return true;
			l.until = 0;
			l.failures = 0;
		}
	return false;
}

// Equal texts of at most 16 characters, in a time that does not depend on
// where they differ.
bool password_equal(const char *given, const char *wanted)
{
	// Both texts are copied into zero-filled buffers of one size, so the loop below runs the same
	// number of steps for every input.
	char a[RCON_PASSWORD_MAX + 1] = {}, b[RCON_PASSWORD_MAX + 1] = {};
	// strnlen stops at 17, so any longer text counts as 17 and the XOR of the lengths differs from
	// zero against a text of 0 to 16 characters. This catches an overlong text whose first 16
	// characters match.
	const size_t la = strnlen(given, RCON_PASSWORD_MAX + 1), lb = strnlen(wanted, RCON_PASSWORD_MAX + 1);
	memcpy(a, given, la > RCON_PASSWORD_MAX ? RCON_PASSWORD_MAX : la);
	memcpy(b, wanted, lb > RCON_PASSWORD_MAX ? RCON_PASSWORD_MAX : lb);
	unsigned diff = (unsigned)(la ^ lb);
	for (int i = 0; i < RCON_PASSWORD_MAX + 1; i++)
		diff |= (unsigned)(uint8_t)(a[i] ^ b[i]);
	return diff == 0;
}

// A zero-terminated text of at most max characters whose terminator lies in
// the payload, and nothing after it.
bool read_bounded_text(NetReader &in, char *out, int max)
{
	// Scans without moving the reader, so a refused payload is left unread. With max 16 and the
	// payload "abc" plus its zero, left is 4 and n stops at 3, and 4 == 3 + 1 accepts it; one more
	// byte after the zero would refuse it. The caller's buffer needs max + 1 bytes.
	const int left = in.left();
	const uint8_t *p = in.data() + in.pos();
	int n = 0;
	while (n < left && n <= max && p[n] != 0)
		n++;
	if (n >= left || n > max || left != n + 1)
		return false;
	in.bytes(out, n + 1);
	return in.ok() && in.left() == 0;
}

// ---- players ----

Player *player_named(const char *name)
{
	// The name must match exactly, case included, and the first match wins. The local player and
	// players without a network record are passed over, so neither can be kicked or banned by
	// name.
	for (Player *p : player_list_snapshot())
		if (p != player_local && p->net && strcmp(p->name.c_str(), name) == 0)
			return p;
	return nullptr;
}

void usage(const char *line)
{
	console_printf("%s\n", multi_text(TEXT_USAGE, "Usage:"));
	console_print(line);
}

// The format must hold exactly one %s, which takes the localised word. A line longer than the
// buffer is cut by snprintf.
void usage_with(const char *format, int text_id, const char *english)
{
	char line[300];
	snprintf(line, sizeof line, format, multi_text(text_id, english));
	usage(line);
}

void kick_named(const char *name)
{
	Player *p = player_named(name);
	if (!p)
		return;
	console_print(format_debug_text(multi_text(758, "Kicking player %s\n"), p->name.c_str()));
	multi_kick_player(p);
}

void ban_named(const char *name)
{
	Player *p = player_named(name);
	if (!p)
		return;
	console_print(format_debug_text(multi_text(959, "Banning player %s\n"), p->name.c_str()));
	// The address is taken from the network record before the kick, so the ban does not depend on
	// that record outlasting it.
	banlist_add_player(*p->net);
	multi_kick_player(p);
}

void ban_pattern(const char *pattern)
{
	if (!banlist_is_valid(pattern)) {
		console_print(multi_text(960, "Invalid IP address/range specified\n"));
		return;
	}
	banlist_add(pattern);
	console_print(format_debug_text(multi_text(961, "Banning IP : %s\n"), pattern));
	// The pattern has to be in the list by now, because the loop asks banlist_is_banned, which
	// tests an address against the whole list and not against this pattern alone.
	for (Player *p : player_list_snapshot()) {
		if (p == player_local || !p->net || !banlist_is_banned(p->net->addr))
			continue;
		console_print(format_debug_text(multi_text(958, "Kicking player %s\n"), pattern));
		multi_kick_player(p);
		break;
	}
}

// A level a remote operator may change to: an entry of the rotation, or a
// bare ".bcl" name the packs hold that suits the game type.
bool rcon_level_allowed(const char *arg, char *name, int size)
{
	// The 4 characters held back are for ".bcl", so a name that gets the extension appended still
	// fits a buffer of FILE_MAX_NAME + 1 bytes.
	if (!arg[0] || strlen(arg) > FILE_MAX_NAME - 4)
		return false;
	snprintf(name, (size_t)size, "%s", arg);
	const char *ext = file_extension_of(name);
	if (!ext || !ext[0])
		snprintf(name, (size_t)size, "%s.bcl", arg);
	// A rotation entry is accepted at once, without the path, pack and game type tests below,
	// since the server's own settings put it there. The comparison ignores case.
	for (const String &r : multi_state.rotation)
		if (cstr_compare_nocase(r.c_str(), name) == 0)
			return true;
	// From here on the name came from the remote operator alone, so separators and drive colons
	// are refused before the packs are searched.
	if (strpbrk(name, "/\\:") || !file_name_is_safe(name))
		return false;
	// Looked up again because name may have gained its extension since the first lookup. Both
	// spellings, with and without the dot, are accepted.
	ext = file_extension_of(name);
	if (!ext || (cstr_compare_nocase(ext, "bcl") != 0 && cstr_compare_nocase(ext, ".bcl") != 0))
		return false;
	return packfile_find_entry(name) != nullptr && multi_level_matches_game_type(name, multi_state.game_type);
}

// ---- console words ----

bool server_only()
{
	return multi_is_server();
}

// The words below read the rest of the line as typed, so that addresses with
// "*", names with any printable character, and remote lines pass whole.

// One word, its case kept: "" when the line ends.
std::string one_argument()
{
	console_get_arg(CONARG_WORD | CONARG_QUOTED | CONARG_END, true);
	if (console_arg_kind & CONARG_END)
		return "";
	return console_arg_text;
}

void cmd_rcon_request()
{
	// Run and help are separate tests in these handlers, so each mode does its own part. The
	// length is checked here to tell the user about it; multi_send_rcon_request would drop an
	// overlong password silently.
	if (console_mode_run) {
		const std::string password = console_rest_of_line();
		if (multi_is_client()) {
			if (password.size() > (size_t)RCON_PASSWORD_MAX)
				console_print(format_debug_text(multi_text(921, "Rcon password must be %d characters or less"),
								RCON_PASSWORD_MAX));
			else
				multi_send_rcon_request(password.c_str());
		}
	}
	if (console_mode_help)
		usage_with("     rcon_request <%s>\n", 449, "Password");
}

void cmd_rcon()
{
	if (console_mode_run) {
		const std::string line = console_rest_of_line();
		if (multi_is_client())
			multi_send_rcon(line.c_str());
	}
	if (console_mode_help) {
		usage_with("     rcon kick <%s>\n", 835, "Player name");
		char line[300];
		snprintf(line, sizeof line, "     rcon level <%s>\n", multi_text(920, "Level name"));
		console_print(line);
	}
}

void cmd_team()
{
	if (console_mode_run) {
		const std::string arg = one_argument();
		// Without an argument the team stays MULTI_TEAM_NONE. The searches ignore case and look
		// anywhere in the word, red first; a word with neither colour changes nothing.
		int team = MULTI_TEAM_NONE;
		if (!arg.empty()) {
			if (cstr_find_nocase(arg.c_str(), "red"))
				team = 0;
			else if (cstr_find_nocase(arg.c_str(), "blue"))
				team = 1;
			else
				return;
		}
		if (!player_local)
			return;
		// Outside a multiplayer game there is no server to involve, so the field is set directly.
		// In a game the player dies first and then changes team.
		if (!multi_is_active()) {
			player_local->team = (uint8_t)team;
			return;
		}
		multi_suicide(player_local);
		multi_change_local_team((uint8_t)team);
	}
	if (console_mode_help) {
		usage("     team red\n");
		console_print("     team blue\n");
	}
}

void cmd_kick()
{
	if (console_mode_run) {
		const std::string name = console_rest_of_line();
		if (server_only()) {
			if (name.empty())
				usage_with("     kick <%s>\n", 835, "Player name");
			else
				kick_named(name.c_str());
		}
	}
	if (console_mode_help)
		usage_with("     kick <%s>\n", 835, "Player name");
}

void cmd_ban()
{
	if (console_mode_run) {
		const std::string name = console_rest_of_line();
		if (server_only()) {
			if (name.empty())
				usage_with("     ban <%s>\n", 835, "Player name");
			else
				ban_named(name.c_str());
		}
	}
	if (console_mode_help)
		usage_with("     ban <%s>\n", 835, "Player name");
}

void cmd_ban_ip()
{
	if (console_mode_run) {
		const std::string pattern = console_rest_of_line();
		if (server_only()) {
			if (pattern.empty())
				usage_with("     ban_ip <%s>\n", 736, "Address");
			else
				ban_pattern(pattern.c_str());
		}
	}
	if (console_mode_help)
		usage_with("     ban_ip <%s>\n", 736, "Address");
}

void cmd_info()
{
	if (console_mode_run) {
		const char *rule = "======================================\n";
		console_print(rule);
		const char *level = level_current_name();
		console_printf("%s:  %s \n", multi_text(920, "Level name"), level ? level : "");
		// Whole seconds, split by division and remainder: 93784 gives 93784 / 86400 = 1 day, 26 %
		// 24 = 2 h, 1563 % 60 = 3 m and 4 s.
		const int total = (int)multi_state.level_time;
		console_printf("%s:  %d %s, %dh %dm %ds\n", multi_text(922, "Level time"), total / 86400,
			       multi_text(923, "days"), total / 3600 % 24, total / 60 % 60, total % 60);
		// A frame time of 0 would divide by zero, so the rate is shown as 0 then.
		const float rate = frame_time > 0.0f ? 1.0f / frame_time : 0.0f;
		console_printf("Framerate / FPS:  %.3f / %.0f\n", (double)frame_time, (double)rate);
		console_print(rule);
		if (player_list) {
			console_print(multi_text(924, "\nClients (ping) ----------\n"));
			for (Player *p : player_list_snapshot()) {
				const int ping = p == player_local || !p->net ? 0 : p->net->ping;
				// Addresses of other players are printed on the server only; a client sees names
				// and pings.
				if (multi_is_server() && p != player_local && p->net) {
					char addr[32];
					multi_address_dotted(p->net->addr, addr, (int)sizeof addr);
					console_printf("\"%s\" (%d) (%s)\n", p->name.c_str(), ping, addr);
				} else {
					console_printf("\"%s\" (%d)\n", p->name.c_str(), ping);
				}
			}
		}
	}
	if (console_mode_help)
		usage("     info\n");
}

ConsoleCommand rcon_request_command("rcon_request", "Request remote console privileges on a dedicated server",
				    cmd_rcon_request, true);
ConsoleCommand rcon_command("rcon", "Send a remote console command to a dedicated server", cmd_rcon);
ConsoleCommand team_command("team", "Set player team", cmd_team);
ConsoleCommand kick_command("kick", "Kicks a specific player", cmd_kick);
ConsoleCommand ban_command("ban", "Kicks a specific player, and adds his IP address to the ban list", cmd_ban);
ConsoleCommand ban_ip_command("ban_ip", "Bans the given IP address/range", cmd_ban_ip);
ConsoleCommand info_command("info", "Display netgame info", cmd_info);

// The numbers of a pattern or address up to a "*" or the end; -1 for a
// malformed one. star: the pattern ended in ".*".
int split_numbers(const char *text, int numbers[4], bool *star)
{
	*star = false;
	int count = 0;
	const char *p = text;
	for (;;) {
		// A star must be the last character and follow at least one number. "10.0.*" returns 2
		// with star set and numbers 10 and 0, while a lone "*" is malformed.
		if (*p == '*') {
			if (count == 0 || p[1] != 0)
				return -1;
			*star = true;
			return count;
		}
		// Also refuses an empty part, a trailing dot and a fifth number. Fewer than four numbers
		// without a star are still returned as a count, so callers must check it themselves.
		if (!isdigit((unsigned char)*p) || count == 4)
			return -1;
		int v = 0, digits = 0;
		while (isdigit((unsigned char)*p)) {
			v = v * 10 + (*p++ - '0');
			// Three digits at most keep v within 999, so it can't overflow before the range test.
			if (++digits > 3)
				return -1;
		}
		if (v > 255)
			return -1;
		numbers[count++] = v;
		if (*p == 0)
			return count;
		if (*p != '.')
			return -1;
		p++;
	}
}

} // namespace

// ---- the remote console ----

void multi_send_rcon_request(const char *password)
{
	if (!multi_is_client() || !player_local || !password || strlen(password) > (size_t)RCON_PASSWORD_MAX)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + RCON_PASSWORD_MAX + 1];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_RCON_REQUEST);
	out.text(password);
	if (const int len = out.finish())
		multi_send_reliable(player_local, packet, len, false);
	memset(packet, 0, sizeof packet);
}

void multi_send_rcon(const char *line)
{
	if (!multi_is_client() || !player_local || !line)
		return;
	const size_t n = strlen(line);
	if (n > (size_t)RCON_LINE_MAX)
		return;
	uint8_t packet[MULTI_PACKET_HEADER + RCON_LINE_MAX + 1];
	NetWriter out(packet, (int)sizeof packet, MULTI_PACKET_RCON);
	// (NetWriter::text stops at 255 characters; the line may hold 256.)
	out.bytes(line, (int)n + 1);
	if (const int len = out.finish())
		multi_send_reliable(player_local, packet, len, false);
}

void multi_handle_rcon_request(NetReader &in, const NetAddress &from, Player *sender)
{
	// Only a dedicated server answers, and only for a sender still in the player list with a
	// network record, which the code below reads and writes.
	if (!multi_is_server() || !multi_state.dedicated || !sender || !player_in_list(sender) || !sender->net)
		return;
	char password[RCON_PASSWORD_MAX + 2] = {};
	if (!read_bounded_text(in, password, RCON_PASSWORD_MAX)) {
		multi_count_refused(MULTI_PACKET_RCON_REQUEST, sender);
		return;
	}
	// With no password set, nobody can get the privilege. An address that is shut out is dropped
	// before the comparison, so even the right password fails and further tries neither count nor
	// lengthen the wait.
	if (!multi_state.rcon_password[0] || locked_out(from.ip)) {
		memset(password, 0, sizeof password);
		return;
	}
	const bool right = password_equal(password, multi_state.rcon_password);
	memset(password, 0, sizeof password);
	Lockout &l = lockout_of(from.ip);
	if (!right) {
		if (++l.failures >= RCON_MAX_FAILURES) {
			// The count restarts at zero, so after the shut-out the address again has
			// RCON_MAX_FAILURES attempts.
			l.failures = 0;
			l.until = timer_get(1000) + RCON_LOCKOUT_MS;
			if (l.until == 0)
				l.until = 1;
			console_printf("rcon: %s shut out for %d s after %d wrong passwords\n", sender->name.c_str(),
				       RCON_LOCKOUT_MS / 1000, RCON_MAX_FAILURES);
		}
		return;
	}
	l.failures = 0;
	// One player holds the privilege at a time: it is taken from everybody before the sender gets
	// it.
	for (Player *p : player_list_snapshot())
		if (p->net)
			p->net->flags &= ~NETPLAYER_FLAG_RCON;
	sender->net->flags |= NETPLAYER_FLAG_RCON;
	console_printf("rcon granted to %s\n", sender->name.c_str());
	multi_chat_send(format_debug_text(multi_text(909, "%s was granted rcon"), sender->name.c_str()), 0);
}

void multi_handle_rcon(NetReader &in, const NetAddress &, Player *sender)
{
	if (!multi_is_server() || !multi_state.dedicated || !sender || !player_in_list(sender) || !sender->net)
		return;
	char line[RCON_LINE_MAX + 2] = {};
	if (!read_bounded_text(in, line, RCON_LINE_MAX)) {
		multi_count_refused(MULTI_PACKET_RCON, sender);
		return;
	}
	// The flag is what multi_handle_rcon_request grants. A well-formed line from a player without
	// it is dropped without being counted as refused.
	if (!(sender->net->flags & NETPLAYER_FLAG_RCON))
		return;
	// The verb (compared as typed) and its argument, blanks around it dropped.
	const char *space = strchr(line, ' ');
	const std::string verb = space ? std::string(line, (size_t)(space - line)) : std::string(line);
	// Blanks go first, then one pair of quotes, so a quoted name keeps its inner blanks: the
	// argument of kick "Red One" becomes Red One.
	std::string arg = space ? std::string(space + 1) : std::string();
	while (!arg.empty() && (arg.front() == ' ' || arg.front() == '\t'))
		arg.erase(arg.begin());
	while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\t'))
		arg.pop_back();
	if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"')
		arg = arg.substr(1, arg.size() - 2);
	// Control characters drop the whole line before any part of the argument can be printed or
	// used as a name.
	for (char c : arg)
		if ((unsigned char)c < 32 || c == 127)
			return;
	// These four words are the whole remote vocabulary. They are dispatched directly below and the
	// line is never handed to the console's own parser, so a new console command is not reachable
	// remotely unless it is added here.
	if (verb != "kick" && verb != "ban" && verb != "ban_ip" && verb != "level")
		return;
	console_printf("rcon from %s: %s\n", sender->name.c_str(), verb.c_str());
	if (arg.empty())
		return;
	if (verb == "kick") {
		kick_named(arg.c_str());
	} else if (verb == "ban") {
		ban_named(arg.c_str());
	} else if (verb == "ban_ip") {
		ban_pattern(arg.c_str());
	} else {
		char name[FILE_MAX_NAME + 1];
		if (rcon_level_allowed(arg.c_str(), name, (int)sizeof name))
			multi_server_change_level(name);
		else
			console_print("Sorry, that level doesn't match the current game type.\n");
	}
}

void multi_rcon_reset_failures()
{
	lockouts.clear();
}

// ---- the ban list ----

void multi_address_dotted(const NetAddress &addr, char *out, int size)
{
	// The highest byte comes first: 0x01020304 prints as 1, 2, 3 and 4 joined by dots. The longest
	// result is 15 characters and the terminator.
	snprintf(out, (size_t)size, "%u.%u.%u.%u", (addr.ip >> 24) & 0xFF, (addr.ip >> 16) & 0xFF, (addr.ip >> 8) & 0xFF,
		 addr.ip & 0xFF);
}

bool banlist_is_valid(const char *pattern)
{
	if (!pattern || strlen(pattern) > (size_t)BANLIST_PATTERN_MAX)
		return false;
	int numbers[4];
	bool star = false;
	const int n = split_numbers(pattern, numbers, &star);
	// Either one to three numbers and a star, or all four numbers. A star after four numbers is
	// invalid, as is a short address without a star.
	return star ? n >= 1 && n <= 3 : n == 4;
}

bool banlist_match(const char *pattern, const char *dotted_address)
{
	int want[4], have[4];
	bool star = false, star2 = false;
	const int n = split_numbers(pattern, want, &star);
	if (n < 1 || split_numbers(dotted_address, have, &star2) != 4 || star2)
		return false;
	// Only the numbers before the star are compared, so "10.0.*" matches every address that begins
	// with 10 and 0.
	for (int i = 0; i < n; i++)
		if (want[i] != have[i])
			return false;
	return star || n == 4;
}

bool banlist_add(const char *pattern)
{
	if (!banlist_is_valid(pattern))
		return false;
	// A duplicate counts as success and is not stored twice. Texts are compared, not numbers, so
	// "010.*" and "10.*" are separate entries although they match the same addresses.
	for (const std::string &b : ban_list)
		if (cstr_compare_nocase(b.c_str(), pattern) == 0)
			return true;
	ban_list.push_back(pattern);
	return true;
}

bool banlist_is_banned(const NetAddress &addr)
{
	char dotted[32];
	multi_address_dotted(addr, dotted, (int)sizeof dotted);
	for (const std::string &b : ban_list)
		if (banlist_match(b.c_str(), dotted))
			return true;
	return false;
}

void banlist_add_player(const PlayerNetData &net)
{
	char dotted[32];
	multi_address_dotted(net.addr, dotted, (int)sizeof dotted);
	banlist_add(dotted);
}

int banlist_count()
{
	return (int)ban_list.size();
}

const char *banlist_get(int index)
{
	// The pointer belongs to the list and is good only until the list changes.
	return index >= 0 && index < (int)ban_list.size() ? ban_list[(size_t)index].c_str() : nullptr;
}

void banlist_clear()
{
	ban_list.clear();
}

void banlist_load()
{
	ban_list.clear();
	// The flag and the ban check are set before the file is touched, so bans added later are
	// enforced and saved even if there was no file to read.
	ban_list_loaded = true;
	multi_set_ban_check(banlist_is_banned);
	FileHandle f;
	const int size = file_size(&f, BANLIST_FILE, PATH_TYPE_SEARCH_ALL);
	if (size <= 0 || size > BANLIST_FILE_MAX)
		return;
	if (file_open(&f, BANLIST_FILE, FILE_MODE_READ, PATH_TYPE_SEARCH_ALL) < 0)
		return;
	std::string text((size_t)size, '\0');
	const int got = file_read(&f, text.data(), size);
	file_close(&f);
	if (got <= 0)
		return;
	// Cuts the buffer to what was really read, so that leftover zero bytes don't become part of
	// the last line.
	text.resize((size_t)got);
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find('\n', at);
		// The last line may lack its newline; at then passes the end of the text and the loop
		// stops.
		if (end == std::string::npos)
			end = text.size();
		std::string line = text.substr(at, end - at);
		at = end + 1;
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.size() > (size_t)BANLIST_LINE_MAX)
			continue;
		// Lines that are no valid pattern are skipped, so they are missing from the file that
		// banlist_save writes next.
		if (line.size() <= (size_t)BANLIST_PATTERN_MAX && banlist_is_valid(line.c_str()))
			banlist_add(line.c_str());
	}
}

void banlist_save()
{
	if (!ban_list_loaded)
		return;
	std::string path = file_root();
	if (!path.empty() && path.back() != '/')
		path += '/';
	path += BANLIST_FILE;
	FileHandle f;
	bool ok = file_open(&f, path.c_str(), FILE_MODE_WRITE, 0, FILE_TRUSTED_NAME) >= 0;
	for (size_t i = 0; ok && i < ban_list.size(); i++) {
		const std::string line = ban_list[i] + "\n";
		ok = file_write(&f, line.data(), (int)line.size()) > 0;
	}
	// A failed close counts as a failed save. The open test keeps a file that never opened from
	// being closed.
	if (file_is_open(&f) && file_close(&f) != FILE_OK)
		ok = false;
	if (!ok)
		console_printf("Could not save the ban list to %s\n", path.c_str());
	// The list is emptied whether or not the save worked, so its bans stop applying until
	// banlist_load runs again.
	ban_list.clear();
}
