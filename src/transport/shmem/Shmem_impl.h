/* What the shared-memory transport's own tests reach beyond the public header. */
#ifndef transport_shmem_Shmem_impl_h
#define transport_shmem_Shmem_impl_h

#include <stdint.h>

struct ORXOsapiSharedMemorySemMutex;

namespace zeph::transport::detail {

/* Called by send after a message's queue space is reserved and before its
 * bytes are copied (null: none). Lets a test stop or kill a writer in the
 * middle of a write. Process-wide. */
using WriteHook = void (*)(void);
void setWriteHook(WriteHook hook) noexcept;

/* Takes a cross-process mutex (the OS layer's take: 1 on success, status
 * as it sets it). Lets a test make the take fail with a chosen status;
 * null puts the OS layer's take back. Process-wide. */
using MutexTake = int32_t (*)(struct ORXOsapiSharedMemorySemMutex *mutex, int32_t *status, int32_t kind);
void setMutexTake(MutexTake take) noexcept;

/* Counters of this process (atomic). */
struct Counters {
    uint64_t discardedStuck;  /* open writes the receiver completed and discarded */
    uint64_t droppedRejected; /* messages the receiver refused (bad length/place) */
    uint64_t droppedByWriter; /* writes abandoned because the slot was no longer ours */
};
Counters counters() noexcept;

} // namespace zeph::transport::detail

#endif
