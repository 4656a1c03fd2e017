/* The participant's "locatorRemoteParticipant" table; see LocatorTable.h. */
#include "pres/participant/LocatorTable.h"

#include <inttypes.h>
#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"

namespace {

const char LOCATOR_TABLE[] = "locatorRemoteParticipant";

/* The locator as the table keeps it: no host name. */
ORXNetioLocator tableLocator(const ORXNetioLocator *locator) noexcept
{
    ORXNetioLocator copy = *locator;
    copy.hostname = nullptr;
    return copy;
}

PRESLocatorParticipantKey firstKeyOf(const MIGRtpsGuidPrefix *prefix) noexcept
{
    PRESLocatorParticipantKey key;
    memset(&key, 0, sizeof(key));
    key.prefix = *prefix;
    key.locator.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
    return key;
}

bool samePrefix(const PRESLocatorParticipantKey *key, const MIGRtpsGuidPrefix *prefix) noexcept
{
    return key != nullptr && memcmp(&key->prefix, prefix, sizeof(*prefix)) == 0;
}

/* The read-only area of the first record of the remote participant, or
 * null when it has none. */
const PRESLocatorParticipantRO *firstRecordOf(VRAKCursor *cursor, const MIGRtpsGuidPrefix *prefix) noexcept
{
    const PRESLocatorParticipantKey first = firstKeyOf(prefix);
    /* The search covers one bucket: the table has one. */
    if (!VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &first)) return nullptr;
    const PRESLocatorParticipantKey *key = static_cast<const PRESLocatorParticipantKey *>(VRAKCursor_getKeyFnc(cursor));
    if (!samePrefix(key, prefix)) return nullptr;
    return static_cast<const PRESLocatorParticipantRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
}

ORXClock *participantClock(const PRESParticipant *participant) noexcept
{
    if (participant->facade != nullptr && participant->facade->participantClock != nullptr) {
        return participant->facade->participantClock;
    }
    return participant->clock;
}

