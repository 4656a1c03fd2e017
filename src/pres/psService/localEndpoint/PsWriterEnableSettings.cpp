/* The settings the enabling of a local writer works out from its QoS,
 * properties and the installed transports (PsWriterEnableSettings.h). */
#include "pres/psService/localEndpoint/PsWriterEnableSettings.h"

#include <limits.h>
#include <string.h>
#include <strings.h>

#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "transport/common/Transport.h"

namespace {

// Helpers log under the name of the exported function they work for, so a message points at the
// entry point the caller knows rather than at a file-local name.
const char *const WES_ENCAPSULATION_LISTS = "PRESPsService_buildWriterEncapsulationLists";
const char *const WES_FAST_POOL = "PRESPsServiceHelper_getEncapsulationInfoFromProperties";
const char *const WES_TURBO = "PRESPsService_setTurboModeProperties";
const char *const WES_COMPRESSION = "PRESPsService_selectWriterCompressionPlugin";

const char *const WES_GET_MODE_PROPERTY = "dds.data_writer.history.memory_manager.fast_pool.buffer_get_mode";
const char *const WES_RETURN_MODE_PROPERTY = "dds.data_writer.history.memory_manager.fast_pool.buffer_return_mode";
const char *const WES_ZERO_COPY_PROPERTY = "dds.data_writer.history.memory_manager.fast_pool.zero_copy";

/* ---- Encapsulation lists ---- */

bool wesEncapsulationIsPlainCdr(uint16_t id) noexcept { return id == 0 || id == 1 || id == 6 || id == 7; }

bool wesEntryHolds(const COMMENDTransportEncapsulationInfo &e, uint16_t id) noexcept
{
    for (int32_t i = 0; i < e.encapsulationCount; ++i) {
        if (e.encapsulations[i] == id) return true;
    }
    return false;
}

/* Appends id unless the entry holds it; false when the entry is full. */
bool wesEntryAdd(COMMENDTransportEncapsulationInfo &e, uint16_t id) noexcept
{
    if (wesEntryHolds(e, id)) return true;
    // The capacity test comes after the duplicate test, so adding an id that a full entry already
    // holds still succeeds.
    if (e.encapsulationCount >= COMMEND_TRANSPORT_ENCAPSULATION_ID_MAX) return false;
    e.encapsulations[e.encapsulationCount++] = id;
    return true;
}

// Returns the first installed transport of the class, so a settings entry applies to that one.
// Null slots and plugins without a property record are passed over, and -1 means no match.
int32_t wesPluginIndexOfClass(ZEPH_Transport_Plugin *const *plugins, int32_t count, int32_t classId) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        if (plugins[i] != nullptr && plugins[i]->property != nullptr && plugins[i]->property->classid == classId) {
            return i;
        }
    }
    return -1;
}

// Frees and zeroes the lists before logging, so a caller can return this result directly and leave
// nothing behind to release.
bool wesFailLists(PRESPsWriterEncapsulationLists *lists, VRAKWorker *worker, const char *what) noexcept
{
    PRESPsWriterEncapsulationLists_finalize(lists);
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WES_ENCAPSULATION_LISTS, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                               what);
    return false;
}

/* Fills the transport table in installed order: each transport with the
 * ids of its own settings entry, else the default (none when an
 * all-transports entry exists), then the all-transports ids. */
