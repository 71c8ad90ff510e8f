/*
 * Tests SubmitLink, which parses a link and posts the record to a main window. That window is
 * either passed in directly or taken from the Cwynp2pApp object. SubmitLink returns true for a
 * recognised link that has a window to post to, even when the post itself is refused.
 * ParseLinkRecord gives a record for a recognised link and null otherwise.
 */
#include "client/frame/LinkSubmit.h"

#include <gtest/gtest.h>

#include <string>

#include "client/app/Cwynp2pApp.h"
#include "client/support/FakeMainWindow.h"

namespace {

constexpr char kSha1Link[] = "magnet:?xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5&dn=abc";

TEST(LinkSubmitTest, RecognisedLinksArePostedToTheApplicationsMainWindow) {
    testing_support::FakeMainWindow mainWindow;
    Cwynp2pApp app;
    // This gives the one-argument SubmitLink a main window to find through the app object.
    app.SetMainWindow(&mainWindow);

    EXPECT_TRUE(SubmitLink(kSha1Link));
    EXPECT_TRUE(SubmitLink("gnet:host:10.0.0.5:6346"));
    EXPECT_TRUE(SubmitLink("http://web.example/a.zip"));
    EXPECT_FALSE(SubmitLink("mailto:someone@example.org"));
    EXPECT_FALSE(SubmitLink(""));

    // Only the three recognised links were posted, and in the order they were submitted.
    ASSERT_EQ(mainWindow.postedLinks.size(), 3u);
    EXPECT_EQ(mainWindow.postedLinks[0]->kind, LinkRecord::kContent);
    EXPECT_EQ(mainWindow.postedLinks[0]->name, "abc");
    EXPECT_EQ(mainWindow.postedLinks[1]->kind, LinkRecord::kHost);
    EXPECT_EQ(mainWindow.postedLinks[2]->kind, LinkRecord::kWebLink);
}

TEST(LinkSubmitTest, AFailedPostStillCountsAsRecognised) {
    testing_support::FakeMainWindow mainWindow;
    mainWindow.acceptsPosts = false;
    EXPECT_TRUE(SubmitLink(kSha1Link, &mainWindow));
    EXPECT_TRUE(mainWindow.postedLinks.empty());
}

TEST(LinkSubmitTest, WithoutAMainWindowNothingIsRecognised) {
    EXPECT_FALSE(SubmitLink(kSha1Link, nullptr));
    Cwynp2pApp app;  // no main window yet
    EXPECT_FALSE(SubmitLink(kSha1Link));
}

TEST(LinkSubmitTest, ParseLinkRecordGivesNothingForUnknownLinks) {
    // An ed2k link is not recognised, so no record is built.
    EXPECT_EQ(ParseLinkRecord("ed2k://|file|x|1|abc|/"), nullptr);
    const auto record = ParseLinkRecord("magnet:?dn=Some+File");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, LinkRecord::kNameOnly);
    EXPECT_EQ(record->name, "Some File");
}

}  // namespace
