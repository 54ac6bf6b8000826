// The UI table file: one window and its gadgets as text, read through the
// table parser into an already constructed window.
#include <cstdio>
#include <cstring>

#include "ksdk/bmpman/bmpman.h"
#include "ksdk/gr/font.h"
#include "ksdk/os/console.h"
#include "ksdk/parse/parse.h"
#include "ksdk/ui/ui_listbox.h"
#include "ksdk/ui/ui_system.h"
#include "ksdk/ui/ui_table.h"
#include "ksdk/os/kstring.h"

namespace {

// Turns one UI table into a live window. The load method opens the file, reads the window's own
// keys, initialises the window and then hands the rest to a Loader, which creates a gadget for
// each section. The table is read once from front to back: each key is tested only at the shared
// parser cursor, so optional keys must stand in the order in which the code asks for them.
// Containers call the section reader again for their contents, and positions are turned from
// screen to parent coordinates on the way, so a parent has to be set up before its children are
// read.
constexpr int TEXT_SIZE = 64;  // a quoted text: at most 63 characters
constexpr int FILE_SIZE = 260; // a file name: at most 259
constexpr int NUMBER_LIMIT = 32767;
// Containers nest this deep at most, so that a file cannot run the reader's
// (and the drawing's) recursion out of stack.
constexpr int MAX_NESTING = 64;

// Key names by key code; codes without a name stay empty.
struct KeyNames {
	// Indexed by key code. The pointers refer to string literals, so nothing here is freed, and
	// null marks a code without a name.
	const char *name[256] = {};
	KeyNames()
	{
		// Position decides the code, counting from 1: "Esc" is 1, "Q" is 16, "F1" is 59 and "Pad
		// ." is 83. Inserting or dropping a name shifts the code of every name after it.
		static const char *const from_1[] = {"Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=",
						     "Backspace", "Tab", "Q", "W", "E", "R", "T", "Y", "U", "I", "O",
						     "P", "[", "]", "Enter", "Left Ctrl", "A", "S", "D", "F", "G", "H",
						     "J", "K", "L", ";", "'", "`", "Shift", "\\", "Z", "X", "C", "V",
						     "B", "N", "M", ",", ".", "/", "Shift", "Pad *", "Alt", "Spacebar",
						     "Caps Lock", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
						     "F10", "Pause", "Scroll Lock", "Pad 7", "Pad 8", "Pad 9", "Pad -",
						     "Pad 4", "Pad 5", "Pad 6", "Pad +", "Pad 1", "Pad 2", "Pad 3",
						     "Pad 0", "Pad ."};
		int code = 1;
		for (const char *n : from_1)
			name[code++] = n;
		// Codes above 83 have gaps, so each of these is paired with its code explicitly.
		static const struct {
			int code;
			const char *name;
		} more[] = {{87, "F11"},	  {88, "F12"},	       {156, "Pad Enter"},  {157, "Right Ctrl"},
			    {181, "Pad /"},	  {183, "Print Scrn"}, {184, "Alt"},	    {197, "Num Lock"},
			    {199, "Home"},	  {200, "Up Arrow"},   {201, "Page Up"},    {203, "Left Arrow"},
			    {205, "Right Arrow"}, {207, "End"},	       {208, "Down Arrow"}, {209, "Page Down"},
			    {210, "Insert"},	  {211, "Delete"}};
		for (const auto &m : more)
			name[m.code] = m.name;
	}
};
// Filled during static initialisation, so a lookup made from another file's static constructor may
// run before the names are in place and find none.
const KeyNames key_names;

// Reading state for one load call. It holds references to the caller's parser and window, so it
// must not outlive them. The methods share tp's cursor: each one leaves it just after what it
// consumed, where the next key is expected.
struct Loader {
	TableParser &tp;
	UiWindow &window;
	int depth = 0;

