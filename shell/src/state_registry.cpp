/*
 * Keeps managed state in a map keyed by type, one shared record per type. A second add for a type
 * ends the process, and find returns the raw pointer or null. Fatal messages name the type by its
 * demangled name.
 */
#include "shell/src/state_registry.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "shell/client_handle.h"
#include "support/process/fatal.h"

namespace shell::detail {

std::string type_display_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed here by std::free, and sets status to 0 only
    // on success; otherwise the mangled name from type.name() is used.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) return demangled.get();
    return type.name();
}

void StateRegistry::add(const std::type_info& type, std::shared_ptr<void> record) {
    auto [it, inserted] = records_.emplace(std::type_index(type), std::move(record));
    if (!inserted) {
        support::process::fatal("state for type '" + type_display_name(type) + "' is already being managed");
    }
}

void* StateRegistry::find(const std::type_info& type) const {
    auto it = records_.find(std::type_index(type));
    return it == records_.end() ? nullptr : it->second.get();
}

void state_not_managed(const std::type_info& type) {
    support::process::fatal("state of type '" + type_display_name(type) +
                            "' is not managed; register it with manage_state() first");
}

}  // namespace shell::detail
