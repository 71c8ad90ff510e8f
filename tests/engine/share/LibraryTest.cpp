/*
 * Tests Library, which shares the files of chosen folders. It scans them in the background, hashes
 * each file, keeps the hashes in a file across restarts, counts searches and uploads, and answers
 * queries. The fixture runs an io_context on its own thread and records share events in a
 * RecordingSink. Tests call WaitIdle before reading the file list and PumpUntil before reading
 * events. Restart closes and reopens everything on the same hash file.
 */
#include "engine/share/Library.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <fstream>
#include <set>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/core/Engine.h"
#include "platform/automation/ConnectionPointContainer.h"

using namespace engine;
using namespace std::chrono_literals;
using engine_test::PumpUntil;
using engine_test::RecordingSink;
namespace fs = std::filesystem;

namespace {

// A library on its own threads, as the engine runs it.
class LibraryTest : public engine_test::EngineTest {
  protected:
    LibraryTest() { Open(); }
    ~LibraryTest() override { Close(); }

    void Open() {
        io_ = std::make_unique<asio::io_context>();
        // The work guard keeps run() from returning while the io_context has no work yet.
        work_.emplace(asio::make_work_guard(*io_));
        thread_ = std::thread([this] { io_->run(); });
        events_ = std::make_unique<EventChannel>(*io_, Engine::kShareEvents);
        // Every open uses the same hash file, which Close saves, so a Restart begins from the
        // remembered hashes.
        library_ = std::make_unique<Library>(*io_, *events_, DataFile("GnuHashes.net"));
        // Speed 100 means no pause between chunks.
        library_->SetHashSpeed(100);
        uint32_t cookie = 0;
        // The cookie is not kept, and nothing in Close unadvises the sink.
        events_->Points().Advise(Engine::kShareEvents, &sink_, cookie);
    }
    // As the engine shuts down: hashing, then the threads, then the save;
    // the io_context goes with the library, as it does in the engine.
    void Close() {
        library_->Stop();
        work_.reset();
        io_->stop();
        thread_.join();
        library_->SaveHashes();
        library_.reset();
        events_.reset();
        io_.reset();
    }
    void Restart() {
        Close();
        Open();
    }
    // Fails the test if scanning and hashing are not done within 60 s.
    void Idle() { ASSERT_TRUE(library_->WaitIdle(60s)); }

    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int32_t id : library_->FileIds()) names.push_back(library_->FindFile(id)->name);
        return names;
    }
    // On a missing name the test is marked failed and a default File is returned, so the test can
    // go on.
    Library::File FileNamed(const std::string& name) {
        for (int32_t id : library_->FileIds())
            if (library_->FindFile(id)->name == name) return *library_->FindFile(id);
        ADD_FAILURE() << "no shared file " << name;
        return {};
    }

    fs::path Music() const { return machine_.Scratch() / "Music"; }

    std::unique_ptr<asio::io_context> io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread thread_;
    RecordingSink sink_;
    std::unique_ptr<EventChannel> events_;
    std::unique_ptr<Library> library_;
};

}  // namespace

TEST_F(LibraryTest, ScansInTheBackgroundHashesEveryFileAndTellsTheSink) {
    MakeFile(Music() / "a.mp3", 1000, 1);
    MakeFile(Music() / "b.mp3", 3 * Hasher::kChunkSize + 7, 2);
    MakeFile(Music() / "Live" / "c.mp3", 10, 3);
    // Neither this hidden file nor the dangling link below is shared.
    MakeFile(Music() / ".hidden", 10, 4);
    fs::create_symlink("nowhere", Music() / "dangling.mp3");

    library_->SetFolders({Music().string()}, true);
    Idle();
    // Without recursion Live/c.mp3 is left out; b.mp3 spans three whole chunks plus seven bytes.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    for (const char* name : {"a.mp3", "b.mp3"}) {
        Library::File file = FileNamed(name);
        EXPECT_EQ(file.sha1, Sha1sumBase32(Music() / name)) << name;
        EXPECT_EQ(file.path, (Music() / name).string());
        EXPECT_EQ(file.size, fs::file_size(Music() / name));
    }
    // The reload and update events arrive asynchronously, so the test pumps until both have come.
    EXPECT_TRUE(PumpUntil([&] {
        return !sink_.Of(Library::kOnReload).empty() && !sink_.Of(Library::kOnUpdate).empty();
    }));

    // With subfolders: the old files keep their ids, the new one joins.
    int32_t idOfA = FileNamed("a.mp3").id;
    size_t reloads = sink_.Of(Library::kOnReload).size();
    // The ", Recursive" suffix on a folder entry turns recursion on.
    library_->SetFolders({Music().string() + ", Recursive"}, true);
    Idle();
    // The file found through recursion comes first in the id list, while a.mp3 and b.mp3 keep
    // their places and ids.
    EXPECT_EQ(Names(), (std::vector<std::string>{"c.mp3", "a.mp3", "b.mp3"}));
    EXPECT_EQ(FileNamed("a.mp3").id, idOfA);
    std::vector<Library::Folder> folders = library_->Folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].recursive);
    // The count includes files in subfolders: 3.
    EXPECT_EQ(library_->FolderFileCount(folders[0].id), 3);
    EXPECT_TRUE(PumpUntil([&] { return sink_.Of(Library::kOnReload).size() > reloads; }));
}

