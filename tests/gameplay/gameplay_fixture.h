#pragma once
// A single-player game with no level, a recorder of the steps the game shell
// reports, and objects placed straight into the handle table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gamesrc/entity/entity.h"
#include "gamesrc/player/player.h"

struct TraceEntry {
	std::string step;
	std::string detail;
};

class GameplayTest : public ::testing::Test {
public:
	// What the game shell reported, in order.
	std::vector<TraceEntry> trace;

protected:
	void SetUp() override;
	void TearDown() override;

	// The recorded step names, in order, from the first one named from (all
	// when empty).
	std::vector<std::string> steps(const std::string &from = "") const;
	// The in-game frame's own steps: the layers the two render passes report
	// (after "gameplay_prerender") are left out.
	std::vector<std::string> frame_steps() const;
	// The detail of the first recorded step of that name ("" when none, "<none>"
	// when the step was not recorded).
	std::string detail(const std::string &step) const;
	int count(const std::string &step) const;
	// Where the nth recording of the step sits in the trace; -1 when absent.
	int index_of(const std::string &step, int nth = 0) const;
	void clear_trace();

	// Builds the state stack bottom-up without running any state's handlers.
	void stack(std::initializer_list<int> states);

	// A player that is the local player; objects made through the object
	// system and placed in the given slot (handle slot + 0x10000).
	Player &local_player();
	Entity &add_entity(int slot);
	Object &add_object(int slot, int type);

	// The console's ring lines, oldest first.
	std::vector<std::string> console_lines() const;

private:
	std::unique_ptr<Player> player_;
};
