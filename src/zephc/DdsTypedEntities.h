/* The typed data writer and data reader of a topic type: one C++ template
 * each (TypedDataWriter, TypedDataReader) over the untyped writer and
 * reader operations of zephc/Dds.h, and one export macro that instantiates
 * both for a type under its C names:
 *
 *     ORX_TYPED_ENTITIES_DECLARE(DDS_Monitoring_, Logging)   (header)
 *     ORX_TYPED_ENTITIES_DEFINE(DDS_Monitoring_, Logging)    (one .cpp)
 *
 * gives DDS_Monitoring_LoggingDataWriter_write, ..._narrow, and
 * DDS_Monitoring_LoggingDataReader_take, ..._return_loan and their siblings.
 * Decision: one template, instantiated per topic type (the monitoring
 * library's Logging, LoggingSetting, Event and Periodic, the distributed
 * logger's types, and a program's own types through zephc/TopicType.h), so that the checks, the log lines and the loan handling are
 * written once; per type only the scoped type name that narrow checks
 * (the TypeCode's name, "DDS::Monitoring::Logging"), the creators with
 * parameters, the typed sequence, the sample size and the operation names
 * in the log lines differ.
 *
 * What the untyped layer offers decides the family: write, dispose and
 * unregister_instance (the handle passed on unread), the creators, narrow,
 * as_datawriter and the two loan operations of the writer; read, take,
 * read_or_takeI, return_loan, narrow, as_datareader and is_data_consistent
 * of the reader. The timestamp and parameter forms, the instance
 * registration, key and lookup operations, the condition, instance and
 * next-sample forms of read and take have no untyped operation behind them
 * and are not made.
 *
 * A typed writer or reader is the untyped one seen through typed
 * signatures and has no state: narrow and as_* return the pointer given.
 * Bad parameters are logged as error lines of the DDS module (DDSLog,
 * submodule 0x10) naming the operation's full name, template
 * DDS_LOG_BAD_PARAMETER_s; the pass-through operations check nothing
 * themselves (the untyped ones answer). Return codes: OK 0, ERROR 1,
 * UNSUPPORTED 2, BAD_PARAMETER 3, NO_DATA 11.
 *
 * A read or take lets the sample sequence borrow the reader's samples when
 * it owns no buffer (maximum 0): it ends on loan with length and maximum
 * the count, until return_loan; a sequence with a buffer of its own gets
 * copies and its length set. NO_DATA sets the length to 0. A loan the
 * typed sequence refuses goes back to the reader before ERROR.
 *
 * Decision: return_loan with one sequence owning its buffer and the other
 * on loan fails with PRECONDITION_NOT_MET before touching either (the
 * untyped return refuses the pair whole, zephc/Dds.h); only a return with
 * both on loan gives the samples back, and one with both owning does
 * nothing.
 */
#ifndef zephc_DdsTypedEntities_h
#define zephc_DdsTypedEntities_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/TypeAllocationParams.h"
#include "zephc/Dds.h"

