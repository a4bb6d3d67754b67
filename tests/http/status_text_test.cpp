/*
 * Checks that status_text gives the code, one space, then its standard reason phrase, or the text
 * <unknown status code> when the code has none, including 0 and 999.
 */
#include "support/http/status_text.h"

#include <gtest/gtest.h>

namespace support::http {
namespace {

TEST(StatusText, IsTheCodeABlankAndItsStandardPhrase) {
    const std::pair<uint16_t, const char*> cases[] = {
        {200, "200 OK"},
        {204, "204 No Content"},
        {203, "203 Non Authoritative Information"},
        {301, "301 Moved Permanently"},
        {302, "302 Found"},
        {304, "304 Not Modified"},
        {308, "308 Permanent Redirect"},
        {404, "404 Not Found"},
        {413, "413 Payload Too Large"},
        {418, "418 I'm a teapot"},
        {422, "422 Unprocessable Entity"},
        {451, "451 Unavailable For Legal Reasons"},
        {500, "500 Internal Server Error"},
        {503, "503 Service Unavailable"},
        {511, "511 Network Authentication Required"},
        // Codes without a standard phrase.
        {299, "299 <unknown status code>"},
        {306, "306 <unknown status code>"},
        {425, "425 <unknown status code>"},
        {599, "599 <unknown status code>"},
        {999, "999 <unknown status code>"},
        {0, "0 <unknown status code>"},
    };
    // Streaming the code into the failure message names the row that failed.
    for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text) << code;
}

}  // namespace
}  // namespace support::http
