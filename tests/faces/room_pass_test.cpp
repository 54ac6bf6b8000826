// The room pass (a room and its detail rooms, see-through faces sorted) and
// the solid pass (a placed solid through the face lists), on the recording device.
#include "ksdk/gr/directx/gr_direct3d_room.h"
#include "ksdk/gr/gr3d.h"
#include "tests/faces/faces_fixture.h"

namespace room_pass_test {

const Vector3 EYE{0.0f, 0.0f, 0.0f};

class RoomPassTest : public FacesTest {
protected:
	SolidBuilder sb;
	Room *room = nullptr;

	void SetUp() override
	{
		FacesTest::SetUp();
		room = sb.add_room();
	}

	// A flags argument replaces the default, so callers that add a flag repeat the 0x100.
	GFace *square(Room *r, float x, float z, int texture, uint32_t flags = 0x100)
	{
		return sb.add_quad(r, 2, z, x - 1, x + 1, -1, 1, EYE, texture, -1, 0.25f, flags);
	}

	// The room call draws opaque faces as well as see-through ones. The flush sends out what is
	// still batched, so draws() is complete when this returns.
	void pass(Room *r)
	{
		log().clear();
		gr_direct3d_render_room_see_through(r);
		gr_direct3d_flush();
	}
};

TEST_F(RoomPassTest, RoomAndItsDetailRoomsButNotInvisibleOnes)
{
	start(1);
	const int own = bitmap(), detail_tex = bitmap(), invisible = bitmap();
	square(room, -3, 10, own);
	// In plain view at the centre, so only its flag can keep it out.
	square(room, 0, 10, invisible, 0x100 | FACE_INVISIBLE);
	pass(room);
	ASSERT_EQ(draws().size(), 1u);
	EXPECT_EQ(draws()[0].texture[0], tex(own));

	Room *detail = sb.add_room(true), *hidden = sb.add_room(true);
	square(detail, 3, 10, detail_tex);
	square(hidden, 0, 12, invisible, 0x100 | FACE_INVISIBLE);
	hidden->all_faces_invisible = true;
	sb.add_detail(room, detail);
	sb.add_detail(room, hidden);
	pass(room);
	ASSERT_EQ(draws().size(), 2u);
	EXPECT_EQ(draws()[0].texture[0], tex(own));
	EXPECT_EQ(draws()[1].texture[0], tex(detail_tex));
	// Opaque faces write depth.
	EXPECT_EQ(draws()[0].render_state[GFX_RS_Z_WRITE_ENABLE], 1u);
}

TEST_F(RoomPassTest, SeeThroughFacesFarToNearWithoutDepthWrites)
{
	start(1);
	const int near = bitmap(), far = bitmap();
	// Added near first, so the expected far-to-near order can't come from the build order.
	square(room, 0, 10, near, 0x100 | FACE_SEE_THROUGH);
	square(room, 0, 20, far, 0x100 | FACE_SEE_THROUGH);
	pass(room);
	ASSERT_EQ(draws().size(), 2u);
	EXPECT_EQ(draws()[0].texture[0], tex(far));
	EXPECT_EQ(draws()[1].texture[0], tex(near));
	for (const RecordedDraw &d : draws())
		EXPECT_EQ(d.render_state[GFX_RS_Z_WRITE_ENABLE], 0u);
}

TEST_F(RoomPassTest, FacesOutOfViewOrAwayOrTooLargeAreNotDrawn)
{
	start(1);
	const int t = bitmap();
	square(room, 40, 10, t); // beyond the right edge
	sb.add_quad(room, 2, 12, -1, 1, -1, 1, Vector3{0, 0, 20}, t); // faces away
	// This ring is small, centred and turned to the eye, so its 26 corners are the only thing that
	// can rule it out.
	std::vector<BuildCorner> ring;
	for (int k = 0; k < 26; k++) {
		const float a = float(k) * 6.2831853f / 26.0f;
		ring.push_back(BuildCorner{{std::cos(a), std::sin(a), 10.0f}, 0, 0, 0, 0});
	}
	sb.add_face(room, ring, EYE, t);
	// Cleared first to show that a rejected face is dropped before its texture is selected.
	gr_set_bitmap(-1, -1);
	pass(room);
	EXPECT_TRUE(draws().empty());
	EXPECT_EQ(gr_screen.current_bitmap, -1);
}

TEST_F(RoomPassTest, SeeThroughFacesBeyondTheSortedOnesAreStillDrawn)
{
	start(1);
	const int t = bitmap();
	for (int i = 0; i < 300; i++)
		sb.add_quad(room, 2, 10.0f + float(i) * 0.01f, -1, 1, -1, 1, EYE, t, -1, 0.25f, 0x100 | FACE_SEE_THROUGH);
	pass(room);
	// 300 quads make 600 triangles. They are summed over the draws, so the test doesn't depend on
	// how the faces are split into batches.
	size_t triangles = 0;
	for (const RecordedDraw &d : draws())
		triangles += d.primitive_count;
	EXPECT_EQ(triangles, 600u);
}

TEST_F(RoomPassTest, SkyRoomIsDrawnAroundTheEye)
{
	start(1);
	const int t = bitmap();
	// A sky face 100 ahead of the sky room's centre at (0, 0, 1000).
	sb.add_quad(room, 2, 1100, -1, 1, -1, 1, Vector3{0, 0, 1000}, t);
	sky_room_state.drawing = true;
	sky_room_state.centre = Vector3{0, 0, 1000};
	sky_room_state.offset = Vector3{0, 0, -1000}; // the eye minus the centre
	pass(room);
	ASSERT_EQ(draws().size(), 1u);
	// Seen 100 ahead, in the middle of the screen.
	const std::vector<BatchVertex> v = indexed(draws()[0]);
	// The two corners that the square's triangles share count twice in this mean, but they are
	// opposite each other, so it still falls on the centre of the square.
	float cx = 0.0f;
	for (const BatchVertex &b : v)
		cx += b.x / float(v.size());
	EXPECT_NEAR(cx, 320.0f, 1.0f);
	// The state is global and outlives the test, so it goes back to its defaults.
	sky_room_state = SkyRoomState();
}

TEST_F(RoomPassTest, SolidAtAPlaceOrInTheWorld)
{
	start(1);
	const int t = bitmap(), clear = bitmap();
	SolidBuilder piece;
	Room *r = piece.add_room();
	piece.add_quad(r, 2, 10, -1, 1, -1, 1, EYE, t);
	piece.add_quad(r, 2, 9, -1, 1, -1, 1, EYE, clear, -1, 0.25f, 0x100 | FACE_SEE_THROUGH);
	GFace *portal = piece.add_quad(r, 2, 8, -1, 1, -1, 1, EYE, t);
	portal->attributes.portal = 2;
	piece.finish();

	log().clear();
	// Null position and orientation draw the solid where it was built. The portal face at z 8 is
	// in front of both others and gives no draw.
	gr_render_solid_at(&piece.solid, nullptr, nullptr, 0);
	// Whatever the call pushes onto the transform stack it must pop again, or later drawing would
	// be displaced.
	EXPECT_EQ(gr_transform_depth(), 0);
	ASSERT_EQ(draws().size(), 2u);
	// The see-through face's list comes second.
	EXPECT_EQ(draws()[0].texture[0], tex(t));
	EXPECT_EQ(draws()[1].texture[0], tex(clear));
	// Each face is counted by the pass and again by the face list.
	EXPECT_EQ(render_faces_drawn, 4);
	const float world_x = indexed(draws()[0])[0].x;

	// Moved 2 to the right.
	const Vector3 pos{2, 0, 0};
	log().clear();
	gr_render_solid_at(&piece.solid, &pos, &mat_identity, 0);
	EXPECT_EQ(gr_transform_depth(), 0);
	ASSERT_EQ(draws().size(), 2u);
	// At depth 10 one unit is 320 / 10 = 32 pixels, so the move of 2 shifts the same corner by 64.
	EXPECT_NEAR(indexed(draws()[0])[0].x - world_x, 2.0f * 320.0f / 10.0f, 0.5f);
}

} // namespace room_pass_test
