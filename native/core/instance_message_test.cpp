/*
 * Checks the round trip of an instance message, both data layouts with their edge cases, the
 * bounds on the frame header, and the endpoint name.
 */
#include "core/instance_message.h"

#include <gtest/gtest.h>

namespace ruvo {
namespace {

using namespace std::string_literals;

TEST(InstanceMessage, CurrentLayoutSeparatesTextsWithZeroBytes) {
    const InstanceMessage message{"/home/ana", {"/usr/bin/ruvo", "ruvo://join/K7MP2XQ9"}};
    const std::string data = encode_instance_data(message);
    EXPECT_EQ(data, "/home/ana\0/usr/bin/ruvo\0ruvo://join/K7MP2XQ9"s);  // no terminating byte
    EXPECT_EQ(decode_instance_data(kInstanceMessageKind, data), message);
}

// One decode input and the result it should give; an empty message means the kind is refused.
struct DecodeCase {
    std::uint32_t kind;
    std::string data;
    std::optional<InstanceMessage> message;
};

// Covers empty data, an empty directory, trailing empty arguments, a '|' kept inside the current
// layout, invalid bytes in both layouts, and two refused kinds.
TEST(InstanceMessage, DecodesBothLayoutsAndIgnoresOtherKinds) {
    const std::string fffd = "\xEF\xBF\xBD";
    const DecodeCase cases[] = {
        {1543, "", InstanceMessage{"", {}}},
        {1543, "\0/usr/bin/ruvo"s, InstanceMessage{"", {"/usr/bin/ruvo"}}},  // unreadable directory
        {1543, "/d\0a|b\0\0"s, InstanceMessage{"/d", {"a|b", "", ""}}},
        {1543, "/d\xFF\0a"s, InstanceMessage{"/d" + fffd, {"a"}}},
        {1542, "/d|/usr/bin/ruvo|ruvo://join/K7MP2XQ9",
         InstanceMessage{"/d", {"/usr/bin/ruvo", "ruvo://join/K7MP2XQ9"}}},
        {1542, "/d|a\0|ignored"s, InstanceMessage{"/d", {"a"}}},  // ends at the first 0 byte
        {1542, "/d\xC3|a"s, InstanceMessage{"/d" + fffd, {"a"}}},
        {1544, "/d\0a"s, std::nullopt},
        {0, "", std::nullopt},
    };
    // Printing the kind and the data identifies the failing case, since the data may hold 0 bytes.
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(decode_instance_data(c.kind, c.data), c.message) << c.kind << " " << ::testing::PrintToString(c.data);
    }
}

TEST(InstanceMessage, WritesInvalidTextsAsReplacementCharacters) {
    // The byte \xFF and the cut lead byte \xC3 each become one U+FFFD.
    const InstanceMessage message{"/d\xFF", {"a\xC3"}};
    EXPECT_EQ(encode_instance_data(message), "/d\xEF\xBF\xBD\0a\xEF\xBF\xBD"s);
}

TEST(InstanceMessage, FrameCarriesKindAndLength) {
    const InstanceMessage message{"/d", {"/usr/bin/ruvo"}};
    const std::string frame = encode_instance_frame(message);
    // The data is "/d", a 0 byte and "/usr/bin/ruvo", so 2 + 1 + 13 = 16 bytes.
    ASSERT_EQ(frame.size(), kInstanceFrameHeader + 16);
    const auto header = decode_instance_frame_header(frame);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->kind, 1543u);
    EXPECT_EQ(header->data_length, 16u);
    EXPECT_EQ(decode_instance_data(header->kind, frame.substr(kInstanceFrameHeader)), message);

    // Seven bytes are one short of a header.
    EXPECT_FALSE(decode_instance_frame_header(frame.substr(0, 7)));
    // The kind bytes 07 06 00 00 give 1543; the length bytes 01 00 10 00 give 1048577, one past 1
    // << 20.
    EXPECT_FALSE(decode_instance_frame_header("\x07\x06\0\0\x01\0\x10\0"s));  // announces more than the limit
}

TEST(InstanceMessage, EndpointIsNamedAfterTheIdentifier) {
    EXPECT_EQ(instance_endpoint_name(), "app.ruvo.desktop-sim");
}

}  // namespace
}  // namespace ruvo
