#include "support/process/alt_signal_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>

namespace support::process::detail {
namespace {

std::size_t signal_stack_size() {
    long wanted = sysconf(_SC_SIGSTKSZ);
    if (wanted < 0) wanted = SIGSTKSZ;
    // Room for the handler's own formatting besides what the system asks for.
    constexpr long floor = 64 * 1024;
    return static_cast<std::size_t>(wanted > floor ? wanted : floor);
}

}  // namespace

AltSignalStack::AltSignalStack() noexcept {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;

    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (signal_stack_size() + page - 1) / page * page;
    void* mapping =
        mmap(nullptr, page + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    // A guard page below, so that an overflow of the signal stack itself faults instead of corrupting.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, page + size);
        return;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, page + size);
        return;
    }
    mapping_ = mapping;
    mapping_size_ = page + size;
}

AltSignalStack::~AltSignalStack() {
    if (mapping_ == nullptr) return;
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
    munmap(mapping_, mapping_size_);
}

}  // namespace support::process::detail
