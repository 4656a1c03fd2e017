/* Fuzz target: a TypeCode made into a TypeObject and back keeps its
 * equivalence hash. The input drives a random valid type (see
 * support/RandomType.h), made to look like a generated TypeCode (public
 * members, annotation blocks of their types, enumerations defaulting to
 * their first literal). It goes through TypeObject v2 (COMPLETE and MINIMAL
 * hashes of the TypeCode and of the TypeCode that came back must be equal)
 * and through TypeObject v1 (the TypeCode that came back gives a v1
 * TypeObject with the same root type id, the v1 form's hash, and equal to
 * the first; the v1 form carries less than v2, so the v2 hashes are not
 * compared there). Any difference aborts. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "log/common/Log.h"
#include "support/Fuzz.h"
#include "support/RandomType.h"
#include "xcdr/infrastructure/Log.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"
#include "xcdr/typeObjectV2/TypeObjectV2TestSupport.h"

namespace {

[[noreturn]] void fault(const char *what)
{
    fprintf(stderr, "property broken: %s\n", what);
    abort();
}

/* The COMPLETE and MINIMAL hashes of a TypeCode's v2 TypeObjects. */
struct Hashes {
    uint8_t complete[14];
    uint8_t minimal[14];
};

bool hashesOf(const ORXCdrTypeCode *tc, Hashes *out)
{
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc, nullptr);
    if (holder == nullptr) return false;
    memcpy(out->complete, holder->complete.typeIdentifier._u.equivalence_hash, 14);
    memcpy(out->minimal, holder->minimal.typeIdentifier._u.equivalence_hash, 14);
    ORXXCdrTypeObjectV2_delete(holder);
    return true;
}

bool sameHashes(const Hashes &a, const Hashes &b)
{
    return memcmp(a.complete, b.complete, 14) == 0 && memcmp(a.minimal, b.minimal, 14) == 0;
}

void throughV2(const ORXCdrTypeCode *tc, const Hashes &first)
{
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc, nullptr);
    if (holder == nullptr) fault("no v2 TypeObject");
    ORXCdrTypeCode *back = nullptr;
    if (!ORXXCdrTypeObjectV2_convertToTypeCode(&back, holder) || back == nullptr) fault("v2 TypeObject not converted");
    Hashes again;
    if (!hashesOf(back, &again)) fault("no v2 TypeObject of the TypeCode that came back");
    if (!sameHashes(first, again)) fault("v2 round trip changed the equivalence hash");
    ORXXCdrTypeCode_destroyTypeCode(back);
    ORXXCdrTypeObjectV2_delete(holder);
}

void throughV1(const ORXCdrTypeCode *tc)
{
    ORXCdrTypeObject *to = ORXCdrTypeObject_createFromTypeCode(nullptr, tc);
    if (to == nullptr) return; /* kinds this form has no place for */
    ORXCdrTypeCode *back = nullptr;
    const int32_t unbounded = 1;
    if (!ORXCdrTypeObject_convertToTypeCode(to, &back, &unbounded) || back == nullptr)
        fault("v1 TypeObject not converted");
    ORXCdrTypeObject *to2 = ORXCdrTypeObject_createFromTypeCode(nullptr, back);
    if (to2 == nullptr) fault("no v1 TypeObject of the TypeCode that came back");
    /* The v1 form's hash is the type id of its root. */
    if (memcmp(&to->the_type, &to2->the_type, sizeof(to->the_type)) != 0) fault("v1 round trip changed the type id");
    if (!ORXCdrTypeObject_equals(to, to2)) fault("v1 round trip changed the v1 TypeObject");
    ORXCdrTypeObject_delete(to2);
    ORXXCdrTypeCode_destroyTypeCode(back);
    ORXCdrTypeObject_delete(to);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/)
{
    const bool log = getenv("ZEPH_XCDR_FUZZ_LOG") != nullptr;
    ORXXCdrLog_g_instrumentationMask = log ? 0xffffffffu : 0u;
    ORXXCdrLog_g_submoduleMask = log ? 0xffffffffu : 0u;
    ORXCdrLog_g_instrumentationMask = log ? 0xffffffffu : 0u;
    if (log) ORXLog_setPrintMask(0xffffffffu);
    return ORXXCdrTypeObjectV2_createTypeObjectV2Programs() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    randomtype::Choices c{data, size};
    randomtype::TypeMaker maker(c);
    ORXCdrTypeCode *tc = maker.structure(0, true);
    tov2test::makeMembersPublic(tc);
    Hashes first;
    if (!hashesOf(tc, &first)) fault("no v2 TypeObject");
    throughV2(tc, first);
    throughV1(tc);
    return 0;
}
