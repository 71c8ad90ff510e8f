/*
 * Tests HandleLinkMessage, which takes a parsed LinkRecord and either starts a download through
 * the engine's dispatch object and then shows the transfers page, or does nothing.
 * RecordingDownloads captures each Invoke as an id, a kind and the arguments. Handle turns those
 * captured calls into log lines after the transfers callback has logged, so each case compares one
 * list. In the cases shown, only records that keep a SHA-1 reach the engine.
 */
#include "client/frame/LinkHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/frame/LinkParser.h"
#include "platform/automation/Variant.h"

namespace {

using platform::DispId;
using platform::InvokeKind;
using platform::Variant;

constexpr char kAbc[] = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";

// The engine's download object, reduced to a log of the calls it receives.
class RecordingDownloads : public platform::Dispatch {
  public:
    struct Call {
        DispId id;
        InvokeKind kind;
        std::vector<Variant> args;
    };
    platform::HResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args,
                             Variant* result) override {
        // Every call is recorded and answered with S_OK and a result of 7, whatever the id.
        calls.push_back({id, kind, args});
        if (result) *result = Variant(int32_t{7});
        return platform::S_OK;
    }
    std::vector<Call> calls;
};

class LinkHandlerTest : public ::testing::Test {
  protected:
    // Parses the link and hands it to the handler as the main window would.
    void Handle(const std::string& link) {
        auto record = std::make_unique<LinkRecord>();
        ParseLink(*record, link);
        // The callback logs at once, but the download calls are logged only after
        // HandleLinkMessage returns. So in these logs transfers comes first whatever the real
        // order was; the first test checks the real order.
        HandleLinkMessage(std::move(record), downloads_, [this] { log_.push_back("transfers"); });
        for (const auto& call : downloads_->calls) {
            std::string line = "download " + std::to_string(call.id);
            for (const Variant& arg : call.args) line += " [" + arg.ToString() + "]";
            log_.push_back(line);
        }
        // Clearing the calls keeps one case's calls out of the next case's log.
        downloads_->calls.clear();
    }

    std::shared_ptr<RecordingDownloads> downloads_ = std::make_shared<RecordingDownloads>();
    std::vector<std::string> log_;
};

TEST_F(LinkHandlerTest, Sha1LinkStartsTheDownloadThenShowsTransfers) {
    auto record = std::make_unique<LinkRecord>();
    ASSERT_TRUE(
        ParseLink(*record, std::string("magnet:?xt=urn:sha1:") + kAbc + "&dn=Some+File.mp3"));
    size_t callsWhenShown = 0;
    HandleLinkMessage(std::move(record), downloads_,
                      [&] { callsWhenShown = downloads_->calls.size(); });
    ASSERT_EQ(downloads_->calls.size(), 1u);
    // callsWhenShown counts the calls made before the transfers callback ran, so 1 means the
    // download was started first.
    EXPECT_EQ(callsWhenShown, 1u) << "the download starts before the transfers page is shown";
    const auto& call = downloads_->calls[0];
    EXPECT_EQ(call.id, 37);
    EXPECT_EQ(call.kind, InvokeKind::Method);
    // The decoded name comes first, then two zeros, then the SHA-1 in upper-case Base32.
    const std::vector<Variant> expected = {Variant("Some File.mp3"), Variant(int32_t{0}),
                                           Variant(int32_t{0}), Variant(kAbc)};
    EXPECT_EQ(call.args, expected);
}

TEST_F(LinkHandlerTest, WhatEachLinkDoes) {
    const std::string lower = "vgmt4nsha2awvor6evyxqugcnsonbwe5";
    // A lower-case hash is sent in upper case, and a link without dn sends n/a as the name. A kt
    // keyword placed before xt becomes the name. Placed after xt, it leaves the record with no
    // SHA-1, as the parser tests show, so that link starts nothing.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {std::string("magnet:?xt=urn:sha1:") + lower + "&dn=Some+File.mp3",
         {"transfers", std::string("download 37 [Some File.mp3] [0] [0] [") + kAbc + "]"}},
        {std::string("magnet:?xt=urn:sha1:") + kAbc,
         {"transfers", std::string("download 37 [n/a] [0] [0] [") + kAbc + "]"}},
        {std::string("magnet:?kt=word&xt=urn:sha1:") + kAbc,
         {"transfers", std::string("download 37 [word] [0] [0] [") + kAbc + "]"}},
        {std::string("gnutella:urn:sha1:") + kAbc + "/name:song.mp3",
         {"transfers", std::string("download 37 [song.mp3] [0] [0] [") + kAbc + "]"}},
        // Recognised, but nothing acts on them.
        {std::string("magnet:?xt=urn:sha1:") + kAbc + "&kt=word", {}},
        {"magnet:?dn=Some+File", {}},
        {"magnet:?xt=urn:md5:900150983cd24fb0d6963f7d28e17f72", {}},
        {"magnet:?xs=http://1.2.3.4/a&dn=a", {}},
        {"gnutella://1.2.3.4:6346/", {}},
        {"gnet:host:10.0.0.5:6346", {}},
        {"gnet:browse:10.0.0.5", {}},
        {"http://web.example/a.zip", {}},
    };
    for (const auto& [link, expected] : cases) {
        log_.clear();
        Handle(link);
        EXPECT_EQ(log_, expected) << link;
    }
}

TEST_F(LinkHandlerTest, NoRecordDoesNothing) {
    bool shown = false;
    // A null record neither calls the engine nor shows the transfers page.
    HandleLinkMessage(nullptr, downloads_, [&] { shown = true; });
    EXPECT_FALSE(shown);
    EXPECT_TRUE(downloads_->calls.empty());
}

}  // namespace
