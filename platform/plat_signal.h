#pragma once
// SIGINT, SIGTERM and SIGHUP become a quit request that the main loop polls,
// so that a server stopped with Ctrl+C, or whose terminal closed, shuts down
// through its normal order.

void plat_signal_init();
bool plat_signal_quit_requested();
void plat_signal_clear();
// For tests: behave as if a signal had arrived.
void plat_signal_raise_quit();
