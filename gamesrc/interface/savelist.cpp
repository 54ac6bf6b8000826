/*
 * Turns a folder's files into save entries, checks and completes typed save names, and moves the
 * top row, selection and slider of a SaveListView. Building fills only the vector it is given, so
 * the caller resets the view afterwards. Stepping the selection drags the top row along, while
 * scrolling moves the top row alone and can leave the selection out of sight.
 */
#include "gamesrc/interface/savelist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/save_restore/sr.h"
#include "platform/plat_fs.h"

namespace {

bool ends_with_svl(const std::string &name)
{
	if (name.size() < 4)
		return false;
	const char *e = name.c_str() + name.size() - 4;
	// Setting bit 0x20 folds ASCII capitals to lower case ('S' 0x53 becomes 0x73), so ".SVL"
	// matches too.
	return e[0] == '.' && (e[1] | 0x20) == 's' && (e[2] | 0x20) == 'v' && (e[3] | 0x20) == 'l';
}

bool char_allowed(int c)
{
	return c >= 32 && c <= 126 && !strchr("/\\:*?\"<>|", c);
}

} // namespace

void savelist_build_in(const char *folder, std::vector<SaveListEntry> &out)
{
	out.clear();
	std::vector<PlatDirEntry> files;
	if (!folder || !folder[0] || !plat_fs_list_dir(folder, files, true))
		return;
	// Stable, so files with equal times keep the order the directory listing gave.
	std::stable_sort(files.begin(), files.end(),
			 [](const PlatDirEntry &a, const PlatDirEntry &b) { return a.mtime > b.mtime; });
	std::string path;
	for (const PlatDirEntry &f : files) {
		// At most 259 characters pass, so the copy below never cuts a name.
		if (f.is_dir || !ends_with_svl(f.name) || f.name.size() >= SAVELIST_NAME_SIZE)
			continue;
		path.assign(folder);
		path += f.name;
		SaveSummary summary;
		if (!sr_read_save_summary(path.c_str(), &summary))
			continue;
		SaveListEntry e;
		snprintf(e.name, sizeof e.name, "%s", f.name.c_str());
		e.file_time = (int)f.mtime;
		e.play_time = summary.play_time;
		out.push_back(e);
	}
}

void savelist_build(std::vector<SaveListEntry> &out)
{
	savelist_build_in(game_save_folder(), out);
}

bool save_name_accepts(const char *typed, int c)
{
	const size_t n = typed ? strlen(typed) : 0;
	if (n >= (size_t)SAVE_NAME_MAX || !char_allowed(c))
		return false;
	return n > 0 || (c != ' ' && c != '.');
}

bool save_name_is_safe(const char *name)
{
	if (!name || !name[0] || name[0] == '.' || name[0] == ' ')
		return false;
	for (const char *p = name; *p; p++)
		if (!char_allowed((unsigned char)*p))
			return false;
	return true;
}

void save_name_file(const char *name, char *out, int out_size)
{
	if (!out || out_size <= 0)
		return;
	std::string s(name ? name : "");
	const size_t dot = s.find_last_of('.');
	// Only the last dot counts: "a.b.c" becomes "a.b.svl", and a name without a dot just gains the
	// ending.
	if (dot != std::string::npos)
		s.resize(dot);
	s += ".svl";
	snprintf(out, (size_t)out_size, "%s", s.c_str());
}

void SaveListView::reset()
{
	top = 0;
	selected = 0;
	slider = 0.0f;
	click_timer.set(0);
}

void SaveListView::keep_visible()
{
	// With 30 entries, 10 rows and top 0, selecting entry 12 moves top to 3 and the slider to 3 /
	// 20 = 0.15.
	if (selected < top)
		top = selected;
	else if (selected >= top + visible)
		top = selected - visible + 1;
	slider = count() > visible ? (float)top / (float)(count() - visible) : 0.0f;
}

void SaveListView::scroll_up()
{
	top = std::max(0, top - 1);
	slider = count() > visible ? (float)top / (float)(count() - visible) : 0.0f;
}

void SaveListView::scroll_down()
{
	top = std::min(top + 1, std::max(0, count() - visible));
	slider = count() > visible ? (float)top / (float)(count() - visible) : 0.0f;
}

void SaveListView::scroll_to(float value)
{
	slider = value;
	top = std::max(0, (int)((float)(count() - visible) * value));
}

void SaveListView::select_previous()
{
	selected = std::max(0, selected - 1);
	keep_visible();
}

void SaveListView::select_next()
{
	// On an empty list count() - 1 is -1; the outer max brings the selection back to 0.
	selected = std::max(0, std::min(selected + 1, count() - 1));
	keep_visible();
}

bool SaveListView::click(int row, bool keyboard)
{
	const int selected_row = selected - top;
	const int d = keyboard ? selected_row : row;
	if (d != selected_row || (click_timer.elapsed() && !keyboard)) {
		// A row past the end leaves the selection alone but still restarts the timer.
		if (top + d >= 0 && top + d < count())
			selected = top + d;
		click_timer.set(SAVELIST_DOUBLE_CLICK_MS);
		return false;
	}
	return true;
}
