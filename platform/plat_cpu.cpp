/*
 * Answers questions about the machine from three sources: the cpuid instruction on x86, the
 * sysinfo call, and text the kernel publishes under /proc and /sys. The functions share no state
 * and ask afresh on each call. A source that cannot answer gives false, 0 or an empty string.
 */
#include "platform/plat_cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/sysinfo.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

bool plat_cpuid(uint32_t leaf, uint32_t regs[4])
{
#if defined(__x86_64__) || defined(__i386__)
	// The basic leaves and the extended ones from 0x80000000 up have separate maximums, so the top
	// bit of leaf picks which to ask for. A leaf above its maximum would return unrelated data.
	// Subleaf 0 is the one read.
	unsigned top = __get_cpuid_max(leaf & 0x80000000u, nullptr);
	if (top == 0 || leaf > top)
		return false;
	unsigned a, b, c, d;
	__cpuid_count(leaf, 0, a, b, c, d);
	regs[0] = a;
	regs[1] = b;
	regs[2] = c;
	regs[3] = d;
	return true;
#else
	(void)leaf;
	(void)regs;
	return false;
#endif
}

bool plat_has_tsc()
{
	uint32_t r[4];
	return plat_cpuid(1, r) && (r[3] & (1u << 4));
}

uint64_t plat_total_ram_bytes()
{
	struct sysinfo info;
	if (sysinfo(&info) != 0)
		return 0;
	return (uint64_t)info.totalram * (uint64_t)(info.mem_unit ? info.mem_unit : 1);
}

namespace {

// The value of the first line of /proc/cpuinfo whose key is one of keys.
std::string cpuinfo_value(const char *const *keys, int count)
{
	FILE *f = fopen("/proc/cpuinfo", "r");
	if (!f)
		return "";
	char line[512];
	std::string found;
	while (found.empty() && fgets(line, sizeof line, f)) {
		char *colon = strchr(line, ':');
		if (!colon)
			continue;
		std::string key(line, (size_t)(colon - line));
		while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
			key.pop_back();
		// Keys must match whole, after the padding before the colon is cut. Order in the file
		// decides, not order in keys, and a match with an empty value lets the search go on.
		for (int i = 0; i < count; i++) {
			if (key == keys[i]) {
				const char *v = colon + 1;
				while (*v == ' ' || *v == '\t')
					v++;
				found = v;
				while (!found.empty() && (found.back() == '\n' || found.back() == ' '))
					found.pop_back();
				break;
			}
		}
	}
	fclose(f);
	return found;
}

} // namespace

std::string plat_cpu_model_name()
{
	static const char *const keys[] = {"model name", "Model", "cpu model", "cpu", "Processor"};
	return cpuinfo_value(keys, 5);
}

int plat_cpu_mhz_from_kernel()
{
	if (FILE *f = fopen("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "r")) {
		long khz = 0;
		bool ok = fscanf(f, "%ld", &khz) == 1;
		fclose(f);
		// The kernel gives kHz here: 3600000 becomes 3600. Without this file the "cpu MHz" line is
		// used, its fraction cut off.
		if (ok && khz > 0)
			return (int)(khz / 1000);
	}
	static const char *const keys[] = {"cpu MHz"};
	std::string mhz = cpuinfo_value(keys, 1);
	return mhz.empty() ? 0 : (int)strtod(mhz.c_str(), nullptr);
}
