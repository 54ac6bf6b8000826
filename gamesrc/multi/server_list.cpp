/*
 * Keeps the multiplayer server browser's list and runs its screen. Entries sit in one array sorted
 * by address; the view and the ping order hold indices into it, so an insertion has to keep those
 * in step. Addresses come from the saved files, the tracker or a LAN broadcast. Info requests go
 * out a few at a time from server_list_ping_frame, and the answers arrive in
 * menu_join_server_info. Changes mark the view dirty, and server_list_update rebuilds it on the
 * next frame. The file paths must be set before server_list_open, which reads them.
 */
#include "gamesrc/multi/server_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamesrc/bc/game_main.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_join.h"
#include "gamesrc/multi/multi_net.h"
#include "gamesrc/multi/tracker.h"
#include "gamesrc/player/player.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/os/byteorder.h"
#include "ksdk/os/console.h"
#include "ksdk/os/console_cmd.h"
#include "ksdk/os/registry.h"
#include "ksdk/os/timer.h"

ServerListState server_list;

namespace {

ServerListState &S = server_list;

// Copies a text into a fixed array: cut, terminated, control characters
// replaced, since the text came from the network or a file.
template <size_t N> void copy_text(char (&dst)[N], const char *src)
{
	// At most N - 1 characters are kept, so a 32-byte name holds 31 and the terminator. A null
	// source gives an empty text. Bytes of 128 and above pass unchanged, since the test is made on
	// the unsigned value.
	size_t i = 0;
	if (src)
		for (; i + 1 < N && src[i]; i++)
			dst[i] = (unsigned char)src[i] < 32 || src[i] == 127 ? '?' : src[i];
	dst[i] = 0;
}

// The order of both the entries and the favourites: by ip, then by port. The binary searches below
// depend on it, so both arrays may only be changed by inserting at the position found or by
// removing.
bool address_less(const NetAddress &a, const NetAddress &b)
{
	return a.ip != b.ip ? a.ip < b.ip : a.port < b.port;
}

// Position where the address is or would go.
int lower_bound(const NetAddress &addr)
{
	// Halves [lo, hi) until it is empty; lo is then the first entry not less than addr. That is
	// S.count when every entry is less, so a caller must check the bound before it reads the
	// entry.
	int lo = 0, hi = S.count;
	while (lo < hi) {
		const int mid = (lo + hi) / 2;
		if (address_less(S.entries[mid].address, addr))
			lo = mid + 1;
		else
			hi = mid;
	}
	return lo;
}

// The same search over the favourites, which are stored as records and so need an address built
// for each comparison. It gives favourite_count when addr belongs at the end.
int favourite_position(const NetAddress &addr)
{
	int lo = 0, hi = S.favourite_count;
	while (lo < hi) {
		const int mid = (lo + hi) / 2;
		const NetAddress f{S.favourites[mid].ip, S.favourites[mid].port};
		if (address_less(f, addr))
			lo = mid + 1;
		else
			hi = mid;
	}
	return lo;
}

// Index of the favourite with exactly this ip and port, or -1. Two servers on one machine with
// different ports are separate favourites.
int find_favourite(const NetAddress &addr)
{
	const int i = favourite_position(addr);
	return i < S.favourite_count && S.favourites[i].ip == addr.ip && S.favourites[i].port == addr.port ? i : -1;
}

// Takes a snapshot of an entry for the files. The unused bytes are not set from the entry, so
// server_list_save_files carries them over itself.
ServerAddressRecord record_of(const ServerListEntry &e)
{
	ServerAddressRecord r;
	r.ip = e.address.ip;
	r.port = e.address.port;
	copy_text(r.name, e.name);
	copy_text(r.level, e.level);
	copy_text(r.mod, e.mod);
	r.game_type = e.game_type;
	r.players = e.players;
	r.max_players = e.max_players;
	r.ping = e.ping;
	// Only these two flags describe the server. Favourite, queued and in-flight belong to the
	// running list and would be stale when read back.
	r.flags = (int32_t)(e.flags & (SERVER_DEDICATED | SERVER_PASSWORD));
	return r;
}

// The reverse of record_of, except for the address, which the entry already has from its
// insertion. The last ping is shown again until a new request resets it.
void fill_from_record(ServerListEntry &e, const ServerAddressRecord &r)
{
	copy_text(e.name, r.name);
	copy_text(e.level, r.level);
	copy_text(e.mod, r.mod);
	e.game_type = r.game_type;
	e.players = r.players;
	e.max_players = r.max_players;
	e.ping = r.ping;
	// Replaces just the two stored flags; a favourite mark or a pending ping on the entry
	// survives.
	e.flags = (e.flags & ~(SERVER_DEDICATED | SERVER_PASSWORD)) | ((uint32_t)r.flags & (SERVER_DEDICATED | SERVER_PASSWORD));
}

// Reads a whole address file: -1 missing, -2 damaged (deleted), else the
// records kept.
int read_file(const std::string &path, ServerAddressRecord *out, int max, std::vector<ServerAddressRecord> *all)
{
	FileHandle f;
	const int size = file_size(&f, path.c_str(), 0, FILE_TRUSTED_NAME);
	if (size < 0)
		return -1;
	// Records have a fixed size and there is no header, so a length that is no multiple of it
	// means a cut or foreign file. An empty file passes and yields 0 records, which callers treat
	// as a list that was loaded.
	if (size % SERVER_RECORD_SIZE != 0) {
		FileHandle d;
		file_delete(&d, path.c_str(), 0, FILE_TRUSTED_NAME);
		return -2;
	}
	if (file_open(&f, path.c_str(), FILE_MODE_READ, 0, FILE_TRUSTED_NAME) < 0)
		return -1;
	const int records = size / SERVER_RECORD_SIZE;
	int kept = 0;
	for (int i = 0; i < records; i++) {
		uint8_t raw[SERVER_RECORD_SIZE];
		if (file_read(&f, raw, SERVER_RECORD_SIZE) != SERVER_RECORD_SIZE)
			break;
		ServerAddressRecord r;
		// A record with bad values is skipped on its own; the ones after it are still read, as
		// their positions do not depend on it.
		if (!server_record_read(raw, &r))
			continue;
		// With out, the records fill that array up to max and reading stops there. Without it they
		// are appended to all with no limit. The count returned covers whichever was used.
		if (out && kept < max)
			out[kept++] = r;
		else if (all)
			all->push_back(r), kept++;
		if (out && kept >= max)
			break;
	}
	file_close(&f);
	return kept;
}

// (A file opened for writing replaces the old one only when it is closed
// after every write succeeded: the platform writes beside it and renames.)
void write_file(const std::string &path, const std::vector<ServerAddressRecord> &records)
{
	FileHandle f;
	if (file_open(&f, path.c_str(), FILE_MODE_WRITE, 0, FILE_TRUSTED_NAME) < 0)
		return;
	for (const ServerAddressRecord &r : records) {
		uint8_t raw[SERVER_RECORD_SIZE];
		server_record_write(r, raw);
		if (file_write(&f, raw, SERVER_RECORD_SIZE) <= 0)
			break;
	}
	file_close(&f);
}

// The text shown for a game type and also the key the type column sorts by, so that order follows
// the translated names. Other values give an empty text.
const char *game_type_name(int type)
{
	switch (type) {
	case 0: return multi_text(723, "DM");
	case 1: return multi_text(724, "CTF");
	case 2: return multi_text(725, "TeamDM");
	default: return "";
	}
}

// Byte order, so capitals come before small letters, but an empty text goes after any other.
// Servers that have not told their name yet thus gather at the bottom.
int compare_text(const char *a, const char *b)
{
	if (!a[0] != !b[0])
		return a[0] ? -1 : 1;
	return strcmp(a, b);
}

// Breaks ties for the favourite, ping and player columns. Ports are not compared: servers on one
// ip return 0 and the stable sort leaves them in ascending port order.
int higher_address_first(const ServerListEntry &l, const ServerListEntry &r)
{
	if (l.address.ip != r.address.ip)
		return l.address.ip > r.address.ip ? -1 : 1;
	return 0;
}

// Marks an entry for server_list_ping_frame, which does the sending. Clearing the tries gives it
// the full two attempts again, whatever happened in an earlier refresh.
void queue_entry(int i)
{
	if (i < 0 || i >= S.count)
		return;
	S.entries[i].flags |= SERVER_QUEUED;
	S.entries[i].ping_tries = 0;
}

// The entry at the next position of the ping order is queued.
void queue_next()
{
	// -1 means no refresh has entries left to start, as after stop_queued or a refresh that fitted
	// into the first batch.
	if (S.next_ping < 0)
		return;
	if (S.next_ping < S.ping_order_count)
		queue_entry(S.ping_order[S.next_ping]);
	// next_ping is a position in ping_order, not an entry index. With 40 servers and 16 at a time
	// it starts at 16, and the 24th call queues position 39 and sets it to -1.
	S.next_ping++;
	if (S.next_ping >= S.ping_order_count)
		S.next_ping = -1;
}

// Drops what was not sent yet. Requests already in flight keep their flag and run out in
// server_list_ping_frame.
void stop_queued()
{
	for (int i = 0; i < S.count; i++)
		S.entries[i].flags &= ~SERVER_QUEUED;
	S.next_ping = -1;
}

void one_more_done()
{
	// Servers found by the LAN broadcast and single refreshes count here too, so the cap keeps the
	// status text from passing "n of n".
	if (S.done < S.count)
		S.done++;
	S.single_refresh = false;
}

// The join's last step: the request goes out.
NetAddress join_address;
// Sends to join_address, which server_list_join copied from the entry. The typed password can
// therefore arrive later without depending on the selection or on the entry's index at that time.
void send_join(const char *password)
{
	// Without a local player or its net data the rate sent is 0.
	const uint32_t rate = player_local && player_local->net ? (uint32_t)player_local->net->max_update_rate : 0;
	multi_send_join_request(join_address, password ? password : "", rate);
	// Keeps the join and list buttons off for the next second, so a second press does not send
	// another request at once.
	S.join_until = timer_get(1000) + 1000;
}

void password_typed()
{
	char text[256];
	popup_get_entry_text(text, sizeof text);
	send_join(text);
}

void add_server_typed()
{
	char text[32];
	popup_get_entry_text(text, sizeof text);
	server_list_add_server(text);
}

// Help and run are separate modes of a console command; a missing or non-numeric argument changes
// nothing.
void cmd_simultaneous_ping()
{
	if (console_mode_help) {
		console_printf("%s\n", multi_text(886, "Usage:"));
		console_printf("     simultaneous_ping <n>\n");
	}
	if (!console_mode_run)
		return;
	console_get_arg(CONARG_INT, false);
	if (!(console_arg_kind & CONARG_INT))
		return;
	// The lower bound matters: with 0, server_list_refresh_all would queue no entry, and as
	// further ones are queued only when one finishes, the refresh would never start.
	S.simultaneous = std::clamp(console_arg_int, 1, 32);
	reg_write_int(nullptr, "ServerListSimultaneous_ping", S.simultaneous);
}

ConsoleCommand simultaneous_ping_command("simultaneous_ping", "Number of servers to ping at a time",
					 cmd_simultaneous_ping);

} // namespace

