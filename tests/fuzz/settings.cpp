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
		{"bom", "\xEF\xBB\xBF[K]\r\n; note\r\nA = dword:1\r\nA = string:twice\r\n"},
		{"zero-byte", std::string("[K]\nA = string:x\0y\n; c\0mment\nB = dword:2\n", 42)},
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

	// A zero byte is never part of a value, key or name.
	for (const char *key : {"K", ""})
		for (const char *name : {"A", "B"})
			if (const SettingValue *v = first.find(key, name))
				FUZZ_CHECK(v->text.find('\0') == std::string::npos);
	// A damaged file is never written back: nothing more to check.
	if (first.damaged())
		return 0;

	// The store refuses what it could not write back, so its own file reads
	// back cleanly to the same values; a change keeps every comment line.
	SettingValue changed;
	changed.dword = 7;
	FUZZ_CHECK(first.set("Software\\Kestrine\\Bramblecort\\Version", "Major", changed));
	std::string written = first.serialize();
	size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
	FUZZ_CHECK(written.compare(0, pos, text, 0, pos) == 0);
	while (pos < text.size()) {
		size_t nl = text.find('\n', pos);
		std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
		pos = nl == std::string::npos ? text.size() : nl + 1;
		size_t lead = line.find_first_not_of(" \t\r");
		if (lead != std::string::npos && (line[lead] == ';' || line[lead] == '#'))
			FUZZ_CHECK(written.find(line + "\n") != std::string::npos);
	}
	SettingsStore second;
	std::vector<std::string> again;
	second.parse(written, &again);
	FUZZ_CHECK(again.empty() && !second.damaged());
	FUZZ_CHECK(second.size() == first.size());
	FUZZ_CHECK(second.serialize() == written);
	return 0;
}
