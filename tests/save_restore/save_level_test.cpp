// Saving a level's scripts and triggers to a file and to the in-memory image,
// and bringing them back onto a freshly loaded level.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <cstring>
#include <memory>
#include <sys/resource.h>

#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/save_restore/sr.h"
#include "gamesrc/weapon/weapon.h"
#include "g_solid/decal.h"
#include "ksdk/bmpman/bmpman.h"
#include "ksdk/os/console.h"
#include "ksdk/os/timer.h"
#include "tests/script/script_fixture.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace save_writer;

constexpr int SOURCE_UID = 40, PLAYER_UID = 41;

class SaveLevelTest : public ScriptTest {
protected:
	void SetUp() override
	{
		ScriptTest::SetUp();
		sr_clear_image();
		saved_classes = num_entity_classes;
		num_entity_classes = 4;
		level_globals.level_filename = "one.bcl";
		level_globals.level_name = "The First";
		level_globals.level_time = 12.5f;
		level_globals.play_time = 99.0f;
		level_globals.countdown = 0.0f;
	}
	void TearDown() override
	{
		num_entity_classes = saved_classes;
		sr_clear_image();
		ScriptTest::TearDown();
	}

	// The level as its file makes it: two chained delay events, a Goal_Create
	// event, a second one the player's actions delete, a three-use trigger,
	// an object that passes signals on and the player.
	struct Level {
		Event *delay = nullptr, *after = nullptr;
		EventGoalCreate *goal = nullptr;
		Trigger *trigger = nullptr;
		Object *source = nullptr;
		Entity *player_entity = nullptr;
	};
	Level load_level()
	{
		Level l;
		l.source = make(OBJ_TYPE_CLUTTER);
		l.source->uid = SOURCE_UID;
		l.player_entity = make_player_entity();
		l.player_entity->uid = PLAYER_UID;
		player.entity_handle = l.player_entity->handle;
		player.entity_class = 2;
		l.delay = make_event(EVENT_DELAY, 5.0f, 101);
		l.after = make_event(EVENT_DELAY, 0.0f, 102);
		l.delay->links.push(l.after->handle);
		l.goal = static_cast<EventGoalCreate *>(make_event(EVENT_GOAL_CREATE, 0.0f, 301));
		make_event(EVENT_GOAL_CREATE, 0.0f, 302);
		TriggerCreateInfo info;
		info.resets = 3;
		l.trigger = make_trigger(info);
		l.trigger->uid = 201;
		return l;
	}
	// What a level restart does to every object and script.
	void unload()
	{
		event_set_record_deleted(false);
		obj_system_shutdown();
		event_set_record_deleted(true);
		event_free_all();
		trigger_init();
		obj_system_init();
		event_system_init();
		event_goal_reset_flag();
	}
	std::string read(const std::string &name) { return dir.read(name); }

	Player player;
	TempDir dir;
	int saved_classes = 0;
};

