/*
 * Builds the text of a one-window interface table in memory and returns it as a string. A window
 * record gets its frame and option lines first, then gadgets are appended to it one by one, and
 * the writer turns the whole record into text at the end. Two local helpers make the push buttons
 * and text labels, while the other kinds are spelled out in place. Each gadget has its own id, and
 * the ids do not follow the order of appending.
 */
#pragma once
// The UI table of tools/ui_gallery ("ui_gallery.tbl" in the demo's "ui.kpp"):
// one window with every gadget kind. Positions are screen pixels.
#include <string>

#include "tests/support/ui_tbl_writer.h"

inline std::string ui_gallery_tbl()
{
	using ui_tbl::Gadget;
	ui_tbl::Window w;
	w.x = 20;
	w.y = 20;
	w.w = 600;
	w.h = 440;
	w.lines = {"+Name: \"Gallery\"", "+Id: 0", "+Allow arrows", "+Allow wrap", "+Always a selection"};
	// Text and tip go between the quotes unchanged, so neither may contain a double quote. A null
	// hotkey or tip leaves its line out altogether.
	auto button = [](int id, int y, const char *text, const char *tip, const char *hotkey = nullptr) {
		Gadget b("Button", id, 50, y);
		b.add("$Size: 150, 28").add(std::string("+Text: \"") + text + "\"");
		if (hotkey)
			b.add(std::string("+Hotkey: ") + hotkey);
		if (tip)
			b.add(std::string("+Tooltip: \"") + tip + "\", 0, 32");
		return b;
	};
	// Every label is 24 pixels high; only the width varies.
	auto label = [](int id, int x, int y, int width, const char *text, const char *just = "Left") {
		return Gadget("Static", id, x, y)
			.add("$Size: " + std::to_string(width) + ", 24")
			.add(std::string("+Horizontal justification: ") + just)
			.add(std::string("+Text: \"") + text + "\"");
	};
	// Starts at the window's x of 20 and has its full width of 600, so centring the text centres
	// it in the window.
	w.gadgets.push_back(label(1, 20, 32, 600, "Interface toolkit gallery", "Center"));
	w.gadgets.push_back(button(2, 80, "Open dialog", "Opens a modal dialog"));
	Gadget repeat = button(3, 120, "Repeat", nullptr);
	// The helper has already added the size and text lines, so this option is inserted as the
	// second line instead of being appended after them.
	repeat.lines.insert(repeat.lines.begin() + 1, "+Repeats");
	repeat.add("+Tooltip: \"Clicks again while held\", 0, 32");
	w.gadgets.push_back(repeat);
	// The x of 210 is the button's 50 plus its width of 150 and a gap of 10.
	w.gadgets.push_back(label(4, 210, 122, 60, "0"));
	w.gadgets.push_back(button(5, 160, "Quit", "Leaves the gallery (Ctrl+Q)", "Ctrl+Q"));
	w.gadgets.push_back(button(6, 200, "Level browser", "The debug level browser (F2)", "F2"));
	w.gadgets.push_back(Gadget("Checkbox", 10, 340, 80)
				    .add("$Box size: 14, 14")
				    .add("$Label: \"Show hints\"")
				    .add("+Initially checked")
				    .add("+Label offset: 8, 0")
				    .add("+Tooltip: \"A check box\", 0, 20"));
	w.gadgets.push_back(Gadget("Checkbox", 11, 340, 110)
				    .add("$Box size: 14, 14")
				    .add("$Label: \"Invert mouse\"")
				    .add("+Label offset: 8, 0")
				    .add("+Tooltip: \"Another check box\", 0, 20"));
	Gadget box("Container", 20, 340, 150);
	box.add("$Size: 240, 104").add("$Label: \"Difficulty\"");
	const char *levels[] = {"Easy", "Medium", "Hard"};
	// The radio buttons get ids 21, 22 and 23 at y 170, 198 and 226. The last ends at 226 + 14 =
	// 240, inside the container's bottom edge at 150 + 104 = 254; a fourth at 254 would need a
	// taller box.
	for (int i = 0; i < 3; i++)
		box.child(Gadget("Radio button", 21 + i, 356, 170 + 28 * i)
				  .add("$Box size: 14, 14")
				  .add(std::string("$Label: \"") + levels[i] + "\"")
				  .add("+Label offset: 8, 0"));
	// The children are attached before this call because push_back stores a copy of the container.
	w.gadgets.push_back(box);
	w.gadgets.push_back(label(30, 50, 250, 80, "Name:"));
	w.gadgets.push_back(Gadget("Inputbox", 31, 130, 250)
				    .add("$Size: 180, 24")
				    .add("+Valid chars: \"a-zA-Z0-9 \"")
				    .add("+Max text length: 20"));
	w.gadgets.push_back(label(39, 50, 300, 80, "Volume:"));
	w.gadgets.push_back(Gadget("Slider", 40, 130, 304)
				    .add("$Size: 180, 16")
				    .add("$Horizontal")
				    .add("$Marker size: 16")
				    .add("+Positions: 11")
				    .add("+Marker position: 5"));
	// The starting text matches the slider's initial marker position, so change both together.
	w.gadgets.push_back(label(41, 320, 300, 30, "5"));
	w.gadgets.push_back(label(59, 360, 264, 200, "Demo levels:"));
	// The table supplies no entries for this list.
	w.gadgets.push_back(Gadget("Listbox", 60, 360, 290)
				    .add("$Size: 200, 110")
				    .add("$Content size: 0")
				    .add("+Allow wrap")
				    .add("+Sort entries")
				    .add("+Add vertical scrollbar")
				    .add("+Tooltip: \"Type to jump to a name\", 0, 114"));
	w.gadgets.push_back(label(50, 50, 420, 540, "Click, type, or rest the mouse on a gadget"));
	return ui_tbl::write(w);
}
