/* File tracker: a polling thread that compares each tracked file's
 * existence, times and MD5 digest with what it saw last.
 *
 * Records: the tracker (caller's or heap) owns its entries (one per
 * (listener, file) pair, in insertion order), each entry its file name.
 * The list mutex guards the list, the entries and the hash stream; the
 * tracker thread holds it for a whole pass, callbacks included. The stop
 * flag is written by finalize and read atomically by the thread between
 * passes; the notification semaphore wakes the thread early (a new file, or
 * the stop).
 *
 * Lifecycle: new/initialize (hash stream, mutex, semaphore, thread) ->
 * start/stop tracking from any thread but the tracker's -> finalize (stop
 * and join the thread, then free every entry) -> delete.
 */
#include "osapi/utility/FileTracker.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/File.h"
#include "osapi/utility/Utility_impl.h"

// Watches files by polling and calls a listener when one appears, vanishes or changes. Adding a
// file records a baseline of its existence, times and digest, so only later differences are
// reported. On each pass the thread looks at the entries in turn, sorts what it finds into a
// change kind, moves the baseline forward and calls that entry's listener. One hash stream serves
// both the adding caller and the thread, so digests are computed only under the list mutex.
// Shutdown depends on order: the thread must be gone before the semaphore, the entries and the
// mutex it uses are released.
#define TRACKER_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                  \
    ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr, (METHOD),   \
                    (TMPL), FORMAT, ##__VA_ARGS__)

namespace {

constexpr int32_t kThreadPriority = -3; /* idle */
constexpr int32_t kThreadOptions = 0x12;
// Bytes read per step. The block sits on the stack, so file size does not affect memory use.
constexpr size_t kDigestBlock = 1024;

// A listener's identity is the pair of data pointer and callback. Two listeners sharing a callback
// but with different data are distinct, and a caller can stop tracking with a fresh struct holding
// the same two values.
bool sameListener(const struct ORXOsapiFileTrackerListener &a, const struct ORXOsapiFileTrackerListener &b) noexcept
{
    return a.listenerData == b.listenerData && a.onChange == b.onChange;
}

// Short tags for the debug line in checkEntry; listeners receive the numeric kind instead.
const char *kindText(int32_t kind) noexcept
{
    switch (kind) {
    case ORX_OSAPI_FILE_TRACKER_CHANGE_NONE: return "NON";
    case ORX_OSAPI_FILE_TRACKER_CHANGE_DELETED: return "DLT";
    case ORX_OSAPI_FILE_TRACKER_CHANGE_CREATED: return "NEW";
    case ORX_OSAPI_FILE_TRACKER_CHANGE_MODIFIED: return "CHG";
    default: return "UNKNOWN";
    }
}

// Any stat failure counts as absence, so a path that can no longer be reached, for instance after
// a parent directory loses search permission, is treated like a deleted file. Symbolic links are
// followed, so a link whose target is gone is absent too.
bool fileExists(const char *path) noexcept
{
    struct stat st;
    return stat(path, &st) == 0;
}

/* MD5 of the file into the tracker's hash stream (list mutex held). */
bool digestFile(struct ORXOsapiFileTracker *tracker, const char *path) noexcept
{
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    // The result is left in hashStream.value, where the caller must read or copy it before the
    // next digest overwrites it. After a false return that value must not be taken as the file's
    // digest.
    bool ok = ORXOsapiHashStream_hashStart(&tracker->hashStream) != 0;
    unsigned char block[kDigestBlock];
    // End of file shows only after a short read. A file of 2500 bytes is read as 1024, 1024 and
    // 452; one of 2048 bytes needs a third read that returns 0, which the got > 0 test keeps out
    // of the hash. An empty file goes straight to the finish step and still gets a digest.
    while (ok && !feof(file)) {
        const size_t got = fread(block, 1, sizeof(block), file);
        // A short read means either end of file or an error. Without this check a read error would
        // never set end of file, and the loop could go on without end.
        if (got < sizeof(block) && ferror(file)) {
            ok = false;
            break;
        }
        if (got > 0 && !ORXOsapiHashStream_hashUpdate(&tracker->hashStream, block, got)) {
            ok = false;
        }
    }
    if (ok) {
        ok = ORXOsapiHashStream_hashFinish(&tracker->hashStream) != 0;
    }
    fclose(file);
    return ok;
}

// The computed flag is compared as well as the bytes, so an entry that never had a digest differs
// from one that has. The lengths are matched before memcmp, which keeps a.length a valid bound for
// both values.
bool sameDigest(const struct ORXOsapiHash &a, const struct ORXOsapiHash &b) noexcept
{
    return (a.flags & ORX_OSAPI_HASH_FLAG_COMPUTED) == (b.flags & ORX_OSAPI_HASH_FLAG_COMPUTED) &&
           a.length == b.length && memcmp(a.value, b.value, a.length) == 0;
}

// Unlinks the entry and frees it with its name; the list mutex must be held. A missing neighbour
// means the entry is at an end of the list, so first or last moves instead; for a sole entry both
// become null. The node is gone on return, so a loop that goes on must have read next beforehand.
void freeNode(struct ORXOsapiFileTracker *tracker, struct ORXOsapiFileTrackerFileInfoNode *node) noexcept
{
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        tracker->first = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        tracker->last = node->prev;
    }
    ORXOsapiHeap_freeString(node->fileName);
    ORXOsapiHeap_freeStructure(node);
}

