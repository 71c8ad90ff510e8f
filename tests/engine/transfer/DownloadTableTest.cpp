/*
 * Tests DownloadTable on its own, without transfers. Downloads are added by SHA-1, by name and
 * size, or with a list of sources, and their status follows a state table as Pause, Start, Remove,
 * ClearCompleted and FindMoreSources are called. The fixture wires the table to an EventChannel on
 * an io_context that the test drives itself, and it subscribes a RecordingSink to the download
 * events, so events arrive only after RunAndDeliver. Force writes a status directly through
 * Update, and SafeFileName is checked separately as a static function.
 */
#include "engine/transfer/DownloadTable.h"

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "EngineTestSupport.h"
#include "engine/core/Engine.h"

using namespace engine;
using engine_test::RecordingSink;

namespace {

const std::string kSha1 = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";

class DownloadTableTest : public ::testing::Test {
  protected:
    DownloadTableTest() {
        // Leftover posted work is drained before the sink subscribes. cookie_ receives the handle
        // that the destructor needs in order to unsubscribe.
        engine_test::DrainPostedWork();
        events_.Points().Advise(Engine::kDownloadEvents, &sink_, cookie_);
    }
    ~DownloadTableTest() override {
        // Unsubscribing before draining keeps leftover events away from a sink that is about to be
        // destroyed.
        events_.Points().Unadvise(Engine::kDownloadEvents, cookie_);
        engine_test::DrainPostedWork();
    }
    // Find is dereferenced unchecked, so this is only for ids known to exist.
    int32_t Status(int32_t id) { return downloads_.Find(id)->status; }
    // Puts a download into a status as the transfers would.
    void Force(int32_t id, int32_t status) {
        downloads_.Update(id, [&](DownloadTable::Download& d) { d.status = status; });
    }

    // The declaration order sets the construction order: events_ needs io_, and downloads_ needs
    // events_.
    asio::io_context io_;
    EventChannel events_{io_, Engine::kDownloadEvents};
    DownloadTable downloads_{events_};
    RecordingSink sink_;
    uint32_t cookie_ = 0;
};

}  // namespace

TEST_F(DownloadTableTest, ALinkDownloadWaitsForHostsUntilSourcesExist) {
    // The hash is passed in lower case, and the checks below expect it stored in upper case, with
    // the size of 0 kept as given.
    int32_t id = downloads_.AddBySha1("Song.mp3", 0, "vgmt4nsha2awvor6evyxqugcnsonbwe5");
    ASSERT_NE(id, 0);
    EXPECT_EQ(Status(id), kDownloadWaitingForHosts);
    EXPECT_EQ(downloads_.Find(id)->sha1, kSha1);
    EXPECT_EQ(downloads_.Find(id)->size, 0u);
    // The same file again is the same download.
    EXPECT_EQ(downloads_.AddBySha1("Other name.mp3", 100, kSha1), id);
    // Text that is not a valid hash is refused with id 0.
    EXPECT_EQ(downloads_.AddBySha1("bad.mp3", 0, "not a hash"), 0);
    // The two identical sources collapse into one, and gaining a source moves the download from
    // waiting for hosts to pending.
    downloads_.AddSources(id, {{0x04030201, 6346, false}, {0x04030201, 6346, false}});
    EXPECT_EQ(Status(id), kDownloadPending);
    EXPECT_EQ(downloads_.Find(id)->sources.size(), 1u);

    // Events wait on io_ until it runs and the UI queue is pumped. The first argument of the last
    // event is the download's id.
    engine_test::RunAndDeliver(io_);
    ASSERT_FALSE(sink_.events.empty());
    EXPECT_EQ(sink_.events.back().args.at(0).ToInt32(), id);
}

