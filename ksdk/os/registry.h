#pragma once
// Persistent settings: typed values under key paths, kept in the settings store
// (platform/plat_settings.h describes the file). All calls return 0 on success
// and -1 on failure; nothing here is fatal except a bogus root name.
//
// Key names:
// - null or empty: the root path set by reg_set_root (Software\<maker>\<product>);
// - a name beginning with "hkey" (any case): the text up to the first '\' names a
//   top-level root (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
//   HKEY_USERS; any case), the rest is the sub-key; any other root is fatal;
// - anything else: the root path, '\' and the name.
// The current user's keys are the file's plain key paths ("[Software\X]"); the
// other roots are separate trees in the same file whose key paths begin with the
// root's name ("[HKEY_LOCAL_MACHINE\Software\X]"). A value stored directly in the
// current user's top level lives under the empty key path "[]".
//
// Values: integers as 4-byte DWORDs, floats as 4 bytes of binary (the float's
// bits), texts as strings. The typed reads take only their own type: a value
// stored as another type (a text where a number is read) gives the caller's
// default, and the console names the value and the file once. The raw read
// (reg_read_value) gives whatever bytes are stored. Readers never write; a
// missing value gives the caller's default.
//
// The first use of the settings prints one line when the file has lines that
// cannot be read (which ones; the rest is used and the file is never changed)
// or is read-only (its values are used and nothing is saved). Writes to such a
// file hold for the run and return -1 without further messages.
#include <cstddef>
#include <string>

enum RegHkey {
	REG_HKEY_CLASSES_ROOT,
	REG_HKEY_CURRENT_USER,
	REG_HKEY_LOCAL_MACHINE,
	REG_HKEY_USERS,
};

// Stored value types (the numbers of the platform these settings came from).
enum RegType {
	REG_TYPE_SZ = 1,
	REG_TYPE_BINARY = 3,
	REG_TYPE_DWORD = 4,
};

// Texts are read through a buffer of this size (at most 1023 characters come back).
constexpr int REG_TEXT_BUF = 1024;

int reg_set_root(const char *maker, const char *product);
// The settings file's path, for messages that name a setting.
const char *reg_file_path();

// Clears size bytes of buf and copies the stored data into it, at most size bytes;
// *size becomes the number of bytes placed. -1 when the value is missing.
int reg_read_value(const char *key, const char *name, void *buf, size_t *size);
// Creates the key when needed and stores the value. REG_TYPE_DWORD takes exactly
// 4 bytes; a REG_TYPE_SZ text ends at its first zero byte.
int reg_write_value(const char *key, const char *name, int type, const void *data, size_t size);

int reg_read_int(const char *key, const char *name, int *out, int def);
int reg_write_int(const char *key, const char *name, int value);
int reg_read_float(const char *key, const char *name, float *out, float def);
int reg_write_float(const char *key, const char *name, float value);
// On success out takes the text; on failure it is unchanged.
int reg_read_string(const char *key, const char *name, std::string *out);
// On success copies the text (cut to size - 1 characters); on failure buf is unchanged.
int reg_read_string_buf(const char *key, const char *name, char *buf, size_t size);
// As reg_read_string_buf, but on failure copies the default and returns -1.
int reg_read_string_default(const char *key, const char *name, char *buf, size_t size, const char *def);
int reg_write_string(const char *key, const char *name, const char *text);
// With a value name, deletes that value; with none, deletes the key's values
// (refused while the key has sub-keys).
int reg_delete(const char *key, const char *name);

// Which top-level root a key name addresses, and its path below that root.
RegHkey reg_split_key(const char *key, std::string *subkey);
// One of the four root names (any case); anything else ends the program with
// "Bogus HKEY_ string: %s".
RegHkey reg_parse_hkey(const char *name);
// The key path in the settings store for a root and sub-key (see above).
std::string reg_store_key(RegHkey root, const std::string &subkey);
