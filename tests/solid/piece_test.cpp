// Detached pieces of a level (face groups, which of them are pieces) and the
// mass estimate of a solid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "g_solid/gsolid_piece.h"
#include "tests/support/solid_builder.h"

namespace {

// A box whose faces face away from it: matter, as a lump cut loose is.
void add_lump(SolidBuilder &sb, Room *room, const Vector3 &lo, const Vector3 &hi)
{
	for (int axis = 0; axis < 3; axis++) {
		const int a = (axis + 1) % 3, b = (axis + 2) % 3;
		for (int side = 0; side < 2; side++) {
			Vector3 out = (lo + hi) * 0.5f;
			out[axis] = side ? hi[axis] + 1.0f : lo[axis] - 1.0f;
			sb.add_quad(room, axis, side ? hi[axis] : lo[axis], lo[a], hi[a], lo[b], hi[b], out, 1);
		}
	}
}

// A box whose faces face into it: a hollow shell, no matter.
void add_shell(SolidBuilder &sb, Room *room, const Vector3 &lo, const Vector3 &hi)
{
	const Vector3 in = (lo + hi) * 0.5f;
	for (int axis = 0; axis < 3; axis++) {
		const int a = (axis + 1) % 3, b = (axis + 2) % 3;
		for (float at : {lo[axis], hi[axis]})
			sb.add_quad(room, axis, at, lo[a], hi[a], lo[b], hi[b], in, 1);
	}
}

void add_walls(SolidBuilder &sb, Room *room)
{
	add_shell(sb, room, {0, 0, 0}, {20, 10, 20});
}

std::vector<int> labels(const GSolid &s)
{
	std::vector<int> out;
	for (const GFace *f = s.faces.head; f; f = f->solid_next)
		out.push_back(f->attributes.scratch_label);
	return out;
}

std::vector<int> repeat(std::initializer_list<std::pair<int, int>> runs)
{
	std::vector<int> out;
	for (auto [label, n] : runs)
		out.insert(out.end(), size_t(n), label);
	return out;
}

} // namespace

TEST(Pieces, FindsLumpsCutLooseFromTheLevel)
{
	struct Case {
		const char *what;
		void (*build)(SolidBuilder &, Room *);
		int groups, pieces;
		std::vector<int> labels;
	};
	const Case cases[] = {
		// One group: no pieces, and the labels are left as found.
		{"walls alone", [](SolidBuilder &sb, Room *r) { add_walls(sb, r); }, 1, 0, repeat({{0, 6}})},
		{"a lump", [](SolidBuilder &sb, Room *r) {
			 add_walls(sb, r);
			 add_lump(sb, r, {2, 2, 2}, {4, 4, 4});
		 },
		 2, 1, repeat({{-1, 6}, {0, 6}})},
		{"a hollow shell is no piece", [](SolidBuilder &sb, Room *r) {
			 add_walls(sb, r);
			 add_shell(sb, r, {2, 2, 2}, {4, 4, 4});
		 },
		 2, 0, repeat({{-1, 12}})},
		// The level takes the last number and the last group takes the level's.
		{"two lumps and a shell", [](SolidBuilder &sb, Room *r) {
			 add_walls(sb, r);
			 add_lump(sb, r, {2, 2, 2}, {4, 4, 4});
			 add_shell(sb, r, {6, 2, 2}, {8, 4, 4});
			 add_lump(sb, r, {10, 2, 2}, {12, 4, 4});
		 },
		 4, 2, repeat({{-1, 6}, {1, 6}, {-1, 6}, {0, 6}})},
		// Equal largest groups: the first found is the level, even when it is the
		// lump (the walls, facing inward, are then no piece).
		{"equal groups, walls first", [](SolidBuilder &sb, Room *r) {
			 add_walls(sb, r);
			 add_lump(sb, r, {2, 2, 2}, {4, 4, 4});
		 },
		 2, 1, repeat({{-1, 6}, {0, 6}})},
		{"equal groups, lump first", [](SolidBuilder &sb, Room *r) {
			 add_lump(sb, r, {2, 2, 2}, {4, 4, 4});
			 add_walls(sb, r);
		 },
		 2, 0, repeat({{-1, 12}})},
		{"a larger lump is the level", [](SolidBuilder &sb, Room *r) {
			 add_walls(sb, r);
			 add_lump(sb, r, {2, 2, 2}, {4, 4, 4});
			 add_lump(sb, r, {6, 2, 2}, {8, 4, 4});
			 // Joined to the second lump through a shared corner: a group of 12.
			 add_lump(sb, r, {8, 4, 4}, {9, 5, 5});
		 },
		 3, 1, repeat({{-1, 6}, {0, 6}, {-1, 12}})},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		SolidBuilder sb;
		Room *room = sb.add_room();
		c.build(sb, room);
		sb.finish();
		EXPECT_EQ(gsolid_label_groups(&sb.solid), c.groups);
		EXPECT_EQ(gsolid_find_pieces(&sb.solid), c.pieces);
		EXPECT_EQ(labels(sb.solid), c.labels);
	}
	SolidBuilder empty;
	EXPECT_EQ(gsolid_find_pieces(&empty.solid), 0);
}