TEST_F(SaveLevelTest, SaveRestartLoadContinuesScriptsAndTriggers)
{
	Level l = load_level();
	l.goal->value = 4;
	goal_create("found", 0, 7);
	goal_create("a_name_of_16_chr", 0, 1); // too long for the record: not kept
	obj_delete(event_find_by_uid(302));
	l.trigger->use_count = 2;
	event_trigger(l.delay, l.source->handle, l.player_entity->handle, true);
	frame(2000);

	const std::string path = dir.file("slot1.svl");
	ASSERT_TRUE(sr_save_game(path.c_str(), &player));
	EXPECT_STREQ(game_last_save_name(), path.c_str());
	const std::string first = read("slot1.svl");
	ASSERT_EQ(first.size(), IMAGE);

	// The same file from the format's tables.
	Builder w;
	w.header({"one.bcl"}, 0, "The First", 99.0f);
	const float zero[3] = {0, 0, 0};
	w.block_head(0, "one.bcl", 12.5f, zero, zero);
	PlayerFields p;
	p.name = "";
	p.entity_uid = PLAYER_UID;
	p.entity_class = 2;
	for (int i = 0; i < 32; i++)
		p.weapon_order[i] = (uint8_t)weapon_pref_table[i];
	p.difficulty = (uint8_t)game_get_difficulty();
	w.player(p);
	w.i32(w.event(0, GOAL_CREATE, 0, 301), 4);
	w.count(0, GOAL_CREATE, 1);
	w.event(0, DELAYED_EVENTS, 0, 101, 160, true, 3000, PLAYER_UID, SOURCE_UID);
	w.count(0, DELAYED_EVENTS, 1);
	w.goal(0, 0, "found", 7);
	w.count(0, GOALS, 1);
	w.uid_entry(0, DELETED_EVENTS, 0, 302);
	w.count(0, DELETED_EVENTS, 1);
	const uint16_t origin[3] = {0, 0, 0};
	w.trigger(0, 0, 201, origin, 2, -1.0f, l.trigger->trigger_flags, -1, -1, -1);
	w.count(0, TRIGGERS, 1);
	ASSERT_EQ(first.size(), w.b.size());
	for (size_t i = 0; i < first.size(); i++)
		ASSERT_EQ(first[i], w.b[i]) << "first difference at byte " << i;

	// Restart: the level comes back as its file makes it, then the save.
	unload();
	l = load_level();
	ASSERT_TRUE(sr_restore_level(path.c_str(), &player));
	EXPECT_EQ(l.delay->delay_timer.time_left(), 3000);
	EXPECT_EQ(l.goal->value, 4);
	EXPECT_EQ(event_find_by_uid(302), nullptr);
	EXPECT_EQ(l.trigger->use_count, 2);
	ASSERT_TRUE(goal_find("found"));
	EXPECT_EQ(goal_find("found")->value, 7);
	EXPECT_FALSE(goal_find("a_name_of_16_chr"));
	EXPECT_EQ(level_globals.level_time, 12.5f);

	// Saving again right away writes the same bytes.
	ASSERT_TRUE(sr_save_game(path.c_str(), &player));
	EXPECT_TRUE(read("slot1.svl") == first);

	frame(2999);
	EXPECT_EQ(l.after->activator, -1);
	frame(1);
	EXPECT_EQ(l.after->activator, l.player_entity->handle);
	EXPECT_EQ(l.after->source, l.source->handle);
	EXPECT_EQ(l.delay->activator, l.player_entity->handle);
	EXPECT_EQ(l.delay->source, l.source->handle);
}

TEST_F(SaveLevelTest, ATriggerOrEventMissingFromTheSaveIsDeletedAgain)
{
	Level l = load_level();
	Builder w;
	w.player({});
	w.count(0, GOAL_CREATE, 0);
	dir.write("s.svl", w.b);
	ASSERT_TRUE(sr_restore_level(dir.file("s.svl").c_str(), &player));
	EXPECT_TRUE(l.trigger->flags & OF_DELETE);
	EXPECT_TRUE(l.goal->flags & OF_DELETE);
	EXPECT_FALSE(l.delay->flags & OF_DELETE);
}

TEST_F(SaveLevelTest, LeavingAndReturningRestoresFromTheImage)
{
	Level l = load_level();
	l.trigger->use_count = 2;
	goal_create("found", 0, 7);
	sr_store_level_on_exit(&player);
	unload();
	level_globals.level_filename = "two.bcl";
	load_level();
	EXPECT_FALSE(sr_restore_level("auto.svl", &player)); // never visited
	sr_store_level_on_exit(&player);
	unload();
	level_globals.level_filename = "one.bcl";
	l = load_level();
	ASSERT_TRUE(sr_restore_level("auto.svl", &player));
	EXPECT_EQ(l.trigger->use_count, 2);
	EXPECT_FALSE(goal_find("found")); // goals travel only in save files
	EXPECT_EQ(sr_image()->header.level_count, 2);
	EXPECT_STREQ(sr_image()->header.level_names[1], "two.bcl");
}

