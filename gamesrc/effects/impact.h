#pragma once
// Surface impact effects. (Least form until effects land.)

void impact_fx_update();

// Clears the level's impact effect list.
void impact_fx_clear_all();
