/* What the source files of the best-effort reader service share. */
#ifndef commend_ber_BeReaderService_impl_h
#define commend_ber_BeReaderService_impl_h

#include "commend/anonr/ReaderTables.h"

namespace zeph::commend::detail {

/* The service's two tables as the shared reader-table steps see them
 * (BeReaderService.cpp): the slots and the receive path's cursor fallback
 * (COMMENDBeReaderService_onSubmessage, BeReaderReceive.cpp) use it. */
extern const COMMENDReaderTablesKind kBeReaderTablesKind;

} // namespace zeph::commend::detail

#endif /* commend_ber_BeReaderService_impl_h */