#define ORX_TYPED_ENTITIES_DECLARE_OF(T)                                                                               \
    typedef DDS_DataWriter T##DataWriter;                                                                              \
    typedef DDS_DataReader T##DataReader;                                                                              \
    ORXDllExport T *T##DataWriter_create_data_w_params(T##DataWriter *writer,                                          \
                                                       const struct TypeAllocationParams *params) ORX_NOEXCEPT;        \
    ORXDllExport T *T##DataWriter_create_data(T##DataWriter *writer) ORX_NOEXCEPT;                                     \
    ORXDllExport uint8_t T##DataWriter_delete_data_w_params(T##DataWriter *writer, T *sample,                          \
                                                            const struct TypeDeallocationParams *params) ORX_NOEXCEPT; \
    ORXDllExport uint8_t T##DataWriter_delete_data(T##DataWriter *writer, T *sample) ORX_NOEXCEPT;                     \
    ORXDllExport DDS_ReturnCode_t T##DataWriter_get_loan(T##DataWriter *writer, T **sample) ORX_NOEXCEPT;              \
    ORXDllExport DDS_ReturnCode_t T##DataWriter_discard_loan(T##DataWriter *writer, T *sample) ORX_NOEXCEPT;           \
    ORXDllExport T##DataWriter *T##DataWriter_narrow(DDS_DataWriter *writer) ORX_NOEXCEPT;                             \
    ORXDllExport DDS_DataWriter *T##DataWriter_as_datawriter(T##DataWriter *writer) ORX_NOEXCEPT;                      \
    ORXDllExport DDS_ReturnCode_t T##DataWriter_write(T##DataWriter *writer, const T *sample,                          \
                                                      const DDS_InstanceHandle_t *handle) ORX_NOEXCEPT;                \
    ORXDllExport DDS_ReturnCode_t T##DataWriter_dispose(T##DataWriter *writer, const T *sample,                        \
                                                        const DDS_InstanceHandle_t *handle) ORX_NOEXCEPT;              \
    ORXDllExport DDS_ReturnCode_t T##DataWriter_unregister_instance(T##DataWriter *writer, const T *sample,            \
                                                                    const DDS_InstanceHandle_t *handle) ORX_NOEXCEPT;  \
    ORXDllExport T##DataReader *T##DataReader_narrow(DDS_DataReader *reader) ORX_NOEXCEPT;                             \
    ORXDllExport DDS_DataReader *T##DataReader_as_datareader(T##DataReader *reader) ORX_NOEXCEPT;                      \
    ORXDllExport DDS_ReturnCode_t T##DataReader_read_or_takeI(                                                         \
        T##DataReader *reader, T##Seq *received, DDS_SampleInfoSeq *infos, int32_t maxSamples, uint32_t sampleStates,  \
        uint32_t viewStates, uint32_t instanceStates, uint8_t take) ORX_NOEXCEPT;                                      \
    ORXDllExport DDS_ReturnCode_t T##DataReader_read(                                                                  \
        T##DataReader *reader, T##Seq *received, DDS_SampleInfoSeq *infos, int32_t maxSamples, uint32_t sampleStates,  \
        uint32_t viewStates, uint32_t instanceStates) ORX_NOEXCEPT;                                                    \
    ORXDllExport DDS_ReturnCode_t T##DataReader_take(                                                                  \
        T##DataReader *reader, T##Seq *received, DDS_SampleInfoSeq *infos, int32_t maxSamples, uint32_t sampleStates,  \
        uint32_t viewStates, uint32_t instanceStates) ORX_NOEXCEPT;                                                    \
    ORXDllExport DDS_ReturnCode_t T##DataReader_return_loan(T##DataReader *reader, T##Seq *received,                   \
                                                            DDS_SampleInfoSeq *infos) ORX_NOEXCEPT;                    \
    ORXDllExport DDS_ReturnCode_t T##DataReader_is_data_consistent(                                                    \
        T##DataReader *reader, uint8_t *consistent, const T *sample, const DDS_SampleInfo *info) ORX_NOEXCEPT;

/* The typed writer and reader of PREFIX##NAME, with C linkage. */
#define ORX_TYPED_ENTITIES_DECLARE(PREFIX, NAME)                                                                       \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_TYPED_ENTITIES_DECLARE_OF(PREFIX##NAME)                                                                        \
    ORX_EXTERN_C_END

#ifdef __cplusplus
/* ---- The templates, for the .cpp that instantiates them ------------------------ */

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"

namespace zeph::zephc::detail {

/* The DDS module's submodule of the typed writers and readers. */
constexpr uint32_t TYPED_ENTITIES_SUBMODULE = 0x10u;

inline void logBadParameter(const char *method, const char *what) noexcept
{
    ORXLog_msg(DDSLog, ORX_LOG_MODULE_DDS, ORX_LOG_BIT_ERROR, TYPED_ENTITIES_SUBMODULE, NULL, method,
               DDS_LOG_BAD_PARAMETER_s, what);
}

inline void logText(const char *method, const char *text) noexcept
{
    ORXLog_msg(DDSLog, ORX_LOG_MODULE_DDS, ORX_LOG_BIT_ERROR, TYPED_ENTITIES_SUBMODULE, NULL, method, ORX_LOG_ANY_s,
               text);
}

/* Traits: Sample, typeName(), createWithParams, destroyWithParams. */
template <typename Traits>
struct TypedDataWriter {
    using Sample = typename Traits::Sample;

