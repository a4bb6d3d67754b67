#include "support/process/thread_state.h"

#include <pthread.h>
#include <unistd.h>

#include "support/unicode/utf8.h"

namespace support::process::detail {
namespace {

// Zero-initialised, trivially constructible: safe to touch from a signal handler.
thread_local ThreadState tls_state;

}  // namespace

ThreadState& this_thread_state() noexcept { return tls_state; }

std::size_t utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text.size();
    std::size_t n = max_bytes;
    // Step back over continuation bytes so that the cut falls before a sequence's first byte.
    while (n > 0 && unicode::is_continuation_byte(static_cast<unsigned char>(text[n]))) --n;
    return n;
}

void set_report_name(std::string_view name) noexcept {
    if (const auto nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
    ThreadState& state = tls_state;
    const std::size_t n = utf8_prefix(name, ThreadState::kNameCapacity);
    for (std::size_t k = 0; k < n; ++k) state.name[k] = name[k];
    state.name_size = n;
    state.named = true;
}

void record_stack_guard() noexcept {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* low = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    const bool ok =
        pthread_attr_getstack(&attr, &low, &size) == 0 && pthread_attr_getguardsize(&attr, &guard) == 0;
    pthread_attr_destroy(&attr);
    if (!ok || low == nullptr) return;

    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto stack_low = reinterpret_cast<std::uintptr_t>(low);
    std::uintptr_t below = guard;
    if (getpid() == gettid()) {
        // The main thread's stack grows on demand up to its limit, which is where the attributes put its
        // low end; the kernel keeps a gap of unmapped pages below it (256 by default), and a deep frame
        // can fault anywhere in that gap.
        below = 256 * page;
    }
    if (below < page) below = page;
    ThreadState& state = tls_state;
    state.guard_low = stack_low > below ? stack_low - below : 0;
    // The attributes may put the low end a little below the first page that cannot be used.
    state.guard_high = stack_low + page;
}

}  // namespace support::process::detail
