#pragma once
// Process exit: the runtime's exit handlers and a seam that lets tests observe
// a fatal end instead of losing the test process.

using PlatExitHandler = void (*)();

// Registers a handler; handlers run in reverse order of registration when the
// process ends through plat_exit or a return from main.
void plat_atexit(PlatExitHandler fn);
// Runs the registered handlers now (newest first) and forgets them.
void plat_run_exit_handlers();
// True once the program is ending: plat_exit was called, or the runtime's
// exit began running the handlers.
bool plat_exiting();

// Ends the process with the given code (exit handlers run). Never returns.
[[noreturn]] void plat_exit(int code);

// Test seam: when set, plat_exit calls the hook instead, which must not return
// (tests throw from it).
using PlatExitHook = void (*)(int code);
void plat_set_exit_hook(PlatExitHook hook);
