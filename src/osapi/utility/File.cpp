/* Files and directories over stdio and POSIX.
 *
 * No state: every operation works on the caller's paths and streams. Tree
 * removal walks each level through a directory descriptor opened relative to
 * its parent with O_NOFOLLOW, so a symbolic link planted inside a tree being
 * removed is unlinked as a link and never leads the walk elsewhere, and no
 * shell ever sees a path. Temporary directories are made with mkdtemp, so a
 * name that another user prepared in the shared temporary directory is never
 * adopted.
 */
#include "osapi/utility/File.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/File_impl.h"
#include "osapi/utility/Stdio.h"
#include "osapi/utility/String.h"
#include "osapi/utility/Time.h"
#include "osapi/utility/Utility_impl.h"

// The "##" lets the macro be used with a FORMAT that has no arguments, since it swallows the comma
// in front of an empty argument list. TMPL takes the template object itself, while the direct
// calls to ORXOsapiUtility_reportFileErrnoI pass element [0] of such a template.
#define FILE_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                     \
    ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr, (METHOD),   \
                    (TMPL), FORMAT, ##__VA_ARGS__)

namespace {

constexpr size_t kCompareChunk = 4096;
// One less than a power of two, because the search buffer is declared as kSearchChunk + 1 to leave
// room for the terminator.
constexpr size_t kSearchChunk = 1023;

/* Characters up to and including the next newline, at most max, carriage
 * returns skipped, stopping at end of file. Returns the count stored; the
 * chunk is terminated. *atEnd tells that end of file was reached. */
size_t readChunk(FILE *stream, char *chunk, size_t max, bool *atEnd) noexcept
{
    size_t count = 0;
    *atEnd = false;
    // The newline is kept and counted, the carriage return is not: "ab\r\n" is stored as "ab\n"
    // and gives 3. A line longer than max comes back over several calls, and a chunk shorter than
    // max that lacks a newline means the stream has ended.
    while (count < max) {
        const int c = getc(stream);
        if (c == EOF) {
            *atEnd = true;
            break;
        }
        if (c == '\r') {
            continue;
        }
        chunk[count++] = (char)c;
        if (c == '\n') {
            break;
        }
    }
    // This writes at index max when the chunk is full, so the caller's buffer must hold max + 1
    // bytes.
    chunk[count] = '\0';
    return count;
}

/* 100-ns-free conversion: a count of microseconds r (< 10^6) to a 2^-32
 * fraction, close to r * 4294.967296 in 32-bit arithmetic. */
uint32_t microsecondsToFraction(uint32_t r) noexcept { return r * 4294u + ((r * 61u / 128u) + r * 15u) / 16u; }

// Nanoseconds are first cut to whole microseconds, which keeps the argument below 10^6 and the sum
// in 32 bits. For 500000000 ns, r is 500000: 2147000000 + (238281 + 7500000) / 16 = 2147483642,
// six units short of the exact half, 2147483648. The seconds are stored as given, with no epoch
// offset added.
void toNtp(struct ORXNtpTime *out, int64_t seconds, uint32_t nanoseconds) noexcept
{
    out->sec = seconds;
    out->frac = microsecondsToFraction(nanoseconds / 1000u);
}

int mkdirOne(const char *path) noexcept
{
    // An entry that is already there counts as success, so repeated calls and the walk over
    // existing parents in ORXOsapiFile_createDirectory do not fail. The mode 0777 is still reduced
    // by the process umask.
    if (mkdir(path, 0777) == 0 || errno == EEXIST) {
        return 1;
    }
    ORXOsapiUtility_reportFileErrnoI("ORXOsapiFile_createDirectoryI", ORX_LOG_BIT_ERROR,
                                     ORX_LOG_FAILED_TO_CREATE_TEMPLATE[0], path);
    return 0;
}

using zeph::osapi::detail::RemoveFailureKind;
using zeph::osapi::detail::RemoveTreeFailure;

/* Records the failed entry; errno is kept for the caller. */
int removeFailed(RemoveTreeFailure *failure, RemoveFailureKind kind, const char *name, int depth, int error) noexcept
{
    failure->kind = kind;
    failure->error = error;
    failure->atRoot = depth == 0;
    // A name longer than the field is cut, not refused. That is why
    // ORXOsapiFile_removeFileOrDirectory prints its own path when atRoot is set.
    snprintf(failure->name, sizeof(failure->name), "%s", name);
    // Set last, because the snprintf above may change errno. The 0 returned below lets callers
    // record the failure and return in one statement.
    errno = error;
    return 0;
}

/* Removes the entry name of the directory dirFd (a directory recursively). */
int removeAt(int dirFd, const char *name, int depth, RemoveTreeFailure *failure) noexcept
{
    // The unlink is tried before anything is known about the entry, so no earlier type check can
    // go stale. An entry that has already vanished counts as removed, which lets two removals of
    // the same tree overlap without either one failing on that account.
    if (unlinkat(dirFd, name, 0) == 0 || errno == ENOENT) {
        return 1;
    }
    const int unlinkError = errno;
    // Unlinking a directory gives EISDIR on Linux and EPERM under POSIX, so both lead on to the
    // directory branch. With other errors, such as EACCES or EBUSY, the entry is reported as a
    // file that could not be deleted.
    if (unlinkError != EISDIR && unlinkError != EPERM) {
        return removeFailed(failure, RemoveFailureKind::FILE, name, depth, unlinkError);
    }
    // Each level of recursion keeps one directory descriptor and one stack frame alive, so the
    // depth is bounded. The root is depth 0, so an entry at depth 256 is still opened and one at
    // 257 is refused with ELOOP.
    if (depth > 256) {
        return removeFailed(failure, RemoveFailureKind::OPEN_DIRECTORY, name, depth, ELOOP);
    }
    // O_DIRECTORY and O_NOFOLLOW make the open fail if the entry has been swapped for a file or a
    // link since the unlink attempt, so the type check and the open are a single step.
    const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        /* EPERM on something that is not a directory is the unlink's own
         * refusal (an immutable file, a sticky directory): report that. */
        if (unlinkError == EPERM && (errno == ENOTDIR || errno == ELOOP)) {
            return removeFailed(failure, RemoveFailureKind::FILE, name, depth, EPERM);
        }
        return removeFailed(failure, RemoveFailureKind::OPEN_DIRECTORY, name, depth, errno);
    }
    // On success the stream owns fd and closedir releases it. Only when fdopendir fails must fd be
    // closed by hand, with errno saved first because close may overwrite it.
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        const int saved = errno;
        close(fd);
        return removeFailed(failure, RemoveFailureKind::OPEN_DIRECTORY, name, depth, saved);
    }
    int ok = 1;
    struct dirent *entry;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call. Testing ok first ends the loop after a failed child without
    // reading another entry.
    while (ok && (errno = 0, entry = readdir(dir)) != nullptr) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        // The child is named relative to this open directory, not by a joined path, so there is no
        // path length limit to hit and renaming a parent during the walk does not redirect it.
        ok = removeAt(dirfd(dir), entry->d_name, depth + 1, failure);
    }
    // Taken before closedir, which may change errno. The value means something only if the loop
    // ended through readdir, hence the test of ok comes before the test of readError.
    const int readError = errno;
    closedir(dir);
    if (!ok) {
        // The deepest failure is already recorded in *failure; it is left as it is on the way up,
        // and only errno is restored after closedir. The caller therefore learns the entry that
        // really failed and not one of its parents.
        errno = failure->error;
        return 0;
    }
    if (readError != 0) {
        return removeFailed(failure, RemoveFailureKind::OPEN_DIRECTORY, name, depth, readError);
    }
    // This works only on an empty directory. An entry added by another process after the last
    // readdir makes it fail, typically with ENOTEMPTY, and is reported as REMOVE_DIRECTORY.
    if (unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        return removeFailed(failure, RemoveFailureKind::REMOVE_DIRECTORY, name, depth, errno);
    }
    return 1;
}

} // namespace

