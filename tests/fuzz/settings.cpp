// The settings file: its reader, and the promise that whatever it kept is
// written back in a form it reads again unchanged.
//
// The input is the file's text.
#include <string>
#include <vector>

#include "platform/plat_settings.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

std::vector<FuzzSeed> seeds()
{
	SettingsStore s;
	SettingValue port, card, blob;
	port.dword = 27000;
	card.type = SettingType::String;
	card.text = "  no sound";
	blob.type = SettingType::Binary;
	blob.bytes = {0x00, 0xff, 0x7a, 0x80};
	s.set("Software\\Kestrine\\Bramblecort", "ForcePort", port);
	s.set("Software\\Kestrine\\Bramblecort", "Soundcard", card);
	s.set("HKEY_LOCAL_MACHINE\\Software\\X", "Blob", blob);
	s.set("", "Top", port);
	return {
		{"written", s.serialize()},
		{"by-hand", "; comment\r\n# another\r\n[ Software\\Kestrine\\Bramblecort\\Version ]\r\nMajor = dword:0x1\r\n"
			    "Minor=dword:-20\r\nName = string:x = y\r\n\r\n[]\r\nRaw = binary:\r\n"},
		{"damaged", "Orphan = dword:1\n[Broken\nBad = dword:99999999999\nHex = binary:0g\nNoValue\n[K]\nX = word:1\n"},
	};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	fuzz_initialize(argc, argv, seeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text((const char *)data, size);
	SettingsStore first;
	std::vector<std::string> errors;
	first.parse(text, &errors);
	FUZZ_CHECK(first.damaged() == !errors.empty());
	for (const std::string &e : errors)
		FUZZ_CHECK(e.size() < 100);

	// The store refuses what it could not write back, so its own file reads
	// back cleanly to the same values.
	std::string written = first.serialize();
	SettingsStore second;
	std::vector<std::string> again;
	second.parse(written, &again);
	FUZZ_CHECK(again.empty() && !second.damaged());
	FUZZ_CHECK(second.size() == first.size());
	FUZZ_CHECK(second.serialize() == written);
	return 0;
}
