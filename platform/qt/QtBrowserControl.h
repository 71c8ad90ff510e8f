#pragma once

#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/BrowserControl.h"

class QWebEngineView;

namespace platform {

class QtBrowserPage;
class QtPageScript;

// The browser control on Qt WebEngine: a widget holding a web view, to be
// put wherever a page shows (a child frame's central widget).
//
//   auto* browser = new platform::QtBrowserControl(frame);
//   auto view = std::make_unique<CViewSearch>(doc, *browser);   // listens from here on
//   view->OnInitialUpdate();                                     // title, registration, template
//
// Events, all on the UI thread:
//   - OnBeforeNavigate for every navigation, with the address as the page
//     wrote it (see QtBrowserPage.h); "wyn:" addresses are always refused;
//   - OnDocumentComplete once per load, on its first successful finish (a
//     refused navigation's failed finish is ignored), after the document's
//     functions have been read, so ScriptObject() knows them;
//   - OnTimer, and OnSetFocus / OnKillFocus when the keyboard focus enters or
//     leaves the control.
// SetWindowText sets the widget's window title (windowTitleChanged tells the
// tab bar).
//
// ScriptObject's Invoke calls the page function with the arguments as
// JavaScript values (an array stays an array), asynchronously: the call is
// queued in order and the result is always empty, since the page's answer
// only exists after Invoke has returned. No caller uses it: pages answer by
// sending commands.
class QtBrowserControl : public QWidget, public BrowserControl {
    Q_OBJECT
  public:
    explicit QtBrowserControl(QWidget* parent = nullptr);
    ~QtBrowserControl() override;

    QWebEngineView* View() const { return view_; }

    void SetEvents(BrowserEvents* events) override { events_ = events; }
    void Navigate(const std::string& url) override;
    DispatchPtr ScriptObject() override;
    void SetWindowText(const std::string& text) override;
    void SetTimer(uint32_t id, uint32_t milliseconds) override;
    void KillTimer(uint32_t id) override;

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    void OnLoadFinished(bool ok);
    void OnFocusChanged(QWidget* old, QWidget* now);
    bool Holds(QWidget* widget) const;

    QWebEngineView* view_;
    QtBrowserPage* page_;
    BrowserEvents* events_ = nullptr;
    std::shared_ptr<QtPageScript> script_;
    bool loading_ = false;
    std::map<uint32_t, int> timers_;  // our id → Qt's timer id
};

}  // namespace platform
