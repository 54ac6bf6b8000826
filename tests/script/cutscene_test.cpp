// Cutscenes: the four chunk readers with their caps, the shot timeline on the
// game clock, still and flying cameras, the look-at turn, what starting one
// needs and what its end fires.
#include <cmath>

#include "gamesrc/camera/camera.h"
#include "gamesrc/gameplay/gameplay_render.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/player/disguise.h"
#include "tests/script/script_fixture.h"

namespace {

// The fixture runs cutscenes without drawing anything: it writes level chunks, reads them with the
// real readers, starts a cutscene and moves the game clock by hand. load_scene fills the camera,
// node, path and cutscene tables that cutscene_start draws on, and run() steps the clock and the
// cutscene together. The tables, the local player, the level settings and the far clip are
// globals, so SetUp brings them to a known state. The player also needs a living entity, or no
// cutscene starts.
class CutsceneTest : public ScriptTest {
protected:
	void SetUp() override
	{
		ScriptTest::SetUp();
		cutscene_level_reset();
		// With this flag set the camera reader leaves the cutscene table empty, and load_scene
		// would have no cameras to offer.
		level_globals.fixed_cameras = false;
		level_globals.level_filename = "demo01.bcl";
		gameplay_view_far_clip = GAMEPLAY_VIEW_FAR_CLIP_DEFAULT;
		player = player_create(true);
		player_local = player;
		body = make_player_entity({0, 0, 0});
		player->entity_handle = body->handle;
	}
	void TearDown() override
	{
		cutscene_level_reset();
		player_local = nullptr;
		player_delete(player);
		level_globals.fixed_cameras = true;
		level_globals.level_filename = "";
		ScriptTest::TearDown();
	}

	static LevelWriter::Placement at(int uid, float x, float y, float z)
	{
		LevelWriter::Placement p;
		p.uid = uid;
		p.pos[0] = x;
		p.pos[1] = y;
		p.pos[2] = z;
		return p;
	}
	// Cameras 10 (at 0,1,0) and 11 (at 5,1,5); nodes 20..23 along x; path "line"
	// over them.
	static void load_scene(const std::vector<LevelWriter::Cutscene> &scenes)
	{
		LevelWriter w;
		w.cutscene_cameras({at(10, 0, 1, 0), at(11, 5, 1, 5)});
		ASSERT_TRUE(read_last(w, level_read_cutscene_cameras));
		// Nodes have to be read before the paths: a path names its nodes by uid and is marked
		// invalid when one is not found.
		w.cutscene_path_nodes({at(20, 0, 2, 0), at(21, 1, 2, 0), at(22, 2, 2, 0), at(23, 3, 2, 0)});
		ASSERT_TRUE(read_last(w, level_read_cutscene_path_nodes));
		// "short" has three nodes, one fewer than a path needs, so a shot that names it does not
		// fly.
		w.cutscene_paths({{"line", {20, 21, 22, 23}}, {"short", {20, 21, 22}}});
		ASSERT_TRUE(read_last(w, level_read_cutscene_paths));
		w.cutscenes(scenes);
		ASSERT_TRUE(read_last(w, level_read_cutscenes));
	}
	// Times are in seconds. With the path name left empty the shot has no path to fly.
	static LevelWriter::CutsceneShot shot(int camera, float wait, float path, float hold, const char *path_name = "")
	{
		LevelWriter::CutsceneShot s;
		s.camera_uid = camera;
		s.wait = wait;
		s.path = path;
		s.hold = hold;
		s.path_name = path_name;
		return s;
	}
	static Vector3 pos()
	{
		// A position no test scene uses, so a call that wrote nothing would not pass for a camera
		// at the origin.
		Vector3 v = {-99, -99, -99};
		cutscene_get_camera_pos(&v);
		return v;
	}
	// Frames of 50 ms on the game clock.
	static void run(int ms)
	{
		// The clock moves first, so the advance already sees the new time. A length that is no
		// multiple of 50 is rounded up: run(120) would take three steps, 150 ms.
		for (int t = 0; t < ms; t += 50) {
			timestamp_advance(50);
			cutscene_advance(0.05f);
		}
	}

