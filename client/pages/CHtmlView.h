#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client/app/PageWindow.h"
#include "client/pages/CPageScript.h"
#include "platform/BrowserControl.h"

class CLocalSettings;
class Cwynp2pApp;
class Cwynp2pDoc;
class IMainWindow;

// The kinds of page view; each has its template and its title setting.
enum class PageKind { Home, Search, Transfers, Shared, Preferences, Help };

// The common life of a page view: an HTML template from the program folder
// shown in a browser control, commands that the page sends by navigating to
// a command address, and calls of the page's script functions.
//
// The view listens to its browser from construction to destruction; the
// browser must outlive it. The windowed half calls OnInitialUpdate once the
// view's window exists and OnDestroy when the window goes. A view registers
// itself with the engine host at its first update (slot or search list) and
// never stays registered past its destruction.
//
// Derived views override OnCommand for their own commands and the
// PageWindow entries for their engine events; OnInitialUpdate and OnDestroy
// overrides call the base first.
class CHtmlView : public PageWindow, public platform::BrowserEvents {
  public:
    CHtmlView(Cwynp2pDoc& doc, platform::BrowserControl& browser, PageKind kind);
    ~CHtmlView() override;
    CHtmlView(const CHtmlView&) = delete;
    CHtmlView& operator=(const CHtmlView&) = delete;

    PageKind Kind() const { return m_Kind; }
    const std::string& TitleText() const { return m_TitleText; }
    Cwynp2pDoc& Document() const { return m_Doc; }
    platform::BrowserControl& Browser() const { return m_Browser; }
    const CPageScript& PageScript() const { return m_PageScript; }

    // The template file of a kind of page, e.g. "home.html".
    static const char* TemplateFile(PageKind kind);

    // Window text := title; registers with the host; navigates to the
    // page's template.
    virtual void OnInitialUpdate();
    // Stops the view's timers, unregisters from the host (the home page stays
    // registered) and releases the page script.
    virtual void OnDestroy();

    // Pages with commands (every kind but help) cancel command navigations
    // and run the command; they take the script of each loaded document.
    void OnBeforeNavigate(const std::string& url, bool& cancel) override;
    void OnDocumentComplete() override;

  protected:
    // Decodes and splits a command address (after its first four
    // characters), runs page-switching commands and hands the rest to
    // OnCommand. Nothing runs without a main window or without a token.
    void HandleCommandAddress(std::string_view address);
    // The page's own commands; tokens[0] is the command name.
    virtual void OnCommand(const std::vector<std::string>& tokens);

    // A window timer that OnDestroy stops.
    void StartTimer(uint32_t id, uint32_t milliseconds);
    void StopTimer(uint32_t id);

    // Calls a page script function; quiet on failure.
    bool CallPage(const std::string& function, const std::vector<std::string>& args,
                  std::string* result = nullptr) const;
    // "SetData" with one item, target + "|SEPERATOR|" + value.
    void Reply(std::string_view target, int32_t value) const;
    void Reply(std::string_view target, std::string_view value) const;

    Cwynp2pApp* App() const;
    // Null when there is no main window.
    IMainWindow* MainWindow() const;
    // The main window exists and is active: timers refresh only then.
    bool MainWindowActive() const;
    CLocalSettings& Settings() const;

  private:
    void Register();
    void Unregister();

    Cwynp2pDoc& m_Doc;
    platform::BrowserControl& m_Browser;
    PageKind m_Kind;
    std::string m_TitleText;
    CPageScript m_PageScript;
    std::set<uint32_t> m_Timers;
    bool m_Registered = false;
};
