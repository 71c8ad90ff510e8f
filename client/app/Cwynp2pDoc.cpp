/*
 * Creates the network engine through the given creator, checks its version, fetches its eight
 * sub-objects and attaches the five event sinks. It then gives the engine the client's identity,
 * loads the engine's files and the client's own preferences from the engine folder, and applies
 * the auto-connect and forced-ultrapeer settings. A failed creation leaves only m_EngineFailed
 * set, and the destructor then does nothing. Teardown saves every file, detaches the sinks, and
 * releases the sub-objects with the core last.
 */
#include "client/app/Cwynp2pDoc.h"

#include <algorithm>

#include "client/app/CAutDownloadSink.h"
#include "client/app/CAutNetworkSink.h"
#include "client/app/CAutSearchSink.h"
#include "client/app/CAutShareSink.h"
#include "client/app/CAutUploadSink.h"
#include "client/app/CLocalSettings.h"
#include "client/app/Cwynp2pApp.h"
#include "platform/Format.h"
#include "platform/MessageBox.h"
#include "platform/automation/ConnectionPointContainer.h"
#include "platform/automation/ObjectCreation.h"

using platform::DispatchDriver;

namespace {

constexpr char kEngineProgId[] = "GnucCOM.Core";
constexpr char kRequiredEngineVersion[] = "1.0.0.0";

// Core operations.
constexpr platform::DispId kCoreFolder = 2, kCoreNetwork = 5, kCoreCache = 6, kCoreShare = 7,
                           kCoreConnecting = 8, kCorePrefs = 9, kCoreSearch = 10,
                           kCoreDownload = 11, kCoreUpload = 12, kCoreClientName = 16,
                           kCoreClientVersion = 17, kCoreVersion = 18, kCoreClientCode = 22,
                           kCoreMeta = 23, kCoreConnect = 24, kCoreNetworkConnecting = 26;
constexpr platform::DispId kNetworkNodeCount = 46, kNetworkForceUltrapeer = 47;
constexpr platform::DispId kPrefsLoad = 1, kPrefsSave = 2, kPrefsLoadBlocked = 3,
                           kPrefsSaveBlocked = 4;
constexpr platform::DispId kCacheLoad = 1, kCacheLoadWebCaches = 3, kCacheSave = 5,
                           kCacheStart = 16;
constexpr platform::DispId kMetaLoadSchemas = 1;

constexpr int32_t kGnutella = 1, kGnutella2 = 2;

int32_t VersionNumber(std::string_view text) {
    std::string digits(text);
    std::erase(digits, '.');
    return platform::ParseDecimalPrefix(digits);
}

void ShowError(const std::string& text) {
    platform::MessageBox(text, "Error", platform::kMbOk | platform::kMbIconError);
}

}  // namespace

Cwynp2pDoc::EngineCreator Cwynp2pDoc::DefaultEngineCreator() {
    return [](const std::string& progId, platform::DispatchPtr& out) {
        return platform::CreateObject(progId, out);
    };
}

bool Cwynp2pDoc::EngineVersionAccepted(std::string_view engineVersion) {
    return VersionNumber(engineVersion) >= VersionNumber(kRequiredEngineVersion);
}

std::string Cwynp2pDoc::ProductVersion() {
#ifdef KORVANA_VERSION
    return KORVANA_VERSION;
#else
    return "9.9.9.9";
#endif
}

