/* Shared by the CDR collection files: the primitive-run engine. */
#ifndef cdr_stream_CdrArray_impl_h
#define cdr_stream_CdrArray_impl_h

#include <stdint.h>

#include "cdr/stream/CdrArray.h"

struct ORXCdrStream;

namespace zeph::cdr::detail {

bool validCode(ORXCdrPrimitiveType code);
uint32_t codeAlignment(ORXCdrPrimitiveType code);
/* A run of count elements between memory and the stream at the cursor. With
 * doAlign the stream is first aligned to the code's alignment when that
 * exceeds alignAbove (1 for arrays, 4 for sequence bodies). */
bool writeRun(ORXCdrStream *s, const void *source, uint32_t count, ORXCdrPrimitiveType code, bool doAlign,
              uint32_t alignAbove);
bool readRun(ORXCdrStream *s, void *destination, uint32_t count, ORXCdrPrimitiveType code, bool doAlign,
             uint32_t alignAbove);
bool skipRun(ORXCdrStream *s, uint32_t count, ORXCdrPrimitiveType code, uint32_t alignAbove, uint32_t *bytesOut);
/* A bounded sequence: the maximum check (logged under method), the aligned
 * length word, then the body. */
bool serializeSequenceChecked(ORXCdrStream *s, const void *source, uint32_t length, uint32_t maximum,
                              ORXCdrPrimitiveType code, const char *method);

} // namespace zeph::cdr::detail

#endif /* cdr_stream_CdrArray_impl_h */
