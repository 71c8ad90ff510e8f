/*
 * Reads and writes the engine's line-based text files. ReadLines loads the whole file, checks it
 * with IsText, splits it into lines and hands each line that is neither blank nor a comment to the
 * caller's parse callback. If the bytes are not text, or parse rejects a line, the file counts as
 * damaged: SetAside renames it with a UTC stamp and Report notes this on standard error.
 * WriteLines builds the complete text in memory and passes it to one atomic platform write, and
 * HostPath only forwards to the platform's path conversion.
 */
#include "engine/core/EngineFile.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/AtomicFile.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace engine {

namespace {

void Report(const std::string& message) {
    std::fprintf(stderr, "korvana-engine: %s\n", message.c_str());
}

}  // namespace

bool EngineFile::IsText(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        if (c == 0) return false;
        // The lead byte decides how many continuation bytes follow. 0xC0 and 0xC1 are refused as
        // two-byte leads and anything above 0xF4 as a four-byte lead. A stray continuation byte
        // (10xxxxxx) falls through to the final else.
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // A sequence cut off by the end of the input fails: a lone 0xC3 in the last position
        // leaves 1 byte, and 1 <= 1 extra.
        if (bytes.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

EngineFile::Status EngineFile::ReadLines(const std::filesystem::path& path,
                                         const std::function<bool(std::string_view)>& parse,
                                         std::string_view commentMarks) {
    std::string bytes;
    std::error_code ec;
    // The error_code form keeps exists from throwing. A file that cannot be read counts as
    // Missing, not Damaged, so it is never set aside.
    if (!std::filesystem::exists(path, ec) || !platform::ReadWholeFile(path, bytes))
        return Status::Missing;
    bool good = IsText(bytes);
    std::string_view rest = bytes;
    while (good && !rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A final line without '\n' is still parsed. A trailing '\n' leaves rest empty, so no
        // extra empty line is seen.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view trimmed = platform::TrimWhite(line);
        if (trimmed.empty() || commentMarks.find(trimmed.front()) != std::string_view::npos)
            continue;
        // parse gets the line untrimmed, with only its CR/LF ending removed; the comment test
        // above looks at the trimmed text.
        good = parse(line);
    }
    if (good) return Status::Loaded;
    std::filesystem::path aside = SetAside(path);
    Report(path.string() + " is damaged; " +
           (aside.empty() ? std::string("it could not be renamed")
                          : "it is kept as " + aside.filename().string()) +
           " and defaults are used");
    return Status::Damaged;
}

bool EngineFile::WriteLines(const std::filesystem::path& path, std::string_view commentMark,
                            const std::vector<std::string>& header,
                            const std::vector<std::string>& lines, std::string_view lineEnd) {
    std::string text;
    for (const std::string& line : header) {
        text.append(commentMark).append(" ").append(line).append(lineEnd);
    }
    for (const std::string& line : lines) text.append(line).append(lineEnd);
    if (platform::WriteFileAtomically(path, text)) return true;
    Report("cannot write " + path.string());
    return false;
}

std::filesystem::path EngineFile::SetAside(const std::filesystem::path& path) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::filesystem::path aside = path;
    aside += std::string(".bad-") + stamp;
    // Several damaged copies in one second keep each other.
    for (int n = 2; std::filesystem::exists(aside); ++n) {
        aside = path;
        aside += std::string(".bad-") + stamp + "-" + std::to_string(n);
    }
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    // An empty path tells ReadLines that the damaged file still sits under its own name.
    return ec ? std::filesystem::path() : aside;
}

std::filesystem::path EngineFile::HostPath(std::string_view text) {
    return platform::ToHostPath(text);
}

}  // namespace engine