bool wesFillTransportTable(PRESPsWriterEncapsulationLists *lists, ZEPH_Transport_Plugin *const *plugins, int32_t count,
                           const PRESPsTransportEncapsulationSequence *settings, uint16_t defaultId,
                           VRAKWorker *worker) noexcept
{
    const PRESTransportEncapsulationProperty *all = nullptr;
    const int32_t length = settings != nullptr && settings->elements != nullptr ? settings->length : 0;
    for (int32_t s = 0; s < length; ++s) {
        // Settings are scanned to the end, so if several all-transports entries are given the last
        // one is used and the earlier ones have no effect.
        if (settings->elements[s].transportClassId == ZEPH_TRANSPORT_CLASSID_ANY) all = &settings->elements[s];
    }
    for (int32_t i = 0; i < count; ++i) {
        COMMENDTransportEncapsulationInfo &e = lists->transports[i];
        e.plugin = plugins[i];
        // Without an all-transports entry each transport starts with the default id, which its own
        // settings entry may replace below. With one, the transport starts empty and the default
        // does not appear unless the settings name it.
        if (length == 0 || all == nullptr) e.encapsulations[e.encapsulationCount++] = defaultId;
    }
    for (int32_t s = 0; s < length; ++s) {
        const PRESTransportEncapsulationProperty &p = settings->elements[s];
        if (p.transportClassId == ZEPH_TRANSPORT_CLASSID_ANY) continue;
        const int32_t i = wesPluginIndexOfClass(plugins, count, p.transportClassId);
        if (i < 0) return wesFailLists(lists, worker, "Transport encapsulation. No installed transport of the class");
        // Earlier entries are compared by the transport they resolve to. A repeat has to fail,
        // because the reset below would otherwise silently discard the ids of the first entry.
        for (int32_t t = 0; t < s; ++t) {
            const int32_t c = settings->elements[t].transportClassId;
            if (c != ZEPH_TRANSPORT_CLASSID_ANY && wesPluginIndexOfClass(plugins, count, c) == i) {
                return wesFailLists(lists, worker, "Transport encapsulation. Transport named twice");
            }
        }
        COMMENDTransportEncapsulationInfo &e = lists->transports[i];
        // Drops the default placed by the first pass, so a transport's own ids replace it rather
        // than add to it. An entry with no ids therefore leaves the transport empty unless an
        // all-transports entry follows.
        e.encapsulationCount = 0;
        // A negative count is treated as zero, and the loop bound keeps the reads inside the
        // fixed-size id array of the settings entry.
        const int32_t n = p.encapsulationCount < 0 ? 0 : p.encapsulationCount;
        for (int32_t k = 0; k < n && k < PRES_PS_TRANSPORT_ENCAPSULATION_ID_MAX; ++k) {
            if (!wesEntryAdd(e, p.encapsulations[k])) {
                return wesFailLists(lists, worker, "Transport encapsulation. Too many encapsulation ids");
            }
        }
    }
    if (all == nullptr) return true;
    const int32_t n = all->encapsulationCount < 0 ? 0 : all->encapsulationCount;
    // These ids go in last so that a transport's own ids keep their place at the front. With own
    // ids {7} and all-transports ids {1, 7} the entry becomes {7, 1}, the repeated 7 being
    // skipped.
    for (int32_t k = 0; k < n && k < PRES_PS_TRANSPORT_ENCAPSULATION_ID_MAX; ++k) {
        for (int32_t i = 0; i < count; ++i) {
            if (!wesEntryAdd(lists->transports[i], all->encapsulations[k])) {
                return wesFailLists(lists, worker, "Transport encapsulation. Too many encapsulation ids");
            }
        }
    }
    return true;
}

/* The distinct ids of the table in first-use order. */
bool wesCollectEncapsulations(PRESPsWriterEncapsulationLists *lists, uint16_t defaultId, VRAKWorker *worker) noexcept
{
    // Worst case: every transport's entry is full and no id repeats. The append below relies on
    // this bound and does no capacity check of its own. At least one transport is counted, so the
    // default id has room when none is installed.
    const size_t bound =
        (size_t)(lists->transportCount > 0 ? lists->transportCount : 1) * COMMEND_TRANSPORT_ENCAPSULATION_ID_MAX;
    if (!ORXOsapiHeap_allocateArray(&lists->encapsulations, bound, struct ORXEncapsulationInfo)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WES_ENCAPSULATION_LISTS,
                                   ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Array with %d elements of size %zu bytes",
                                   (int)bound, sizeof(struct ORXEncapsulationInfo));
        PRESPsWriterEncapsulationLists_finalize(lists);
        return false;
    }
    // Keeps the first position of each id and skips repeats. Transports holding {1, 7} and {7, 0}
    // give the list 1, 7, 0.
    auto add = [&](uint16_t id) {
        for (uint32_t j = 0; j < lists->encapsulationCount; ++j) {
            if (lists->encapsulations[j].encapsulationId == id) return;
        }
        ORXEncapsulationInfo &info = lists->encapsulations[lists->encapsulationCount];
        memset(&info, 0, sizeof(info));
        info.encapsulationId = id;
        // Each new plain CDR id overwrites the index, so it ends at the last one added: for the
        // list 1, 7 plainCdrIndex is 1. The index is taken before the count is raised, so it names
        // the record just written.
        if (wesEncapsulationIsPlainCdr(id)) {
            lists->plainCdrPresent = 1;
            lists->plainCdrIndex = (int32_t)lists->encapsulationCount;
        }
        ++lists->encapsulationCount;
    };
    for (int32_t i = 0; i < lists->transportCount; ++i) {
        const COMMENDTransportEncapsulationInfo &e = lists->transports[i];
        for (int32_t k = 0; k < e.encapsulationCount; ++k) add(e.encapsulations[k]);
    }
    // This is also reached when transports are installed but every entry is empty, as when a
    // settings entry lists no ids.
    if (lists->encapsulationCount == 0) add(defaultId); /* no transport: the writer still serializes */
    return true;
}

