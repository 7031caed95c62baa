// MAIL.IN rewritten in place, and taken back when the rewrite does not land whole.
#include "tools/gatekeep-mail/writeback.hpp"

#include "common/descriptors.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The bytes moved by one read and one write.
constexpr std::size_t copyBlockSize = 256 * 1024;

// The most bytes written over that are kept in memory to take a write-back back; more go to a
// file. Most write-backs write over a few notices, or nothing.
constexpr long long heldLimit = 1024 * 1024;

std::string reason()
{
    return std::strerror(errno);
}

// Copies `length` bytes from one offset of a file to an offset of another (or of the same one, to
// an earlier offset: each block is read before it is written). Returns the count of bytes that
// landed from the start; fewer than asked when a read or a write failed, errno then says why.
long long copyBytes(int from, long long fromOffset, int to, long long toOffset, long long length)
{
    std::string block(static_cast<std::size_t>(std::min<long long>(copyBlockSize, length)), '\0');
    long long done = 0;
    while (done < length) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<long long>(block.size(), length - done));
        ssize_t count = 0;
        do
            count = ::pread(from, block.data(), wanted, static_cast<off_t>(fromOffset + done));
        while (count < 0 && errno == EINTR);
        if (count <= 0) {
            if (count == 0)
                errno = EIO;
            return done;
        }
        const std::string_view bytes(block.data(), static_cast<std::size_t>(count));
        const std::size_t landed = writeAt(to, bytes, toOffset + done);
        done += static_cast<long long>(landed);
        if (landed != bytes.size())
            return done;
    }
    return done;
}

// The bytes of MAIL.IN that a write-back writes over, kept to put them back.
struct TakeBack {
    long long offset = 0;
    long long length = 0;
    std::string held; // the bytes, when they are at most heldLimit
    int file = -1;    // else a file without a name, that holds them from its start
};

// A file of the directory that no other program sees, readable by this user only, gone at its
// closing: without a name from the start where the file system allows it, else named for a
// moment.
int fileWithoutName(const std::string& directory)
{
    const int file = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return file;
    std::string name = directory + "/.MAIL.IN.gatekeep-mail-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.c_str());
    return named;
}

bool keepForTakeBack(int mail, long long offset, long long length, const std::string& directory,
                     TakeBack& saved)
{
    saved.offset = offset;
    saved.length = length;
    if (length <= heldLimit) {
        saved.held.resize(static_cast<std::size_t>(length));
        long long done = 0;
        while (done < length) {
            const ssize_t count = ::pread(mail, saved.held.data() + done,
                                          static_cast<std::size_t>(length - done), offset + done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                if (count == 0)
                    errno = EIO;
                return false;
            }
            done += count;
        }
        return true;
    }
    saved.file = fileWithoutName(directory);
    return saved.file >= 0 && copyBytes(mail, offset, saved.file, 0, length) == length;
}

// Writes back over MAIL.IN the first `landed` bytes that were written over.
bool putBack(int mail, const TakeBack& saved, long long landed)
{
    if (saved.file < 0)
        return writeAllAt(mail, std::string_view(saved.held).substr(0, landed), saved.offset);
    return copyBytes(saved.file, 0, mail, saved.offset, landed) == landed;
}

WriteBack cutAfter(int mail, long long newSize, long long size)
{
    if (newSize < size && ::ftruncate(mail, static_cast<off_t>(newSize)) != 0)
        return {false, reason() + "; it is left as it was"};
    if (::fsync(mail) != 0)
        return {true, "cannot sync it: " + reason()};
    return {true, ""};
}

} // namespace

WriteBack keepOnly(int mail, const std::vector<ByteRange>& stays, long long size,
                   const std::string& directory)
{
    long long place = 0;
    std::size_t moving = 0;
    while (moving < stays.size() && stays[moving].start == place)
        place = stays[moving++].end;
    long long newSize = place;
    for (std::size_t index = moving; index < stays.size(); ++index)
        newSize += stays[index].end - stays[index].start;
    if (moving == stays.size())
        return cutAfter(mail, newSize, size);

    TakeBack saved;
    const bool kept = keepForTakeBack(mail, place, newSize - place, directory, saved);
    WriteBack result;
    if (!kept) {
        result.problem = "cannot keep a copy of what it would write over: " + reason() +
                         "; it is left as it was";
    } else {
        long long landed = 0;
        bool whole = true;
        for (std::size_t index = moving; index < stays.size() && whole; ++index) {
            const long long length = stays[index].end - stays[index].start;
            const long long copied = copyBytes(mail, stays[index].start, mail, place, length);
            landed += copied;
            place += copied;
            whole = copied == length;
        }
        if (whole) {
            result = cutAfter(mail, newSize, size);
            // A cut that failed leaves the file as long as it was, and its bytes are put back.
            whole = result.stands;
        }
        if (!whole) {
            result = {false, reason()};
            if (putBack(mail, saved, landed))
                result.problem += "; it is left as it was";
            else
                result.problem += ", and what was written over could not be put back: " + reason();
        }
    }
    if (saved.file >= 0)
        ::close(saved.file);
    return result;
}
