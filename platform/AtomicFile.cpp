/*
 * Replaces a file's content so that only the old or the new bytes are ever seen, and reads a file
 * whole. The new bytes go to a temporary file in the target's folder, which is flushed, closed and
 * renamed over the target; the folder is then flushed so the rename itself reaches the disk.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {

namespace {

// write may accept fewer bytes than asked, so the loop advances past what was taken. For example,
// 10000 bytes with a first write of 4096 leave 5904 for the next call. EINTR retries; any other
// error returns false.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void SyncFolder(const std::filesystem::path& folder) {
    // An empty folder means the target is in the current directory, so "." is synced. A folder
    // that cannot be opened is simply not synced.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path folder = target.parent_path();
    std::error_code ec;
    // The error is ignored here; a folder that could not be created makes mkstemp fail below.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);

    // The temporary file lies in the same folder, so the rename stays on one filesystem. For
    // example, "/etc/app/conf" gives "/etc/app/.conf.XXXXXX", and mkstemp replaces the X's in
    // place.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;

    // Keep the permissions of the file being replaced; new files get the usual 0644.
    struct stat st {};
    ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);

    // The data is fsynced before the rename, so the name never points at content that is not yet
    // on disk.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close runs even when the write failed, so the descriptor is always released; a failed close
    // also fails the whole call.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    // On any failure the temporary file is removed and the target keeps its old content.
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

// Only a stream error counts as failure. Reaching the end sets eof, which is not one, so an empty
// file gives true and an empty out.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace platform
