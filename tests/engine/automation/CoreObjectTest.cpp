/*
 * Drives the engine's automation contract as the client does, calling members only by dispatch id
 * through DispatchDriver. Client creates the core by its programmatic id and takes eight more
 * objects from it, and LoadFiles and SaveFiles replay the client's file calls on the engine's Data
 * folder. The tests check that every member answers with the expected kind of value and that
 * events reach sinks advised on five of the objects. They also check that settings, lists, folders
 * and hashes survive a save and reload, that damaged files fall back to defaults and are kept
 * aside, that download and search states follow the calls, and that the core survives repeated
 * creation.
 */
#include "engine/automation/CoreObject.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "platform/automation/ConnectionPointContainer.h"
#include "platform/automation/DispatchDriver.h"
#include "platform/automation/ObjectCreation.h"

using namespace platform;
using engine_test::PumpUntil;
using engine_test::RecordingSink;
namespace fs = std::filesystem;

namespace {

const std::string kSha1 = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5";

// The engine as the client holds it: the core, created by its programmatic
// id through the registry, and the eight objects it hands out.
struct Client {
    DispatchDriver core, prefs, network, cache, meta, share, search, download, upload;

    static Client Create() {
        Client c;
        DispatchPtr object;
        EXPECT_EQ(CreateObject("GnucCOM.Core", object), S_OK);
        c.core.Attach(object);
        // The eight objects come from core methods 9, 5, 6, 23, 7, 10, 11 and 12; the first test
        // checks that each of these returns an object.
        c.prefs.Attach(c.core.Call<DispatchPtr>(9));
        c.network.Attach(c.core.Call<DispatchPtr>(5));
        c.cache.Attach(c.core.Call<DispatchPtr>(6));
        c.meta.Attach(c.core.Call<DispatchPtr>(23));
        c.share.Attach(c.core.Call<DispatchPtr>(7));
        c.search.Attach(c.core.Call<DispatchPtr>(10));
        c.download.Attach(c.core.Call<DispatchPtr>(11));
        c.upload.Attach(c.core.Call<DispatchPtr>(12));
        return c;
    }
    // In the client's order: upload first, the core last.
    void Release() {
        for (DispatchDriver* d :
             {&upload, &download, &search, &share, &meta, &cache, &network, &prefs, &core})
            d->Release();
    }
};

class CoreObjectTest : public engine_test::EngineTest {
  protected:
    CoreObjectTest() {
        EXPECT_EQ(RegisterServer(KORVANA_ENGINE_MODULE), S_OK);
        // The meta object loads schema files from the engine folder, so a copy must be in place
        // before LoadFiles.
        fs::copy(SchemasFolder(), EngineFolder() / "Schemas");
    }
    // The client's start-up and shut-down file calls, with its path texts.
    void LoadFiles(Client& c) {
        std::string folder = c.core.Get<std::string>(2);
        c.meta.Call(1, folder + "\\Schemas");
        c.prefs.Call(1, folder + "Data\\GnuConfig.ini");
        c.prefs.Call(3, folder + "Data\\GnuBlocked.net");
        c.cache.Call(1, folder + "Data\\GnuCache.net");
        c.cache.Call(3, folder + "Data\\WebCache.net");
    }
    void SaveFiles(Client& c) {
        std::string folder = c.core.Get<std::string>(2);
        c.prefs.Call(2, folder + "Data\\GnuConfig.ini");
        c.prefs.Call(4, folder + "Data\\GnuBlocked.net");
        c.cache.Call(5, folder + "Data\\GnuCache.net");
    }
    // The count must match before any hash is read, so a scan that has found only some files
    // reports false. A file whose hash is not ready yet gives an empty text for index 0.
    static bool AllHashed(Client& c, size_t files) {
        std::vector<int32_t> ids = c.share.Call<std::vector<int32_t>>(1);
        if (ids.size() != files) return false;
        for (int32_t id : ids)
            if (c.share.Call<std::string>(12, id, 0).empty()) return false;
        return true;
    }
};

enum class Shape { None, Int, UInt, Bool, Float, Date, Text, Object, Ints, Texts };

// Reduces a result to its kind, so a row can state what it expects without a value; any type not
// listed maps to None, the same as Empty.
Shape ShapeOf(const Variant& v) {
    switch (v.Type()) {
        case VarType::Empty:
            return Shape::None;
        case VarType::Int32:
            return Shape::Int;
        case VarType::UInt32:
            return Shape::UInt;
        case VarType::Bool:
            return Shape::Bool;
        case VarType::Float:
            return Shape::Float;
        case VarType::Date:
            return Shape::Date;
        case VarType::String:
            return Shape::Text;
        case VarType::Dispatch:
            return Shape::Object;
        case VarType::Array:
            // Arrays are told apart only by element type: Int32 elements give Ints, any other
            // element type gives Texts.
            return v.ToArray().ElementType() == SafeArray::Element::Int32 ? Shape::Ints
                                                                          : Shape::Texts;
        default:
            return Shape::None;
    }
}

}  // namespace