TEST_F(LibraryTest, FolderEntriesHandedBackBareKeepTheirRecursion) {
    fs::path other = machine_.Scratch() / "Other";
    MakeFile(Music() / "Live" / "c.mp3", 10);
    MakeFile(other / "d.txt", 10);
    library_->SetFolders({Music().string() + ", Recursive"}, true);
    // What the client sends when another folder is added: the new one first, the old one bare.
    library_->SetFolders({other.string(), Music().string()}, true);
    Idle();
    // Because the second argument is true, the bare Music entry keeps the recursion set earlier;
    // the new folder Other starts without recursion.
    std::vector<Library::Folder> folders = library_->Folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].path, other.string());
    EXPECT_FALSE(folders[0].recursive);
    EXPECT_EQ(folders[1].path, Music().string());
    EXPECT_TRUE(folders[1].recursive);
    EXPECT_EQ(library_->FolderFileCount(folders[1].id), 1);
    // d.txt is shared too, so file type plays no part in choosing the files.
    EXPECT_EQ(library_->FolderFileCount(folders[0].id), 1);
    // Loading a configuration takes entries exactly as written.
    library_->SetFolders({Music().string()}, false);
    // With false, the bare entry turns recursion off.
    EXPECT_FALSE(library_->Folders()[0].recursive);
}

TEST_F(LibraryTest, AChangedFileIsHashedAgainAndAnUnreadableOneLeavesTheList) {
    MakeFile(Music() / "a.mp3", 1000, 1);
    MakeFile(Music() / "b.mp3", 1000, 2);
    library_->SetFolders({Music().string()}, true);
    Idle();
    EXPECT_EQ(library_->FilesHashed(), 2u);
    int32_t idOfA = FileNamed("a.mp3").id;

    // a.mp3 gets a new size and new content, b.mp3 is removed, and c.mp3 will be a link that
    // cannot be read.
    MakeFile(Music() / "a.mp3", 2000, 5);
    fs::remove(Music() / "b.mp3");
    // Reading this process's own memory at offset 0 fails, even for root.
    fs::create_symlink("/proc/self/mem", Music() / "c.mp3");
    library_->Rescan();
    Idle();
    // Only a.mp3 is left: b.mp3 is gone and the unreadable c.mp3 is not listed.
    EXPECT_EQ(Names(), std::vector<std::string>{"a.mp3"});
    EXPECT_EQ(FileNamed("a.mp3").id, idOfA);
    EXPECT_EQ(FileNamed("a.mp3").sha1, Sha1sumBase32(Music() / "a.mp3"));
    // Worked: the 2 first hashes plus a.mp3 again make 3; the unreadable attempt is not counted.
    EXPECT_EQ(library_->FilesHashed(), 3u);

    // The unreadable file is not tried again until it changes.
    library_->Rescan();
    Idle();
    EXPECT_EQ(Names(), std::vector<std::string>{"a.mp3"});
}