int32_t refreshPair(VRAKCursor *cursor, const ORXNtpTime &now, bool pinged, const char *method) noexcept
{
    PRESLocatorParticipantRW *rw =
        static_cast<PRESLocatorParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, "locatorCursor");
        return 0;
    }
    rw->timestamp = now;
    if (rw->state != PRES_LOCATOR_PING_STATE_ASSERTED) {
        rw->state = PRES_LOCATOR_PING_STATE_ASSERTED;
        rw->announced = 0;
    }
    if (pinged && !rw->heard) {
        rw->heard = 1;
        rw->announced = 0;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

/* Calls step on each record of the participant of prefix, in a cursor of
 * the table opened for writing; stops at the first step that returns
 * false. 0 when the cursor cannot be opened or a step failed. */
template <typename Step>
int32_t eachRecordOfParticipant(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix, const char *method,
                                VRAKWorker *worker, Step step) noexcept
{
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->locatorRemoteParticipantCursor, LOCATOR_TABLE, 1, method, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 1;
    const PRESLocatorParticipantKey first = firstKeyOf(prefix);
    for (int32_t more = VRAKCursor_gotoKeyLargerOrEqual(cursor, nullptr, &first); more;
         more = VRAKCursor_gotoNextFnc(cursor)) {
        if (!samePrefix(static_cast<const PRESLocatorParticipantKey *>(VRAKCursor_getKeyFnc(cursor)), prefix)) break;
        if (!step(cursor)) {
            result = 0;
            break;
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

} // namespace

int32_t PRESLocatorParticipantTable_assertLocator(struct PRESParticipant *participant,
                                                  const struct MIGRtpsGuidPrefix *guidPrefix,
                                                  const struct ORXNetioLocator *localLocator,
                                                  const struct ORXNtpTime *readOnlyTime, int32_t secure,
                                                  int32_t createForNewParticipant, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorParticipantTable_assertLocator";
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->locatorRemoteParticipantCursor, LOCATOR_TABLE, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    PRESLocatorParticipantRO ro;
    memset(&ro, 0, sizeof(ro));
    const PRESLocatorParticipantRO *template_ = firstRecordOf(cursor, guidPrefix);
    if (template_ != nullptr) ro = *template_;
    ORXNtpTime now = {0, 0};
    PRESLocatorParticipantKey key;
    memset(&key, 0, sizeof(key));
    key.prefix = *guidPrefix;
    key.locator = tableLocator(localLocator);
    if (template_ == nullptr && !createForNewParticipant) {
        result = 1;
    } else if (!ORXClock_getTime(participantClock(participant), &now)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "get current timestamp");
    } else if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        result = refreshPair(cursor, now, !createForNewParticipant, METHOD);
    } else {
        if (template_ == nullptr) {
            if (readOnlyTime != nullptr) {
                ro.time = *readOnlyTime;
            } else {
                ro.time.sec = 0xFFFFFFFF;
                ro.time.frac = 0xFFFFFFFFu;
            }
            ro.secure = secure;
        }
        PRESLocatorParticipantRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.timestamp = now;
        rw.state = PRES_LOCATOR_PING_STATE_ASSERTED;
        rw.heard = createForNewParticipant ? 0 : 1;
        rw.locator = key.locator;
        int32_t alreadyExists = 0;
        result = VRAKCursor_assertAndReplaceRecord(cursor, nullptr, &alreadyExists, nullptr, &key, &ro, &rw,
                                                   participant->exclusiveArea);
        if (!result) PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ASSERT_FAILURE_s, "locator");
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESLocatorParticipantTable_assertLocatorList(struct PRESParticipant *participant,
                                                      const struct MIGRtpsGuidPrefix *guidPrefix,
                                                      const struct ORXNetioLocator *localLocators, int32_t count,
                                                      const struct ORXNtpTime *readOnlyTime, int32_t secure,
                                                      int32_t ignored, struct VRAKWorker *worker) noexcept
{
    (void)ignored;
    for (int32_t i = 0; i < count; ++i) {
        if (!PRESLocatorParticipantTable_assertLocator(participant, guidPrefix, &localLocators[i], readOnlyTime, secure,
                                                       1, worker)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESLocatorParticipantTable_assertLocatorList",
                                   PRES_LOG_LOCATOR_PING_ASSERT_LOCATOR_PING_ERROR);
            return 0;
        }
    }
    return 1;
}

int32_t PRESLocatorParticipantTable_markParticipantUnannounced(struct PRESParticipant *participant,
                                                               const struct MIGRtpsGuidPrefix *guidPrefix,
                                                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorParticipantTable_markParticipantUnannounced";
    return eachRecordOfParticipant(participant, guidPrefix, METHOD, worker, [](VRAKCursor *cursor) {
        auto *rw = static_cast<PRESLocatorParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, "locatorCursor");
            return false;
        }
        rw->announced = 0;
        VRAKCursor_finishReadWriteArea(cursor);
        return true;
    });
}

int32_t PRESLocatorParticipantTable_removeLocatorPingRecordsByParticipant(struct PRESParticipant *participant,
                                                                          const struct MIGRtpsGuidPrefix *guidPrefix,
                                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorParticipantTable_removeLocatorPingRecordsByParticipant";
    return eachRecordOfParticipant(participant, guidPrefix, METHOD, worker, [guidPrefix](VRAKCursor *cursor) {
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                        "\"Locator participant\" record for remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n",
                                        "DP", guidPrefix->hostId, guidPrefix->appId, guidPrefix->instanceId);
            return false;
        }
        return true;
    });
}

int32_t PRESLocatorParticipantTable_getIterator(struct PRESParticipant *participant,
                                                struct PRESLocatorPingIterator *iterator,
                                                struct VRAKWorker *worker) noexcept
{
    memset(iterator, 0, sizeof(*iterator));
    iterator->cursor = PRESParticipant_startCursor(participant->locatorRemoteParticipantCursor, LOCATOR_TABLE, 1,
                                                   "PRESLocatorParticipantTable_getIterator", worker);
    if (iterator->cursor == nullptr) return 0;
    (void)VRAKCursor_gotoTopFnc(iterator->cursor);
    return 1;
}

