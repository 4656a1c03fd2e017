/* The service property the tests on a real participant start from. */
#ifndef tests_pres_psService_PsServiceTestProperty_h
#define tests_pres_psService_PsServiceTestProperty_h

#include <string.h>

#include "pres/psService/PsServiceCore.h"

/* A property whose every limit is finite and distinct enough to be told
 * apart when read back. */
inline PRESPsServiceProperty psServiceTestProperty()
{
    PRESPsServiceProperty p;
    memset(&p, 0, sizeof(p));
    p.localWriter = {4, 64, 4, 8};
    p.localReader = {4, 64, 4, 8};
    p.remoteWriter = {8, 256, 8, 16};
    p.remoteReader = {8, 256, 8, 16};
    p.readerMatch = {8, 512, 8, 16};
    p.writerMatch = {8, 512, 8, 16};
    p.writerGroup = {2, 16, 2, 1};
    p.readerGroup = {2, 16, 2, 1};
    p.remoteTopicQuery = {2, 32, 2, 1};
    p.readCondition = {2, -1, -1};
    p.queryCondition = {2, -1, -1};
    p.protocolWriterSetting = 7;
    p.subscriberGroupDataMax = 31;
    p.publisherGroupDataMax = 33;
    p.readerUserDataMax = 35;
    p.writerUserDataMax = 37;
    p.topicDataMax = 39;
    p.readerFilterPropertySize = 64;
    p.writerUserObject = {4, 16};
    p.readerLivelinessCheckPeriodBound = {1, 0};
    p.writerPropertyCountMax = 4;
    p.writerPropertyStringMax = 128;
    p.readerPropertyCountMax = 4;
    p.readerPropertyStringMax = 128;
    p.writerDataTagCountMax = 2;
    p.writerDataTagStringMax = 64;
    p.readerDataTagCountMax = 2;
    p.readerDataTagStringMax = 64;
    p.writerLocatorFilterMax = 2;
    p.locatorFilterExpressionMax = 32;
    p.endpointGroupMax = 2;
    p.endpointGroupRoleNameMax = 16;
    return p;
}

#endif /* tests_pres_psService_PsServiceTestProperty_h */
