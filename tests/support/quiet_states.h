#pragma once
// Game state handlers that do nothing and finish every slide at once, for
// tests that push and pop states without the screens behind them.
#include "gamesrc/bc/gamestate.h"

namespace quiet_state_detail {
inline void no_enter(int, int) {}
inline void no_leave(int, int, bool) {}
inline bool done(int)
{
	return true;
}
inline void no_frame(int, bool) {}
} // namespace quiet_state_detail

inline const GameStateHandlers quiet_states = {quiet_state_detail::no_enter, quiet_state_detail::no_leave,
					       quiet_state_detail::done, quiet_state_detail::done,
					       quiet_state_detail::no_frame};