namespace zeph::osapi::detail {

// Returns 1 when the path is gone, including when it did not exist at all, and 0 with errno set
// otherwise. failure may be null; its fields are reset at the start, so a successful call leaves
// kind at NONE.
int removeTree(const char *path, RemoveTreeFailure *failure) noexcept
{
    RemoveTreeFailure scratch;
    RemoveTreeFailure *out = failure != nullptr ? failure : &scratch;
    out->kind = RemoveFailureKind::NONE;
    out->error = 0;
    out->atRoot = false;
    out->name[0] = '\0';
    if (path == nullptr || path[0] == '\0') {
        // An empty path is turned away here because unlinkat would answer ENOENT for it, which
        // removeAt counts as success.
        return removeFailed(out, RemoveFailureKind::FILE, "", 0, EINVAL);
    }
    // AT_FDCWD makes a relative path start at the working directory, while an absolute one ignores
    // the descriptor. From here on, every deeper level uses a real directory descriptor.
    return removeAt(AT_FDCWD, path, 0, out);
}

} // namespace zeph::osapi::detail

extern "C" {

/* ---- Thin wrappers ------------------------------------------------------------ */

FILE *ORXOsapiFile_open(const char *path, const char *mode) noexcept { return fopen(path, mode); }

// Returns a stream that the caller closes, or null. *notRegular is 1 when the path was opened but
// did not prove to be a regular file, and stays 0 when the open itself failed, as it does for a
// symbolic link in the last component.
FILE *ORXOsapiFile_openRegularFileForReading(const char *path, int32_t *notRegular) noexcept
{
    if (notRegular != nullptr) {
        *notRegular = 0;
    }
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int fd;
    do {
        // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type test that
        // follows then turns the FIFO away. On a regular file the flag has no effect on reads.
        fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info;
    // The check is made on the open descriptor and not on the path, so the file that was checked
    // is the file that is read, even if the path is replaced in between.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (notRegular != nullptr) {
            *notRegular = 1;
        }
        close(fd);
        return nullptr;
    }
    FILE *file = fdopen(fd, "rb");
    if (file == nullptr) {
        // fdopen takes over fd only on success. After a failure it is closed here, and errno is
        // put back so the caller sees the reason fdopen gave.
        const int err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

// Passes on fclose's own result, so 0 means success here, unlike the functions in this file that
// return 1 for success.
int32_t ORXOsapiFile_close(FILE *stream) noexcept { return fclose(stream); }

int32_t ORXOsapiFile_getc(FILE *stream) noexcept { return getc(stream); }

int32_t ORXOsapiFile_putc(FILE *stream, int32_t character) noexcept { return putc(character, stream); }

// The stream comes first here and last in fputs. The result is that of fputs: EOF on error,
// otherwise a non-negative value. No newline is added.
int32_t ORXOsapiFile_puts(FILE *stream, const char *string) noexcept { return fputs(string, stream); }

// Turns the C result round: 1 for removed, 0 for failed, with errno left from remove. A directory
// goes only if it is empty; ORXOsapiFile_removeFileOrDirectory handles whole trees.
int32_t ORXOsapiFile_remove(const char *path) noexcept { return remove(path) == 0 ? 1 : 0; }

// stat follows symbolic links, so a link whose target is missing counts as absent. Entries of
// other types, such as directories, count as existing.
int32_t ORXOsapiFile_exists(const char *path) noexcept
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 ? 1 : 0;
}

int32_t ORXOsapiFile_directoryExists(const char *path) noexcept
{
    return path != nullptr && access(path, F_OK) == 0 ? 1 : 0;
}

/* ---- Content -------------------------------------------------------------------- */

int32_t ORXOsapiFile_equals(const char *path1, const char *path2) noexcept
{
    // Carriage returns are dropped by readChunk before comparing, so "a\r\n" equals "a\n", and two
    // files can be equal although their sizes differ. A missing file or a failed allocation gives
    // 0, the same answer as different content.
    if (!ORXOsapiFile_exists(path1) || !ORXOsapiFile_exists(path2)) {
        return 0;
    }
    char *chunk1 = nullptr;
    char *chunk2 = nullptr;
    if (!ORXOsapiHeap_allocateString(&chunk1, kCompareChunk)) {
        return 0;
    }
    if (!ORXOsapiHeap_allocateString(&chunk2, kCompareChunk)) {
        ORXOsapiHeap_freeString(chunk1);
        return 0;
    }
    int32_t result = 0;
    FILE *file1 = fopen(path1, "rb");
    // The second file is opened only if the first one was, so the cleanup below has to deal with
    // three cases: none, one or both open.
    FILE *file2 = file1 != nullptr ? fopen(path2, "rb") : nullptr;
    if (file1 != nullptr && file2 != nullptr) {
        for (;;) {
            bool end1 = false;
            bool end2 = false;
            const size_t length1 = readChunk(file1, chunk1, kCompareChunk, &end1);
            const size_t length2 = readChunk(file2, chunk2, kCompareChunk, &end2);
            // Both files are read line by line in step, so as long as they match, each pair of
            // chunks starts at the same place in the text. A differing length therefore means
            // differing content, for example "abc" at the end of one file against "abc\n" in the
            // other.
            if (length1 != length2) {
                break;
            }
            if (length1 != 0 && memcmp(chunk1, chunk2, length1) != 0) {
                break;
            }
            // Testing either flag is enough. Here both chunks hold the same bytes, and a chunk
            // that is neither full nor ended by a newline can only have stopped at the end, so one
            // file cannot still have text left to compare.
            if (end1 || end2) {
                result = 1;
                break;
            }
        }
    }
    if (file1 != nullptr) {
        fclose(file1);
    }
    if (file2 != nullptr) {
        fclose(file2);
    }
    ORXOsapiHeap_freeString(chunk1);
    ORXOsapiHeap_freeString(chunk2);
    return result;
}

int32_t ORXOsapiFile_copy(const char *destinationPath, const char *sourcePath) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFile_copy";
    // The source is opened first, so a missing source leaves an existing destination untouched;
    // opening with "wb" would already have emptied it.
    FILE *source = fopen(sourcePath, "rb");
    if (source == nullptr) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0],
                                         sourcePath);
        return 0;
    }
    FILE *destination = fopen(destinationPath, "wb");
    if (destination == nullptr) {
        /* Nothing to copy into: stop here rather than write to no stream. */
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0],
                                         destinationPath);
        fclose(source);
        return 0;
    }
    int32_t result = 1;
    // Must be an int: stored in a char, the byte 0xFF could not be told from EOF and would end the
    // copy early.
    int c;
    while ((c = getc(source)) != EOF) {
        if (putc(c, destination) == EOF) {
            FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Character from %s to %s",
                     sourcePath, destinationPath);
            result = 0;
            break;
        }
    }
    // getc returns EOF for a read error as well as at the end, so without this test a source that
    // broke off halfway would count as fully copied.
    if (result && ferror(source)) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0],
                                         sourcePath);
        result = 0;
    }
    if (fclose(source) != 0) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE[0],
                                         sourcePath);
        result = 0;
    }
    // putc only fills a buffer, and the last bytes reach the file in fclose. A full disk may show
    // up only here, so the result counts towards success.
    if (fclose(destination) != 0) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE[0],
                                         destinationPath);
        result = 0;
    }
    return result;
}

