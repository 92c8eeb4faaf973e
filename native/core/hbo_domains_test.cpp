#include "core/hbo_domains.h"

#include <gtest/gtest.h>

namespace ruvo {
namespace {

TEST(StreamingAddresses, OpenTakesHttpsOnTheServiceAndTheFilterAlsoAbout) {
    struct Case {
        const char* url;
        bool opens;
        bool navigates;
    };
    const Case cases[] = {
        {"https://max.com/", true, true},
        {"https://play.max.com/video/watch/x", true, true},
        {"https://a.b.c.play.hbomax.com/", true, true},  // any depth
        {"https://artist.api.cdn.max.com/i.jpg", true, true},
        {"https://wbd.com/", true, true},
        {"HTTPS://PLAY.MAX.COM/Video", true, true},  // scheme and host compared lower-cased
        {"https://play.max.com:8443/", true, true},
        {"https://evilmax.com/", false, false},  // ends with the text, not with "." + domain
        {"https://max.com.evil.example/", false, false},
        {"https://max.co/", false, false},
        {"http://play.max.com/", false, false},
        {"wss://play.max.com/", false, false},
        {"about:blank", false, true},
        {"about:srcdoc", false, true},
        {"data:text/html,<p>x", false, false},
        {"blob:https://play.max.com/0b3f", false, false},
        {"file:///etc/passwd", false, false},
        {"ruvo-app://localhost/index.html", false, false},
        {"https://pl\xD0\xB0y.max.com/", true, true},  // an IDN label under the domain: still its subdomain
        {"https://m\xD0\xB0x.com/", false, false},     // a look-alike with a Cyrillic letter
        {"https://xn--mx-jtb.com/", false, false},     // the same in its ASCII form
        {"https:///nohost", false, false},
        {"play.max.com", false, false},
        {"", false, false},
        // Hosts that the engine could read otherwise than GLib: it takes a backslash for "/" and
        // drops tabs and line breaks. User info goes with them.
        {"https://evil.example\\@play.max.com/", false, false},
        {"https://evil.example\\.play.max.com/", false, false},
        {"https://play.max.com\\/", false, false},
        {"https://pl\tay.max.com/", false, false},
        {"https://play.max.com\n/", false, false},
        {"https://user:pw@play.max.com/", false, false},
        {"https://evil.example%40@play.max.com/", false, false},
        {"https://@play.max.com/", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hbo_open_address(c.url).has_value(), c.opens) << c.url;
        EXPECT_EQ(hbo_navigation_allowed(c.url), c.navigates) << c.url;
    }
}

TEST(StreamingAddresses, OpenNavigatesToTheNormalisedAddress) {
    EXPECT_EQ(hbo_open_address("HTTPS://play.max.com/video?x=1#t"), "https://play.max.com/video?x=1#t");
}

TEST(StreamingAddresses, HostRuleIsExactAfterTheDot) {
    EXPECT_TRUE(is_hbo_host("max.com"));
    EXPECT_TRUE(is_hbo_host("x.max.com"));
    EXPECT_FALSE(is_hbo_host(".max.com.x"));
    EXPECT_FALSE(is_hbo_host("xmax.com"));
    EXPECT_FALSE(is_hbo_host("MAX.COM"));  // callers pass the parser's lower-case host
    EXPECT_FALSE(is_hbo_host(""));
}

}  // namespace
}  // namespace ruvo
