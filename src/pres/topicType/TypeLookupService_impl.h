/* What the type lookup service's files share. */
#ifndef pres_topicType_TypeLookupService_impl_h
#define pres_topicType_TypeLookupService_impl_h

#include "osapi/context/ActivityContext.h"
#include "pres/topicType/TypeLookupService.h"

struct ORXOsapiContext;

namespace zeph::pres::detail {

/* Holds the service's sample lock for one scope. */
class SampleLock {
public:
    explicit SampleLock(PRESPsTypeLookupService *service) noexcept;
    ~SampleLock();
    SampleLock(const SampleLock &) = delete;
    SampleLock &operator=(const SampleLock &) = delete;
    bool held() const noexcept { return held_; }

private:
    PRESPsTypeLookupService *service_;
    bool held_;
};

/* The activity-context entries of one type lookup step on the calling
 * thread: the local builtin endpoint it runs for ("%g") and the steps
 * ("<action> <operation> TYPE LOOKUP <kind>"). The worker's discovery log
 * category is set while the entries are in place; everything goes back as
 * it was when the scope ends. */
class TypeLookupActivity {
public:
    TypeLookupActivity(VRAKWorker *worker, const MIGRtpsGuidPrefix &prefix, uint32_t entityId) noexcept;
    ~TypeLookupActivity();
    TypeLookupActivity(const TypeLookupActivity &) = delete;
    TypeLookupActivity &operator=(const TypeLookupActivity &) = delete;
    /* Pushes one step; nothing once three entries are in place. */
    void step(const char *action, int32_t isGetTypes, const char *kind) noexcept;

private:
    static constexpr int kCapacity = 3;
    ORXOsapiContext *context_;
    uint32_t savedCategories_ = 0;
    uint32_t guid_[4] = {0, 0, 0, 0};
    uint64_t params_[kCapacity][4] = {};
    ORXOsapiActivityContextResource entries_[kCapacity] = {};
    int pushed_ = 0;
};

/* Stores the verified TypeObjects of a getTypes reply for the type of
 * typeWR (top its identifier) and tries to resolve it. */
int32_t applyGetTypesReply(PRESPsTypeLookupService *self, const VRAKWeakReference *typeWR,
                           const DDS_XTypes_TypeIdentifier *top, const PRES_XTypes_TypeLookup_getTypes_Out *result,
                           VRAKWorker *worker) noexcept;
/* Stores the dependent identifiers of a getTypeDependencies reply, asks
 * the sender for the new ones' TypeObjects or tries to resolve the type. */
int32_t applyGetTypeDependenciesReply(PRESPsTypeLookupService *self, const VRAKWeakReference *typeWR,
                                      const DDS_XTypes_TypeIdentifier *top,
                                      const PRES_XTypes_TypeLookup_getTypeDependencies_Out *result,
                                      const MIGRtpsGuidPrefix *sender, VRAKWorker *worker) noexcept;
/* Resolves the record when it is complete (a COMPLETE type also asserts
 * and resolves its MINIMAL representation); success when it is not yet. */
int32_t attemptToResolve(PRESPsTypeLookupService *self, const VRAKWeakReference *typeWR,
                         const DDS_XTypes_TypeIdentifier *top, VRAKWorker *worker) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_topicType_TypeLookupService_impl_h */