	// Used for coordinates, sizes, ids and offsets. The limit keeps later sums and differences of
	// a few such values far from int overflow.
	int number()
	{
		const int v = parse_read_int(tp);
		if (v < -NUMBER_LIMIT || v > NUMBER_LIMIT)
			parse_error(tp, "a number from -32767 to 32767");
		return v;
	}
	void pair(int *a, int *b)
	{
		*a = number();
		parse_required_string(tp, ",");
		*b = number();
	}
	// Taking the array by reference makes a buffer of another size a compile error, so the length
	// given to the parser matches the storage.
	void text(char (&out)[TEXT_SIZE]) { parse_read_delimited_string(tp, out, TEXT_SIZE, '"', '"'); }
	void file(char (&out)[FILE_SIZE]) { parse_read_delimited_string(tp, out, FILE_SIZE, '"', '"'); }
	// Checks the index against the loaded fonts and gives -1 for one that is out of range or has
	// no font, so a table naming an absent font still loads. It reads the integer directly,
	// without the range error of number().
	int font()
	{
		const int f = parse_read_int(tp);
		return f >= 0 && f < font_count() && font_get(f) ? f : -1;
	}

	// A ',' on the same line, consumed.
	bool comma()
	{
		// Works on a copy of the cursor, so when no comma follows, nothing is consumed and the
		// next key is still found. Only blanks and tabs are skipped: a comma at the start of the
		// next line does not count.
		const char *p = tp.cursor;
		while (*p == ' ' || *p == '\t')
			p++;
		if (*p != ',')
			return false;
		tp.cursor = p + 1;
		return true;
	}
	// The rest of the line, or up to the next ',' when stop_at_comma, trimmed.
	void word(char (&out)[TEXT_SIZE], bool stop_at_comma)
	{
		const char *p = tp.cursor;
		while (*p == ' ' || *p == '\t')
			p++;
		const char *end = p;
		while (*end && *end != '\r' && *end != '\n' && !(stop_at_comma && *end == ','))
			end++;
		// The cursor goes to the end of the raw word before trimming and cutting, so the whole
		// word is consumed even if only part is kept. It stops on the comma or line end itself,
		// which lets comma() take the separator next.
		tp.cursor = end;
		while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
			end--;
		// Leaves room for the terminator: a word of 70 characters is copied as 63, with the zero
		// at out[63].
		const size_t n = (size_t)(end - p) < TEXT_SIZE - 1 ? (size_t)(end - p) : TEXT_SIZE - 1;
		memcpy(out, p, n);
		out[n] = 0;
	}

	int hotkey()
	{
		int mods = 0;
		// Collects modifiers in any order, each followed by '+', until something else comes up.
		// "Ctrl+Shift+F1" sets both modifier bits, then leaves "F1" for the name lookup, giving
		// code 59 with those bits added.
		for (;;) {
			if (parse_optional_string(tp, "Ctrl"))
				mods |= UI_KEY_CTRL;
			else if (parse_optional_string(tp, "Shift"))
				mods |= UI_KEY_SHIFT;
			else if (parse_optional_string(tp, "Alt"))
				mods |= UI_KEY_ALT;
			else
				break;
			parse_required_string(tp, "+");
		}
		char name[TEXT_SIZE];
		// Reads to the line end rather than to a comma, because "," is itself a key name and names
		// such as "Page Up" contain a blank.
		word(name, false);
		return ui_key_code_by_name(name) | mods;
	}
	void hotkeys(UiGadget *g)
	{
		int n = 0;
		while (parse_optional_string(tp, "+Hotkey:")) {
			const int key = hotkey();
			// A gadget holds two; further lines are read and left.
			if (n < 2)
				g->set_hotkey(key, n);
			n++;
		}
	}
	// "+Tooltip:" text "," x "," y ["," n] of a gadget.
	void gadget_tooltip(UiGadget *g)
	{
		if (!parse_optional_string(tp, "+Tooltip:"))
			return;
		char t[TEXT_SIZE];
		// The fourth value is optional, and n stays -1 when no comma follows y.
		int x, y, n = -1;
		text(t);
		parse_required_string(tp, ",");
		pair(&x, &y);
		if (comma())
			n = number();
		g->set_tooltip(t, x, y, n);
	}
	// Repeatable "+Tooltip:" text "," hotspot "," x "," y ["," n] of a window or container.
	template <typename Owner>
	void hotspot_tooltips(Owner *o)
	{
		// Unlike a gadget's own tooltip, each line names the hotspot it belongs to, so any number
		// may follow one another. Both callers ask for them only after a mask bitmap was given.
		while (parse_optional_string(tp, "+Tooltip:")) {
			char t[TEXT_SIZE];
			int hs, x, y, n = -1;
			text(t);
			parse_required_string(tp, ",");
			hs = number();
			parse_required_string(tp, ",");
			pair(&x, &y);
			if (comma())
				n = number();
			o->add_tooltip(t, hs, x, y, n);
		}
	}

