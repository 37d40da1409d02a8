/*
 * Asks the processor, or the kernel on AArch64 Linux, at run time for instruction extensions;
 * builds that fail the preprocessor conditions answer false without asking.
 */
#include "Platform/CPUFeatures.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

#if defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace quillmere::CPUFeatures {

bool hasAVX2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Fills the data __builtin_cpu_supports reads, which may not be set yet if a static
    // constructor calls this.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

bool hasX86SHA() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // CPUID leaf 7, EBX bit 29: the SHA extensions.
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    // An EBX of 0x20000000 shifted by 29 leaves 1.
    const bool sha = (ebx >> 29) & 1;
    return sha && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

bool hasARMSHA2() {
#if defined(__aarch64__) && defined(__linux__)
    // getauxval gives 0 for a missing entry, so the answer is then false.
    return (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0;
#else
    return false;
#endif
}

}  // namespace quillmere::CPUFeatures
