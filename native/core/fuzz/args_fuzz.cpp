// The argument reader over any payload the page could send: never crashes, never throws,
// and anything it reads can be written back as JSON.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/json_text.h"
#include "core/args.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ruvo::Payload payload = ruvo::Payload::parse(text);
    if (payload.json()) (void)ruvo::write_json(*payload.json());

    ruvo::ArgReader args("hbo_open", payload);
    const auto url = args.optional_text("url");
    const auto rect = args.rect("rect");
    if (args.refusal().has_value() == rect.has_value()) std::abort();  // a Rect or a refusal, never both

    ruvo::ArgReader more("people", payload);
    const auto path = more.text("path");
    const auto body = more.optional_any("body");
    const auto on = more.boolean("on");
    const auto value = more.optional_number("value");
    const auto state = more.any("state");
    if (path) (void)ruvo::write_json(*path);
    if (body) (void)ruvo::write_json(*body);
    if (state) (void)ruvo::write_json(*state);
    (void)url;
    (void)on;
    (void)value;
    return 0;
}
