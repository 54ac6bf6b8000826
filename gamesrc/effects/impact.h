#pragma once
// Surface impact effects. (Least form until effects land.)

void impact_fx_update();
