/*
 * Keeps a fixed table of named lists whose entries are indexes into the level's navigation points,
 * not pointers. The level reader appends lists to the table and, for old files, also creates and
 * links the points themselves. Lists arrive before the points, so indexes are stored unchecked and
 * pruned in a second pass once the navigation list is complete. Lookups go from a name to a list
 * number to a node, and numbers out of range give -1, 0, null or an empty string. list_count alone
 * decides which records are live, so a reset leaves old contents in place until they are
 * overwritten.
 */
#include "gamesrc/level/waypoint.h"

#include <cstdint>
#include <cstdlib>

#include <algorithm>

#include "g_solid/gsolid.h"
#include "gamesrc/level/level.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/os/console.h"
#include "ksdk/os/kstring.h"

namespace {

struct WaypointList {
	String name;
	int count = 0;
	int nodes[WAYPOINT_MAX_NODES] = {};
};

WaypointList lists[WAYPOINT_MAX_LISTS];
int list_count = 0;

// A list is at least its empty name and its count; an inline point of old
// files at least its int, position and hidden flag.
constexpr int LIST_MIN_BYTES = 2 + 4;
constexpr int INLINE_POINT_MIN_BYTES = 4 + 12 + 1 + 4;
// What an inline point becomes as a navigation point.
constexpr float INLINE_POINT_RADIUS = 0.5f;
constexpr float INLINE_POINT_HEIGHT = 2.0f;

// The product is taken in 64 bits because a corrupt count could overflow an int: 200,000,000
// points of 21 bytes make 4,200,000,000. The sizes are minimums, so a count that passes can still
// run out of data later.
bool fits(DataStream *s, int count, int bytes_each)
{
	return count >= 0 && (int64_t)count * bytes_each <= s->remaining();
}

void clear_names()
{
	for (WaypointList &l : lists)
		l.name = "";
}

// One inline point of an old file: appended to the navigation list.
NavNode *read_inline_point(DataStream *s, int uid)
{
	String dropped;
	s->read_int(0, 0);
	Vector3 pos;
	s->read_vector(&pos, 0, Vector3{0, 0, 0});
	if (s->version() < 67)
		s->read_string_versioned(&dropped, 0, "");
	s->read_bool(0, true);
	const float value = s->read_float(0, 0.0f);
	if (s->error() != 0)
		return nullptr;
	NavNode *p = new NavNode;
	p->pos = pos;
	p->level_value = value;
	p->radius = INLINE_POINT_RADIUS;
	p->radius_copy = INLINE_POINT_RADIUS;
	p->height = INLINE_POINT_HEIGHT;
	p->uid = uid;
	level_nav_points().add(p);
	return p;
}

// Links run both ways, and a neighbour already present is not added twice.
void link(NavNode *a, NavNode *b)
{
	if (a->links.find(b) < 0)
		a->links.add(b);
	if (b->links.find(a) < 0)
		b->links.add(a);
}

} // namespace

void waypoint_list_init()
{
	static bool registered = false;
	list_count = 0;
	if (!registered) {
		registered = true;
		atexit(clear_names);
	}
}

void waypoint_list_reset()
{
	list_count = 0;
}

bool level_read_waypoint_lists(DataStream *s)
{
	const int count = s->read_int(0, 0);
	if (!fits(s, count, LIST_MIN_BYTES))
		return false;
	const bool inline_points = s->version() < WAYPOINT_VERSION_INDEXES;
	int created = 0;
	int dropped_lists = 0, dropped_nodes = 0;
	for (int i = 0; i < count && s->error() == 0; i++) {
		// Lists beyond the table are read into a scratch record and dropped.
		WaypointList scratch;
		const bool kept = list_count < WAYPOINT_MAX_LISTS;
		WaypointList &l = kept ? lists[list_count] : scratch;
		s->read_string_versioned(&l.name, 0, "");
		const int nodes = s->read_int(0, 0);
		if (!fits(s, nodes, inline_points ? INLINE_POINT_MIN_BYTES : 4))
			return false;
		l.count = 0;
		NavNode *previous = nullptr;
		for (int n = 0; n < nodes && s->error() == 0; n++) {
			int index;
			if (inline_points) {
				NavNode *p = read_inline_point(s, created);
				if (!p)
					break;
				// Numbering runs on across the lists of the file and starts at 0, so it matches
				// the navigation list only if that list was empty when reading began.
				index = created++;
				if (previous)
					link(previous, p);
				previous = p;
			} else {
				index = s->read_int(0, -1);
			}
			if (l.count < WAYPOINT_MAX_NODES)
				l.nodes[l.count++] = index;
			else
				dropped_nodes++;
		}
		if (kept)
			list_count++;
		else
			dropped_lists++;
	}
	if (dropped_lists || dropped_nodes)
		console_printf("Waypoint lists: %d lists and %d points beyond the limits (%d lists of %d) dropped\n",
			       dropped_lists, dropped_nodes, WAYPOINT_MAX_LISTS, WAYPOINT_MAX_NODES);
	return true;
}

void waypoint_lists_drop_unknown_nodes()
{
	const int points = level_nav_points().count;
	int dropped = 0;
	for (int i = 0; i < list_count; i++) {
		WaypointList &l = lists[i];
		int kept = 0;
		// Compacts in place and keeps the order: with 50 points, the entries 4, 99, 7 become 4, 7
		// and the count drops from 3 to 2.
		for (int n = 0; n < l.count; n++)
			if (l.nodes[n] >= 0 && l.nodes[n] < points)
				l.nodes[kept++] = l.nodes[n];
		dropped += l.count - kept;
		l.count = kept;
	}
	if (dropped)
		console_printf("Waypoint lists: %d points that name no navigation point dropped\n", dropped);
}

int waypoint_list_find(const char *name)
{
	// A null name ends the loop before its first pass and gives -1.
	for (int i = 0; name && i < list_count; i++)
		if (cstr_compare_nocase(lists[i].name.c_str(), name) == 0)
			return i;
	return -1;
}

int waypoint_list_count()
{
	return list_count;
}

int waypoint_list_count(int list)
{
	return list >= 0 && list < list_count ? lists[list].count : 0;
}

int waypoint_list_node_index(int list, int index)
{
	if (index < 0 || index >= waypoint_list_count(list))
		return -1;
	return lists[list].nodes[index];
}

NavNode *waypoint_list_node(int list, int index)
{
	const int node = waypoint_list_node_index(list, index);
	PtrArray &nav = level_nav_points();
	// An index outside the navigation list names no point.
	if (node < 0 || node >= nav.count)
		return nullptr;
	return static_cast<NavNode *>(nav.at(node));
}

const char *waypoint_list_name(int list)
{
	return list >= 0 && list < list_count ? lists[list].name.c_str() : "";
}

int waypoint_list_add(const char *name, const int *nodes, int count)
{
	if (list_count >= WAYPOINT_MAX_LISTS)
		return -1;
	WaypointList &l = lists[list_count];
	l.name = name ? name : "";
	// A count of 200 becomes 128, and a negative one 0, in which case nodes is not read. The
	// indexes are stored as given; waypoint_list_node answers null for one outside the navigation
	// list.
	l.count = std::clamp(count, 0, WAYPOINT_MAX_NODES);
	for (int i = 0; i < l.count; i++)
		l.nodes[i] = nodes[i];
	return list_count++;
}

int waypoint_mode_parse(const char *name)
{
	if (!name)
		return 0;
	if (cstr_compare_nocase(name, "Loop") == 0)
		return 1;
	if (cstr_compare_nocase(name, "Ping Pong") == 0)
		return 2;
	return 0;
}
