#pragma once
// Liquid glow points. (Least form until effects land.)

void glowball_init();
void glowball_render();
