// The updater's pure decisions: the version URL, what an answer leads to, the installer's file name,
// the progress percentage and the event payloads.
#include <gtest/gtest.h>

#include "app/src/updater/installer_download.h"
#include "app/src/updater/update_events.h"
#include "app/src/updater/version_check.h"

namespace client_kavo_lib {
namespace {

// version_url keeps the scheme, user info, host and port, and replaces the path with
// /api/client/version and the query with the fixed version and platform. The fragment is dropped.
// For bases without a host (mailto, about), the leading slash of the new path is written as %2F.
TEST(VersionUrl, PathQueryAndFragmentReplaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.kavo.example/?from=client",
         "https://www.kavo.example/api/client/version?version=0.2.0&platform=macos"},
        {"http://user:pw@127.0.0.1:8080/a/b/c?x=1#frag",
         "http://user:pw@127.0.0.1:8080/api/client/version?version=0.2.0&platform=macos"},
        {"http://example.test", "http://example.test/api/client/version?version=0.2.0&platform=macos"},
        {"mailto:someone@example.test", "mailto:%2Fapi/client/version?version=0.2.0&platform=macos"},
        {"about:blank#x", "about:%2Fapi/client/version?version=0.2.0&platform=macos"},
        {"ftp://files.example.test/pub/",
         "ftp://files.example.test/api/client/version?version=0.2.0&platform=macos"},
    };
    // Every base must parse; only then is its version URL compared.
    for (const auto& [base, expected] : cases) {
        auto url = support::url::Url::parse(base);
        ASSERT_TRUE(url.has_value()) << base;
        EXPECT_EQ(version_url(*url), expected) << base;
    }
}

ApiEnvelope envelope(std::optional<bool> success, std::optional<ClientVersionData> data) {
    return ApiEnvelope{success, std::move(data)};
}

ClientVersionData forced(std::optional<std::string> macos) {
    ClientVersionData data;
    data.force_update = true;
    data.download = ClientDownloadUrls{std::string("https://w"), std::move(macos)};
    return data;
}

// The checks run in order. success=false fails even with a full offer. success true without data
// gives "missing data", and absent success with absent data also fails. Only after these does
// force_update false give NoUpdate.
TEST(DecideUpdate, OutcomesInOrder) {
    EXPECT_EQ(decide_update(envelope(false, forced("https://m"))).failure, "version api success=false");
    EXPECT_EQ(decide_update(envelope(true, std::nullopt)).failure, "version api missing data");
    EXPECT_EQ(decide_update(envelope(std::nullopt, std::nullopt)).kind, VersionDecision::Failed);

    ClientVersionData not_forced = forced("https://m");
    not_forced.force_update = false;
    EXPECT_EQ(decide_update(envelope(true, not_forced)).kind, VersionDecision::NoUpdate);

    // Blank URLs also cover U+00A0 and U+3000, so the trimming treats those Unicode spaces as
    // white space, not only ASCII.
    for (const char* blank : {"", "   ", " \n\t ", "\u00A0", "\u3000 \u3000"}) {
        EXPECT_EQ(decide_update(envelope(true, forced(std::string(blank)))).kind, VersionDecision::Skipped)
            << blank;
    }
    EXPECT_EQ(decide_update(envelope(true, forced(std::nullopt))).kind, VersionDecision::Skipped);
    ClientVersionData no_download = forced("x");
    no_download.download.reset();
    EXPECT_EQ(decide_update(envelope(true, no_download)).kind, VersionDecision::Skipped);
}

TEST(DecideUpdate, OfferTakesTextsOrDefaultsAndTrimsTheUrl) {
    // An absent success counts like true, so both values give an Offer.
    for (std::optional<bool> success : {std::optional<bool>(true), std::optional<bool>()}) {
        // Leading U+3000 and space and trailing space and newline are trimmed, while the space
        // inside the URL is kept.
        auto decision = decide_update(envelope(success, forced("\u3000 https://m/a b.dmg \n")));
        ASSERT_EQ(decision.kind, VersionDecision::Offer);
        EXPECT_EQ(decision.offer.download_url, "https://m/a b.dmg");
        EXPECT_EQ(decision.offer.title, "发现新版本");
        EXPECT_EQ(decision.offer.content, "有可用的新版本，更新后体验更好，建议现在升级。");
        EXPECT_EQ(decision.offer.button_title, "立即升级");
    }
    // Defaults replace only absent texts: an empty title and a content with outer white space and
    // quotes are kept exactly as given.
    ClientVersionData data = forced("https://m");
    data.title = "";
    data.content = " spaced \"quoted\"\n";
    data.button_title = "Go";
    auto decision = decide_update(envelope(true, data));
    EXPECT_EQ(decision.offer.title, "");
    EXPECT_EQ(decision.offer.content, " spaced \"quoted\"\n");
    EXPECT_EQ(decision.offer.button_title, "Go");
}

// The name is the last path segment after the URL is normalised. The query and fragment are
// dropped, dot segments are resolved (/a/../b/./c.dmg becomes /b/c.dmg) and a space becomes %20,
// while existing escapes stay encoded. KAVO-update.dmg is used when that segment is empty, when
// there is no path or host, when %2e%2e normalises away, or when the text does not parse.
TEST(InstallerFileName, FromTheNormalisedPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://dl.example.test/releases/app-2.1.0.dmg?x=1#y", "app-2.1.0.dmg"},
        {"https://dl.example.test/dl/%E5%AE%89%E8%A3%85.dmg", "%E5%AE%89%E8%A3%85.dmg"},
        {"https://dl.example.test/dl/new app.dmg", "new%20app.dmg"},
        {"https://dl.example.test/dl/", "KAVO-update.dmg"},
        {"https://dl.example.test", "KAVO-update.dmg"},
        {"https://dl.example.test/a/../b/./c.dmg", "c.dmg"},
        {"https://dl.example.test/%2e%2e", "KAVO-update.dmg"},
        {"mailto:x@example.test", "KAVO-update.dmg"},
        {"not a url", "KAVO-update.dmg"},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(installer_file_name(url), expected) << url;
}

