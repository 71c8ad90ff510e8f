#include "platform/qt/QtBrowserControl.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <strings.h>

#include <vector>

#include "platform/automation/Variant.h"
#include "platform/qt/QtBrowserPage.h"

namespace platform {

namespace {

// The functions the page itself defines: own properties of the window whose
// value is a function written in script (not one of the browser's own).
// Descriptors are read rather than properties, so no getter runs.
const char kPageFunctions[] = R"JS(
(function () {
  var names = [];
  Object.getOwnPropertyNames(window).forEach(function (name) {
    var descriptor = Object.getOwnPropertyDescriptor(window, name);
    if (!descriptor || typeof descriptor.value !== 'function') return;
    var text = '';
    try { text = Function.prototype.toString.call(descriptor.value); } catch (e) { return; }
    if (!/\{\s*\[native code\]\s*\}\s*$/.test(text)) names.push(name);
  });
  return names;
})()
)JS";

QJsonValue ToJson(const Variant& value) {
    const Variant& v = value.Deref();
    switch (v.Type()) {
        case VarType::Int32:
            return QJsonValue(static_cast<double>(v.ToInt32()));
        case VarType::UInt32:
            return QJsonValue(static_cast<double>(v.ToUInt32()));
        case VarType::Float:
            return QJsonValue(static_cast<double>(v.ToFloat()));
        case VarType::Bool:
            return QJsonValue(v.ToBool());
        case VarType::String:
        case VarType::Date:
            return QJsonValue(QString::fromStdString(v.ToString()));
        case VarType::Array: {
            QJsonArray array;
            const SafeArray elements = v.ToArray();
            for (const Variant& element : elements.Elements()) array.append(ToJson(element));
            return array;
        }
        default:
            return QJsonValue();
    }
}

}  // namespace

// The script object of one loaded document. It stops working once another
// document has loaded (or the control is gone), like the object of a
// document that has been replaced.
class QtPageScript : public Dispatch {
  public:
    QtPageScript(QWebEnginePage* page, std::vector<std::string> functions)
        : page_(page), functions_(std::move(functions)) {}

    void Detach() { page_ = nullptr; }

    HResult GetIDsOfNames(const std::string& name, DispId& id) override {
        // A script's names are case-sensitive; a unique match in another case
        // still finds the function, as names of automation objects do.
        for (size_t i = 0; i < functions_.size(); ++i) {
            if (functions_[i] == name) {
                id = static_cast<DispId>(i + 1);
                return S_OK;
            }
        }
        DispId found = 0;
        for (size_t i = 0; i < functions_.size(); ++i) {
            if (strcasecmp(functions_[i].c_str(), name.c_str()) != 0) continue;
            if (found) return DISP_E_UNKNOWNNAME;
            found = static_cast<DispId>(i + 1);
        }
        if (!found) return DISP_E_UNKNOWNNAME;
        id = found;
        return S_OK;
    }

    HResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args,
                   Variant* result) override {
        if (!page_) return E_FAIL;
        if (kind != InvokeKind::Method || id < 1 || static_cast<size_t>(id) > functions_.size())
            return DISP_E_MEMBERNOTFOUND;
        // One JSON array, [name, argument...]: a safe script literal whatever
        // the texts hold (quotes, backslashes, "</script>", line breaks).
        QJsonArray call{QString::fromStdString(functions_[id - 1])};
        for (const Variant& arg : args) call.append(ToJson(arg));
        const QString json = QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact));
        page_->runJavaScript(QStringLiteral("(function (c) { var f = window[c[0]];"
                                            " if (typeof f === 'function') f.apply(window, "
                                            "c.slice(1)); })(") +
                             json + QStringLiteral(");"));
        if (result) *result = Variant();
        return S_OK;
    }

  private:
    QPointer<QWebEnginePage> page_;
    std::vector<std::string> functions_;
};

QtBrowserControl::QtBrowserControl(QWidget* parent)
    : QWidget(parent), view_(new QWebEngineView(this)), page_(new QtBrowserPage(view_)) {
    view_->setPage(page_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFocusProxy(view_);

    page_->onNavigate = [this](const std::string& address) {
        bool cancel = false;
        if (events_) events_->OnBeforeNavigate(address, cancel);
        return cancel;
    };
    connect(page_, &QWebEnginePage::loadStarted, this, [this] { loading_ = true; });
    connect(page_, &QWebEnginePage::loadFinished, this, &QtBrowserControl::OnLoadFinished);
    connect(qApp, &QApplication::focusChanged, this, &QtBrowserControl::OnFocusChanged);
}

QtBrowserControl::~QtBrowserControl() {
    // The view goes first, while this object is still whole: deleting it can
    // move the focus and end a load, and nothing of that may reach a
    // listener or members that are already gone.
    events_ = nullptr;
    disconnect(qApp, nullptr, this, nullptr);
    page_->disconnect(this);
    page_->onNavigate = nullptr;
    if (script_) script_->Detach();
    delete view_;
}

void QtBrowserControl::Navigate(const std::string& url) {
    view_->load(QUrl(QString::fromStdString(url)));
}

DispatchPtr QtBrowserControl::ScriptObject() {
    return script_;
}

void QtBrowserControl::SetWindowText(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
}

void QtBrowserControl::SetTimer(uint32_t id, uint32_t milliseconds) {
    KillTimer(id);
    const int timer = startTimer(static_cast<int>(std::min<uint32_t>(milliseconds, INT32_MAX)));
    if (timer) timers_[id] = timer;
}

void QtBrowserControl::KillTimer(uint32_t id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    killTimer(found->second);
    timers_.erase(found);
}

void QtBrowserControl::timerEvent(QTimerEvent* event) {
    for (const auto& [id, timer] : timers_) {
        if (timer != event->timerId()) continue;
        if (events_) events_->OnTimer(id);
        return;  // the listener may have changed the timers
    }
    QWidget::timerEvent(event);
}

// A refused navigation starts and fails a load of its own; only a load that
// finishes well completes a document, and only once.
void QtBrowserControl::OnLoadFinished(bool ok) {
    if (!ok || !loading_) return;
    loading_ = false;
    QPointer<QtBrowserControl> self(this);
    page_->runJavaScript(QString::fromUtf8(kPageFunctions), QWebEngineScript::MainWorld,
                         [self](const QVariant& names) {
                             if (!self) return;
                             std::vector<std::string> functions;
                             for (const QString& name : names.toStringList())
                                 functions.push_back(name.toStdString());
                             if (self->script_) self->script_->Detach();
                             self->script_ =
                                 std::make_shared<QtPageScript>(self->page_, std::move(functions));
                             if (self->events_) self->events_->OnDocumentComplete();
                         });
}

bool QtBrowserControl::Holds(QWidget* widget) const {
    return widget && (widget == this || isAncestorOf(widget));
}

void QtBrowserControl::OnFocusChanged(QWidget* old, QWidget* now) {
    const bool had = Holds(old);
    const bool has = Holds(now);
    if (!events_ || had == has) return;
    if (has)
        events_->OnSetFocus();
    else
        events_->OnKillFocus();
}

}  // namespace platform
