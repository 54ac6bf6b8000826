#include "platform/plat_ffmpeg.h"

#include <dlfcn.h>

#include <mutex>

namespace {

#define PLAT_FF_STR2(x) #x
#define PLAT_FF_STR(x) PLAT_FF_STR2(x)

// The sonames of the versions the headers describe: a library of another
// major version would not match the structures compiled in.
const char *const libraries[] = {
	"libavutil.so." PLAT_FF_STR(LIBAVUTIL_VERSION_MAJOR),
	"libswresample.so." PLAT_FF_STR(LIBSWRESAMPLE_VERSION_MAJOR),
	"libswscale.so." PLAT_FF_STR(LIBSWSCALE_VERSION_MAJOR),
	"libavcodec.so." PLAT_FF_STR(LIBAVCODEC_VERSION_MAJOR),
	"libavformat.so." PLAT_FF_STR(LIBAVFORMAT_VERSION_MAJOR),
};

PlatFfmpeg table;
std::once_flag once;
bool loaded = false;
std::string failure;

void *find(void *const *handles, const char *name)
{
	for (size_t i = 0; i < std::size(libraries); i++)
		if (void *f = dlsym(handles[i], name))
			return f;
	return nullptr;
}

void load()
{
	// The libraries stay loaded for the life of the process.
	void *handles[std::size(libraries)];
	for (size_t i = 0; i < std::size(libraries); i++) {
		handles[i] = dlopen(libraries[i], RTLD_NOW | RTLD_LOCAL);
		if (!handles[i]) {
			const char *why = dlerror();
			failure = std::string("cannot load ") + libraries[i] + (why ? std::string(": ") + why : "");
			return;
		}
	}
#define PLAT_FFMPEG_RESOLVE(name)                                                                                  \
	table.name = reinterpret_cast<decltype(table.name)>(find(handles, #name));                                 \
	if (!table.name) {                                                                                         \
		failure = "the FFmpeg libraries lack " #name;                                                      \
		return;                                                                                            \
	}
	PLAT_FFMPEG_FUNCTIONS(PLAT_FFMPEG_RESOLVE)
#undef PLAT_FFMPEG_RESOLVE
	// The libraries' own messages would go to standard error; failures are
	// reported through our error texts instead.
	table.av_log_set_level(AV_LOG_QUIET);
	loaded = true;
}

} // namespace

bool plat_ffmpeg_load(std::string *error)
{
	std::call_once(once, load);
	if (!loaded && error)
		*error = failure;
	return loaded;
}

const PlatFfmpeg &ff()
{
	return table;
}
