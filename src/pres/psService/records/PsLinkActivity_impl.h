/* What a link of one local and one remote endpoint adds to the calling
 * thread's log context, for the length of the call:
 * - the "Discovery" log category (on the worker's activity context, else
 *   the thread's), its previous categories restored on every return;
 * - once both endpoints are open, the entries
 *   "%g{Entity=%s,Topic=%s,Type=%s,Domain=%d}" (local GUID, "DW" or "DR",
 *   the local topic and type names) and "LINK %g{Type=%s}" (remote GUID,
 *   remote type name; "MODIFY LINK %g{Type=%s}" when an existing match is
 *   re-evaluated), popped on every return.
 * Names come from the participant's string table (at most 255
 * characters); without a participant they are empty. Internal to the
 * linking operations. */
#ifndef pres_psService_PsLinkActivity_impl_h
#define pres_psService_PsLinkActivity_impl_h

#include <stdint.h>

#include "mig/rtps/Rtps.h"
#include "osapi/context/ActivityContext.h"
#include "vrak/table/WeakReference.h"

struct PRESPsService;
struct VRAKWorker;

namespace zeph::pres::detail {

class LinkDiscoveryCategory {
public:
    explicit LinkDiscoveryCategory(VRAKWorker *worker) noexcept;
    ~LinkDiscoveryCategory();
    LinkDiscoveryCategory(const LinkDiscoveryCategory &) = delete;
    LinkDiscoveryCategory &operator=(const LinkDiscoveryCategory &) = delete;

private:
    ORXOsapiContext *context_ = nullptr;
    uint32_t previous_ = 0;
};

/* The names of one side: the first topic and type name references (count
 * 0: none). */
struct LinkActivityNames {
    const VRAKWeakReference *topic;
    int32_t topicCount;
    const VRAKWeakReference *type;
    int32_t typeCount;
};

class LinkActivity {
public:
    LinkActivity() = default;
    ~LinkActivity();
    LinkActivity(const LinkActivity &) = delete;
    LinkActivity &operator=(const LinkActivity &) = delete;

    /* Copies the names and pushes the two entries (the remote one names a
     * re-evaluation when modifying is set); false (logged under method,
     * nothing pushed) when a name cannot be copied. */
    bool push(PRESPsService *service, const MIGRtpsGuid &localGuid, bool localIsWriter, const LinkActivityNames &local,
              const MIGRtpsGuid &remoteGuid, const LinkActivityNames &remote, const char *method, VRAKWorker *worker,
              bool modifying = false) noexcept;

private:
    static constexpr int32_t NAME_SIZE = 256;
    bool pushed_ = false;
    MIGRtpsGuid localGuid_{};
    MIGRtpsGuid remoteGuid_{};
    char topic_[NAME_SIZE] = {};
    char type_[NAME_SIZE] = {};
    char remoteType_[NAME_SIZE] = {};
    uint64_t localParams_[5] = {};
    uint64_t remoteParams_[2] = {};
    ORXOsapiActivityContextResource entries_[2] = {};
};

} // namespace zeph::pres::detail

#endif /* pres_psService_PsLinkActivity_impl_h */