	// What each gadget section starts with. The name stays empty when the section has none.
	struct Head {
		char name[TEXT_SIZE] = "";
		int id = 0, x = 0, y = 0;
	};
	// The optional name, "$Id:" and "$Position:" (screen pixels made relative
	// to the parent).
	Head head(UiGadget *parent)
	{
		Head h;
		if (parse_optional_string(tp, ":"))
			text(h.name);
		parse_required_string(tp, "$Id:");
		h.id = number();
		parse_required_string(tp, "$Position:");
		pair(&h.x, &h.y);
		// With a parent at screen x 100, a file value of 130 becomes 30. Without one, the window's
		// corner is subtracted instead. This is why a parent must have its final place before any
		// child's head is read.
		h.x -= parent ? parent->abs_x() : window.x;
		h.y -= parent ? parent->abs_y() : window.y;
		return h;
	}

	// Gives the position in names, ignoring case, or -1. Callers use the result directly as an
	// array index or stored value, so the order of each name list is part of its meaning.
	static int state_index(const char *w, const char *const *names, int count)
	{
		for (int i = 0; i < count; i++)
			if (cstr_compare_nocase(w, names[i]) == 0)
				return i;
		return -1;
	}

	// Repeatable key lines: a file, ',' and one of the states' names;
	// use(state, file) for each line whose state is known.
	template <typename Use>
	void state_files(const char *key, const char *const *states, int count, Use use)
	{
		while (parse_optional_string(tp, key)) {
			char f[FILE_SIZE], w[TEXT_SIZE];
			file(f);
			// A line without a state is dropped after its file name was read, and the loop goes on
			// with the next key line.
			if (!comma())
				continue;
			word(w, false);
			const int i = state_index(w, states, count);
			if (i >= 0)
				use(i, f);
		}
	}

	// An optional key line naming one of three justifications.
	void justification(const char *key, const char *const (&names)[3], int *out)
	{
		if (!parse_optional_string(tp, key))
			return;
		char t[TEXT_SIZE];
		word(t, false);
		// An unknown word leaves *out as it was, so the gadget keeps its default.
		const int i = state_index(t, names, 3);
		if (i >= 0)
			*out = i;
	}
	// The index is the value stored in the gadget: Left 0, Center 1, Right 2. The vertical names
	// follow the same rule.
	static constexpr const char *HORIZONTAL[3] = {"Left", "Center", "Right"};
	static constexpr const char *VERTICAL[3] = {"Top", "Center", "Bottom"};

