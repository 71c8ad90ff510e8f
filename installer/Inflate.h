#pragma once

#include <cstddef>
#include <string>

// Whole-block inflation of the package's header blocks and support files
// (zlib streams with header and Adler-32).

// Inflated blocks larger than this are taken as damaged data: no header block
// or support file comes anywhere near it, and it keeps a hostile package from
// filling the memory.
constexpr size_t kMaxInflatedBlock = size_t(256) << 20;

// Inflates `size` bytes that must hold exactly one complete zlib stream.
// Failures raise ESetupError with zlib's own text ("incorrect header check").
std::string InflateWhole(const void* data, size_t size);

// zlib's text for a failed call: the stream's message when zlib gave one,
// else the text of the result code.
std::string ZlibErrorText(int result, const char* streamMessage);
