/*
 * Checks that FileUrl makes a file URL from an absolute path, percent-encoding spaces, %, #, ? and
 * non-ASCII bytes in uppercase hex, and dropping . and .. steps.
 */
#include "platform/BrowserControl.h"

#include <gtest/gtest.h>

TEST(BrowserControlTest, FileUrlsEscapeWhatAnAddressCannotHold) {
    EXPECT_EQ(platform::FileUrl("/opt/korvana/Gui/Templates/home.html"),
              "file:///opt/korvana/Gui/Templates/home.html");
    EXPECT_EQ(platform::FileUrl("/a b/100%#1?/caf\xc3\xa9.html"),
              "file:///a%20b/100%25%231%3F/caf%C3%A9.html");
    EXPECT_EQ(platform::FileUrl("/a/./b/../c.html"), "file:///a/c.html");
}
