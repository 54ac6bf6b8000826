#pragma once
// Face box trees: every room keeps a binary tree of axis-aligned boxes over its
// faces. A node lists the faces that fit into neither half of its box; a node has
// two children or none, and its box holds every face box of its subtree. New
// faces of a carve come in as new subtrees without a rebuild.
#include <vector>

#include "g_solid/face.h"
#include "g_solid/gsolid.h"

// The union of the node's own faces' boxes; a node without faces gets the zero
// vector for both corners.
void bbox_node_calc_box(GBBoxNode *node);
// Splits the node (its box set) and then its children, as long as both halves of
// a node would get faces.
void bbox_node_split(GBBoxNode *node, int depth);
// Makes the node the tree over every face of the list (threaded through link):
// the node takes them all, then splits.
void bbox_tree_build_from_list(GBBoxNode *node, const FaceList *list, FaceLink link = &GFace::room_next);
// Hangs a built subtree into the tree under the root without moving any face.
void bbox_tree_insert(GBBoxNode *root, GBBoxNode *node);
// Puts the faces of the list that are in no tree and are not liquid surfaces into
// a new subtree under the root (the subtree is inserted even when empty).
void bbox_tree_add_faces(GBBoxNode *root, const FaceList *list, FaceLink link = &GFace::solid_next);
// Frees the room's tree and builds a new one over the room's faces.
void room_rebuild_tree(Room *room);

// Pending nodes of a tree walk: 1024 on the stack, then growable storage, so a
// deep tree never loses a node.
class BBoxWalkStack {
public:
	void push(GBBoxNode *node)
	{
		if (count_ < FIXED)
			fixed_[count_++] = node;
		else
			spill_.push_back(node);
	}
	GBBoxNode *pop() { return spill_.empty() ? fixed_[--count_] : pop_spill(); }
	bool empty() const { return count_ == 0 && spill_.empty(); }
	// Pushes a node's children for a walk: upper first, so the lower comes out first.
	void push_children(GBBoxNode *node)
	{
		if (node->upper)
			push(node->upper);
		if (node->lower)
			push(node->lower);
	}

private:
	static constexpr int FIXED = 1024;
	GBBoxNode *fixed_[FIXED];
	int count_ = 0;
	std::vector<GBBoxNode *> spill_;

	GBBoxNode *pop_spill()
	{
		GBBoxNode *n = spill_.back();
		spill_.pop_back();
		return n;
	}
};

// Whether two boxes overlap with some volume (touching does not count).
inline bool bbox_overlap_strict(const Vector3 &amin, const Vector3 &amax, const Vector3 &bmin, const Vector3 &bmax)
{
	return amin.x < bmax.x && amax.x > bmin.x && amin.y < bmax.y && amax.y > bmin.y && amin.z < bmax.z &&
	       amax.z > bmin.z;
}