// On a failed creation the constructor returns with every engine pointer and m_pLocalSettings
// still null, so none of the steps below has run.
Cwynp2pDoc::Cwynp2pDoc(Cwynp2pApp* app, EngineCreator createEngine) : m_pApp(app) {
    if (!CreateEngine(createEngine)) {
        m_EngineFailed = 1;
        return;
    }
    DispatchDriver core(m_Core), prefs(m_Prefs), network(m_Network), cache(m_Cache), meta(m_Meta);

    // The client's identity is put before any file is loaded. Without an application, the default
    // look name is used.
    m_ClientVersion = ProductVersion();
    core.Put(kCoreClientName, m_pApp ? m_pApp->Settings().Name : GuiSettings().Name);
    core.Put(kCoreClientVersion, m_ClientVersion);
    core.Put(kCoreClientCode, "WYN");

    // The folder comes from the engine itself and prefixes every data file here; the destructor
    // writes back to the same paths.
    m_EngineFolder = core.Get<std::string>(kCoreFolder);
    meta.Call(kMetaLoadSchemas, m_EngineFolder + "\\Schemas");
    prefs.Call(kPrefsLoad, m_EngineFolder + "Data\\GnuConfig.ini");
    prefs.Call(kPrefsLoadBlocked, m_EngineFolder + "Data\\GnuBlocked.net");

    // These preferences must be loaded before the connect decisions below read them.
    m_pLocalSettings = std::make_unique<CLocalSettings>();
    m_pLocalSettings->Load(m_EngineFolder + "Data\\GnuConfigEx.ini");

    cache.Call(kCacheLoad, m_EngineFolder + "Data\\GnuCache.net");
    cache.Call(kCacheLoadWebCaches, m_EngineFolder + "Data\\WebCache.net");

    const CLocalSettings& settings = *m_pLocalSettings;
    // Networks are joined only under AutoConnect, but forcing ultrapeer or hub mode applies even
    // without it.
    if (settings.AutoConnect) {
        if (settings.ConnectGnutella) core.Call(kCoreConnect, kGnutella);
        if (settings.ConnectG2) core.Call(kCoreConnect, kGnutella2);
    }
    if (settings.ForceGnuUltra) network.Call(kNetworkForceUltrapeer, true, kGnutella);
    if (settings.ForceG2Hub) network.Call(kNetworkForceUltrapeer, true, kGnutella2);

    cache.Call(kCacheStart, "gnutella");
    cache.Call(kCacheStart, "gnutella2");
}

// Fails, after telling the user, when the creator is empty, reports failure, yields no object, or
// yields an engine that is too old. m_Core is set only after both checks, so it stays empty on
// failure.
bool Cwynp2pDoc::CreateEngine(const EngineCreator& createEngine) {
    platform::DispatchPtr core;
    if (!createEngine || platform::Failed(createEngine(kEngineProgId, core)) || !core) {
        ShowError("Could not load GnucDNA");
        return false;
    }
    if (!EngineVersionAccepted(DispatchDriver(core).Call<std::string>(kCoreVersion))) {
        ShowError(std::string("GnucDNA ") + kRequiredEngineVersion +
                  " or higher needed, please update");
        return false;
    }
    m_Core = core;

    // Sinks are attached only after every sub-object is held, because each advise needs its source
    // object.
    DispatchDriver driver(core);
    m_Prefs = driver.Call<platform::DispatchPtr>(kCorePrefs);
    m_Network = driver.Call<platform::DispatchPtr>(kCoreNetwork);
    m_Cache = driver.Call<platform::DispatchPtr>(kCoreCache);
    m_Meta = driver.Call<platform::DispatchPtr>(kCoreMeta);
    m_Share = driver.Call<platform::DispatchPtr>(kCoreShare);
    m_Search = driver.Call<platform::DispatchPtr>(kCoreSearch);
    m_Download = driver.Call<platform::DispatchPtr>(kCoreDownload);
    m_Upload = driver.Call<platform::DispatchPtr>(kCoreUpload);

    AttachSinks();
    return true;
}

void Cwynp2pDoc::AttachSinks() {
    // The attachment holds no reference to a sink; the host owns them and
    // detaches each before deleting it.
    m_pNetworkSink = std::make_unique<CAutNetworkSink>(this);
    // Each advise fills its cookie, which DetachSinks hands back to end that same attachment.
    platform::ConnectionAdvise(m_Network, CAutNetworkSink::InterfaceId(), m_pNetworkSink.get(),
                               m_NetworkCookie);
    m_pShareSink = std::make_unique<CAutShareSink>(this);
    platform::ConnectionAdvise(m_Share, CAutShareSink::InterfaceId(), m_pShareSink.get(),
                               m_ShareCookie);
    m_pSearchSink = std::make_unique<CAutSearchSink>(this);
    platform::ConnectionAdvise(m_Search, CAutSearchSink::InterfaceId(), m_pSearchSink.get(),
                               m_SearchCookie);
    m_pDownloadSink = std::make_unique<CAutDownloadSink>(this);
    platform::ConnectionAdvise(m_Download, CAutDownloadSink::InterfaceId(), m_pDownloadSink.get(),
                               m_DownloadCookie);
    m_pUploadSink = std::make_unique<CAutUploadSink>(this);
    platform::ConnectionAdvise(m_Upload, CAutUploadSink::InterfaceId(), m_pUploadSink.get(),
                               m_UploadCookie);
}

