/* The liveliness channel property of the channel's tests: default reader
 * and writer QoS, no multicast, best-effort liveliness readers, messages
 * of at most 128 data bytes. */
#ifndef tests_pres_liveliness_InterParticipantTestProperty_h
#define tests_pres_liveliness_InterParticipantTestProperty_h

#include <string.h>

#include "pres/liveliness/InterParticipantEndpoints.h"

namespace ipctest {

inline PRESInterParticipantProperty property()
{
    PRESInterParticipantProperty p;
    memset(&p, 0, sizeof(p));
    PRESPsSrReaderProperty_initialize(&p.readerQos);
    PRESPsSrWriterProperty_initialize(&p.writerQos);
    p.readerQos.parameter.multicastLocator.kind = -1;
    p.dataMaxLength = 128;
    p.reliableReader = 0;
    return p;
}

} // namespace ipctest

#endif /* tests_pres_liveliness_InterParticipantTestProperty_h */
