/* Helpers of the collator's intake that read received bytes. */
#ifndef pres_collator_CollatorHelper_h
#define pres_collator_CollatorHelper_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct VRAKWorker;

/* Moves the stream's cursor past the inline QoS parameter list that starts at
 * it, up to and including the sentinel (parameter id 1); ids and lengths are
 * read in the stream's byte order. 1 on success; 0, with an ERROR logged and
 * the cursor left where it was, when the list runs past the end of the
 * stream or ends without a sentinel. */
ORXDllExport int32_t PRESCstReaderCollatorHelper_skipInlineParameters(struct ORXCdrStream *stream,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorHelper_h */
