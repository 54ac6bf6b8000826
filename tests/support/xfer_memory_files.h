/*
 * The test and the file layer share one XferMemoryStore, so the test can prepare sources and
 * inspect the results while the module works through handles. A handle is an index into open_,
 * where each entry has its own copy of the data. Written bytes collect in that entry and reach the
 * downloads map at close(), so a download's content must not be checked before then.
 */
#pragma once
// A file layer for the transfer module held in memory: files to send by name,
// the download folder as a map, and every name the module asked to create,
// remove or rename to, so a test can see that nothing left the folder.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gamesrc/multi/xfer.h"
#include "ksdk/kfile/textfile.h"

struct XferMemoryStore {
	std::map<std::string, std::string> sources;   // files to send
	std::map<std::string, std::string> downloads; // the download folder
	// Names are logged before the outcome is known, so refused attempts appear too.
	std::vector<std::string> touched;             // names created, removed or renamed to
	bool fail_writes = false;
	// Handles not yet closed; a test can expect zero at the end to detect a leak.
	int open_count = 0;
};

class XferMemoryFiles final : public XferFiles {
public:
	explicit XferMemoryFiles(std::shared_ptr<XferMemoryStore> store) : store_(std::move(store)) {}
	~XferMemoryFiles() override = default;

	int open_read(const char *name, int, int *size) override
	{
		auto it = store_->sources.find(name);
		if (it == store_->sources.end())
			return -1;
		*size = (int)it->second.size();
		return add({true, it->second, 0, ""});
	}
	int read(int h, void *buffer, int count) override
	{
		Open *o = get(h);
		if (!o || !o->reading || count < 0)
			return -1;
		// pos stays within the data, so the subtraction can't wrap. Reading 10 bytes in fours
		// returns 4, 4, 2, then 0 at the end.
		const size_t n = std::min((size_t)count, o->data.size() - o->pos);
		memcpy(buffer, o->data.data() + o->pos, n);
		o->pos += n;
		return (int)n;
	}
	bool checksum(int h, uint32_t *crc) override
	{
		Open *o = get(h);
		if (!o)
			return false;
		// Covers the whole buffer whatever the read position, and doesn't move it.
		Crc32 c;
		*crc = crc32_update(c, o->data.data(), o->data.size());
		return true;
	}
	int create(const char *name) override
	{
		store_->touched.push_back(name);
		if (store_->downloads.count(name))
			return -1;
		// The empty entry reserves the name at once, so a second create() fails even while the
		// first handle is open.
		store_->downloads[name] = "";
		return add({false, "", 0, name});
	}
	bool write(int h, const void *data, int count) override
	{
		Open *o = get(h);
		if (!o || o->reading || store_->fail_writes)
			return false;
		o->data.append((const char *)data, (size_t)count);
		return true;
	}
	bool close(int h) override
	{
		Open *o = get(h);
		if (!o)
			return false;
		// Assigning by name brings the entry back if it was removed while the handle was open.
		if (!o->reading)
			store_->downloads[o->name] = o->data;
		// The slot is emptied, not erased, so the other handles keep their indices.
		open_[(size_t)h].reset();
		store_->open_count--;
		return true;
	}
	bool remove(const char *name) override
	{
		store_->touched.push_back(name);
		return store_->downloads.erase(name) > 0;
	}
	bool download_checksum(const char *name, uint32_t *crc) override
	{
		auto it = store_->downloads.find(name);
		if (it == store_->downloads.end())
			return false;
		Crc32 c;
		*crc = crc32_update(c, it->second.data(), it->second.size());
		return true;
	}
	bool rename(const char *from, const char *to) override
	{
		store_->touched.push_back(to);
		auto it = store_->downloads.find(from);
		// An existing target is refused, not overwritten; that includes renaming a file to its own
		// name.
		if (it == store_->downloads.end() || store_->downloads.count(to))
			return false;
		// The data must be taken out before erase() invalidates the iterator.
		std::string data = std::move(it->second);
		store_->downloads.erase(it);
		store_->downloads[to] = std::move(data);
		return true;
	}

private:
	struct Open {
		bool reading;
		std::string data;
		size_t pos;
		std::string name;
	};
	int add(Open o)
	{
		store_->open_count++;
		// The lowest free slot is reused, so a closed handle's number may later mean another file.
		for (size_t i = 0; i < open_.size(); i++)
			if (!open_[i]) {
				open_[i] = std::make_unique<Open>(std::move(o));
				return (int)i;
			}
		open_.push_back(std::make_unique<Open>(std::move(o)));
		return (int)open_.size() - 1;
	}
	// Null for a negative, out-of-range or closed handle, which the callers turn into their
	// failure result.
	Open *get(int h) { return h >= 0 && (size_t)h < open_.size() ? open_[(size_t)h].get() : nullptr; }

	std::shared_ptr<XferMemoryStore> store_;
	std::vector<std::unique_ptr<Open>> open_;
};