TEST_F(LibraryTest, HashesAreRememberedAcrossARestartSoNothingIsHashedTwice) {
    MakeFile(Music() / "a.mp3", 1000, 1);
    MakeFile(Music() / "b.mp3", 5000, 2);
    library_->SetFolders({Music().string()}, true);
    Idle();
    EXPECT_EQ(library_->FilesHashed(), 2u);

    Restart();
    library_->SetFolders({Music().string()}, true);
    Idle();
    // After the restart the remembered hashes match each file's size and time, so nothing is
    // hashed and b.mp3 still has the right hash.
    EXPECT_EQ(library_->FilesHashed(), 0u);
    EXPECT_EQ(FileNamed("b.mp3").sha1, Sha1sumBase32(Music() / "b.mp3"));

    // A file changed while the engine was not running is hashed again.
    Restart();
    MakeFile(Music() / "b.mp3", 6000, 3);
    library_->SetFolders({Music().string()}, true);
    Idle();
    // Only b.mp3 changed in size and content, so only it is hashed: 1.
    EXPECT_EQ(library_->FilesHashed(), 1u);
    EXPECT_EQ(FileNamed("b.mp3").sha1, Sha1sumBase32(Music() / "b.mp3"));
}

TEST_F(LibraryTest, CountersReachTheFileAndTheSink) {
    MakeFile(Music() / "a.mp3", 10);
    library_->SetFolders({Music().string()}, true);
    Idle();
    int32_t id = FileNamed("a.mp3").id;
    // Two search matches and one upload on the same file; the sink's latest update then names this
    // file.
    library_->CountSearchMatch(id);
    library_->CountSearchMatch(id);
    library_->CountUpload(id);
    EXPECT_EQ(library_->FindFile(id)->searched, 2u);
    EXPECT_EQ(library_->FindFile(id)->uploaded, 1u);
    // The file is also found by its base32 hash.
    EXPECT_TRUE(library_->FindBySha1(Sha1sumBase32(Music() / "a.mp3")));
    EXPECT_TRUE(PumpUntil([&] {
        auto updates = sink_.Of(Library::kOnUpdate);
        return !updates.empty() && updates.back().args.at(0).ToInt32() == id;
    }));
}

TEST_F(LibraryTest, QueriesAreAnsweredFromTheFilesSharedNow) {
    MakeFile(Music() / "Jazz Live.mp3", 1000, 1);
    MakeFile(Music() / "jazz band.ogg", 2000, 2);
    MakeFile(Music() / "rock.mp3", 3000, 3);
    library_->SetFolders({Music().string()}, true);
    Idle();
    // Reduces the found files to a set of names, so the order of Match results plays no part.
    auto names = [](const std::vector<Library::File>& files) {
        std::set<std::string> found;
        for (const Library::File& file : files) found.insert(file.name);
        return found;
    };
    using Names = std::set<std::string>;
    const std::string rock = FileNamed("rock.mp3").sha1;
    // Words match anywhere in the name, whatever the letter case; a limit of 0 gives every match.
    EXPECT_EQ(names(library_->Match({"jazz"}, "", false, 0)),
              (Names{"Jazz Live.mp3", "jazz band.ogg"}));
    // A limit of 1 caps the two jazz matches at one.
    EXPECT_EQ(library_->Match({"jazz"}, "", false, 1).size(), 1u);
    // Every word must match, and the extension counts as part of the name.
    EXPECT_EQ(names(library_->Match({"jazz", "mp3"}, "", false, 0)), Names{"Jazz Live.mp3"});
    // With no words, a hash alone finds the file that has it.
    EXPECT_EQ(names(library_->Match({}, rock, false, 0)), Names{"rock.mp3"});
    // With the third argument true, every file is returned.
    EXPECT_EQ(library_->Match({}, "", true, 0).size(), 3u);
    // With the predicate only the 2000-byte file passes, and the limit of 1 still returns it.
    EXPECT_EQ(names(library_->Match({"jazz"}, "", false, 1,
                                    [](const Library::File& f) { return f.size > 1500; })),
              Names{"jazz band.ogg"});
    // Totals are the file count and the byte sum: 1000 + 2000 + 3000 = 6000.
    EXPECT_EQ(library_->Totals(), (std::pair<size_t, uint64_t>{3, 6000}));

    // A file that went and one that cannot be read are no longer found.
    fs::remove(Music() / "jazz band.ogg");
    fs::create_symlink("/proc/self/mem", Music() / "jazz mem.mp3");
    library_->Rescan();
    Idle();
    EXPECT_EQ(names(library_->Match({"jazz"}, "", false, 0)), Names{"Jazz Live.mp3"});
    // 1000 + 3000 = 4000 over the two files left; the unreadable link is not counted.
    EXPECT_EQ(library_->Totals(), (std::pair<size_t, uint64_t>{2, 4000}));
}
