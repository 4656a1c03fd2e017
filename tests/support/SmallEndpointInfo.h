// The endpoint information of a small attached endpoint (a few samples and
// keys, key pool on), shared by the tests of the builtin message plug-ins.
#ifndef tests_support_SmallEndpointInfo_h
#define tests_support_SmallEndpointInfo_h

#include <string.h>

#include "pres/typePlugin/TypePlugin.h"

namespace typeplugintest {

inline PRESTypePluginEndpointInfo smallEndpointInfo(PRESTypePlugin *plugin, int32_t endpointKind)
{
    PRESTypePluginEndpointInfo info;
    memset(&info, 0, sizeof(info));
    info.endpointKind = endpointKind;
    info.initialSamples = 2;
    info.maxSamples = 8;
    info.maxKeys = 8;
    info.initialKeys = 1;
    info.keyPoolEnabled = 1;
    info.typePlugin = plugin;
    return info;
}

} // namespace typeplugintest

#endif