TEST_F(CoreObjectTest, EveryMemberOfTheContractAnswersWithItsTypes) {
    Client c = Client::Create();
    ASSERT_TRUE(c.core);
    EXPECT_EQ(c.core.Call<std::string>(18), "1.0.0.0");
    EXPECT_EQ(c.core.Get<std::string>(2), EngineFolderText());
    LoadFiles(c);
    fs::create_directories(machine_.Scratch() / "Shared");

    Variant hosts(std::vector<std::string>{"1.2.3.4:6346"});
    Variant folders(
        std::vector<std::string>{(machine_.Scratch() / "Shared").string() + ", Recursive"});
    Variant filters(std::vector<std::string>{"genre:rock"});
    // hosts, folders and filters are passed by reference as arrays; a and b are filled by network
    // method 30 and checked after the loop.
    Variant a, b;
    std::string path = EngineFolderText() + "Data\\Walk.file";
    // The rows check only each result's kind, so the same id of 1 serves for a node, search,
    // result, file, folder, download and upload alike.
    const int32_t node = 1, sid = 1, rid = 1, file = 1, folder = 1, dl = 1, up = 1;
    auto M = InvokeKind::Method;
    auto G = InvokeKind::PropertyGet;
    auto P = InvokeKind::PropertyPut;
    struct Row {
        DispatchDriver* object;
        DispId id;
        InvokeKind kind;
        std::vector<Variant> args;
        Shape result;
    };
    // Rows run in list order, so later rows can rely on earlier ones; e.g. the download rows with
    // dl come after method 37 has added a download.
    std::vector<Row> rows = {
        {&c.core, 18, M, {}, Shape::Text},          {&c.core, 16, P, {"Korvana"}, Shape::None},
        {&c.core, 17, P, {"1.0.0.0"}, Shape::None}, {&c.core, 22, P, {"WYN"}, Shape::None},
        {&c.core, 2, G, {}, Shape::Text},           {&c.core, 24, M, {1}, Shape::None},
        {&c.core, 8, M, {}, Shape::Bool},           {&c.core, 26, M, {2}, Shape::Bool},
        {&c.core, 25, M, {1}, Shape::None},
    };
    for (DispId id : {9, 5, 6, 23, 7, 10, 11, 12})
        rows.push_back({&c.core, id, M, {}, Shape::Object});
    for (DispId id : {1, 2, 3, 4}) rows.push_back({&c.prefs, id, M, {path}, Shape::None});
    // Each property is put, then read back, and the read must have the kind named here; e.g. 6,
    // set from inet_addr, reads back as UInt.
    struct Property {
        DispId id;
        Variant value;
        Shape shape;
    } properties[] = {{6, Variant(inet_addr("1.2.3.4")), Shape::UInt},
                      {8, 6346, Shape::Int},
                      {17, true, Shape::Bool},
                      {19, 30, Shape::Int},
                      {26, false, Shape::Bool},
                      {28, 3, Shape::Int},
                      {29, -1, Shape::Int},
                      {30, 32, Shape::Int},
                      {33, "/tmp/in", Shape::Text},
                      {34, true, Shape::Bool},
                      {35, true, Shape::Bool},
                      {41, false, Shape::Bool},
                      {42, 64, Shape::Int},
                      {43, false, Shape::Bool},
                      {45, 10, Shape::Int},
                      {46, 6, Shape::Int},
                      {47, true, Shape::Bool},
                      {48, 1.5f, Shape::Float},
                      {49, 0.0f, Shape::Float},
                      {50, 0.0f, Shape::Float},
                      {51, 0.0f, Shape::Float},
                      {62, "/tmp/partial", Shape::Text}};
    for (const Property& p : properties) {
        // A put passes no result slot, so its result stays Empty and the expected kind is None.
        rows.push_back({&c.prefs, p.id, P, {p.value}, Shape::None});
        rows.push_back({&c.prefs, p.id, G, {}, p.shape});
    }
    // Methods 55, 57, 59 and 61 take a list by reference, and 54, 56, 58 and 60 return lists; the
    // restart test pairs them one to one.
    for (DispId id : {55, 57, 59, 61})
        rows.push_back({&c.prefs, id, M, {Variant::Ref(&hosts)}, Shape::None});
    for (DispId id : {54, 56, 58, 60}) rows.push_back({&c.prefs, id, M, {}, Shape::Texts});
    std::vector<Row> more = {
        {&c.network, 13, M, {"10.0.0.1", 6346}, Shape::None},
        {&c.network, 1, M, {}, Shape::Ints},
        {&c.network, 38, M, {}, Shape::Ints},
        {&c.network, 3, M, {}, Shape::Int},
        {&c.network, 2, M, {node}, Shape::Int},
        {&c.network, 4, M, {node}, Shape::Int},
        {&c.network, 5, M, {node}, Shape::UInt},
        {&c.network, 6, M, {node}, Shape::Int},
        {&c.network, 9, M, {node}, Shape::Int},
        {&c.network, 10, M, {node}, Shape::Int},
        {&c.network, 17, M, {node}, Shape::Date},
        {&c.network, 30, M, {node, Variant::Ref(&a), Variant::Ref(&b)}, Shape::None},
        {&c.network, 41, M, {node}, Shape::Text},
        {&c.network, 43, M, {node}, Shape::Text},
        {&c.network, 46, M, {1}, Shape::Int},
        {&c.network, 47, M, {true, 1}, Shape::None},
        {&c.network, 14, M, {node}, Shape::None},
        {&c.cache, 1, M, {path}, Shape::None},
        {&c.cache, 5, M, {path}, Shape::None},
        {&c.cache, 3, M, {path}, Shape::None},
        {&c.cache, 8, M, {}, Shape::Int},
        {&c.cache, 9, M, {}, Shape::Int},
        {&c.cache, 14, M, {"5.6.7.8:6346", false}, Shape::None},
        {&c.cache, 16, M, {"gnutella"}, Shape::None},
        {&c.meta, 2, M, {}, Shape::Ints},
        {&c.meta, 3, M, {1}, Shape::Text},
        {&c.meta, 4, M, {1}, Shape::Ints},
        {&c.meta, 5, M, {1, 1}, Shape::Text},
        {&c.meta, 1, M, {EngineFolderText() + "\\Schemas"}, Shape::None},
        {&c.share, 20, M, {Variant::Ref(&folders)}, Shape::None},
        {&c.share, 1, M, {}, Shape::Ints},
        {&c.share, 3, M, {file}, Shape::Text},
        {&c.share, 4, M, {file}, Shape::Text},
        {&c.share, 5, M, {file}, Shape::Int},
        {&c.share, 6, M, {file}, Shape::Int},
        {&c.share, 7, M, {file}, Shape::Int},
        {&c.share, 12, M, {file, 0}, Shape::Text},
        {&c.share, 16, M, {}, Shape::Ints},
        {&c.share, 17, M, {folder}, Shape::Text},
        {&c.share, 18, M, {folder}, Shape::Bool},
        {&c.share, 19, M, {folder}, Shape::Int},
        {&c.share, 27, P, {100}, Shape::None},
        {&c.share, 27, G, {}, Shape::Int},
        {&c.search, 28, M, {"rock", 1, Variant::Ref(&filters)}, Shape::Int},
        {&c.search, 10, M, {sid, rid}, Shape::Text},
        {&c.search, 11, M, {sid, rid}, Shape::Int},
        {&c.search, 12, M, {sid, rid}, Shape::Int},
        {&c.search, 13, M, {sid, rid}, Shape::Int},
        {&c.search, 14, M, {sid, rid, 0}, Shape::Text},
        {&c.search, 16, M, {sid, rid}, Shape::Int},
        {&c.search, 17, M, {sid, rid}, Shape::Ints},
        {&c.search, 26, M, {sid, rid, 1}, Shape::Texts},
        {&c.search, 35, M, {sid}, Shape::Int},
        {&c.search, 2, M, {sid}, Shape::None},
        {&c.download, 37, M, {"Song.mp3", 0, 0, kSha1}, Shape::Int},
        {&c.download, 1, M, {}, Shape::Ints},
        {&c.download, 2, M, {dl}, Shape::Int},
        {&c.download, 4, M, {dl}, Shape::Text},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    for (DispId id : {5, 6, 7, 10, 11, 13, 14, 15})
        rows.push_back({&c.download, id, M, {dl}, Shape::Int});
    for (DispId id : {8, 9}) rows.push_back({&c.download, id, M, {dl}, Shape::Bool});
    rows.push_back({&c.download, 12, M, {dl}, Shape::Text});
    // 19 runs last among these because, as the state test shows, it removes the download that the
    // calls before it still act on.
    for (DispId id : {17, 18, 20, 21, 19}) rows.push_back({&c.download, id, M, {dl}, Shape::None});
    rows.push_back({&c.download, 16, M, {}, Shape::None});
    rows.push_back({&c.upload, 8, M, {}, Shape::Ints});
    for (DispId id : {1, 4, 6, 7, 17}) rows.push_back({&c.upload, id, M, {up}, Shape::Int});
    for (DispId id : {2, 11}) rows.push_back({&c.upload, id, M, {up}, Shape::Text});
    rows.push_back({&c.upload, 3, M, {up}, Shape::Date});

    for (Row& row : rows) {
        Variant result;
        HResult hr = row.object->Invoke(row.id, row.kind, row.args,
                                        row.kind == InvokeKind::PropertyPut ? nullptr : &result);
        // Each failure names the id, since the same ids recur across the objects.
        EXPECT_EQ(hr, S_OK) << "id " << row.id;
        EXPECT_EQ(ShapeOf(result), row.result) << "id " << row.id;
    }
    // Network method 30 writes both by-reference arguments as 32-bit integers.
    EXPECT_EQ(a.Type(), VarType::Int32);
    EXPECT_EQ(b.Type(), VarType::Int32);
    // A wrong argument count or an unknown id is refused, not guessed at.
    std::vector<Variant> none;
    EXPECT_EQ(c.network.Invoke(2, M, none, nullptr), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(c.network.Invoke(999, M, none, nullptr), DISP_E_MEMBERNOTFOUND);
    c.Release();
}

TEST_F(CoreObjectTest, TheFiveEventInterfacesReachSinksOnTheUiThread) {
    Client c = Client::Create();
    // Pairs each object with the event interface it fires, a sink that records calls, and the
    // cookie the advise returns for the later unadvise.
    struct Attachment {
        DispatchDriver* object;
        const char* iid;
        RecordingSink sink;
        uint32_t cookie = 0;
    } attachments[] = {{&c.network, "{7468213E-010E-4EC6-A17D-642E909BA7EC}", {}},
                       {&c.share, "{284477E4-A7CB-4055-9E1B-0EA7CBA28945}", {}},
                       {&c.search, "{E2032EC2-A9AC-4ED7-9BDB-EBECACF076F2}", {}},
                       {&c.download, "{0BE385A3-85A5-4722-B677-68DAE891FF21}", {}},
                       {&c.upload, "{CB971AC0-6408-40DA-A540-92F9F256F51F}", {}}};
    for (Attachment& at : attachments)
        ASSERT_EQ(ConnectionAdvise(at.object->Object(), *Guid::Parse(at.iid), &at.sink, at.cookie),
                  S_OK);
    uint32_t cookie = 0;
    // The network object refuses the share object's event interface with CONNECT_E_NOCONNECTION.
    EXPECT_EQ(ConnectionAdvise(c.network.Object(), *Guid::Parse(attachments[1].iid),
                               &attachments[0].sink, cookie),
              CONNECT_E_NOCONNECTION);

    MakeFile(machine_.Scratch() / "Shared" / "a.txt", 100);
    // The calls from here on are what should make the five objects fire the events awaited below.
    c.network.Call(13, "10.0.0.1", 6346);
    Variant folders(std::vector<std::string>{(machine_.Scratch() / "Shared").string()});
    c.share.Call(20, ByRef(folders));
    Variant filters(std::vector<std::string>{});
    int32_t sid = c.search.Call<int32_t>(28, "rock", 0, ByRef(filters));
    int32_t dl = c.download.Call<int32_t>(37, "Song.mp3", 0, 0, kSha1);
    c.download.Call(18, dl);

    // PumpUntil keeps the event loop turning, which is how events queued for the UI thread reach
    // the sinks; the wait ends once every listed sink has recorded what is asked for.
    ASSERT_TRUE(PumpUntil([&] {
        return !attachments[0].sink.Of(1).empty() && !attachments[1].sink.Of(2).empty() &&
               !attachments[1].sink.Of(1).empty() && !attachments[2].sink.Of(5).empty() &&
               !attachments[3].sink.Of(1).empty();
    }));
    // The search event carries the search id first and the download event the download id, tying
    // each event to the call that caused it.
    EXPECT_EQ(attachments[2].sink.Of(5).at(0).args.at(0).ToInt32(), sid);
    EXPECT_EQ(attachments[3].sink.Of(1).back().args.at(0).ToInt32(), dl);
    EXPECT_TRUE(attachments[4].sink.events.empty());  // no peers, no uploads
    // Each sink is unadvised with the cookie its own advise returned.
    for (Attachment& at : attachments)
        EXPECT_EQ(ConnectionUnadvise(at.object->Object(), *Guid::Parse(at.iid), at.cookie), S_OK);
    c.Release();
}

TEST_F(CoreObjectTest, ARestartFindsPreferencesListsFoldersAndHashesAsTheyWere) {
    fs::path shared = machine_.Scratch() / "Shared";
    // Two files, one in a subfolder, so only a recursive share finds both; the second is 5 bytes
    // over 2 MiB.
    MakeFile(shared / "a.mp3", 3000, 1);
    MakeFile(shared / "Sub" / "b.pdf", 2 * 1024 * 1024 + 5, 2);
    {
        Client c = Client::Create();
        LoadFiles(c);
        c.prefs.Put(8, 7001);
        c.prefs.Put(17, false);
        c.prefs.Put(49, 12.5f);
        c.prefs.Put(33, (machine_.Scratch() / "In").string());
        Variant hosts(std::vector<std::string>{"1.2.3.4:6346"});
        Variant filters(std::vector<std::string>{"9.9.9.9:deny"});
        Variant words(std::vector<std::string>{"spam"});
        Variant blocked(std::vector<std::string>{"10.0.0.1-10.0.0.9:spammers:"});
        c.prefs.Call(55, ByRef(hosts));
        c.prefs.Call(57, ByRef(filters));
        c.prefs.Call(59, ByRef(words));
        c.prefs.Call(61, ByRef(blocked));
        c.cache.Call(14, "5.6.7.8:6346", false);
        c.share.Put(27, 100);
        Variant folders(std::vector<std::string>{shared.string() + ", Recursive"});
        c.share.Call(20, ByRef(folders));
        // Waits until both files are listed with hashes before anything is saved.
        ASSERT_TRUE(PumpUntil([&] { return AllHashed(c, 2); }));
        // Method 100 reads 2 here, one for each file hashed in this session; after the restart it
        // reads 0.
        EXPECT_EQ(c.share.Call<int32_t>(100), 2);
        SaveFiles(c);
        c.Release();
    }
    Client c = Client::Create();
    LoadFiles(c);
    EXPECT_EQ(c.prefs.Get<int32_t>(8), 7001);
    EXPECT_FALSE(c.prefs.Get<bool>(17));
    EXPECT_EQ(c.prefs.Get<float>(49), 12.5f);
    EXPECT_EQ(c.prefs.Get<std::string>(33), (machine_.Scratch() / "In").string());
    EXPECT_EQ(c.prefs.Call<std::vector<std::string>>(54), std::vector<std::string>{"1.2.3.4:6346"});
    EXPECT_EQ(c.prefs.Call<std::vector<std::string>>(56), std::vector<std::string>{"9.9.9.9:deny"});
    EXPECT_EQ(c.prefs.Call<std::vector<std::string>>(58), std::vector<std::string>{"spam"});
    EXPECT_EQ(c.prefs.Call<std::vector<std::string>>(60),
              std::vector<std::string>{"10.0.0.1-10.0.0.9:spammers:"});
    // The one host added through cache method 14 is back after the reload.
    EXPECT_EQ(c.cache.Call<int32_t>(8), 1);
    EXPECT_EQ(c.share.Get<int32_t>(27), 100);
    std::vector<int32_t> folderIds = c.share.Call<std::vector<int32_t>>(16);
    ASSERT_EQ(folderIds.size(), 1u);
    EXPECT_EQ(c.share.Call<std::string>(17, folderIds[0]), shared.string());
    EXPECT_TRUE(c.share.Call<bool>(18, folderIds[0]));
    // Hashes are awaited again after loading, then each one is compared with a fresh SHA-1 of the
    // file at the path share method 3 gives.
    ASSERT_TRUE(PumpUntil([&] { return AllHashed(c, 2); }));
    for (int32_t id : c.share.Call<std::vector<int32_t>>(1))
        EXPECT_EQ(c.share.Call<std::string>(12, id, 0),
                  Sha1sumBase32(c.share.Call<std::string>(3, id)));
    // The folder counts both files, the one in Sub included.
    EXPECT_EQ(c.share.Call<int32_t>(19, folderIds[0]), 2);
    EXPECT_EQ(c.share.Call<int32_t>(100), 0);  // nothing hashed twice
    c.Release();
}

TEST_F(CoreObjectTest, DamagedEngineFilesGiveDefaultsAndAreKeptAside) {
    // A config with control bytes, a cache with a bad line after a good one, and a blocked list
    // and a web cache list the engine cannot read.
    testing_support::WriteFile(DataFile("GnuConfig.ini"),
                               "[Connect]\nForcedPort=7001\n\x01\x02garbage\n");
    testing_support::WriteFile(DataFile("GnuCache.net"), "gnutella 1.2.3.4:6346 100\nrubbish\n");
    testing_support::WriteFile(DataFile("GnuBlocked.net"), "not a range\n");
    testing_support::WriteFile(DataFile("WebCache.net"), "gopher://old\n");
    Client c = Client::Create();
    LoadFiles(c);
    // The port reads the default 6346, not the 7001 the damaged file names, so a damaged config is
    // not read in part.
    EXPECT_EQ(c.prefs.Get<int32_t>(8), 6346);
    // The cache also comes back empty despite its one good line.
    EXPECT_EQ(c.cache.Call<int32_t>(8), 0);
    EXPECT_TRUE(c.prefs.Call<std::vector<std::string>>(60).empty());
    for (const char* name : {"GnuConfig.ini", "GnuCache.net", "GnuBlocked.net", "WebCache.net"}) {
        EXPECT_FALSE(fs::exists(DataFile(name))) << name;
        bool aside = false;
        // rfind at position 0 is a prefix test; e.g. a file named GnuCache.net.bad-x counts as the
        // copy kept aside.
        for (const auto& entry : fs::directory_iterator(DataFile("")))
            aside = aside ||
                    entry.path().filename().string().rfind(std::string(name) + ".bad-", 0) == 0;
        EXPECT_TRUE(aside) << name;
    }
    // Saving writes fresh files; the damaged copies stay.
    SaveFiles(c);
    // GnuConfig.ini is written again by SaveFiles.
    EXPECT_TRUE(fs::exists(DataFile("GnuConfig.ini")));
    c.Release();
}

TEST_F(CoreObjectTest, DownloadsAndSearchesKeepTheirStatesThroughTheInterface) {
    Client c = Client::Create();
    // The hash is given in lower case, and the download is still created with a positive id.
    int32_t dl =
        c.download.Call<int32_t>(37, "Some File.mp3", 0, 0, "vgmt4nsha2awvor6evyxqugcnsonbwe5");
    ASSERT_GT(dl, 0);
    EXPECT_EQ(c.download.Call<std::vector<int32_t>>(1), std::vector<int32_t>{dl});
    // Method 2 reads 1 for a new download; below, after method 18 it reads 8, with "Paused" from
    // method 12, and after method 17 it is back to 1.
    EXPECT_EQ(c.download.Call<int32_t>(2, dl), 1);
    EXPECT_EQ(c.download.Call<std::string>(4, dl), "Some File.mp3");
    EXPECT_EQ(c.download.Call<int32_t>(7, dl), 0);
    c.download.Call(21, dl);
    EXPECT_TRUE(c.download.Call<bool>(8, dl));
    c.download.Call(18, dl);
    EXPECT_EQ(c.download.Call<int32_t>(2, dl), 8);
    EXPECT_EQ(c.download.Call<std::string>(12, dl), "Paused");
    c.download.Call(17, dl);
    EXPECT_EQ(c.download.Call<int32_t>(2, dl), 1);
    // Method 16 takes no id and leaves this download listed; method 19 then removes it, and its
    // state reads 0 afterwards.
    c.download.Call(16);
    EXPECT_EQ(c.download.Call<std::vector<int32_t>>(1).size(), 1u);
    c.download.Call(19, dl);
    EXPECT_TRUE(c.download.Call<std::vector<int32_t>>(1).empty());
    EXPECT_EQ(c.download.Call<int32_t>(2, dl), 0);

    Variant filters;  // the client may pass no filter array at all
    // The same empty, untyped variant serves both searches by reference.
    int32_t first = c.search.Call<int32_t>(28, "rock", 0, ByRef(filters));
    int32_t second = c.search.Call<int32_t>(28, "jazz", 1, ByRef(filters));
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(c.search.Call<int32_t>(35, first), 0);
    EXPECT_EQ(c.search.Call<int32_t>(16, first, 1), 0);  // no such result: no download
    c.search.Call(2, -1);
    c.search.Call(2, first);

    // Connecting is reported per network; nodes asked for are known, not connected.
    c.core.Call(24, 2);
    // After core method 24 with 2, method 8 is true and method 26 answers per network: false for
    // 1, true for 2.
    EXPECT_TRUE(c.core.Call<bool>(8));
    EXPECT_FALSE(c.core.Call<bool>(26, 1));
    EXPECT_TRUE(c.core.Call<bool>(26, 2));
    c.network.Call(13, "127.0.0.1", 6346);
    std::vector<int32_t> nodes = c.network.Call<std::vector<int32_t>>(38);
    ASSERT_EQ(nodes.size(), 1u);
    // The node added by address is listed by method 38, but its status from method 2 is not 2.
    EXPECT_NE(c.network.Call<int32_t>(2, nodes[0]), 2);
    // inet_addr gives network byte order, the form in which method 5 is expected to return the
    // address.
    EXPECT_EQ(c.network.Call<uint32_t>(5, nodes[0]), inet_addr("127.0.0.1"));
    EXPECT_FALSE(c.network.Call<std::string>(43, nodes[0]).empty());
    EXPECT_EQ(c.network.Call<int32_t>(46, 2), 0);
    c.core.Call(25, 2);
    // After core method 25 with 2, method 8 reads false again.
    EXPECT_FALSE(c.core.Call<bool>(8));

    // An object the client still holds answers after the core is gone.
    DispatchDriver download = c.download;
    c.Release();
    EXPECT_TRUE(download.Call<std::vector<int32_t>>(1).empty());
    // LastError at S_OK shows the call itself succeeded, not that a failed call fell back to an
    // empty list.
    EXPECT_EQ(download.LastError(), S_OK);
}

TEST_F(CoreObjectTest, CreatingAndReleasingTheCoreRepeatedlyIsClean) {
    // Three rounds, so anything left behind by one release would show up in the next creation.
    for (int i = 0; i < 3; ++i) {
        Client c = Client::Create();
        ASSERT_TRUE(c.core);
        Variant folders(std::vector<std::string>{machine_.Scratch().string()});
        c.share.Call(20, ByRef(folders));
        c.core.Call(24, 1);
        c.Release();
    }
}
