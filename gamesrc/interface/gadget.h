#pragma once
// Screen gadgets. (Least form until the front end lands: labels only.)
#include <string>

class Gadget {
public:
	virtual ~Gadget() = default;
	// Marks the gadget highlighted.
	void highlight();
	virtual void draw() {}

	int x = 0;
	int y = 0;
	int width = 0;
	int height = 0;
	bool highlighted = false;
};

class LabelGadget : public Gadget {
public:
	// A one-line label whose width and height are those of the rendered text;
	// null when no label could be made.
	static LabelGadget *create(Gadget *parent, int x, int y, const char *text, int font);
	// Draws the label (highlighted labels in the highlight colour).
	void draw() override;

	std::string text;
	int font = -1;
};
