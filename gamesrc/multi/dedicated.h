#pragma once
// The dedicated server: its settings file "dedicated_server.txt" and its
// start-up.
//
// The file is a text table: "#Dedicated Server Options", then blocks that
// each begin with `$Name:` and hold every key in a fixed order, then "#End".
// One block is chosen (by the name after -dedicated, else the first) and read
// into the netgame settings; values outside their ranges are clamped, the
// passwords are never printed, and a file, block, game type or level list
// that cannot serve stops the server.
#include <cstddef>

class TableParser;

constexpr const char *DEDICATED_SETTINGS_FILE = "dedicated_server.txt";
// With nobody in, the server's frames start this many milliseconds apart
// (a datagram on the socket starts the next one at once).
constexpr int DEDICATED_IDLE_FRAME_MS = 50;

// Reads the settings file into the netgame settings and its level rotation
// (called by multi_start on a dedicated server).
void dedicated_server_read_settings();
// The same from a table already open. block: the block's name (any case), or
// null for the first block, in which case why_first says why (0 the option
// was given without a name, 1 the option was not given).
void dedicated_server_read_settings_from(TableParser &tp, const char *block, int why_first);
// Where "$ME" in a server name comes from (tests install their own; null
// restores the system's user name).
void dedicated_set_user_name_source(bool (*source)(char *out, size_t size));