TEST(Pieces, GroupBoxAndMovingASolid)
{
	SolidBuilder sb;
	Room *room = sb.add_room();
	add_walls(sb, room);
	add_lump(sb, room, {2, 3, 4}, {5, 6, 7});
	sb.finish();
	ASSERT_EQ(gsolid_label_groups(&sb.solid), 2);
	Vector3 lo, hi;
	gsolid_group_box(&sb.solid, 1, &lo, &hi);
	for (int a = 0; a < 3; a++) {
		EXPECT_NEAR(lo[a], 2 + a - GSOLID_EPSILON, 1e-6f);
		EXPECT_NEAR(hi[a], 5 + a + GSOLID_EPSILON, 1e-6f);
	}
	gsolid_group_box(&sb.solid, -1, &lo, &hi);
	EXPECT_NEAR(hi.x, 20 + GSOLID_EPSILON, 1e-6f);
	gsolid_group_box(&sb.solid, 7, &lo, &hi);
	EXPECT_EQ(hi.length(), 0.0f);

	Vector3 c;
	gsolid_vertex_centroid(&sb.solid, &c);
	gsolid_center_on_centroid(&sb.solid);
	Vector3 after;
	gsolid_vertex_centroid(&sb.solid, &after);
	EXPECT_LT(after.length(), 1e-4f);
	for (const GFace *f = sb.solid.faces.head; f; f = f->solid_next) {
		const GFaceVertex *fv = f->vertices;
		do {
			EXPECT_NEAR(f->plane.distance(fv->vertex->pos), 0.0f, 1e-4f);
			fv = fv->next;
		} while (fv != f->vertices);
	}
}

TEST(MassProperties, CubeSolidEmptyAndOffCentre)
{
	// A cube of side 4 centred on the origin, density 1.
	{
		SolidBuilder sb;
		add_lump(sb, sb.add_room(), {-2, -2, -2}, {2, 2, 2});
		sb.finish();
		Vector3 com;
		Matrix3 inv;
		const float mass = gsolid_calc_mass_properties(&sb.solid, &com, &inv, 1.0f);
		EXPECT_NEAR(mass, 64.0f, 1.0f);
		EXPECT_LT(com.length(), 0.05f);
		EXPECT_NEAR(sb.solid.mass_cell_size, 1.0f, 1e-3f);
		// A cube's inertia is diagonal and equal on the axes.
		EXPECT_GT(inv.rvec.x, 0.0f);
		EXPECT_NEAR(inv.rvec.x, inv.uvec.y, 1e-3f * inv.rvec.x);
		EXPECT_NEAR(inv.rvec.x, inv.fvec.z, 1e-3f * inv.rvec.x);
		EXPECT_NEAR(inv.rvec.y, 0.0f, 1e-3f * inv.rvec.x);
		for (uint8_t cell : sb.solid.mass_grid)
			EXPECT_EQ(cell & 15, 15);
	}
	// No faces: half the box volume, centre 0, no inertia.
	{
		SolidBuilder sb;
		sb.solid.box_min = {-1, -2, -3};
		sb.solid.box_max = {1, 2, 3};
		Vector3 com{5, 5, 5};
		Matrix3 inv;
		EXPECT_FLOAT_EQ(gsolid_calc_mass_properties(&sb.solid, &com, &inv, 2.0f), 2.0f * 2 * 4 * 6 * 0.5f);
		EXPECT_EQ(com.length(), 0.0f);
		EXPECT_EQ(inv.rvec.length() + inv.uvec.length() + inv.fvec.length(), 0.0f);
	}
	// A solid far from centred on its box stays within the 64 grid bytes: the
	// fields after the grid keep their values.
	{
		SolidBuilder sb;
		add_lump(sb, sb.add_room(), {0, 0, 0}, {8, 1, 1});
		sb.finish();
		Vector3 com;
		Matrix3 inv;
		const float mass = gsolid_calc_mass_properties(&sb.solid, &com, &inv, 1.0f);
		EXPECT_TRUE(std::isfinite(mass));
		EXPECT_NEAR(sb.solid.mass_cell_size, 2.0f, 1e-3f);
	}
}