/* ---- Fast-pool properties ---- */

bool wesIsSeparator(char c) noexcept { return c == ' ' || c == '(' || c == ',' || c == ')'; }

/* The next token of *cursor (a NUL-terminated scratch copy): cut in place;
 * null at the end. */
char *wesNextToken(char **cursor) noexcept
{
    // Parentheses, commas and spaces are equal separators and are not checked for balance, so
    // "(a,LAZY),(b,IMMEDIATE)" and "a LAZY b IMMEDIATE" both yield a, LAZY, b, IMMEDIATE.
    char *p = *cursor;
    while (*p != '\0' && wesIsSeparator(*p)) ++p;
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    char *start = p;
    while (*p != '\0' && !wesIsSeparator(*p)) ++p;
    // The separator is overwritten to end the token, which is why the text must be a writable
    // copy. At the end of the text the cursor stays on the terminator, so the next call returns
    // null.
    if (*p != '\0') *p++ = '\0';
    *cursor = p;
    return start;
}

bool wesTokenToEncapsulation(uint16_t *id, const char *token, VRAKWorker *worker) noexcept
{
    // This name is matched here, ahead of the general token parser, and stands for id 1.
    if (strcasecmp(token, "DDS_ENCAPSULATION_ID_CDR_NATIVE") == 0) {
        *id = 1;
        return true;
    }
    if (PRESTypePlugin_tokenToEncapsulationId(id, token)) return true;
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WES_FAST_POOL, ORX_LOG_CREATION_FAILURE_s,
                          "invalid encapsulation id");
    return false;
}

ORXEncapsulationInfo *wesEntryOf(ORXEncapsulationInfo *e, uint32_t count, uint16_t id) noexcept
{
    for (uint32_t i = 0; i < count; ++i) {
        if (e[i].encapsulationId == id) return &e[i];
    }
    return nullptr;
}

/* A mode property: "IMMEDIATE" / "LAZY" for all, or pairs. lazyValue is
 * what "LAZY" stores in the field. */
bool wesApplyModeProperty(ORXEncapsulationInfo *e, uint32_t count, char *value, int32_t ORXEncapsulationInfo::*field,
                          int32_t lazyValue, bool isGetMode, VRAKWorker *worker) noexcept
{
    // The whole value is compared before any token is cut, since cutting changes the text.
    if (strcasecmp(value, "IMMEDIATE") == 0 || strcasecmp(value, "LAZY") == 0) {
        // The two modes are stored as opposite 0/1 values. With lazyValue 1, LAZY stores 1 and
        // IMMEDIATE 0; with lazyValue 0 it is the reverse. One routine can thus serve a field that
        // flags the lazy mode and one that flags the immediate mode.
        const int32_t v = strcasecmp(value, "LAZY") == 0 ? lazyValue : 1 - lazyValue;
        for (uint32_t i = 0; i < count; ++i) e[i].*field = v;
        return true;
    }
    char *cursor = value;
    // Each round consumes two tokens, an id and its mode. Pairs already applied stay in force if a
    // later one fails.
    for (char *token = wesNextToken(&cursor); token != nullptr; token = wesNextToken(&cursor)) {
        uint16_t id = 0;
        if (!wesTokenToEncapsulation(&id, token, worker)) return false;
        const char *mode = wesNextToken(&cursor);
        const bool lazy = mode != nullptr && strcasecmp(mode, "LAZY") == 0;
        // A missing or unknown mode only warns and skips the pair, whereas an unknown id fails the
        // whole property. The bad mode token has been consumed by then, so reading resumes at the
        // next id.
        if (!lazy && (mode == nullptr || strcasecmp(mode, "IMMEDIATE") != 0)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, WES_FAST_POOL, ORX_LOG_ANY_FAILURE_s,
                                  isGetMode ? "invalid get_mode property" : "invalid return_mode property");
            continue;
        }
        ORXEncapsulationInfo *entry = wesEntryOf(e, count, id);
        // An id that is valid but not among the writer's encapsulations fails for both properties;
        // the message is logged for the get mode only.
        if (entry == nullptr) {
            if (isGetMode) {
                PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WES_FAST_POOL, ORX_LOG_ANY_s,
                                      "unsupported encapsulation ID specified by buffer_get_mode property");
            }
            return false;
        }
        entry->*field = lazy ? lazyValue : 1 - lazyValue;
    }
    return true;
}

