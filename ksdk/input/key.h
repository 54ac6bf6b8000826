#pragma once
// Keyboard. (Least form until the keyboard lands.)

void key_init(int layout, bool numlock, bool fold_right_modifiers);