// The null test covers a tracker whose mutex was never created or has already been deleted by
// finalize. On false the caller does not hold the mutex and must not call unlockList.
bool lockList(struct ORXOsapiFileTracker *tracker, const char *method) noexcept
{
    if (tracker->listMutex == nullptr ||
        ORXOsapiSemaphore_take(tracker->listMutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "fileInfoListMutex.");
        return false;
    }
    return true;
}

bool unlockList(struct ORXOsapiFileTracker *tracker, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(tracker->listMutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "fileInfoListMutex.");
        return false;
    }
    return true;
}

/* One look at one entry (list mutex held). */
void checkEntry(struct ORXOsapiFileTracker *tracker, struct ORXOsapiFileTrackerFileInfoNode *node) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileTracker_threadFunction";
    struct ORXNtpTime access = {0, 0};
    struct ORXNtpTime modification = {0, 0};
    struct ORXNtpTime creation = {0, 0};
    // Both steps must succeed: a file that vanishes between the stat and the reading of its times
    // is handled as absent in this pass.
    const int32_t exists =
        fileExists(node->fileName) && ORXOsapiFile_getTimestamps(node->fileName, &access, &modification, &creation) ? 1
                                                                                                                    : 0;
    // Absent files get all-zero times, which are then stored with the deletion. On the next pass
    // zero equals zero and the kind is NONE, so one deletion is reported once and not on every
    // pass.
    if (!exists) {
        access = modification = creation = (struct ORXNtpTime){0, 0};
    }
    int32_t kind;
    // Existence is unchanged, so the times decide. Access time is left out on purpose: reading the
    // file for its digest can itself update it, and each pass could then look like a change. Where
    // the file system has no birth time, creation holds the status-change time, so a chmod alone
    // also counts as a modification.
    if (exists == node->exists) {
        kind = modification.sec == node->modificationTime.sec && modification.frac == node->modificationTime.frac &&
                       creation.sec == node->creationTime.sec && creation.frac == node->creationTime.frac
                   ? ORX_OSAPI_FILE_TRACKER_CHANGE_NONE
                   : ORX_OSAPI_FILE_TRACKER_CHANGE_MODIFIED;
    } else {
        kind = exists ? ORX_OSAPI_FILE_TRACKER_CHANGE_CREATED : ORX_OSAPI_FILE_TRACKER_CHANGE_DELETED;
    }
    if (exists) {
        // The digest is taken even when the times already differ, because the stored one must keep
        // up. If a CREATED pass skipped this, the next pass would find a different digest and
        // report a second, false modification.
        if (digestFile(tracker, node->fileName)) {
            if (!sameDigest(tracker->hashStream.value, node->digest)) {
                ORXOsapiHash_copy(&node->digest, &tracker->hashStream.value);
                // Catches content that changed while the times did not, such as a rewrite within
                // the clock's resolution or one that put the old time back. A kind already set to
                // CREATED or MODIFIED is kept, so one pass gives at most one event per entry.
                if (kind == ORX_OSAPI_FILE_TRACKER_CHANGE_NONE) {
                    kind = ORX_OSAPI_FILE_TRACKER_CHANGE_MODIFIED;
                }
            }
        } else {
            // An unreadable file is not a change in itself. The stored digest is put back into the
            // stream so that the debug line below shows the last known value and not a partial
            // result.
            ORXOsapiHash_copy(&tracker->hashStream.value, &node->digest);
        }
    } else {
        // The stream may still hold the digest of the entry checked before this one; clearing the
        // flag makes the debug line print n/a for an absent file.
        tracker->hashStream.value.flags &= (uint8_t)~ORX_OSAPI_HASH_FLAG_COMPUTED;
    }
    // The masks are tested here so that the digest is turned into text only when the debug message
    // is wanted.
    if ((ORXOsapiLog_g_instrumentationMask & ORX_LOG_BIT_DEBUG) != 0 &&
        (ORXOsapiLog_g_submoduleMask & ORX_OSAPI_SUBMODULE_MASK_UTILITY) != 0) {
        char digestText[65];
        size_t size = sizeof(digestText);
        if ((tracker->hashStream.value.flags & ORX_OSAPI_HASH_FLAG_COMPUTED) == 0 ||
            !ORXOsapiHash_toString(&tracker->hashStream.value, digestText, &size, 0)) {
            strcpy(digestText, "n/a");
        }
        TRACKER_LOG(ORX_LOG_BIT_DEBUG, METHOD_NAME, ORX_LOG_UPDATE_TEMPLATE,
                    "%s - %s - e=%d h=%s a=%lld.%u m=%lld.%u s=%lld.%u.", node->fileName, kindText(kind), (int)exists,
                    digestText, (long long)access.sec, (unsigned)access.frac, (long long)modification.sec,
                    (unsigned)modification.frac, (long long)creation.sec, (unsigned)creation.frac);
    }
    if (kind != ORX_OSAPI_FILE_TRACKER_CHANGE_NONE) {
        // The baseline moves before the callback runs, so the same difference is not reported
        // again on the next pass. It moves even when the entry has no callback.
        node->modificationTime = modification;
        node->creationTime = creation;
        node->exists = exists;
        if (node->listener.onChange != nullptr) {
            // The event and the name it points to belong to the tracker: the event lives on this
            // stack frame and the name lives as long as the entry. A listener that needs either
            // later must copy it. The list mutex is held during the call, so a slow listener
            // delays every other entry and any thread that starts or stops tracking.
            const struct ORXOsapiFileTrackerEvent event = {kind, node->fileName};
            node->listener.onChange(node->listener.listenerData, &event);
        }
    }
}

} // namespace

