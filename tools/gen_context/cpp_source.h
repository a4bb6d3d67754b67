// Writing values as C++ source text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gen_context {

// A string literal that reads back as exactly these bytes: printable ASCII as it is, everything else
// (UTF-8 included) as three-digit octal escapes, which never run into the next character.
std::string cpp_string(std::string_view bytes);

// The bytes as a brace-enclosed list of hex numbers, sixteen a line, each line indented by `indent`.
std::string cpp_byte_list(std::span<const std::uint8_t> bytes, std::string_view indent);

}  // namespace gen_context
