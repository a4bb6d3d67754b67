// Reading plain records from JSON, strict about the members a record names and lenient about the others.
//
// A record is a default-constructible struct whose layout is given by a function `json_record` found by
// argument-dependent lookup (declare it next to the struct):
//
//     struct DownloadUrls {
//         std::optional<std::string> windows;
//         std::optional<std::string> macos;
//     };
//     inline auto json_record(std::type_identity<DownloadUrls>) {
//         using support::json::field;
//         return support::json::record("DownloadUrls", field("windows", &DownloadUrls::windows),
//                                      field("macos", &DownloadUrls::macos));
//     }
//
// Field kinds, by the member's type:
//   bool                          required; exactly true or false ("a boolean")
//   std::optional<bool>           null or absent: not given; else as bool
//   std::optional<std::string>    null or absent: not given; a string: its decoded text ("a string")
//   std::optional<R>, R a record  null or absent: not given; else R in either form
//
// A record is read in one of two forms:
// - an object: keys are compared byte for byte after their escapes are resolved. A named key seen twice
//   gives "duplicate field `{key}`" (a null value counts as seen; the repeated value is not examined). Other
//   keys are skipped whatever their value. A required field absent at the closing brace gives
//   "missing field `{key}`" (the first in declaration order).
// - an array: the fields by position in declaration order. Too few elements give
//   "invalid length {k}, expected struct {Name} with {n} elements"; one more gives "trailing characters",
//   a comma before the closing bracket "trailing comma".
// Any other value gives "invalid type: {found}, expected struct {Name}". The first error ends the reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "support/json/json_reader.h"

namespace support::json {

template <class Owner, class Member>
struct Field {
    std::string_view key;
    Member Owner::*member;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
    return {key, member};
}

template <class Owner, class... Members>
struct RecordLayout {
    // The record's name in error texts: "struct {name}".
    std::string_view name;
    std::tuple<Field<Owner, Members>...> fields;