    static Sample *createData(DDS_DataWriter *writer, const TypeAllocationParams *params, const char *method) noexcept
    {
        if (writer == nullptr) {
            logBadParameter(method, "writer");
            return nullptr;
        }
        if (params == nullptr) {
            logBadParameter(method, "alloc_params");
            return nullptr;
        }
        return Traits::createWithParams(params);
    }
    /* The current default record, copied at each call. */
    static Sample *createDefault(DDS_DataWriter *writer, const char *method) noexcept
    {
        const TypeAllocationParams params = DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;
        return createData(writer, &params, method);
    }
    static uint8_t deleteData(DDS_DataWriter *writer, Sample *sample, const TypeDeallocationParams *params,
                              const char *method) noexcept
    {
        if (writer == nullptr || sample == nullptr || params == nullptr) {
            logBadParameter(method, writer == nullptr ? "writer" : sample == nullptr ? "sample" : "dealloc_params");
            return 0;
        }
        Traits::destroyWithParams(sample, params);
        return 1;
    }
    static uint8_t deleteDefault(DDS_DataWriter *writer, Sample *sample, const char *method) noexcept
    {
        const TypeDeallocationParams params = DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT;
        return deleteData(writer, sample, &params, method);
    }
    static DDS_ReturnCode_t unsupportedLoan(const char *method, const char *text) noexcept
    {
        logText(method, text);
        return DDS_RETCODE_UNSUPPORTED;
    }
    static DDS_DataWriter *narrow(DDS_DataWriter *writer, const char *method) noexcept
    {
        if (writer == nullptr) {
            logBadParameter(method, "null writer");
            return nullptr;
        }
        if (!DDS_DataWriter_compare_typeI(writer, Traits::typeName())) {
            logBadParameter(method, "wrong type writer");
            return nullptr;
        }
        return writer;
    }
    static DDS_DataWriter *asDataWriter(DDS_DataWriter *writer, const char *method) noexcept
    {
        if (writer == nullptr) logBadParameter(method, "null writer");
        return writer;
    }
};

/* Traits: Sample, Seq and the sequence's length, maximum, ownership,
 * buffers, loan and unloan, and typeName(). */
template <typename Traits>
struct TypedDataReader {
    using Sample = typename Traits::Sample;
    using Seq = typename Traits::Seq;

    static DDS_DataReader *narrow(DDS_DataReader *reader, const char *method) noexcept
    {
        if (reader == nullptr) {
            logBadParameter(method, "null reader");
            return nullptr;
        }
        if (!DDS_DataReader_compare_typeI(reader, Traits::typeName())) {
            logBadParameter(method, "wrong type reader");
            return nullptr;
        }
        return reader;
    }
    static DDS_DataReader *asDataReader(DDS_DataReader *reader, const char *method) noexcept
    {
        if (reader == nullptr) logBadParameter(method, "null reader");
        return reader;
    }
    static DDS_ReturnCode_t readOrTake(DDS_DataReader *reader, Seq *received, DDS_SampleInfoSeq *infos,
                                       int32_t maxSamples, uint32_t sampleStates, uint32_t viewStates,
                                       uint32_t instanceStates, uint8_t take, const char *method) noexcept
    {
        if (received == nullptr) {
            logBadParameter(method, "received_data");
            return DDS_RETCODE_BAD_PARAMETER;
        }
        uint8_t isLoan = 1;
        void **pointers = nullptr;
        int32_t count = 0;
        const DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_untypedI(
            reader, &isLoan, &pointers, &count, infos, Traits::length(received), Traits::maximum(received),
            Traits::hasOwnership(received), Traits::contiguousBuffer(received), (int32_t)sizeof(Sample), maxSamples,
            sampleStates, viewStates, instanceStates, take);
        if (rc == DDS_RETCODE_NO_DATA) {
            return Traits::setLength(received, 0) ? DDS_RETCODE_NO_DATA : DDS_RETCODE_ERROR;
        }
        if (rc != DDS_RETCODE_OK) return rc;
        if (!isLoan) return Traits::setLength(received, count) ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;
        if (!Traits::loanDiscontiguous(received, reinterpret_cast<Sample **>(pointers), count, count)) {
            DDS_DataReader_return_loan_untypedI(reader, pointers, infos);
            return DDS_RETCODE_ERROR;
        }
        return DDS_RETCODE_OK;
    }
    static DDS_ReturnCode_t returnLoan(DDS_DataReader *reader, Seq *received, DDS_SampleInfoSeq *infos,
                                       const char *method) noexcept
    {
        if (received == nullptr) {
            logBadParameter(method, "received_data");
            return DDS_RETCODE_BAD_PARAMETER;
        }
        if (Traits::hasOwnership(received) && infos != nullptr && DDS_SampleInfoSeq_has_ownership(infos)) {
            return DDS_RETCODE_OK;
        }
        const DDS_ReturnCode_t rc = DDS_DataReader_return_loan_untypedI(
            reader, reinterpret_cast<void **>(Traits::discontiguousBuffer(received)), infos);
        if (rc != DDS_RETCODE_OK) return rc;
        if (!Traits::unloan(received)) {
            ORXLog_msg(DDSLog, ORX_LOG_MODULE_DDS, ORX_LOG_BIT_ERROR, TYPED_ENTITIES_SUBMODULE, NULL, method,
                       ORX_LOG_ANY_FAILURE_s, "unloan sequence");
            return DDS_RETCODE_ERROR;
        }
        return DDS_RETCODE_OK;
    }
};

} // namespace zeph::zephc::detail