extern "C" {

int32_t ORXOsapiFileTracker_initialize(struct ORXOsapiFileTracker *tracker,
                                       const struct ORXOsapiFileTrackerProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileTracker_initialize";
    if (tracker == nullptr || property == nullptr) {
        return 0;
    }
    // Zeroing first lets the fail path call finalize at any stage, since handles not yet created
    // are null and are skipped. It also wipes whatever was there, so the memory must not hold a
    // tracker that is still running.
    memset(tracker, 0, sizeof(*tracker));
    if (property->detectionKind == ORX_OSAPI_FILE_TRACKER_DETECTION_OS_NOTIFICATION) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                    "OS_NOTIFICATION detection kind.");
        goto fail;
    }
    if (property->pollPeriodMs == 0) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INCOMPATIBLE_QOS_TEMPLATE, "%s",
                    "pollPeriod must be greater than 0.");
        goto fail;
    }
    if (property->threadName == nullptr || property->threadName[0] == '\0') {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INCOMPATIBLE_QOS_TEMPLATE, "%s",
                    "null or empty threadName is not allowed.");
        goto fail;
    }
    if (!ORXOsapiHashStream_initialize(&tracker->hashStream, ORX_OSAPI_HASH_ALGORITHM_KIND_MD5)) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "hashStream.");
        goto fail;
    }
    tracker->first = nullptr;
    tracker->last = nullptr;
    tracker->listMutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (tracker->listMutex == nullptr) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "fileInfoListMutex.");
        goto fail;
    }
    // Splits milliseconds into whole seconds and a fraction. For example, 2500 ms gives sec 2 and
    // a frac of 500 times the per-millisecond unit.
    tracker->pollPeriod.sec = property->pollPeriodMs / 1000u;
    tracker->pollPeriod.frac = (property->pollPeriodMs % 1000u) * ORX_NTP_TIME_FRAC_PER_MSEC;
    tracker->notificationSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    if (tracker->notificationSemaphore == nullptr) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                    "notificationThreadSemaphore.");
        goto fail;
    }
    // The thread comes last because it starts using the mutex, the list, the poll period and the
    // semaphore at once. As nothing after it can fail, the fail path never has a running thread to
    // stop.
    tracker->notificationThread = ORXOsapiJoinableThread_new(property->threadName, kThreadPriority, kThreadOptions, -1,
                                                             nullptr, ORXOsapiFileTracker_threadFunction, tracker);
    if (tracker->notificationThread == nullptr) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "notificationThread.");
        goto fail;
    }
    return 1;