    static constexpr std::size_t size = sizeof...(Members);
};

template <class Owner, class... Members>
constexpr RecordLayout<Owner, Members...> record(std::string_view name, Field<Owner, Members>... fields) {
    return {name, {fields...}};
}

template <class T>
concept Record = std::is_default_constructible_v<T> && requires {
    json_record(std::type_identity<T>{});
};

template <Record T>
auto layout_of() {
    return json_record(std::type_identity<T>{});
}

// "struct {Name}": what an invalid-type error expects of the record.
template <Record T>
std::string expected_type_text() {
    return "struct " + std::string(layout_of<T>().name);
}

// "struct {Name} with {n} elements": what an invalid-length error expects of the array form.
template <Record T>
std::string length_text() {
    constexpr std::size_t n = decltype(layout_of<T>())::size;
    return expected_type_text<T>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// The record at the reader's position; null is a wrong type here.
template <Record T>
ReadResult<T> read_record(Reader& reader);

// The record at the reader's position, or nothing for null.
template <Record T>
ReadResult<std::optional<T>> read_optional_record(Reader& reader);

// A whole body holding one record; only white space may follow it.
template <Record T>
ReadResult<T> read_record_body(std::string_view body);
template <Record T>
ReadResult<T> read_record_body(std::span<const std::uint8_t> body);

// How a member of type M is read. Specialise it to add a field kind.
template <class M>
struct FieldRule {
    static_assert(sizeof(M) == 0, "no JSON field rule for this member type");
};

template <>
struct FieldRule<bool> {
    static constexpr bool required = true;
    static ReadResult<void> read(Reader& reader, bool& out) {
        auto value = reader.read_bool();
        if (!value) return support::unexpected(std::move(value).error());
        out = *value;
        return {};
    }
};

template <>
struct FieldRule<std::optional<bool>> {
    static constexpr bool required = false;
    static ReadResult<void> read(Reader& reader, std::optional<bool>& out) {
        auto null = reader.take_null();
        if (!null) return support::unexpected(std::move(null).error());
        if (*null) return {};
        auto value = reader.read_bool();
        if (!value) return support::unexpected(std::move(value).error());
        out = *value;
        return {};
    }
};

template <>
struct FieldRule<std::optional<std::string>> {
    static constexpr bool required = false;
    static ReadResult<void> read(Reader& reader, std::optional<std::string>& out) {
        auto null = reader.take_null();
        if (!null) return support::unexpected(std::move(null).error());
        if (*null) return {};
        auto value = reader.read_string();
        if (!value) return support::unexpected(std::move(value).error());
        out = std::move(*value);
        return {};
    }
};

template <Record R>
struct FieldRule<std::optional<R>> {
    static constexpr bool required = false;
    static ReadResult<void> read(Reader& reader, std::optional<R>& out) {
        auto value = read_optional_record<R>(reader);
        if (!value) return support::unexpected(std::move(value).error());
        out = std::move(*value);
        return {};
    }
};

namespace detail {

template <class Owner, class Member>
ReadResult<void> read_named_member(Reader& reader, const Field<Owner, Member>& field, bool& seen,
                                   Owner& out) {
    // The first value stands, whatever it was: a repeat is refused before its value is looked at.
    if (seen) return support::unexpected(reader.error("duplicate field `" + std::string(field.key) + "`"));
    seen = true;
    return FieldRule<Member>::read(reader, out.*field.member);
}

template <class T, class Layout, std::size_t... I>
ReadResult<T> read_object_form(Reader& reader, const Layout& layout, std::index_sequence<I...>) {
    if (auto begun = reader.begin_object(); !begun) return support::unexpected(std::move(begun).error());
    T out{};
    std::array<bool, Layout::size> seen{};
    for (;;) {
        auto key = reader.next_key();
        if (!key) return support::unexpected(std::move(key).error());
        if (!*key) break;
        const std::string& name = **key;
        ReadResult<void> member;
        const bool named =
            ((std::get<I>(layout.fields).key == name &&
              (member = read_named_member(reader, std::get<I>(layout.fields), seen[I], out), true)) ||
             ...);
        if (!named) member = reader.skip_value();
        if (!member) return support::unexpected(std::move(member).error());
    }
    std::optional<ReadError> missing;
    (void)((FieldRule<std::remove_cvref_t<decltype(out.*std::get<I>(layout.fields).member)>>::required &&
                    !seen[I]
                ? (missing =
                       reader.error("missing field `" + std::string(std::get<I>(layout.fields).key) + "`"),
                   true)
                : false) ||
           ...);
    if (missing) return support::unexpected(std::move(*missing));
    return out;
}

template <class T, class Layout, std::size_t... I>
ReadResult<T> read_array_form(Reader& reader, const Layout& layout, std::index_sequence<I...>) {
    if (auto begun = reader.begin_array(); !begun) return support::unexpected(std::move(begun).error());
    T out{};
    std::size_t count = 0;
    ReadResult<void> status;
    auto read_element = [&](const auto& field) {
        auto more = reader.next_element();
        if (!more) {
            status = support::unexpected(std::move(more).error());
            return false;
        }
        if (!*more) {
            status = support::unexpected(
                reader.error("invalid length " + std::to_string(count) + ", expected " + length_text<T>()));
            return false;
        }
        using Member = std::remove_cvref_t<decltype(out.*field.member)>;
        status = FieldRule<Member>::read(reader, out.*field.member);
        ++count;
        return status.has_value();
    };
    if (!(read_element(std::get<I>(layout.fields)) && ...))
        return support::unexpected(std::move(status).error());
    if (auto closed = reader.end_array(); !closed) return support::unexpected(std::move(closed).error());
    return out;
}

}  // namespace detail

template <Record T>
ReadResult<T> read_record(Reader& reader) {
    auto kind = reader.peek();
    if (!kind) return support::unexpected(std::move(kind).error());
    const auto layout = layout_of<T>();
    using Layout = std::remove_cvref_t<decltype(layout)>;
    if (*kind == ValueKind::object) {
        return detail::read_object_form<T>(reader, layout, std::make_index_sequence<Layout::size>{});
    }
    if (*kind == ValueKind::array) {
        return detail::read_array_form<T>(reader, layout, std::make_index_sequence<Layout::size>{});
    }
    return support::unexpected(reader.invalid_type(expected_type_text<T>()));
}

template <Record T>
ReadResult<std::optional<T>> read_optional_record(Reader& reader) {
    auto null = reader.take_null();
    if (!null) return support::unexpected(std::move(null).error());
    if (*null) return std::optional<T>{};
    auto value = read_record<T>(reader);
    if (!value) return support::unexpected(std::move(value).error());
    return std::optional<T>(std::move(*value));
}

template <Record T>
ReadResult<T> read_record_body(std::string_view body) {
    Reader reader(body);
    auto value = read_record<T>(reader);
    if (!value) return value;
    if (auto finished = reader.finish(); !finished) return support::unexpected(std::move(finished).error());
    return value;
}

template <Record T>
ReadResult<T> read_record_body(std::span<const std::uint8_t> body) {
    return read_record_body<T>(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace support::json
