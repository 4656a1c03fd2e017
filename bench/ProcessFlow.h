/* What the two-process benchmarks share: a free loopback port, a record
 * the two processes map from one file in /dev/shm, and the flow control of
 * LoopbackFlow.h across the two processes: the reader's listener counts
 * each sample delivered or reported lost (so a loss frees its room in the
 * window), the losses alone, and says when it is ready. */
#ifndef bench_ProcessFlow_h
#define bench_ProcessFlow_h

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

#include "LoopbackFlow.h"
#include "commend/facade/ProtocolService.h"

namespace zeph::bench {

/* A free loopback port: bound, read back and released (0 when none). */
inline uint32_t freeLoopbackPort()
{
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    uint32_t port = 0;
    if (probe >= 0 && bind(probe, (sockaddr *)&address, sizeof(address)) == 0 &&
        getsockname(probe, (sockaddr *)&address, &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (probe >= 0) {
        close(probe);
    }
    return port;
}

/* Maps the file at path as one T shared with the other process (the file
 * grows to its size); null on failure. */
template <typename T>
T *mapShared(const char *path)
{
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");
    const int fd = open(path, O_RDWR);
    if (fd < 0 || ftruncate(fd, sizeof(T)) != 0) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    void *p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<T *>(p);
}

/* A new file in /dev/shm holding one T, built and mapped here, unmapped
 * and removed at the end; get() is null when any step failed. */
template <typename T>
class SharedFile {
public:
    SharedFile()
    {
        const int fd = mkstemp(path_);
        if (fd < 0) {
            path_[0] = '\0';
            return;
        }
        close(fd);
        shared_ = mapShared<T>(path_);
        if (shared_ != nullptr) new (shared_) T{};
    }
    ~SharedFile()
    {
        if (shared_ != nullptr) munmap(shared_, sizeof(T));
        if (path_[0] != '\0') unlink(path_);
    }
    SharedFile(const SharedFile &) = delete;
    SharedFile &operator=(const SharedFile &) = delete;

    T *get() const { return shared_; }
    const char *path() const { return path_; }

private:
    char path_[32] = "/dev/shm/zeph_bench_XXXXXX";
    T *shared_ = nullptr;
};

struct ProcessFlow {
    Flow flow;
    std::atomic<uint64_t> lost;
    std::atomic<uint32_t> readerReady;
};

/* A reader sample listener's calls counting into the ProcessFlow in its
 * userData: each delivered sample, each one reported lost (in `lost` too);
 * commits are not counted. */
inline int32_t countDelivered(const COMMENDReaderSampleListener *l, const void *, void *, void *,
                              const MIGGeneratorSample *, int32_t, const ORXNtpTime *, const void *,
                              VRAKWorker *) noexcept
{
    static_cast<ProcessFlow *>(l->userData)->flow.received.fetch_add(1, std::memory_order_release);
    return 1;
}

inline int32_t countLost(const COMMENDReaderSampleListener *l, const void *, int32_t, const ORXNtpTime *, int32_t count,
                         const void *, VRAKWorker *) noexcept
{
    auto *shared = static_cast<ProcessFlow *>(l->userData);
    shared->lost.fetch_add((uint64_t)count);
    shared->flow.received.fetch_add((uint64_t)count, std::memory_order_release);
    return 1;
}

inline int32_t commitNothing(const COMMENDReaderSampleListener *, const void *, int32_t, const ORXNtpTime *,
                             const void *, VRAKWorker *) noexcept
{
    return 1;
}

} // namespace zeph::bench

#endif