/* The traits of T (its typed sequence T##Seq, its creators with
 * parameters and its TypeCode's name). */
#define ORX_TYPED_ENTITIES_TRAITS(T)                                                                                   \
    struct T##_TypedTraits {                                                                                           \
        using Sample = T;                                                                                              \
        using Seq = T##Seq;                                                                                            \
        static const char *typeName() noexcept { return T##_get_typecode()->name; }                                    \
        static T *createWithParams(const TypeAllocationParams *p) noexcept                                             \
        {                                                                                                              \
            return T##PluginSupport_create_data_w_params(p);                                                           \
        }                                                                                                              \
        static void destroyWithParams(T *x, const TypeDeallocationParams *p) noexcept                                  \
        {                                                                                                              \
            T##PluginSupport_destroy_data_w_params(x, p);                                                              \
        }                                                                                                              \
        static int32_t length(Seq *s) noexcept { return T##Seq_get_length(s); }                                        \
        static int32_t maximum(Seq *s) noexcept { return T##Seq_get_maximum(s); }                                      \
        static uint8_t hasOwnership(Seq *s) noexcept { return T##Seq_has_ownership(s); }                               \
        static T *contiguousBuffer(Seq *s) noexcept { return T##Seq_get_contiguous_bufferI(s); }                       \
        static T **discontiguousBuffer(Seq *s) noexcept { return T##Seq_get_discontiguous_bufferI(s); }                \
        static uint8_t setLength(Seq *s, int32_t n) noexcept { return T##Seq_set_length(s, n); }                       \
        static uint8_t loanDiscontiguous(Seq *s, T **b, int32_t n, int32_t m) noexcept                                 \
        {                                                                                                              \
            return T##Seq_loan_discontiguous(s, b, n, m);                                                              \
        }                                                                                                              \
        static uint8_t unloan(Seq *s) noexcept { return T##Seq_unloan(s); }                                            \
    };

#define ORX_TYPED_WRITER_OF(T)                                                                                         \
    using T##_TypedWriter = zeph::zephc::detail::TypedDataWriter<T##_TypedTraits>;                                     \
    T *T##DataWriter_create_data_w_params(T##DataWriter *w, const TypeAllocationParams *p) noexcept                    \
    {                                                                                                                  \
        return T##_TypedWriter::createData(w, p, #T "DataWriter_create_data_w_params");                                \
    }                                                                                                                  \
    T *T##DataWriter_create_data(T##DataWriter *w) noexcept                                                            \
    {                                                                                                                  \
        return T##_TypedWriter::createDefault(w, #T "DataWriter_create_data");                                         \
    }                                                                                                                  \
    uint8_t T##DataWriter_delete_data_w_params(T##DataWriter *w, T *x, const TypeDeallocationParams *p) noexcept       \
    {                                                                                                                  \
        return T##_TypedWriter::deleteData(w, x, p, #T "DataWriter_delete_data_w_params");                             \
    }                                                                                                                  \
    uint8_t T##DataWriter_delete_data(T##DataWriter *w, T *x) noexcept                                                 \
    {                                                                                                                  \
        return T##_TypedWriter::deleteDefault(w, x, #T "DataWriter_delete_data");                                      \
    }                                                                                                                  \
    DDS_ReturnCode_t T##DataWriter_get_loan(T##DataWriter *, T **) noexcept                                            \
    {                                                                                                                  \
        return T##_TypedWriter::unsupportedLoan(#T "DataWriter_get_loan",                                              \
                                                "get_loan() only supported for topic-types with transfer mode "        \
                                                "shmem-ref");                                                          \
    }                                                                                                                  \
    DDS_ReturnCode_t T##DataWriter_discard_loan(T##DataWriter *, T *) noexcept                                         \
    {                                                                                                                  \
        return T##_TypedWriter::unsupportedLoan(#T "DataWriter_discard_loan",                                          \
                                                "discard_loan() only supported for topic-types with transfer mode "    \
                                                "shmem-ref");                                                          \
    }                                                                                                                  \
    T##DataWriter *T##DataWriter_narrow(DDS_DataWriter *w) noexcept                                                    \
    {                                                                                                                  \
        return T##_TypedWriter::narrow(w, #T "DataWriter_narrow");                                                     \
    }                                                                                                                  \
    DDS_DataWriter *T##DataWriter_as_datawriter(T##DataWriter *w) noexcept                                             \
    {                                                                                                                  \
        return T##_TypedWriter::asDataWriter(w, #T "DataWriter_as_datawriter");                                        \
    }                                                                                                                  \
    DDS_ReturnCode_t T##DataWriter_write(T##DataWriter *w, const T *x, const DDS_InstanceHandle_t *h) noexcept         \
    {                                                                                                                  \
        return DDS_DataWriter_write_untyped_generalI(w, nullptr, nullptr, x, h);                                       \
    }                                                                                                                  \
    DDS_ReturnCode_t T##DataWriter_dispose(T##DataWriter *w, const T *x, const DDS_InstanceHandle_t *h) noexcept       \
    {                                                                                                                  \
        return DDS_DataWriter_dispose_untyped_generalI(w, nullptr, nullptr, x, h);                                     \
    }                                                                                                                  \
    DDS_ReturnCode_t T##DataWriter_unregister_instance(T##DataWriter *w, const T *x,                                   \
                                                       const DDS_InstanceHandle_t *h) noexcept                         \
    {                                                                                                                  \
        return DDS_DataWriter_unregister_instance_untyped_generalI(w, nullptr, x, h);                                  \
    }

#define ORX_TYPED_READER_OF(T)                                                                                         \
    using T##_TypedReader = zeph::zephc::detail::TypedDataReader<T##_TypedTraits>;                                     \
    T##DataReader *T##DataReader_narrow(DDS_DataReader *r) noexcept                                                    \
    {                                                                                                                  \
        return T##_TypedReader::narrow(r, #T "DataReader_narrow");                                                     \
    }                                                                                                                  \
    DDS_DataReader *T##DataReader_as_datareader(T##DataReader *r) noexcept                                             \
    {                                                                                                                  \
        return T##_TypedReader::asDataReader(r, #T "DataReader_as_datareader");                                        \
    }                                                                                                                  \
    DDS_ReturnCode_t T##DataReader_read_or_takeI(T##DataReader *r, T##Seq *d, DDS_SampleInfoSeq *i, int32_t n,         \
                                                 uint32_t ss, uint32_t vs, uint32_t is, uint8_t take) noexcept         \
    {                                                                                                                  \
        return T##_TypedReader::readOrTake(r, d, i, n, ss, vs, is, take, #T "DataReader_read_or_takeI");               \
    }                                                                                                                  \
    DDS_ReturnCode_t T##DataReader_read(T##DataReader *r, T##Seq *d, DDS_SampleInfoSeq *i, int32_t n, uint32_t ss,     \
                                        uint32_t vs, uint32_t is) noexcept                                             \
    {                                                                                                                  \
        return T##DataReader_read_or_takeI(r, d, i, n, ss, vs, is, 0);                                                 \
    }                                                                                                                  \
    DDS_ReturnCode_t T##DataReader_take(T##DataReader *r, T##Seq *d, DDS_SampleInfoSeq *i, int32_t n, uint32_t ss,     \
                                        uint32_t vs, uint32_t is) noexcept                                             \
    {                                                                                                                  \
        return T##DataReader_read_or_takeI(r, d, i, n, ss, vs, is, 1);                                                 \
    }                                                                                                                  \
    DDS_ReturnCode_t T##DataReader_return_loan(T##DataReader *r, T##Seq *d, DDS_SampleInfoSeq *i) noexcept             \
    {                                                                                                                  \
        return T##_TypedReader::returnLoan(r, d, i, #T "DataReader_return_loan");                                      \
    }                                                                                                                  \
    DDS_ReturnCode_t T##DataReader_is_data_consistent(T##DataReader *, uint8_t *c, const T *,                          \
                                                      const DDS_SampleInfo *) noexcept                                 \
    {                                                                                                                  \
        if (c != nullptr) *c = 1;                                                                                      \
        return DDS_RETCODE_OK;                                                                                         \
    }

/* The typed writer and reader of PREFIX##NAME, in the .cpp that includes
 * the type's plug-in header (the creators with parameters). */
#define ORX_TYPED_ENTITIES_DEFINE(PREFIX, NAME)                                                                        \
    ORX_TYPED_ENTITIES_TRAITS(PREFIX##NAME)                                                                            \
    ORX_TYPED_WRITER_OF(PREFIX##NAME)                                                                                  \
    ORX_TYPED_READER_OF(PREFIX##NAME)

#endif /* __cplusplus */

#endif /* zephc_DdsTypedEntities_h */
