// Fatal errors: one report on standard error, then abort.
//
// The report names the failing thread, the source location and the message:
//
//   thread 'main' panicked at app/src/run.cpp:42:
//   <message>
//
// Nothing is cleaned up and no exit handler runs; nothing catches it. Safe on any thread: the report is
// formatted on the stack and written with one writev(2).
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "support/core/result.h"

namespace support::process {

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current()) noexcept;

// The value of a result that must be a success; otherwise fatal with "{what}: {error}".
template <class T>
T expect(support::Result<T> result, std::string_view what,
         std::source_location where = std::source_location::current()) {
    if (!result) fatal(std::string(what) + ": " + result.error(), where);
    return std::move(result).value();
}

inline void expect(support::Status status, std::string_view what,
                   std::source_location where = std::source_location::current()) {
    if (!status) fatal(std::string(what) + ": " + status.error(), where);
}

// Like expect, with a fixed text saying that a success was expected.
inline constexpr std::string_view kUnwrapMessage = "a result expected to be a success was an error";

template <class T>
T unwrap(support::Result<T> result, std::source_location where = std::source_location::current()) {
    return expect(std::move(result), kUnwrapMessage, where);
}

inline void unwrap(support::Status status, std::source_location where = std::source_location::current()) {
    expect(std::move(status), kUnwrapMessage, where);
}

}  // namespace support::process