fail:
    ORXOsapiFileTracker_finalize(tracker);
    return 0;
}

struct ORXOsapiFileTracker *ORXOsapiFileTracker_new(const struct ORXOsapiFileTrackerProperty *property) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileTracker_new";
    struct ORXOsapiFileTracker *tracker = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&tracker, struct ORXOsapiFileTracker)) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                    "'struct ORXOsapiFileTracker' with size %zu bytes.", sizeof(struct ORXOsapiFileTracker));
        return nullptr;
    }
    if (!ORXOsapiFileTracker_initialize(tracker, property)) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                    "'struct ORXOsapiFileTracker' with size %zu bytes.", sizeof(struct ORXOsapiFileTracker));
        // Initialize has already released its own parts on failure, so only the block itself is
        // left to free.
        ORXOsapiHeap_freeStructure(tracker);
        return nullptr;
    }
    return tracker;
}

// Returns 0 when a step fails, leaving the remaining parts in place. Each handle is set to null
// once released, so a later call skips it. It must not be called from a listener: the thread would
// then be waiting for its own pass to end.
int32_t ORXOsapiFileTracker_finalize(struct ORXOsapiFileTracker *tracker) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileTracker_finalize";
    if (tracker == nullptr) {
        return 0;
    }
    if (tracker->notificationThread != nullptr) {
        // The flag is set before the semaphore is given. The other way round, the thread could
        // wake, still read 0, run another pass and sleep for a whole poll period before noticing
        // the stop.
        __atomic_store_n(&tracker->stop, 1, __ATOMIC_RELEASE);
        // A failed give is only a warning because the thread also wakes when its poll period runs
        // out, and then sees the flag.
        if (ORXOsapiSemaphore_give(tracker->notificationSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            TRACKER_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                        "notificationThreadSemaphore.");
        }
        // On failure the thread may still be running, so the semaphore, mutex and entries it uses
        // are all kept.
        if (!ORXOsapiJoinableThread_stopAndDelete(tracker->notificationThread,
                                                  ORX_OSAPI_FILE_TRACKER_STOP_TIMEOUT_MS)) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "notificationThread.");
            return 0;
        }
        tracker->notificationThread = nullptr;
    }
    if (tracker->notificationSemaphore != nullptr) {
        ORXOsapiSemaphore_delete(tracker->notificationSemaphore);
        tracker->notificationSemaphore = nullptr;
    }
    if (tracker->listMutex != nullptr) {
        // Frees the entries while the mutex still exists, since stopTrackingAllFiles has to lock
        // it.
        if (!ORXOsapiFileTracker_stopTrackingAllFiles(tracker)) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE, "%s", "Stop tracking all files.");
            return 0;
        }
        ORXOsapiSemaphore_delete(tracker->listMutex);
        tracker->listMutex = nullptr;
    }
    ORXOsapiHashStream_finalize(&tracker->hashStream);
    return 1;
}

