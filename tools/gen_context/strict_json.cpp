/*
 * Reads a JSON data file strictly, then pulls typed members out of its objects, with messages that
 * locate each mistake. read_json_file loads the bytes and parses them with a callback that passes
 * every parse event to DuplicateKeyCheck, and rejects both syntax errors and repeated keys.
 * ObjectReader holds a pointer to one parsed object, so that object must outlive the reader. Every
 * getter goes through find, which records the key as asked; finish, called after the getters, then
 * fails on any present member that no getter named. read_texts backs the list getters and also
 * reads lists that are not members of an object.
 */
#include "tools/gen_context/strict_json.h"

#include <fstream>
#include <sstream>

namespace gen_context {

namespace {

// Tracks the keys of each open object while the parser walks the document; remembers the first repeat.
class DuplicateKeyCheck {
  public:
    // Returns true for every event, so the check only observes and the parse keeps all values. A
    // repeat does not stop the parse, and only the first repeated key is kept for the message.
    bool on_event(nlohmann::json::parse_event_t event, const nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start:
                // Each open object gets its own key set, so the same key in sibling or nested
                // objects is not a repeat: {"a":{"a":1}} passes.
                open_.emplace_back();
                break;
            case Event::object_end:
                if (!open_.empty()) open_.pop_back();
                break;
            case Event::key:
                if (!open_.empty() && parsed.is_string()) {
                    const auto& key = parsed.get_ref<const std::string&>();
                    // insert reports false on a key already in this object's set: {"a":1,"a":2}
                    // records "a".
                    if (!open_.back().insert(key).second && !duplicate_) duplicate_ = key;
                }
                break;
            default:
                break;
        }
        return true;
    }

    const std::optional<std::string>& duplicate() const { return duplicate_; }

  private:
    // One key set per open object, with the innermost last.
    std::vector<std::set<std::string>> open_;
    std::optional<std::string> duplicate_;
};

std::string type_name(const nlohmann::json& value) { return value.type_name(); }

}  // namespace

support::Result<nlohmann::json> read_json_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return support::fail(path.string() + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    // A read error partway through the file shows up here, after opening succeeded on the check
    // above.
    if (in.bad()) return support::fail(path.string() + ": cannot be read");

    DuplicateKeyCheck check;
    nlohmann::json::parser_callback_t callback = [&check](int /*depth*/, nlohmann::json::parse_event_t event,
                                                          nlohmann::json& parsed) {
        return check.on_event(event, parsed);
    };
    // With exceptions off, a syntax error yields a discarded value instead of throwing, and the
    // next line tests for it.
    nlohmann::json document = nlohmann::json::parse(text.str(), callback, /*allow_exceptions=*/false);
    if (document.is_discarded()) return support::fail(path.string() + ": not valid JSON");
    // Checked only after the parse succeeded, so a file with both a syntax error and a repeated
    // key reports the syntax error.
    if (check.duplicate()) {
        return support::fail(path.string() + ": the key \"" + *check.duplicate() +
                             "\" appears twice in one object");
    }
    return document;
}

support::Result<ObjectReader> ObjectReader::open(const nlohmann::json& value, std::string where) {
    // The type is checked once here, so the getters can search the object without checking it
    // again.
    if (!value.is_object()) return support::fail(where + ": expected an object, found " + type_name(value));
    return ObjectReader(value, std::move(where));
}

// For example, where "cfg.json: bundle" and key "name" give "cfg.json: bundle.name".
std::string ObjectReader::place(std::string_view key) const { return where_ + "." + std::string(key); }

const nlohmann::json* ObjectReader::find(std::string_view key) {
    // The key is recorded before the lookup, so asking for an absent optional key still counts as
    // asked.
    asked_.emplace(key);
    auto it = value_->find(std::string(key));
    return it == value_->end() ? nullptr : &*it;
}

support::Result<std::string> ObjectReader::text(std::string_view key) {
    auto value = optional_text(key);
    if (!value) return support::fail(value.error());
    // A wrong type has already failed inside optional_text with its own message; only an absent
    // key becomes "missing" here.
    if (!*value) return support::fail(place(key) + ": missing");
    return std::move(**value);
}

