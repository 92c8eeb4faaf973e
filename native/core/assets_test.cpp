/*
 * Builds a small table of Brotli-compressed entries when the fixture is constructed. The tests
 * check the order of lookup fallbacks, that served bodies are decompressed with the policy on HTML
 * only, and that broken streams are refused.
 */
#include "core/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace ruvo {
namespace {

std::vector<unsigned char> compress(const std::string& text) {
    // The buffer is sized to the encoder's worst case plus slack; `size` goes in as the room
    // available and comes back as the bytes actually written.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

class EmbeddedPage : public ::testing::Test {
protected:
    const std::string page = "<!doctype html><title>ruvo.</title>" + std::string(5000, ' ');
    const std::vector<unsigned char> index = compress(page);
    const std::vector<unsigned char> script = compress("console.log(1)");
    const std::vector<unsigned char> about = compress("<p>about</p>");
    const std::vector<unsigned char> docs = compress("<p>docs</p>");
    // The table's spans view the vectors declared above; members initialise in declaration order,
    // so those vectors already exist when the spans are taken.
    const EmbeddedAsset table[4] = {
        {"/index.html", "text/html", index},
        {"/app.js", "text/javascript", script},
        {"/about.html", "text/html", about},
        {"/docs/index.html", "text/html", docs},
    };
};

TEST_F(EmbeddedPage, LookupFallsBackInOrder) {
    // There is no path normalisation: "/../etc/passwd" matches no entry and only reaches the
    // "/index.html" fallback, never anything outside the table.
    const std::pair<const char*, const char*> cases[] = {
        {"/app.js", "/app.js"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/index.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/nothing/here.png", "/index.html"},
        {"/../etc/passwd", "/index.html"},
    };
    for (const auto& [request, found] : cases) {
        const EmbeddedAsset* asset = find_asset(table, request);
        ASSERT_NE(asset, nullptr) << request;
        EXPECT_EQ(asset->path, found) << request;
    }
    // Dropping the first entry removes "/index.html", so the last fallback fails too and the
    // lookup returns null.
    EXPECT_EQ(find_asset(std::span(table).subspan(1), "/nothing"), nullptr);
}

TEST_F(EmbeddedPage, ServesDecompressedWithPolicyOnPagesOnly) {
    const auto served_page = serve_asset(table, "/anything", "default-src 'self'");
    ASSERT_TRUE(served_page) << served_page.error();
    EXPECT_EQ(served_page->body, page);
    EXPECT_EQ(served_page->mime, "text/html");
    EXPECT_EQ(served_page->csp, "default-src 'self'");

    const auto served_script = serve_asset(table, "/app.js", "default-src 'self'");
    ASSERT_TRUE(served_script);
    EXPECT_EQ(served_script->body, "console.log(1)");
    EXPECT_EQ(served_script->mime, "text/javascript");
    EXPECT_EQ(served_script->csp, std::nullopt);
}

TEST(BrotliDecode, RefusesBrokenStreams) {
    // 100000 bytes decompress to more than one 64 KiB buffer, so the NEEDS_MORE_OUTPUT branch runs
    // at least once.
    const std::vector<unsigned char> good = compress(std::string(100000, 'x'));
    const auto whole = brotli_decode(good);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole.value(), std::string(100000, 'x'));

    // Dropping the last byte leaves the decoder wanting more input, one extra zero byte is data
    // after the end, and the four 0xFF bytes fail as a decoder error.
    const std::vector<unsigned char> truncated(good.begin(), good.end() - 1);
    EXPECT_FALSE(brotli_decode(truncated));
    std::vector<unsigned char> trailing = good;
    trailing.push_back(0);
    EXPECT_FALSE(brotli_decode(trailing));
    const std::vector<unsigned char> garbage{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(brotli_decode(garbage));
}

}  // namespace
}  // namespace ruvo