	Player *player = nullptr;
	Entity *body = nullptr;
};

TEST_F(CutsceneTest, ReadersKeepTheirTablesAndDropTheExcess)
{
	LevelWriter w;
	std::vector<LevelWriter::Placement> nodes;
	// Uids 100 to 169 for a table of 64: uid 163 lands in the last slot, 63, and 164 is the first
	// one dropped.
	for (int i = 0; i < 70; i++)
		nodes.push_back(at(100 + i, (float)i, 0, 0));
	w.cutscene_path_nodes(nodes);
	ASSERT_TRUE(read_last(w, level_read_cutscene_path_nodes));
	EXPECT_EQ(cutscene_path_node_count(), CUTSCENE_MAX_PATH_NODES);
	EXPECT_EQ(cutscene_find_path_node(163), 63);
	EXPECT_EQ(cutscene_find_path_node(164), -1);

	std::vector<LevelWriter::CutscenePath> paths;
	for (int i = 0; i < 34; i++)
		paths.push_back({"p" + std::to_string(i), {100, 101, 102, 103, 104}});
	// Two paths are spoiled on purpose and still take their slots, so a bad path is kept but
	// marked invalid. Looking up "P1" also shows that path names ignore case.
	paths[0].nodes = {100, 101, 999, 103};
	paths[1].nodes = {100, 101};
	w.cutscene_paths(paths);
	ASSERT_TRUE(read_last(w, level_read_cutscene_paths));
	EXPECT_EQ(cutscene_path_count(), CUTSCENE_MAX_PATHS);
	EXPECT_FALSE(cutscene_find_path("p0")->valid) << "a uid naming no node";
	EXPECT_FALSE(cutscene_find_path("P1")->valid) << "fewer than four nodes";
	EXPECT_TRUE(cutscene_find_path("p2")->valid) << "the first four of five";
	EXPECT_EQ(cutscene_find_path("p33"), nullptr);

	LevelWriter::Cutscene big;
	big.uid = 7;
	big.hide_player = true;
	big.fov = 60.0f;
	// The camera uid equals the shot's index, so finding 63 in slot 63 shows that the first 64
	// shots were kept in order.
	for (int i = 0; i < 70; i++)
		big.shots.push_back(shot(i, 1, 0, 0));
	w.cutscenes({big});
	ASSERT_TRUE(read_last(w, level_read_cutscenes));
	const Cutscene *c = cutscene_find(7);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c->shot_count, CUTSCENE_MAX_SHOTS);
	EXPECT_EQ(c->shots[63].camera_uid, 63);
	EXPECT_TRUE(c->hide_player);
	EXPECT_FLOAT_EQ(c->fov, 60.0f);

	// Before version 143 neither flag nor field of view is stored.
	LevelWriter old;
	old.version = 120;
	LevelWriter::Cutscene plain;
	plain.uid = 8;
	// Set to true here, so the false read back can only be the reader's default.
	plain.hide_player = true;
	plain.shots = {shot(1, 1, 0, 0)};
	old.cutscenes({plain});
	ASSERT_TRUE(read_last(old, level_read_cutscenes));
	EXPECT_FALSE(cutscene_find(8)->hide_player);
	EXPECT_FLOAT_EQ(cutscene_find(8)->fov, 90.0f);
}

TEST_F(CutsceneTest, CountsBeyondThePayloadFailTheChunk)
{
	// Each payload ends right after its count, so no element follows it. The path claims
	// 268,435,456 nodes and the cutscene 67,108,864 shots; the reader has to return false for
	// these as for the negative count.
	struct Case {
		uint32_t id;
		bool (*reader)(DataStream *);
		std::string payload;
	} cases[] = {
		{0x0400, level_read_cutscene_cameras, LevelBytes().i32(1000).b},
		{0x5000, level_read_cutscene_path_nodes, LevelBytes().i32(-1).b},
		{0x6000, level_read_cutscene_paths, LevelBytes().i32(1).str("p").i32(1 << 28).b},
		{0x4000, level_read_cutscenes, LevelBytes().i32(1).i32(5).boolean(false).f32(90).i32(1 << 26).b},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.id);
		LevelWriter w;
		w.chunk(c.id, c.payload);
		EXPECT_FALSE(read_last(w, c.reader));
	}
}

TEST_F(CutsceneTest, CamerasFillTheFixedListWhenTheLevelSaysSo)
{
	level_globals.fixed_cameras = true;
	LevelWriter w;
	w.cutscene_cameras({at(10, 0, 1, 0)});
	// The chunk still reads successfully; only the cutscene table stays empty.
	ASSERT_TRUE(read_last(w, level_read_cutscene_cameras));
	EXPECT_EQ(cutscene_camera_count(), 0);
}

