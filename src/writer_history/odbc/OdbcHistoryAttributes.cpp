/* The history attributes of a durable writer history: one table of the
 * accepted values, read and checked in creation order. Each value is a
 * text of the writer's attribute sequence, parsed as a 32-bit integer in
 * decimal, in hexadecimal after 0x or in octal after a leading 0 (text
 * after the number ignored); a text that does not parse is refused with
 * the message of a value out of range.
 */
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "osapi/utility/Stdio.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

// Serves the full-name messages alone: read() looks an attribute up by its bare name, without this
// prefix.
constexpr const char *kPrefix = "dds.data_writer.history.odbc_plugin.builtin.";
constexpr int32_t kUnlimited = -1;
// Accepted from the user and also the fallback of both instance cache sizes, so an absent
// attribute and an explicit -2 take the same path through resolveWriterLimit().
constexpr int32_t kWriterLimit = -2;
// A floor for the maximum of the instance cache only; the initial size and the sample cache are
// not raised to it.
constexpr int32_t kSmallestInstanceCache = 32;
// The fallback for the maximum and the initial size of the sample cache alike. Unlike the instance
// cache, an absent attribute here does not follow the writer's limits.
constexpr int32_t kDefaultSampleCache = 32;

/* How a refusal is logged. */
enum class Message {
    kPlain,        /* the text, error level */
    kFullName,     /* "%s ..." with the full property name, FAILED TO VALIDATE, error level */
    kAttributeName /* "%s ..." with the attribute name, FAILED TO PARSE, fatal level */
};

/* One attribute: accepted are lowest..highest, and -1 / -2 where allowed. */
struct Rule {
    // The key of the lookup in the attribute sequence, and the name that refuse() prints.
    const char *name;
    int32_t lowest;
    int32_t highest;
    bool acceptsUnlimited;   /* -1 */
    bool acceptsWriterLimit; /* -2 */
    // Must agree with text: kFullName and kAttributeName pass one name as an argument for the %s
    // in text, kPlain passes the text with no argument.
    Message message;
    const char *text;
};

const Rule kInstanceCacheMax = {"instance_cache_max_size",
                                1,
                                INT_MAX,
                                true,
                                true,
                                Message::kFullName,
                                "%s must be -1 (=UNLIMITED), -2 (=resource_limits.max_instances) or be in interval "
                                "[1, INT_MAX]"};
const Rule kInstanceCacheInit = {"instance_cache_init_size",
                                 1,
                                 INT_MAX,
                                 false,
                                 true,
                                 Message::kFullName,
                                 "%s must be -2 (=resource_limits.initial_instances) or be in interval [1, INT_MAX]"};
const Rule kSampleCacheMax = {"sample_cache_max_size",
                              1,
                              INT_MAX,
                              true,
                              true,
                              Message::kFullName,
                              "%s must be -2 (=resource_limits.max_samples), -1 (=UNLIMITED), or be in interval [1, "
                              "INT_MAX]"};
const Rule kSampleCacheInit = {"sample_cache_init_size",
                               1,
                               INT_MAX,
                               false,
                               true,
                               Message::kFullName,
                               "%s must be -2 (=resource_limits.initial_samples), or be in interval [1, INT_MAX]"};
// There is no writer's limit to refer to here, so -2 is refused although the other size rules
// accept it.
const Rule kDatabaseSampleBufferMax = {"database_sample_buffer_max_size",
                                       1,
                                       INT_MAX,
                                       true,
                                       false,
                                       Message::kPlain,
                                       "databaseSampleBufferMaxSize must be -1 or in interval [1, INT_MAX]"};
const Rule kCleanupOnDestroy = {
    "cleanup_on_destroy", 0, 1, false, false, Message::kPlain, "cleanupOnDestroy is not 0 or 1"};
const Rule kRestore = {"restore", 0, 1, false, false, Message::kPlain, "restore is not 0 or 1"};
const Rule kMaxIntervals = {"durable_subscription_max_intervals",
                            0,
                            INT_MAX,
                            false,
                            false,
                            Message::kPlain,
                            "durable_subscription_max_intervals must be in interval [0, INT_MAX]"};
