#pragma once
// The settings store: typed values under key paths, kept in a text file that a
// person can edit by hand. It stands where the Windows registry stood.
//
// Where: $XDG_CONFIG_HOME/bramblecort/settings.ini, else
// ~/.config/bramblecort/settings.ini. The file is written owner-only (0600) and
// a folder the store creates is owner-only (0700): it may hold a server password.
// A write goes to a new file beside it that nobody else made, renamed over the
// old one. When the settings file is a symbolic link (its owner's choice), the
// file it leads to is rewritten and the link stays. A file its owner made
// read-only is read and never rewritten.
//
// File format (UTF-8 or plain ASCII, one entry a line, LF or CR LF; a UTF-8
// byte-order mark at the start is allowed and kept):
//   ; a comment              # also a comment (whole lines only)
//   [Software\Kestrine\Bramblecort\Version]     a key path; case does not matter
//   Major = dword:1          a 32-bit number: decimal, 0x hex, or negative decimal
//   Soundcard = string:no sound
//   Blob = binary:01ff7a     bytes as hex pairs (a float is its 4 bytes, low first)
// - Blanks around the name and around the value are not part of them; a text
//   keeps the blanks that follow "string:" but loses trailing ones.
// - Names and key paths compare without regard to case; the text keeps the case
//   it was written with. A value seen twice keeps the last one.
// - The key path "[]" is the top of the current user's tree. Paths that begin
//   with HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT or HKEY_USERS hold those roots'
//   keys; every other path belongs to the current user (see ksdk/os/registry.h).
// - When the game changes a value, only that value's line changes: comments,
//   blank lines, the order and the spelling of every other line are kept. A new
//   value joins the last section of its key (a new section at the end when the
//   key has none). Of a value given twice only the line in force is kept.
// - A file with a line the game cannot read (a zero byte in a line is one) is
//   used for what it can read and is never rewritten by the game; the problems
//   are printed on the console.
// - Names cannot be empty, contain '=' or line breaks, start with ';', '#' or '['
//   or have blanks at either end; key paths cannot contain line breaks or have
//   blanks at either end; texts cannot contain line breaks.
//   The store refuses such values rather than write a file it could not read back.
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
	// store was loaded from a damaged or read-only file.
	bool save();
	std::string serialize() const;

	const SettingValue *find(const std::string &key, const std::string &name) const;
	// False (and nothing changed) when the key, name or text cannot be written to
	// the file (see the rules above). A text's trailing blanks are dropped.
	bool set(const std::string &key, const std::string &name, const SettingValue &value);
	bool remove(const std::string &key, const std::string &name);
	// Removes every value of the key; false when it has none or has sub-keys.
	bool remove_key(const std::string &key);
	void clear();
	size_t size() const { return entries_.size(); }

	const std::string &path() const { return path_; }
	void set_path(const std::string &path) { path_ = path; }
	bool damaged() const { return damaged_; }

	// The file could be read but not written (its owner made it read-only):
	// its values are used and save() refuses.
	bool read_only() const { return read_only_; }

private:
	struct Entry {
		std::string key;
		std::string name;
		SettingValue value;
	};
	// A line of the file as it was read: text without its line feed, and what
	// it held (Other: comment, blank or unreadable; Key: a key path; Value: a
	// value of key, with the value it gave).
	struct Line {
		std::string text;
		enum Kind { Other, Key, Value } kind = Other;
		std::string key;
		std::string name;
		SettingValue value;
	};
	std::vector<Entry> entries_;
	std::vector<Line> lines_;
	std::string path_;
	bool damaged_ = false;
	bool read_only_ = false;
	bool bom_ = false;  // the file began with a UTF-8 byte-order mark
	bool crlf_ = false; // its first line ended with CR LF
};

// The folder for per-user configuration: $XDG_CONFIG_HOME/bramblecort, else
// $HOME/.config/bramblecort.
std::string plat_config_dir();
// Creates a folder and its missing parents, owner-only; true when it exists.
bool plat_make_dirs(const std::string &dir);

// The process-wide store, loaded from plat_config_dir()/settings.ini on first use
// unless a path was set before.
SettingsStore &plat_settings();
// Points the process-wide store at another file and loads it (tests).
// Returns the load errors, if any.
std::vector<std::string> plat_settings_open(const std::string &path);
// The load errors of the process-wide store not yet reported (then forgotten).
std::vector<std::string> plat_settings_take_errors();
// Counts the loads of the process-wide store (loading it on first use), so
// that what is said about a file is said once per load.
int plat_settings_generation();
