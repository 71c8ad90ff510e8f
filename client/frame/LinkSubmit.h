#pragma once

#include <memory>
#include <string_view>

#include "client/app/LinkRecord.h"

class IMainWindow;

// A new record parsed from link text; null when the link is not recognised.
std::unique_ptr<LinkRecord> ParseLinkRecord(std::string_view text);

// Hands a link to the application's main window: parsed, and when recognised
// posted to it as the link message, which then owns the record. True when
// the link was recognised and a main window exists, even if the posting
// failed (the record is freed then). Without a main window the link counts
// as not recognised. The DDE server and the transfers page call it.
bool SubmitLink(std::string_view text);
bool SubmitLink(std::string_view text, IMainWindow* mainWindow);