const Rule kReadBatch = {
    "read_batch", 1, INT_MAX, false, false, Message::kPlain, "read_batch must be in interval [1, INT_MAX]"};
const Rule kCreateIndexes = {"create_indexes", 0, 1, false, false, Message::kPlain, "create_indexes is not 0 or 1"};
const Rule kDisposedCacheMax = {"disposed_cache_max_size",
                                0,
                                INT_MAX,
                                false,
                                false,
                                Message::kPlain,
                                "disposed_instance_cache_max_size must be in interval [0, INT_MAX]"};
const Rule kInMemoryState = {"in_memory_state", 0, 1, false, false, Message::kPlain, "inMemoryState is not 0 or 1"};
const Rule kShared = {"shared", 0, 1, false, false, Message::kPlain, "shared is not 0 or 1"};
const Rule kRefreshPeriod = {
    "refresh_virtual_writer_info_period",     0, INT_MAX, false, false, Message::kAttributeName,
    "%s property must be >= 0 and <= INT_MAX"};
const Rule kAckPeriod = {
    "ack_period", 0, INT_MAX, false, false, Message::kPlain, "ack_period must be >= 0 and <= INT_MAX"};

void refuse(const Rule &rule) noexcept
{
    switch (rule.message) {
    case Message::kPlain: logOdbcFailure(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, rule.text); break;
    case Message::kFullName: {
        // Large enough for the rules of this kind: the prefix has 44 characters and the longest
        // name, instance_cache_init_size, has 24, which makes 69 bytes with the terminator. A
        // longer name would be cut by snprintf, not overrun the buffer.
        char fullName[128];
        (void)snprintf(fullName, sizeof(fullName), "%s%s", kPrefix, rule.name);
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, kCreateHistoryMethod, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                      rule.text, fullName);
        break;
    }
    case Message::kAttributeName:
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, kCreateHistoryMethod, ORX_LOG_FAILED_TO_PARSE_TEMPLATE,
                                      rule.text, rule.name);
        break;
    }
}

/* The attribute's value, fallback when absent; false (logged) when refused. */
bool read(const struct ZEPH_WriterHistory_AttributeSeq *sequence, const Rule &rule, int32_t fallback,
          int32_t *value) noexcept
{
    const char *text = ZEPH_WriterHistory_AttributeSeq_get_attribute_value(sequence, rule.name);
    // The fallback is stored without a range check, so each caller has to pass one that its rule,
    // or the code after the read, can handle.
    if (text == nullptr) {
        *value = fallback;
        return true;
    }
    int32_t parsed = 0;
    // The parse result is tested first. Without it a text that is no number could leave parsed at
    // 0 and pass as a valid 0 under the rules whose lowest value is 0. Base 0 lets the prefix
    // choose: "32", "0x20" and "040" all give 32.
    const bool accepted =
        ORXOsapiUtility_strtolWithBase(text, nullptr, &parsed, 0, 0) &&
        ((parsed >= rule.lowest && parsed <= rule.highest) || (rule.acceptsUnlimited && parsed == kUnlimited) ||
         (rule.acceptsWriterLimit && parsed == kWriterLimit));
    // On refusal *value keeps what it held before, and the caller gives up the whole creation.
    if (!accepted) {
        refuse(rule);
        return false;
    }
    *value = parsed;
    return true;
}

/* -2 becomes the writer's limit (itself -1 when unlimited). */
int32_t resolveWriterLimit(int32_t value, int32_t writerLimit) noexcept
{
    if (value != kWriterLimit) return value;
    // Any negative limit is folded into -1, so later code needs to test for one unlimited value
    // only. A limit of 0 is passed on as 0.
    return writerLimit < 0 ? kUnlimited : writerLimit;
}

