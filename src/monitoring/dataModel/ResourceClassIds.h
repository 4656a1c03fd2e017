/* The ids of the eight resource classes of the monitoring data model: the
 * hashed ids of their observable entity types' names, also the
 * discriminators of the Event and Periodic unions. */
#ifndef monitoring_dataModel_ResourceClassIds_h
#define monitoring_dataModel_ResourceClassIds_h

#define ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION 0x0FD57636u
#define ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT 0x05EA8ECBu
#define ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER 0x06EDAD52u
#define ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER 0x05A96793u
#define ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC 0x0C689B9Du
#define ORX_MONITORING_RESOURCE_CLASS_ID_TYPE 0x02CC9D59u
#define ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER 0x087D172Cu
#define ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER 0x0AB57F51u

#endif /* monitoring_dataModel_ResourceClassIds_h */
