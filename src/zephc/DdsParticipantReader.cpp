/* The built-in subscriber of a factory participant and its participant
 * reader (see zephc/DdsDomainEntities.h).
 *
 * Records: one ParticipantReader per factory participant, made on the
 * first request for the built-in subscriber and deleted with the
 * participant (before it). Its queue holds one DDS_ParticipantBuiltinTopicData
 * per announcement or disposal not yet taken, with the matching sample
 * info; queueLock guards the queue and the listener. The queue is fed
 * from the participant's discovery (ParticipantReader_deliver); a take
 * moves the samples out to a loan which return_loan frees. The listener is
 * called without the queue lock. */
#include <string.h>

#include <deque>
#include <mutex>

#include "zephc/DdsDomainEntities.h"
#include "zephc/DdsDomainEntities_impl.h"

namespace zephc::detail {

struct ParticipantReader {
    FactoryParticipant *owner = nullptr;
    std::mutex queueLock;
    struct Entry {
        DDS_ParticipantBuiltinTopicData *data;
        DDS_SampleInfo info;
    };
    std::deque<Entry> queue;
    DDS_DataReaderListener listener{nullptr, nullptr};
    /* The loans handed out and not returned: their infos' buffers. */
    int32_t loans = 0;
};

namespace {

std::mutex g_readersLock;
std::vector<ParticipantReader *> g_readers;

ParticipantReader *readerOf(DDS_DataReader *reader)
{
    std::lock_guard<std::mutex> hold(g_readersLock);
    for (ParticipantReader *r : g_readers) {
        if (reinterpret_cast<DDS_DataReader *>(r) == reader) return r;
    }
    return nullptr;
}

void freeData(DDS_ParticipantBuiltinTopicData *data)
{
    if (data == nullptr) return;
    DDS_PropertySeq &seq = data->property.value;
    for (int32_t i = 0; i < seq.length; ++i) {
        DDS_String_free(seq.elements[i].name);
        DDS_String_free(seq.elements[i].value);
    }
    delete[] seq.elements;
    delete data;
}

bool matches(const ParticipantReader::Entry &e, uint32_t sampleStates, uint32_t viewStates, uint32_t instanceStates)
{
    return (e.info.sample_state & sampleStates) != 0 && (e.info.view_state & viewStates) != 0 &&
           (e.info.instance_state & instanceStates) != 0;
}

} // namespace

ParticipantReader *assertParticipantReader(FactoryParticipant *record) noexcept
{
    if (record->participantReader != nullptr) return record->participantReader;
    auto *reader = new (std::nothrow) ParticipantReader;
    if (reader == nullptr) return nullptr;
    reader->owner = record;
    try {
        std::lock_guard<std::mutex> hold(g_readersLock);
        g_readers.push_back(reader);
    } catch (...) {
        delete reader;
        return nullptr;
    }
    record->participantReader = reader;
    return reader;
}

void deleteParticipantReader(FactoryParticipant *record) noexcept
{
    ParticipantReader *reader = record->participantReader;
    if (reader == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(g_readersLock);
        for (auto it = g_readers.begin(); it != g_readers.end(); ++it) {
            if (*it != reader) continue;
            g_readers.erase(it);
            break;
        }
    }
    for (auto &e : reader->queue) freeData(e.data);
    record->participantReader = nullptr;
    delete reader;
}

} // namespace zephc::detail

using namespace zephc::detail;

ORX_EXTERN_C_BEGIN

DDS_Subscriber *DDS_DomainParticipant_get_builtin_subscriber(DDS_DomainParticipant *participant) ORX_NOEXCEPT
{
    FactoryParticipant *record = factoryParticipantOf(participant);
    if (record == nullptr) return nullptr;
    /* The subscriber is the participant reader's record: it holds that one
     * reader alone. */
    return reinterpret_cast<DDS_Subscriber *>(assertParticipantReader(record));
}

DDS_DataReader *DDS_Subscriber_lookup_datareader(DDS_Subscriber *subscriber, const char *topicName) ORX_NOEXCEPT
{
    if (subscriber == nullptr || topicName == nullptr || strcmp(topicName, DDS_PARTICIPANT_TOPIC_NAME) != 0) {
        return nullptr;
    }
    return readerOf(reinterpret_cast<DDS_DataReader *>(subscriber)) != nullptr
               ? reinterpret_cast<DDS_DataReader *>(subscriber)
               : nullptr;
}

DDS_ReturnCode_t DDS_DataReader_set_listener(DDS_DataReader *reader, const DDS_DataReaderListener *listener,
                                             DDS_StatusMask mask) ORX_NOEXCEPT
{
    ParticipantReader *r = readerOf(reader);
    if (r == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    std::lock_guard<std::mutex> hold(r->queueLock);
    if (listener == nullptr || (mask & DDS_DATA_AVAILABLE_STATUS) == 0) {
        r->listener = {nullptr, nullptr};
    } else {
        r->listener = *listener;
    }
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_ParticipantBuiltinTopicDataDataReader_take(DDS_DataReader *reader,
                                                                DDS_ParticipantBuiltinTopicDataSeq *received,
                                                                DDS_SampleInfoSeq *infos, int32_t maxSamples,
                                                                uint32_t sampleStates, uint32_t viewStates,
                                                                uint32_t instanceStates) ORX_NOEXCEPT
{
    ParticipantReader *r = readerOf(reader);
    if (r == nullptr || received == nullptr || infos == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    if (received->loaned != nullptr || DDS_SampleInfoSeq_get_maximum(infos) != 0) {
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    }
    std::vector<ParticipantReader::Entry> taken;
    try {
        std::lock_guard<std::mutex> hold(r->queueLock);
        for (auto it = r->queue.begin(); it != r->queue.end();) {
            if ((maxSamples >= 0 && (int32_t)taken.size() >= maxSamples) ||
                !matches(*it, sampleStates, viewStates, instanceStates)) {
                ++it;
                continue;
            }
            taken.push_back(*it);
            it = r->queue.erase(it);
        }
    } catch (...) {
        return DDS_RETCODE_ERROR;
    }
    if (taken.empty()) return DDS_RETCODE_NO_DATA;
    const int32_t n = (int32_t)taken.size();
    auto *data = new (std::nothrow) DDS_ParticipantBuiltinTopicData *[n];
    if (data == nullptr || !DDS_SampleInfoSeq_set_maximum(infos, n) || !DDS_SampleInfoSeq_set_length(infos, n)) {
        delete[] data;
        for (auto &e : taken) freeData(e.data);
        return DDS_RETCODE_ERROR;
    }
    for (int32_t i = 0; i < n; ++i) {
        data[i] = taken[(size_t)i].data;
        *DDS_SampleInfoSeq_get_reference(infos, i) = taken[(size_t)i].info;
    }
    received->loaned = data;
    received->length = n;
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_ParticipantBuiltinTopicDataDataReader_return_loan(DDS_DataReader *reader,
                                                                       DDS_ParticipantBuiltinTopicDataSeq *received,
                                                                       DDS_SampleInfoSeq *infos) ORX_NOEXCEPT
{
    if (readerOf(reader) == nullptr || received == nullptr || infos == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    for (int32_t i = 0; i < received->length; ++i) freeData(received->loaned[i]);
    delete[] received->loaned;
    received->loaned = nullptr;
    received->length = 0;
    DDS_SampleInfoSeq_set_maximum(infos, 0);
    return DDS_RETCODE_OK;
}

ORX_EXTERN_C_END