// The order of the reads decides which message is logged when several values are bad, since the
// first refusal returns. One local is reused, and each value is resolved before the next read
// overwrites it.
bool readCacheSizes(struct WriterHistoryOdbcHistoryAttributes *a, const struct ZEPH_WriterHistory_AttributeSeq *seq,
                    const struct ZEPH_WriterHistory_Property *p) noexcept
{
    int32_t v = 0;
    if (!read(seq, kInstanceCacheMax, kWriterLimit, &v)) return false;
    v = resolveWriterLimit(v, p->maxInstances);
    // A small positive maximum is raised: 10 becomes 32, while 100 stays 100. The test v > 0 keeps
    // -1 (unlimited) from being turned into 32. The floor also applies to a value that came from
    // the writer's maxInstances.
    a->instanceCacheMaxSize = v > 0 && v < kSmallestInstanceCache ? kSmallestInstanceCache : v;
    if (!read(seq, kInstanceCacheInit, kWriterLimit, &v)) return false;
    a->instanceCacheInitSize = resolveWriterLimit(v, p->initialInstances);
    if (!read(seq, kSampleCacheMax, kDefaultSampleCache, &v)) return false;
    a->sampleCacheMaxSize = resolveWriterLimit(v, p->maxSamples);
    // With maxSamples 100 a cache of 100 gives 1 and the default cache of 32 gives 0. When the
    // writer itself is unlimited, only an unlimited cache can hold everything, so a cache of 1000
    // then still gives 0.
    a->sampleCacheHoldsAll =
        a->sampleCacheMaxSize == kUnlimited || (p->maxSamples > 0 && a->sampleCacheMaxSize >= p->maxSamples) ? 1 : 0;
    if (!read(seq, kSampleCacheInit, kDefaultSampleCache, &v)) return false;
    a->sampleCacheInitSize = resolveWriterLimit(v, p->initialSamples);
    return true;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// The reads are chained with &&, so the first refused value ends them and exactly one message is
// logged. After a result of 0 the two output records are partly filled and must not be used.
int32_t WriterHistoryOdbcPlugin_readHistoryAttributes(struct WriterHistoryOdbcHistoryAttributes *a,
                                                      struct WriterHistoryOdbcSettings *s,
                                                      const struct ZEPH_WriterHistory_AttributeSeq *seq,
                                                      const struct ZEPH_WriterHistory_Property *p,
                                                      int32_t readRefreshPeriod) noexcept
{
    // Periods that are not read below stay 0, and for the acknowledgement period 0 means that
    // creation posts no event.
    memset(a, 0, sizeof(*a));
    // Either feature forces the database mode, whatever in_memory_state says.
    const bool ackUsed = p->appAckEnabled || p->durableSubscriptionsEnabled;
    int32_t inMemoryState = 0;
    // With acknowledgement in use, in_memory_state is not even looked up, so a value out of range
    // goes unnoticed there instead of failing the creation.
    const bool ok =
        readCacheSizes(a, seq, p) && read(seq, kDatabaseSampleBufferMax, kUnlimited, &a->databaseSampleBufferMaxSize) &&
        read(seq, kCleanupOnDestroy, 0, &a->cleanupOnDestroy) && read(seq, kRestore, 1, &s->restore) &&
        read(seq, kMaxIntervals, 2048, &s->maxIntervals) && read(seq, kReadBatch, 20000, &s->readBatch) &&
        read(seq, kCreateIndexes, 1, &s->createIndexes) && read(seq, kDisposedCacheMax, 32, &a->disposedCacheMaxSize) &&
        (ackUsed || read(seq, kInMemoryState, 1, &inMemoryState));
    // Must come before the mode is settled: the next steps depend on inMemoryState, which is valid
    // only when the whole chain succeeded.
    if (!ok) return 0;
    /* Acknowledgements are kept in the database only. */
    s->inMemoryState = ackUsed ? 0 : inMemoryState;
    /* With the state in memory every instance stays cached. */
    if (s->inMemoryState) a->instanceCacheMaxSize = kUnlimited;
    /* The refresh event serves the database mode only. */
    if (!read(seq, kShared, 0, &a->shared) ||
        (readRefreshPeriod && !s->inMemoryState && !read(seq, kRefreshPeriod, 1000, &a->refreshPeriodMs)) ||
        (ackUsed && !read(seq, kAckPeriod, 0, &a->ackPeriodMs))) {
        return 0;
    }
    /* A bounded writer's samples are acknowledged inside the operation. */
    if (p->maxSamples > 0) a->ackPeriodMs = 0;
    return 1;
}