// percent is 100·downloaded/total rounded half up and capped at 100, and it is 0 when total is 0.
// For example, 3/8 is 37.5 and becomes 38; 1/200 is 0.5 and becomes 1; 1/201 is about 0.4975 and
// becomes 0; 1048575/1048576 rounds up to 100; and 9/8 is 112.5, capped to 100.
TEST(ProgressPercent, RoundedHalfUpAndCapped) {
    struct Case {
        std::uint64_t downloaded, total;
        std::uint32_t percent;
    };
    const Case cases[] = {{3, 8, 38},
                          {5, 8, 63},
                          {1, 200, 1},
                          {1, 201, 0},
                          {1048575, 1048576, 100},
                          {16384, 1048576, 2},
                          {278528, 1048576, 27},
                          {0, 0, 0},
                          {5, 0, 0},
                          {9, 8, 100},
                          {0, 10, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(progress_percent(c.downloaded, c.total), c.percent) << c.downloaded << "/" << c.total;
    }
}

TEST(UpdateEventPayloads, CompactTexts) {
    EXPECT_EQ(update_progress_payload({16384, 1048576, 2}),
              R"({"downloaded":16384,"total":1048576,"percent":2})");
    EXPECT_EQ(update_progress_payload({0, 0, 100}), R"({"downloaded":0,"total":0,"percent":100})");
    EXPECT_EQ(update_progress_payload({5000000000ULL, 18446744073709551615ULL, 0}),
              R"({"downloaded":5000000000,"total":18446744073709551615,"percent":0})");
    EXPECT_EQ(update_error_payload("安装包已下载到：\n/a\"b\\c\n请手动打开安装。\n\x01"),
              "{\"message\":\"安装包已下载到：\\n/a\\\"b\\\\c\\n请手动打开安装。\\n\\u0001\"}");
}

}  // namespace
}  // namespace client_kavo_lib

namespace client_kavo_lib {
namespace {

// A payload is recorded each time add reports a due progress, and the payload from finish is
// always appended last, so every sequence ends with the finish report.
std::vector<std::string> progress_sequence(std::uint64_t total, const std::vector<std::uint64_t>& chunks) {
    ProgressCounter counter(total);
    std::vector<std::string> events;
    for (auto n : chunks) {
        if (auto due = counter.add(n)) events.push_back(update_progress_payload(*due));
    }
    events.push_back(update_progress_payload(counter.finish()));
    return events;
}

// The 64 parts of 16384 bytes make exactly 1048576. A report comes on the first add and then
// whenever 262144 more bytes have arrived since the last report: 16384, 278528, 540672 and 802816.
// The next step would only be reached past the total; 1048576 is reported because the count equals
// the total, and finish then repeats it.
TEST(ProgressCounter, AnnouncedLengthInSmallParts) {
    EXPECT_EQ(progress_sequence(1048576, std::vector<std::uint64_t>(64, 16384)),
              (std::vector<std::string>{
                  R"({"downloaded":16384,"total":1048576,"percent":2})",
                  R"({"downloaded":278528,"total":1048576,"percent":27})",
                  R"({"downloaded":540672,"total":1048576,"percent":52})",
                  R"({"downloaded":802816,"total":1048576,"percent":77})",
                  R"({"downloaded":1048576,"total":1048576,"percent":100})",
                  R"({"downloaded":1048576,"total":1048576,"percent":100})",
              }));
}

// Fifteen full buffers come to 983040 bytes, and a last part of 16960 brings the body to 1000000.
// Step reports come at 65536 and every 262144 bytes after it. The count at 983040 and at 1000000
// is not a step, so with no announced length only finish reports the end; it sets total to the
// downloaded count and percent to 100.
TEST(ProgressCounter, NoLengthWithFullBuffers) {
    std::vector<std::uint64_t> chunks(15, 65536);
    chunks.push_back(1000000 - 15 * 65536);
    EXPECT_EQ(progress_sequence(0, chunks), (std::vector<std::string>{
                                                R"({"downloaded":65536,"total":0,"percent":0})",
                                                R"({"downloaded":327680,"total":0,"percent":0})",
                                                R"({"downloaded":589824,"total":0,"percent":0})",
                                                R"({"downloaded":851968,"total":0,"percent":0})",
                                                R"({"downloaded":1000000,"total":1000000,"percent":100})",
                                            }));
}

TEST(ProgressCounter, EmptyBodyAndOverlongBody) {
    // An empty body with no length still ends with a 100 percent report from finish.
    EXPECT_EQ(progress_sequence(0, {}),
              std::vector<std::string>{R"({"downloaded":0,"total":0,"percent":100})"});
    // More bytes than announced: percent stays capped and only the step rule reports.
    EXPECT_EQ(progress_sequence(10, {8, 4, 262144, 100}),
              (std::vector<std::string>{
                  R"({"downloaded":8,"total":10,"percent":80})",
                  R"({"downloaded":262156,"total":10,"percent":100})",
                  R"({"downloaded":262256,"total":10,"percent":100})",
              }));
}

}  // namespace
}  // namespace client_kavo_lib
