/* Files and directories: thin wrappers over stdio streams, whole-file reading
 * and writing, text comparison and search, file timestamps, and directory
 * operations.
 *
 * Paths use '/' as separator. File timestamps are ORXNtpTime values counted
 * from the Unix epoch (1970-01-01 00:00 UTC); the creation time is the birth
 * time that statx reports, or the status-change time where the file system
 * has none. Buffers returned by the readers are heap blocks the caller frees:
 * a text read with ORXOsapiHeap_freeString, a binary read with
 * ORXOsapiHeap_freeArray.
 */
#ifndef osapi_utility_File_h
#define osapi_utility_File_h

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "log/Export.h"

struct ORXNtpTime;

/* Longest path the directory operations build (characters, terminator aside). */
#define ORX_OSAPI_FILE_PATH_MAX 1024

ORX_EXTERN_C_BEGIN

/* ---- Thin wrappers (no messages) ------------------------------------------ */
ORXDllExport FILE *ORXOsapiFile_open(const char *path, const char *mode) ORX_NOEXCEPT;
/* Opens a file for reading in binary mode without following a final
 * symbolic link and without blocking on a FIFO or device, and accepts only a
 * regular file. Null on failure, with *notRegular (when given) 1 when the
 * file opened but is not a regular file, else 0 and errno set. Logs nothing. */
ORXDllExport FILE *ORXOsapiFile_openRegularFileForReading(const char *path, int32_t *notRegular) ORX_NOEXCEPT;
/* Creates a file that must not exist yet and opens it for binary writing:
 * O_CREAT|O_EXCL|O_NOFOLLOW with mode 0600, so an existing file or a planted
 * symbolic link is refused. Null on failure with errno set. Logs nothing. */
ORXDllExport FILE *ORXOsapiFile_createNewForWriting(const char *path) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_close(FILE *stream) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_getc(FILE *stream) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_putc(FILE *stream, int32_t character) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_puts(FILE *stream, const char *string) ORX_NOEXCEPT;
/* 1 when the file was removed. */
ORXDllExport int32_t ORXOsapiFile_remove(const char *path) ORX_NOEXCEPT;
/* 1 when the path names a file or directory (symbolic links are followed). */
ORXDllExport int32_t ORXOsapiFile_exists(const char *path) ORX_NOEXCEPT;
/* 1 when the path exists; a plain file also gives 1. */
ORXDllExport int32_t ORXOsapiFile_directoryExists(const char *path) ORX_NOEXCEPT;

/* ---- Content ---------------------------------------------------------------- */
/* 1 when both files hold the same text once carriage returns are ignored. */
ORXDllExport int32_t ORXOsapiFile_equals(const char *path1, const char *path2) ORX_NOEXCEPT;
/* Fails (0), closing the source, when the destination cannot be opened. */
ORXDllExport int32_t ORXOsapiFile_copy(const char *destinationPath, const char *sourcePath) ORX_NOEXCEPT;
/* One line without carriage returns, newline kept; null at end of file or on
 * error. size must be at least 2. */
ORXDllExport char *ORXOsapiFile_getline(char *buffer, size_t size, FILE *stream) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_searchString(FILE *stream, const char *pattern) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_countStringOccurrences(FILE *stream, const char *pattern) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_searchStringI(FILE *stream, int32_t *countOut, const char *pattern) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_getTimestamps(const char *path, struct ORXNtpTime *lastAccess,
                                                struct ORXNtpTime *lastModification,
                                                struct ORXNtpTime *creation) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiFile_readFile(const char *path) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiFile_readBinaryFile(const char *path, size_t *sizeOut) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiFile_readFileI(const char *path, size_t *sizeOut, int32_t binary) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_writeFile(const char *path, const char *string) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_writeBinaryFile(const char *path, const void *bytes, size_t length) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_writeFileI(const char *path, const void *bytes, size_t length,
                                             int32_t binary) ORX_NOEXCEPT;

/* ---- Directories ------------------------------------------------------------- */
/* With several subdirectories, the smallest name (not the first in
 * directory order). */
ORXDllExport int32_t ORXOsapiFile_findSingleSubdirectory(char *nameBuffer, size_t size, int32_t *countOut,
                                                         const char *directory) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFile_createDirectory(const char *path, int32_t recursive) ORX_NOEXCEPT;
/* A fresh private directory (mode 0700) under $TMPDIR (else /tmp), named
 * <prefix>_<pid or time>[_<suffix>] followed by a random part, written into
 * pathBuffer. With create 0 only the name is formed (no random part). */
ORXDllExport int32_t ORXOsapiFile_createOrGetTempDirectory(char *pathBuffer, size_t size, const char *prefix,
                                                           const char *suffix, int32_t useProcessId,
                                                           int32_t create) ORX_NOEXCEPT;
/* Removes a file or a whole tree; symbolic links are removed, never followed.
 * A missing path gives 1. */
ORXDllExport int32_t ORXOsapiFile_removeFileOrDirectory(const char *path) ORX_NOEXCEPT;

/* ---- Private directories and exclusive files -------------------------------------- */
/* A new directory of the effective user with mode 0700, named <name>_ and a
 * random tail (mkdtemp), written into pathBuffer. It goes under
 * $XDG_RUNTIME_DIR when that is an absolute directory of the user closed to
 * group and others, else under $TMPDIR (when absolute) or /tmp. The new
 * directory is checked (owner, mode, not a link) before it is reported. */
ORXDllExport int32_t ORXOsapiFile_createPrivateDirectory(char *pathBuffer, size_t size, const char *name) ORX_NOEXCEPT;
/* Makes path a directory with mode 0700. An existing entry counts only when
 * it is a real directory (not a link) of the effective user closed to group
 * and others; anything else fails. Failures are reported (file-error report,
 * FAILED TO CREATE). */
ORXDllExport int32_t ORXOsapiFile_createPrivateSubdirectory(const char *path) ORX_NOEXCEPT;
/* 1 when path is still a real directory (not a link) of the effective user
 * closed to group and others. No message. */
ORXDllExport int32_t ORXOsapiFile_isPrivateDirectory(const char *path) ORX_NOEXCEPT;

/* Steps of ORXOsapiFile_writeNewFile, given back on failure. */
#define ORX_OSAPI_FILE_WRITE_STEP_NONE 0
#define ORX_OSAPI_FILE_WRITE_STEP_OPEN 1
#define ORX_OSAPI_FILE_WRITE_STEP_WRITE 2
#define ORX_OSAPI_FILE_WRITE_STEP_CLOSE 3
/* Writes length bytes into a file that must not exist yet: opened with
 * O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, so neither a planted link nor a
 * file prepared by someone else is ever written through. Returns 1; on
 * failure 0 with *failedStep (may be null) set to the step that failed and
 * errno left as that step set it. No message: the caller reports. A file
 * whose write failed is closed and removed. */
ORXDllExport int32_t ORXOsapiFile_writeNewFile(const char *path, const void *bytes, size_t length,
                                               int32_t *failedStep) ORX_NOEXCEPT;

/* Opens a regular file for binary reading and writing ("r+b"), creating it
 * owner-only (mode 0600) when it does not exist; a final symbolic link is
 * never followed and the descriptor is close-on-exec. *created (may be
 * null) is 1 when the file was made by this call. Null on failure with
 * errno set (EINVAL for an entry that is not a regular file). Logs
 * nothing. */
ORXDllExport FILE *ORXOsapiFile_openOrCreatePrivate(const char *path, int32_t *created) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_utility_File_h */
