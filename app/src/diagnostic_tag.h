// The tag that begins every diagnostic line of the client, "[kavo] …", whatever its program file is called,
// and the client's fixed line beginnings made from it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace client_kavo_lib {

inline constexpr std::string_view kDiagnosticTag = "kavo";

namespace detail {

// A string literal as a template argument.
template <std::size_t N>
struct LiteralText {
    consteval LiteralText(const char (&text)[N]) { std::copy_n(text, N, chars.begin()); }
    std::array<char, N> chars{};
};

template <LiteralText text>
consteval auto tagged_chars() {
    constexpr std::size_t length = 1 + kDiagnosticTag.size() + 2 + text.chars.size() - 1;
    std::array<char, length> line{};
    auto out = line.begin();
    *out++ = '[';
    out = std::copy(kDiagnosticTag.begin(), kDiagnosticTag.end(), out);
    *out++ = ']';
    *out++ = ' ';
    std::copy_n(text.chars.begin(), text.chars.size() - 1, out);
    return line;
}

template <LiteralText text>
inline constexpr auto kTaggedChars = tagged_chars<text>();

}  // namespace detail

// "[kavo] " followed by `text`, made when the client is compiled.
template <detail::LiteralText text>
inline constexpr std::string_view tagged_line{detail::kTaggedChars<text>.data(),
                                              detail::kTaggedChars<text>.size()};

}  // namespace client_kavo_lib