// ---- records ----

void server_record_write(const ServerAddressRecord &r, uint8_t out[SERVER_RECORD_SIZE])
{
	// Fixed layout, little-endian on every host: ip 0, port 4, unused 6, name 8, level 40, mod 72,
	// game type 88, players 92, maximum 93, ping 94, flags 96. The last field ends at byte 100.
	// Moving one makes existing files unreadable.
	memset(out, 0, SERVER_RECORD_SIZE);
	le::put32(out, r.ip);
	le::put16(out + 4, r.port);
	memcpy(out + 6, r.unused, 2);
	memcpy(out + 8, r.name, 32);
	memcpy(out + 40, r.level, 32);
	memcpy(out + 72, r.mod, 16);
	le::put32(out + 88, (uint32_t)r.game_type);
	out[92] = r.players;
	out[93] = r.max_players;
	le::put16(out + 94, r.ping);
	le::put32(out + 96, (uint32_t)r.flags);
}

// Builds the record in a local and copies it out only when it is valid, so *r is untouched on
// false.
bool server_record_read(const uint8_t in[SERVER_RECORD_SIZE], ServerAddressRecord *r)
{
	ServerAddressRecord x;
	x.ip = le::get32(in);
	x.port = le::getu16(in + 4);
	memcpy(x.unused, in + 6, 2);
	// A text in the file may fill its whole field with no terminator. The extra byte ends it
	// before copy_text cuts it and replaces control characters.
	char text[33];
	memcpy(text, in + 8, 32), text[32] = 0;
	copy_text(x.name, text);
	memcpy(text, in + 40, 32), text[32] = 0;
	copy_text(x.level, text);
	memcpy(text, in + 72, 16), text[16] = 0;
	copy_text(x.mod, text);
	x.game_type = (int32_t)le::get32(in + 88);
	x.players = in[92];
	x.max_players = in[93];
	x.ping = le::get16(in + 94);
	x.flags = (int32_t)(le::get32(in + 96) & (SERVER_DEDICATED | SERVER_PASSWORD));
	// Port 0 cannot be contacted, and the browser's names and filters know game types 0 to 2 only.
	if (x.port == 0 || x.game_type < 0 || x.game_type > 2)
		return false;
	// Any negative ping means no reply; -1 is the one value used for it.
	if (x.ping < -1)
		x.ping = -1;
	*r = x;
	return true;
}

// ---- the list ----

void server_list_free()
{
	delete[] S.entries;
	delete[] S.view;
	delete[] S.ping_order;
	S.entries = nullptr;
	S.view = S.ping_order = nullptr;
	S.count = S.capacity = S.view_count = S.ping_order_count = 0;
	S.selected = -1;
	S.scroll = 0;
	S.next_ping = -1;
	S.view_dirty = true;
}

// Grows the three arrays together, so that a view or ping order naming each entry once fits. It
// never shrinks them. A growth moves the entries, so pointers and references to them do not
// survive it.
bool server_list_reserve(int64_t n)
{
	// Even a huge total reported from outside is held to the list's maximum plus the spare slots.
	n = std::clamp<int64_t>(n, 2, (int64_t)SERVER_LIST_MAX_TOTAL + SERVER_LIST_EXTRA);
	if (n <= S.capacity)
		return true;
	ServerListEntry *entries = new ServerListEntry[(size_t)n];
	int *view = new int[(size_t)n];
	int *order = new int[(size_t)n];
	std::copy(S.entries, S.entries + S.count, entries);
	std::copy(S.view, S.view + S.view_count, view);
	std::copy(S.ping_order, S.ping_order + S.ping_order_count, order);
	delete[] S.entries;
	delete[] S.view;
	delete[] S.ping_order;
	S.entries = entries;
	S.view = view;
	S.ping_order = order;
	S.capacity = (int)n;
	return true;
}

int server_list_find(const NetAddress &addr)
{
	const int i = lower_bound(addr);
	return i < S.count && S.entries[i].address.ip == addr.ip && S.entries[i].address.port == addr.port ? i : -1;
}

// Returns the entry's index, an existing one unchanged, or -1 when the arrays are full; it does
// not grow them, so callers reserve first. An index got earlier is stale after an insertion in
// front of it.
int server_list_insert(const NetAddress &addr)
{
	const int i = lower_bound(addr);
	if (i < S.count && S.entries[i].address.ip == addr.ip && S.entries[i].address.port == addr.port)
		return i;
	if (S.count >= S.capacity)
		return -1;
	// Shifts the tail up one slot to keep the address order; the capacity test above leaves room
	// for it.
	std::move_backward(S.entries + i, S.entries + S.count, S.entries + S.count + 1);
	S.entries[i] = ServerListEntry{};
	S.entries[i].address = addr;
	S.count++;
	// Indices at or after the new one moved up by one.
	if (S.selected >= i)
		S.selected++;
	// If entry 3 is inserted, a ping order of 5, 2, 3 becomes 6, 2, 4. The new entry itself joins
	// no running refresh. The view is not adjusted but marked dirty, and must be rebuilt before
	// its rows are used.
	for (int k = 0; k < S.ping_order_count; k++)
		if (S.ping_order[k] >= i)
			S.ping_order[k]++;
	S.view_dirty = true;
	return i;
}

bool server_list_is_favourite(const NetAddress &addr)
{
	return find_favourite(addr) >= 0;
}

// Saves a copy of the entry in the sorted favourites and marks the entry. It gives false for a bad
// index, a full table or an address already there.
bool server_list_add_favourite(int entry)
{
	if (entry < 0 || entry >= S.count)
		return false;
	ServerListEntry &e = S.entries[entry];
	if (S.favourite_count >= SERVER_LIST_MAX_FAVOURITES || find_favourite(e.address) >= 0)
		return false;
	const int at = favourite_position(e.address);
	std::move_backward(S.favourites + at, S.favourites + S.favourite_count, S.favourites + S.favourite_count + 1);
	S.favourites[at] = record_of(e);
	S.favourite_count++;
	e.flags |= SERVER_FAVOURITE;
	S.view_dirty = true;
	return true;
}