bool wesApplyZeroCopyProperty(ORXEncapsulationInfo *e, uint32_t count, char *value, VRAKWorker *worker) noexcept
{
    int32_t all = 0;
    const char *end = nullptr;
    // A value that parses as 0 or 1 applies to every encapsulation. Anything else, including
    // another number such as 2, is read as pairs of id and number.
    if (ORXOsapiUtility_strtolWithBase(value, &end, &all, 10, 0) && (all == 0 || all == 1)) {
        for (uint32_t i = 0; i < count; ++i) e[i].zeroCopy = all;
        return true;
    }
    char *cursor = value;
    for (char *token = wesNextToken(&cursor); token != nullptr; token = wesNextToken(&cursor)) {
        uint16_t id = 0;
        if (!wesTokenToEncapsulation(&id, token, worker)) return false;
        const char *number = wesNextToken(&cursor);
        int32_t v = 0;
        // Stricter than the mode properties: a missing or unreadable number fails the call instead
        // of skipping the pair.
        if (number == nullptr || !ORXOsapiUtility_strtolWithBase(number, nullptr, &v, 0, 1)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WES_FAST_POOL,
                                  ORX_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_ss, "zero-copy mode",
                                  number != nullptr ? number : "");
            return false;
        }
        ORXEncapsulationInfo *entry = wesEntryOf(e, count, id);
        if (entry == nullptr) return false;
        entry->zeroCopy = v;
    }
    return true;
}

/* ---- Turbo mode ---- */

bool wesReadTurboInt(const PRESSequenceProperty *p, int32_t *out, const char *name, int32_t def,
                     VRAKWorker *worker) noexcept
{
    // A failed read is logged with the property's name, so callers can chain several reads and
    // stop at the first failure without logging again.
    if (PRESSequenceProperty_getInt(p, out, name, def)) return true;
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WES_TURBO, ORX_LOG_GET_FAILURE_s, name);
    return false;
}

/* v microseconds as NTP time; negative: infinite. */
ORXNtpTime wesMicrosecondsToNtp(int32_t v) noexcept
{
    if (v < 0) return ORXNtpTime{0xFFFFFFFF, 0xFFFFFFFFu};
    const uint32_t seconds = (uint32_t)v / 1000000u;
    const uint32_t us = (uint32_t)v % 1000000u;
    // The remainder is widened to 64 bits because shifting it by 32 would overflow 32 bits. Being
    // below one million, it gives a fraction that fits again. 1500000 microseconds become 1 second
    // and a fraction of 500000 * 2^32 / 1000000 = 2147483648, which is half a second.
    return ORXNtpTime{(int32_t)seconds, (uint32_t)(((uint64_t)us << 32) / 1000000u)};
}

} // namespace

