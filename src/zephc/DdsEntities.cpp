/* The untyped writer and reader operations of Dds.h over zephc's writers
 * and readers and the core's reader calls. */
#include <string.h>

#include <algorithm>
#include <new>

#include "osapi/memory/Heap.h"
#include "pres/psService/records/PsReader.h"
#include "pres/typePlugin/TypePlugin.h"
#include "xcdr/typeObject/SequenceTemplate.h"
#include "zephc/Dds.h"
#include "zephc/Zephc.h"
#include "zephc/ZephcSupport.h"

// Turns the DDS handles back into zephc's writers and readers and passes the calls on. A read
// checks the caller's sequences, asks the core for matching samples and then either lends the
// core's arrays or copies from them, as the maximum of the data sequence decides. Arrays handed
// out by the core must go back through finishCore once: the copy and the error paths do so within
// the call, a loan when DDS_DataReader_return_loan_untypedI is called. Between those two calls the
// loan's record travels as the read token of the info sequence.
ORX_XCDR_SEQUENCE_DEFINE(DDS_SampleInfoSeq, DDS_SampleInfo, VALUE)

const DDS_InstanceHandle_t DDS_HANDLE_NIL = {{0}, 16, 0};

namespace {

using zephc::EndpointRecords;

zephc::Writer *writerOf(DDS_DataWriter *w) { return reinterpret_cast<zephc::Writer *>(w); }
zephc::Reader *readerOf(DDS_DataReader *r) { return reinterpret_cast<zephc::Reader *>(r); }

// Either name will do: the record's own or the plugin's endpointTypeName, which may be null. A
// null type or name matches nothing.
bool sameType(const zephc::TypeRecord *type, const char *typeName)
{
    if (type == nullptr || typeName == nullptr) return false;
    const char *scoped = type->plugin.endpointTypeName;
    return type->name == typeName || (scoped != nullptr && strcmp(scoped, typeName) == 0);
}

DDS_ReturnCode_t resultOf(bool done) { return done ? DDS_RETCODE_OK : DDS_RETCODE_ERROR; }

/* What a loaned read or take keeps until its return: the core's arrays and
 * the infos the info sequence loans (right after this header). */
struct Loan {
    void **dataArray;
    void **infoArray;
    int32_t count;
};

// The infos start sizeof(Loan) bytes into the block, 24 with 8-byte pointers, so DDS_SampleInfo
// must not need a stricter alignment than Loan.
DDS_SampleInfo *infosOf(Loan *loan) { return reinterpret_cast<DDS_SampleInfo *>(loan + 1); }

void toSampleInfo(const PRESSampleInfo &in, DDS_SampleInfo *out)
{
    out->sample_state = (uint32_t)in.sampleState;
    out->view_state = (uint32_t)in.viewState;
    out->instance_state = (uint32_t)in.instanceState;
    // Nanoseconds in one number: 2 s and 5 ns give 2000000005. Negative seconds all give -1.
    out->source_timestamp_ns =
        in.sourceTimestamp.sec < 0 ? -1 : in.sourceTimestamp.sec * 1000000000LL + (int64_t)in.sourceTimestamp.nanosec;
    memcpy(out->instance_handle.keyHash, in.instanceHandle.keyHash, sizeof(out->instance_handle.keyHash));
    out->instance_handle.length = 16;
    out->instance_handle.isValid = 1;
    // high supplies the upper 32 bits: high 1 and low 5 give 4294967301.
    out->publication_sequence_number = ((uint64_t)(uint32_t)in.publicationSn.high << 32) | in.publicationSn.low;
    out->valid_data = in.validData;
    memcpy(out->publication_handle.keyHash, in.publicationHandle.keyHash, sizeof(out->publication_handle.keyHash));
    out->publication_handle.length = 16;
    out->publication_handle.isValid = in.publicationHandle.valid != 0 ? 1 : 0;
}

/* One access of the core reader; the arrays come back null on failure and
 * when nothing matched. */
struct CoreAccess {
    void **dataArray = nullptr;
    void **infoArray = nullptr;
    int32_t count = 0;
};

// True tells only that the core's call succeeded; it can come with a count of 0, so the caller
// tests the count too. One count serves both arrays.
bool accessCore(zephc::Reader &r, int32_t maxSamples, uint32_t sampleStates, uint32_t viewStates,
                uint32_t instanceStates, uint8_t take, CoreAccess *out)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t infoCount = 0;
    auto *core = static_cast<PRESPsReader *>(EndpointRecords::coreOf(r));
    return PRESPsReader_readOrTakeI(core, &reason, &out->dataArray, &out->count, &out->infoArray, &infoCount,
                                    take != 0 ? 1 : 0, maxSamples, (int32_t)sampleStates, (int32_t)viewStates,
                                    (int32_t)instanceStates, PRES_PS_READER_SOURCE_ALL, -1, nullptr,
                                    EndpointRecords::participantOf(r).worker()) == 1;
}