TEST_F(DownloadTableTest, PauseStartRemoveAndClearFollowTheStateTable) {
    // Each case adds a fresh download with or without one source, brings it to status from,
    // applies action, and expects status to with the given reason.
    struct Case {
        int32_t from;
        bool sources;
        // A pointer to a DownloadTable member that takes an id, called below as
        // (downloads_.*c.action)(id).
        void (DownloadTable::*action)(int32_t);
        int32_t to;
        const char* reason;
    } cases[] = {
        {kDownloadWaitingForHosts, false, &DownloadTable::Pause, kDownloadStopped, "Paused"},
        {kDownloadPending, true, &DownloadTable::Pause, kDownloadStopped, "Paused"},
        {kDownloadReceiving, true, &DownloadTable::Pause, kDownloadStopped, "Paused"},
        {kDownloadWaitingToRetry, true, &DownloadTable::Pause, kDownloadStopped, "Paused"},
        {kDownloadRemotelyQueued, true, &DownloadTable::Pause, kDownloadStopped, "Paused"},
        {kDownloadCompleted, true, &DownloadTable::Pause, kDownloadCompleted, ""},
        {kDownloadStopped, false, &DownloadTable::Start, kDownloadWaitingForHosts, ""},
        {kDownloadStopped, true, &DownloadTable::Start, kDownloadPending, ""},
        {kDownloadReceiving, true, &DownloadTable::Start, kDownloadReceiving, ""},
        {kDownloadCompleted, true, &DownloadTable::Start, kDownloadCompleted, ""},
    };
    for (const Case& c : cases) {
        std::vector<DownloadTable::Source> sources;
        if (c.sources) sources.push_back({0x04030201, 6346, false});
        int32_t id = downloads_.Add("file.bin", 10, "", sources);
        // Stopped is reached through a real Pause, and every other starting status is written by
        // Force.
        if (c.from == kDownloadStopped)
            downloads_.Pause(id);
        else
            Force(id, c.from);
        (downloads_.*c.action)(id);
        // The starting status is printed so that a failing case can be identified.
        EXPECT_EQ(Status(id), c.to) << c.from;
        EXPECT_EQ(downloads_.Find(id)->reason, c.reason) << c.from;
        // Each round removes its download, and afterwards Find must return nothing for that id.
        downloads_.Remove(id);
        EXPECT_FALSE(downloads_.Find(id));
    }

    // Of two downloads without sources, only the one forced to completed is dropped by
    // ClearCompleted.
    int32_t done = downloads_.Add("done.bin", 10, "", {});
    int32_t running = downloads_.Add("running.bin", 10, "", {});
    Force(done, kDownloadCompleted);
    downloads_.ClearCompleted();
    EXPECT_EQ(downloads_.Ids(), std::vector<int32_t>{running});
    // FindMoreSources sets searching, and Pause must clear it again.
    downloads_.FindMoreSources(running);
    EXPECT_TRUE(downloads_.Find(running)->searching);
    downloads_.Pause(running);
    EXPECT_FALSE(downloads_.Find(running)->searching);
}

TEST_F(DownloadTableTest, ResultsWithoutASha1MergeByNameAndSizeAndHitsFillInWhatAltsLacked) {
    // The local name has its separator replaced, as SafeFileName does below, while remoteName
    // keeps the text the host gave.
    int32_t id = downloads_.Add("../Song.mp3", 100, "", {{0x04030201, 6346, false}});
    EXPECT_EQ(downloads_.Find(id)->name, ".._Song.mp3");
    EXPECT_EQ(downloads_.Find(id)->remoteName, "../Song.mp3");  // asked for as the host named it
    // Without a hash, a download is matched by name and size. An equal pair returns the existing
    // id, while a different size or a given hash makes a new download.
    EXPECT_EQ(downloads_.Add("../Song.mp3", 100, "", {}), id);
    EXPECT_NE(downloads_.Add("../Song.mp3", 101, "", {}), id);
    EXPECT_NE(downloads_.Add("../Song.mp3", 100, kSha1, {}), id);

    // A hit about a known host brings its servent id and index; an alternate location does not undo
    // that.
    DownloadTable::Source hit{0x04030201, 6346, true, {1, 2, 3}, 7};
    // The hit and the alternate location name the same address and port, so they merge into one
    // source. The hit's firewalled flag, servent id and index survive the plain entry that
    // follows.
    downloads_.AddSources(id, {hit, {0x04030201, 6346, false}});
    std::vector<DownloadTable::Source> sources = downloads_.Find(id)->sources;
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_TRUE(sources[0].firewalled);
    EXPECT_EQ(sources[0].index, 7u);
    EXPECT_EQ(sources[0].servent, hit.servent);
}

TEST(DownloadTableNames, NamesBecomePlainFileNames) {
    struct Case {
        const char* name;
        const char* safe;
    } cases[] = {
        {"Song.mp3", "Song.mp3"}, {"../../etc/passwd", ".._.._etc_passwd"},
        {"a\\b", "a_b"},          {"..", "download"},
        {"  ", "download"},       {"tab\tname", "tab_name"},
    };
    // Separators and tabs become underscores, and dots are kept. A name of only ".." or only
    // blanks falls back to "download".
    for (const Case& c : cases) EXPECT_EQ(DownloadTable::SafeFileName(c.name), c.safe) << c.name;
}
