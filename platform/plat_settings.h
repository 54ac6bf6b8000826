#pragma once
// The settings store: typed values under key paths, kept in a text file that a
// person can edit by hand. It stands where the Windows registry stood.
//
// File format (UTF-8 or plain ASCII, one entry a line):
//   ; a comment              # also a comment
//   [Software\Kestrine\Bramblecort\Version]     a key path; case does not matter
//   Major = dword:1          an unsigned 32-bit number (decimal, or 0x hex)
//   Soundcard = string:no sound
//   Blob = binary:01ff7a     bytes as hex pairs
// Names and key paths compare without regard to case; the text keeps the case
// it was written with.
#include <cstdint>
#include <string>
#include <vector>

enum class SettingType { Dword, String, Binary };

struct SettingValue {
	SettingType type = SettingType::Dword;
	uint32_t dword = 0;
	std::string text;
	std::vector<uint8_t> bytes;
};

class SettingsStore {
public:
	// Reads the file. A missing file is an empty store and not an error. Lines
	// that cannot be understood are skipped and described in errors; a store
	// loaded with errors is never written back, so the user's text is not lost.
	bool load(const std::string &path, std::vector<std::string> *errors);
	// Parses text that came from a file (exposed for tests and fuzzing).
	void parse(const std::string &text, std::vector<std::string> *errors);
	// Writes the file atomically with owner-only permissions, creating its
	// folder (owner-only) when missing. False when it cannot be written or the
	// store was loaded from a damaged file.
	bool save();
	std::string serialize() const;

	const SettingValue *find(const std::string &key, const std::string &name) const;
	void set(const std::string &key, const std::string &name, const SettingValue &value);
	bool remove(const std::string &key, const std::string &name);
	void clear();
	size_t size() const { return entries_.size(); }

	const std::string &path() const { return path_; }
	void set_path(const std::string &path) { path_ = path; }
	bool damaged() const { return damaged_; }

private:
	struct Entry {
		std::string key;
		std::string name;
		SettingValue value;
	};
	std::vector<Entry> entries_;
	std::string path_;
	bool damaged_ = false;
};

// The folder for per-user configuration: $XDG_CONFIG_HOME/bramblecort, else
// $HOME/.config/bramblecort.
std::string plat_config_dir();

// The process-wide store, loaded from plat_config_dir()/settings.ini on first use
// unless a path was set before.
SettingsStore &plat_settings();
// Points the process-wide store at another file and loads it (tests, -config).
// Returns the load errors, if any.
std::vector<std::string> plat_settings_open(const std::string &path);
// The load errors of the process-wide store not yet reported (then forgotten).
std::vector<std::string> plat_settings_take_errors();
