/*
 * Builds the face box trees and extends them without rebuilding. A face is threaded through
 * node_next into one node's list, and its node field points back to that node, so both change
 * together. A node's box must be computed before it is split, because the split halves that box.
 * Added faces first become a finished subtree, which is then hung beside an existing node.
 */
#include "g_solid/bbox_tree.h"

void bbox_node_calc_box(GBBoxNode *node)
{
	GFace *f = node->faces.head;
	if (!f) {
		node->box_min = node->box_max = Vector3{0.0f, 0.0f, 0.0f};
		return;
	}
	node->box_min = f->box_min;
	node->box_max = f->box_max;
	for (f = f->node_next; f; f = f->node_next) {
		for (int k = 0; k < 3; k++) {
			if (f->box_min[k] < node->box_min[k])
				node->box_min[k] = f->box_min[k];
			if (f->box_max[k] > node->box_max[k])
				node->box_max[k] = f->box_max[k];
		}
	}
}

static bool box_inside(const GFace *f, const Vector3 &min, const Vector3 &max)
{
	for (int k = 0; k < 3; k++)
		if (f->box_min[k] < min[k] || f->box_max[k] > max[k])
			return false;
	return true;
}

void bbox_node_split(GBBoxNode *node, int depth)
{
	const Vector3 ext = node->box_max - node->box_min;
	int axis = 0;
	if (ext.y > ext.x)
		axis = 1;
	// Both comparisons are strict, so on equal extents x is preferred to y, and either of them to
	// z.
	if (ext.z > (ext.x > ext.y ? ext.x : ext.y))
		axis = 2;
	const float c = (node->box_min[axis] + node->box_max[axis]) * 0.5f;
	Vector3 upper_min = node->box_min, lower_max = node->box_max;
	upper_min[axis] = c;
	lower_max[axis] = c;
	int n_upper = 0, n_lower = 0;
	for (GFace *f = node->faces.head; f; f = f->node_next) {
		// The upper half is asked first, here and in the loop that moves the faces, so a flat face
		// lying in the middle plane counts as upper both times. With x from 0 to 8, c is 4: a face
		// over 4..8 goes up, 1..4 goes down, and 3..5 stays.
		if (box_inside(f, upper_min, node->box_max))
			n_upper++;
		else if (box_inside(f, node->box_min, lower_max))
			n_lower++;
	}
	// Each child is sure of a face, so it holds fewer than its parent and the recursion ends.
	if (n_upper == 0 || n_lower == 0)
		return;
	GBBoxNode *upper = bbox_node_new(), *lower = bbox_node_new();
	node->upper = upper;
	node->lower = lower;
	FaceList stay;
	for (GFace *f = node->faces.head, *next; f; f = next) {
		// Read before the append, which rewrites node_next.
		next = f->node_next;
		GBBoxNode *to = node;
		if (box_inside(f, upper_min, node->box_max))
			to = upper;
		else if (box_inside(f, node->box_min, lower_max))
			to = lower;
		face_list_append(to == node ? &stay : &to->faces, f, &GFace::node_next);
		f->node = to;
	}
	node->faces = stay;
	bbox_node_calc_box(upper);
	bbox_node_split(upper, depth + 1);
	bbox_node_calc_box(lower);
	bbox_node_split(lower, depth + 1);
}

// The list must run through another link than node_next, which is rewritten during the walk.
void bbox_tree_build_from_list(GBBoxNode *node, const FaceList *list, FaceLink link)
{
	node->faces = FaceList();
	for (GFace *f = list->head; f; f = f->*link) {
		face_list_append(&node->faces, f, &GFace::node_next);
		f->node = node;
	}
	bbox_node_calc_box(node);
	bbox_node_split(node, 0);
}

static bool strictly_inside(const GBBoxNode *x, const GBBoxNode *c)
{
	for (int k = 0; k < 3; k++)
		if (!(x->box_min[k] > c->box_min[k] && x->box_max[k] < c->box_max[k]))
			return false;
	return true;
}

void bbox_tree_insert(GBBoxNode *root, GBBoxNode *node)
{
	GBBoxNode *c = root;
	while (c->upper && c->lower) {
		// Descending only while the node is strictly inside means that the boxes above c already
		// hold it and need no growth.
		if (!strictly_inside(node, c))
			break;
		const Vector3 m = (node->box_min + node->box_max) * 0.5f;
		const Vector3 &um = c->upper->box_min;
		c = (m.x > um.x && m.y > um.y && m.z > um.z) ? c->upper : c->lower;
	}
	// The new node takes over c's box, children and faces, and c becomes the parent of it and the
	// inserted node. Pointers to c, the root among them, thus stay valid.
	GBBoxNode *n = bbox_node_new();
	n->box_min = c->box_min;
	n->box_max = c->box_max;
	n->upper = c->upper;
	n->lower = c->lower;
	n->faces = c->faces;
	for (GFace *f = n->faces.head; f; f = f->node_next)
		f->node = n;
	c->faces = FaceList();
	for (int k = 0; k < 3; k++) {
		if (node->box_min[k] < c->box_min[k])
			c->box_min[k] = node->box_min[k];
		if (node->box_max[k] > c->box_max[k])
			c->box_max[k] = node->box_max[k];
	}
	c->upper = n;
	c->lower = node;
}

void bbox_tree_add_faces(GBBoxNode *root, const FaceList *list, FaceLink link)
{
	if (!root)
		return;
	GBBoxNode *node = bbox_node_new();
	for (GFace *f = list->head; f; f = f->*link) {
		if (f->node || (f->attributes.flags & FACE_LIQUID))
			continue;
		face_list_append(&node->faces, f, &GFace::node_next);
		f->node = node;
	}
	bbox_node_calc_box(node);
	bbox_node_split(node, 0);
	bbox_tree_insert(root, node);
}

void room_rebuild_tree(Room *room)
{
	bbox_tree_free(room->face_tree);
	room->face_tree = bbox_node_new();
	bbox_tree_build_from_list(room->face_tree, &room->faces, &GFace::room_next);
}
