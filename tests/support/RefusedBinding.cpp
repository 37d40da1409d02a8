#include "tests/support/RefusedBinding.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillmere::testkit {

namespace {

// The system-call numbers below are this architecture's.
#if defined(__x86_64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t thisArchitecture = 0;
#endif

constexpr sock_filter statement(int code, std::uint32_t value) {
    return sock_filter{static_cast<std::uint16_t>(code), 0, 0, value};
}

constexpr sock_filter jumpIfEqual(std::uint32_t value, std::uint8_t ifEqual, std::uint8_t otherwise) {
    return sock_filter{static_cast<std::uint16_t>(BPF_JMP | BPF_JEQ | BPF_K), ifEqual, otherwise, value};
}

// Installs the refusal on the calling thread (and the threads it will start).
void refuseBinding() {
    if (thisArchitecture == 0) throw std::runtime_error("refusing bind is known for x86-64 and ARMv8 only");
    sock_filter filter[] = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jumpIfEqual(thisArchitecture, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jumpIfEqual(static_cast<std::uint32_t>(SYS_bind), 0, 1),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(EPERM) & SECCOMP_RET_DATA)),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without the superuser's rights a filter may only be set once the
    // thread can gain no rights by running a program; with no filter flags
    // it binds this thread alone.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0L, 0L) != 0) {
        throw std::runtime_error(std::string("the system won't filter this thread's calls: ") + std::strerror(errno));
    }
}

}  // namespace

void runWhereBindingIsRefused(const std::function<void()>& work) {
    std::exception_ptr failure;
    std::thread refused([&] {
        try {
            refuseBinding();
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    refused.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quillmere::testkit
