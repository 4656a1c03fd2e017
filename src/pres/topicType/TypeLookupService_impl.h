/* What the type lookup service's files share. */
#ifndef pres_topicType_TypeLookupService_impl_h
#define pres_topicType_TypeLookupService_impl_h

#include "pres/topicType/TypeLookupService.h"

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