void ORXOsapiFileTracker_delete(struct ORXOsapiFileTracker *tracker) noexcept
{
    if (tracker == nullptr) {
        return;
    }
    // If finalize fails the block is deliberately not freed, because the tracker thread may still
    // be reading it. Losing the memory is preferred to a use after free.
    if (ORXOsapiFileTracker_finalize(tracker)) {
        ORXOsapiHeap_freeStructure(tracker);
    }
}

// Requires the list mutex to be held, as startTrackingFile does, because it changes the list and
// uses the shared hash stream. It does not look for duplicates; that is the caller's job.
int32_t ORXOsapiFileTracker_addNode(struct ORXOsapiFileTracker *tracker,
                                    const struct ORXOsapiFileTrackerListener *listener, const char *fileName) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileTracker_addNode";
    struct ORXOsapiFileTrackerFileInfoNode *node = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&node, ORXOsapiFileTrackerFileInfoNode)) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                    "'ORXOsapiFileTrackerFileInfo' with size %zu bytes.",
                    sizeof(struct ORXOsapiFileTrackerFileInfoNode));
        return 0;
    }
    memset(node, 0, sizeof(*node));
    const size_t length = strlen(fileName);
    if (!ORXOsapiHeap_allocateString(&node->fileName, length)) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                    "'fileName' with length %zu characters.", length);
        ORXOsapiHeap_freeStructure(node);
        return 0;
    }
    memcpy(node->fileName, fileName, length + 1);
    // Records the baseline. A file already present gives no CREATED event, while a missing one can
    // still be tracked and gives CREATED once it appears.
    node->exists = fileExists(fileName) ? 1 : 0;
    if (node->exists) {
        ORXOsapiFile_getTimestamps(fileName, nullptr, &node->modificationTime, &node->creationTime);
        // If the file cannot be read now, the digest stays zeroed and without the computed flag.
        // The first pass that can read it then finds a difference and reports MODIFIED, even with
        // unchanged times.
        if (digestFile(tracker, fileName)) {
            ORXOsapiHash_copy(&node->digest, &tracker->hashStream.value);
        }
    }
    // The listener struct is copied, so the caller may discard its own. The object behind
    // listenerData is not copied and must stay valid for as long as the file is tracked.
    node->listener = *listener;
    node->prev = tracker->last;
    if (tracker->last != nullptr) {
        tracker->last->next = node;
    } else {
        tracker->first = node;
    }
    tracker->last = node;
    return 1;
}

int32_t ORXOsapiFileTracker_startTrackingFile(struct ORXOsapiFileTracker *tracker,
                                              const struct ORXOsapiFileTrackerListener *listener,
                                              const char *fileName) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileTracker_startTrackingFile";
    if (tracker == nullptr || listener == nullptr || fileName == nullptr) {
        return 0;
    }
    if (!lockList(tracker, METHOD_NAME)) {
        return 0;
    }
    int32_t result = 1;
    for (struct ORXOsapiFileTrackerFileInfoNode *node = tracker->first; node != nullptr; node = node->next) {
        // Names are compared as text, so "a.txt" and "./a.txt" make two entries for one file. The
        // same name under another listener is also a separate entry, with its own baseline and its
        // own digest work.
        if (sameListener(node->listener, *listener) && strcmp(node->fileName, fileName) == 0) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                        "node for file '%s': the file is already being tracked by the same "
                        "listener.",
                        fileName);
            result = 0;
            break;
        }
    }
    if (result) {
        if (!ORXOsapiFileTracker_addNode(tracker, listener, fileName)) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "node for file '%s'.",
                        fileName);
            // The semaphore is given while the list is still locked. A thread woken by it waits at
            // the list mutex until the unlock below, and then checks the new entry without waiting
            // out the poll period.
            result = 0;
        } else if (ORXOsapiSemaphore_give(tracker->notificationSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                        "notificationThreadSemaphore.");
            result = 0;
        }
    }
    if (!unlockList(tracker, METHOD_NAME)) {
        return 0;
    }
    return result;
}