// Gives the samples of one access back to the core. The arrays must come from the same reader and
// must not be read afterwards.
void finishCore(zephc::Reader &r, void **dataArray, void **infoArray, int32_t count)
{
    PRESPsReader_finish(static_cast<PRESPsReader *>(EndpointRecords::coreOf(r)), dataArray, infoArray, count, 0,
                        EndpointRecords::participantOf(r).worker());
}

/* The loan: the infos converted into one block that the info sequence
 * loans, the block kept as the sequence's read token. */
DDS_ReturnCode_t lendSamples(zephc::Reader &r, const CoreAccess &access, DDS_SampleInfoSeq *infoSeq)
{
    void *block = nullptr;
    // Header and infos share one allocation, so a single free ends both: for three samples, one
    // Loan followed by three infos.
    const size_t size = sizeof(Loan) + sizeof(DDS_SampleInfo) * (size_t)access.count;
    if (!ORXOsapiHeap_allocateBufferNotAligned(&block, size)) {
        // The caller gets only an error and no pointer to return, so the core's samples go back
        // here, as on the failure below.
        finishCore(r, access.dataArray, access.infoArray, access.count);
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    Loan *loan = ::new (block) Loan{access.dataArray, access.infoArray, access.count};
    for (int32_t i = 0; i < access.count; ++i) {
        toSampleInfo(*static_cast<const PRESSampleInfo *>(access.infoArray[i]), &infosOf(loan)[i]);
    }
    if (!DDS_SampleInfoSeq_loan_contiguous(infoSeq, infosOf(loan), access.count, access.count)) {
        finishCore(r, access.dataArray, access.infoArray, access.count);
        ORXOsapiHeap_freeBufferNotAligned(block);
        return DDS_RETCODE_ERROR;
    }
    DDS_SampleInfoSeq_set_read_tokenI(infoSeq, loan, nullptr);
    return DDS_RETCODE_OK;
}

/* The copy: valid samples into the caller's buffer with the type's copy
 * slot (called without endpoint data: the generated topic types' copy
 * does not read it), infos into the info sequence's buffer; the core's
 * samples go back at once. */
DDS_ReturnCode_t copySamples(zephc::Reader &r, const CoreAccess &access, DDS_SampleInfoSeq *infoSeq, void *buffer,
                             int32_t dataSize)
{
    const zephc::TypeRecord *type = EndpointRecords::typeOf(r);
    bool copied =
        type != nullptr && type->plugin.copySample != nullptr && DDS_SampleInfoSeq_set_length(infoSeq, access.count);
    for (int32_t i = 0; copied && i < access.count; ++i) {
        const auto &info = *static_cast<const PRESSampleInfo *>(access.infoArray[i]);
        toSampleInfo(info, DDS_SampleInfoSeq_get_reference(infoSeq, i));
        // The slot in the buffer keeps its old content, and later samples keep their index, so
        // data and infos stay in step: the caller must look at valid_data first.
        if (info.validData == 0) continue;
        // Widened before the product, so that a large index times a large size does not overflow
        // int32_t. Index 2 with a size of 24 gives byte 48.
        void *target = static_cast<char *>(buffer) + (size_t)i * (size_t)dataSize;
        copied = type->plugin.copySample(nullptr, target, access.dataArray[i]) != 0;
    }
    // Reached also after a failed copy, which ends the loop at its sample; no path leaves the
    // core's arrays out.
    finishCore(r, access.dataArray, access.infoArray, access.count);
    return copied ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;
}

/* The sequences' state against the rules of DDS_DataReader_read_or_take_untypedI. */
DDS_ReturnCode_t checkSequences(DDS_SampleInfoSeq *infoSeq, int32_t dataSeqMaximum, uint8_t dataSeqHasOwnership,
                                const void *buffer, int32_t dataSize)
{
    // A sequence without ownership still holds a loan, which must be returned before it is filled
    // again. Equal maxima let one index and one limit serve both sequences.
    if (!dataSeqHasOwnership || !DDS_SampleInfoSeq_has_ownership(infoSeq) ||
        DDS_SampleInfoSeq_get_maximum(infoSeq) != dataSeqMaximum) {
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    if (dataSeqMaximum < 0 || (dataSeqMaximum > 0 && (buffer == nullptr || dataSize <= 0))) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    return DDS_RETCODE_OK;
}

} // namespace

extern "C" {

// The caller vouches for the type of the untyped sample; DDS_DataWriter_compare_typeI answers
// whether a type name fits the writer. Every failure of the write itself comes back as
// DDS_RETCODE_ERROR.
DDS_ReturnCode_t DDS_DataWriter_write_untyped_generalI(DDS_DataWriter *writer, void *, void *, const void *sample,
                                                       const DDS_InstanceHandle_t *) noexcept
{
    if (writer == nullptr || sample == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    return resultOf(writerOf(writer)->write(sample));
}

DDS_ReturnCode_t DDS_DataWriter_dispose_untyped_generalI(DDS_DataWriter *writer, void *, void *, const void *sample,
                                                         const DDS_InstanceHandle_t *) noexcept
{
    if (writer == nullptr || sample == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    return resultOf(writerOf(writer)->dispose(sample));
}

DDS_ReturnCode_t DDS_DataWriter_unregister_instance_untyped_generalI(DDS_DataWriter *writer, void *, const void *sample,
                                                                     const DDS_InstanceHandle_t *) noexcept
{
    if (writer == nullptr || sample == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    return resultOf(writerOf(writer)->unregister(sample));
}

uint8_t DDS_DataWriter_compare_typeI(const DDS_DataWriter *writer, const char *typeName) noexcept
{
    if (writer == nullptr) return 0;
    return sameType(EndpointRecords::typeOf(*writerOf(const_cast<DDS_DataWriter *>(writer))), typeName) ? 1 : 0;
}

uint8_t DDS_DataReader_compare_typeI(const DDS_DataReader *reader, const char *typeName) noexcept
{
    if (reader == nullptr) return 0;
    return sameType(EndpointRecords::typeOf(*readerOf(const_cast<DDS_DataReader *>(reader))), typeName) ? 1 : 0;
}

DDS_ReturnCode_t DDS_DataReader_read_or_take_untypedI(DDS_DataReader *reader, uint8_t *isLoan, void ***dataPointers,
                                                      int32_t *dataCount, DDS_SampleInfoSeq *infoSeq, int32_t,
                                                      int32_t dataSeqMaximum, uint8_t dataSeqHasOwnership,
                                                      void *dataSeqContiguousBuffer, int32_t dataSize,
                                                      int32_t maxSamples, uint32_t sampleStates, uint32_t viewStates,
                                                      uint32_t instanceStates, uint8_t take) noexcept
{
    if (reader == nullptr || isLoan == nullptr || dataPointers == nullptr || dataCount == nullptr ||
        infoSeq == nullptr) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    // Checked before the core is asked, so a refused take removes no samples.
    const DDS_ReturnCode_t state =
        checkSequences(infoSeq, dataSeqMaximum, dataSeqHasOwnership, dataSeqContiguousBuffer, dataSize);
    if (state != DDS_RETCODE_OK) return state;
    const bool loan = dataSeqMaximum == 0;
    // A loan passes maxSamples on as it is. A copy is held to the room there is: with a maximum of
    // 10, -1 gives 10, 4 gives 4 and 25 gives 10.
    const int32_t limit = loan ? maxSamples : (maxSamples < 0 ? dataSeqMaximum : std::min(maxSamples, dataSeqMaximum));
    zephc::Reader &r = *readerOf(reader);
    CoreAccess access;
    if (!accessCore(r, limit, sampleStates, viewStates, instanceStates, take, &access)) return DDS_RETCODE_ERROR;
    if (access.count == 0 || access.dataArray == nullptr) {
        // Arrays that come with a count of 0 must go back to the core as well.
        if (access.dataArray != nullptr) finishCore(r, access.dataArray, access.infoArray, 0);
        DDS_SampleInfoSeq_set_length(infoSeq, 0);
        return DDS_RETCODE_NO_DATA;
    }
    const DDS_ReturnCode_t result =
        loan ? lendSamples(r, access, infoSeq) : copySamples(r, access, infoSeq, dataSeqContiguousBuffer, dataSize);
    // The helper has already given the core's samples back, so nothing is left to undo; the three
    // outputs are written only on success.
    if (result != DDS_RETCODE_OK) return result;
    *isLoan = loan ? 1 : 0;
    *dataPointers = loan ? access.dataArray : nullptr;
    *dataCount = access.count;
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_DataReader_return_loan_untypedI(DDS_DataReader *reader, void **dataPointers,
                                                     DDS_SampleInfoSeq *infoSeq) noexcept
{
    if (reader == nullptr || infoSeq == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    void *token = nullptr;
    void *unused = nullptr;
    DDS_SampleInfoSeq_get_read_tokenI(infoSeq, &token, &unused);
    auto *loan = static_cast<Loan *>(token);
    // Refused unless the info sequence is on loan and dataPointers is the array lent with it,
    // which catches data and infos from different reads. A refusal releases nothing.
    if (DDS_SampleInfoSeq_has_ownership(infoSeq) || loan == nullptr || dataPointers == nullptr ||
        loan->dataArray != dataPointers) {
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    // The sequence lets go of its buffer before the block that contains it is freed, and the block
    // goes last because finishCore reads its fields. The cleared token makes a second return fail.
    finishCore(*readerOf(reader), loan->dataArray, loan->infoArray, loan->count);
    DDS_SampleInfoSeq_unloan(infoSeq);
    DDS_SampleInfoSeq_set_read_tokenI(infoSeq, nullptr, nullptr);
    ORXOsapiHeap_freeBufferNotAligned(loan);
    return DDS_RETCODE_OK;
}

} // extern "C"
