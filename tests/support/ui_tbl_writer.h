/*
 * Test data is assembled as plain values: a Window holds a list of Gadget trees, and write() turns
 * them into one string, walking each tree depth-first through write_gadget(). Gadget's add() and
 * child() return the gadget itself, so a whole section can be built in one expression. Lines and
 * names are copied out as given, without checks or escaping, so a caller can also produce
 * malformed tables. sample() returns a filled Window that a caller may change before writing it.
 */
#pragma once
// Writes UI table files (one toolkit window and its gadgets) for tests, the
// fuzz seeds and the demo data.
#include <string>
#include <vector>

namespace ui_tbl {

// A gadget section: "#<kind>", its name, id and screen position, then its
// lines in order; a container's children go between "$Inventory start" and
// "$Inventory end" after its lines.
struct Gadget {
	std::string kind; // "Button", "Checkbox", "Container", "Radio button", ...
	std::string name;
	int id = 0;
	int x = 0, y = 0;
	std::vector<std::string> lines;
	std::vector<Gadget> children;
	// The writer looks at this flag, not at kind: children of a gadget where it is false are left
	// out of the text.
	bool container = false;

	// The comparison reads the member kind, since k has already been moved from. Members
	// initialise in declaration order, so kind must stay declared before container.
	Gadget(std::string k, int id_, int x_, int y_, std::string n = "")
		: kind(std::move(k)), name(std::move(n)), id(id_), x(x_), y(y_), container(kind == "Container")
	{
	}
	// Takes the line without its newline, which the writer appends.
	Gadget &add(const std::string &line)
	{
		lines.push_back(line);
		return *this;
	}
	// Stores a copy, so give g its own lines and children first; later changes to g don't reach
	// the tree.
	Gadget &child(const Gadget &g)
	{
		children.push_back(g);
		return *this;
	}
};

struct Window {
	int x = 0, y = 0, w = 640, h = 480;
	std::vector<std::string> lines; // after "$Size:"
	std::vector<Gadget> gadgets;
	// False gives a file that stops after its last gadget.
	bool end = true; // write "#End"
};

inline void write_gadget(std::string &out, const Gadget &g)
{
	out += "#" + g.kind;
	// An unnamed gadget gets neither colon nor quotes: id 4 in sample() starts with a bare "#Radio
	// button", id 3 with "#Radio button: "first"".
	if (!g.name.empty())
		out += ": \"" + g.name + "\"";
	out += "\n$Id: " + std::to_string(g.id) + "\n$Position: " + std::to_string(g.x) + ", " + std::to_string(g.y) +
	       "\n";
	for (const std::string &l : g.lines)
		out += l + "\n";
	// A container without children still gets both inventory lines.
	if (g.container) {
		out += "$Inventory start\n";
		for (const Gadget &c : g.children)
			write_gadget(out, c);
		out += "$Inventory end\n";
	}
}

inline std::string write(const Window &w)
{
	std::string out = "// A toolkit window\n$Position: " + std::to_string(w.x) + ", " + std::to_string(w.y) +
			  "\n$Size: " + std::to_string(w.w) + ", " + std::to_string(w.h) + "\n";
	for (const std::string &l : w.lines)
		out += l + "\n";
	for (const Gadget &g : w.gadgets)
		write_gadget(out, g);
	if (w.end)
		out += "#End\n";
	return out;
}

// A window with a nested container and every gadget kind, tooltips and hotkeys.
inline Window sample()
{
	Window w;
	w.x = 20;
	w.y = 10;
	w.w = 600;
	w.h = 400;
	w.lines = {"+Name: \"Sample\"", "+Id: 7", "+Allow arrows", "+Always a selection"};
	w.gadgets.push_back(Gadget("Button", 1, 40, 30, "ok")
				    .add("$Size: 80, 24")
				    .add("+Repeats")
				    .add("+Text: \"OK\"")
				    .add("+Hotkey: Ctrl+Shift+Tab")
				    .add("+Hotkey: Enter")
				    .add("+Hotkey: Esc")
				    .add("+Tooltip: \"Accepts\", 0, 26"));
	Gadget box("Container", 2, 100, 50, "box");
	box.add("$Size: 300, 200").add("$Label: \"Options\"");
	box.child(Gadget("Radio button", 3, 110, 60, "first").add("$Box size: 10, 10").add("$Label: \"First\""));
	box.child(Gadget("Radio button", 4, 110, 80).add("$Box size: 10, 10").add("$Label: \"Second\"").add("+Hotkey: F2"));
	Gadget inner("Container", 5, 200, 100, "inner");
	inner.add("$Size: 100, 100");
	inner.child(Gadget("Checkbox", 6, 210, 110, "check")
			    .add("$Box size: 12, 12")
			    .add("$Label: \"Check\"")
			    .add("+Initially checked")
			    .add("+Label offset: 4, 0")
			    .add("+Tooltip: \"A box\", 0, 14, 3"));
	// This copies inner, so its checkbox had to be added before.
	box.child(inner);
	w.gadgets.push_back(box);
	w.gadgets.push_back(Gadget("Inputbox", 8, 40, 300, "name")
				    .add("$Size: 200, 20")
				    .add("+Password: \"#\"")
				    .add("+Valid chars: \"a-z0-9\"")
				    .add("+Max text length: 1000")
				    .add("+Text: \"abc\"")
				    .add("+Vertical justification: Bottom"));
	w.gadgets.push_back(Gadget("Listbox", 9, 300, 280, "levels")
				    .add("$Size: 180, 80")
				    .add("$Content size: 0, 0")
				    .add("+Allow wrap")
				    .add("+Sort entries")
				    .add("+Add both scrollbars"));
	w.gadgets.push_back(Gadget("Slider", 10, 40, 340, "volume")
				    .add("$Size: 200, 12")
				    .add("$Horizontal")
				    .add("$Marker size: 12")
				    .add("+Positions: 11")
				    .add("+Marker position: 4"));
	w.gadgets.push_back(Gadget("Static", 11, 40, 370, "label")
				    .add("$Size: 200, 20")
				    .add("+Horizontal justification: Center")
				    .add("+Text: \"Hello\""));
	return w;
}

} // namespace ui_tbl
