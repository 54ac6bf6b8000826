// The sound tables' readers over one text: the project table
// ("mossfield.mfy") with lookups and folder walks, "sounds.tbl" (registering
// through the library on a loopback device) and "foley.tbl" with every group's
// members. A malformed table ends in a fatal error: a pass.
//
// The input is the table's text, read as all three.
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/gamewide/gamesound.h"
#include "ksdk/kfile/kfile.h"
#include "ksdk/sound/ds.h"
#include "ksdk/sound/sound_project.h"
#include "platform/plat_sound.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tools/wavefix.h"

namespace {

// A well-formed table with two sounds in one folder. It serves twice: as the "project" seed and as
// the file on disc when snd_init runs.
const char *const project =
	"$Sound Root: \"snd\"\r\n$PS2 Sound Root: \"ps2\\\"\r\n$Folder: \"fx\"\r\n"
	"$Sound: \"a.wav\"\r\n$Folder: \"fx\"\r\n$Envelope: 0\r\n$Keyoff Time: 1\r\n"
	"$Sound: \"dir\\b.wav\"\r\n$Folder: \"fx\"\r\n+Music Track\r\n+Looping Sound\r\n+Loop Start: 0\r\n";

std::vector<FuzzSeed> seeds()
{
	return {
		{"project", project},
		{"project-full", "$Sound Root: \"r\"\r\n$PS2 Sound Root: \"p\"\r\n+Use Flat Directory Layout for PS2 Sounds\r\n"
				 "$Folder: \"a\"\r\n$Folder: \"b\"\r\n$Sound: \"x\\y.wav\"\r\n$Folder: \"b\"\r\n+Time: 5\r\n"
				 "+Ambient Sound\r\n$Envelope: 3\r\n$Keyoff Time: 9\r\n+Looping Sound\r\n+Loop Start: 2\r\n"
				 "+Preload\r\n+Incidental\r\n+Preserve Medium Frequencies\r\n"},
		{"sounds", "#Sounds Start\r\n\"a.wav\" 2.0 1.0 1.0\r\n\"b.wav\" 1 0.5 0\r\n#Sounds End\r\n"},
		{"foley", "#Entity Sounds\r\n$Name: \"steps\"\r\n$Sounds: 2\r\n$Material: \"chain fence\"\r\n"
			  "$Sound: \"a.wav\" 1 1\r\n$Sound: \"\"\r\n$Name: \"one\"\r\n$Sound: \"b.wav\" 1 1\r\n#End\r\n"},
	};
}

// Fails unless a terminating zero lies within the field's own capacity; memchr stops there, where
// strlen would run on past an unterminated field.
void check_text(const char *s, size_t capacity)
{
	FUZZ_CHECK(memchr(s, 0, capacity) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	const std::string &dir = fuzz_scratch_dir();
	auto tone = wavefix::pcm_wave(wavefix::tone(200, 1, 22050, 440.0), 1, 22050);
	for (const char *n : {"a.wav", "b.wav"})
		fuzz_write_file(dir + "/" + n, std::string(tone.begin(), tone.end()));
	for (const char *n : {"mossfield.mfy", "sounds.tbl", "foley.tbl"})
		fuzz_write_file(dir + "/" + n, "");
	file_system_init(dir.c_str(), false);
	file_register_path_type("", ".wav .mfy .tbl", 0);
	plat_snd_use_loopback(true, 22050);
	stream_set_timer(false);
	// The valid table has to be in place before snd_init. Failing here is a broken set-up and not
	// a finding about an input, so it aborts at once.
	fuzz_write_file(dir + "/mossfield.mfy", project);
	if (snd_init(nullptr, 22050, 16, 2, false, false, false, false) != 0)
		abort();
	return 0;
}

// Each reader has its own try block, so a fatal error in one table still lets the same text reach
// the next reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text((const char *)data, size);
	const std::string &dir = fuzz_scratch_dir();
	// A failed write must end the run: otherwise the readers would work on the previous input's
	// text and the result would not belong to this one.
	if (!fuzz_write_file(dir + "/sounds.tbl", text) || !fuzz_write_file(dir + "/foley.tbl", text))
		abort();
	// The sound library outlives an input. Emptying it first keeps earlier registrations from
	// adding up, and the loop below expects this table's sounds at indexes 0 to n - 1.
	snd_lib_unregister_all();
	try {
		int n = gamesound_read_sounds_tbl();
		FUZZ_CHECK(n >= 0 && n <= SOUNDS_TBL_MAX && snd_get_sound_count() >= n);
		for (int i = 0; i < n; i++)
			FUZZ_CHECK(snd_lib_get_entry(i) != nullptr);
	} catch (const FuzzExit &) {
	}
	try {
		foley_read_tbl();
		FUZZ_CHECK(foley_group_count() <= FOLEY_MAX_GROUPS);
		for (int g = 0; g < foley_group_count(); g++) {
			int count = foley_get_count(g);
			// A group that was accepted has at least one member. The pick may still be -1, so only
			// values below that or past the library's end are failures.
			FUZZ_CHECK(count >= 1);
			int s = foley_get_random_sound(g);
			FUZZ_CHECK(s >= -1 && s < SND_LIB_MAX_SOUNDS);
			FUZZ_CHECK(foley_get_material(g) >= 0 && foley_get_material(g) <= 9);
		}
	} catch (const FuzzExit &) {
	}
	try {
		if (!fuzz_write_file(dir + "/mossfield.mfy", text))
			abort();
		// Zero means the table was read; the walk and the lookups are tried only then. Each sound
		// met in the walk must also be found by its name.
		if (snd_project_read() == 0) {
			for (const ProjectSound *p = snd_project_first_in_folder(); p; p = snd_project_next_in_folder()) {
				check_text(p->name, sizeof p->name);
				check_text(p->folder, sizeof p->folder);
				FUZZ_CHECK(snd_project_find(p->name) != nullptr);
			}
			// Stricter than the terminator alone needs: a name may have at most
			// SND_PROJECT_FOLDER_SIZE - 2 characters, leaving one spare byte besides the zero.
			for (int f = 0; f < snd_project_folder_count(); f++)
				FUZZ_CHECK(strlen(snd_project_folder_name(f)) < SND_PROJECT_FOLDER_SIZE - 1);
			check_text(snd_project_sound_root(), SND_PROJECT_ROOT_SIZE);
		}
	} catch (const FuzzExit &) {
	}
	return 0;
}
