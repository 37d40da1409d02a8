#pragma once

// What the processor offers beyond its base instruction set, for the fast
// paths that need more. Each answer is false on other architectures.
namespace quillmere::CPUFeatures {

// x86-64: AVX2, with the BMI2 that goes with it.
bool hasAVX2();

// x86-64: the SHA extensions, with the SSE4.1 and SSSE3 their use needs.
bool hasX86SHA();

// AArch64 Linux: the ARMv8 SHA2 instructions.
bool hasARMSHA2();

}  // namespace quillmere::CPUFeatures
