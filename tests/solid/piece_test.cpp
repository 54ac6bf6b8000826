// Detached pieces of a level (face groups, which of them are pieces) and the
// mass estimate of a solid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "g_solid/gsolid_piece.h"
#include "g_solid/lightmap.h"
#include "g_solid/room.h"
#include "tests/support/carve_check.h"
#include "tests/support/solid_builder.h"

namespace {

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
			 sb.add_lump(r, {2, 2, 2}, {4, 4, 4});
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
			 sb.add_lump(r, {2, 2, 2}, {4, 4, 4});
			 add_shell(sb, r, {6, 2, 2}, {8, 4, 4});
			 sb.add_lump(r, {10, 2, 2}, {12, 4, 4});
		 },
		 4, 2, repeat({{-1, 6}, {1, 6}, {-1, 6}, {0, 6}})},
		// Equal largest groups: the first found is the level, even when it is the
		// lump (the walls, facing inward, are then no piece).
		{"equal groups, walls first", [](SolidBuilder &sb, Room *r) {
			 add_walls(sb, r);
			 sb.add_lump(r, {2, 2, 2}, {4, 4, 4});
		 },
		 2, 1, repeat({{-1, 6}, {0, 6}})},
		{"equal groups, lump first", [](SolidBuilder &sb, Room *r) {
			 sb.add_lump(r, {2, 2, 2}, {4, 4, 4});
			 add_walls(sb, r);
		 },
		 2, 0, repeat({{-1, 12}})},
		{"a larger lump is the level", [](SolidBuilder &sb, Room *r) {
			 add_walls(sb, r);
			 sb.add_lump(r, {2, 2, 2}, {4, 4, 4});
			 sb.add_lump(r, {6, 2, 2}, {8, 4, 4});
			 // Joined to the second lump through a shared corner: a group of 12.
			 sb.add_lump(r, {8, 4, 4}, {9, 5, 5});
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

// Only solid faces join groups, and only those of normal rooms that are not sky
// rooms start one; a group counts every solid face it reaches, in any room.
TEST(Pieces, OnlySolidFacesJoinAndOnlyNormalRoomsSeed)
{
	// A triangle joining the corner (4, 4, 4) of a lump at [2, 4] to the corner
	// (6, 2, 2) of a lump at [6, 8].
	auto bridge = [](SolidBuilder &sb, Room *r, uint32_t flags, int16_t portal) {
		GFace *f = sb.add_face(r, {{{4, 4, 4}}, {{6, 2, 2}}, {{5, 8, 3}}}, {5, 0, 10}, 1, -1, 0x100 | flags);
		f->attributes.portal = portal;
	};
	struct Case {
		const char *what;
		uint32_t flags;
		int16_t portal;
	};
	for (const Case &c : {Case{"detail", FACE_DETAIL, 0}, Case{"liquid", FACE_LIQUID, 0}, Case{"portal", 0, 1}}) {
		SCOPED_TRACE(c.what);
		SolidBuilder sb;
		Room *r = sb.add_room();
		add_walls(sb, r);
		sb.add_lump(r, {2, 2, 2}, {4, 4, 4});
		sb.add_lump(r, {6, 2, 2}, {8, 4, 4});
		bridge(sb, r, c.flags, c.portal);
		sb.finish();
		EXPECT_EQ(gsolid_find_pieces(&sb.solid), 2);
		// The last lump takes the level's place in the numbering.
		EXPECT_EQ(labels(sb.solid), repeat({{-1, 6}, {1, 6}, {0, 6}, {-1, 1}}));
	}

	// Lumps reached from no seed are no group, however large; a lump with faces
	// in a normal room and in the sky room is one piece.
	SolidBuilder sb;
	Room *r = sb.add_room();
	Room *sky = sb.add_room();
	sky->sky = true;
	Room *detail = sb.add_room(true);
	add_walls(sb, r);
	sb.add_lump(sky, {2, 2, 2}, {4, 4, 4});
	sb.add_lump(sky, {4, 4, 4}, {5, 5, 5});
	sb.add_lump(detail, {6, 2, 2}, {8, 4, 4});
	sb.add_lump(detail, {8, 4, 4}, {9, 5, 5});
	const Vector3 lo{10, 2, 2}, hi{12, 4, 4};
	for (int axis = 0; axis < 3; axis++) {
		const int a = (axis + 1) % 3, b = (axis + 2) % 3;
		for (int side = 0; side < 2; side++) {
			Vector3 out = (lo + hi) * 0.5f;
			out[axis] = side ? hi[axis] + 1.0f : lo[axis] - 1.0f;
			sb.add_quad(side ? r : sky, axis, side ? hi[axis] : lo[axis], lo[a], hi[a], lo[b], hi[b], out, 1);
		}
	}
	sb.finish();
	EXPECT_EQ(gsolid_find_pieces(&sb.solid), 1);
	EXPECT_EQ(labels(sb.solid), repeat({{-1, 6}, {-1, 24}, {0, 6}}));

	// A corner the solid's vertex list lacks (a damaged solid) is still followed.
	GVertex *corner = sb.vertex(lo);
	sb.solid.vertices.remove(corner);
	EXPECT_EQ(gsolid_find_pieces(&sb.solid), 1);
	EXPECT_EQ(labels(sb.solid), repeat({{-1, 6}, {-1, 24}, {0, 6}}));
	sb.solid.vertices.add(corner);
}

TEST(Pieces, GroupBoxAndMovingASolid)
{
	SolidBuilder sb;
	Room *room = sb.add_room();
	add_walls(sb, room);
	sb.add_lump(room, {2, 3, 4}, {5, 6, 7});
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
		sb.add_lump(sb.add_room(), {-2, -2, -2}, {2, 2, 2});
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
		sb.add_lump(sb.add_room(), {0, 0, 0}, {8, 1, 1});
		sb.finish();
		Vector3 com;
		Matrix3 inv;
		const float mass = gsolid_calc_mass_properties(&sb.solid, &com, &inv, 1.0f);
		EXPECT_TRUE(std::isfinite(mass));
		EXPECT_NEAR(sb.solid.mass_cell_size, 2.0f, 1e-3f);
	}
}

TEST(Pieces, CopyLeavesPortalTwinsToTheLowestRoom)
{
	SolidBuilder sb;
	Room *a = sb.add_room();
	Room *b = sb.add_room();
	add_shell(sb, a, {0, 0, 0}, {10, 10, 10});
	add_shell(sb, b, {10, 0, 0}, {20, 10, 10});
	// A lump whose lower three faces (x, y, z minimum sides) lie in the second
	// room and the others in the first.
	const Vector3 lo{3, 3, 3}, hi{5, 5, 5};
	std::vector<GFace *> lump;
	for (int axis = 0; axis < 3; axis++) {
		const int u = (axis + 1) % 3, w = (axis + 2) % 3;
		for (int side = 0; side < 2; side++) {
			Vector3 out = (lo + hi) * 0.5f;
			out[axis] = side ? hi[axis] + 1.0f : lo[axis] - 1.0f;
			lump.push_back(sb.add_quad(side ? a : b, axis, side ? hi[axis] : lo[axis], lo[u], hi[u], lo[w], hi[w], out, 1));
		}
	}
	// Lightmap surfaces on a face that goes (first room) and one that stays.
	int surfaces[2];
	for (int k = 0; k < 2; k++) {
		surfaces[k] = sb.add_lightmap(-1);
		LightmapSurface *ls = static_cast<LightmapSurface *>(sb.solid.lightmap_surfaces.data[surfaces[k]]);
		ls->page->width = ls->page->height = 64;
		ls->x = 10;
		ls->y = 20;
		ls->width = 18;
		ls->height = 10;
		ls->density_u = 3.0f;
	}
	lump[1]->attributes.lightmap_surface = int16_t(surfaces[0]);
	lump[0]->attributes.lightmap_surface = int16_t(surfaces[1]);
	sb.finish();
	// The two rooms share the corners of their common wall: one group.
	ASSERT_EQ(gsolid_label_groups(&sb.solid), 2);
	const int label = lump[0]->attributes.scratch_label;
	GSolid *piece = gsolid_copy_piece(&sb.solid, label);
	EXPECT_EQ(piece->faces.count, 6);
	EXPECT_EQ(piece->vertices.count, 8);
	EXPECT_EQ(carve_check_closed(piece), "");
	// Walls, three portal faces left in the second room and their twins in the first.
	EXPECT_EQ(sb.solid.faces.count, 12 + 6);
	// The kept faces use seven of the lump's corners.
	EXPECT_EQ(sb.solid.vertices.count, 12 + 7);
	int portals_in_b = 0, twins_in_a = 0;
	for (const GFace *f = sb.solid.faces.head; f; f = f->solid_next) {
		if (!face_is_portal(&f->attributes))
			continue;
		const Portal *p = static_cast<const Portal *>(sb.solid.portals.data[face_portal_index(&f->attributes)]);
		EXPECT_TRUE((p->room_a == a && p->room_b == b) || (p->room_a == b && p->room_b == a));
		if (f->room == b)
			portals_in_b++;
		if (f->room == a) {
			twins_in_a++;
			// The twin faces into the hole, which now belongs to the first room.
			EXPECT_GT(f->plane.distance((lo + hi) * 0.5f), 0.0f);
		}
	}
	EXPECT_EQ(lump[0]->attributes.lightmap_surface, -1);
	ASSERT_EQ(piece->lightmap_surfaces.count, 2);
	const LightmapSurface *copied = nullptr;
	for (const GFace *f = piece->faces.head; f; f = f->solid_next)
		if (f->plane.normal.x > 0.5f) // the copy of the face at x = 5
			copied = static_cast<const LightmapSurface *>(piece->lightmap_surfaces.data[f->attributes.lightmap_surface]);
	ASSERT_TRUE(copied);
	EXPECT_EQ(copied->x, 10);
	EXPECT_EQ(copied->height, 10);
	EXPECT_EQ(copied->density_u, 3.0f);
	EXPECT_EQ(portals_in_b, 3);
	EXPECT_EQ(twins_in_a, 3);

	// Recentring on the box: the lump's centre comes back, twice gives 0.
	Vector3 c;
	gsolid_piece_center(piece, &c);
	EXPECT_NEAR((c - Vector3{4, 4, 4}).length(), 0.0f, 1e-5f);
	EXPECT_NEAR(piece->bsphere_radius, std::sqrt(3.0f), 1e-4f);
	// The mapping is re-derived over the face alone: its 2 x 2 side fills the
	// rectangle less a texel border.
	EXPECT_EQ(copied->axis_normal, 0);
	const float scale_u = 16.0f / 64.0f / 2.0f, scale_v = 8.0f / 64.0f / 2.0f;
	EXPECT_FLOAT_EQ(copied->uv_scale.x, scale_u);
	EXPECT_FLOAT_EQ(copied->uv_scale.y, scale_v);
	EXPECT_FLOAT_EQ(copied->uv_offset.x, 11.0f / 64.0f + scale_u);
	EXPECT_FLOAT_EQ(copied->uv_offset.y, 21.0f / 64.0f + scale_v);
	EXPECT_NEAR(copied->plane.d, -1.0f, 1e-4f);
	const Vector3 first = static_cast<GVertex *>(piece->vertices.data[0])->pos;
	gsolid_piece_center(piece, &c);
	EXPECT_LT(c.length(), 1e-4f);
	EXPECT_EQ((static_cast<GVertex *>(piece->vertices.data[0])->pos - first).length(), 0.0f);
	for (const GFace *f = piece->faces.head; f; f = f->solid_next)
		EXPECT_NEAR(f->plane.distance(Vector3{0, 0, 0}), -1.0f, 1e-4f);
	Vector3 com;
	Matrix3 inv;
	EXPECT_NEAR(gsolid_calc_mass_properties(piece, &com, &inv, 1.0f), 8.0f, 0.5f);
	delete piece;
}