// Reads one line including its newline, without carriage returns. A line longer than size - 1
// characters is returned in pieces: with size 4, "abcdef\n" gives "abc", "def" and then "\n". Only
// the missing newline shows that a piece is not the end of its line.
char *ORXOsapiFile_getline(char *buffer, size_t size, FILE *stream) noexcept
{
    if (buffer == nullptr || stream == nullptr || size < 2 || ferror(stream)) {
        return nullptr;
    }
    size_t count = 0;
    while (count < size - 1) {
        const int c = getc(stream);
        if (c == EOF) {
            // On a read error the characters gathered so far are dropped and the buffer is left
            // without a terminator, so its content must not be used after a null result. At a
            // plain end of file, a last line without newline is still returned.
            if (ferror(stream)) {
                return nullptr;
            }
            break;
        }
        if (c == '\r') {
            continue;
        }
        buffer[count++] = (char)c;
        if (c == '\n') {
            break;
        }
    }
    // Nothing was stored before the end of file. An empty line does not come here, since its
    // newline counts as one character.
    if (count == 0) {
        return nullptr;
    }
    buffer[count] = '\0';
    return buffer;
}

// countOut selects the mode: with null the search stops at the first match, otherwise the whole
// stream is read and the matches are counted. Reading begins at the current position, not at the
// start, and the stream is rewound afterwards, so the caller's position is lost.
int32_t ORXOsapiFile_searchStringI(FILE *stream, int32_t *countOut, const char *pattern) noexcept
{
    if (stream == nullptr) {
        return 0;
    }
    if (pattern == nullptr || pattern[0] == '\0') {
        /* strstr finds an empty pattern everywhere and never advances: there
         * is nothing to count, and the stream still goes back to its start. */
        if (countOut != nullptr) {
            *countOut = 0;
        }
        fseek(stream, 0, SEEK_SET);
        return 0;
    }
    char chunk[kSearchChunk + 1];
    int32_t count = 0;
    const size_t patternLength = strlen(pattern);
    bool atEnd = false;
    while (!atEnd) {
        readChunk(stream, chunk, kSearchChunk, &atEnd);
        const char *at = chunk;
        // The text is searched one line at a time, with carriage returns already removed, so a
        // pattern containing '\r' finds nothing.
        while ((at = strstr(at, pattern)) != nullptr) {
            ++count;
            if (countOut == nullptr) {
                break;
            }
            // Stepping over the whole match counts matches that do not overlap: "aa" is found
            // twice in "aaaa", not three times.
            at += patternLength;
        }
        if (countOut == nullptr && count > 0) {
            break;
        }
    }
    if (countOut != nullptr) {
        *countOut = count;
    }
    fseek(stream, 0, SEEK_SET);
    return count > 0 ? 1 : 0;
}

