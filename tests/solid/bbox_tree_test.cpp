// Face box trees: the split rule, building, inserting subtrees and adding faces.
#include <gtest/gtest.h>

#include "g_solid/bbox_tree.h"
#include "g_solid/gpool.h"
#include "g_solid/room.h"
#include "tests/support/solid_builder.h"
#include "tests/support/test_level.h"
#include "tests/support/tree_check.h"

namespace {

// A small floor quad centred at (x, 0, z) of half-size h, in the room.
GFace *tile(SolidBuilder &sb, Room *room, float x, float z, float h = 0.5f)
{
	return sb.add_quad(room, 1, 0, z - h, z + h, x - h, x + h, {x, 1, z}, -1);
}

int leaf_faces(const GBBoxNode *n)
{
	return n->faces.count;
}

TEST(BBoxTree, SplitRuleAxesAndStops)
{
	struct {
		const char *what;
		std::vector<Vector3> centres;
		float half;
		int root_faces;
		bool split;
		int axis;
	} cases[] = {
		// Four tiles round the middle of the box all straddle its centre: one leaf.
		{"straddling", {{-0.4f, 0, -0.4f}, {0.4f, 0, -0.4f}, {-0.4f, 0, 0.4f}, {0.4f, 0, 0.4f}}, 0.5f, 4, false, 0},
		// Equal extents in x and z: x.
		{"x on a tie", {{-4, 0, -4}, {4, 0, 4}}, 0.5f, 0, true, 0},
		// Longer in z: z.
		{"z when longer", {{0, 0, -4}, {0.5f, 0, 4}}, 0.5f, 0, true, 2},
		// Three far tiles and one straddling the centre: it stays in the root.
		{"one stays", {{-4, 0, 0}, {4, 0, 0}, {-3, 0, 0}, {0, 0, 0}}, 0.5f, 1, true, 0},
	};
	for (const auto &c : cases) {
		SolidBuilder sb;
		Room *room = sb.add_room();
		for (const Vector3 &p : c.centres)
			tile(sb, room, p.x, p.z, c.half);
		room_rebuild_tree(room);
		const GBBoxNode *root = room->face_tree;
		EXPECT_EQ(bbox_tree_check(room), "") << c.what;
		EXPECT_EQ(root->faces.count, c.root_faces) << c.what;
		EXPECT_EQ(root->upper != nullptr, c.split) << c.what;
		if (c.split) {
			// The upper child lies wholly above the centre on the split axis.
			const float centre = (root->box_min[c.axis] + root->box_max[c.axis]) * 0.5f;
			EXPECT_GE(root->upper->box_min[c.axis], centre) << c.what;
			EXPECT_LE(root->lower->box_max[c.axis], centre) << c.what;
		}
	}

	// y longer than x and z equal to y: y (a column of tiles stacked in y).
	SolidBuilder sb;
	Room *room = sb.add_room();
	sb.add_quad(room, 0, 0, -4, -3, -4, -3, {1, -3.5f, -3.5f}, -1);
	sb.add_quad(room, 0, 0, 3, 4, 3, 4, {1, 3.5f, 3.5f}, -1);
	room_rebuild_tree(room);
	ASSERT_NE(room->face_tree->upper, nullptr);
	EXPECT_GT(room->face_tree->upper->box_min.y, 0.0f);
	EXPECT_LT(room->face_tree->lower->box_max.y, 0.0f);
}

TEST(BBoxTree, SplittingStopsWhenOneHalfWouldBeEmpty)
{
	SolidBuilder sb;
	Room *room = sb.add_room();
	// Many faces, all in the upper half of x; a face across the whole box keeps
	// the root's box wide.
	for (int i = 0; i < 12; i++)
		tile(sb, room, 6.0f + float(i % 3) * 0.1f, float(i / 3) * 0.1f, 0.5f);
	tile(sb, room, 0, 0, 7.0f);
	room_rebuild_tree(room);
	const GBBoxNode *root = room->face_tree;
	EXPECT_EQ(root->upper, nullptr);
	EXPECT_EQ(leaf_faces(root), 13);
	EXPECT_EQ(bbox_tree_check(room), "");
}

TEST(BBoxTree, InsertOutsideTheRootAndAnEmptyNode)
{
	SolidBuilder sb;
	Room *room = sb.add_room();
	tile(sb, room, -4, 0);
	tile(sb, room, 4, 0);
	room_rebuild_tree(room);
	GBBoxNode *root = room->face_tree;
	GBBoxNode *old_upper = root->upper, *old_lower = root->lower;
	const Vector3 old_max = root->box_max;

	// New faces far outside the root: the root's contents move down one level.
	GFace *far = tile(sb, room, 20, 0);
	bbox_tree_add_faces(root, &sb.solid.faces);
	EXPECT_EQ(root->upper->upper, old_upper);
	EXPECT_EQ(root->upper->lower, old_lower);
	EXPECT_EQ(root->upper->box_max, old_max);
	EXPECT_EQ(root->lower, far->node);
	EXPECT_FLOAT_EQ(root->box_max.x, 20.5001f);
	EXPECT_EQ(bbox_tree_check(room), "");

	// Faces already in a tree and liquid surfaces give an empty node, inserted all
	// the same (its zero box lies strictly inside, so it goes down the tree).
	GFace *wet = tile(sb, room, 0, 3);
	wet->attributes.flags |= FACE_LIQUID;
	const int nodes = bbox_pool().in_use();
	bbox_tree_add_faces(root, &sb.solid.faces);
	EXPECT_EQ(wet->node, nullptr);
	EXPECT_EQ(bbox_pool().in_use(), nodes + 2);
	EXPECT_EQ(bbox_tree_check(room), "");

	// A subtree inside the root's box goes down while it lies strictly inside.
	// (The room's last face is threaded into a list of its own through its room
	// link, which is null either way.)
	GFace *inner = tile(sb, room, 19.8f, 0.1f, 0.1f);
	FaceList one;
	face_list_append(&one, inner, &GFace::room_next);
	bbox_tree_add_faces(root, &one, &GFace::room_next);
	EXPECT_NEAR(inner->node->box_min.x, 19.7f, 0.001f);
	EXPECT_EQ(bbox_tree_check(room), "");
}

TEST(BBoxTree, TestLevelTreesHoldTheirRooms)
{
	auto lv = make_test_level({.rooms = 3, .cells = 6});
	for (int i = 0; i < lv->solid()->rooms.count; i++) {
		Room *r = static_cast<Room *>(lv->solid()->rooms.data[i]);
		EXPECT_EQ(bbox_tree_check(r), "") << "room " << i;
	}
	// A rebuild after faces changed is sound too and gives the nodes back.
	const int nodes = bbox_pool().in_use();
	room_rebuild_tree(lv->rooms[1]);
	EXPECT_EQ(bbox_pool().in_use(), nodes);
	EXPECT_EQ(bbox_tree_check(lv->rooms[1]), "");
}

TEST(BBoxTree, WalksKeepEveryNodeOfADeepTree)
{
	// A chain 1200 levels deep: every upper child is a leaf that waits on the
	// walk stack while the lower side goes on, so more than 1024 nodes wait at
	// once. The only face sits in the first upper leaf, the last node walked.
	SolidBuilder sb;
	Room *room = sb.add_room();
	GFace *wall = sb.add_quad(room, 0, 5, -1, 1, -1, 1, {0, 0, 0}, -1);
	const Vector3 lo{-10, -10, -10}, hi{10, 10, 10};
	GBBoxNode *node = sb.add_node(lo, hi);
	room->face_tree = node;
	GBBoxNode *first_upper = nullptr;
	for (int i = 0; i < 1200; i++) {
		node->upper = sb.add_node(lo, hi);
		node->lower = sb.add_node(lo, hi);
		if (!first_upper)
			first_upper = node->upper;
		node = node->lower;
	}
	SolidBuilder::node_add_face(first_upper, wall);
	EXPECT_TRUE(gsolid_segment_hits_face(&sb.solid, room, {0, 0, 0}, {6, 0, 0}));
	EXPECT_FALSE(gsolid_segment_hits_face(&sb.solid, room, {0, 0, 0}, {4, 0, 0}));
}

} // namespace
