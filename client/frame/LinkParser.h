#pragma once

#include <string>
#include <string_view>

#include "client/app/LinkRecord.h"

// Takes magnet, gnutella (and shareaza), gnet and plain web links apart into
// a link record. Returns whether the link was recognised; the record's kind
// says what was found. Flags, kind and port are reset first; name and sources
// are only ever replaced or added to, so parse into a fresh record.
bool ParseLink(LinkRecord& record, std::string_view text);

// "+" becomes a space and "%" with a hexadecimal number becomes that byte.
// A "%" at the end, one without a number after it, or one standing for the
// byte 0 ends the text there.
std::string UrlDecodeLinkText(std::string_view text);

// Trimmed of white space, control characters replaced by "_", so a link
// cannot smuggle line breaks or escapes into names shown to the user.
std::string CleanLinkText(std::string_view text);