int32_t ORXOsapiFile_searchString(FILE *stream, const char *pattern) noexcept
{
    return ORXOsapiFile_searchStringI(stream, nullptr, pattern);
}

int32_t ORXOsapiFile_countStringOccurrences(FILE *stream, const char *pattern) noexcept
{
    int32_t count = 0;
    ORXOsapiFile_searchStringI(stream, &count, pattern);
    return count;
}

// Each output may be null when it is not wanted. Nothing is written to them if the path is null or
// statx fails. With flags 0 a symbolic link is followed, so the times are those of its target.
int32_t ORXOsapiFile_getTimestamps(const char *path, struct ORXNtpTime *lastAccess, struct ORXNtpTime *lastModification,
                                   struct ORXNtpTime *creation) noexcept
{
    if (path == nullptr) {
        return 0;
    }
    struct statx sx;
    if (statx(AT_FDCWD, path, 0, STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME, &sx) != 0) {
        return 0;
    }
    if (lastAccess != nullptr) {
        toNtp(lastAccess, sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    }
    if (lastModification != nullptr) {
        toNtp(lastModification, sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    }
    if (creation != nullptr) {
        /* Without a birth time the status-change time is the nearest thing:
         * it moves when the file is replaced. */
        if ((sx.stx_mask & STATX_BTIME) != 0) {
            toNtp(creation, sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
        } else {
            toNtp(creation, sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
        }
    }
    return 1;
}

// Returns a heap buffer that the caller owns, or null. Text mode adds a terminator and counts it
// in *sizeOut, so a 10-byte file gives 11, or 10 in binary mode. A text buffer comes from
// ORXOsapiHeap_allocateString and a binary one from ORXOsapiHeap_allocateArray, and each must go
// back through the matching free function.
char *ORXOsapiFile_readFileI(const char *path, size_t *sizeOut, int32_t binary) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFile_readFileI";
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0], path);
        return nullptr;
    }
    char *buffer = nullptr;
    // These are declared without initial values because C++ does not allow a goto to jump forward
    // past an initialised variable in the same scope.
    long position;
    size_t length;
    size_t got;
    if (fseek(file, 0, SEEK_END) != 0) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "Could not seek end of file %s", path);
        goto done;
    }
    position = ftell(file);
    // ftell gives a negative value on failure. Sizes above 2147483647 bytes are refused under the
    // same message.
    if (position < 0 || position > INT32_MAX) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "Could not get size of file %s", path);
        goto done;
    }
    length = (size_t)position;
    if (sizeOut != nullptr) {
        *sizeOut = binary ? length : length + 1;
    }
    // An empty file in binary mode yields null with *sizeOut 0, and no message is logged. In text
    // mode an empty file yields an allocated empty string instead.
    if (binary && length == 0) {
        goto done;
    }
    if (fseek(file, 0, SEEK_SET) != 0) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "Could not seek start of file %s", path);
        goto done;
    }
    if (binary) {
        if (!ORXOsapiHeap_allocateArray(&buffer, length, char)) {
            FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                     "Buffer to store file content: file = %s (size = %zu)", path, length);
            goto done;
        }
    } else if (!ORXOsapiHeap_allocateString(&buffer, length)) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                 "String to store file content: file = %s (size = %zu)", path, length);
        goto done;
    }
    got = length == 0 ? 0 : fread(buffer, 1, length, file);
    // The length was measured before reading, so a file that shrinks in between ends up here. The
    // partial buffer is freed and null is returned, so no caller receives a part as the whole.
    if (got != length) {
        if (feof(file)) {
            FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "eof found reading file %s", path);
        } else if (ferror(file)) {
            FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "error %d reading file %s", ferror(file),
                     path);
        } else {
            FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                     "error reading file %s, expected %zu bytes, read %zu bytes", path, length, got);
        }
        if (binary) {
            ORXOsapiHeap_freeArray(buffer);
        } else {
            ORXOsapiHeap_freeString(buffer);
        }
        buffer = nullptr;
        goto done;
    }
    if (!binary) {
        buffer[length] = '\0';
    }
