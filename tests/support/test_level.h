#pragma once
// Test levels built through the solid's operations: a row of box rooms along x
// whose walls are grids of quads sharing their vertices, each room joined to the
// next through portal faces in the middle of the shared wall; room 0 holds a
// detail crate and a see-through detail pane (breakable glass), the last room
// holds liquid, and a sky room floats above the row. Every room gets its face
// tree, liquid and air; the solid its box.
//
// From the default of two rooms with 4 x 4 cells per wall (about 200 faces) up
// to about 20,000 faces with rooms = 10, cells = 14, cells_x = 30 (within the
// pools: about 2,200 tree nodes).
#include <memory>
#include <vector>

#include "g_solid/bbox_tree.h"
#include "g_solid/face.h"
#include "g_solid/ray.h"
#include "g_solid/room.h"
#include "tests/support/solid_builder.h"

struct TestLevelSpec {
	int rooms = 2;
	// Quads along each side of a wall (at least 2; the portal takes the middle
	// cells of the shared walls, so an even count centres it), and along x when
	// cells_x is above 0. Counts of 2^k - 2 (6, 14, 30) keep the face trees
	// small: their cells meet at the middle of each node's box, where faces
	// straddle and stay.
	int cells = 4;
	int cells_x = 0;
	float length = 16.0f, height = 8.0f, width = 12.0f;
	bool detail = true;
	bool see_through = true;
	bool liquid = true;
	bool sky = true;
	float liquid_depth = 2.0f;
	// A pillar from floor to ceiling in the middle of room 1 (room 0 alone):
	// the floor and ceiling cell under it give way to its four walls.
	bool pillar = false;
};

struct TestLevel {
	SolidBuilder sb;
	TestLevelSpec spec;
	// The row of rooms in order along x (room i spans x in [i L, (i + 1) L]).
	std::vector<Room *> rooms;
	Room *crate = nullptr;
	Room *pane = nullptr;
	Room *sky = nullptr;
	Room *liquid = nullptr;
	Room *pillar_room = nullptr;
	// The pillar's box (when there is one).
	Vector3 pillar_lo, pillar_hi;

	GSolid *solid() { return &sb.solid; }
	int face_count() const { return sb.solid.faces.count; }
	// The centre of room i.
	Vector3 centre(int i) const
	{
		return {(float(i) + 0.5f) * spec.length, spec.height * 0.5f, spec.width * 0.5f};
	}
	// Whether a wall cell (a, b) of the shared wall is in the portal: the middle
	// cells, half the cells on each side.
	bool portal_cell(int a, int b) const
	{
		const int n = spec.cells, lo = n / 4, hi = n - n / 4;
		return a >= lo && a < hi && b >= lo && b < hi && n >= 2;
	}
	// Cells along an axis.
	int cells_on(int axis) const { return axis == 0 && spec.cells_x > 0 ? spec.cells_x : spec.cells; }
	// The floor or ceiling cell (along z, along x) the pillar stands in.
	bool pillar_cell(const Room *room, int axis, int a, int b) const
	{
		return room == pillar_room && axis == 1 && a == cells_on(2) / 2 - 1 && b == cells_on(0) / 2 - 1;
	}
};

namespace test_level_detail {

// A wall of the box [lo, hi] at the side where axis is at its minimum (max_side
// false) or maximum, split into cells x cells quads facing the inside point; a
// cell for which make_portal says so becomes a portal face between room and other.
inline void wall(TestLevel &lv, Room *room, const Vector3 &lo, const Vector3 &hi, int axis, bool max_side,
		 const Vector3 &inside, bool fine, uint32_t flags, int texture, Room *other = nullptr)
{
	const int ax = (axis + 1) % 3, bx = (axis + 2) % 3;
	const int na = fine ? lv.cells_on(ax) : 1, nb = fine ? lv.cells_on(bx) : 1;
	const float at = max_side ? hi[axis] : lo[axis];
	for (int i = 0; i < na; i++) {
		for (int j = 0; j < nb; j++) {
			if (fine && lv.pillar_cell(room, axis, i, j))
				continue;
			const float a0 = lo[ax] + (hi[ax] - lo[ax]) * float(i) / float(na);
			const float a1 = lo[ax] + (hi[ax] - lo[ax]) * float(i + 1) / float(na);
			const float b0 = lo[bx] + (hi[bx] - lo[bx]) * float(j) / float(nb);
			const float b1 = lo[bx] + (hi[bx] - lo[bx]) * float(j + 1) / float(nb);
			GFace *f = lv.sb.add_quad(room, axis, at, a0, a1, b0, b1, inside, texture, -1, 0.25f, flags);
			if (other && lv.portal_cell(i, j))
				portal_add_face(lv.solid(), f, room, other);
		}
	}
}

// A closed box of the room: six walls facing in (or out, for detail geometry
// seen from the room around it).
inline void box(TestLevel &lv, Room *room, const Vector3 &lo, const Vector3 &hi, bool facing_out, bool fine,
		uint32_t flags, int texture, Room *before = nullptr, Room *after = nullptr)
{
	const Vector3 mid = (lo + hi) * 0.5f;
	for (int axis = 0; axis < 3; axis++) {
		for (int side = 0; side < 2; side++) {
			Vector3 inside = mid;
			if (facing_out)
				inside[axis] = side ? hi[axis] + 1.0f : lo[axis] - 1.0f;
			Room *other = axis == 0 ? (side ? after : before) : nullptr;
			wall(lv, room, lo, hi, axis, side != 0, inside, fine, flags, texture, other);
		}
	}
}

} // namespace test_level_detail

