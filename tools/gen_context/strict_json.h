// Reading the build-time data files: JSON documents whose mistakes must stop the build with a message that
// names the file and the place, never a default silently taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/core/result.h"

namespace gen_context {

// Parses a whole file. Fails on a syntax error and on an object that repeats a key (which a plain parse
// would resolve by keeping one of the values).
support::Result<nlohmann::json> read_json_file(const std::filesystem::path& path);

// Reads the members of one JSON object. Every member must be asked for by one of the getters; finish()
// fails when the object holds a member that none asked for, so a misspelt key is an error, not a default.
class ObjectReader {
  public:
    // `where` names the object in messages, e.g. "app/config.json: bundle".
    static support::Result<ObjectReader> open(const nlohmann::json& value, std::string where);

    support::Result<std::string> text(std::string_view key);
    support::Result<std::optional<std::string>> optional_text(std::string_view key);
    // A member that may be JSON null: null gives nothing.
    support::Result<std::optional<std::string>> nullable_text(std::string_view key);
    support::Result<bool> boolean(std::string_view key);
    support::Result<std::optional<bool>> optional_boolean(std::string_view key);
    support::Result<std::int64_t> integer(std::string_view key);
    support::Result<std::optional<std::uint64_t>> optional_positive(std::string_view key);
    // A list of texts, each at most once.
    support::Result<std::vector<std::string>> texts(std::string_view key);
    support::Result<std::optional<std::vector<std::string>>> optional_texts(std::string_view key);
    // A nested object or array, or nothing when the member is absent.
    support::Result<const nlohmann::json*> optional_member(std::string_view key);
    support::Result<const nlohmann::json*> member(std::string_view key);

    support::Status finish() const;

    // "<where>.<key>", for messages about a member.
    std::string place(std::string_view key) const;

  private:
    ObjectReader(const nlohmann::json& value, std::string where) : value_(&value), where_(std::move(where)) {}

    const nlohmann::json* find(std::string_view key);

    const nlohmann::json* value_;
    std::string where_;
    std::set<std::string, std::less<>> asked_;
};

// A list of texts in which no text repeats; `where` names the list in messages.
support::Result<std::vector<std::string>> read_texts(const nlohmann::json& value, const std::string& where);

}  // namespace gen_context