// Builds the transport table first, then derives the distinct id list from it. If either step
// fails the lists come back zeroed. After success the caller owns both arrays and releases them
// with PRESPsWriterEncapsulationLists_finalize.
int32_t PRESPsService_buildWriterEncapsulationLists(struct PRESPsWriterEncapsulationLists *lists,
                                                    struct ZEPH_Transport_Plugin *const *plugins, int32_t pluginCount,
                                                    const struct PRESPsTransportEncapsulationSequence *settings,
                                                    const struct PRESDataRepresentationQosPolicy *dataRepresentation,
                                                    struct VRAKWorker *worker) noexcept
{
    // Zeroed before anything can fail, because the failure paths finalize the lists and free
    // whatever pointers are not null, including the id array that is allocated last.
    memset(lists, 0, sizeof(*lists));
    // Id 7 is the default only when XCDR2 is the single representation offered. A missing policy,
    // an empty list or a list of two, even one containing XCDR2, gives id 1.
    const uint16_t defaultId = dataRepresentation != nullptr && dataRepresentation->length == 1 &&
                                       dataRepresentation->value[0] == PRES_DATA_REPRESENTATION_XCDR2
                                   ? 7
                                   : 1;
    // A null array or a count below one means no transports. The id list then holds just the
    // default, but a settings entry that names a specific class still fails, as nothing can match
    // it.
    const int32_t count = pluginCount > 0 && plugins != nullptr ? pluginCount : 0;
    if (count > 0 && !ORXOsapiHeap_allocateArray(&lists->transports, count, struct COMMENDTransportEncapsulationInfo)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WES_ENCAPSULATION_LISTS,
                                   ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Array with %d elements of size %zu bytes",
                                   (int)count, sizeof(struct COMMENDTransportEncapsulationInfo));
        return 0;
    }
    // The table is filled by appending at encapsulationCount, so the counts have to start at zero.
    if (count > 0) memset(lists->transports, 0, (size_t)count * sizeof(*lists->transports));
    lists->transportCount = count;
    if (!wesFillTransportTable(lists, plugins, count, settings, defaultId, worker)) return 0;
    return wesCollectEncapsulations(lists, defaultId, worker) ? 1 : 0;
}

// Frees the two arrays but not the plugins, which the table merely points to. The final clearing
// makes a second call harmless.
void PRESPsWriterEncapsulationLists_finalize(struct PRESPsWriterEncapsulationLists *lists) noexcept
{
    if (lists == nullptr) return;
    if (lists->transports != nullptr) ORXOsapiHeap_freeArray(lists->transports);
    if (lists->encapsulations != nullptr) ORXOsapiHeap_freeArray(lists->encapsulations);
    memset(lists, 0, sizeof(*lists));
}

// Applies the get mode, return mode and zero-copy properties, in that order, to the records of the
// id list. An absent property leaves its field as it was. On failure the changes made so far
// remain.
int32_t PRESPsServiceHelper_getEncapsulationInfoFromProperties(struct ORXEncapsulationInfo *encapsulations,
                                                               uint32_t count,
                                                               const struct PRESSequenceProperty *properties,
                                                               struct VRAKWorker *worker) noexcept
{
    const char *values[3] = {PRESSequenceProperty_getValue(properties, WES_GET_MODE_PROPERTY),
                             PRESSequenceProperty_getValue(properties, WES_RETURN_MODE_PROPERTY),
                             PRESSequenceProperty_getValue(properties, WES_ZERO_COPY_PROPERTY)};
    // One scratch buffer serves all three values in turn, so it is sized for the longest. Values
    // of up to 512 characters fit the local array with their terminator, and longer ones use the
    // heap.
    size_t longest = 0;
    for (const char *v : values) {
        if (v != nullptr && strlen(v) > longest) longest = strlen(v);
    }
    char local[528];
    char *scratch = local;
    if (longest > 512) {
        if (!ORXOsapiHeap_allocateString(&scratch, longest)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WES_FAST_POOL, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                                  (int)longest);
            return 0;
        }
    }
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        if (values[i] == nullptr) continue;
        // The parsers cut tokens in place, so they work on a copy and the property list stays
        // unchanged.
        memcpy(scratch, values[i], strlen(values[i]) + 1);
        if (i == 0) {
            ok = wesApplyModeProperty(encapsulations, count, scratch, &ORXEncapsulationInfo::lazyBufferGet, 1, true,
                                      worker);
        } else if (i == 1) {
            // This field flags the immediate mode, the opposite sense of lazyBufferGet, hence 0
            // for LAZY here and 1 above.
            ok = wesApplyModeProperty(encapsulations, count, scratch, &ORXEncapsulationInfo::immediateBufferReturn, 0,
                                      false, worker);
        } else {
            ok = wesApplyZeroCopyProperty(encapsulations, count, scratch, worker);
        }
    }
    // The loop ends on the first failure instead of returning, so a heap buffer is released on
    // both outcomes.
    if (scratch != local) ORXOsapiHeap_freeString(scratch);
    return ok ? 1 : 0;
}