done:
    // A failed close is logged but does not discard the buffer: the content has been read in full
    // by then.
    if (fclose(file) != 0) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE[0],
                                         path);
    }
    return buffer;
}

char *ORXOsapiFile_readFile(const char *path) noexcept { return ORXOsapiFile_readFileI(path, nullptr, 0); }

char *ORXOsapiFile_readBinaryFile(const char *path, size_t *sizeOut) noexcept
{
    // Preset because ORXOsapiFile_readFileI leaves *sizeOut alone when the file cannot be opened.
    if (sizeOut != nullptr) {
        *sizeOut = 0;
    }
    return ORXOsapiFile_readFileI(path, sizeOut, 1);
}

int32_t ORXOsapiFile_writeFileI(const char *path, const void *bytes, size_t length, int32_t binary) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFile_writeFileI";
    FILE *file = fopen(path, binary ? "wb" : "w");
    if (file == nullptr) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0], path);
        return 0;
    }
    int32_t result = 1;
    if (length > 0) {
        // A null bytes with a length above 0 is handled as a write of 0 bytes and ends in the
        // error branch. The file has already been created or emptied by fopen at that point.
        const size_t written = bytes != nullptr ? fwrite(bytes, 1, length, file) : 0;
        if (written != length) {
            if (ferror(file)) {
                FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "error %d writing file %s",
                         ferror(file), path);
            } else {
                FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                         "error writing file %s, expected %zu bytes, wrote %zu bytes", path, length, written);
            }
            result = 0;
        }
    }
    if (fclose(file) != 0) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE[0],
                                         path);
        result = 0;
    }
    return result;
}

int32_t ORXOsapiFile_writeFile(const char *path, const char *string) noexcept
{
    // A null string gives length 0, so the result is an empty file and success, as for "". The
    // terminator is not written.
    return ORXOsapiFile_writeFileI(path, string, string != nullptr ? strlen(string) : 0, 0);
}

int32_t ORXOsapiFile_writeBinaryFile(const char *path, const void *bytes, size_t length) noexcept
{
    return ORXOsapiFile_writeFileI(path, bytes, length, 1);
}

/* ---- Directories -------------------------------------------------------------------- */

