#pragma once
// SIGINT, SIGTERM and SIGHUP become a quit request that the main loop polls,
// so that a server stopped with Ctrl+C, or whose terminal closed, shuts down
// through its normal order.

void plat_signal_init();
bool plat_signal_quit_requested();
void plat_signal_clear();
// For tests: behave as if a signal had arrived.
void plat_signal_raise_quit();

// Around a message box, which blocks its thread until a person closes it: the
// box runs in a process of its own, and a quit signal while it is up ends that
// process, so the box returns as if closed and the program goes on to its end.
// That process also ends with the program. begin returns false when a quit was
// asked already: the box is not shown then (and end need not be called).
bool plat_signal_box_begin();
void plat_signal_box_end();