int32_t PRESLocatorParticipantTable_getNextLocatorPing(struct PRESLocatorPingIterator *iterator) noexcept
{
    static const char *const METHOD = "PRESLocatorParticipantTable_getNextLocatorPing";
    if (iterator->readWrite != nullptr) VRAKCursor_finishReadWriteArea(iterator->cursor);
    iterator->key = nullptr;
    iterator->readOnly = nullptr;
    iterator->readWrite = nullptr;
    if (!VRAKCursor_gotoNextFnc(iterator->cursor)) return 0;
    iterator->key = static_cast<const PRESLocatorParticipantKey *>(VRAKCursor_getKeyFnc(iterator->cursor));
    if (iterator->key == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, "local locator");
        return 0;
    }
    iterator->readOnly = static_cast<const PRESLocatorParticipantRO *>(VRAKCursor_getReadOnlyAreaFnc(iterator->cursor));
    if (iterator->readOnly == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                               "local locator");
        return 0;
    }
    iterator->readWrite =
        static_cast<PRESLocatorParticipantRW *>(VRAKCursor_modifyReadWriteArea(iterator->cursor, nullptr));
    if (iterator->readWrite == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, "local locator");
        return 0;
    }
    return 1;
}

int PRESLocatorParticipantKey_compare(const void *a, const void *b) noexcept
{
    const PRESLocatorParticipantKey *l = static_cast<const PRESLocatorParticipantKey *>(a);
    const PRESLocatorParticipantKey *r = static_cast<const PRESLocatorParticipantKey *>(b);
    const int prefix = memcmp(&l->prefix, &r->prefix, sizeof(l->prefix));
    if (prefix != 0) return prefix < 0 ? -1 : 1;
    return ORXNetioLocator_compareWithCompareOptions(&l->locator, &r->locator,
                                                     &ORX_NETIO_LOCATOR_COMPARE_OPTIONS_DEFAULT);
}

void PRESLocatorParticipantKey_print(const void *key, const char *description, int32_t indent) noexcept
{
    const PRESLocatorParticipantKey *k = static_cast<const PRESLocatorParticipantKey *>(key);
    if (description != nullptr) {
        VRAKString_printIndent(indent);
        ORXLog_plainText("%s:\n", description);
    }
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("hostId: %u\n", k->prefix.hostId);
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("appId: %u\n", k->prefix.appId);
    VRAKString_printIndent(indent + 1);
    ORXLog_plainText("instanceId: %u\n", k->prefix.instanceId);
    ORXNetioLocator_print(&k->locator, "locator", indent + 1);
}

int PRESLocatorParticipantRO_compare(const void *a, const void *b) noexcept
{
    const PRESLocatorParticipantRO *l = static_cast<const PRESLocatorParticipantRO *>(a);
    const PRESLocatorParticipantRO *r = static_cast<const PRESLocatorParticipantRO *>(b);
    if (l->time.sec != r->time.sec) return l->time.sec < r->time.sec ? -1 : 1;
    if (l->time.frac != r->time.frac) return l->time.frac < r->time.frac ? -1 : 1;
    if (l->secure != r->secure) return l->secure < r->secure ? -1 : 1;
    return 0;
}

void PRESLocatorParticipantRO_print(const void *area, const char *description, int32_t indent) noexcept
{
    const PRESLocatorParticipantRO *ro = static_cast<const PRESLocatorParticipantRO *>(area);
    VRAKString_printIndent(indent);
    if (description != nullptr) ORXLog_plainText("%s: ", description);
    ORXLog_plainText("%lld sec, %u frac, secure = %d\n", (long long)ro->time.sec, ro->time.frac, ro->secure);
}

int PRESLocatorParticipantRW_compare(const void *a, const void *b) noexcept
{
    return memcmp(a, b, sizeof(PRESLocatorParticipantRW));
}

void PRESLocatorParticipantRW_print(const void *area, const char *description, int32_t indent) noexcept
{
    const PRESLocatorParticipantRW *rw = static_cast<const PRESLocatorParticipantRW *>(area);
    VRAKString_printIndent(indent);
    if (description != nullptr) ORXLog_plainText("%s: ", description);
    ORXLog_plainText("Timestamp: %lf\n", (double)rw->timestamp.sec + (double)rw->timestamp.frac / 4294967296.0);
}
