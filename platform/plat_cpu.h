#pragma once
// What the processor and the kernel tell about the machine: the processor's
// identification instruction where it has one, /proc and sysinfo for the rest.
#include <cstdint>
#include <string>

// The identification registers (eax, ebx, ecx, edx) of one leaf; false where
// the processor has no identification instruction or not that leaf.
bool plat_cpuid(uint32_t leaf, uint32_t regs[4]);
// True when plat_cycles (plat_time.h) reads the processor's own time-stamp
// counter; false where it stands in with a nanosecond clock.
bool plat_has_tsc();
// Total physical memory in bytes; 0 when the kernel does not say.
uint64_t plat_total_ram_bytes();
// The processor's name as the kernel lists it ("" when it lists none).
std::string plat_cpu_model_name();
// The processor's top clock in MHz as the kernel knows it; 0 when unknown.
int plat_cpu_mhz_from_kernel();
