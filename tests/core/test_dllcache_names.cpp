/*
 * Checks that MessageCacheEntryName reduces a remote module path to a bare file name: slashes and
 * backslashes both separate parts, earlier parts are dropped whatever they hold, and an unusable
 * last part gives an empty name instead of a repaired one.
 */
#include "MessageFileCache.h"

#include <gtest/gtest.h>

using namespace svl;

namespace {

TEST(DllCacheNames, OnlyTheLastPartOfARemotePathNamesTheCopy)
{
    const std::pair<const char*, const char*> cases[] = {
        {"\\\\srv1\\C$\\Windows\\system32\\x.dll", "x.dll"},
        {"\\\\srv1\\C$\\dir/sub/evil.dll", "evil.dll"},
        {"\\\\srv1\\C$\\..\\..\\etc\\passwd", "passwd"},
        {"\\\\srv1\\share\\a..b.dll", "a..b.dll"},
        // Refused: nothing, a dot step, a drive-relative name or control characters.
        {"\\\\srv1\\C$\\dir\\", ""},
        {"\\\\srv1\\C$\\dir\\..", ""},
        {"\\\\srv1\\C$\\dir/.", ""},
        {"\\\\srv1\\C$\\x\nname.dll", ""},
        {"\\\\srv1\\C$\\C:evil.dll", ""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(MessageCacheEntryName(path), QString(name)) << path;
}

} // namespace