inline std::unique_ptr<TestLevel> make_test_level(const TestLevelSpec &spec = {})
{
	using namespace test_level_detail;
	auto lv = std::make_unique<TestLevel>();
	lv->spec = spec;
	room_uid_reset();
	const float L = spec.length, H = spec.height, W = spec.width;
	for (int i = 0; i < spec.rooms; i++)
		lv->rooms.push_back(lv->sb.add_room());
	if (spec.pillar) {
		const int at = spec.rooms > 1 ? 1 : 0;
		lv->pillar_room = lv->rooms[size_t(at)];
		// The same corners as the cells' (the floor's edges meet the pillar's).
		const int nx = lv->cells_on(0), nz = lv->cells_on(2), ix = nx / 2 - 1, iz = nz / 2 - 1;
		const float x0 = float(at) * L, x1 = float(at + 1) * L;
		lv->pillar_lo = {x0 + (x1 - x0) * float(ix) / float(nx), 0, W * float(iz) / float(nz)};
		lv->pillar_hi = {x0 + (x1 - x0) * float(ix + 1) / float(nx), H, W * float(iz + 1) / float(nz)};
	}
	for (int i = 0; i < spec.rooms; i++) {
		Room *before = i > 0 ? lv->rooms[size_t(i) - 1] : nullptr;
		Room *after = i + 1 < spec.rooms ? lv->rooms[size_t(i) + 1] : nullptr;
		box(*lv, lv->rooms[size_t(i)], {float(i) * L, 0, 0}, {float(i + 1) * L, H, W}, false, true, 0x100, 1 + i % 4,
		    before, after);
	}
	if (lv->pillar_room) {
		const Vector3 lo = lv->pillar_lo, hi = lv->pillar_hi, mid = (lo + hi) * 0.5f;
		for (int axis : {0, 2})
			for (int side = 0; side < 2; side++) {
				Vector3 inside = mid;
				inside[axis] = side ? hi[axis] + 1.0f : lo[axis] - 1.0f;
				wall(*lv, lv->pillar_room, lo, hi, axis, side != 0, inside, false, 0x100, 8);
			}
	}
	Room *first = lv->rooms.front();
	if (spec.detail) {
		lv->crate = lv->sb.add_room(true);
		box(*lv, lv->crate, {2, 0, 2}, {4, 2, 4}, true, false, 0x100 | FACE_DETAIL, 5);
		lv->sb.add_detail(first, lv->crate);
	}
	if (spec.see_through) {
		lv->pane = lv->sb.add_room(true);
		lv->pane->see_through = true;
		lv->pane->life = 10.0f;
		lv->pane->unbreakable = false;
		const float x = L * 0.75f;
		const uint32_t glass = 0x100 | FACE_DETAIL | FACE_SEE_THROUGH;
		GFace *front = lv->sb.add_quad(lv->pane, 0, x, 1, 3, 4, 8, {x - 1, 2, 6}, 6, -1, 0.25f, glass);
		lv->sb.add_quad(lv->pane, 0, x, 1, 3, 4, 8, {x + 1, 2, 6}, 6, -1, 0.25f, glass);
		lv->pane->see_through_plane = front->plane;
		lv->sb.add_detail(first, lv->pane);
	}
	if (spec.sky) {
		lv->sky = lv->sb.add_room();
		lv->sky->sky = true;
		box(*lv, lv->sky, {0, H + 50, 0}, {20, H + 70, 20}, false, false, 0x100, 7);
	}
	if (spec.liquid) {
		lv->liquid = lv->rooms.back();
		lv->liquid->has_liquid = true;
		lv->liquid->liquid_depth = spec.liquid_depth;
	}
	GSolid *s = lv->solid();
	for (int i = 0; i < s->rooms.count; i++) {
		Room *r = static_cast<Room *>(s->rooms.data[i]);
		room_rebuild_tree(r);
		room_check_invisible(r, s);
	}
	for (int i = 0; i < s->normal_rooms.count; i++) {
		Room *r = static_cast<Room *>(s->normal_rooms.data[i]);
		room_make_liquid(r, s);
		room_init_from_level(r);
	}
	gsolid_calc_bbox(s);
	return lv;
}