	// A button body; in_slider: one of a slider's arrow buttons.
	UiButton *button(UiGadget *parent, bool in_slider)
	{
		const Head h = head(parent);
		int w, ht;
		parse_required_string(tp, "$Size:");
		pair(&w, &ht);
		uint32_t flags = 0;
		if (parse_optional_string(tp, "+Drag and drop"))
			flags |= UI_BUTTON_DRAG_DROP;
		if (parse_optional_string(tp, "+Repeats"))
			flags |= UI_BUTTON_REPEATS;
		if (parse_optional_string(tp, "+Always use face color"))
			flags |= UI_BUTTON_TINT;
		if (parse_optional_string(tp, "+Use right mouse button"))
			flags |= UI_BUTTON_RIGHT_MOUSE;
		UiButton *b = new UiButton;
		// An arrow button is initialised inside its slider, while others are initialised on the
		// window and then moved under their container, if there is one.
		if (in_slider) {
			b->init_in(parent, h.x, h.y, w, ht, h.id, flags, true);
		} else {
			b->init(&window, h.x, h.y, w, ht, h.id, flags, true);
			if (parent)
				b->set_parent(parent);
		}
		b->set_name(h.name);
		if (parse_optional_string(tp, "+Text:")) {
			char t[TEXT_SIZE];
			text(t);
			b->set_text(t);
		}
		if (parse_optional_string(tp, "+Font:"))
			b->font = font();
		hotkeys(b);
		if (parse_optional_string(tp, "+Hotspot:"))
			b->set_hotspot(number());
		// The order must match the button's images array, and the count 5 passed to state_index
		// below must match this list.
		static const char *const states[] = {"Normal", "Highlighted", "Pressed", "Disabled", "Drag"};
		for (;;) {
			// Bitmap and animation lines may be mixed freely. One line can serve several states: a
			// file followed by ", Normal, Pressed" sets images 0 and 2.
			const bool is_bitmap = parse_optional_string(tp, "+State bitmap:");
			if (!is_bitmap && !parse_optional_string(tp, "+State anim:"))
				break;
			char f[FILE_SIZE];
			file(f);
			// Loaded once per line, and the same handle then goes to each state named on it.
			const int handle = is_bitmap ? ui_load_bitmap(__FILE__, f) : -1;
			Anim *shared = nullptr;
			bool first = true;
			while (comma()) {
				char w2[TEXT_SIZE];
				word(w2, true);
				const int i = state_index(w2, states, 5);
				// An unknown state is skipped without clearing first, so the animation is still
				// loaded by the next known one.
				if (i < 0)
					continue;
				if (is_bitmap) {
					b->images[i].set_bitmap(handle);
				} else if (first) {
					// The first known state loads the file and the later ones share that
					// animation. If the load returns null, the remaining states of the line are
					// left alone and no second load is tried.
					shared = b->images[i].set_animation_file(f);
					first = false;
				} else if (shared) {
					b->images[i].share_animation(shared);
				}
			}
		}
		gadget_tooltip(b);
		return b;
	}

	void check_bitmaps(UiCheckbox *c)
	{
		static const char *const states[] = {"Unchecked", "Checked", "Pressed", "Disabled"};
		state_files("+State bitmap:", states, 4,
			    [&](int i, const char *f) { c->bitmaps[i] = ui_load_bitmap(__FILE__, f); });
	}

	void checkbox(UiGadget *parent, bool radio)
	{
		const Head h = head(parent);
		int bw, bh, lx = 0, ly = 0, f = -1;
		char label[TEXT_SIZE];
		parse_required_string(tp, "$Box size:");
		pair(&bw, &bh);
		parse_required_string(tp, "$Label:");
		text(label);
		// For a radio button the key is not even tried, because of the short circuit, so it is not
		// accepted there.
		const bool checked = !radio && parse_optional_string(tp, "+Initially checked");
		if (parse_optional_string(tp, "+Font:"))
			f = font();
		if (parse_optional_string(tp, "+Label offset:"))
			pair(&lx, &ly);
		UiCheckbox *c;
		if (radio) {
			UiRadioButton *r = new UiRadioButton;
			// A radio button is initialised directly in its parent, which therefore must not be
			// null; sections() offers the keyword only when there is one.
			r->init(parent, h.x, h.y, bw, bh, label, lx, ly, f, h.id, true);
			c = r;
		} else {
			c = new UiCheckbox;
			c->init(&window, h.x, h.y, bw, bh, label, lx, ly, f, checked, h.id, true);
			if (parent)
				c->set_parent(parent);
		}
		c->set_name(h.name);
		hotkeys(c);
		check_bitmaps(c);
		gadget_tooltip(c);
	}