int32_t PRESPsService_setTurboModeProperties(struct PRESBatchQosPolicy *inForce,
                                             struct PRESPsWriterTurboSettings *turbo,
                                             const struct PRESBatchQosPolicy *batchQos,
                                             const struct PRESSequenceProperty *properties, uint32_t objectId,
                                             struct VRAKWorker *worker) noexcept
{
    static const char *const ENABLE = "dds.data_writer.enable_turbo_mode";
    *inForce = *batchQos;
    *turbo = PRES_PS_WRITER_TURBO_SETTINGS_DEFAULT;
    int32_t enabled = 0;
    int32_t present = 0;
    // The switch is read before the writer is judged, so a value that is not a boolean fails even
    // for a writer that would not use turbo mode.
    if (!PRESSequenceProperty_getBoolean(properties, &enabled, &present, ENABLE, 0)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WES_TURBO, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Property '%s' does not have a boolean value\n", ENABLE);
        return 0;
    }
    // Success without turbo mode: the outputs keep the given batch policy and the default turbo
    // settings. This covers an object id with bit 0x80 set, a policy that already batches, and a
    // property that is absent or false. An explicit batch configuration thus takes precedence.
    if ((objectId & 0x80u) != 0 || inForce->enable || !present || !enabled) return 1;
    turbo->enabled = 1;
    // From here on the policy in force differs from the configured one. A later failure returns 0
    // with both outputs partly filled, so they should be used only after a return of 1.
    inForce->enable = 1;
    int32_t delay = 0;
    if (!wesReadTurboInt(properties, &inForce->maxDataBytes, "dds.data_writer.turbo_mode.max_data_bytes", 32725,
                         worker) ||
        !wesReadTurboInt(properties, &inForce->maxMetaDataBytes, "dds.data_writer.turbo_mode.max_meta_data_bytes",
                         32725, worker) ||
        !wesReadTurboInt(properties, &delay, "dds.data_writer.turbo_mode.max_flush_delay_microsec", 1000, worker)) {
        return 0;
    }
    // The delay is given in microseconds; the default of 1000 is one millisecond, and a negative
    // value makes the delay infinite.
    inForce->maxFlushDelay = wesMicrosecondsToNtp(delay);
    inForce->threadSafeWrite = 1;
    inForce->maxSamples = -1;
    return wesReadTurboInt(properties, &turbo->samplesPerReevaluation,
                           "dds.data_writer.turbo_mode.samples_per_reevaluation", 100, worker) &&
                   wesReadTurboInt(properties, &turbo->frequencyMin, "dds.data_writer.turbo_mode.frequency_min", 10,
                                   worker) &&
                   wesReadTurboInt(properties, &turbo->frequencyMax, "dds.data_writer.turbo_mode.frequency_max", 10000,
                                   worker)
               ? 1
               : 0;
}

// Splits the minimal keep duration evenly over the samples or batches the history may hold, and
// sets the threshold to about three quarters of that number.
void PRESPsService_computeKeepDurationShare(struct ORXNtpTime *share, int32_t *threshold,
                                            const struct ORXNtpTime *minKeepDuration, int32_t batchEnabled,
                                            int32_t maxBatches, int32_t maxSamples) noexcept
{
    *share = ORXNtpTime{0, 0};
    *threshold = -1;
    // Batches are counted when batching is on and their number is limited, otherwise samples. If
    // neither limit is positive, as with -1 for unlimited, the share stays zero and the threshold
    // -1.
    const int32_t count = batchEnabled && maxBatches > 0 ? maxBatches : maxSamples > 0 ? maxSamples : 0;
    if (count == 0) return;
    // The division is done on seconds with 16 fractional bits, which fits 64 bits. One second over
    // 32 samples is 65536 / 32 = 2048, stored as 0 seconds and a fraction of 2048 << 16, or 1/32
    // second; the threshold is 32 - 8 = 24. Shares below 1/65536 second become zero.
    const uint64_t fixed = ((uint64_t)(uint32_t)minKeepDuration->sec << 16) | (minKeepDuration->frac >> 16);
    const uint64_t q = fixed / (uint64_t)count;
    share->sec = (int32_t)(uint32_t)(q >> 16);
    share->frac = (uint32_t)(q << 16);
    *threshold = count - (count >> 2);
}