TEST_F(SaveLevelTest, AFifthLevelDropsOneByThePointOfNoReturnTable)
{
	load_level();
	SavePonrEntry e;
	std::strcpy(e.level, "e.bcl");
	e.count = 2;
	std::strcpy(e.keep[0], "b.bcl");
	std::strcpy(e.keep[1], "a.bcl");
	sr_ponr_clear();
	ASSERT_TRUE(sr_ponr_add(e));
	for (const char *name : {"a.bcl", "b.bcl", "c.bcl", "d.bcl", "e.bcl", "f.bcl"}) {
		level_globals.level_filename = name;
		sr_store_level_on_exit(&player);
	}
	// e drops c (the first it does not keep); f has no entry and drops the oldest.
	const SaveHeader &h = sr_image()->header;
	ASSERT_EQ(h.level_count, 4);
	const char *want[4] = {"b.bcl", "d.bcl", "e.bcl", "f.bcl"};
	for (int i = 0; i < 4; i++) {
		EXPECT_STREQ(h.level_names[i], want[i]);
		EXPECT_STREQ(sr_image()->blocks[i].level_name, want[i]);
	}
	EXPECT_EQ(h.current_index, 3);
	sr_ponr_clear();
}

TEST_F(SaveLevelTest, RefusedFilesAndFailedWritesChangeNothing)
{
	Level l = load_level();
	l.trigger->use_count = 1;
	const std::string path = dir.file("keep.svl");
	ASSERT_TRUE(sr_save_game(path.c_str(), &player));
	const std::string old = read("keep.svl");

	// A save cut short by the system (the file size limit here) leaves the old file.
	l.trigger->use_count = 2;
	struct rlimit saved, small = {200000, 200000};
	getrlimit(RLIMIT_FSIZE, &saved);
	small.rlim_max = saved.rlim_max;
	auto old_handler = signal(SIGXFSZ, SIG_IGN);
	setrlimit(RLIMIT_FSIZE, &small);
	const bool saved_ok = sr_save_game(path.c_str(), &player);
	setrlimit(RLIMIT_FSIZE, &saved);
	signal(SIGXFSZ, old_handler);
	EXPECT_FALSE(saved_ok);
	EXPECT_TRUE(read("keep.svl") == old);

	// A file of another level, or a corrupt one, is refused before anything changes.
	auto before = std::make_unique<SaveImage>(*sr_image());
	Builder other;
	other.header({"two.bcl"}, 0);
	Builder bad;
	bad.count(0, ENTITIES, 255);
	for (Builder *b : {&other, &bad}) {
		dir.write("x.svl", b->b);
		EXPECT_FALSE(sr_restore_level(dir.file("x.svl").c_str(), &player));
		EXPECT_EQ(l.trigger->use_count, 2);
		EXPECT_FALSE(l.trigger->flags & OF_DELETE);
		EXPECT_EQ(std::memcmp(before.get(), sr_image(), sizeof(SaveImage)), 0);
	}
}

} // namespace

namespace {

std::string last_console_line(int back)
{
	return console_line((console_current_line() + CONSOLE_LINES - back) % CONSOLE_LINES).text;
}

// More of a kind than its section holds: the first ones are written, nothing
// beyond the section changes, and the console names the surplus.
TEST_F(SaveLevelTest, SectionsStopAtTheirCapacity)
{
	if (!console_is_initialised())
		console_init(false);
	load_level(); // two Goal_Create events
	for (int i = 0; i < 7; i++)
		make_event(EVENT_GOAL_CREATE, 0.0f, 400 + i);
	for (int i = 0; i < 33; i++) {
		Event *e = make_event(EVENT_DELAY, 1.0f, 500 + i);
		event_trigger(e, -1, -1, true);
	}
	for (int i = 0; i < 11; i++)
		goal_create(("g" + std::to_string(i)).c_str(), 0, i);
	auto block = std::make_unique<SaveLevelBlock>();
	std::memset(block.get(), 0xab, sizeof *block);
	sr_fill_level_block(block.get());
	EXPECT_EQ(block->n_goal_create, 8);
	EXPECT_EQ(block->n_delayed_events, 32);
	EXPECT_EQ(block->n_goals, 10);
	EXPECT_EQ(block->goal_create[7].common.uid, 405);
	EXPECT_EQ(block->delayed_events[31].uid, 531);
	// The first record after each full section is untouched.
	const auto *bytes = reinterpret_cast<const uint8_t *>(block.get());
	for (size_t at : {offsetof(SaveLevelBlock, alarm_siren), offsetof(SaveLevelBlock, bolts),
			  offsetof(SaveLevelBlock, decals)})
		for (size_t k = 0; k < 20; k++)
			ASSERT_EQ(bytes[at + k], 0xab) << at;
	const std::string lines = last_console_line(3) + last_console_line(2) + last_console_line(1);
	EXPECT_NE(lines.find("9 Goal_Create events"), std::string::npos) << lines;
	EXPECT_NE(lines.find("33 delayed events"), std::string::npos) << lines;
	EXPECT_NE(lines.find("\"g10\""), std::string::npos) << lines;
}

} // namespace