void server_list_remove_favourite(int entry)
{
	if (entry < 0 || entry >= S.count)
		return;
	ServerListEntry &e = S.entries[entry];
	// The mark goes even when the address is not in the table, so entry and table agree
	// afterwards. The server itself stays in the list.
	e.flags &= ~SERVER_FAVOURITE;
	const int at = find_favourite(e.address);
	if (at >= 0) {
		std::move(S.favourites + at + 1, S.favourites + S.favourite_count, S.favourites + at);
		S.favourite_count--;
	}
	S.view_dirty = true;
}

void server_list_toggle_favourite(int entry)
{
	if (entry < 0 || entry >= S.count)
		return;
	if (S.entries[entry].flags & SERVER_FAVOURITE)
		server_list_remove_favourite(entry);
	else
		server_list_add_favourite(entry);
}

// Every favourite goes into the list, marked.
static void insert_favourites()
{
	// Reserving up front makes room for favourites that are not listed yet, since
	// server_list_insert would refuse them in full arrays.
	server_list_reserve((int64_t)S.count + S.favourite_count + 2);
	for (int k = 0; k < S.favourite_count; k++) {
		const ServerAddressRecord &r = S.favourites[k];
		const NetAddress a{r.ip, r.port};
		// Asked before the insertion, as afterwards the address is always found. A server already
		// listed keeps its own data, and the favourite's saved record only fills a new entry.
		const bool known = server_list_find(a) >= 0;
		const int i = server_list_insert(a);
		if (i < 0)
			continue;
		if (!known)
			fill_from_record(S.entries[i], r);
		S.entries[i].flags |= SERVER_FAVOURITE;
	}
}

// ---- files ----

void server_list_set_paths(const std::string &svrlist, const std::string &favlist)
{
	S.svrlist_path = svrlist;
	S.favlist_path = favlist;
}

// Loads both files into the list. The result tells only whether the server list was read: false
// makes server_list_set_lan_mode fetch from the tracker, while an empty file counts as read.
bool server_list_load_files()
{
	std::vector<ServerAddressRecord> records;
	const int listed = read_file(S.svrlist_path, nullptr, 0, &records);
	if (listed >= 0) {
		server_list_reserve((int64_t)listed + SERVER_LIST_EXTRA);
		for (const ServerAddressRecord &r : records) {
			const int i = server_list_insert(NetAddress{r.ip, r.port});
			if (i < 0)
				break;
			fill_from_record(S.entries[i], r);
		}
	}
	S.favourite_count = 0;
	const int favs = read_file(S.favlist_path, S.favourites, SERVER_LIST_MAX_FAVOURITES, nullptr);
	if (favs > 0) {
		// A file written by hand may be out of order or hold one address twice.
		std::vector<ServerAddressRecord> sorted(S.favourites, S.favourites + favs);
		S.favourite_count = 0;
		for (const ServerAddressRecord &r : sorted) {
			const NetAddress a{r.ip, r.port};
			if (find_favourite(a) >= 0)
				continue;
			const int at = favourite_position(a);
			std::move_backward(S.favourites + at, S.favourites + S.favourite_count,
					   S.favourites + S.favourite_count + 1);
			S.favourites[at] = r;
			S.favourite_count++;
		}
		insert_favourites();
	}
	S.view_dirty = true;
	return listed >= 0;
}

// Brings each favourite up to date from its live entry, then writes both files. It must run before
// server_list_free, or an empty server list would be written.
void server_list_save_files()
{
	std::vector<ServerAddressRecord> favs;
	for (int k = 0; k < S.favourite_count; k++) {
		const int i = server_list_find(NetAddress{S.favourites[k].ip, S.favourites[k].port});
		if (i >= 0) {
			// record_of builds a new record, so the unused bytes of the loaded one are kept aside
			// and put back.
			const uint8_t unused[2] = {S.favourites[k].unused[0], S.favourites[k].unused[1]};
			S.favourites[k] = record_of(S.entries[i]);
			memcpy(S.favourites[k].unused, unused, 2);
		}
		favs.push_back(S.favourites[k]);
	}
	write_file(S.favlist_path, favs);
	std::vector<ServerAddressRecord> all;
	for (int i = 0; i < S.count; i++)
		all.push_back(record_of(S.entries[i]));
	write_file(S.svrlist_path, all);
}

// ---- activities ----

void server_list_get_servers()
{
	if (S.list_pending)
		return;
	S.stopped = false;
	S.refresh_until = timer_get(1000) + 1000;
	if (S.lan_mode) {
		server_list_lan_refresh();
	} else {
		server_list_free();
		// A failed start is reported, but the request is made and marked pending all the same, so
		// the polling decides how it ends.
		if (!tracker_init())
			multi_popup(multi_text(832, "Error"),
				    multi_text(897, "Couldn't reach Lobbyhall, server list may not be up to date."), 0,
				    nullptr, nullptr);
		tracker_request_list();
		S.list_pending = true;
	}
	server_list_rebuild_view();
}

// Takes all servers the tracker has ready: 1 is one more server, 0 means wait for a later frame,
// and any other result ends the request, -2 being a timeout.
void server_list_receive_tracker_list()
{
	if (!S.list_pending)
		return;
	for (;;) {
		NetAddress a;
		int total = -1;
		const int r = tracker_get_server(&a, &total);
		if (r == 1) {
			// The arrays are sized once, at the first server, from the total announced with it.
			// Later servers that do not fit are dropped by the insertion.
			if (!S.entries)
				server_list_reserve((int64_t)std::min(total, SERVER_LIST_MAX_TOTAL) + SERVER_LIST_EXTRA);
			server_list_insert(a);
			continue;
		}
		if (r == 0)
			return;
		S.list_pending = false;
		// Must come before the refresh below: server_list_refresh_all pings entries marked as
		// favourites first, and inserting shifts indices. It also runs after a timeout, so the
		// favourites are still usable then.
		insert_favourites();
		if (r == -2) {
			if (S.count > 0)
				multi_popup(multi_text(904, "Network Error"),
					    multi_text(905, "Game Tracker request timed out before completion"), 0, nullptr,
					    nullptr);
			else
				multi_popup(multi_text(904, "Network Error"),
					    multi_text(906, "Could not connect to Game Tracker, check your internet connection."),
					    0, nullptr, nullptr);
		}
		server_list_refresh_all();
		S.view_dirty = true;
		return;
	}
}

// One broadcast asks the whole LAN. Unknown servers that answer are added by
// menu_join_server_info, with their ping measured from broadcast_ms.
void server_list_lan_refresh()
{
	if (!S.entries)
		server_list_reserve(SERVER_LIST_EXTRA);
	multi_broadcast_game_info_request();
	S.broadcast_ms = timer_get(1000);
	S.broadcast_sent = true;
	for (int i = 0; i < S.count; i++) {
		ServerListEntry &e = S.entries[i];
		e.ping = -1;
		e.ping_sent = S.broadcast_ms;
		// Known entries count as asked by the broadcast, with no direct try used. One that stays
		// silent is later queued by server_list_ping_frame and gets two requests of its own.
		e.ping_tries = 0;
		e.flags |= SERVER_IN_FLIGHT;
	}
	S.pinging = S.count > 0;
}

void server_list_refresh_all()
{
	S.stopped = false;
	S.refresh_until = timer_get(1000) + 1000;
	// Favourites are put first, then the rest, each group in address order. Every index appears
	// once, so the order fits in the array reserved with the entries.
	S.ping_order_count = 0;
	for (int i = 0; i < S.count; i++)
		if (S.entries[i].flags & SERVER_FAVOURITE)
			S.ping_order[S.ping_order_count++] = i;
	for (int i = 0; i < S.count; i++)
		if (!(S.entries[i].flags & SERVER_FAVOURITE))
			S.ping_order[S.ping_order_count++] = i;
	S.done = 0;
	// Only the first batch is queued here. Each server that answers or gives up then pulls in the
	// next through queue_next, so the batch size is the number being asked at a time.
	const int n = std::min(S.simultaneous, S.ping_order_count);
	for (int k = 0; k < n; k++)
		queue_entry(S.ping_order[k]);
	S.next_ping = n < S.ping_order_count ? n : -1;
}

