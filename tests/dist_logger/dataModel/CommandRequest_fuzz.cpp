/* Fuzz target: received distributed-logger payloads, above all command
 * requests, as a reader's endpoint takes them: the record's deserialize
 * slot into a sample of the endpoint's pool, the taken sample's key hash
 * (keyed types) and text, then the sample given back through the record's
 * return slot. The first byte picks the path: 0 to 3 the records of
 * CommandRequest (twice as often as the others), LogMessage and
 * CommandResponse; 4 to 7 the plug-in functions of the topic types
 * (support/TypePluginFuzz.h says what that run checks); 8 and 9 a
 * CommandRequest read by programs of the XTypes 1.3 form (a length header
 * before the pair list's elements, as XTypes peers write it, which a
 * reader takes under the compliance mask bit 0x1): what is accepted is
 * written again and reads back to the same bytes. */
#include <string.h>

#include <vector>

#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "mig/rtps/Rtps.h"
#include "support/AttachedTypePlugin.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "support/TypePluginFuzz.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

const zeph_test_fuzz::PluginOps kTopicFunctions[] = {
    ZEPH_FUZZ_PLUGIN_OPS(ORX_DL_ADMIN_CommandRequest),
    ZEPH_FUZZ_PLUGIN_OPS(ORX_DL_LogMessage),
    ZEPH_FUZZ_PLUGIN_OPS(ORX_DL_ADMIN_State),
    ZEPH_FUZZ_PLUGIN_OPS(ORX_DL_ADMIN_CommandResponse),
};

template <PRESTypePlugin *(*Create)() noexcept, void (*Delete)(PRESTypePlugin *) noexcept>
const typeplugintest::AttachedTypePlugin &record()
{
    static const typeplugintest::AttachedTypePlugin attached([]() { return Create(); },
                                                             [](PRESTypePlugin *p) { Delete(p); });
    return attached;
}

template <typename T>
using PrintFunction = DDS_ReturnCode_t (*)(const T *, char *, uint32_t *, const DDS_PrintFormatProperty *) noexcept;

template <typename T>
void throughRecord(const typeplugintest::AttachedTypePlugin &attached, PrintFunction<T> print, const uint8_t *data,
                   size_t size)
{
    zephFuzzCheck(attached.endpoint() != nullptr);
    typeplugintest::deserializeCopy(
        attached, data, size,
        [&](void *sample, uint16_t id) {
            PRESTypePlugin *p = attached.plugin();
            if (p->instanceToKeyHash != nullptr) {
                MIGRtpsKeyHash hash{};
                zephFuzzCheck(p->instanceToKeyHash(attached.endpoint(), &hash, sample, id) == 1);
            }
            uint32_t room = 0;
            const DDS_PrintFormatProperty property{DDS_DEFAULT_PRINT_FORMAT, 1, 0, 0};
            zephFuzzCheck(print(static_cast<const T *>(sample), nullptr, &room, &property) == DDS_RETCODE_OK);
        },
        [](void *) {});
}

/* The CommandRequest's programs in the XTypes 1.3 form, made once. */
ORXXCdrInterpreterPrograms *xtypesFormPrograms()
{
    static ORXXCdrInterpreterPrograms *const programs = [] {
        ORXXCdrInterpreterProgramsGenProperty p;
        memset(&p, 0, sizeof(p));
        p.wantXcdr1 = 1;
        p.wantXcdr2 = 1;
        p.wantLittleEndian = 1;
        p.wantBigEndian = 1;
        p.wantFullSample = 1;
        p.resolveAliases = 1;
        p.pointerStride = 8;
        p.unboundedSize = ORX_XCDR_UNBOUNDED_SIZE_DEFAULT;
        p.complianceMask = ORX_XCDR_COMPLIANCE_MASK_DEFAULT | ORX_XCDR_COMPLIANCE_COLLECTION_DHEADER;
        return ORXXCdrInterpreterPrograms_new(ORX_DL_ADMIN_CommandRequest_get_typecode(), &p,
                                              ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_DESERIALIZE |
                                                  ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE);
    }();
    return programs;
}

/* Reads the request; one accepted is written in the encapsulation it came
 * in (a value the writer refuses, such as a discriminator of no branch,
 * ends the run), and those bytes read back and are written again
 * unchanged. */
void throughXTypesForm(const uint8_t *data, size_t size)
{
    ORXXCdrInterpreterPrograms *programs = xtypesFormPrograms();
    zephFuzzCheck(programs != nullptr);
    std::vector<char> in(data, data + size);
    ORX_DL_ADMIN_CommandRequest first{};
    zephFuzzCheck(ORX_DL_ADMIN_CommandRequest_initialize(&first) != 0);
    if (size >= 4 && ORXXCdrInterpreter_deserializeFromCdrBuffer(programs, &first, in.data(), (uint32_t)size)) {
        const uint16_t id = (uint16_t)((uint8_t)in[0] << 8 | (uint8_t)in[1]);
        auto written = [&](const ORX_DL_ADMIN_CommandRequest *sample) {
            uint32_t length = 0;
            if (!ORXXCdrInterpreter_serializeSampleToCdrBuffer(nullptr, &length, programs, sample, id)) {
                return std::vector<char>();
            }
            std::vector<char> out(length);
            zephFuzzCheck(ORXXCdrInterpreter_serializeSampleToCdrBuffer(out.data(), &length, programs, sample, id) !=
                          0);
            out.resize(length);
            return out;
        };
        const std::vector<char> once = written(&first);
        if (once.empty()) {
            ORX_DL_ADMIN_CommandRequest_finalize(&first);
            return;
        }
        ORX_DL_ADMIN_CommandRequest second{};
        zephFuzzCheck(ORX_DL_ADMIN_CommandRequest_initialize(&second) != 0);
        std::vector<char> again(once);
        zephFuzzCheck(
            ORXXCdrInterpreter_deserializeFromCdrBuffer(programs, &second, again.data(), (uint32_t)again.size()) != 0);
        zephFuzzCheck(written(&second) == once);
        ORX_DL_ADMIN_CommandRequest_finalize(&second);
    }
    ORX_DL_ADMIN_CommandRequest_finalize(&first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1u << 16) return 0;
    switch (data[0] % 10) {
    case 0:
    case 1:
        throughRecord(record<ORX_DL_ADMIN_CommandRequestPlugin_new, ORX_DL_ADMIN_CommandRequestPlugin_delete>(),
                      ORX_DL_ADMIN_CommandRequestPlugin_data_to_string, data + 1, size - 1);
        break;
    case 2:
        throughRecord(record<ORX_DL_LogMessagePlugin_new, ORX_DL_LogMessagePlugin_delete>(),
                      ORX_DL_LogMessagePlugin_data_to_string, data + 1, size - 1);
        break;
    case 3:
        throughRecord(record<ORX_DL_ADMIN_CommandResponsePlugin_new, ORX_DL_ADMIN_CommandResponsePlugin_delete>(),
                      ORX_DL_ADMIN_CommandResponsePlugin_data_to_string, data + 1, size - 1);
        break;
    case 8:
    case 9: throughXTypesForm(data + 1, size - 1); break;
    /* data[0] % 4 picks the type. */
    default: return zeph_test_fuzz::runTypePlugins(kTopicFunctions, 4, data, size);
    }
    return 0;
}
