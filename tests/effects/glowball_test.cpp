// Underwater motes: where the first frame puts them, and which are drawn.
#include "gamesrc/effects/glowball.h"
#include "ksdk/bmpman/bmpman.h"
#include "tests/object/obj_fixture.h"

namespace {

class Motes : public ObjTest {
protected:
	void SetUp() override
	{
		ObjTest::SetUp();
		bm_init(true);
		build_level();
		glowball_init();
		frame_time = 0.05f;
	}
	const Vector3 eye = {45.0f, 2.5f, 5.0f};
	const Vector3 forward = {0, 0, 1};
};

// On the first underwater frame every mote (all at the origin) is outside the
// box and comes back on one of its faces.
TEST_F(Motes, TheFirstFrameWrapsEveryMoteOntoTheBox)
{
	glowball_render_at({45, 8, 5}, forward, room_liquid);
	EXPECT_EQ(glowball_motes()[0].pos.x, 0.0f) << "above the water nothing moves";
	glowball_render_at(eye, forward, room_liquid);
	for (int i = 0; i < GLOWBALL_MAX; i++) {
		const Mote &m = glowball_motes()[i];
		int on_face = 0;
		for (int k = 0; k < 3; k++) {
			const float lo = eye[k] - GLOWBALL_BOX, hi = eye[k] + GLOWBALL_BOX;
			ASSERT_GE(m.pos[k], lo - 0.01f) << i;
			ASSERT_LE(m.pos[k], hi + 0.01f) << i;
			on_face += std::fabs(m.pos[k] - lo) < 0.01f || std::fabs(m.pos[k] - hi) < 0.01f;
		}
		ASSERT_GE(on_face, 1) << i;
		EXPECT_GE(m.size, 0.02f);
		EXPECT_LT(m.size, 0.05f);
	}
}

// Motes nearer than 1 unit, at the edge of the range, behind the camera or
// out of the water are not drawn.
TEST_F(Motes, OnlyMotesInFrontInWaterAndInRangeAreDrawn)
{
	glowball_render_at(eye, forward, room_liquid);
	frame_time = 0.0f;
	Mote *m = glowball_motes();
	for (int i = 0; i < GLOWBALL_MAX; i++) {
		m[i].velocity = vec_zero;
		m[i].pos = eye + Vector3{0, 0, -1};
	}
	const struct {
		Vector3 offset;
		bool drawn;
	} cases[] = {
	    {{0, 0, 0.5f}, false},  // within 1 unit
	    {{0, 0, 2.0f}, true},   //
	    {{0, 0, 5.95f}, false}, // faded to nothing at the range
	    {{0, 4.0f, 2.0f}, false}, // above the surface
	    {{1.0f, 0, 3.0f}, true},
	};
	int want = 0;
	for (size_t i = 0; i < std::size(cases); i++) {
		m[i].pos = eye + cases[i].offset;
		want += cases[i].drawn;
	}
	glowball_render_at(eye, forward, room_liquid);
	EXPECT_EQ(glowball_drawn_count(), want);
}

} // namespace