int32_t ORXOsapiFile_findSingleSubdirectory(char *nameBuffer, size_t size, int32_t *countOut,
                                            const char *directory) noexcept
{
    // The result is 1 even if there is no subdirectory: the name is then empty and *countOut is 0.
    // With several, the call still succeeds, so a caller that needs exactly one must check
    // *countOut.
    if (nameBuffer == nullptr || size == 0 || directory == nullptr) {
        return 0;
    }
    DIR *dir = opendir(directory);
    if (dir == nullptr) {
        return 0;
    }
    /* readdir gives entries in no useful order; the name reported is the
     * smallest in byte order, so the answer does not depend on how the file
     * system happens to store the directory. */
    int32_t count = 0;
    char first[sizeof(dirent::d_name)];
    first[0] = '\0';
    struct dirent *entry;
    while ((entry = readdir(dir)) != nullptr) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems do not fill in d_type, and only then is an extra fstatat needed. It
        // does not follow links, which matches DT_DIR: a link to a directory is not counted either
        // way.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isDirectory = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isDirectory) {
            continue;
        }
        if (count == 0 || strcmp(entry->d_name, first) < 0) {
            snprintf(first, sizeof(first), "%s", entry->d_name);
        }
        ++count;
    }
    closedir(dir);
    /* Cut to fit when it must, as every copy into a caller's buffer is. */
    const size_t length = strlen(first);
    const size_t copied = length < size ? length : size - 1;
    memcpy(nameBuffer, first, copied);
    nameBuffer[copied] = '\0';
    // The buffer holds a terminated but cut name in this case, and *countOut is not written.
    if (copied < length) {
        return 0;
    }
    if (countOut != nullptr) {
        *countOut = count;
    }
    return 1;
}

// Returns 1 when the directory was made or an entry of that name was already there. Without
// recursive the parent must exist, and path is used as it stands.
int32_t ORXOsapiFile_createDirectory(const char *path, int32_t recursive) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFile_createDirectory";
    if (path == nullptr) {
        return 0;
    }
    if (!recursive) {
        return mkdirOne(path);
    }
    char copy[ORX_OSAPI_FILE_PATH_MAX + 1];
    const size_t length = strlen(path);
    // The copy has one byte more than the limit, so a path of exactly ORX_OSAPI_FILE_PATH_MAX
    // characters still fits with its terminator.
    if (length > ORX_OSAPI_FILE_PATH_MAX) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "path");
        return 0;
    }
    memcpy(copy, path, length + 1);
    // The path is cut at each '/' in turn, created up to there and mended again. "/a/b/c" makes
    // "/a" and "/a/b" in the loop and "/a/b/c" after it. Starting behind a leading '/' avoids a
    // mkdir of the empty string, which would fail.
    for (char *at = copy + (copy[0] == '/' ? 1 : 0); *at != '\0'; ++at) {
        if (*at != '/') {
            continue;
        }
        *at = '\0';
        const int ok = mkdirOne(copy);
        if (!ok) {
            FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Directory '%s'", copy);
            return 0;
        }
        *at = '/';
    }
    if (!mkdirOne(copy)) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Directory '%s'", copy);
        return 0;
    }
    return 1;
}

// Builds root/prefix_number[_suffix]. With prefix "app", process id 4211, suffix "x" and no
// TMPDIR, that is "/tmp/app_4211_x". With create set, six more characters are added by mkdtemp and
// the directory is made; without it the path is only composed and nothing on disk is checked.
int32_t ORXOsapiFile_createOrGetTempDirectory(char *pathBuffer, size_t size, const char *prefix, const char *suffix,
                                              int32_t useProcessId, int32_t create) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFile_createOrGetTempDirectory";
    if (pathBuffer == nullptr || size == 0) {
        return 0;
    }
    const char *tempRoot = getenv("TMPDIR");
    if (tempRoot == nullptr || tempRoot[0] != '/') {
        tempRoot = "/tmp";
    }
    char name[512];
    int written = snprintf(name, sizeof(name), "%s", prefix != nullptr ? prefix : "");
    // snprintf returns the length the text would have needed, so a value equal to the buffer size
    // already means that the last character was lost. The same test follows each later append,
    // which also keeps sizeof(name) - used above 0.
    if (written < 0 || (size_t)written >= sizeof(name)) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Temporary folder prefix");
        return 0;
    }
    /* A '/' in the prefix or suffix would step out of the temporary root. */
    if (strchr(name, '/') != nullptr || (suffix != nullptr && strchr(suffix, '/') != nullptr)) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                 "prefix and suffix must not contain '/'");
        return 0;
    }
    size_t used = (size_t)written;
    if (useProcessId) {
        written = snprintf(name + used, sizeof(name) - used, "_%llu", (unsigned long long)getpid());
    } else {
        written = snprintf(name + used, sizeof(name) - used, "_%lld", (long long)time(nullptr));
    }
    if (written < 0 || used + (size_t)written >= sizeof(name)) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                 useProcessId ? "Temporary folder process Id" : "Temporary folder timestamp");
        return 0;
    }
    used += (size_t)written;
    if (suffix != nullptr) {
        written = snprintf(name + used, sizeof(name) - used, "_%s", suffix);
        if (written < 0 || used + (size_t)written >= sizeof(name)) {
            FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                     "Concatenate temporary folder suffix");
            return 0;
        }
        used += (size_t)written;
    }
    /* A created directory gets a random tail from mkdtemp: the pid or time
     * alone is guessable, and a directory prepared under that name by
     * someone else must never be taken for ours. */
    written = snprintf(pathBuffer, size, create ? "%s/%s_XXXXXX" : "%s/%s", tempRoot, name);
    if (written < 0 || (size_t)written >= size) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                 "Concatenate temporary folder and subfolder name");
        if (size > 0) {
            pathBuffer[0] = '\0';
        }
        return 0;
    }
    // mkdtemp replaces the XXXXXX inside pathBuffer, so the caller gets the name actually made and
    // must take it from there.
    if (create && mkdtemp(pathBuffer) == nullptr) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_CREATE_TEMPLATE[0],
                                         pathBuffer);
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Temporary directory (path = %s)",
                 pathBuffer);
        return 0;
    }
    return 1;
}

