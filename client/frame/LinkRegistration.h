#pragma once

#include <string>
#include <string_view>
#include <vector>

// The client as the handler of magnet, gnutella and gnet links: each scheme's
// keys under HKEY_CLASSES_ROOT tell the shell to start the program and to
// hand it links by DDE (service: the Name setting, topic "URL"). The magnet
// scheme follows HandleMagnetLinks; gnutella and gnet follow
// HandleGnutellaLinks. Registry failures are silent: the client then simply
// is not the handler.

struct LinkScheme {
    const char* name;
    const char* description;
};

inline constexpr LinkScheme kMagnetScheme{"magnet", "URL:Magnet Protocol"};
inline constexpr LinkScheme kGnutellaScheme{"gnutella", "URL:Gnutella Protocol"};
inline constexpr LinkScheme kGnetScheme{"gnet", "URL:Gnutella Protocol"};
inline constexpr LinkScheme kLinkSchemes[] = {kMagnetScheme, kGnutellaScheme, kGnetScheme};

// The program's main icon, as the scheme's DefaultIcon names it.
inline constexpr unsigned kMainIconResource = 128;

// Writes the scheme's keys, every time, whoever had registered the scheme
// before. `programPath` is the program file's full path (never cut),
// `serviceName` the DDE service.
void WriteLinkScheme(const LinkScheme& scheme, std::string_view programPath,
                     std::string_view serviceName);

// Whether the scheme's shell\open\command names this program: its text
// contains the program path, compared without regard to case. A missing key
// or value, or an empty path, counts as not registered to it.
bool LinkSchemeRegisteredTo(std::string_view scheme, std::string_view programPath);

// Deletes the scheme's key with everything under it.
void DeleteLinkScheme(std::string_view scheme);

// Writes or deletes the three schemes as the two flags say; a scheme of
// another program is never deleted. Returns the schemes that name this
// program afterwards, for the desktop's side of the registration.
std::vector<std::string> ApplyLinkHandlerFlags(bool handleMagnetLinks, bool handleGnutellaLinks,
                                               std::string_view programPath,
                                               std::string_view serviceName);
