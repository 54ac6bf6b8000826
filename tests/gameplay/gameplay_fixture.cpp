/*
 * Puts the engine's global state back to a known start around each test and records the steps the
 * game shell reports. SetUp clears the globals, starts a console whose file access is stubbed, and
 * only then installs the recorder, so the set-up leaves nothing in the trace. Reported steps pass
 * through a file-level pointer into the running test's trace, which the query methods search.
 * TearDown runs the same reset, which removes the recorder before that pointer is cleared.
 */
#include "tests/gameplay/gameplay_fixture.h"

#include "gamesrc/bc/game_main.h"
#include "gamesrc/bc/gamestate.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/gameplay_input.h"
#include "gamesrc/gameplay/gameplay_level.h"
#include "gamesrc/gameplay/timedemo.h"
#include "gamesrc/gamewide/gameconstants.h"
#include "gamesrc/gamewide/gamewide.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "ksdk/input/key.h"
#include "ksdk/os/console.h"
#include "tests/support/game_reset.h"
#include "tests/support/quiet_states.h"

namespace {

GameplayTest *current = nullptr;

void record(const char *step, const char *detail)
{
	current->trace.push_back({step, detail ? detail : ""});
}


// No script or history file exists.
bool no_file(const char *, bool, std::string *)
{
	return false;
}
// Reports success but stores nothing, so a test leaves no file on disk.
bool no_write(const char *, const std::string &)
{
	return true;
}
const ConsoleFileAccess no_files = {no_file, no_write};

void reset_globals()
{
	multi_state = MultiState{};
	game_settings.dedicated = false;
	player_local = nullptr;
	game_in_progress = false;
	game_level_loading = false;
	game_completed = false;
	timing_mode = 0;
	level_time = game_time = level_countdown = 0.0f;
	level_flags = 0;
	control_turn_smoothing_pitch = control_turn_smoothing_yaw = 0.0f;
	// The argument true also ends a pause made with the Pause key, which false would leave
	// standing.
	game_unpause(true);
	level_clear_names();
	level_globals.transition = false;
	// A level start of an earlier test leaves its fog reset behind.
	level_globals.fog_far = 0.0f;
	level_globals.start_marker = "";
	// Objects made by one test never reach the next.
	obj_system_shutdown();
	obj_system_init();
	// Tests swap in their own level loader here, so the default table has to come back.
	engine_services = engine_services_default();
	gameplay_set_trace(nullptr);
	gamestate_set_handlers(nullptr);
	gamestate_init();
	key_flush();
}

} // namespace

void GameplayTest::SetUp()
{
	current = this;
	test_reset_game_state();
	reset_globals();
	console_shutdown();
	console_set_file_access(&no_files);
	console_init(false);
	gameplay_set_trace(record);
}

void GameplayTest::TearDown()
{
	reset_globals();
	console_set_file_access(nullptr);
	console_set_terminal(nullptr);
	console_shutdown();
	current = nullptr;
}

std::vector<std::string> GameplayTest::steps(const std::string &from) const
{
	std::vector<std::string> out;
	bool on = from.empty();
	for (const TraceEntry &t : trace) {
		// Once the name matches, everything after it is kept: for a, b, a from "b" the result is
		// b, a.
		on = on || t.step == from;
		if (on)
			out.push_back(t.step);
	}
	return out;
}

std::vector<std::string> GameplayTest::frame_steps() const
{
	std::vector<std::string> out;
	bool rendering = false;
	for (const TraceEntry &t : trace) {
		// Tested before the flag is set, so "gameplay_prerender" itself is kept; after it only
		// "game_render" passes.
		if (!rendering)
			out.push_back(t.step);
		if (t.step == "gameplay_prerender")
			rendering = true;
		if (rendering && t.step == "game_render")
			out.push_back(t.step);
	}
	return out;
}

std::string GameplayTest::detail(const std::string &step) const
{
	for (const TraceEntry &t : trace) {
		if (t.step == step)
			return t.detail;
	}
	return "<none>";
}

int GameplayTest::count(const std::string &step) const
{
	int n = 0;
	for (const TraceEntry &t : trace)
		n += t.step == step;
	return n;
}

int GameplayTest::index_of(const std::string &step, int nth) const
{
	for (size_t i = 0; i < trace.size(); i++) {
		// nth drops only on a name match: in a, b, a, asking for "a" with nth 1 gives 2.
		if (trace[i].step == step && nth-- == 0)
			return (int)i;
	}
	return -1;
}

void GameplayTest::clear_trace()
{
	trace.clear();
}

void GameplayTest::stack(std::initializer_list<int> states)
{
	gamestate_set_handlers(&quiet_states);
	bool first = true;
	for (int s : states) {
		if (first)
			gamestate_set(s, true);
		else
			gamestate_push(s, false, false);
		first = false;
		// Each request is carried out before the next is made, so the last state listed ends on
		// top.
		gamestate_process();
	}
	gamestate_set_handlers(nullptr);
}

Player &GameplayTest::local_player()
{
	// Made once per test, so keys a test has bound survive later calls.
	if (!player_) {
		player_ = std::make_unique<Player>();
		control_set_defaults(&player_->controls);
	}
	player_local = player_.get();
	return *player_;
}

Entity &GameplayTest::add_entity(int slot)
{
	return static_cast<Entity &>(add_object(slot, OBJ_TYPE_ENTITY));
}

Object &GameplayTest::add_object(int slot, int type)
{
	// A real object, moved to the asked slot under signature 1.
	if (obj_slots[slot])
		obj_delete(obj_slots[slot]);
	ObjCreateInfo info;
	Object *o = obj_create(type, type == OBJ_TYPE_EVENT ? 0 : -1, -1, &info, 0, nullptr);
	EXPECT_NE(o, nullptr);
	// Slot 2 gets handle 0x10002, a value tests may write out directly.
	EXPECT_TRUE(obj_set_handle(o, slot + 0x10000));
	return *o;
}

std::vector<std::string> GameplayTest::console_lines() const
{
	std::vector<std::string> out;
	for (int i = 0; i < console_current_line(); i++)
		out.push_back(console_line(i).text);
	return out;
}
