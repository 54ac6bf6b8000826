#pragma once
// The modal popup. (Least form until the front end lands: never open.)

bool popup_is_active();
void popup_frame();