// wait 1.0 + path 2.0 + hold 0.5 s = round(3.5 x 982.7238) = 3440 ms.
TEST_F(CutsceneTest, AShotLastsItsScaledTimeAndTheLastEndsTheCutsceneAndFiresEveryCutsceneOver)
{
	LevelWriter::Cutscene c;
	c.uid = 5;
	c.fov = 70.0f;
	c.shots = {shot(10, 1.0f, 2.0f, 0.5f, "line"), shot(11, 0.1f, 0, 0)};
	load_scene({c});
	EXPECT_EQ(cutscene_shot_ms(cutscene_find(5)->shots[0]), 3440);

	// Two separate events, each with its own trigger, show that all events of this type fire and
	// not just the first found. The triggers start disabled, so a cleared flag is the sign of
	// firing.
	Trigger *fired[2];
	for (Trigger *&t : fired) {
		t = make_trigger(TriggerCreateInfo());
		trigger_disable(t);
		Event *over = make_event(EVENT_WHEN_CUTSCENE_OVER);
		over->links.push(t->handle);
	}
	Event *start = make_event(EVENT_CUTSCENE, 0.0f, 5);
	event_trigger(start, -1, -1, true);
	ASSERT_TRUE(cutscene_is_running());
	EXPECT_FLOAT_EQ(player->fov, 70.0f);
	EXPECT_FLOAT_EQ(gameplay_view_far_clip, CUTSCENE_FAR_CLIP);
	// One millisecond short of the 3440. The frame time passed is zero throughout, which shows
	// that shots change by the game clock alone.
	timestamp_advance(3439);
	cutscene_advance(0.0f);
	EXPECT_EQ(cutscene_current()->current_shot, 0);
	timestamp_advance(1);
	cutscene_advance(0.0f);
	EXPECT_EQ(cutscene_current()->current_shot, 1);
	EXPECT_FLOAT_EQ(pos().x, 5.0f) << "the second shot's camera";
	for (Trigger *t : fired)
		EXPECT_TRUE(t->trigger_flags & TF_DISABLED);
	// The second shot lasts 0.1 s: 0.1 x 982.7238 = 98.27, rounded to 98 ms.
	timestamp_advance(98);
	cutscene_advance(0.0f);
	EXPECT_FALSE(cutscene_is_running());
	for (Trigger *t : fired)
		EXPECT_FALSE(t->trigger_flags & TF_DISABLED);
	EXPECT_FLOAT_EQ(player->fov, 90.0f);
	EXPECT_FLOAT_EQ(gameplay_view_far_clip, GAMEPLAY_VIEW_FAR_CLIP_DEFAULT);
}

TEST_F(CutsceneTest, StillCamerasStayAndAPathIsFlownAfterItsWait)
{
	LevelWriter::Cutscene c;
	c.uid = 5;
	// The shots last 2948, 2457 and 1965 ms. In steps of 50 ms the second begins at 2950 and the
	// third at 5450, so the checks at 3000 and 6100 each fall inside the expected shot.
	c.shots = {shot(10, 0, 0, 3.0f), shot(11, 0.5f, 1.0f, 1.0f, "line"), shot(10, 0, 1.0f, 1.0f, "short")};
	load_scene({c});
	cutscene_start(5);
	ASSERT_TRUE(cutscene_is_running());
	run(2000);
	EXPECT_FLOAT_EQ(pos().x, 0.0f);
	EXPECT_FLOAT_EQ(pos().y, 1.0f);
	run(1000);
	ASSERT_EQ(cutscene_current()->current_shot, 1);
	// At 3400 ms the second shot is 450 ms old, still inside its half-second wait.
	run(400);
	EXPECT_FLOAT_EQ(pos().x, 5.0f) << "at its camera while waiting";
	run(600);
	EXPECT_TRUE(cutscene_current()->flying);
	// The path's nodes lie at height 2 and the cameras at height 1, so the height tells that the
	// view has left its camera.
	EXPECT_NEAR(pos().y, 2.0f, 1e-5f);
	EXPECT_GT(pos().x, 0.0f);
	EXPECT_LT(pos().x, 3.0f);
	run(1100);
	EXPECT_NEAR(pos().x, 3.0f, 1e-4f) << "the curve's end";
	run(1000);
	ASSERT_EQ(cutscene_current()->current_shot, 2);
	run(1000);
	EXPECT_FLOAT_EQ(pos().x, 0.0f) << "a path of three nodes is a still camera";
}