int32_t ORXOsapiFileTracker_stopTrackingFile(struct ORXOsapiFileTracker *tracker,
                                             const struct ORXOsapiFileTrackerListener *listener,
                                             const char *fileName) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileTracker_stopTrackingFile";
    if (tracker == nullptr || listener == nullptr || fileName == nullptr || !lockList(tracker, METHOD_NAME)) {
        return 0;
    }
    int32_t result = 0;
    for (struct ORXOsapiFileTrackerFileInfoNode *node = tracker->first; node != nullptr; node = node->next) {
        if (sameListener(node->listener, *listener) && strcmp(node->fileName, fileName) == 0) {
            freeNode(tracker, node);
            result = 1;
            // Leaving at once is required, as the loop step would read next from the freed node.
            // One match is enough because startTrackingFile refuses duplicates.
            break;
        }
    }
    if (!result) {
        TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "node for file '%s'.", fileName);
    }
    if (!unlockList(tracker, METHOD_NAME)) {
        return 0;
    }
    return result;
}

// Unlike stopTrackingFile, finding no entry is not an error here: a listener that tracks nothing
// still gives 1.
int32_t ORXOsapiFileTracker_stopTrackingAllFilesPerListener(struct ORXOsapiFileTracker *tracker,
                                                            const struct ORXOsapiFileTrackerListener *listener) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileTracker_stopTrackingAllFilesPerListener";
    if (tracker == nullptr || listener == nullptr || !lockList(tracker, METHOD_NAME)) {
        return 0;
    }
    struct ORXOsapiFileTrackerFileInfoNode *node = tracker->first;
    while (node != nullptr) {
        // Read before the entry may be freed, since freeNode releases the node that holds the
        // link.
        struct ORXOsapiFileTrackerFileInfoNode *next = node->next;
        if (sameListener(node->listener, *listener)) {
            freeNode(tracker, node);
        }
        node = next;
    }
    return unlockList(tracker, METHOD_NAME) ? 1 : 0;
}

int32_t ORXOsapiFileTracker_stopTrackingAllFiles(struct ORXOsapiFileTracker *tracker) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileTracker_stopTrackingAllFiles";
    if (tracker == nullptr || !lockList(tracker, METHOD_NAME)) {
        return 0;
    }
    // freeNode moves first forward each time, so the loop ends with first and last both null. An
    // empty list is a success.
    while (tracker->first != nullptr) {
        freeNode(tracker, tracker->first);
    }
    return unlockList(tracker, METHOD_NAME) ? 1 : 0;
}

void *ORXOsapiFileTracker_threadFunction(void *param) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileTracker_threadFunction";
    struct ORXOsapiFileTracker *tracker = static_cast<struct ORXOsapiFileTracker *>(param);
    // The flag is looked at once per pass, so a stop request during a pass takes effect only after
    // the remaining entries and their callbacks are done. The acquire load pairs with the release
    // store in finalize.
    while (__atomic_load_n(&tracker->stop, __ATOMIC_ACQUIRE) == 0) {
        if (!lockList(tracker, METHOD_NAME)) {
            return nullptr;
        }
        struct ORXOsapiFileTrackerFileInfoNode *node = tracker->first;
        while (node != nullptr) {
            struct ORXOsapiFileTrackerFileInfoNode *next = node->next;
            checkEntry(tracker, node);
            node = next;
        }
        if (!unlockList(tracker, METHOD_NAME)) {
            return nullptr;
        }
        // The wait happens with the list unlocked, so other threads can add and remove files
        // meanwhile. The time between two passes is the poll period plus the length of the pass
        // itself, unless the semaphore is given earlier. A timeout is the normal case and simply
        // leads to the next pass; any other failure ends the thread.
        const int32_t status = ORXOsapiSemaphore_take(tracker->notificationSemaphore, &tracker->pollPeriod);
        if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK && status != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
            TRACKER_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                        "notificationThreadSemaphore.");
            return nullptr;
        }
    }
    return nullptr;
}

} // extern "C"
