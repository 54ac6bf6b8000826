#pragma once
// The muzzle emitter ring. (Least form until effects land.)

// Clears the muzzle-effect ring.
void youfired_init();
void youfired_reset_all();
void youfired_update_all();
