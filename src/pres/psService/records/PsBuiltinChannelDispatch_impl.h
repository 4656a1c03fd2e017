/* What the builtin-channel dispatch shares with the handlers in this
 * module: reading the API library's sample information. */
#ifndef pres_psService_PsBuiltinChannelDispatch_impl_h
#define pres_psService_PsBuiltinChannelDispatch_impl_h

#include <stdint.h>

#include "mig/rtps/Rtps.h"

#include "pres/psService/records/PsService_impl.h"

namespace zeph::pres::detail {

/* What a received builtin sample's information says (null information:
 * nothing valid, no writer). */
struct BuiltinSampleInfo {
    bool valid; /* to be processed and carrying data */
    MIGRtpsGuid writer;
};
BuiltinSampleInfo readBuiltinSampleInfo(const uint8_t *sampleInfo) noexcept;

/* A GUID from its 16 bytes in network byte order. */
MIGRtpsGuid guidFromNetworkBytes(const uint8_t *bytes) noexcept;


} // namespace zeph::pres::detail

#endif /* pres_psService_PsBuiltinChannelDispatch_impl_h */
