#include "support/url/percent_encode.h"

#include <gtest/gtest.h>

namespace {

using support::url::percent_decode;
using support::url::percent_encode_after_encoding;
using support::url::PercentEncodeSet;

// Each row: the characters a set adds to the one it builds on, encoded by that set and left alone by the
// smaller one.
TEST(UrlPercentEncode, EachSetAddsItsCharacters) {
    const std::string probe = "\x1f !\"#$%&'()*+,/:;<=>?@[\\]^`{|}~\x7f\u00e9";
    const struct {
        PercentEncodeSet set;
        const char* expected;
    } cases[] = {
        {PercentEncodeSet::C0Control, "%1F !\"#$%&'()*+,/:;<=>?@[\\]^`{|}~%7F%C3%A9"},
        {PercentEncodeSet::Fragment, "%1F%20!%22#$%&'()*+,/:;%3C=%3E?@[\\]^%60{|}~%7F%C3%A9"},
        {PercentEncodeSet::Query, "%1F%20!%22%23$%&'()*+,/:;%3C=%3E?@[\\]^`{|}~%7F%C3%A9"},
        {PercentEncodeSet::SpecialQuery, "%1F%20!%22%23$%&%27()*+,/:;%3C=%3E?@[\\]^`{|}~%7F%C3%A9"},
        {PercentEncodeSet::Path, "%1F%20!%22%23$%&'()*+,/:;%3C=%3E%3F@[\\]%5E%60%7B|%7D~%7F%C3%A9"},
        {PercentEncodeSet::Userinfo,
         "%1F%20!%22%23$%&'()*+,%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~%7F%C3%A9"},
        {PercentEncodeSet::Component,
         "%1F%20!%22%23%24%25%26'()*%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~%7F%C3%A9"},
        {PercentEncodeSet::FormUrlencoded,
         "%1F%20%21%22%23%24%25%26%27%28%29*%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%7E%7F%C3%"
         "A9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_encode_after_encoding(probe, c.set), c.expected) << int(c.set);
    }
    EXPECT_EQ(percent_encode_after_encoding("a b+c", PercentEncodeSet::FormUrlencoded, true), "a+b%2Bc");
    EXPECT_EQ(percent_encode_after_encoding("AZaz09-._", PercentEncodeSet::FormUrlencoded), "AZaz09-._");
}

TEST(UrlPercentEncode, DecodingLeavesBrokenEscapesAlone) {
    EXPECT_EQ(percent_decode("%41%62%zz%4%"), "Ab%zz%4%");
    EXPECT_EQ(percent_decode("%E5%AE%89"), "\u5b89");
    EXPECT_EQ(percent_decode("%00x"), std::string("\0x", 2));
    EXPECT_EQ(percent_decode(""), "");
}

}  // namespace