	void container(UiGadget *parent)
	{
		// The depth counts open containers, not their total: siblings do not add up. A top-level
		// container sees 0, the 64th level sees 63 and passes, and one more level is reported.
		if (depth >= MAX_NESTING)
			parse_error(tp, "containers nested at most 64 deep");
		const Head h = head(parent);
		int w, ht;
		parse_required_string(tp, "$Size:");
		pair(&w, &ht);
		UiContainer *c = new UiContainer;
		c->init(&window, h.x, h.y, w, ht, h.id, 0, true);
		// Must come before sections(c), since the children subtract this container's absolute
		// position from their own.
		if (parent)
			c->set_parent(parent);
		c->set_name(h.name);
		if (parse_optional_string(tp, "+Font:"))
			c->font = font();
		if (parse_optional_string(tp, "$Label:")) {
			char t[TEXT_SIZE];
			text(t);
			c->set_caption(t);
		}
		if (parse_optional_string(tp, "+Mask bitmap:")) {
			char f[FILE_SIZE];
			file(f);
			c->set_mask_bitmap(f);
			hotspot_tooltips(c);
		}
		parse_required_string(tp, "$Inventory start");
		// Raised only around the nested call, so it is back at its old value when the next sibling
		// is read.
		depth++;
		sections(c);
		depth--;
		parse_required_string(tp, "$Inventory end");
	}

	void inputbox(UiGadget *parent)
	{
		const Head h = head(parent);
		int w, ht;
		parse_required_string(tp, "$Size:");
		pair(&w, &ht);
		uint32_t flags = 0;
		char password = '*';
		if (parse_optional_string(tp, "+Ignore esc"))
			flags |= UI_INPUT_IGNORE_ESC;
		if (parse_optional_string(tp, "+No scroll"))
			flags |= UI_INPUT_NO_SCROLL;
		if (parse_optional_string(tp, "+Password")) {
			flags |= UI_INPUT_PASSWORD;
			// The replacement character is optional. Only the first character of the quoted text
			// counts, and an empty text keeps '*'.
			if (parse_optional_string(tp, ":")) {
				char t[TEXT_SIZE];
				text(t);
				if (t[0])
					password = t[0];
			}
		}
		UiInputbox *in = new UiInputbox;
		in->init(&window, h.x, h.y, w, ht, h.id, flags, true);
		if (parent)
			in->set_parent(parent);
		in->set_name(h.name);
		in->password_char = password;
		char t[TEXT_SIZE], f[FILE_SIZE];
		if (parse_optional_string(tp, "+Valid chars:")) {
			text(t);
			in->set_valid_characters(t);
		}
		if (parse_optional_string(tp, "+Invalid chars:")) {
			text(t);
			in->set_invalid_characters(t);
		}
		if (parse_optional_string(tp, "+Max text length:")) {
			// Read without number(), so an extreme value is clamped rather than reported: 0
			// becomes 1, and anything above UI_INPUT_TEXT_MAX becomes that limit.
			const int n = parse_read_int(tp);
			in->set_max_length(n < 1 ? 1 : (n > UI_INPUT_TEXT_MAX ? UI_INPUT_TEXT_MAX : n));
		}
		static const char *const states[] = {"Normal", "Disabled"};
		state_files("+State bitmap:", states, 2, [&](int i, const char *f) {
			(i == 0 ? in->normal_bitmap : in->disabled_bitmap) = bm_load(f, -1, 1);
		});
		if (parse_optional_string(tp, "+Margin:"))
			in->margin = number();
		if (parse_optional_string(tp, "+Text:")) {
			text(t);
			in->set_text(t);
		}
		if (parse_optional_string(tp, "+Font:"))
			in->font = font();
		if (parse_optional_string(tp, "+Text y offset:"))
			in->text_y_offset = number();
		justification("+Vertical justification:", VERTICAL, &in->vertical_justification);
		if (parse_optional_string(tp, "+Cursor bitmap:")) {
			file(f);
			in->cursor_bitmap = bm_load(f, -1, 1);
		}
		if (parse_optional_string(tp, "+Cursor anim:")) {
			file(f);
			in->set_cursor_animation(f);
		}
		if (parse_optional_string(tp, "+Cursor size:"))
			pair(&in->cursor_w, &in->cursor_h);
		if (parse_optional_string(tp, "+Cursor y offset:"))
			in->cursor_y_offset = number();
		gadget_tooltip(in);
	}

