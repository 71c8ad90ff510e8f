/*
 * Gives BrowserEvents empty default handlers, so a listener overrides only the events it needs.
 * Also builds a file URL from a host path by absolutising and normalising it, then
 * percent-encoding every byte outside a small plain set.
 */
#include "platform/BrowserControl.h"

namespace platform {

BrowserEvents::~BrowserEvents() = default;
void BrowserEvents::OnBeforeNavigate(const std::string&, bool&) {}
void BrowserEvents::OnDocumentComplete() {}
void BrowserEvents::OnTimer(uint32_t) {}
void BrowserEvents::OnSetFocus() {}
void BrowserEvents::OnKillFocus() {}

BrowserControl::~BrowserControl() = default;

std::string FileUrl(const std::filesystem::path& hostPath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string path = std::filesystem::absolute(hostPath).lexically_normal().string();
    std::string url = "file://";
    for (unsigned char c : path) {
        // Bytes are read as unsigned, so each byte of a UTF-8 character is encoded separately. For
        // example, a space (0x20) becomes %20, and a byte 0xC3 becomes %C3.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' || c == '_' ||
                           c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

}  // namespace platform