// A cutscene that starts lowers the alarm; an unknown one changes nothing.
TEST_F(CutsceneTest, StartingLowersTheAlarm)
{
	LevelWriter::Cutscene c;
	c.uid = 5;
	c.shots = {shot(10, 0, 0, 3.0f)};
	load_scene({c});
	// The unknown uid goes first and must leave the alarm on; the alarm is raised anew before the
	// real one.
	for (int uid : {99, 5}) {
		alarm_start();
		cutscene_start(uid);
		EXPECT_EQ(alarm_is_active(), uid != 5) << uid;
	}
	alarm_stop();
}

TEST_F(CutsceneTest, LookAtTurnsTowardTheObjectAndUnknownCamerasKeepTheView)
{
	// Level with camera 10 and straight ahead of it along z, so the expected forward vector is (0,
	// 0, 1).
	Object *target = make(OBJ_TYPE_CLUTTER, {0, 1, 10});
	target->uid = 77;
	LevelWriter::Cutscene c;
	c.uid = 5;
	LevelWriter::CutsceneShot s = shot(10, 0, 0, 2.0f);
	s.look_at_uid = 77;
	// The unknown cameras stand on both sides of a real one: the first has no earlier camera to
	// keep and gives -1, the last keeps index 0.
	c.shots = {shot(999, 0, 0, 1.0f), s, shot(998, 0, 0, 1.0f)};
	load_scene({c});
	cutscene_start(5);
	ASSERT_TRUE(cutscene_is_running());
	EXPECT_EQ(cutscene_current()->current_camera, -1);
	run(1000);
	ASSERT_EQ(cutscene_current()->current_shot, 1);
	run(50);
	Matrix3 o;
	cutscene_get_camera_orient(&o);
	EXPECT_NEAR(o.fvec.x, 0.0f, 1e-5f);
	EXPECT_NEAR(o.fvec.y, 0.0f, 1e-5f);
	EXPECT_NEAR(o.fvec.z, 1.0f, 1e-5f);
	// Moved onto the x axis, the object must be followed within a single frame, so the direction
	// is worked out anew while the shot runs.
	target->pos = {10, 1, 0};
	run(50);
	cutscene_get_camera_orient(&o);
	EXPECT_NEAR(o.fvec.x, 1.0f, 1e-5f);
	run(2000);
	ASSERT_EQ(cutscene_current()->current_shot, 2);
	EXPECT_EQ(cutscene_current()->current_camera, 0) << "a uid naming no camera keeps the last one";
	EXPECT_FLOAT_EQ(pos().x, 0.0f);
}

TEST_F(CutsceneTest, PauseHoldsTheTimersAndNothingStartsWithoutALivingPlayer)
{
	LevelWriter::Cutscene c;
	c.uid = 5;
	c.shots = {shot(10, 0, 0, 1.0f)};
	LevelWriter::Cutscene empty;
	empty.uid = 6;
	load_scene({c, empty});

	cutscene_start(6);
	EXPECT_FALSE(cutscene_is_running()) << "no shots";
	cutscene_start(4);
	EXPECT_FALSE(cutscene_is_running()) << "no such uid";
	// A start that is refused must leave the view alone, as the far clip shows.
	EXPECT_FLOAT_EQ(gameplay_view_far_clip, GAMEPLAY_VIEW_FAR_CLIP_DEFAULT);

	player->entity_handle = -1;
	cutscene_start(5);
	EXPECT_FALSE(cutscene_is_running()) << "no entity";
	player->entity_handle = body->handle;
	body->entity_flags |= EF_DYING;
	cutscene_start(5);
	EXPECT_FALSE(cutscene_is_running()) << "a dying player";
	body->entity_flags &= ~EF_DYING;

	cutscene_start(5);
	ASSERT_TRUE(cutscene_is_running());
	// The shot lasts 983 ms, so 5000 ms of frames would end it if the paused clock still moved.
	timestamp_pause_game_clock();
	run(5000);
	EXPECT_TRUE(cutscene_is_running());
	timestamp_resume_game_clock();
	// The whole shot time was still left, and 1000 ms covers the 983.
	run(1000);
	EXPECT_FALSE(cutscene_is_running());
}

} // namespace
