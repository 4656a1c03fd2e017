/* Every core monitoring type as a row of function pointers (from the one
 * list DDS_Monitoring_CORE_TYPES), and a sample of any of them created and
 * released through its TypeCode's plug-in info or its inline-memory forms,
 * for the tests that take every type through the same steps. */
#ifndef tests_monitoring_dataModel_CoreTypesTestSupport_h
#define tests_monitoring_dataModel_CoreTypesTestSupport_h

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/DataModelTypes.h"
#include "support/GeneratedFixtureType.h"
#include "xcdr/stream/Stream.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"

namespace coretypes {

enum class Shape { STRUCT, UNION, ALIAS, ENUM };

struct CoreType {
    const char *cName;
    Shape shape;
    ORXCdrTypeCode *(*typeCode)();
    int32_t (*copy)(void *dst, const void *src);
    int32_t (*initializeInArea)(void *x, VRAKInlineMemory *area);
    int32_t (*copyInArea)(void *dst, VRAKInlineMemory *area, const void *src);
    void (*finalizeInArea)(void *x);
};

#define CORE_TYPES_TEST_ENTRY(SHAPE, T)                                                                                \
    {#T,                                                                                                               \
     Shape::SHAPE,                                                                                                     \
     &T##_get_typecode,                                                                                                \
     [](void *d, const void *s) { return T##_copy((T *)d, (const T *)s); },                                            \
     [](void *x, VRAKInlineMemory *a) { return T##_initialize_w_memory_manager((T *)x, a); },                          \
     [](void *d, VRAKInlineMemory *a, const void *s) { return T##_copy_w_memory_manager((T *)d, a, (const T *)s); },   \
     [](void *x) { T##_finalize_w_memory_manager((T *)x); }},

inline const std::vector<CoreType> &coreTypes()
{
    static const std::vector<CoreType> all = {DDS_Monitoring_CORE_TYPES(CORE_TYPES_TEST_ENTRY)};
    return all;
}

inline const CoreType *coreTypeNamed(const char *typeCodeName)
{
    for (const CoreType &t : coreTypes()) {
        if (strcmp(t.typeCode()->name, typeCodeName) == 0) return &t;
    }
    return nullptr;
}

inline bool isSerializedAlone(const CoreType &t) { return t.shape == Shape::STRUCT || t.shape == Shape::UNION; }

inline bool isMutable(const ORXCdrTypeCode *tc) { return (tc->kind & ORX_CDR_TYPE_FLAG_MUTABLE) != 0; }
inline bool isFinal(const ORXCdrTypeCode *tc) { return (tc->kind & ORX_CDR_TYPE_FLAG_FINAL) != 0; }

/* A sample of one type: heap form (initialized through the plug-in info's
 * initialize, released through its finalize) or inline-memory form (the
 * area's forms; the area outlives the sample). */
class Sample {
public:
    explicit Sample(const CoreType &type, VRAKInlineMemory *area = nullptr)
        : type_(type), tc_(type.typeCode()), area_(area),
          storage_((tc_->sampleAccessInfo->typeSizes[0] + 7u) / 8u + 1u, 0)
    {
        ok_ = area_ != nullptr ? type_.initializeInArea(get(), area_) != 0
                               : tc_->typePluginInfo->initializeEx(get(), 1, 1) != 0;
    }
    ~Sample()
    {
        if (area_ != nullptr) {
            type_.finalizeInArea(get());
        } else {
            tc_->typePluginInfo->finalizeWithReturn(get());
        }
    }
    Sample(const Sample &) = delete;
    Sample &operator=(const Sample &) = delete;

    void *get() { return storage_.data(); }
    const void *get() const { return storage_.data(); }
    bool ok() const { return ok_; }
    const ORXCdrTypeCode *typeCode() const { return tc_; }

private:
    const CoreType &type_;
    const ORXCdrTypeCode *tc_;
    VRAKInlineMemory *area_;
    std::vector<uint64_t> storage_;
    bool ok_ = false;
};

/* The encapsulation ids, little endian, that a type of this extensibility
 * uses under XCDR2 and XCDR. */
inline uint16_t xcdr2Id(const ORXCdrTypeCode *tc)
{
    return isFinal(tc)     ? ORX_CDR_ENCAPSULATION_ID_CDR2_LE
           : isMutable(tc) ? ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE
                           : ORX_CDR_ENCAPSULATION_ID_D_CDR2_LE;
}
inline uint16_t xcdr1Id(const ORXCdrTypeCode *tc)
{
    return isMutable(tc) ? ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE : ORX_CDR_ENCAPSULATION_ID_CDR_LE;
}

} // namespace coretypes

#endif /* tests_monitoring_dataModel_CoreTypesTestSupport_h */