void server_list_refresh_selected()
{
	S.stopped = false;
	S.refresh_until = timer_get(1000) + 1000;
	if (S.selected < 0 || S.selected >= S.count)
		return;
	// Makes the status and the progress bar count 0 of 1 instead of the whole list; one_more_done
	// clears it.
	S.single_refresh = true;
	queue_entry(S.selected);
}

// Moves each entry through queued, in flight and done. Sending, retrying and giving up all happen
// here; an answer ends the flight in menu_join_server_info. A timed-out entry is queued again and
// sent no earlier than the next frame.
void server_list_ping_frame(int now_ms)
{
	bool in_flight = false;
	for (int i = 0; i < S.count; i++) {
		ServerListEntry &e = S.entries[i];
		// On the internet each send moves pace_until 50 ms ahead, so one request at most leaves
		// per call and 16 queued servers take at least 750 ms. On a LAN the pause is 0 and all
		// queued entries go in the same call.
		if ((e.flags & SERVER_QUEUED) && (!S.pace_set || now_ms - S.pace_until >= 0)) {
			e.flags &= ~SERVER_QUEUED;
			// After a stop the queued flag is dropped without sending, which also drains entries
			// that time out after the stop.
			if (!S.stopped) {
				e.flags |= SERVER_IN_FLIGHT;
				e.ping_tries++;
				e.ping_sent = now_ms;
				e.ping = -1;
				// (The request goes out at once, unbatched, so the ping is not delayed.)
				multi_send_game_info_request(e.address);
				S.pinging = true;
				S.pace_set = true;
				S.pace_until = now_ms + (S.lan_mode ? 0 : 50);
			}
		}
		if ((e.flags & SERVER_IN_FLIGHT) && now_ms - e.ping_sent > SERVER_PING_TIMEOUT_MS) {
			// The first timeout queues the server again, the second gives up: it counts as done,
			// its ping stays -1 and the next server takes its place.
			if (e.ping_tries >= 2) {
				e.flags &= ~SERVER_IN_FLIGHT;
				one_more_done();
				queue_next();
			} else {
				e.flags &= ~SERVER_IN_FLIGHT;
				e.flags |= SERVER_QUEUED;
			}
		}
		if (e.flags & (SERVER_IN_FLIGHT | SERVER_QUEUED))
			in_flight = true;
	}
	// Recomputed on every call, so the list buttons come back once nothing is queued or in flight.
	S.pinging = in_flight && !S.stopped;
}

// The order matters: servers the tracker delivered can be pinged in the same frame, and the view
// is rebuilt after both, so drawing never uses indices that an insertion has shifted.
void server_list_update(int now_ms)
{
	server_list_receive_tracker_list();
	server_list_ping_frame(now_ms);
	if (S.view_dirty)
		server_list_rebuild_view();
}

// Ends a join, a tracker request and a refresh alike. With stopped set, answers still on their way
// are ignored by menu_join_server_info until a new refresh clears it.
void server_list_cancel()
{
	menu_join_clear_joining();
	S.stopped = true;
	S.list_pending = false;
	stop_queued();
	S.pinging = false;
}

// Adds the typed address to the list and the favourites and pings it. An address that does not
// parse, or one with port 0, gives false and changes nothing.
bool server_list_add_server(const char *text)
{
	if (!text)
		return false;
	char buf[64];
	snprintf(buf, sizeof buf, "%s", text);
	// "a.b.c.d port" reads as "a.b.c.d:port".
	char *p = buf;
	while (*p == ' ' || *p == '\t')
		p++;
	char *end = p + strlen(p);
	while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
		*--end = 0;
	char *blank = strpbrk(p, " \t");
	if (blank) {
		char *next = blank;
		while (*next == ' ' || *next == '\t')
			next++;
		if (*next == ':')
			next++;
		*blank = ':';
		memmove(blank + 1, next, strlen(next) + 1);
	}
	NetAddress addr;
	if (!multi_parse_address(p, &addr) || addr.port == 0)
		return false;
	server_list_reserve(std::max(S.capacity, SERVER_LIST_EXTRA));
	int i = server_list_insert(addr);
	if (i < 0)
		return false;
	server_list_add_favourite(i);
	S.stopped = false;
	queue_entry(i);
	server_list_rebuild_view();
	return true;
}

// True only when the request was sent here. For a server with a password it returns false although
// the join goes on: password_typed sends it when the popup is confirmed.
bool server_list_join()
{
	if (S.selected < 0 || S.selected >= S.count)
		return false;
	// Ends the refresh first, so no late reply changes the list while the join runs.
	S.stopped = true;
	S.list_pending = false;
	stop_queued();
	menu_join_clear_joining();
	const ServerListEntry &e = S.entries[S.selected];
	multi_state.server_name = e.name;
	char mod[260] = "";
	game_mod_name(mod);
	char text[512];
	// The mods must match, ignoring case, or both be empty. A server with a mod refuses a player
	// with none or another; a server without one refuses a player who has a mod active.
	if (e.mod[0] && (!mod[0] || cstr_compare_nocase(mod, e.mod) != 0)) {
		snprintf(text, sizeof text,
			 multi_text(993, "You don't currently have the \"%s\" mod running.  See README.TXT for details "
					 "on running Bramblecort with mods."),
			 e.mod);
		multi_popup(multi_text(832, "Error"), text, 0, nullptr, nullptr);
		return false;
	}
	if (!e.mod[0] && mod[0]) {
		snprintf(text, sizeof text,
			 multi_text(994, "You currently have the \"%s\" mod running.  You must run Bramblecort without an "
					 "active mod in order to join that server."),
			 mod);
		multi_popup(multi_text(832, "Error"), text, 0, nullptr, nullptr);
		return false;
	}
	join_address = e.address;
	if (e.flags & SERVER_PASSWORD) {
		popup_open(multi_text(837, "Enter Password"), "", password_typed, true);
		return false;
	}
	send_join("");
	return true;
}

void server_list_join_with_password(const char *password)
{
	send_join(password);
}

// The two modes share the one entry array, so switching empties it and fills it again. Setting the
// current mode changes nothing in the list.
void server_list_set_lan_mode(bool on)
{
	if (S.list_pending || S.next_ping >= 0)
		menu_sound(2);
	if (on == S.lan_mode)
		return;
	if (!on) {
		menu_sound(45);
		S.lan_mode = false;
		server_list_free();
		// With no usable file the tracker is asked at once, so the internet list does not stay
		// empty.
		if (!server_list_load_files())
			server_list_get_servers();
	} else {
		menu_sound(44);
		// Has to come before the free: the internet list exists only in memory until it is
		// written.
		server_list_save_files();
		S.lan_mode = true;
		server_list_free();
		server_list_lan_refresh();
	}
	server_list_rebuild_view();
}

// ---- replies ----

void menu_join_server_info(const ServerInfo &info)
{
	if (!S.open || S.stopped)
		return;
	if (info.game_type < 0 || info.game_type > 2)
		return;
	const int now = timer_get(1000);
	int i = server_list_find(info.addr);
	if (i >= 0) {
		ServerListEntry &e = S.entries[i];
		// Only a server asked: an entry pinged, or any after the broadcast.
		const bool asked = (e.flags & SERVER_IN_FLIGHT) || e.ping_tries > 0 || (S.lan_mode && S.broadcast_sent);
		if (!asked)
			return;
		copy_text(e.name, info.name);
		copy_text(e.level, info.level);
		copy_text(e.mod, info.mod);
		e.players = (uint8_t)std::clamp(info.players, 0, 255);
		e.max_players = (uint8_t)std::clamp(info.max_players, 0, 255);
		e.game_type = info.game_type;
		// Only a request still in flight gives a ping. An answer after the last timeout still
		// fills in name, map and players, but the ping stays "N/R" and the server is not counted
		// as done twice.
		if (e.flags & SERVER_IN_FLIGHT) {
			e.flags &= ~SERVER_IN_FLIGHT;
			e.ping = (int16_t)std::clamp(now - e.ping_sent, 0, 32767);
			one_more_done();
			queue_next();
		}
		e.flags &= ~(SERVER_DEDICATED | SERVER_PASSWORD);
		if (info.info_flags & 4)
			e.flags |= SERVER_PASSWORD;
		if (info.info_flags & 1)
			e.flags |= SERVER_DEDICATED;
		S.view_dirty = true;
		return;
	}
	// Unknown addresses are added in LAN mode after a broadcast only. Otherwise an unasked
	// datagram could put a server into the list.
	if (!S.lan_mode || !S.broadcast_sent || (info.info_flags & 2))
		return;
	if (!S.entries)
		server_list_reserve(SERVER_LIST_EXTRA);
	i = server_list_insert(info.addr);
	if (i < 0)
		return;
	ServerListEntry &e = S.entries[i];
	copy_text(e.name, info.name);
	copy_text(e.level, info.level);
	copy_text(e.mod, info.mod);
	e.players = (uint8_t)std::clamp(info.players, 0, 255);
	e.max_players = (uint8_t)std::clamp(info.max_players, 0, 255);
	e.game_type = info.game_type;
	// There was no request to this address, so the time runs from the broadcast. The clamp keeps
	// the value within the 16-bit field.
	e.ping = (int16_t)std::clamp(now - S.broadcast_ms, 0, 32767);
	if (info.info_flags & 4)
		e.flags |= SERVER_PASSWORD;
	if (info.info_flags & 1)
		e.flags |= SERVER_DEDICATED;
	// Entries start without marks, so a known favourite found on the LAN gets its flag back here.
	if (server_list_is_favourite(info.addr))
		e.flags |= SERVER_FAVOURITE;
	one_more_done();
	S.view_dirty = true;
}