int32_t PRESPsService_limitProduct(int32_t a, int32_t b) noexcept
{
    // An unlimited factor makes the product unlimited, even when the other one is 0. This test
    // must come first, or -1 would be multiplied as a number.
    if (a == -1 || b == -1) return -1;
    // Multiplied in 64 bits and then clamped: 65536 * 65536 yields INT32_MAX instead of wrapping
    // to 0.
    const int64_t p = (int64_t)a * (int64_t)b;
    if (p > INT32_MAX) return INT32_MAX;
    if (p < INT32_MIN) return INT32_MIN;
    return (int32_t)p;
}

int32_t PRESPsService_selectWriterCompressionPlugin(const struct ORXOsapiCompressionPlugin **plugin,
                                                    uint32_t compressionIds, int32_t level, int32_t threshold,
                                                    struct VRAKWorker *worker) noexcept
{
    *plugin = nullptr;
    // A null plugin with a return of 1 means the writer does not compress, which is not an error.
    // Callers must check both the result and the pointer.
    if (compressionIds == 0 || level == 0 || threshold == -1) return 1;
    // True when exactly one bit is set: 8 & 7 is 0, while 6 & 5 is 4. Zero would pass too but was
    // ruled out above.
    const bool single = (compressionIds & (compressionIds - 1)) == 0;
    const int32_t id = single ? PRESCompressionId_toOsapiCompressionPluginId(compressionIds) : -1;
    // Several candidate ids, or a single one without a platform plugin id, fall back to zlib.
    if (id == -1) {
        *plugin = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
        return 1;
    }
    if (!ORXOsapiCompression_getCompressionPlugin(id, plugin) || *plugin == nullptr) {
        *plugin = nullptr;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WES_COMPRESSION, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Compression plugin");
        return 0;
    }
    return 1;
}

// Returns 1 to keep compression and 0 to drop it because the sizes leave nothing to gain. A forced
// choice, no plugin or a threshold of -1 skips the size tests.
int32_t PRESPsService_writerKeepsCompression(const struct ORXOsapiCompressionPlugin *plugin, int32_t forced,
                                             int32_t threshold, int32_t batchEnabled, int32_t batchMaxSamples,
                                             uint32_t batchBufferSize, uint32_t maxSerializedSize,
                                             struct VRAKWorker *worker) noexcept
{
    if (plugin == nullptr || forced || threshold == -1) return 1;
    // Signed 64-bit arithmetic lets a maximal size below 4 go negative instead of wrapping to a
    // huge payload.
    const int64_t payload = (int64_t)maxSerializedSize - 4;
    if (batchEnabled) {
        // A threshold above the batch buffer size could not be reached by a batch that fits the
        // buffer.
        if ((int64_t)threshold > (int64_t)batchBufferSize) return 0;
        if (batchMaxSamples != -1 && plugin->getStreamMaxOverhead != nullptr) {
            uint32_t overhead = 0;
            // A failed overhead query is logged but does not decide the outcome. The test goes on
            // with an overhead of 0.
            if (!plugin->getStreamMaxOverhead(plugin, &overhead, 0, batchMaxSamples)) {
                PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WES_COMPRESSION, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                           "%s", "Compression overhead");
                overhead = 0;
            }
            if (payload < (int64_t)overhead + 4) return 0;
        }
        return 1;
    }
    if ((int64_t)threshold > (int64_t)maxSerializedSize) return 0;
    // Without batching the plugin's fixed overhead counts. With an overhead of 20, a maximal size
    // of 27 leaves 23, less than 24, and compression is dropped; 28 leaves 24 and keeps it.
    return payload < (int64_t)plugin->fixedOverhead + 4 ? 0 : 1;
}
