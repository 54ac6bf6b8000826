#include "platform/plat_sdl.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The soname of the version the headers describe.
const char *const library = "libSDL2-2.0.so.0";

PlatSdl table;
std::once_flag once;
bool loaded = false;
std::string failure;

void load()
{
	// The library stays loaded for the life of the process.
	// Bound lazily, as a linked library would be: binding every symbol of SDL and
	// of the fifty libraries it brings at once costs more than the few it uses.
	void *handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
	if (!handle) {
		const char *why = dlerror();
		failure = std::string("cannot load ") + library + (why ? std::string(": ") + why : "");
		return;
	}
#define PLAT_SDL_RESOLVE(name)                                                                                     \
	table.name = reinterpret_cast<decltype(table.name)>(dlsym(handle, #name));                                 \
	if (!table.name) {                                                                                         \
		failure = std::string(library) + " lacks " #name;                                                  \
		return;                                                                                            \
	}
	PLAT_SDL_FUNCTIONS(PLAT_SDL_RESOLVE)
#undef PLAT_SDL_RESOLVE
	loaded = true;
}

} // namespace

bool plat_sdl_load(std::string *error)
{
	std::call_once(once, load);
	if (!loaded && error)
		*error = failure;
	return loaded;
}

const PlatSdl &sdl()
{
	std::call_once(once, load);
	return table;
}