// ---- the view ----

int server_list_compare(const ServerListEntry &l, const ServerListEntry &r, int key)
{
	switch (key) {
	case SERVER_SORT_FAVOURITE: {
		const bool fl = l.flags & SERVER_FAVOURITE, fr = r.flags & SERVER_FAVOURITE;
		if (fl != fr)
			return fl ? -1 : 1;
		return higher_address_first(l, r);
	}
	case SERVER_SORT_NAME: return compare_text(l.name, r.name);
	case SERVER_SORT_PING:
		if ((l.ping < 0) != (r.ping < 0))
			return l.ping < 0 ? 1 : -1;
		if (l.ping != r.ping)
			return l.ping < r.ping ? -1 : 1;
		return higher_address_first(l, r);
	case SERVER_SORT_MAP: return compare_text(l.level, r.level);
	case SERVER_SORT_PLAYERS:
		if (l.players != r.players)
			return l.players > r.players ? -1 : 1;
		return higher_address_first(l, r);
	case SERVER_SORT_GAME_TYPE: return compare_text(game_type_name(l.game_type), game_type_name(r.game_type));
	default: return 0;
	}
}

// Filters, sorts, then repairs selection and scroll. It writes no entry, only indices, so it can
// be called at any time the list exists or is empty.
void server_list_rebuild_view()
{
	S.view_dirty = false;
	S.view_count = 0;
	for (int i = 0; i < S.count; i++)
		if (S.filter == SERVER_FILTER_ALL || S.entries[i].game_type == S.filter)
			S.view[S.view_count++] = i;
	const int key = S.sort_key;
	const ServerListEntry *e = S.entries;
	// The view was filled in ascending index order, which is address order, and the stable sort
	// keeps that for entries that compare equal. Rows therefore do not jump between rebuilds.
	std::stable_sort(S.view, S.view + S.view_count,
			 [e, key](int a, int b) { return server_list_compare(e[a], e[b], key) < 0; });
	bool seen = false;
	for (int k = 0; k < S.view_count; k++)
		seen = seen || S.view[k] == S.selected;
	// A selected server hidden by the filter, or gone, gives way to the first row. An empty view
	// leaves -1, which the join and refresh functions reject.
	if (!seen)
		S.selected = S.view_count > 0 ? S.view[0] : -1;
	const int top = std::max(0, S.view_count - S.visible_rows);
	S.scroll = std::clamp(S.scroll, 0, top);
}

// Selects a row and scrolls just enough to show it: with 10 rows visible from scroll 0, row 10
// sets scroll to 1. Rows outside the view are ignored, so the Down key stops at the end.
void server_list_select_view_row(int row)
{
	if (row < 0 || row >= S.view_count)
		return;
	S.selected = S.view[row];
	if (row < S.scroll)
		S.scroll = row;
	else if (row >= S.scroll + S.visible_rows)
		S.scroll = row - S.visible_rows + 1;
}

// -1 gives "N/R", 999 gives "999", and 1000 or more gives ">999", which keeps the column narrow.
void server_list_ping_text(int16_t ping, char *out, int size)
{
	if (ping < 0)
		snprintf(out, (size_t)size, "N/R");
	else if (ping >= 1000)
		snprintf(out, (size_t)size, ">999");
	else
		snprintf(out, (size_t)size, "%d", (int)ping);
}

// The first state that applies wins: tracker request, pinging, joining. With none of them the text
// is empty.
std::string server_list_status()
{
	char text[256];
	if (S.list_pending)
		return multi_text(899, "Querying BC Game Tracker...");
	if (S.pinging) {
		const char *f = multi_text(900, "Pinging servers... (%d of %d)");
		if (S.single_refresh)
			snprintf(text, sizeof text, f, 0, 1);
		else
			snprintf(text, sizeof text, f, S.done, S.count);
		return text;
	}
	if (menu_join_is_joining()) {
		const char *name = S.selected >= 0 && S.selected < S.count ? S.entries[S.selected].name : "";
		snprintf(text, sizeof text, multi_text(901, "Joining %s..."), name);
		return text;
	}
	return "";
}

// Off while a request, a refresh or a join runs, and for a second after a refresh or join began,
// so even a refresh that ends at once cannot be repeated immediately.
bool server_list_list_buttons_enabled(int now_ms)
{
	return !S.list_pending && !S.pinging && !menu_join_is_joining() && now_ms - S.refresh_until >= 0 &&
	       now_ms - S.join_until >= 0;
}

// Pinging does not matter here: a server can be joined in the middle of a refresh, which
// server_list_join then stops.
bool server_list_join_enabled(int now_ms)
{
	return !menu_join_is_joining() && now_ms - S.join_until >= 0;
}

void server_list_open(bool lan_mode)
{
	server_list_free();
	S.open = true;
	S.lan_mode = lan_mode;
	// The state outlives the screen, so a stop or an unfinished request from the last visit has to
	// be cleared before the list is filled.
	S.list_pending = S.pinging = S.stopped = S.single_refresh = false;
	S.done = 0;
	S.pace_set = false;
	S.broadcast_sent = false;
	S.favourite_count = 0;
	S.refresh_until = S.join_until = timer_get(1000);
	if (lan_mode) {
		server_list_reserve(SERVER_LIST_EXTRA);
		server_list_lan_refresh();
	} else {
		server_list_load_files();
	}
	server_list_rebuild_view();
}

void server_list_close()
{
	menu_join_clear_joining();
	// In LAN mode the entries are LAN answers; saving them would overwrite the stored internet
	// list.
	if (!S.lan_mode)
		server_list_save_files();
	server_list_free();
	S.favourite_count = 0;
	S.open = false;
}

// ---- the screen (state 30) ----

#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/interface/gadget.h"
#include "ksdk/gr/font.h"
#include "ksdk/gr/gr.h"
#include "ksdk/input/key.h"
#include "ksdk/input/mouse.h"
#include "ksdk/os/kstring.h"

