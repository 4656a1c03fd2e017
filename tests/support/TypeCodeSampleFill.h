/* Fills a sample of a generated type with values read off its TypeCode:
 * every primitive, enumeration (a listed enumerator), array element,
 * string, sequence (two elements each), nested and pointed record, and for
 * a union the branch the seed picks. The values depend on the seed, so two
 * fills with different seeds differ in every serialized member. For tests
 * that take every type of a list through the same steps (serialization,
 * copy, a peer's codec) without a filler per type.
 *
 * The sample must be initialized (its strings, sequences and pointed
 * records in place). Strings are replaced with DDS_String_replace, bounded
 * ones written into their buffers; sequences are sized through the
 * sequence callbacks of the generated types. An optional member held by
 * reference (a record or a primitive behind a pointer) is filled where it
 * points and stays absent when null, so that a sample initialized without
 * its optional members serializes without them. Returns false when a step
 * fails or the TypeCode holds a kind the filler does not know.
 */
#ifndef tests_support_TypeCodeSampleFill_h
#define tests_support_TypeCodeSampleFill_h

#include <stdint.h>

struct ORXCdrTypeCode;

namespace zephtest {

bool fillSample(const ORXCdrTypeCode *tc, void *sample, uint32_t seed);

} // namespace zephtest

#endif /* tests_support_TypeCodeSampleFill_h */
