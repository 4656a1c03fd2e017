/* The simulated-loss property of a local reader (PsLossPercentage.h): find
 * the value, tokenize it whole into a record, check the record, and only
 * then write the reader property. */
#include "pres/psService/records/PsLossPercentage.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"
#include "pres/psService/records/PsEndpointProperty.h"

namespace zeph::pres::detail {
namespace {

const char *const kLoss = "PRESLocalEndpoint_getLossPercentage";
const char *const kFormatMessage = "loss percentage property is not in the correct format (%s)";
constexpr size_t kMinimumLength = 7;
constexpr uint32_t kUnset = 0xFFFFFFFFu;
constexpr uint32_t kMaxPercentage = 100u;
constexpr uint32_t kMaxSn = 0xFFFFu;
constexpr uint32_t kMaxByte = 255u;

#define LOSS_LOG(WORKER, FORMAT, VALUE)                                                                                \
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), kLoss,                         \
                           ORX_LOG_FAILED_TO_PARSE_TEMPLATE, (FORMAT), (VALUE))

struct LossValue {
    const char *text;
    bool extended;
};

/* The numbers of a value, in their order of appearance. */
struct LossNumbers {
    uint32_t percentage = 0;
    uint32_t firstSn = kUnset;
    uint32_t lastSn = kUnset;
    uint32_t firstFragment = kUnset;
    uint32_t lastFragment = kUnset;
    uint32_t duration = 0;
};

/* A cursor over a NUL-terminated value that never moves past its end. */
struct Tokenizer {
    const char *p;

    /* One separator character; false at the end of the value. */
    bool separator() noexcept
    {
        if (*p == '\0') return false;
        ++p;
        return true;
    }
    /* Decimal digits (a leading '-' only when low is negative) within [low,
     * high]; false when no digit is there or the number leaves the range. */
    bool number(int64_t low, int64_t high, int64_t *out) noexcept
    {
        const bool negative = *p == '-' && low < 0;
        const char *digits = negative ? p + 1 : p;
        int64_t value = 0;
        const char *q = digits;
        for (; *q >= '0' && *q <= '9'; ++q) {
            value = value * 10 + (*q - '0');
            if (value > high - low) return false; /* bounds the loop's growth */
        }
        if (q == digits) return false;
        value = negative ? -value : value;
        if (value < low || value > high) return false;
        p = q;
        *out = value;
        return true;
    }
};

bool findValue(const PRESSequenceProperty *endpoint, const PRESSequenceProperty *participant, uint32_t objectId,
               LossValue *value) noexcept
{
    value->text = PRESSequenceProperty_getValue(endpoint, PRES_PS_LOSS_PERCENTAGE_EXTENDED_PROPERTY);
    value->extended = value->text != nullptr;
    if (value->text == nullptr) value->text = PRESSequenceProperty_getValue(endpoint, PRES_PS_LOSS_PERCENTAGE_PROPERTY);
    if (value->text == nullptr && objectId == PRES_PS_STATELESS_READER_OBJECT_ID) {
        value->text = PRESSequenceProperty_getValue(participant, PRES_PS_STATELESS_READER_LOSS_PERCENTAGE_PROPERTY);
    }
    return value->text != nullptr;
}

/* One number field: its range and the message of a bad one. */
struct Field {
    uint32_t *target;
    bool isSigned;
    const char *message;
};

/* Reads the numbers after the mode and unit; false (logged) on the first
 * element that is missing or malformed. */