namespace {

// Values index buttons and button_defs, and screen_key and focus_under pass them on to action and
// focus_of. A new button needs its row at the same position and a focus value in button_of.
enum Button { B_JOIN, B_GET, B_ADD, B_BACK, B_REFRESH_SELECTED, B_REFRESH_ALL, B_CANCEL, B_COUNT };
struct ButtonDef {
	int text_id;
	const char *english;
	int hotkey;
	int x, y;
};
const ButtonDef button_defs[B_COUNT] = {
	{732, "Join", 36, 28, 296},	    {733, "Get Servers", 34, 192, 296}, {734, "Add Server", 30, 356, 296},
	{788, "Back", 48, 28, 330},	    {739, "Refresh Selected", 18, 192, 330}, {740, "Refresh All", 19, 356, 330},
	{202, "Cancel", 46, 430, 14},
};
constexpr int LIST_X = 32, LIST_Y = 120, LIST_W = 488, LIST_H = 165;
constexpr int KEY_L = 38;
struct Column {
	int x, w, text_id;
	const char *english;
};
// Positions are relative to the list's left edge, in unscaled menu units. The same numbers place
// headings, heading clicks and the sort mark; draw_list and list_click repeat some of them as
// literals, so they change together.
const Column columns[6] = {
	{12, 30, 735, " FAV"},	    {44, 142, 849, "          SERVER NAME"}, {188, 38, 737, "  PING"},
	{228, 106, 840, "       MAP NAME"}, {336, 54, 841, "  PLAYERS"},	     {392, 94, 850, "     GAME TYPE"},
};
// The heading's column is the sort key it picks.
const int column_sort[6] = {SERVER_SORT_FAVOURITE, SERVER_SORT_NAME, SERVER_SORT_PING, SERVER_SORT_MAP,
			    SERVER_SORT_PLAYERS, SERVER_SORT_GAME_TYPE};

// These last for the whole run: the gadgets are built once, and the first visit has extra steps.
// entered is true only between menu_join_enter and menu_join_leave, while the list is in use.
bool built = false, first_visit_done = false, entered = false;
BitmapGadget panel, titlebar;
LabelGadget title_label;
ButtonGadget buttons[B_COUNT];
ToggleGadget lan_box;
ButtonGadget scroll_up, scroll_down, filter_left, filter_right;
// The marks beside the filter cycle and over the list while they have the focus.
ButtonGadget filter_indicator, list_indicator;
BitmapGadget sort_mark, scroll_marker;
// The scroll bar's track (virtual units of the panel).
constexpr int BAR_X = 522, BAR_Y = 136, BAR_W = 16, BAR_H = 135;
float panel_x = (float)menu_closed_x, panel_speed = 0;
float title_x = (float)menu_closed_x, title_speed = 0;
int focus = SERVER_FOCUS_JOIN;

// The button a focus value stands for; B_COUNT for the box, filter and list.
int button_of(int f)
{
	switch (f) {
	case SERVER_FOCUS_JOIN: return B_JOIN;
	case SERVER_FOCUS_GET: return B_GET;
	case SERVER_FOCUS_ADD: return B_ADD;
	case SERVER_FOCUS_BACK: return B_BACK;
	case SERVER_FOCUS_REFRESH_SELECTED: return B_REFRESH_SELECTED;
	case SERVER_FOCUS_REFRESH_ALL: return B_REFRESH_ALL;
	case SERVER_FOCUS_CANCEL: return B_CANCEL;
	default: return B_COUNT;
	}
}
// Inverts button_of by searching it, so the mapping is kept in one place. A button without a focus
// value falls back to Join.
int focus_of(int b)
{
	for (int f = 0; f < SERVER_FOCUS_COUNT; f++)
		if (button_of(f) == b)
			return f;
	return SERVER_FOCUS_JOIN;
}
void set_focus(int f)
{
	if (f != focus)
		menu_sound(MENU_SOUND_MOVE);
	focus = f;
}

// Runs once, on the first visit. Apart from the title label, which belongs to the title bar, the
// gadgets take the panel as parent and are placed relative to it, so they follow it as it slides.
void build()
{
	panel.set("server_list_panel.tga", menu_closed_x, MENU_PANEL_Y);
	titlebar.set("titlebar.tga", menu_closed_x, MENU_TITLEBAR_Y);
	title_label.create(&titlebar, 140, 12, multi_text(789, "Servers"), menu_font_large);
	for (int i = 0; i < B_COUNT; i++) {
		const ButtonDef &d = button_defs[i];
		buttons[i].create(i == B_CANCEL ? "lit_button_small_selected.tga" : "lit_button_selected.tga", "", d.x,
				  d.y, d.hotkey, multi_text(d.text_id, d.english), menu_font_medium);
		buttons[i].parent = &panel;
	}
	lan_box.create("checkbox_selected.tga", "checkbox_selected.tga", "checkbox_checked.tga", 31, 52, KEY_L,
		       multi_text(992, "LAN Only"), menu_font_medium);
	lan_box.parent = &panel;
	scroll_up.create("cyclebutton_u.tga", "cyclebutton_u_on.tga", 522, 120, -1, "", menu_font_text);
	scroll_up.parent = &panel;
	scroll_down.create("cyclebutton_d.tga", "cyclebutton_d_on.tga", 522, 271, -1, "", menu_font_text);
	scroll_down.parent = &panel;
	sort_mark.set("sort_arrow.tga", 0, 0);
	sort_mark.parent = &panel;
	scroll_marker.set("slider_bar_vert.tga", BAR_X, BAR_Y);
	scroll_marker.parent = &panel;
	filter_left.create("cyclebutton_l.tga", "", 313, 56, -1, "", menu_font_text);
	filter_left.parent = &panel;
	filter_right.create("cyclebutton_r.tga", "", 313 + 107 - 18, 56, -1, "", menu_font_text);
	filter_right.parent = &panel;
	filter_indicator.create("", "indicator_selected.tga", 273, 52, -1, "", menu_font_text);
	filter_indicator.parent = &panel;
	list_indicator.create("", "indicator_selected.tga", LIST_X - 5, LIST_Y - 31, -1, "", menu_font_text);
	list_indicator.parent = &panel;
	built = true;
}

void leave_screen()
{
	menu_sound(MENU_SOUND_PRESS);
	gamestate_pop();
}

// Runs a button for mouse, hotkey and Enter alike. The conditions are tested here again, because
// hotkeys and Enter do not look at whether the button is enabled. Back returns early, having
// played its own sound.
void action(int b)
{
	const int now = timer_get(1000);
	const bool list_on = server_list_list_buttons_enabled(now);
	switch (b) {
	case B_JOIN:
		if (server_list_join_enabled(now))
			server_list_join();
		break;
	case B_GET:
		if (list_on)
			server_list_get_servers();
		break;
	case B_ADD:
		if (list_on)
			popup_open(multi_text(898, "Enter the IP address as XXX.XXX.XXX.XXX:port."), "", add_server_typed,
				   true);
		break;
	case B_BACK: leave_screen(); return;
	case B_REFRESH_SELECTED:
		if (list_on)
			server_list_refresh_selected();
		break;
	case B_REFRESH_ALL:
		if (list_on)
			server_list_refresh_all();
		break;
	case B_CANCEL:
		// Cancel is the opposite of the list buttons: it works exactly while they are off.
		if (!list_on)
			server_list_cancel();
		break;
	default: return;
	}
	menu_sound(MENU_SOUND_ACTION);
}

void step_filter(int step)
{
	// Adding 4 keeps the sum from going negative: a step left from 0 gives (0 - 1 + 4) % 4 = 3,
	// the "All" label, and a step right from 3 gives 0.
	S.filter = (S.filter + step + 4) % 4;
	menu_sound(step > 0 ? MENU_SOUND_LIST_UP : MENU_SOUND_LIST_DOWN);
	server_list_rebuild_view();
}

int view_row_of_selection()
{
	for (int k = 0; k < S.view_count; k++)
		if (S.view[k] == S.selected)
			return k;
	return -1;
}

void toggle_lan()
{
	// The box is set to the new mode first, since switching flips S.lan_mode.
	lan_box.checked = !S.lan_mode;
	server_list_set_lan_mode(!S.lan_mode);
}

// Enter on the focused gadget: a button's action, the box's toggle, a join
// from the list; the filter has no action of its own.
void activate_focus()
{
	if (focus == SERVER_FOCUS_LAN)
		toggle_lan();
	else if (focus == SERVER_FOCUS_LIST)
		action(B_JOIN);
	else if (button_of(focus) < B_COUNT)
		action(button_of(focus));
}

void screen_key(int key)
{
	switch (key) {
	case 0: return;
	case KEY_ESC: leave_screen(); return;
	case KEY_TAB: set_focus((focus + 1) % SERVER_FOCUS_COUNT); return;
	// Adding the count less one steps back without a negative remainder, so focus 0 wraps to the
	// last value.
	case KEY_SHIFTED | KEY_TAB: set_focus((focus + SERVER_FOCUS_COUNT - 1) % SERVER_FOCUS_COUNT); return;
	case KEY_ENTER: activate_focus(); return;
	case KEY_UP:
	case KEY_DOWN:
		if (focus == SERVER_FOCUS_LIST) {
			const int row = view_row_of_selection();
			// With nothing selected the row is -1: Up is held at 0 and Down gives 0, so either key
			// picks the first row.
			server_list_select_view_row(key == KEY_UP ? std::max(0, row - 1) : row + 1);
		}
		return;
	case KEY_LEFT:
	case KEY_RIGHT:
		if (focus == SERVER_FOCUS_FILTER)
			step_filter(key == KEY_LEFT ? -1 : +1);
		return;
	default: break;
	}
	if (key == KEY_L) {
		set_focus(SERVER_FOCUS_LAN);
		toggle_lan();
		return;
	}
	for (int i = 0; i < B_COUNT; i++)
		if (buttons[i].hotkey == key) {
			set_focus(focus_of(i));
			action(i);
			return;
		}
}

float sx(float v)
{
	return v * menu_scale_x;
}
float sy(float v)
{
	return v * menu_scale_y;
}

// A click selects; a second one on the selected row within 400 ms joins. The line height is kept
// at 1 or more so the division is valid.
void list_click(int mx, int my)
{
	const int left = (int)sx((float)(panel.x + LIST_X)), top = (int)sy((float)(panel.y + LIST_Y));
	const int now = timer_get(1000);
	const int row = (my - top) / std::max(1, menu_list_line_height);
	// Rows on screen start at the scroll offset: with scroll 5, a click on the third line (row 2)
	// means view position 7.
	const int at = row + S.scroll;
	const bool again = at < S.view_count && S.view[at] == S.selected && now - S.click_at < 400;
	S.click_at = now;
	if (again) {
		action(B_JOIN);
		return;
	}
	if (at < 0 || at >= S.view_count)
		return;
	S.selected = S.view[at];
	const int x = mx - left;
	// The favourite column spans units 12 to 44 of the list. A toggle marks the view dirty, so a
	// list sorted by favourite reorders on the next frame.
	if (x >= (int)sx(12) && x <= (int)sx(44))
		server_list_toggle_favourite(S.selected);
}

// The left and top edges belong to the area, the right and bottom do not, so touching areas never
// both claim a pixel.
bool inside(int mx, int my, int x, int y, int w, int h)
{
	const int left = (int)sx((float)(panel.x + x)), top = (int)sy((float)(panel.y + y));
	return mx >= left && mx < left + (int)sx((float)w) && my >= top && my < top + (int)sy((float)h);
}

// The focusable gadget under the mouse, -1 for none.
int focus_under(int mx, int my)
{
	Gadget *list[B_COUNT + 1];
	for (int i = 0; i < B_COUNT; i++)
		list[i] = &buttons[i];
	// The box comes after the buttons, so a hit index below B_COUNT is the Button value itself and
	// B_COUNT is the box.
	list[B_COUNT] = &lan_box;
	const int hit = menu_hit_test(mx, my, list, B_COUNT + 1);
	if (hit == B_COUNT)
		return SERVER_FOCUS_LAN;
	if (hit >= 0)
		return focus_of(hit);
	Gadget *filter_arrows[2] = {&filter_left, &filter_right};
	if (menu_hit_test(mx, my, filter_arrows, 2) >= 0 || inside(mx, my, 313, 51, 107, 26))
		return SERVER_FOCUS_FILTER;
	if (inside(mx, my, LIST_X, LIST_Y, LIST_W, LIST_H))
		return SERVER_FOCUS_LIST;
	return -1;
}

void screen_mouse()
{
	int mx = 0, my = 0, mz = 0;
	mouse_get_pos(&mx, &my, &mz);
	// Dragging on the scroll bar's track sets the offset.
	if (mouse_button_down(MOUSE_LEFT) && inside(mx, my, BAR_X, BAR_Y, BAR_W, BAR_H)) {
		const int bar_y = (int)sy((float)(panel.y + BAR_Y));
		// The largest offset that still fills the window: 50 servers with 15 visible rows give 35,
		// and a list that fits gives 0.
		const int top = std::max(0, S.view_count - S.visible_rows);
		const float value = (float)(my - bar_y) / std::max(1.0f, sy(BAR_H));
		// Multiplying by top + 1 gives every offset an equal stretch of the track: with top 20,
		// the middle gives (int)(0.5 * 21) = 10. The clamp holds the end at top.
		S.scroll = std::clamp((int)(value * (float)(top + 1)), 0, top);
	}
	const int under = focus_under(mx, my);
	if (mouse_press_count(MOUSE_LEFT) <= 0) {
		// A moving mouse hands the focus to what it is over.
		int dx = 0, dy = 0, dz = 0;
		mouse_get_delta(&dx, &dy, &dz);
		if ((dx || dy) && under >= 0)
			set_focus(under);
		return;
	}
	if (under >= 0)
		set_focus(under);
	Gadget *filter_arrows[2] = {&filter_left, &filter_right};
	const int filter_hit = menu_hit_test(mx, my, filter_arrows, 2);
	if (filter_hit >= 0) {
		step_filter(filter_hit == 0 ? -1 : +1);
		return;
	}
	Gadget *arrows[2] = {&scroll_up, &scroll_down};
	const int arrow = menu_hit_test(mx, my, arrows, 2);
	if (arrow >= 0) {
		const int top = std::max(0, S.view_count - S.visible_rows);
		S.scroll = std::clamp(S.scroll + (arrow == 0 ? -1 : 1), 0, top);
		menu_sound(arrow == 0 ? MENU_SOUND_LIST_UP : MENU_SOUND_LIST_DOWN);
		return;
	}
	if (under == SERVER_FOCUS_LAN) {
		toggle_lan();
		return;
	}
	if (under >= 0 && button_of(under) < B_COUNT) {
		action(button_of(under));
		return;
	}
	const int left = (int)sx((float)(panel.x + LIST_X)), top = (int)sy((float)(panel.y + LIST_Y));
	// The headings are one text line directly above the rows, where draw_list puts them. A click
	// there picks the column's sort key at once, and it does not count as a click on the list.
	const int heading_top = top - menu_list_line_height;
	if (mx >= left && mx < left + (int)sx(LIST_W) && my >= heading_top && my < top) {
		for (int c = 0; c < 6; c++)
			if (mx - left >= (int)sx((float)columns[c].x) &&
			    mx - left < (int)sx((float)(columns[c].x + columns[c].w))) {
				S.sort_key = column_sort[c];
				server_list_rebuild_view();
			}
		return;
	}
	if (under == SERVER_FOCUS_LIST)
		list_click(mx, my);
}

// Draws one cell cut to its width. The text is copied because the shortening works in place and
// the entry must stay as it is. Right alignment measures the shortened text.
void draw_cell(int x, int y, int w, const char *text, bool right)
{
	char cut[128];
	snprintf(cut, sizeof cut, "%s", text);
	menu_shorten_text(cut, menu_font_list, w, (int)sizeof cut);
	int tw = 0, th = 0;
	if (right)
		font_get_string_size(&tw, &th, cut, -1, menu_font_list);
	font_draw_string(right ? x + w - tw : x, y, cut, menu_font_list, gr_mode_text);
}

void draw_list()
{
	const int left = (int)sx((float)(panel.x + LIST_X)), top = (int)sy((float)(panel.y + LIST_Y));
	const int lh = std::max(1, menu_list_line_height);
	gr_set_color_ptr(menu_list_color);
	for (int c = 0; c < 6; c++) {
		draw_cell(left + (int)sx((float)columns[c].x), top - lh, (int)sx((float)columns[c].w),
			  multi_text(columns[c].text_id, columns[c].english), false);
		if (column_sort[c] == S.sort_key) {
			sort_mark.x = LIST_X + columns[c].x + (columns[c].w - sort_mark.w) / 2;
			sort_mark.y = LIST_Y - sort_mark.h;
			sort_mark.draw();
		}
	}
	// Walks the visible window of the view. Both limits are needed: a short list ends before the
	// window does.
	for (int r = 0; r < S.visible_rows && r + S.scroll < S.view_count; r++) {
		const ServerListEntry &e = S.entries[S.view[r + S.scroll]];
		const int y = top + r * lh;
		const Color row_colour = e.mod[0] ? Color{180, 172, 141, 255} : menu_list_color;
		gr_set_color_ptr(row_colour);
		if (S.view[r + S.scroll] == S.selected) {
			gr_rect(left, y, (int)sx(LIST_W), lh, gr_mode_flat);
			gr_set_color_ptr(menu_list_selected_text_color);
		}
		char text[128];
		snprintf(text, sizeof text, "%c", (e.flags & SERVER_FAVOURITE) ? 0xAB : 0xAA);
		draw_cell(left + (int)sx(12), y, (int)sx(30), text, false);
		draw_cell(left + (int)sx(44), y, (int)sx(142), e.name, false);
		server_list_ping_text(e.ping, text, sizeof text);
		draw_cell(left + (int)sx(188), y, (int)sx(38), text, true);
		draw_cell(left + (int)sx(228), y, (int)sx(106), e.level, false);
		snprintf(text, sizeof text, "%d/%d", e.players, e.max_players);
		draw_cell(left + (int)sx(336), y, (int)sx(54), text, false);
		// Under a single game type the type is already known, so a modded server shows only its
		// mod. Under "All" both appear, as in "CTF : name".
		if (e.mod[0] && S.filter == SERVER_FILTER_ALL)
			snprintf(text, sizeof text, "%s : %s", game_type_name(e.game_type), e.mod);
		else
			snprintf(text, sizeof text, "%s", e.mod[0] ? e.mod : game_type_name(e.game_type));
		draw_cell(left + (int)sx(392), y, (int)sx(94), text, false);
	}
}

} // namespace

