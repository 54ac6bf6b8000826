#include <cmath>

#include "gamesrc/gameplay/movemode.h"
#include "tests/entity/entity_fixture.h"
#include "tests/support/movemodes_tbl_writer.h"

namespace {

using movemodes_tbl::Mode;

void read_modes(const std::vector<Mode> &modes)
{
	TableParser tp;
	parse_open_text(tp, movemodes_tbl::write(modes).c_str());
	movemode_read_table(tp);
}

TEST(MoveModeTest, KindsByIndexAndName)
{
	std::vector<Mode> modes = movemodes_tbl::standard();
	// No "swim"; a misspelt reference; a kind that does not exist.
	modes.erase(modes.begin() + MM_SWIM);
	modes[MM_RUN].rot[2] = "body-wrld";
	modes.push_back({"jetpack", {"eye", "eye", "eye"}, {"body-obj", "body-obj", "body-obj"}});
	read_modes(modes);
	const MoveMode *run = movemode_by_name("RUN");
	ASSERT_NE(run, nullptr);
	EXPECT_EQ(run->kind, MM_RUN);
	EXPECT_TRUE(run->defined);
	EXPECT_EQ(run->move_ref[0], MOVE_REF_BODY);
	EXPECT_EQ(run->move_ref[1], MOVE_REF_NONE);
	EXPECT_EQ(run->rot_ref[0], ROT_REF_EYE_OBJ);
	EXPECT_EQ(run->rot_ref[1], ROT_REF_BODY_WORLD);
	EXPECT_EQ(run->rot_ref[2], ROT_REF_NONE);
	EXPECT_EQ(movemode_by_index(MM_FREE_FLY), movemode_by_name("free fly"));
	// Undefined or unknown.
	EXPECT_EQ(movemode_by_name("swim"), movemode_by_index(MM_NONE));
	EXPECT_EQ(movemode_by_index(MM_SWIM)->kind, MM_NONE);
	EXPECT_EQ(movemode_by_name("jetpack"), nullptr);
	EXPECT_EQ(movemode_by_index(-1), movemode_by_index(0));
	EXPECT_EQ(movemode_by_index(16), movemode_by_index(0));
	// A missing key stops the reader.
	std::string text = movemodes_tbl::write({movemodes_tbl::standard()[1]});
	text.erase(text.find("$rot y ref:"), 25);
	TableParser tp;
	parse_open_text(tp, text.c_str());
	EXPECT_EXIT_CODE(movemode_read_table(tp), 1);
}

class MoveModeFrames : public EntityTest {};

TEST_F(MoveModeFrames, MovementAndTurnsFollowTheReferences)
{
	read_modes(movemodes_tbl::standard());
	read({entity_tbl::Class("walker"), entity_tbl::Class("plane").set("$Movemode:", "\"fighter\"")});
	// Body turned a quarter to the right; the eye pitched down.
	const Matrix3 body(0.0f, 0.0f, 1.5707964f);
	Entity *w = entity_new(0, "", -1, {0, 0, 0}, body, 0, -1);
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(w->movemode->kind, MM_RUN);
	w->physics.orient = w->orient;
	w->eye_orient = Matrix3(0.5f, 0.0f, 1.5707964f);
	// Forward goes along the body's heading, and the vertical wish is dropped.
	const Vector3 fwd = movemode_move_to_world(w, {0, 1, 1});
	EXPECT_NEAR(fwd.x, 1.0f, 1e-5f);
	EXPECT_NEAR(fwd.y, 0.0f, 1e-5f);
	EXPECT_NEAR(fwd.z, 0.0f, 1e-5f);
	// A world turn about y turns the body about its up axis; x and z do not.
	const Vector3 r = movemode_rotation_from_world(w, {0.3f, 0.2f, 0.1f});
	EXPECT_NEAR(r.x, 0.0f, 1e-5f);
	EXPECT_NEAR(r.y, 0.2f, 1e-5f);
	EXPECT_NEAR(r.z, 0.0f, 1e-5f);
	const Vector3 axes = movemode_body_rotation_axes(w, {1, 2, 3});
	EXPECT_EQ(axes, (Vector3{0, 2, 0}));
	EXPECT_EQ(movemode_eye_rotation_axes(w, {1, 2, 3}), (Vector3{1, 0, 0}));
	const Vector3 eye = movemode_eye_rotation_from_world(w, {0, 0, 0.5f});
	EXPECT_NEAR(eye.x, -0.5f, 1e-5f);
	EXPECT_NEAR(eye.y, 0.0f, 1e-5f);

	// A fighter moves and turns in its own axes.
	Entity *p = entity_new(1, "", -1, {0, 0, 0}, Matrix3(0.4f, 0.2f, 0.3f), 0, -1);
	ASSERT_NE(p, nullptr);
	p->physics.orient = p->orient;
	const Vector3 up = movemode_move_to_world(p, {0, 1, 0});
	EXPECT_NEAR(up.dot(p->orient.uvec), 1.0f, 1e-5f);
	const Vector3 all = movemode_rotation_from_world(p, {0.1f, 0.2f, 0.3f});
	EXPECT_NEAR(all.x, p->orient.rvec.dot({0.1f, 0.2f, 0.3f}), 1e-5f);
	EXPECT_NEAR(all.z, p->orient.fvec.dot({0.1f, 0.2f, 0.3f}), 1e-5f);
}

} // namespace
