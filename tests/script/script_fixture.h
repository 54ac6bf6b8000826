#pragma once
// A fresh object system, event list, goal table and trigger list for each
// test, the section readers run on the level writer's chunks, and helpers
// that make the objects scripts act on.
#include <gtest/gtest.h>

#include "gamesrc/level/event.h"
#include "gamesrc/level/event_types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj.h"
#include "gamesrc/object/obj_helpers.h"
#include "gamesrc/player/player.h"
#include "gamesrc/trigger/trigger.h"
#include "ksdk/kfile/fileio.h"
#include "ksdk/math/timestamp.h"
#include "tests/support/level_writer.h"

class ScriptTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		obj_system_shutdown();
		obj_system_init();
		obj_delete_all_but_persistent();
		event_system_init();
		event_goal_reset_flag();
		trigger_init();
		multi_state = MultiState{};
		level_globals.solid = nullptr;
		level_globals.level_time = 0.0f;
		player_local = nullptr;
		timestamp_advance(100);
	}
	void TearDown() override
	{
		event_set_record_deleted(false);
		obj_system_shutdown();
		event_set_record_deleted(true);
		event_free_all();
		trigger_init();
		multi_state = MultiState{};
		player_local = nullptr;
	}

	// Runs the reader on the writer's last chunk at the writer's version.
	static bool read_last(LevelWriter &w, bool (*reader)(DataStream *))
	{
		const std::string &p = w.chunks.back().payload;
		DataStream s;
		s.open_memory(p.data(), (int)p.size(), "chunk");
		s.set_version((int)w.version);
		return reader(&s) && s.error() == 0;
	}

	// An object of the type at pos.
	static Object *make(int type, const Vector3 &pos = {0, 0, 0}, uint32_t flags = 0, int parent = -1)
	{
		ObjCreateInfo info;
		info.pos = pos;
		info.radius = 0.5f;
		return obj_create(type, -1, parent, &info, flags, nullptr);
	}
	// A player's entity (object flag OF_PLAYER) at pos.
	static Entity *make_player_entity(const Vector3 &pos = {0, 0, 0})
	{
		return static_cast<Entity *>(make(OBJ_TYPE_ENTITY, pos, OF_PLAYER));
	}
	// A mover with two keyframes, under the uid of its first.
	static Mover *make_mover(int uid)
	{
		MovingGroupDesc d;
		for (int i = 0; i < 2; i++) {
			auto *k = new MoverKeyframe;
			k->uid = uid + i;
			d.keyframes.push_back(k);
		}
		return mover_create(&d);
	}
	static Event *make_event(int type, float delay = 0.0f, int uid = -1)
	{
		Event *e = event_create_at({0, 0, 0}, type);
		e->delay = delay;
		if (uid != -1)
			e->uid = uid;
		return e;
	}
	static Trigger *make_trigger(TriggerCreateInfo info)
	{
		return trigger_create(info);
	}
	// Advances the game clock by ms and runs one pass of events and triggers.
	static void frame(int ms)
	{
		timestamp_advance(ms);
		event_process_all();
		trigger_process_all();
	}
};
