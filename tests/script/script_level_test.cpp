// A level script from end to end: a written level read by the loader, the
// player's entity walked through a box trigger by the object pass, a Delay of
// 1.5 s relaying after 1500 ms of game clock to a Delay of 0 s, which enables a
// disabled trigger and starts an ambient sound by its uid. The trigger, good
// for one use, is gone in the next object pass.
#include "g_solid/room.h"
#include "gamesrc/level/ambient_sound.h"
#include "gamesrc/level/level_load.h"
#include "tests/entity/walk_fixture.h"
#include "tests/script/script_fixture.h"
#include "tests/sound/library_fixture.h"
#include "tests/support/geom_block_writer.h"

namespace {

class ScriptLevel : public WalkTest {
protected:
	void SetUp() override
	{
		WalkTest::SetUp();
		event_system_init();
		event_goal_reset_flag();
		trigger_init();
		ambient_sound_init();
		read({entity_tbl::Class("walker").set("$Max Vel:", "5").set("$Acceleration:", "50")});
		auto tone = wavefix::tone(22050 / 2, 1, 44100, 330.0);
		auto wave = wavefix::pcm_wave(tone, 1, 44100);
		dir.write("loop.wav", std::string(wave.begin(), wave.end()));
		dir.write("mossfield.mfy",
			  mfy_head + mfy_entry("loop.wav", "$Envelope: 0\r\n$Keyoff Time: 1\r\n+Looping Sound\r\n"
							   "+Loop Start: 0\r\n"));
		file_register_path_type("", ".wav .mfy .tbl", 0);
		plat_snd_use_loopback(true, MIX_RATE);
		stream_set_timer(false);
		ASSERT_EQ(snd_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
	}
	void TearDown() override
	{
		level_unload();
		ambient_sound_clear();
		snd_close();
		plat_snd_use_loopback(false);
		stream_set_timer(true);
		WalkTest::TearDown();
	}
	static void listen_at_origin()
	{
		Vector3 at{0, 0, 0}, still{0, 0, 0};
		Matrix3 m({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
		snd_set_listener(&at, &still, &m);
	}
};

TEST_F(ScriptLevel, PlayerWalksThroughATriggerThatStartsADelayedChain)
{
	// A hall 30 long; the written level carries its geometry.
	level->add_box_room({0, 0, 0}, {30, 10, 10});
	level->finish();
	const std::vector<uint8_t> geometry = geom_block_of_solid(&level->solid, 200);

	LevelWriter w;
	w.geometry(std::string(geometry.begin(), geometry.end()));
	LevelWriter::Ambient hum;
	hum.uid = 50;
	hum.file_name = "loop.wav";
	w.ambient_sounds({hum});
	LevelWriter::Event wait, act;
	wait.uid = 20;
	wait.class_name = "Delay";
	wait.delay = 1.5f;
	wait.pos[0] = 1;
	wait.links = {21};
	act.uid = 21;
	act.class_name = "Delay";
	act.pos[0] = 1;
	act.links = {31, 50};
	w.events({wait, act});
	LevelWriter::Trigger gate, later;
	gate.uid = 30;
	gate.shape = 1;
	gate.resets = 1;
	gate.pos[0] = 12;
	gate.pos[1] = 2;
	gate.pos[2] = 5;
	// A slab across the hall.
	gate.width = 1;
	gate.height = 4;
	gate.depth = 8;
	gate.links = {20};
	later.uid = 31;
	later.pos[0] = 20;
	later.pos[1] = 2;
	later.pos[2] = 5;
	later.starts_disabled = true;
	w.triggers({gate, later});
	const std::string bytes = w.bytes();
	char error[256] = "";
	ASSERT_EQ(level_load_memory(bytes.data(), (int)bytes.size(), "script.bcl", "", error, (int)sizeof error), 0)
		<< error;
	for (int i = 0; i < level_globals.solid->rooms.count; i++)
		static_cast<Room *>(level_globals.solid->rooms.data[i])->visited = true;
	ambient_sound_start_all();
	ASSERT_TRUE(ambient_sound_mute(50));
	listen_at_origin();
	ASSERT_EQ(snd_emitter_channel(ambient_sound_find(50)->emitter), -1);

	Trigger *t = trigger_find_by_uid(30);
	Trigger *enabled_later = trigger_find_by_uid(31);
	Event *first = event_find_by_uid(20);
	ASSERT_TRUE(t && enabled_later && first);
	ASSERT_EQ(first->links.data[0], event_find_by_uid(21)->handle);
	EXPECT_TRUE(enabled_later->trigger_flags & TF_DISABLED);
	const int gate_handle = t->handle;

	Entity *player = spawn("walker", {5, 1, 5}, true);
	ASSERT_NE(player, nullptr);
	int frames = 0;
	while (trigger_from_handle(gate_handle) && t->use_count == 0 && frames < 240) {
		frame(player, {1, 0, 0});
		trigger_process_all();
		frames++;
	}
	ASSERT_EQ(t->use_count, 1) << "the player walked to x " << player->pos.x;
	EXPECT_GT(player->pos.x, 11.0f);
	EXPECT_EQ(first->activator, player->handle);
	EXPECT_EQ(first->source, gate_handle);
	// Used up: the next object pass deletes it.
	frame(player, {0, 0, 0});
	EXPECT_EQ(trigger_from_handle(gate_handle), nullptr);

	// 1500 ms of game clock later the chain acts, not before.
	for (int ms : {500, 500, 400, 99}) {
		timestamp_advance(ms);
		event_process_all();
		ASSERT_TRUE(enabled_later->trigger_flags & TF_DISABLED);
	}
	timestamp_advance(1);
	event_process_all();
	EXPECT_FALSE(enabled_later->trigger_flags & TF_DISABLED);
	EXPECT_EQ(enabled_later->use_count, 0);
	listen_at_origin();
	AmbientSound *a = ambient_sound_find(50);
	ASSERT_NE(a, nullptr);
	EXPECT_GE(snd_emitter_channel(a->emitter), 0);
}

} // namespace