	// A slider section from its optional name on; for_list: it must be a
	// scroll bar and becomes one of that list box's bars.
	void slider(UiGadget *parent, UiListbox *for_list)
	{
		const Head h = head(parent);
		int w, ht;
		parse_required_string(tp, "$Size:");
		pair(&w, &ht);
		bool horizontal = true;
		if (!parse_optional_string(tp, "$Horizontal")) {
			parse_required_string(tp, "$Vertical");
			horizontal = false;
		}
		parse_required_string(tp, "$Marker size:");
		const int marker = number();
		const bool scrollbar = parse_optional_string(tp, "+Scrollbar");
		if (for_list && !scrollbar)
			parse_error(tp, "+Scrollbar");
		// Both keys are consumed so that the ones after them are still found; neither result is
		// used.
		parse_optional_string(tp, "+Dot slider");
		parse_optional_string(tp, "+No process");
		int positions = 1, value = 0;
		if (parse_optional_string(tp, "+Positions:"))
			positions = number();
		char f[FILE_SIZE];
		if (parse_optional_string(tp, "+Marker bitmap:"))
			file(f);
		if (parse_optional_string(tp, "+Marker position:"))
			value = number();
		// Arrow buttons of its own follow when the first of them comes before
		// the next section.
		const char *first_arrow = horizontal ? "+Left button" : "+Up button";
		// Whether there are arrows must be known now, because it is a flag for the initialisation
		// below, while the buttons come later in the text. The search moves the cursor, so the
		// mark brings it back. Looking for the name that fits the direction keeps a horizontal bar
		// from claiming the "+Up button" of a vertical bar that follows it in the same list box.
		ParseMark mark;
		parse_mark(tp, mark);
		const bool arrows = parse_find_string(tp, first_arrow, "#");
		parse_reset_to_mark(tp, mark);
		const uint32_t flags = arrows ? UI_SLIDER_ARROWS : 0;
		UiSlider *s;
		if (for_list) {
			UiScrollbar *bar = new UiScrollbar;
			// The position, size, positions and value read above are not passed on here; the bar
			// is given its list box instead.
			bar->attach_to_listbox(for_list, horizontal, marker, h.id, flags, true);
			s = bar;
		} else {
			s = scrollbar ? new UiScrollbar : new UiSlider;
			s->init(&window, h.x, h.y, w, ht, horizontal, marker, positions, h.id, flags, true);
			if (parent)
				s->set_parent(parent);
			s->set_value(value);
		}
		s->set_name(h.name);
		if (parse_optional_string(tp, "+Background bitmap:")) {
			file(f);
			if (comma())
				file(f);
		}
		gadget_tooltip(s);
		if (arrows) {
			parse_required_string(tp, first_arrow);
			// Read only now because button() needs the slider as a parent in place, to make the
			// arrow's position relative to it.
			s->decrement = button(s, true);
			parse_required_string(tp, horizontal ? "+Right button" : "+Down button");
			s->increment = button(s, true);
		}
	}