int32_t ORXOsapiFile_removeFileOrDirectory(const char *path) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFile_removeFileOrDirectory";
    zeph::osapi::detail::RemoveTreeFailure failure;
    if (zeph::osapi::detail::removeTree(path, &failure)) {
        return 1;
    }
    /* One message, naming the entry that failed; at the root the whole path
     * (the entry name may have been cut). */
    const char *name = failure.atRoot && path != nullptr ? path : failure.name;
    switch (failure.kind) {
    case RemoveFailureKind::FILE:
        if (failure.atRoot) {
            FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "File: %s",
                     path != nullptr ? path : "(null)");
        } else {
            FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s file with error code: %d",
                     name, failure.error);
        }
        break;
    case RemoveFailureKind::OPEN_DIRECTORY:
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                 "first file in %s, with error code: %d", name, failure.error);
        break;
    default:
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s folder with error code: %d",
                 name, failure.error);
        break;
    }
    return 0;
}

/* ---- Private directories and exclusive files ------------------------------------- */

namespace {

/* A real directory (lstat: links do not count) of the effective user, with
 * no permission bit for group or others. */
bool isOwnPrivateDirectory(const struct stat &st) noexcept
{
    // 077 masks the group and other bits: mode 0700 gives 0 and passes, 0750 gives 050 and fails.
    // The argument must come from lstat, because stat would describe a link's target.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

/* The root for private directories: $XDG_RUNTIME_DIR when it is fit, else
 * $TMPDIR (absolute) or /tmp. */
void privateRoot(char *root, size_t size) noexcept
{
    char *runtime = ORXOsapi_envVarGet("XDG_RUNTIME_DIR");
    struct stat st;
    // The order matters: lstat may only run on a non-null path, and st may only be read after
    // lstat has succeeded. The length test keeps snprintf from cutting the path, which would name
    // some other directory.
    if (runtime != nullptr && runtime[0] == '/' && lstat(runtime, &st) == 0 && isOwnPrivateDirectory(st) &&
        strlen(runtime) < size) {
        snprintf(root, size, "%s", runtime);
        ORXOsapiHeap_freeString(runtime);
        return;
    }
    if (runtime != nullptr) {
        ORXOsapiHeap_freeString(runtime);
    }
    // The strings from ORXOsapi_envVarGet are heap copies that are freed here on each way out.
    // This root may be shared with other users, which is acceptable because the directory made
    // below it is private itself.
    char *tmp = ORXOsapi_envVarGet("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/' && strlen(tmp) < size) {
        snprintf(root, size, "%s", tmp);
    } else {
        snprintf(root, size, "%s", "/tmp");
    }
    if (tmp != nullptr) {
        ORXOsapiHeap_freeString(tmp);
    }
}

} // namespace

// Makes a new directory on each call, named root/name_ plus six characters chosen by mkdtemp, and
// leaves its path in pathBuffer. The caller has to remove it. To reuse a fixed name,
// ORXOsapiFile_createPrivateSubdirectory is the function to call.
int32_t ORXOsapiFile_createPrivateDirectory(char *pathBuffer, size_t size, const char *name) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFile_createPrivateDirectory";
    if (pathBuffer == nullptr || size == 0 || name == nullptr || strchr(name, '/') != nullptr) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                 "a buffer and a name without '/' are needed");
        return 0;
    }
    char root[ORX_OSAPI_FILE_PATH_MAX];
    privateRoot(root, sizeof(root));
    const int written = snprintf(pathBuffer, size, "%s/%s_XXXXXX", root, name);
    if (written < 0 || (size_t)written >= size) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                 "Concatenate private folder and its name");
        pathBuffer[0] = '\0';
        return 0;
    }
    if (mkdtemp(pathBuffer) == nullptr) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_CREATE_TEMPLATE[0],
                                         pathBuffer);
        return 0;
    }
    /* mkdtemp makes 0700 directories; the check guards against a umask or
     * file system that would have it otherwise. */
    struct stat st;
    if (lstat(pathBuffer, &st) != 0 || !isOwnPrivateDirectory(st)) {
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "private folder (path = %s)",
                 pathBuffer);
        // The directory was created just above and is empty, so rmdir is enough to take it back.
        rmdir(pathBuffer);
        return 0;
    }
    return 1;
}

