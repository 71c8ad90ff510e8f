/*
 * Runs the shared life of a page view over its document and browser control. The constructor picks
 * the title and hooks browser events. OnInitialUpdate registers with the document and navigates to
 * the template. Command navigations are cancelled, decoded and routed either to page switches or
 * to OnCommand. OnDocumentComplete hands the loaded document's script to m_PageScript for CallPage
 * and Reply. OnDestroy and the destructor undo timers, registration and the script, with
 * m_Registered keeping Register and Unregister idempotent.
 */
#include "client/pages/CHtmlView.h"

#include <algorithm>

#include "client/app/CLocalSettings.h"
#include "client/app/Cwynp2pApp.h"
#include "client/app/Cwynp2pDoc.h"
#include "client/app/IMainWindow.h"
#include "client/pages/PageCommand.h"
#include "platform/Paths.h"

namespace {

struct KindInfo {
    const char* templateFile;
    std::string GuiSettings::*title;
    PageSlot slot;  // unused for search pages
};

const KindInfo& Info(PageKind kind) {
    static const KindInfo kInfo[] = {
        {"home.html", &GuiSettings::HomeTooltip, PageSlot::Home},
        {"search.html", &GuiSettings::SearchTooltip, PageSlot::Home},
        {"transfers.html", &GuiSettings::TransferTooltip, PageSlot::Transfers},
        {"shared.html", &GuiSettings::SharedTooltip, PageSlot::Shared},
        {"preferences.html", &GuiSettings::PreferenceTooltip, PageSlot::Preferences},
        {"help.html", &GuiSettings::HelpTooltip, PageSlot::Help},
    };
    // Indexed by the enum's value, so the rows must follow PageKind's order: Home, Search,
    // Transfers, Shared, Preferences, Help.
    return kInfo[static_cast<size_t>(kind)];
}

}  // namespace

CHtmlView::CHtmlView(Cwynp2pDoc& doc, platform::BrowserControl& browser, PageKind kind)
    : m_Doc(doc), m_Browser(browser), m_Kind(kind) {
    const GuiSettings defaults;
    // Without an app the title comes from default-constructed settings. That object lives only for
    // this body, which is enough since the next line copies the title into m_TitleText.
    const GuiSettings& settings = doc.App() ? doc.App()->Settings() : defaults;
    m_TitleText = settings.*Info(kind).title;
    m_Browser.SetEvents(this);
}

CHtmlView::~CHtmlView() {
    m_Browser.SetEvents(nullptr);
    // Whatever happened to OnDestroy, the host must not keep a pointer to a
    // view that is gone: an engine event would reach freed memory.
    // This covers the home page too, which OnDestroy leaves registered.
    Unregister();
}

const char* CHtmlView::TemplateFile(PageKind kind) {
    return Info(kind).templateFile;
}

void CHtmlView::OnInitialUpdate() {
    m_Browser.SetWindowText(m_TitleText);
    Register();
    const std::string programFolder = App() ? App()->ProgramFolder() : std::string();
    m_Browser.Navigate(platform::FileUrl(
        platform::ToHostPath(programFolder + "Gui\\Templates\\" + TemplateFile(m_Kind))));
}

void CHtmlView::OnDestroy() {
    // Iterates a copy because StopTimer erases from m_Timers, which would invalidate the loop's
    // iterator.
    for (uint32_t id : std::set<uint32_t>(m_Timers)) StopTimer(id);
    // The home page is never closed while the client runs; its slot stays.
    if (m_Kind != PageKind::Home) Unregister();
    m_PageScript.Release();
}

void CHtmlView::Register() {
    if (m_Registered) return;
    m_Registered = true;
    // Search views can be many, so they go in a list. Every other kind is set into its kind's
    // single slot.
    if (m_Kind == PageKind::Search)
        m_Doc.SearchPages().push_back(this);
    else
        m_Doc.SetPageWindow(Info(m_Kind).slot, this);
}

void CHtmlView::Unregister() {
    if (!m_Registered) return;
    m_Registered = false;
    // The slot is cleared only while it still holds this view, so a newer view of the same kind
    // that has taken the slot keeps it.
    if (m_Kind == PageKind::Search) {
        std::erase(m_Doc.SearchPages(), static_cast<PageWindow*>(this));
    } else if (m_Doc.GetPageWindow(Info(m_Kind).slot) == this) {
        m_Doc.SetPageWindow(Info(m_Kind).slot, nullptr);
    }
}

void CHtmlView::OnBeforeNavigate(const std::string& url, bool& cancel) {
    if (m_Kind == PageKind::Help) return;  // a plain web page: links just work
    std::string address;
    // Addresses that are not commands navigate normally. Only intercepted ones are cancelled and
    // run.
    if (!InterceptCommand(url, address)) return;
    cancel = true;
    HandleCommandAddress(address);
}

void CHtmlView::OnDocumentComplete() {
    if (m_Kind == PageKind::Help) return;
    m_PageScript.SetScript(m_Browser.ScriptObject());
}

void CHtmlView::HandleCommandAddress(std::string_view address) {
    const std::vector<std::string> tokens = SplitCommand(DecodeCommandAddress(address));
    IMainWindow* mainWindow = MainWindow();
    if (!mainWindow || tokens.empty()) return;
    // A nonzero result means the first token names a page switch, which the main window handles
    // instead of this view.
    if (const uint32_t command = PageSwitchCommand(tokens[0])) {
        mainWindow->OnPageCommand(command);
        return;
    }
    OnCommand(tokens);
}

void CHtmlView::OnCommand(const std::vector<std::string>&) {}

void CHtmlView::StartTimer(uint32_t id, uint32_t milliseconds) {
    m_Timers.insert(id);
    m_Browser.SetTimer(id, milliseconds);
}

void CHtmlView::StopTimer(uint32_t id) {
    m_Timers.erase(id);
    m_Browser.KillTimer(id);
}

bool CHtmlView::CallPage(const std::string& function, const std::vector<std::string>& args,
                         std::string* result) const {
    return m_PageScript.Call(function, args, result);
}

void CHtmlView::Reply(std::string_view target, int32_t value) const {
    CallPage("SetData", {ReplyItem(target, value)});
}

void CHtmlView::Reply(std::string_view target, std::string_view value) const {
    CallPage("SetData", {ReplyItem(target, value)});
}

Cwynp2pApp* CHtmlView::App() const {
    return m_Doc.App();
}

IMainWindow* CHtmlView::MainWindow() const {
    return App() ? App()->MainWindow() : nullptr;
}

bool CHtmlView::MainWindowActive() const {
    IMainWindow* mainWindow = MainWindow();
    return mainWindow && mainWindow->IsActive();
}

CLocalSettings& CHtmlView::Settings() const {
    return *m_Doc.LocalSettings();
}