	void listbox(UiGadget *parent)
	{
		const Head h = head(parent);
		// A content height limit is given as a second number after a comma; without it, limit
		// stays 0.
		int w, ht, cw, limit = 0;
		parse_required_string(tp, "$Size:");
		pair(&w, &ht);
		parse_required_string(tp, "$Content size:");
		cw = number();
		if (comma())
			limit = number();
		uint32_t flags = 0;
		// Tried once each in this order, so a table must list its flags in the same sequence.
		static const struct {
			const char *key;
			uint32_t flag;
		} keys[] = {
			{"+Allow wrap", UI_LIST_WRAP},	   {"+Sort entries", UI_LIST_SORTED},
			{"+No select", UI_LIST_NO_SELECT},   {"+Scroll by entry", UI_LIST_BY_ENTRY},
			{"+Scroll by pixels", UI_LIST_BY_PIXELS}, {"+Align view with bottom", UI_LIST_BOTTOM},
			{"+No background", UI_LIST_NO_BACKGROUND}, {"+Mouseover highlights", UI_LIST_MOUSE_HIGHLIGHT},
			{"+Preallocated text", UI_LIST_PREALLOCATED},
		};
		for (const auto &k : keys)
			if (parse_optional_string(tp, k.key))
				flags |= k.flag;
		if (parse_optional_string(tp, "+Add horizontal scrollbar"))
			flags |= UI_LIST_HSCROLL;
		else if (parse_optional_string(tp, "+Add vertical scrollbar") ||
			 parse_optional_string(tp, "+Add both scrollbars"))
			flags |= UI_LIST_VSCROLL;
		UiListbox *l = new UiListbox;
		// The last argument is init's owned parameter. No pointer is kept or deleted here once the
		// gadget is set up, and the other gadget kinds are created in the same way.
		l->init(&window, h.x, h.y, w, ht, cw, limit, h.id, flags, true);
		if (parent)
			l->set_parent(parent);
		l->set_name(h.name);
		if (parse_optional_string(tp, "+Entry spacing:"))
			l->entry_spacing = number();
		if (parse_optional_string(tp, "+Margin:"))
			l->margin_x = number();
		if (parse_optional_string(tp, "+Vertical margin:"))
			l->margin_y = number();
		if (parse_optional_string(tp, "+Background bitmap:")) {
			char f[FILE_SIZE];
			file(f);
			l->background_bitmap = bm_load(f, -1, 1);
		}
		gadget_tooltip(l);
		// The list box is passed twice: as the parent the bar's position is relative to, and as
		// the box to attach to. The bar's direction comes from its own "$Horizontal" or
		// "$Vertical" line, not from this key.
		if (parse_optional_string(tp, "+Horizontal scrollbar"))
			slider(l, l);
		if (parse_optional_string(tp, "+Vertical scrollbar"))
			slider(l, l);
	}

	void statics(UiGadget *parent)
	{
		const Head h = head(parent);
		int w, ht;
		parse_required_string(tp, "$Size:");
		pair(&w, &ht);
		UiStatic *s = new UiStatic;
		s->init(&window, h.x, h.y, w, ht, h.id, true);
		if (parent)
			s->set_parent(parent);
		s->set_name(h.name);
		char t[TEXT_SIZE];
		justification("+Horizontal justification:", HORIZONTAL, &s->horizontal_justification);
		justification("+Vertical justification:", VERTICAL, &s->vertical_justification);
		if (parse_optional_string(tp, "+Font:"))
			s->font = font();
		if (parse_optional_string(tp, "+Text:")) {
			text(t);
			s->set_text(t);
		}
		if (parse_optional_string(tp, "+Text x position:"))
			s->text_x = number();
		if (parse_optional_string(tp, "+Text y position:"))
			s->text_y = number();
		static const char *const states[] = {"Normal", "Disabled"};
		state_files("+State bitmap:", states, 2, [&](int i, const char *f) { s->set_state_bitmap(i, f); });
		state_files("+State anim:", states, 2, [&](int i, const char *f) { s->set_state_animation(i, f); });
		gadget_tooltip(s);
	}

