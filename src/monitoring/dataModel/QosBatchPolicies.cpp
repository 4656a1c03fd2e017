/* The batch, database, reliable-protocol, resource-limit and transfer-mode
 * policies (QosBatchPolicies.h), expanded by the engine. */
#include "monitoring/dataModel/QosBatchPolicies.h"

#include "monitoring/dataModel/DataModel_impl.h"

// clang-format off
DDS_Monitoring_DEFINE_QOS_ENUM(DataReaderInstanceRemovalKind)
DDS_Monitoring_DEFINE_QOS_ENUM(DataWriterResourceLimitsInstanceReplacementKind)

/* The nested settings keep the initial block settings. */
DDS_Monitoring_DEFINE_APPENDABLE(RtpsReliableReaderProtocol_t)
DDS_Monitoring_DEFINE_APPENDABLE(DDS_DataReaderResourceLimitsInstanceReplacementSettings)
DDS_Monitoring_DEFINE_APPENDABLE(RtpsReliableWriterProtocol_t)
DDS_Monitoring_DEFINE_APPENDABLE(DataWriterShmemRefTransferModeSettings)

#define DDS_Monitoring_BATCH_APPENDABLE_POLICIES(X)                                                                    \
    X(BatchQosPolicy) X(DatabaseQosPolicy) X(DataReaderProtocolQosPolicy) X(DataReaderResourceLimitsQosPolicy)         \
    X(DataWriterProtocolQosPolicy) X(DataWriterResourceLimitsQosPolicy) X(DataWriterTransferModeQosPolicy)
DDS_Monitoring_BATCH_APPENDABLE_POLICIES(DDS_Monitoring_DEFINE_QOS_POLICY)
    // clang-format on