// Runs in the reverse of the attach order. Each attachment ends before its sink is deleted, so the
// engine never calls a freed sink.
void Cwynp2pDoc::DetachSinks() {
    platform::ConnectionUnadvise(m_Upload, CAutUploadSink::InterfaceId(), m_UploadCookie);
    m_pUploadSink.reset();
    platform::ConnectionUnadvise(m_Download, CAutDownloadSink::InterfaceId(), m_DownloadCookie);
    m_pDownloadSink.reset();
    platform::ConnectionUnadvise(m_Search, CAutSearchSink::InterfaceId(), m_SearchCookie);
    m_pSearchSink.reset();
    platform::ConnectionUnadvise(m_Share, CAutShareSink::InterfaceId(), m_ShareCookie);
    m_pShareSink.reset();
    platform::ConnectionUnadvise(m_Network, CAutNetworkSink::InterfaceId(), m_NetworkCookie);
    m_pNetworkSink.reset();
}

// When creation failed there is nothing to save or release, and m_pLocalSettings is null.
Cwynp2pDoc::~Cwynp2pDoc() {
    if (m_EngineFailed) return;
    // Our own preferences first, so they are on disk whatever the engine does
    // with its files.
    m_pLocalSettings->Save(m_EngineFolder + "Data\\GnuConfigEx.ini");
    DispatchDriver prefs(m_Prefs), cache(m_Cache);
    prefs.Call(kPrefsSave, m_EngineFolder + "Data\\GnuConfig.ini");
    prefs.Call(kPrefsSaveBlocked, m_EngineFolder + "Data\\GnuBlocked.net");
    cache.Call(kCacheSave, m_EngineFolder + "Data\\GnuCache.net");
    m_pLocalSettings.reset();

    // Sinks are detached while their source objects are still held, since unadvising needs them.
    DetachSinks();

    // Objects are released in the reverse of their acquisition, with the core last.
    for (platform::DispatchPtr* object : {&m_Upload, &m_Download, &m_Search, &m_Share, &m_Meta,
                                          &m_Cache, &m_Network, &m_Prefs, &m_Core})
        object->reset();
    // Only the list is cleared; the page views themselves are not deleted here.
    m_SearchPages.clear();
}

// Example: connecting with 0 Gnutella and 3 Gnutella2 nodes gives 1, connecting with none gives 0,
// and not connecting gives 2 without asking the network. The 64-bit sum keeps two large counts
// from overflowing.
int32_t Cwynp2pDoc::ConnectionStatus() {
    if (!DispatchDriver(m_Core).Call<bool>(kCoreConnecting)) return 2;
    DispatchDriver network(m_Network);
    const int64_t nodes = int64_t{network.Call<int32_t>(kNetworkNodeCount, kGnutella)} +
                          network.Call<int32_t>(kNetworkNodeCount, kGnutella2);
    return nodes != 0 ? 1 : 0;
}

// Applies the same rule to a single network, asked by its own number.
int32_t Cwynp2pDoc::ConnectionStatus(int32_t network) {
    if (!DispatchDriver(m_Core).Call<bool>(kCoreNetworkConnecting, network)) return 2;
    return DispatchDriver(m_Network).Call<int32_t>(kNetworkNodeCount, network) != 0 ? 1 : 0;
}

// PageSlot's five values match the array's five entries, so the cast is a direct index.
PageWindow* Cwynp2pDoc::GetPageWindow(PageSlot slot) const {
    return m_PageWindows[static_cast<size_t>(slot)];
}

void Cwynp2pDoc::SetPageWindow(PageSlot slot, PageWindow* window) {
    m_PageWindows[static_cast<size_t>(slot)] = window;
}