	// Gadget sections until a line starts with none of their keywords.
	void sections(UiGadget *parent)
	{
		// Leaves the cursor on the first text that is no section keyword, and the caller then
		// checks that it is the right end: "$Inventory end" for a container, "#End" for the
		// window. A "#Radio button" outside a container thus ends the loop as well.
		for (;;) {
			if (parse_optional_string(tp, "#Button"))
				button(parent, false);
			else if (parse_optional_string(tp, "#Checkbox"))
				checkbox(parent, false);
			else if (parse_optional_string(tp, "#Container"))
				container(parent);
			else if (parse_optional_string(tp, "#Inputbox"))
				inputbox(parent);
			else if (parse_optional_string(tp, "#Listbox"))
				listbox(parent);
			else if (parse_optional_string(tp, "#Slider"))
				slider(parent, nullptr);
			else if (parse_optional_string(tp, "#Static"))
				statics(parent);
			else if (parent && parse_optional_string(tp, "#Radio button"))
				checkbox(parent, true);
			else
				return;
		}
	}
};

} // namespace

// Takes the lowest code when a name occurs twice: "Shift" gives 42, not 54, and "Alt" gives 56,
// not 184. The result 256, one past the table, means that no name matched.
int ui_key_code_by_name(const char *name)
{
	for (int i = 0; i < 256; i++)
		if (key_names.name[i] && cstr_compare_nocase(key_names.name[i], name) == 0)
			return i;
	return 256;
}

// Returns false only when no file name is given or the file cannot be opened, and the window is
// then left untouched. Must be called on a window that is already constructed.
bool UiWindow::load(const char *file, int path_type)
{
	TableParser tp;
	if (!file || parse_open(tp, file, path_type) != 0) {
		console_printf("unable to open UI table file \"%s\"\n", file ? file : "");
		return false;
	}
	Loader in{tp, *this};
	int nx, ny, nw, nh, nid = -1;
	parse_required_string(tp, "$Position:");
	in.pair(&nx, &ny);
	parse_required_string(tp, "$Size:");
	in.pair(&nw, &nh);
	char text[TEXT_SIZE] = "";
	if (parse_optional_string(tp, "+Name:"))
		in.text(text);
	if (parse_optional_string(tp, "+Id:"))
		nid = in.number();
	uint32_t nflags = 1;
	if (parse_optional_string(tp, "+Modal dialog"))
		nflags |= UI_WINDOW_MODAL;
	if (parse_optional_string(tp, "+Modeless dialog"))
		nflags |= UI_WINDOW_MODELESS;
	if (parse_optional_string(tp, "+Allow arrows"))
		nflags |= UI_WINDOW_ALLOW_ARROWS;
	if (parse_optional_string(tp, "+Allow wrap"))
		nflags |= UI_WINDOW_ALLOW_WRAP;
	if (parse_optional_string(tp, "+Always a selection"))
		nflags |= UI_WINDOW_ALWAYS_SELECTION;
	// Position, size, id and flags are arguments of init, so they are all read before it.
	// Everything after it works on the initialised window, above all the sections, whose gadgets
	// attach to it and take its corner as their origin.
	init(nx, ny, nw, nh, nid, nflags);
	set_name(text);
	char f[FILE_SIZE];
	if (parse_optional_string(tp, "+Background bitmap:")) {
		in.file(f);
		set_background_bitmap(f);
	}
	if (parse_optional_string(tp, "+Mask bitmap:")) {
		in.file(f);
		set_mask_bitmap(f);
		in.hotspot_tooltips(this);
	}
	// A null parent marks the top level: gadgets are placed relative to the window itself.
	in.sections(nullptr);
	parse_required_string(tp, "#End");
	return true;
}
