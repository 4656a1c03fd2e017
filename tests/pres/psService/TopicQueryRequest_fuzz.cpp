/* Fuzz target: a received topic-query request as the forwarder hands it
 * over, with the peer's GUIDs, kind, filter class name, expression and
 * parameter block as the input gives them. Input: byte 0 flags (bit 0: the
 * sender is the reader's participant; bit 1: the parameter maximum is
 * shorter than the used length), bytes 1-16 the topic query GUID, 17-32
 * the reader GUID, byte 33 the kind, bytes 34-35 the lengths of the class
 * name and of the expression; the rest: class name, expression, parameter
 * block (no NUL added to the block). The request is checked against its
 * sender, its selection copied as the remote table copies it, the alive
 * condition stripped and the parameters read. The verdict must follow the
 * sender and the fields; a copy must only succeed on a well-formed block
 * and equal its source; the flat filter property a writer builds from it
 * must pass the participant's check; nothing may read outside the input
 * (ASan). */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"
#include "pres/psService/protocol/PsWriterTopicQuery.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

uint32_t word(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

MIGRtpsGuid guidAt(const uint8_t *p) { return MIGRtpsGuid{word(p), word(p + 4), word(p + 8), word(p + 12)}; }

/* The selection's copy equals the source (strings and parameter bytes). */
bool sameSelection(const PRESTopicQuerySelection &a, const PRESTopicQuerySelection &b)
{
    auto sameString = [](const char *x, const char *y) {
        return (x == nullptr) == (y == nullptr) && (x == nullptr || strcmp(x, y) == 0);
    };
    return sameString(a.filterClassName, b.filterClassName) && sameString(a.filterExpression, b.filterExpression) &&
           a.kind == b.kind && a.filterParameters.length == b.filterParameters.length &&
           (a.filterParameters.length == 0 ||
            memcmp(a.filterParameters.buffer, b.filterParameters.buffer, a.filterParameters.length) == 0);
}

/* The flat filter property a writer compiles the query's filter from: it
 * must pass the participant's own check of a flat property, with every
 * parameter of the selection and the expression as the writer uses it. */
void checkFilterProperty(const PRESTopicQuerySelection &selection, int32_t count)
{
    PRESContentFilterProperty property;
    char *block = nullptr;
    int32_t aliveOnly = -1;
    if (!PRESTopicQuery_makeFilterProperty(&selection, &property, &block, &aliveOnly)) {
        zephFuzzCheck(count > PRES_CONTENT_FILTER_MAX_PARAMETERS && block == nullptr);
        return;
    }
    zephFuzzCheck(count <= PRES_CONTENT_FILTER_MAX_PARAMETERS && property.parameterCount == count);
    const char *split[PRES_CONTENT_FILTER_MAX_PARAMETERS] = {};
    zephFuzzCheck(PRESContentFilterProperty_splitParameters(&property, split) == 1);
    const char *rest = PRESTopicQuery_stripAliveInstanceStateCondition(selection.filterExpression);
    zephFuzzCheck(aliveOnly == (rest != nullptr ? 1 : 0));
    if (rest == nullptr) {
        zephFuzzCheck(strcmp(property.filterExpression,
                             selection.filterExpression != nullptr ? selection.filterExpression : "") == 0);
    }
    PRESTopicQuery_freeFilterProperty(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 36) return 0;
    const uint8_t flags = data[0];
    PRESTopicQueryRequest request;
    memset(&request, 0, sizeof(request));
    PRESTopicQuerySelection_initialize(&request.selection);
    request.topicQueryGuid = guidAt(data + 1);
    request.readerGuid = guidAt(data + 17);
    request.selection.kind = (int8_t)data[33];
    size_t classLength = data[34], expressionLength = data[35];
    const uint8_t *rest = data + 36;
    size_t left = size - 36;
    classLength = classLength < left ? classLength : left;
    const std::string className((const char *)rest, classLength);
    rest += classLength;
    left -= classLength;
    expressionLength = expressionLength < left ? expressionLength : left;
    const std::string expression((const char *)rest, expressionLength);
    rest += expressionLength;
    left -= expressionLength;
    /* The block exactly as sent: a heap copy of its own size, so that any
     * read past it is caught. */
    std::vector<char> block(rest, rest + left);
    request.selection.filterClassName = classLength > 0 ? const_cast<char *>(className.c_str()) : nullptr;
    request.selection.filterExpression = const_cast<char *>(expression.c_str());
    request.selection.filterParameters.length = (uint32_t)block.size();
    request.selection.filterParameters.maximum =
        (flags & 2u) != 0 && !block.empty() ? (uint32_t)block.size() - 1u : (uint32_t)block.size();
    request.selection.filterParameters.buffer = block.empty() ? nullptr : block.data();

    const MIGRtpsGuidPrefix reader = {request.readerGuid.hostId, request.readerGuid.appId,
                                      request.readerGuid.instanceId};
    const MIGRtpsGuidPrefix other = {reader.hostId ^ 1u, reader.appId, reader.instanceId};
    const MIGRtpsGuidPrefix &sender = (flags & 1u) != 0 ? reader : other;
    const int32_t verdict = PRESTopicQueryRequest_check(&request, &sender);
    const bool fieldsOk = (request.selection.kind == 0 || request.selection.kind == 1) &&
                          request.selection.filterParameters.length <= request.selection.filterParameters.maximum &&
                          PRESSequenceString_isWellFormed(&request.selection.filterParameters) &&
                          !(request.topicQueryGuid.hostId == 0 && request.topicQueryGuid.appId == 0 &&
                            request.topicQueryGuid.instanceId == 0 && request.topicQueryGuid.objectId == 0);
    if (!fieldsOk) {
        zephFuzzCheck(verdict == PRES_TOPIC_QUERY_REQUEST_MALFORMED);
    } else {
        zephFuzzCheck(verdict ==
                      ((flags & 1u) != 0 ? PRES_TOPIC_QUERY_REQUEST_ACCEPTED : PRES_TOPIC_QUERY_REQUEST_IMPERSONATED));
    }

    PRESTopicQuerySelection copy;
    PRESTopicQuerySelection_initialize(&copy);
    if (PRESTopicQuerySelection_copy(&copy, &request.selection)) {
        zephFuzzCheck(PRESSequenceString_isWellFormed(&request.selection.filterParameters));
        zephFuzzCheck(sameSelection(copy, request.selection));
        const char *alive = PRESTopicQuery_stripAliveInstanceStateCondition(copy.filterExpression);
        if (alive != nullptr) {
            zephFuzzCheck(alive >= copy.filterExpression &&
                          alive <= copy.filterExpression + strlen(copy.filterExpression));
        }
        const char *parameters[8] = {};
        const int32_t count = PRESTopicQuerySelection_getParameters(&copy, parameters, 8);
        for (int32_t i = 0; i < count && i < 8; ++i) {
            zephFuzzCheck(parameters[i] >= copy.filterParameters.buffer &&
                          parameters[i] < copy.filterParameters.buffer + copy.filterParameters.length);
        }
        checkFilterProperty(copy, count);
    } else {
        zephFuzzCheck(copy.filterExpression == nullptr && copy.filterParameters.buffer == nullptr);
    }
    /* The peer's own block is read the same way, within its bytes. */
    (void)PRESTopicQuerySelection_getParameters(&request.selection, nullptr, 0);
    PRESTopicQuerySelection_finalize(&copy);
    return 0;
}