support::Result<std::optional<std::string>> ObjectReader::optional_text(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (!value) return std::optional<std::string>{};
    if (!value->is_string())
        return support::fail(place(key) + ": expected a text, found " + type_name(*value));
    return std::optional<std::string>(value->get<std::string>());
}

support::Result<std::optional<std::string>> ObjectReader::nullable_text(std::string_view key) {
    const nlohmann::json* value = find(key);
    // Unlike optional_text, absence is an error, and null is the way to say none: "key": null
    // gives an empty optional.
    if (!value) return support::fail(place(key) + ": missing (write null for none)");
    if (value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) {
        return support::fail(place(key) + ": expected a text or null, found " + type_name(*value));
    }
    return std::optional<std::string>(value->get<std::string>());
}

support::Result<bool> ObjectReader::boolean(std::string_view key) {
    auto value = optional_boolean(key);
    if (!value) return support::fail(value.error());
    if (!*value) return support::fail(place(key) + ": missing");
    return **value;
}

support::Result<std::optional<bool>> ObjectReader::optional_boolean(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (!value) return std::optional<bool>{};
    if (!value->is_boolean()) {
        return support::fail(place(key) + ": expected true or false, found " + type_name(*value));
    }
    return std::optional<bool>(value->get<bool>());
}

support::Result<std::int64_t> ObjectReader::integer(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (!value) return support::fail(place(key) + ": missing");
    if (!value->is_number_integer()) {
        return support::fail(place(key) + ": expected a whole number, found " + type_name(*value));
    }
    // is_number_integer also holds for unsigned values, and a non-negative number above INT64_MAX,
    // such as 2^63, is stored unsigned and would not fit the signed result.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX) {
        return support::fail(place(key) + ": number too large");
    }
    return value->get<std::int64_t>();
}

support::Result<std::optional<std::uint64_t>> ObjectReader::optional_positive(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (!value) return std::optional<std::uint64_t>{};
    // A negative number is stored signed and a fraction as a float, so both fail the first test;
    // zero passes it and is rejected by the second.
    if (!value->is_number_unsigned() || value->get<std::uint64_t>() == 0) {
        return support::fail(place(key) + ": expected a positive whole number");
    }
    return std::optional<std::uint64_t>(value->get<std::uint64_t>());
}

support::Result<std::vector<std::string>> ObjectReader::texts(std::string_view key) {
    auto value = optional_texts(key);
    if (!value) return support::fail(value.error());
    if (!*value) return support::fail(place(key) + ": missing");
    return std::move(**value);
}

support::Result<std::optional<std::vector<std::string>>> ObjectReader::optional_texts(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (!value) return std::optional<std::vector<std::string>>{};
    auto list = read_texts(*value, place(key));
    if (!list) return support::fail(list.error());
    return std::optional<std::vector<std::string>>(std::move(*list));
}

// The member's type is not checked, and an absent key gives a null pointer rather than a failure.
support::Result<const nlohmann::json*> ObjectReader::optional_member(std::string_view key) {
    return find(key);
}

support::Result<const nlohmann::json*> ObjectReader::member(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (!value) return support::fail(place(key) + ": missing");
    return value;
}

// Reports only the first unasked key in the object's iteration order; a key counts as asked
// whether or not its getter succeeded.
support::Status ObjectReader::finish() const {
    for (const auto& [key, unused] : value_->items()) {
        (void)unused;
        if (!asked_.contains(key)) return support::fail(place(key) + ": unknown key");
    }
    return {};
}

support::Result<std::vector<std::string>> read_texts(const nlohmann::json& value, const std::string& where) {
    if (!value.is_array()) return support::fail(where + ": expected a list, found " + type_name(value));
    std::vector<std::string> list;
    std::set<std::string> seen;
    for (const auto& item : value) {
        if (!item.is_string()) return support::fail(where + ": expected texts, found " + type_name(item));
        auto text = item.get<std::string>();
        // The comparison is exact, so ["a","a"] fails while ["a","A"] passes.
        if (!seen.insert(text).second) return support::fail(where + ": \"" + text + "\" is listed twice");
        list.push_back(std::move(text));
    }
    return list;
}

}  // namespace gen_context
