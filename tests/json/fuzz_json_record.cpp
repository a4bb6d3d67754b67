// Arbitrary bytes read as the demonstration records and walked with the pull reader. Beyond not crashing:
// a record that was read, written back, reads again as the same record, and what the writer produced is
// JSON that another parser accepts with the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "support/json/json_reader.h"
#include "support/json/json_writer.h"
#include "support/json/record_reader.h"
#include "tests/json/demo_records.h"

namespace {

// Walks every value with the explicit container calls, as a record reader would.
void walk(support::json::Reader& reader, int depth) {
    auto kind = reader.peek();
    if (!kind) return;
    switch (*kind) {
        case support::json::ValueKind::object:
            if (!reader.begin_object()) return;
            for (;;) {
                auto key = reader.next_key();
                if (!key || !*key) return;
                if (depth > 8) {
                    if (!reader.skip_value()) return;
                } else {
                    walk(reader, depth + 1);
                }
            }
        case support::json::ValueKind::array:
            if (!reader.begin_array()) return;
            for (;;) {
                auto more = reader.next_element();
                if (!more || !*more) return;
                walk(reader, depth + 1);
            }
        case support::json::ValueKind::string:
            (void)reader.read_string();
            return;
        case support::json::ValueKind::number:
            (void)reader.read_number();
            return;
        case support::json::ValueKind::boolean:
            (void)reader.read_bool();
            return;
        case support::json::ValueKind::null:
            (void)reader.read_null();
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    auto envelope = support::json::read_record_body<json_test::ApiEnvelope>(bytes);
    if (envelope) {
        const std::string written = json_test::write_envelope(*envelope);
        auto again = support::json::read_record_body<json_test::ApiEnvelope>(written);
        if (!again || !(*again == *envelope)) std::abort();
        if (!nlohmann::json::accept(written)) std::abort();
    } else {
        (void)envelope.error().to_string();
    }

    support::json::Reader skipper(bytes);
    if (skipper.skip_value()) (void)skipper.finish();

    support::json::Reader walker(bytes);
    walk(walker, 0);

    const std::string literal = support::json::json_string(bytes);
    auto decoded = nlohmann::json::parse(literal, nullptr, false);
    if (decoded.is_discarded() || !decoded.is_string()) std::abort();
    return 0;
}
