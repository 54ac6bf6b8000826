#pragma once
// The join-game screen (state 30): the servers of the local network or of the
// game tracker with the player's favourites, each asked for its details and
// pinged with game_info requests, kept in "svrlist.adr" and "favlist.adr"
// between runs, and the join.
#include <cstdint>
#include <string>

#include "gamesrc/multi/psnet.h"

struct ServerInfo;

constexpr uint32_t SERVER_DEDICATED = 1u << 0;
constexpr uint32_t SERVER_PASSWORD = 1u << 1;
constexpr uint32_t SERVER_IN_FLIGHT = 1u << 29;
constexpr uint32_t SERVER_QUEUED = 1u << 30;
constexpr uint32_t SERVER_FAVOURITE = 1u << 31;

struct ServerListEntry {
	char name[32] = "";
	char level[32] = "";
	char mod[16] = "";
	int32_t game_type = 0; // 0 DM, 1 CTF, 2 TeamDM
	NetAddress address;
	uint8_t players = 0, max_players = 0;
	int16_t ping = -1; // ms, -1 unknown
	int32_t ping_sent = 0;
	uint8_t ping_tries = 0;
	uint32_t flags = 0;
};

// The 100-byte record of both address files (little-endian).
constexpr int SERVER_RECORD_SIZE = 100;
struct ServerAddressRecord {
	uint32_t ip = 0;
	uint16_t port = 0;
	uint8_t unused[2] = {};
	char name[32] = "";
	char level[32] = "";
	char mod[16] = "";
	int32_t game_type = 0;
	uint8_t players = 0, max_players = 0;
	int16_t ping = -1;
	int32_t flags = 0;
};
void server_record_write(const ServerAddressRecord &r, uint8_t out[SERVER_RECORD_SIZE]);
// False for a record that is skipped: a port of 0 or a game type outside
// 0..2. Its texts come back terminated inside their arrays.
bool server_record_read(const uint8_t in[SERVER_RECORD_SIZE], ServerAddressRecord *r);

constexpr int SERVER_LIST_MAX_FAVOURITES = 512;
constexpr int SERVER_LIST_EXTRA = 512;
// The largest list made from a tracker's total or a file's record count.
constexpr int SERVER_LIST_MAX_TOTAL = 4096;
constexpr int SERVER_PING_TIMEOUT_MS = 5000;
constexpr int SERVER_SORT_FAVOURITE = 0, SERVER_SORT_NAME = 1, SERVER_SORT_PING = 2, SERVER_SORT_MAP = 3,
	      SERVER_SORT_PLAYERS = 4, SERVER_SORT_GAME_TYPE = 5;
constexpr int SERVER_FILTER_ALL = 3;

// The list and its screen's state. One instance, the screen's; tests drive it
// through the functions below.
struct ServerListState {
	ServerListEntry *entries = nullptr; // sorted by (IPv4 unsigned, port)
	int count = 0, capacity = 0;
	int *view = nullptr, *ping_order = nullptr;
	int view_count = 0, ping_order_count = 0;
	ServerAddressRecord favourites[SERVER_LIST_MAX_FAVOURITES];
	int favourite_count = 0;
	bool open = false; // between enter and leave: replies are taken
	bool lan_mode = false;
	int sort_key = SERVER_SORT_PING;
	int filter = SERVER_FILTER_ALL;
	int selected = -1; // entry index
	int scroll = 0, visible_rows = 10;
	bool list_pending = false, pinging = false, stopped = false, single_refresh = false;
	int done = 0, next_ping = -1;
	int pace_until = 0; // ms; 0 not set
	bool pace_set = false;
	bool broadcast_sent = false;
	int broadcast_ms = 0;
	int simultaneous = 16;
	int refresh_until = 0, join_until = 0, click_at = -100000;
	bool view_dirty = false;
	std::string svrlist_path, favlist_path;
};
extern ServerListState server_list;

// -- the list --
void server_list_free();
// Makes room for at least n entries (n > 4096 + 512 is taken as that); false
// when the list cannot grow.
bool server_list_reserve(int64_t n);
int server_list_find(const NetAddress &addr);
// The entry's index, found or inserted (ping -1, empty texts); -1 when full.
int server_list_insert(const NetAddress &addr);
bool server_list_is_favourite(const NetAddress &addr);
// Adds (refused when 512 are kept or it is one already) or removes a favourite.
bool server_list_add_favourite(int entry);
void server_list_remove_favourite(int entry);
void server_list_toggle_favourite(int entry);

// -- files --
void server_list_set_paths(const std::string &svrlist, const std::string &favlist);
// Reads both files (a damaged one is deleted); false when "svrlist.adr" was
// missing or damaged (the caller fetches a fresh list).
bool server_list_load_files();
// Writes both files through a temporary file each.
void server_list_save_files();

// -- activities --
void server_list_get_servers();
void server_list_lan_refresh();
void server_list_refresh_all();
void server_list_refresh_selected();
// One frame's work: the tracker list, the ping scheduling, the view.
void server_list_update(int now_ms);
void server_list_receive_tracker_list();
void server_list_ping_frame(int now_ms);
void server_list_cancel();
// Add Server's text: "a.b.c.d", "a.b.c.d:port" or "a.b.c.d port"; false when
// it is not an address.
bool server_list_add_server(const char *text);
// Joins the selected entry; false when nothing was sent (no selection, a mod
// mismatch, or a password asked for first).
bool server_list_join();
// Goes on with a join once the password was typed.
void server_list_join_with_password(const char *password);
void server_list_set_lan_mode(bool on);

// -- the view --
// Negative when lhs comes before rhs for the sort key.
int server_list_compare(const ServerListEntry &lhs, const ServerListEntry &rhs, int key);
void server_list_rebuild_view();
void server_list_select_view_row(int row);
// What the ping column shows: "N/R", the number, or ">999".
void server_list_ping_text(int16_t ping, char *out, int size);
// The status line.
std::string server_list_status();
// The button rule: the list buttons (Get Servers, Add Server, both refreshes)
// enabled, Cancel enabled, Join enabled.
bool server_list_list_buttons_enabled(int now_ms);
bool server_list_join_enabled(int now_ms);

// Opens and closes the list as the screen does, without the gadgets (tests).
void server_list_open(bool lan_mode);
void server_list_close();

// What has the screen's focus: a button, the LAN Only box, the filter cycle or
// the list. Tab walks them in this order, from the top of the panel down.
enum ServerListFocus {
	SERVER_FOCUS_CANCEL,
	SERVER_FOCUS_LAN,
	SERVER_FOCUS_FILTER,
	SERVER_FOCUS_LIST,
	SERVER_FOCUS_JOIN,
	SERVER_FOCUS_GET,
	SERVER_FOCUS_ADD,
	SERVER_FOCUS_BACK,
	SERVER_FOCUS_REFRESH_SELECTED,
	SERVER_FOCUS_REFRESH_ALL,
	SERVER_FOCUS_COUNT
};
ServerListFocus menu_join_focus();