namespace {

// Pins a changed behaviour: quick save also refuses while the body or a
// character whose death ends the game is dying.
TEST_F(SaveLevelTest, QuickSaveIsRefusedWhereItCannotBeTrusted)
{
	load_level();
	const uint32_t saved_status = level_status;
	auto body = [this] { return entity_from_handle(player.entity_handle); };
	Entity *ender = static_cast<Entity *>(make(OBJ_TYPE_ENTITY, {5, 0, 5}));
	// A one-shot cutscene of the level, for the row that runs it.
	LevelWriter w;
	LevelWriter::Placement camera;
	camera.uid = 10;
	w.cutscene_cameras({camera});
	ASSERT_TRUE(read_last(w, level_read_cutscene_cameras));
	LevelWriter::Cutscene scene;
	scene.uid = 5;
	LevelWriter::CutsceneShot shot;
	shot.camera_uid = 10;
	shot.wait = 1.0f;
	scene.shots = {shot};
	w.cutscenes({scene});
	ASSERT_TRUE(read_last(w, level_read_cutscenes));
	struct Case {
		const char *what;
		std::function<void()> set;
		bool allowed;
	} cases[] = {
		{"a running single-player level", [] {}, true},
		{"a training level", [] { level_globals.level_filename = "TRAIN01.bcl"; }, false},
		{"no level loaded", [] { level_status &= ~LEVEL_STATUS_LOADED; }, false},
		{"a multiplayer game", [] { multi_state.active = true; }, false},
		{"no player", [] { player_local = nullptr; }, false},
		{"a player without an entity", [this] { player.entity_handle = -1; }, false},
		// Rows added with the dying rules: before them a dying body and a dying
		// game-ending character were let through.
		{"a dying player", [&] { body()->entity_flags |= EF_DYING; }, false},
		{"a character whose death ends the game, alive", [&] { ender->entity_flags = EF_END_GAME_ON_DEATH; },
		 true},
		{"a character whose death ends the game, dying",
		 [&] { ender->entity_flags = EF_END_GAME_ON_DEATH | EF_DYING; }, false},
		{"another character dying", [&] { ender->entity_flags = EF_DYING; }, true},
		{"a cutscene running",
		 [] {
			 cutscene_start(5);
			 ASSERT_TRUE(cutscene_is_running());
		 },
		 false},
	};
	for (const Case &c : cases) {
		player_local = &player;
		const int entity = player.entity_handle;
		level_status |= LEVEL_STATUS_LOADED;
		level_globals.level_filename = "one.bcl";
		c.set();
		EXPECT_EQ(sr_quick_save_allowed(), c.allowed) << c.what;
		EXPECT_EQ(sr_request_quick_save(), c.allowed) << c.what;
		EXPECT_EQ(sr_request_quick_load(), !multi_state.active) << c.what;
		multi_state = MultiState{};
		player.entity_handle = entity;
		body()->entity_flags &= ~EF_DYING;
		ender->entity_flags = 0;
		cutscene_stop();
	}
	level_status = saved_status;
	// Without a player the pending quick save writes nothing, and the quick
	// load finds no file: both requests are used up here.
	player_local = nullptr;
	const float saved_frame = frame_time;
	frame_time = 2.0f;
	sr_quick_save_notice(); // an earlier notice fades out
	frame_time = saved_frame;
	sr_do_pending();
	EXPECT_LE(sr_quick_save_notice_fade(), 0.0f) << "a quick save that wrote nothing shows no notice";
	sr_do_pending();
}

} // namespace

