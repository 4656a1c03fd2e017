/* The rows of the TypeCode table test (TypeTables_test.cpp) for the QoS
 * policies from the entity names to the discovery configuration: each
 * type's extensibility, id rule and members (names in order, kinds with
 * their bounds, optional members marked), and the type blocks whose
 * further settings differ from 2 and 0. Included into the tables there. */
#ifndef tests_monitoring_dataModel_QosPolicyRowsB_h
#define tests_monitoring_dataModel_QosPolicyRowsB_h

// clang-format off
#define DDS_MONITORING_QOS_POLICY_ROWS_B                                                                               \
    /* Type-support, user-object, wire-protocol and builtin-reader limits */                                           \
    {"CdrPaddingKind", Ext::NONE, Ids::NONE, "ZERO_CDR_PADDING=0, NOT_SET_CDR_PADDING=1, AUTO_CDR_PADDING=2"},          \
    {"TypeSupportQosPolicy", Ext::APPENDABLE, Ids::HASHED, "longlong plugin_data; CdrPaddingKind cdr_padding_kind"},   \
    {"UserObjectSettings_t", Ext::FINAL, Ids::HASHED, "long size; long alignment"},                                    \
    {"UserObjectQosPolicy", Ext::APPENDABLE, Ids::HASHED,                                                              \
     "UserObjectSettings_t participant_user_object; UserObjectSettings_t topic_user_object; "                          \
     "UserObjectSettings_t content_filtered_topic_user_object; UserObjectSettings_t publisher_user_object; "            \
     "UserObjectSettings_t data_writer_user_object; UserObjectSettings_t subscriber_user_object; "                     \
     "UserObjectSettings_t data_reader_user_object; UserObjectSettings_t read_condition_user_object; "                 \
     "UserObjectSettings_t query_condition_user_object; UserObjectSettings_t index_condition_user_object; "            \
     "UserObjectSettings_t flow_controller_user_object"},                                                              \
    {"WireProtocolQosPolicyAutoKind", Ext::NONE, Ids::NONE,                                                            \
     "RTPS_AUTO_ID_FROM_IP=0, RTPS_AUTO_ID_FROM_MAC=1, RTPS_AUTO_ID_FROM_UUID=2"},                                     \
    {"RtpsWellKnownPorts_t", Ext::APPENDABLE, Ids::HASHED,                                                             \
     "long port_base; long domain_id_gain; long participant_id_gain; long builtin_multicast_port_offset; "             \
     "long builtin_unicast_port_offset; long user_multicast_port_offset; long user_unicast_port_offset"},              \
    {"RtpsReservedPortKindMask", Ext::NONE, Ids::NONE, "long"},                                                        \
    {"WireProtocolQosPolicy", Ext::APPENDABLE, Ids::HASHED,                                                            \
     "long participant_id; ulong rtps_host_id; ulong rtps_app_id; ulong rtps_instance_id; "                            \
     "RtpsWellKnownPorts_t rtps_well_known_ports; RtpsReservedPortKindMask rtps_reserved_port_mask; "                  \
     "WireProtocolQosPolicyAutoKind rtps_auto_id_kind; boolean compute_crc; boolean check_crc"},                       \
    {"BuiltinTopicReaderResourceLimits_t", Ext::APPENDABLE, Ids::HASHED,                                               \
     "long initial_samples; long max_samples; long initial_infos; long max_infos; long initial_outstanding_reads; "    \
     "long max_outstanding_reads; long max_samples_per_read; boolean disable_fragmentation_support; "                  \
     "long max_fragmented_samples; long initial_fragmented_samples; long max_fragmented_samples_per_remote_writer; "   \
     "long max_fragments_per_sample; boolean dynamically_allocate_fragmented_samples"},                                \
    {"DiscoveryConfigBuiltinPluginKindMask", Ext::NONE, Ids::NONE, "long"},                                            \
    {"DiscoveryConfigBuiltinChannelKindMask", Ext::NONE, Ids::NONE, "long"},                                           \
    {"DiscoveryBuiltinReaderFragmentationResourceLimits_t", Ext::APPENDABLE, Ids::HASHED,                              \
     "boolean disable_fragmentation_support; long max_fragmented_samples; long initial_fragmented_samples; "           \
     "long max_fragmented_samples_per_remote_writer; long max_fragments_per_sample; "                                  \
     "boolean dynamically_allocate_fragmented_samples"},                                                               \
    /* Channel and transport-encapsulation settings */                                                                 \
    {"TransportMulticastSettings_t", Ext::FINAL, Ids::HASHED,                                                          \
     "sequence<string<128>,128> transports; string<40> receive_address; long receive_port"},                           \
    {"ChannelSettings_t", Ext::FINAL, Ids::HASHED,                                                                     \
     "sequence<TransportMulticastSettings_t> multicast_settings; string filter_expression; long priority"},            \
    {"MultiChannelQosPolicy", Ext::APPENDABLE, Ids::HASHED,                                                            \
     "sequence<ChannelSettings_t> channels; string filter_name optional"},                                             \
    {"TransportEncapsulationSettings_t", Ext::FINAL, Ids::HASHED,                                                      \
     "sequence<string<128>,128> transports; sequence<EncapsulationId_t,8> encapsulations"},                            \
    {"TransportEncapsulationQosPolicy", Ext::APPENDABLE, Ids::HASHED,                                                  \
     "sequence<TransportEncapsulationSettings_t> value"},                                                              \
    /* Transport multicast, unicast and selection */                                                                   \
    {"TransportMulticastQosPolicyKind", Ext::NONE, Ids::NONE,                                                          \
     "AUTOMATIC_TRANSPORT_MULTICAST_QOS=0, UNICAST_ONLY_TRANSPORT_MULTICAST_QOS=1"},                                   \
    {"TransportMulticastQosPolicy", Ext::APPENDABLE, Ids::HASHED,                                                      \
     "sequence<TransportMulticastSettings_t,4> value; TransportMulticastQosPolicyKind kind"},                          \
    {"TransportMulticastMappingFunction_t", Ext::APPENDABLE, Ids::HASHED,                                              \
     "string<255> dll; string<255> function_name"},                                                                    \
    {"TransportMulticastMapping_t", Ext::APPENDABLE, Ids::HASHED,                                                      \
     "string addresses; string topic_expression; TransportMulticastMappingFunction_t mapping_function"},               \
    {"TransportMulticastMappingQosPolicy", Ext::APPENDABLE, Ids::HASHED,                                               \
     "sequence<TransportMulticastMapping_t> value"},                                                                   \
    {"TransportSelectionQosPolicy", Ext::APPENDABLE, Ids::HASHED, "sequence<string> enabled_transports"},              \
    {"TransportUnicastSettings_t", Ext::APPENDABLE, Ids::HASHED,                                                       \
     "sequence<string<128>,128> transports; long receive_port"},                                                       \
    {"TransportUnicastQosPolicy", Ext::APPENDABLE, Ids::HASHED, "sequence<TransportUnicastSettings_t> value"},

// Each entry names a type and gives its two further settings, here 1 and 1 throughout. The nine
// names are exactly the types of the row table above that are appendable and end in "QosPolicy".
// The appendable helper types, such as RtpsWellKnownPorts_t or TransportUnicastSettings_t, are
// left out and so stand for 2 and 0. A policy added to the rows therefore needs an entry here if
// its settings differ from those, with the name spelled as in its row. The list ends in a comma so
// that further entries can follow it inside the braces of a table.
#define DDS_MONITORING_QOS_POLICY_TYPE_SETTINGS_B                                                                      \
    {"TypeSupportQosPolicy", 1, 1}, {"UserObjectQosPolicy", 1, 1}, {"WireProtocolQosPolicy", 1, 1},                   \
    {"MultiChannelQosPolicy", 1, 1}, {"TransportEncapsulationQosPolicy", 1, 1},                                        \
    {"TransportMulticastQosPolicy", 1, 1}, {"TransportMulticastMappingQosPolicy", 1, 1},                               \
    {"TransportSelectionQosPolicy", 1, 1}, {"TransportUnicastQosPolicy", 1, 1},
// clang-format on

#endif /* tests_monitoring_dataModel_QosPolicyRowsB_h */
