#pragma once
// Small services shared by the file layer: the buffered text file, the running
// CRC-32 and the string pool.
#include <cstddef>
#include <cstdint>
#include <cstdio>

class TableParser;

// Running CRC-32 behind the table, file and pack checksums. The reflected
// polynomial 0xEDB88320, starting at 0 and without final inversion, so "abc"
// gives 0xCA6598D0 (not the common CRC-32 of the same bytes). Peers compare
// these values: keep the form.
struct Crc32 {
	uint32_t crc = 0;
	Crc32() = default;
	void reset() { crc = 0; }
	uint32_t value() const { return crc; }
};
// Adds length bytes to the running value; returns the new value, also kept in
// crc. A length of 0 leaves the value as it is.
uint32_t crc32_update(Crc32 &crc, const void *data, size_t length);

// A block of zero-terminated texts appended one after another; texts are never
// removed one by one. Holds the path types' folder names and the pack entry names.
class StringPool {
public:
	StringPool() = default;
	~StringPool() { destroy(); }
	StringPool(const StringPool &) = delete;
	StringPool &operator=(const StringPool &) = delete;

	// Uses a block the caller gives; own: the pool frees it on destroy (the
	// block must then come from new[]).
	void init_static(char *block, size_t capacity, bool own);
	// Allocates (and owns) a block of capacity bytes.
	void init_alloc(size_t capacity);
	// Frees an owned block, then clears every field.
	void destroy();
	// The stored copy, or null for a null text or one that does not fit.
	const char *add(const char *text);
	// The stored text equal to text ignoring case when there is one, else add.
	const char *add_unique(const char *text);
	// Stores the next quoted text of the table (at most 255 characters).
	const char *add_quoted(TableParser &tp);
	void reset()
	{
		used_ = 0;
		count_ = 0;
	}
	size_t used() const { return used_; }
	size_t free_bytes() const { return capacity_ - used_; }
	size_t count() const { return count_; }
	const char *block() const { return block_; }

private:
	char *block_ = nullptr;
	bool own_ = false;
	size_t capacity_ = 0;
	size_t used_ = 0;
	size_t count_ = 0;
};

// A buffered text file on its own stream (outside the open slots). Written
// files end every line with CR LF; reading finds the file's line-end style from
// its first buffer and reads lines back whatever it is.
class TextFile {
public:
	enum Flags {
		END_REACHED = 1,
		READING = 2,
		ENDS_LF = 4,
		ENDS_CR = 8, // both bits: mixed, or none seen; neither: CR LF
	};
	// Room of the scratch line of printf.
	static constexpr int PRINTF_SIZE = 1024;

	TextFile() = default;
	~TextFile();
	TextFile(const TextFile &) = delete;
	TextFile &operator=(const TextFile &) = delete;

	// "ab" with append, else "wb", fully buffered with buffer_size bytes.
	// 0, or 1 when the path cannot be opened. An open file is closed first.
	int open_write(const char *path, bool append, int buffer_size);
	// Every CR, LF and CR LF of text becomes CR LF. 0, or 1 when a write failed.
	int write(const char *text);
	// Formats into the scratch line (longer results are cut) and writes it.
	int printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
	// A line feed goes out as CR LF. 0, or 1 on failure.
	int put_char(char c);
	void flush();
	void close();

	// Opens "rb" with a read buffer of buffer_size bytes, fills it and finds
	// the line-end style. 0, or 1 on failure.
	int open_read(const char *path, int buffer_size);
	// The next line (its line end consumed, not copied) into out, at most
	// capacity - 1 characters; a longer line continues in the next call. Null
	// when closed, out is null, or nothing is left.
	char *read_line(char *out, int capacity);

	bool is_open() const { return stream_ != nullptr; }
	int flags() const { return flags_; }

private:
	void refill();

	FILE *stream_ = nullptr;
	char *buffer_ = nullptr;
	int buffer_size_ = 0;
	int read_pos_ = 0; // next unread byte
	int held_ = 0;	   // unread bytes from read_pos_
	int flags_ = 0;
};

// A new TextFile open for writing, or null when the path cannot be opened.
TextFile *textfile_open_write(const char *path, bool append, int buffer_size);
// A new TextFile open for reading, or null.
TextFile *textfile_open_read(const char *path, int buffer_size);