namespace {

// Marks laid while playing come back with a restore; the level file's own
// (permanent), the carried ones and those without a named bitmap stay out.
TEST_F(SaveLevelTest, DecalsLaidWhilePlayingComeBackFromTheSave)
{
	bm_init(true);
	decal_free_list_init();
	Level l = load_level();
	const int unnamed = bm_create(BM_FORMAT_565, 4, 4); // made in memory: no file name
	const Vector3 pos{1, 2, 3}, ext{0.5f, 0.5f, 0.2f};
	const Matrix3 turned{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
	struct Laid {
		const char *bitmap;
		uint32_t flags;
		uint8_t alpha;
		float tiling;
	} laid[] = {
		{"scorch.tga", DECAL_ORIENTED | DECAL_BLAST, 128, 2.0f},
		{"level_mark.tga", DECAL_PERMANENT, 255, 1.0f},
		{"carried.tga", DECAL_CARRIED | DECAL_ORIENTED, 255, 1.0f},
		{nullptr, 0, 255, 1.0f},
		{"", 0, 255, 1.0f},
		{"bullet.tga", DECAL_IMPACT, 200, 0.5f},
	};
	for (const Laid &d : laid) {
		const int bitmap = !d.bitmap ? unnamed : d.bitmap[0] ? bm_load(d.bitmap) : -1;
		ASSERT_NE(decal_add(nullptr, nullptr, nullptr, &pos, &turned, &ext, bitmap, d.alpha, d.flags, d.tiling),
			  nullptr);
	}
	const std::string path = dir.file("marks.svl");
	ASSERT_TRUE(sr_save_game(path.c_str(), &player));
	ASSERT_EQ(sr_image()->blocks[0].n_decals, 0) << "the image itself is not the file";

	decal_level_free();
	unload();
	load_level();
	ASSERT_EQ(decal_num_live(), 1); // the carried one
	ASSERT_TRUE(sr_restore_level(path.c_str(), &player));
	ASSERT_EQ(sr_image()->blocks[0].n_decals, 2);
	EXPECT_STREQ(sr_image()->blocks[0].decals[1].bitmap, "bullet.tga");
	Decal *d;
	int n;
	decal_get_list(&d, &n);
	ASSERT_EQ(n, 3);
	d = d->next;
	for (const Laid &want : {laid[0], laid[5]}) {
		SCOPED_TRACE(want.bitmap);
		EXPECT_EQ(d->bitmap, bm_find(want.bitmap));
		EXPECT_EQ(d->flags, want.flags);
		EXPECT_EQ(d->alpha, want.alpha);
		EXPECT_EQ(d->tiling, want.tiling);
		EXPECT_EQ(d->pos, pos);
		EXPECT_EQ(d->extents, ext);
		EXPECT_EQ(d->orient.rvec, turned.rvec);
		EXPECT_EQ(d->orient.fvec, turned.fvec);
		d = d->next;
	}
	decal_shutdown();
	(void)l;
}

// On the level "L19S3.bcl" a save without the record of trigger 12183 (used
// up with its two doors open) puts both doors at their second keyframe, and
// each door knows it stands there: current keyframe 1, waiting. Pins the
// mend: the doors used to stand open believing they were at keyframe 0.
TEST_F(SaveLevelTest, TheL19S3DoorsStandAtTheirSecondKeyframeAndKnowIt)
{
	level_globals.level_filename = "L19S3.bcl";
	mover_init();
	for (int uid : {9295, 9298}) {
		MovingGroupDesc d;
		for (int k = 0; k < 2; k++) {
			MoverKeyframe *f = new MoverKeyframe;
			f->uid = uid + k;
			f->pos = {float(uid % 10), float(k) * 5.0f, 0.0f};
			f->travel_time_1 = f->travel_time_2 = 1.0f;
			d.keyframes.push_back(f);
		}
		d.flags[0] = true; // a door
		ASSERT_NE(mover_create(&d), nullptr);
	}
	auto block = std::make_unique<SaveLevelBlock>();
	sr_fill_level_block(block.get());
	sr_apply_level_block(block.get());
	for (int uid : {9295, 9298}) {
		SCOPED_TRACE(uid);
		const Mover *m = mover_find_by_keyframe_uid(uid);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->pos.y, 5.0f);
		EXPECT_EQ(m->current_keyframe, 1);
		EXPECT_TRUE(m->mover_flags & MF_WAITING);
		EXPECT_EQ(m->target_keyframe, -1);
	}
	level_globals.level_filename = "one.bcl";
}

} // namespace