// Unlike ORXOsapiFile_createDirectory, an existing entry is accepted only if it passes
// isOwnPrivateDirectory. A link, a file, another user's directory or one open to the group is
// refused. Parents are not created.
int32_t ORXOsapiFile_createPrivateSubdirectory(const char *path) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFile_createPrivateSubdirectory";
    if (path == nullptr) {
        return 0;
    }
    // Trying mkdir first and looking only after EEXIST leaves no gap between a check and the
    // creation.
    if (mkdir(path, 0700) == 0) {
        return 1;
    }
    if (errno == EEXIST) {
        struct stat st;
        if (lstat(path, &st) == 0 && isOwnPrivateDirectory(st)) {
            return 1;
        }
        FILE_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                 "existing entry is not a private folder of this user (path = %s)", path);
        return 0;
    }
    ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_CREATE_TEMPLATE[0], path);
    return 0;
}

int32_t ORXOsapiFile_isPrivateDirectory(const char *path) noexcept
{
    struct stat st;
    return path != nullptr && lstat(path, &st) == 0 && isOwnPrivateDirectory(st) ? 1 : 0;
}

// Returns a stream that the caller closes, or null with errno set. O_EXCL makes the call fail with
// EEXIST if the name is taken, even by a dangling link, so existing content is not overwritten.
// Mode 0600 applies from the moment the file exists.
FILE *ORXOsapiFile_createNewForWriting(const char *path) noexcept
{
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    FILE *stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        const int saved = errno;
        close(fd);
        // Only this call can have created the file, thanks to O_EXCL, so removing it cannot hit an
        // older file of someone else.
        unlink(path);
        errno = saved;
    }
    return stream;
}

// Creates the file and writes it in full, or leaves no file of its own behind. *failedStep names
// the step that failed and errno the reason. If the open fails, the step stays at OPEN and nothing
// is unlinked, so a file that already had the name is kept.
int32_t ORXOsapiFile_writeNewFile(const char *path, const void *bytes, size_t length, int32_t *failedStep) noexcept
{
    int32_t step = ORX_OSAPI_FILE_WRITE_STEP_OPEN;
    int fd = path != nullptr ? open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
    if (path == nullptr) {
        errno = EINVAL;
    }
    if (fd >= 0) {
        step = ORX_OSAPI_FILE_WRITE_STEP_NONE;
        const unsigned char *p = (const unsigned char *)bytes;
        size_t left = length;
        while (left > 0) {
            const ssize_t n = write(fd, p, left);
            // A signal that arrives before any byte is written is no failure, so the same part is
            // tried again. A short write is no failure either: p and left move on by n and the
            // loop writes the rest.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                if (n == 0) {
                    // A write of 0 bytes sets no errno, so one is supplied. Treating it as a
                    // failure also keeps the loop from running forever.
                    errno = EIO;
                }
                step = ORX_OSAPI_FILE_WRITE_STEP_WRITE;
                break;
            }
            p += n;
            left -= (size_t)n;
        }
        const int writeErrno = errno;
        // The first failure wins. An error from close is reported only if all writes succeeded;
        // otherwise the errno of the write is put back. The descriptor is closed in either case.
        if (close(fd) != 0 && step == ORX_OSAPI_FILE_WRITE_STEP_NONE) {
            step = ORX_OSAPI_FILE_WRITE_STEP_CLOSE;
        } else {
            errno = writeErrno;
        }
        if (step != ORX_OSAPI_FILE_WRITE_STEP_NONE) {
            /* A cut file must not pass for a complete one. */
            const int saved = errno;
            unlink(path);
            errno = saved;
        }
    }
    if (failedStep != nullptr) {
        *failedStep = step;
    }
    return step == ORX_OSAPI_FILE_WRITE_STEP_NONE ? 1 : 0;
}

// Opens for reading and writing without emptying the file, and *created tells whether this call
// made it. Null comes with errno set, and *created is then 0.
FILE *ORXOsapiFile_openOrCreatePrivate(const char *path, int32_t *created) noexcept
{
    if (created != nullptr) {
        *created = 0;
    }
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int made = 0;
    int fd;
    do {
        // The first open has no O_CREAT, and the second insists on creating with O_EXCL. Between
        // them they show who made the file, which a single open with O_CREAT could not tell.
        fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            made = fd >= 0;
            if (fd < 0 && errno == EEXIST) {
                // Borrowing EINTR makes the loop condition start over. Example: the first open
                // gives ENOENT, another process creates the file, the second open gives EEXIST,
                // and the next round opens that file with made at 0.
                errno = EINTR; /* made by someone else meanwhile: open it again */
            }
        }
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FILE *stream = fdopen(fd, "r+b");
    if (stream == nullptr) {
        const int saved = errno;
        close(fd);
        // Only a file made by this call is removed again; one that was there before keeps its name
        // and content.
        if (made) {
            unlink(path);
        }
        errno = saved;
        return nullptr;
    }
    if (created != nullptr) {
        *created = made;
    }
    return stream;
}

} // extern "C"