// Must set the paths before anything reads the files, and open the list before the tracker can be
// asked. The gadgets start at the closed position and slide in.
void menu_join_enter()
{
	if (!built)
		build();
	panel_x = title_x = (float)menu_closed_x;
	panel_speed = MENU_PANEL_SPEED;
	title_speed = MENU_TITLEBAR_SPEED;
	multi_set_active();
	server_list_set_paths(std::string(file_write_root()) + "svrlist.adr",
			      std::string(file_write_root()) + "favlist.adr");
	int lan = 0;
	reg_read_int(nullptr, "ListLAN", &lan, 0);
	const bool had_list_file = [] {
		FileHandle f;
		const int size = file_size(&f, S.svrlist_path.c_str(), 0, FILE_TRUSTED_NAME);
		return size >= 0 && size % SERVER_RECORD_SIZE == 0;
	}();
	server_list_open(lan != 0);
	lan_box.checked = S.lan_mode;
	// Whole rows that fit the 165-unit list height after scaling: at scale 1 with 11-pixel lines,
	// 15. At least one row is kept.
	S.visible_rows = std::max(1, (int)(165 * menu_scale_y / std::max(1, menu_list_line_height)));
	if (!first_visit_done) {
		first_visit_done = true;
		int seen = 0;
		// The help popup appears when the stored value is 0 and 1 is written right after, so it is
		// not shown again in later runs.
		reg_read_int(nullptr, "MultiServerListBinDerDunDat", &seen, 0);
		if (seen == 0) {
			popup_open(multi_text(902, "Server List"),
				   multi_text(903, "Click the 'Get Servers' button to get a fresh list of available servers.  "
						   "Click 'Refresh All' to refresh the info in the current list."),
				   nullptr, false);
			reg_write_int(nullptr, "MultiServerListBinDerDunDat", 1);
		}
		// Read before the list is fetched, because the refresh that follows takes its batch size
		// from it. The clamp also covers a stored value out of range.
		int n = 16;
		reg_read_int(nullptr, "ServerListSimultaneous_ping", &n, 16);
		S.simultaneous = std::clamp(n, 1, 32);
		// The first visit of a run asks the tracker even when a saved list was loaded; later
		// visits do so only when there was no usable file.
		if (!S.lan_mode)
			server_list_get_servers();
	} else if (!S.lan_mode && !had_list_file) {
		server_list_get_servers();
	}
	focus = SERVER_FOCUS_JOIN;
	entered = true;
}

