/*
 * Serves the embedded page. find_asset picks a table entry by trying a fixed list of candidate
 * paths in order, brotli_decode inflates that entry's stream in 64 KiB chunks, and serve_asset
 * joins the two steps, attaching the policy only to HTML entries.
 */
#include "core/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace ruvo {
namespace {

// A linear scan for an exact byte match; if paths repeat, the first entry wins.
const EmbeddedAsset* exact(std::span<const EmbeddedAsset> table, std::string_view path) {
    const auto it = std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
    return it == table.end() ? nullptr : &*it;
}

// The deleter lets unique_ptr destroy the decoder on every return path, error paths included.
struct DecoderFree {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view request_path) {
    const std::string path(request_path);
    // The order decides ties: "/about" finds "/about.html" before any fallback. "/docs/" tries
    // "/docs/.html" and "/docs//index.html", which match nothing, so it lands on "/index.html".
    for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
        if (const EmbeddedAsset* asset = exact(table, candidate)) return asset;
    }
    return nullptr;
}

Result<std::string> brotli_decode(std::span<const unsigned char> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return Result<std::string>::failure("brotli: out of memory");
    std::string out;
    const std::uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    for (;;) {
        std::uint8_t buffer[64 * 1024];
        std::uint8_t* next_out = buffer;
        std::size_t available_out = sizeof buffer;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Whatever the decoder produced is kept before the result is examined, because
        // NEEDS_MORE_OUTPUT means this buffer filled and decoding goes on with a fresh one.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // A stream that ends while input remains is refused, so trailing bytes are never
                // silently dropped.
                if (available_in != 0) return Result<std::string>::failure("brotli: data after the end of the stream");
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // All the input was handed over at once, so asking for more means the stream was
                // cut short.
                return Result<std::string>::failure("brotli: truncated stream");
            default:
                return Result<std::string>::failure(std::string("brotli: ") +
                                                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
    }
}

Result<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path,
                                std::string_view csp) {
    const EmbeddedAsset* asset = find_asset(table, request_path);
    if (!asset) return Result<ServedAsset>::failure("no page asset for " + std::string(request_path));
    auto body = brotli_decode(asset->brotli);
    if (!body) return Result<ServedAsset>::failure(body.error());
    ServedAsset served{std::move(body).value(), std::string(asset->mime), std::nullopt};
    // The found entry's path is checked rather than the request's, so "/anything", which falls
    // back to "/index.html", still carries the policy.
    if (asset->path.ends_with(".html")) served.csp = std::string(csp);
    return served;
}

}  // namespace ruvo
