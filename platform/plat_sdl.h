/*
 * Gives the platform layer a table of SDL function pointers, filled at run time from the shared
 * library. One macro list names the functions; it is expanded here to declare the table's members
 * and again in the loader to look up each symbol, so the two cannot drift apart. plat_sdl_load and
 * sdl() go through the same once-only load, whichever is called first, and its outcome stands for
 * the rest of the process: a failed load is not tried again. Code calls plat_sdl_load, checks the
 * result, then reaches SDL through the reference sdl() returns.
 */
#pragma once
// The SDL functions the platform layer uses, loaded on first use rather than
// linked. Linked, SDL and the libraries it depends on (about fifty shared
// objects: X11, Wayland, PulseAudio and their codecs) are mapped and relocated
// at every start, a dedicated server's too, although only a window needs them.

#include <SDL.h>

#include <string>

// To use another SDL function, add one line here; member and lookup both follow from it. The name
// must be a real function declared by SDL.h, not a macro, because it is used both as an identifier
// and, turned into a string, as the symbol to find. Entries are resolved in this order and the
// first one missing ends the load, so a single function absent from the installed library makes
// the whole of SDL unavailable.
#define PLAT_SDL_FUNCTIONS(X)                                                                                      \
	X(SDL_CreateWindow)                                                                                        \
	X(SDL_DestroyWindow)                                                                                       \
	X(SDL_FillRect)                                                                                            \
	X(SDL_GL_CreateContext)                                                                                    \
	X(SDL_GL_DeleteContext)                                                                                    \
	X(SDL_GL_GetDrawableSize)                                                                                  \
	X(SDL_GL_MakeCurrent)                                                                                      \
	X(SDL_GL_SetAttribute)                                                                                     \
	X(SDL_GL_SetSwapInterval)                                                                                  \
	X(SDL_GL_SwapWindow)                                                                                       \
	X(SDL_GetClipboardText)                                                                                    \
	X(SDL_GetCurrentVideoDriver)                                                                               \
	X(SDL_GetDesktopDisplayMode)                                                                               \
	X(SDL_GetDisplayUsableBounds)                                                                              \
	X(SDL_GetError)                                                                                            \
	X(SDL_GetModState)                                                                                         \
	X(SDL_GetTicks)                                                                                            \
	X(SDL_GetWindowDisplayIndex)                                                                               \
	X(SDL_GetWindowFlags)                                                                                      \
	X(SDL_GetWindowSize)                                                                                       \
	X(SDL_GetWindowSurface)                                                                                    \
	X(SDL_HasClipboardText)                                                                                    \
	X(SDL_InitSubSystem)                                                                                       \
	X(SDL_MapRGB)                                                                                              \
	X(SDL_PeepEvents)                                                                                          \
	X(SDL_PumpEvents)                                                                                          \
	X(SDL_QuitSubSystem)                                                                                       \
	X(SDL_RaiseWindow)                                                                                         \
	X(SDL_RestoreWindow)                                                                                       \
	X(SDL_SetHint)                                                                                             \
	X(SDL_SetModState)                                                                                         \
	X(SDL_SetRelativeMouseMode)                                                                                \
	X(SDL_SetWindowBordered)                                                                                   \
	X(SDL_SetWindowFullscreen)                                                                                 \
	X(SDL_SetWindowPosition)                                                                                   \
	X(SDL_SetWindowSize)                                                                                       \
	X(SDL_SetWindowTitle)                                                                                      \
	X(SDL_ShowCursor)                                                                                          \
	X(SDL_ShowSimpleMessageBox)                                                                                \
	X(SDL_ShowWindow)                                                                                          \
	X(SDL_StopTextInput)                                                                                       \
	X(SDL_UpdateWindowSurface)                                                                                 \
	X(SDL_WarpMouseInWindow)                                                                                   \
	X(SDL_free)

// The members have no initialisers: the loader's table starts out null only because it has static
// storage. After a failed load it may be partly filled, with entries before the missing symbol set
// and the missing one and those after it null, so one non-null pointer does not show that the rest
// can be called.
struct PlatSdl {
// decltype does not evaluate its operand, so taking the address here needs only SDL's declaration
// and creates no link dependency. The leading :: selects the global function rather than the
// member of the same name. SDL_GetTicks, for example, becomes a member SDL_GetTicks that points to
// a function taking nothing and returning Uint32.
#define PLAT_SDL_MEMBER(name) decltype(&::name) name;
	// Since members keep SDL's own names and signatures, a call reads sdl().SDL_GetTicks() and the
	// compiler checks its arguments as for a direct call. Only the helper macro is undefined
	// afterwards; the list has to stay defined for the loader.
	PLAT_SDL_FUNCTIONS(PLAT_SDL_MEMBER)
#undef PLAT_SDL_MEMBER
};

// Loads the library once (thread-safe); false with the reason in *error (may
// be null) when it or one of its functions is missing. Every entry point that
// starts SDL calls it before using sdl().
bool plat_sdl_load(std::string *error);
// The functions, loaded on the first call; only usable when plat_sdl_load
// returns true.
const PlatSdl &sdl();