ServerListFocus menu_join_focus()
{
	return (ServerListFocus)focus;
}

// Stops updates, saves through server_list_close and reverses the slide. menu_join_frame goes on
// drawing the panel on its way out, with an empty list.
void menu_join_leave()
{
	entered = false;
	reg_write_int(nullptr, "ListLAN", S.lan_mode ? 1 : 0);
	server_list_close();
	panel_speed = -MENU_PANEL_SPEED;
	title_speed = -MENU_TITLEBAR_SPEED;
}

bool menu_join_slide_in_done()
{
	// Compares whole units, since the position is moved as a float and the drawn panel uses the
	// truncated value.
	return (int)panel_x == MENU_PANEL_X;
}

bool menu_join_slide_out_done()
{
	return (int)panel_x == menu_closed_x;
}

// One frame: list update, button states, input, then drawing. covered skips the input, so keys and
// clicks meant for a popup above do not reach this screen, while pings and drawing go on.
void menu_join_frame(bool covered)
{
	const int now = timer_get(1000);
	if (entered)
		server_list_update(now);
	const bool list_on = server_list_list_buttons_enabled(now);
	for (int b : {B_GET, B_ADD, B_REFRESH_SELECTED, B_REFRESH_ALL}) {
		if (list_on)
			buttons[b].enable();
		else
			buttons[b].disable();
	}
	if (list_on)
		buttons[B_CANCEL].disable();
	else
		buttons[B_CANCEL].enable();
	if (server_list_join_enabled(now))
		buttons[B_JOIN].enable();
	else
		buttons[B_JOIN].disable();
	// The cast gives all pointers in the braces one type, which the loop needs. All highlights are
	// cleared first and the focused one is set after the input, so the frame shows the new focus.
	for (ButtonGadget *g : {&buttons[0], &buttons[1], &buttons[2], &buttons[3], &buttons[4], &buttons[5],
				&buttons[6], static_cast<ButtonGadget *>(&lan_box), &filter_indicator, &list_indicator})
		g->unhighlight();
	if (!covered && entered) {
		game_input_pump(screen_key);
		screen_mouse();
		if (button_of(focus) < B_COUNT)
			buttons[button_of(focus)].highlight();
		else if (focus == SERVER_FOCUS_LAN)
			lan_box.highlight();
		else if (focus == SERVER_FOCUS_FILTER)
			filter_indicator.highlight();
		else
			list_indicator.highlight();
	}
	gr_reset_clip();
	menu_draw_background();
	menu_slide(&title_x, &title_speed, (float)MENU_TITLEBAR_X, (float)menu_closed_x);
	menu_slide(&panel_x, &panel_speed, (float)MENU_PANEL_X, (float)menu_closed_x);
	titlebar.x = (int)title_x;
	titlebar.draw();
	title_label.draw();
	panel.x = (int)panel_x;
	panel.draw();
	const std::string status = server_list_status();
	gr_set_color_ptr(menu_list_color);
	font_draw_string((int)sx((float)(panel.x + 32)), (int)sy((float)(panel.y + 20)), status.c_str(), menu_font_text,
			 gr_mode_text);
	if (S.pinging) {
		// The divisor is at least 1. With 25 of 100 done, the bar fills 103 * 25 / 100 = 25.75
		// units of its inner width.
		const int done = S.single_refresh ? 0 : S.done, size = S.single_refresh ? 1 : std::max(1, S.count);
		const int bx = (int)sx((float)(panel.x + 295)), by = (int)sy((float)(panel.y + 21));
		gr_set_color(128, 128, 128, 255);
		gr_rect(bx, by, (int)sx(105), (int)sy(11), gr_mode_flat);
		gr_set_color(0, 0, 0, 255);
		gr_rect(bx + 1, by + 1, (int)sx(103), (int)sy(9), gr_mode_flat);
		gr_set_color(23, 140, 0, 255);
		gr_rect(bx + 1, by + 1, (int)sx(103.0f * (float)done / (float)size), (int)sy(9), gr_mode_flat);
	}
	gr_set_color_ptr(menu_list_color);
	const char *filters[4] = {multi_text(723, "DM"), multi_text(724, "CTF"), multi_text(725, "TeamDM"),
				  multi_text(843, "All")};
	char filter_text[96];
	font_draw_string((int)sx((float)(panel.x + 200)), (int)sy((float)(panel.y + 57)), multi_text(731, "Filter"),
			 menu_font_text, gr_mode_text);
	// The mask keeps the index within the four labels.
	snprintf(filter_text, sizeof filter_text, "%s", filters[S.filter & 3]);
	int fw = 0, fh = 0;
	font_get_string_size(&fw, &fh, filter_text, -1, menu_font_text);
	// Centred in the filter field: its middle is 313 + 53 = 366 units, scaled to pixels, less half
	// the text's measured width.
	font_draw_string((int)sx((float)(panel.x + 313 + 107 / 2)) - fw / 2, (int)sy((float)(panel.y + 57)), filter_text,
			 menu_font_text, gr_mode_text);
	lan_box.draw();
	scroll_up.draw();
	scroll_down.draw();
	filter_left.draw();
	filter_right.draw();
	filter_indicator.draw();
	list_indicator.draw();
	{
		const int top = std::max(0, S.view_count - S.visible_rows);
		const float value = top > 0 ? (float)S.scroll / (float)top : 0.0f;
		// The marker travels the track less its own height, so it stays inside at both ends. With
		// a marker 15 high and the list scrolled halfway, y is 136 + 60 = 196.
		scroll_marker.y = BAR_Y + (int)(value * (float)std::max(0, BAR_H - scroll_marker.h));
		scroll_marker.draw();
	}
	draw_list();
	// Disabled buttons are not drawn, so Cancel and the list buttons appear in turn.
	for (ButtonGadget &b : buttons)
		if (b.enabled)
			b.draw();
	menu_draw_frame();
}