bool readNumbers(const LossValue &value, Tokenizer *t, LossNumbers *n, VRAKWorker *worker) noexcept
{
    const Field simple[] = {{&n->percentage, false, "loss percentage from property (%s)"},
                            {&n->lastSn, true, "last lost SN from property (%s)"},
                            {&n->duration, false, "loss duration from property (%s)"}};
    const Field extended[] = {{&n->percentage, false, "loss percentage from property (%s)"},
                              {&n->firstSn, false, "first lost SN from property (%s)"},
                              {&n->lastSn, true, "last lost SN from property (%s)"},
                              {&n->firstFragment, false, "first lost fragment from property (%s)"},
                              {&n->lastFragment, false, "last lost fragment from property (%s)"},
                              {&n->duration, false, "loss duration from property (%s)"}};
    const Field *fields = value.extended ? extended : simple;
    const size_t count = value.extended ? 6 : 3;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && !t->separator()) {
            LOSS_LOG(worker, kFormatMessage, value.text);
            return false;
        }
        int64_t number = 0;
        const bool ok =
            fields[i].isSigned ? t->number(INT32_MIN, INT32_MAX, &number) : t->number(0, (int64_t)UINT32_MAX, &number);
        if (!ok) {
            LOSS_LOG(worker, *t->p == '\0' ? kFormatMessage : fields[i].message, value.text);
            return false;
        }
        *fields[i].target = (uint32_t)number;
    }
    return true;
}

/* -1 for a mode and unit pair that names no kind. */
int32_t lossKind(char mode, char unit) noexcept
{
    const bool samples = unit == 'S';
    if (!samples && unit != 'F') return -1;
    if (mode == 'R') return samples ? 0 : 1;
    if (mode == 'D') return samples ? 2 : 3;
    return -1;
}

bool clampAndCheck(LossNumbers *n, const char *text, VRAKWorker *worker) noexcept
{
    if (n->percentage > kMaxPercentage) n->percentage = kMaxPercentage;
    if (n->firstSn > kMaxSn) n->firstSn = kMaxSn;
    if (n->lastSn > kMaxSn) n->lastSn = kMaxSn;
    if (n->firstFragment > kMaxByte) n->firstFragment = kMaxByte;
    if (n->lastFragment > kMaxByte) n->lastFragment = kMaxByte;
    if (n->duration > kMaxByte) n->duration = kMaxByte;
    if (n->firstSn < kMaxSn && n->lastSn < kMaxSn && n->firstSn > n->lastSn) {
        LOSS_LOG(worker, "first lost SN is greater than last lost SN from property (%s)", text);
        return false;
    }
    if (n->firstFragment < kMaxByte && n->lastFragment < kMaxByte && n->firstFragment > n->lastFragment) {
        LOSS_LOG(worker, "first lost fragment is greater than last lost fragment from property (%s)", text);
        return false;
    }
    return true;
}

uint64_t packSetting(const LossNumbers &n) noexcept
{
    return (uint64_t)n.percentage | ((uint64_t)n.duration << 8) | ((uint64_t)n.firstFragment << 16) |
           ((uint64_t)n.lastFragment << 24) | ((uint64_t)n.firstSn << 32) | ((uint64_t)n.lastSn << 48);
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

void PRESLocalEndpoint_getLossPercentage(const PRESSequenceProperty *endpointProperties,
                                         const PRESSequenceProperty *participantProperties,
                                         COMMENDLocalReaderProperty *readerProperty, uint32_t objectId,
                                         VRAKWorker *worker) noexcept
{
    readerProperty->lossKind = 0;
    readerProperty->lossSettings = 0;
    LossValue value = {nullptr, false};
    if (!findValue(endpointProperties, participantProperties, objectId, &value)) return;
    if (strlen(value.text) < kMinimumLength) {
        LOSS_LOG(worker, kFormatMessage, value.text);
        return;
    }
    /* The length check makes characters 0 to 6 readable. */
    const char mode = value.text[0];
    const char unit = value.extended ? value.text[2] : 'S';
    Tokenizer t = {value.text + (value.extended ? 4 : 2)};
    LossNumbers numbers;
    if (!readNumbers(value, &t, &numbers, worker)) return;
    const int32_t kind = lossKind(mode, unit);
    if (kind < 0) {
        LOSS_LOG(worker, "Loss kind configuration from property (%s), defaulting to random sample loss", value.text);
        return;
    }
    if (!clampAndCheck(&numbers, value.text, worker)) return;
    readerProperty->lossKind = kind;
    readerProperty->lossSettings = packSetting(numbers);
}
