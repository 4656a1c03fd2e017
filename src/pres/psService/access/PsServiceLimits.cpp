/* The service limits a participant running discovery starts from. */
#include <string.h>

#include "pres/psService/matching/PsRemoteParticipantShare.h"
#include "pres/psService/records/PsServiceCore.h"

void PRESPsServiceProperty_initializeLimits(struct PRESPsServiceProperty *p) noexcept
{
    memset(p, 0, sizeof(*p));
    p->localWriter = {4, PRES_PS_SERVICE_LOCAL_ENDPOINT_MAX, 4, 64};
    p->localReader = {4, PRES_PS_SERVICE_LOCAL_ENDPOINT_MAX, 4, 64};
    /* The participant's own endpoints are entered as remote ones too
     * (self-assertion), beside the peers'. */
    p->remoteWriter = {16, PRES_PS_SERVICE_LOCAL_ENDPOINT_MAX + PRES_PS_SERVICE_PEER_ENDPOINT_MAX, 16, 64};
    p->remoteReader = {16, PRES_PS_SERVICE_LOCAL_ENDPOINT_MAX + PRES_PS_SERVICE_PEER_ENDPOINT_MAX, 16, 64};
    p->remoteWriterShare = PRES_PS_SERVICE_REMOTE_ENDPOINT_SHARE_DEFAULT;
    p->remoteReaderShare = PRES_PS_SERVICE_REMOTE_ENDPOINT_SHARE_DEFAULT;
    p->readerMatch = {16, 4096, 16, 32};
    p->writerMatch = {16, 4096, 16, 32};
    /* Each endpoint of zephc has a group of its own. */
    p->writerGroup = {2, PRES_PS_SERVICE_LOCAL_ENDPOINT_MAX, 2, 1};
    p->readerGroup = {2, PRES_PS_SERVICE_LOCAL_ENDPOINT_MAX, 2, 1};
    p->remoteTopicQuery = {2, 64, 2, 1};
    p->readCondition = {2, -1, -1};
    p->queryCondition = {2, -1, -1};
    p->protocolWriterSetting = 7;
    p->subscriberGroupDataMax = 256;
    p->publisherGroupDataMax = 256;
    p->readerUserDataMax = 256;
    p->writerUserDataMax = 256;
    p->topicDataMax = 256;
    p->readerFilterPropertySize = 256;
    p->writerUserObject = {4, 16};
    p->readerLivelinessCheckPeriodBound = {1, 0};
    p->writerPropertyCountMax = 32;
    p->writerPropertyStringMax = 4096;
    p->readerPropertyCountMax = 32;
    p->readerPropertyStringMax = 4096;
    p->writerDataTagCountMax = 4;
    p->writerDataTagStringMax = 128;
    p->readerDataTagCountMax = 4;
    p->readerDataTagStringMax = 128;
    p->writerLocatorFilterMax = 2;
    p->locatorFilterExpressionMax = 64;
    p->endpointGroupMax = 2;
    p->endpointGroupRoleNameMax = 32;
}
