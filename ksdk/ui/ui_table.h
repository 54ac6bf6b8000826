#pragma once
// The UI table file: the text that describes one toolkit window and its
// gadgets, read by UiWindow::load through the table parser.
//
// The window part ("$Position:", "$Size:", "+Name:", "+Id:", the dialog and
// selection flags, "+Background bitmap:", "+Mask bitmap:" with its
// "+Tooltip:" lines), then gadget sections ("#Button", "#Checkbox",
// "#Container" with "$Inventory start" ... "$Inventory end", "#Inputbox",
// "#Listbox", "#Slider", "#Static"; "#Radio button" only inside a container),
// then "#End". Positions are screen pixels and are stored relative to the
// parent. Numbers lie within -32767..32767, containers nest 64 deep at most;
// anything else ends in the table parser's error.

// The key code of a key name ("Tab", "Pad Enter"; case ignored), 256 for an
// unknown name.
int ui_key_code_by_name(const char *name);
