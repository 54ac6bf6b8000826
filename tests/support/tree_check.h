#pragma once
// Checks a room's face box tree: every node has two children or none, every face
// a node lists names that node and is listed once in the whole tree, every node's
// box holds its faces' boxes and its children's boxes, the tree holds only the
// room's faces, and every face of the room except liquid surfaces is in it.
// Empty when the tree is sound, else what is wrong.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "g_solid/gsolid.h"

inline std::string bbox_tree_check(const Room *room)
{
	std::ostringstream why;
	std::set<const GFace *> seen;
	auto covers = [](const Vector3 &omin, const Vector3 &omax, const Vector3 &imin, const Vector3 &imax) {
		for (int k = 0; k < 3; k++)
			if (imin[k] < omin[k] || imax[k] > omax[k])
				return false;
		return true;
	};
	std::vector<const GBBoxNode *> stack;
	if (room->face_tree)
		stack.push_back(room->face_tree);
	int nodes = 0;
	while (!stack.empty() && why.tellp() == 0) {
		const GBBoxNode *n = stack.back();
		stack.pop_back();
		if (++nodes > 100000) {
			why << "the tree loops";
			break;
		}
		if ((n->upper == nullptr) != (n->lower == nullptr))
			why << "a node with one child";
		int count = 0;
		for (const GFace *f = n->faces.head; f; f = f->node_next) {
			count++;
			if (f->node != n)
				why << "a face that names another node";
			if (!seen.insert(f).second)
				why << "a face listed twice";
			if (f->room != room)
				why << "a face of another room";
			if (!covers(n->box_min, n->box_max, f->box_min, f->box_max))
				why << "a node box that does not hold its face";
		}
		if (count != n->faces.count)
			why << "a node count of " << n->faces.count << " for " << count << " faces";
		for (const GBBoxNode *c : {n->upper, n->lower}) {
			if (!c)
				continue;
			if (!covers(n->box_min, n->box_max, c->box_min, c->box_max) && (c->faces.head || c->upper))
				why << "a child box outside its parent";
			stack.push_back(c);
		}
	}
	for (const GFace *f = room->faces.head; f && why.tellp() == 0; f = f->room_next)
		if (!(f->attributes.flags & FACE_LIQUID) && !seen.count(f))
			why << "a face of the room missing from the tree";
	return why.str();
}
