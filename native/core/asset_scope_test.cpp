#include "core/asset_scope.h"

#include <gtest/gtest.h>

namespace ruvo {
namespace {

TEST(AssetScope, ServesOnlyWhatWasAllowed) {
    AssetScope scope;
    EXPECT_FALSE(scope.allows("/home/ana/v.mp4"));  // starts empty
    scope.allow_file("/home/ana/v.mp4");
    scope.allow_folder_entries("/media/clips/");

    const std::pair<const char*, bool> cases[] = {
        {"/home/ana/v.mp4", true},
        {"/home/ana/./v.mp4", true},
        {"/home/ana/x/../v.mp4", true},
        {"/home/ana/w.mp4", false},
        {"/home/ana", false},
        {"/media/clips/a.webm", true},       // an entry directly inside the dropped folder
        {"/media/clips/sub/a.webm", false},  // but not deeper
        {"/media/clips/../secret", false},
        {"/media/clips", false},
        {"/media/clips/", false},
        {"home/ana/v.mp4", false},  // relative paths never
    };
    for (const auto& [path, allowed] : cases) EXPECT_EQ(scope.allows(path), allowed) << path;
}

}  // namespace
}  // namespace ruvo
