/* The DDS QoS records: defaults, deep copies that leave the target as it
 * was on failure, comparison and release (run under LeakSanitizer), the
 * property helper's rules and bounds, the built-in profiles by library,
 * profile and topic, and what each record becomes in zephc's settings. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/AllocFailureWalk.h"
#include "zephc/DdsQos.h"

namespace {

// Asked for anew at each use, so no test keeps a factory pointer; the profile lookups below take
// it as their first argument.
DDS_DomainParticipantFactory *factory() { return DDS_DomainParticipantFactory_get_instance(); }

/* A writer QoS with every policy away from its default. */
void fillWriter(DDS_DataWriterQos *q)
{
    // The record must already be initialised, and the caller must finalise it, because the
    // properties added at the end put strings in it that have to be released.
    q->reliability.kind = DDS_BEST_EFFORT_RELIABILITY_QOS;
    q->durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    // A depth of 7 stands beside KEEP_ALL although that kind does not limit by depth:
    // RecordsBecomeZephcSettings expects both values to arrive, so the depth must be carried
    // whatever the kind is.
    q->history = {DDS_KEEP_ALL_HISTORY_QOS, 7};
    // Three different numbers, so that two limits swapped in a conversion would show: they are
    // read back as 100 samples, 10 instances and 20 samples per instance.
    q->resource_limits = {100, 10, 20};
    q->publish_mode.kind = DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS;
    q->protocol.rtps_reliable_writer.max_heartbeat_retries = 5;
    // The first number is how many ids of the list are in use, the ids follow in order of
    // preference.
    q->representation = {1, {DDS_XCDR2_DATA_REPRESENTATION}};
    // A fatal assertion returns from this helper only. The calling test runs on with a partly
    // filled record, although the failure is still recorded against it.
    ASSERT_EQ(DDS_PropertyQosPolicyHelper_add_property(&q->property, "a", "1", DDS_BOOLEAN_TRUE), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_PropertyQosPolicyHelper_add_property(&q->property, "b", "2", DDS_BOOLEAN_FALSE), DDS_RETCODE_OK);
}

// Automatic records hold indeterminate values until their initialize function has run, so each one
// is initialised under a fatal assertion before a field is read.
TEST(DdsQos, DefaultsOfEveryRecord)
{
    DDS_DataWriterQos w;
    DDS_DataReaderQos r;
    DDS_DomainParticipantQos p;
    DDS_PublisherQos pub;
    ASSERT_EQ(DDS_DataWriterQos_initialize(&w), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DataReaderQos_initialize(&r), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DomainParticipantQos_initialize(&p), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_PublisherQos_initialize(&pub), DDS_RETCODE_OK);
    // The two defaults differ on purpose of the check: the writer offers reliable delivery and the
    // reader asks for best effort. An offer at least as strong as the request matches, so default
    // endpoints fit together.
    EXPECT_EQ(w.reliability.kind, DDS_RELIABLE_RELIABILITY_QOS);
    EXPECT_EQ(r.reliability.kind, DDS_BEST_EFFORT_RELIABILITY_QOS);
    EXPECT_EQ(w.history.kind, DDS_KEEP_LAST_HISTORY_QOS);
    EXPECT_EQ(w.history.depth, 1);
    EXPECT_EQ(w.resource_limits.max_samples, DDS_LENGTH_UNLIMITED);
    EXPECT_EQ(w.publish_mode.kind, DDS_SYNCHRONOUS_PUBLISH_MODE_QOS);
    EXPECT_EQ(w.protocol.vendor_specific_entity, DDS_BOOLEAN_FALSE);
    // Both low bits are set by default. MonitoringProfileByTopic depends on this value when it
    // clears the mask before it loads a profile.
    EXPECT_EQ(p.discovery_config.enabled_builtin_channels, 0x3u);
    // The default never purges by itself; the monitoring profile replaces this infinite delay with
    // zero.
    EXPECT_EQ(p.discovery_config.service_request_writer_data_lifecycle.autopurge_disposed_instances_delay.sec,
              DDS_DURATION_INFINITE_SEC);
    EXPECT_EQ(pub.entity_factory.autoenable_created_entities, DDS_BOOLEAN_TRUE);
    // A null record is answered with a return code and not dereferenced.
    EXPECT_EQ(DDS_DataWriterQos_initialize(nullptr), DDS_RETCODE_BAD_PARAMETER);
    DDS_DomainParticipantQos_finalize(&p);
    DDS_PublisherQos_finalize(&pub);
}

TEST(DdsQos, CopiesAreDeepAndFinalizeLeavesTheDefaults)
{
    // The record fresh is initialised and then left alone, as the yardstick for what finalize must
    // leave behind in a.
    DDS_DataWriterQos a, b, fresh;
    DDS_DataWriterQos_initialize(&a);
    DDS_DataWriterQos_initialize(&b);
    DDS_DataWriterQos_initialize(&fresh);
    fillWriter(&a);
    // Shows that equality can fail at all; without it, the check after the copy would also pass
    // with a comparison that calls any two records equal.
    EXPECT_FALSE(DDS_DataWriterQos_equals(&a, &b));
    ASSERT_EQ(DDS_DataWriterQos_copy(&b, &a), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_DataWriterQos_equals(&a, &b));
    // Compares addresses, not text. If both records held the same pointer, finalising a and then b
    // would free one string twice.
    EXPECT_NE(a.property.value.elements[0].name, b.property.value.elements[0].name) << "the strings are copies";
    /* A second copy over a filled target releases what it held. */
    ASSERT_EQ(DDS_DataWriterQos_copy(&b, &a), DDS_RETCODE_OK);
    // Here source and target are one record, so releasing the target's strings before duplicating
    // the source's would read freed memory. The comparison that follows shows the contents are
    // still there.
    ASSERT_EQ(DDS_DataWriterQos_copy(&b, &b), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_DataWriterQos_equals(&a, &b));
    EXPECT_EQ(DDS_DataWriterQos_copy(nullptr, &a), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_DataWriterQos_copy(&b, nullptr), DDS_RETCODE_BAD_PARAMETER);
    ASSERT_EQ(DDS_DataWriterQos_finalize(&a), DDS_RETCODE_OK);
    // Finalize does more than free: the record equals a newly initialised one afterwards, so it
    // holds no stale pointers and could be filled again.
    EXPECT_TRUE(DDS_DataWriterQos_equals(&a, &fresh));
    DDS_DataWriterQos_finalize(&b);

    DDS_DomainParticipantQos p, q;
    DDS_DomainParticipantQos_initialize(&p);
    DDS_DomainParticipantQos_initialize(&q);
    // The sequence must have its length before its slots are used: the two references taken next
    // point at elements 0 and 1, which an empty sequence does not have.
    ASSERT_TRUE(DDS_StringSeq_ensure_length(&p.discovery.initial_peers, 2, 2));
    DDS_String_replace(DDS_StringSeq_get_reference(&p.discovery.initial_peers, 0), "127.0.0.1");
    DDS_String_replace(DDS_StringSeq_get_reference(&p.discovery.initial_peers, 1), "10.1.2.3:4");
    DDS_String_replace(&p.participant_name.name, "named");
    p.service.kind = 8;
    ASSERT_EQ(DDS_PropertyQosPolicyHelper_assert_property(&p.property, "x", "y", DDS_BOOLEAN_FALSE), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DomainParticipantQos_copy(&q, &p), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_DomainParticipantQos_equals(&p, &q));
    // One scalar changed in the copy, from 8 to 0, must be enough to make the records unequal,
    // while the strings, the peers and the properties still agree.
    q.service.kind = 0;
    EXPECT_FALSE(DDS_DomainParticipantQos_equals(&p, &q));
    DDS_DomainParticipantQos_finalize(&p);
    DDS_DomainParticipantQos_finalize(&q);
}

/* A copy that runs out of memory at any step leaves its target as it was
 * and leaks nothing. */
TEST(DdsQos, AFailedCopyLeavesTheTarget)
{
    // The roles are fixed for the whole test: source is what gets copied, target supplies an old
    // content that differs from it, and before is the snapshot that a failed copy has to match.
    DDS_DomainParticipantQos source, target, before;
    DDS_DomainParticipantQos_initialize(&source);
    DDS_DomainParticipantQos_initialize(&target);
    DDS_DomainParticipantQos_initialize(&before);
    ASSERT_TRUE(DDS_StringSeq_ensure_length(&source.discovery.initial_peers, 2, 2));
    DDS_String_replace(DDS_StringSeq_get_reference(&source.discovery.initial_peers, 0), "127.0.0.1");
    DDS_String_replace(DDS_StringSeq_get_reference(&source.discovery.initial_peers, 1), "239.255.0.1");
    DDS_String_replace(&source.participant_name.name, "source");
    // Three properties, two peers and a name give the copy several separate strings to duplicate,
    // so it can fail after part of the work is already done.
    for (const char *name : {"a", "b", "c"}) DDS_PropertyQosPolicyHelper_add_property(&source.property, name, "v", 0);
    DDS_String_replace(&target.participant_name.name, "target");
    DDS_PropertyQosPolicyHelper_add_property(&target.property, "kept", "1", 0);
    // Taken outside the walk, so the snapshot itself is not exposed to the allocation failures
    // made there.
    DDS_DomainParticipantQos_copy(&before, &target);
    /* The target is made afresh each attempt; a failure while making it
     * ends the attempt before the copy under test. */
    const allocwalk::Result r = allocwalk::walk([&] {
        DDS_DomainParticipantQos t;
        DDS_DomainParticipantQos_initialize(&t);
        // This copy allocates too and can be the one that fails. The record is then finalised and
        // the attempt reported as not completed, since the copy under test was not reached.
        if (DDS_DomainParticipantQos_copy(&t, &before) != DDS_RETCODE_OK) {
            DDS_DomainParticipantQos_finalize(&t);
            return false;
        }
        const bool copied = DDS_DomainParticipantQos_copy(&t, &source) == DDS_RETCODE_OK;
        // Only two outcomes are allowed: the whole source after success, the whole old content
        // after failure. A record with the new name but the old properties would equal neither and
        // fail here on that attempt.
        EXPECT_TRUE(DDS_DomainParticipantQos_equals(&t, copied ? &source : &before));
        DDS_DomainParticipantQos_finalize(&t);
        // The result is taken before t is finalised and returned after it, so both outcomes
        // release the record and a leak can only come from the copy.
        return copied;
    });
    EXPECT_TRUE(r.completed);

    /* The same for a property added to a full list (its storage grows). */
    const allocwalk::Result added = allocwalk::walk([&] {
        DDS_DomainParticipantQos t;
        DDS_DomainParticipantQos_initialize(&t);
        for (const char *name : {"a", "b", "c", "d"}) {
            // A failure among the first four properties ends the attempt early; the checks below
            // need a list that already holds a to d.
            if (DDS_PropertyQosPolicyHelper_add_property(&t.property, name, "v", 0) != DDS_RETCODE_OK) {
                DDS_DomainParticipantQos_finalize(&t);
                return false;
            }
        }
        const bool ok = DDS_PropertyQosPolicyHelper_add_property(&t.property, "e", "v", 0) == DDS_RETCODE_OK;
        // A failed addition must not count a half-made element: the length goes to 5 on success
        // and stays at 4 otherwise.
        EXPECT_EQ(t.property.value.length, ok ? 5 : 4);
        // Read after success and failure alike. The fourth element has to survive the move to
        // larger storage, and a failed growth has to leave the old storage in place.
        EXPECT_STREQ(t.property.value.elements[3].name, "d");
        DDS_DomainParticipantQos_finalize(&t);
        return ok;
    });
    EXPECT_TRUE(added.completed);
    DDS_DomainParticipantQos_finalize(&source);
    DDS_DomainParticipantQos_finalize(&target);
    DDS_DomainParticipantQos_finalize(&before);
}

TEST(DdsQos, PropertyHelperRules)
{
    DDS_DataReaderQos r;
    DDS_DataReaderQos_initialize(&r);
    // Points into r, so the list has no release of its own; finalising the reader record at the
    // end frees it.
    DDS_PropertyQosPolicy *list = &r.property;
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(list, "dds.data_reader.is_isolated", "true", DDS_BOOLEAN_FALSE),
              DDS_RETCODE_OK);
    // add_property refuses a name that is already there and leaves its value alone, which the
    // lookup on the next check confirms. assert_property below overwrites it instead.
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(list, "dds.data_reader.is_isolated", "false", DDS_BOOLEAN_FALSE),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    EXPECT_STREQ(DDS_PropertyQosPolicyHelper_lookup_property(list, "dds.data_reader.is_isolated")->value, "true");
    EXPECT_EQ(
        DDS_PropertyQosPolicyHelper_assert_property(list, "dds.data_reader.is_isolated", "false", DDS_BOOLEAN_TRUE),
        DDS_RETCODE_OK);
    // Looked up again after the change and not kept from before it, since replacing a value may
    // replace the string an older result pointed to.
    const DDS_Property_t *p = DDS_PropertyQosPolicyHelper_lookup_property(list, "dds.data_reader.is_isolated");
    EXPECT_STREQ(p->value, "false");
    EXPECT_EQ(p->propagate, DDS_BOOLEAN_TRUE);
    // Still one element: the assertion changed the entry in place and did not append a second one
    // with the same name.
    EXPECT_EQ(list->value.length, 1);

    // One character over the bound and exactly at it. The bound counts characters without the
    // terminator, so a string of DDS_PROPERTY_STRING_MAX characters is accepted and the next
    // longer one is refused.
    const std::string tooLong(DDS_PROPERTY_STRING_MAX + 1, 'n');
    const std::string longest(DDS_PROPERTY_STRING_MAX, 'n');
    // An empty name is refused just as a null one is.
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(list, "", "v", 0), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(list, nullptr, "v", 0), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(list, "n", nullptr, 0), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(list, tooLong.c_str(), "v", 0), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(list, "n", tooLong.c_str(), 0), DDS_RETCODE_BAD_PARAMETER);
    // Name and value are both at their limit in one call, which shows that the bound applies to
    // each string by itself and not to their sum.
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(list, longest.c_str(), longest.c_str(), 0), DDS_RETCODE_OK);
    EXPECT_EQ(list->value.length, 2);

    /* Up to the list's bound, then refused with the list unchanged. */
    for (int i = 2; i < DDS_PROPERTY_LIST_MAX; ++i) {
        // Two entries are already present, so counting from 2 up to the bound fills the list
        // exactly. It also makes each name match its position: "p2" sits at index 2, "p3" at index
        // 3.
        ASSERT_EQ(DDS_PropertyQosPolicyHelper_add_property(list, ("p" + std::to_string(i)).c_str(), "v", 0),
                  DDS_RETCODE_OK);
    }
    // The name has not been used before, so the refusal can only come from the full list and not
    // from a duplicate.
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_add_property(list, "one.more", "v", 0), DDS_RETCODE_OUT_OF_RESOURCES);
    EXPECT_EQ(list->value.length, DDS_PROPERTY_LIST_MAX);
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_remove_property(list, "p2"), DDS_RETCODE_OK);
    // The second removal finds nothing and says so, where a silent success would hide a misspelt
    // name from the caller.
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_remove_property(list, "p2"), DDS_RETCODE_PRECONDITION_NOT_MET);
    EXPECT_EQ(DDS_PropertyQosPolicyHelper_lookup_property(list, "p2"), nullptr);
    // With "p2" gone from index 2, "p3" moves down from 3 to 2. Filling the gap with the last
    // element would put another name here.
    EXPECT_STREQ(list->value.elements[2].name, "p3") << "order kept";
    DDS_DataReaderQos_finalize(&r);
}

TEST(DdsQos, MonitoringProfileByTopic)
{
    // Reliability is the one setting expected to vary by topic; the other expectations in the loop
    // are the same for each row.
    struct Case {
        const char *topic;
        DDS_ReliabilityQosPolicyKind reliability;
    };
    const Case cases[] = {
        {"DCPSEventStatusMonitoring", DDS_RELIABLE_RELIABILITY_QOS},
        {"DCPSPeriodicStatusMonitoring", DDS_BEST_EFFORT_RELIABILITY_QOS},
        {"DCPSLoggingStatusMonitoring", DDS_RELIABLE_RELIABILITY_QOS},
    };
    // Writer, reader and topic records are looked up with the same topic name, so the two ends of
    // a topic are checked against one expected reliability and cannot drift apart.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.topic);
        DDS_DataWriterQos w;
        DDS_DataReaderQos r;
        DDS_TopicQos t;
        DDS_DataWriterQos_initialize(&w);
        DDS_DataReaderQos_initialize(&r);
        DDS_TopicQos_initialize(&t);
        ASSERT_EQ(DDS_DomainParticipantFactory_get_datawriter_qos_from_profile_w_topic_name(
                      factory(), &w, DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2, c.topic),
                  DDS_RETCODE_OK);
        ASSERT_EQ(DDS_DomainParticipantFactory_get_datareader_qos_from_profile_w_topic_name(
                      factory(), &r, DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2, c.topic),
                  DDS_RETCODE_OK);
        ASSERT_EQ(DDS_DomainParticipantFactory_get_topic_qos_from_profile_w_topic_name(
                      factory(), &t, DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2, c.topic),
                  DDS_RETCODE_OK);
        EXPECT_EQ(w.reliability.kind, c.reliability);
        EXPECT_EQ(r.reliability.kind, c.reliability);
        EXPECT_EQ(w.durability.kind, DDS_VOLATILE_DURABILITY_QOS);
        EXPECT_EQ(w.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
        EXPECT_EQ(r.history.kind, DDS_KEEP_ALL_HISTORY_QOS);
        EXPECT_EQ(w.publish_mode.kind, DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS);
        EXPECT_EQ(w.protocol.rtps_reliable_writer.max_heartbeat_retries, DDS_LENGTH_UNLIMITED);
        EXPECT_EQ(w.protocol.vendor_specific_entity, DDS_BOOLEAN_TRUE);
        EXPECT_EQ(r.protocol.vendor_specific_entity, DDS_BOOLEAN_TRUE);
        EXPECT_EQ(t.protocol.vendor_specific_entity, DDS_BOOLEAN_TRUE);
        DDS_DataWriterQos_finalize(&w);
        DDS_DataReaderQos_finalize(&r);
    }
    DDS_DomainParticipantQos p;
    DDS_DomainParticipantQos_initialize(&p);
    // The default is already 0x3, so without this line the check below would pass even if the
    // profile never touched the mask.
    p.discovery_config.enabled_builtin_channels = 0;
    ASSERT_EQ(DDS_DomainParticipantFactory_get_participant_qos_from_profile(factory(), &p, DDS_BUILTIN_QOS_LIB,
                                                                            DDS_PROFILE_GENERIC_MONITORING2),
              DDS_RETCODE_OK);
    EXPECT_EQ(p.discovery_config.enabled_builtin_channels, 0x3u);
    // Both parts of the duration are compared, because a zero in the seconds alone could still
    // leave a delay of a fraction of a second.
    EXPECT_EQ(p.discovery_config.service_request_writer_data_lifecycle.autopurge_disposed_instances_delay.sec, 0);
    EXPECT_EQ(p.discovery_config.service_request_writer_data_lifecycle.autopurge_disposed_instances_delay.nanosec, 0u);
    DDS_DomainParticipantQos_finalize(&p);
    DDS_SubscriberQos s;
    DDS_SubscriberQos_initialize(&s);
    ASSERT_EQ(DDS_DomainParticipantFactory_get_subscriber_qos_from_profile(factory(), &s, DDS_BUILTIN_QOS_LIB,
                                                                           DDS_PROFILE_GENERIC_MONITORING2),
              DDS_RETCODE_OK);
    EXPECT_EQ(s.protocol.vendor_specific_entity, DDS_BOOLEAN_TRUE);
    DDS_SubscriberQos_finalize(&s);
}

TEST(DdsQos, UnknownNamesLeaveTheRecordAsItWas)
{
    DDS_DataWriterQos w, before;
    DDS_DataWriterQos_initialize(&w);
    DDS_DataWriterQos_initialize(&before);
    // The record is moved away from its defaults first. A failed lookup that reset it to defaults
    // would otherwise look the same as one that left it alone.
    fillWriter(&w);
    DDS_DataWriterQos_copy(&before, &w);
    struct Case {
        const char *library;
        const char *profile;
        const char *topic;
        DDS_ReturnCode_t result;
    };
    // Each row spoils one argument and keeps the others valid, so the result can be traced to that
    // argument. Unknown names give an error, null ones a bad parameter, and the lower-case profile
    // shows that names are compared with their case.
    const Case cases[] = {
        {"NoSuchLib", DDS_PROFILE_GENERIC_MONITORING2, "DCPSEventStatusMonitoring", DDS_RETCODE_ERROR},
        {DDS_BUILTIN_QOS_LIB, "Generic.Nothing", "DCPSEventStatusMonitoring", DDS_RETCODE_ERROR},
        {DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2, "Squares", DDS_RETCODE_ERROR},
        {DDS_BUILTIN_QOS_LIB, "generic.monitoring2", "DCPSEventStatusMonitoring", DDS_RETCODE_ERROR},
        {nullptr, DDS_PROFILE_GENERIC_MONITORING2, "DCPSEventStatusMonitoring", DDS_RETCODE_BAD_PARAMETER},
        {DDS_BUILTIN_QOS_LIB, DDS_PROFILE_GENERIC_MONITORING2, nullptr, DDS_RETCODE_BAD_PARAMETER},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DDS_DomainParticipantFactory_get_datawriter_qos_from_profile_w_topic_name(factory(), &w, c.library,
                                                                                            c.profile, c.topic),
                  c.result);
        // The same record goes through all rows, so a change made by one refused lookup would be
        // noticed at once and stay visible in the rows after it.
        EXPECT_TRUE(DDS_DataWriterQos_equals(&w, &before));
    }
    DDS_StringSeq names;
    DDS_StringSeq_initialize(&names);
    ASSERT_EQ(DDS_DomainParticipantFactory_get_qos_profiles(factory(), &names, DDS_BUILTIN_QOS_LIB), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_StringSeq_get_length(&names), 1);
    // The reference is the address of the string slot, hence the extra dereference before the text
    // is compared.
    EXPECT_STREQ(*DDS_StringSeq_get_reference(&names, 0), DDS_PROFILE_GENERIC_MONITORING2);
    EXPECT_EQ(DDS_DomainParticipantFactory_get_qos_profiles(factory(), &names, "NoSuchLib"), DDS_RETCODE_ERROR);
    DDS_StringSeq_finalize(&names);
    DDS_DataWriterQos_finalize(&w);
    DDS_DataWriterQos_finalize(&before);
}

TEST(DdsQos, RecordsBecomeZephcSettings)
{
    DDS_DataWriterQos w;
    DDS_DataWriterQos_initialize(&w);
    fillWriter(&w);
    const zephc::EndpointQos e = DDS_EndpointQos_from_writer_qos(w);
    EXPECT_EQ(e.reliability, zephc::Reliability::BestEffort);
    EXPECT_EQ(e.durability, zephc::Durability::TransientLocal);
    EXPECT_EQ(e.history, zephc::HistoryKind::KeepAll);
    EXPECT_EQ(e.historyDepth, 7);
    EXPECT_EQ(e.maxSamples, 100);
    // Follows the order of fillWriter's limits {100, 10, 20}: the middle number is the instance
    // count and the last one the samples per instance.
    EXPECT_EQ(e.maxInstances, 10);
    EXPECT_EQ(e.maxSamplesPerInstance, 20);
    EXPECT_EQ(e.maxHeartbeatRetries, 5);
    ASSERT_EQ(e.properties.size(), 2u);
    EXPECT_EQ(e.properties[1].name, "b");
    EXPECT_EQ(e.dataRepresentation, std::vector<zephc::DataRepresentation>{zephc::DataRepresentation::Xcdr2});
    DDS_DataWriterQos_finalize(&w);

    DDS_DomainParticipantQos p;
    DDS_DomainParticipantQos_initialize(&p);
    zephc::ParticipantOptions options;
    // Copied before the QoS is applied, so the later comparison holds whatever the default peers
    // are.
    const std::vector<std::string> defaultPeers = options.initialPeers;
    p.discovery_config.enabled_builtin_channels = 0;
    p.service.kind = zephc::SERVICE_KIND_COLLECTING;
    p.wire_protocol = {1, 2, 3};
    DDS_PropertyQosPolicyHelper_assert_property(&p.property, "orx.monitoring2.participant", "true", 0);
    // Writes into existing options and does not build new ones, so a setting the QoS leaves empty
    // keeps what was there. The second call below works on the result of this one.
    DDS_ParticipantOptions_apply_qos(p, &options);
    EXPECT_EQ(options.initialPeers, defaultPeers) << "an empty list keeps the peers";
    // The channel follows the mask: cleared above it is off, and with the service request reader's
    // bit set below it comes on.
    EXPECT_FALSE(options.serviceRequestChannel);
    EXPECT_EQ(options.serviceKind, zephc::SERVICE_KIND_COLLECTING);
    EXPECT_EQ(options.guidPrefix.hostId, 1u);
    ASSERT_EQ(options.properties.size(), 1u);
    EXPECT_EQ(options.properties[0].value, "true");
    ASSERT_TRUE(DDS_StringSeq_ensure_length(&p.discovery.initial_peers, 1, 1));
    DDS_String_replace(DDS_StringSeq_get_reference(&p.discovery.initial_peers, 0), "127.0.0.1:3");
    p.discovery_config.enabled_builtin_channels = DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_READER;
    DDS_ParticipantOptions_apply_qos(p, &options);
    // A list that is not empty replaces the peers and does not add to them: the single entry is
    // all that remains of the former list.
    EXPECT_EQ(options.initialPeers, std::vector<std::string>{"127.0.0.1:3"});
    EXPECT_TRUE(options.serviceRequestChannel);
    DDS_DomainParticipantQos_finalize(&p);
}

} // namespace

namespace {

// One list of ids, whether an endpoint must refuse it, and what reaches zephc's settings; in the
// refused rows nothing is carried.
struct RepresentationCase {
    DDS_DataRepresentationQosPolicy policy;
    bool refused;
    std::vector<zephc::DataRepresentation> carried;
};

} // namespace

/* A reader's list, in order; what an endpoint cannot take is refused and
 * never carried into zephc's settings. */
TEST(DdsQos, DataRepresentationPolicies)
{
    using R = zephc::DataRepresentation;
    // An empty list is valid and carries nothing. Both orders of the two known ids are kept as
    // given. Refused are an id that is not supported, the same id twice, and lengths outside 0 to
    // the maximum, which must not be used to index the ids.
    const RepresentationCase cases[] = {
        {{0, {}}, false, {}},
        {{2, {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}}, false, {R::Xcdr1, R::Xcdr2}},
        {{2, {DDS_XCDR2_DATA_REPRESENTATION, DDS_XCDR_DATA_REPRESENTATION}}, false, {R::Xcdr2, R::Xcdr1}},
        {{1, {1 /* XML */}}, true, {}},
        {{2, {DDS_XCDR2_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}}, true, {}},
        {{-1, {}}, true, {}},
        {{DDS_DATA_REPRESENTATION_LIST_MAX + 1, {}}, true, {}},
    };
    for (const RepresentationCase &c : cases) {
        SCOPED_TRACE(c.policy.length);
        // Null means accepted; a refused list gives a non-null result.
        EXPECT_EQ(DDS_DataRepresentationQosPolicy_refusal(&c.policy) != nullptr, c.refused);
        DDS_DataReaderQos r;
        DDS_DataReaderQos_initialize(&r);
        // Assigned directly, past the refusal check, so the conversion below has to cope with
        // refused lists by itself.
        r.representation = c.policy;
        EXPECT_EQ(DDS_EndpointQos_from_reader_qos(r).dataRepresentation, c.carried);
        DDS_DataReaderQos copy;
        DDS_DataReaderQos_initialize(&copy);
        // Copying and comparing do not judge the list: refused ones go through as well, including
        // the lengths -1 and maximum + 1.
        ASSERT_EQ(DDS_DataReaderQos_copy(&copy, &r), DDS_RETCODE_OK);
        EXPECT_TRUE(DDS_DataReaderQos_equals(&copy, &r));
        DDS_DataReaderQos_finalize(&r);
        // Finalising r empties its list while the copy keeps its own, so the two stay equal only
        // in the row whose list was empty from the start.
        EXPECT_EQ(DDS_DataReaderQos_equals(&copy, &r), c.policy.length == 0);
        DDS_DataReaderQos_finalize(&copy);
    }
    EXPECT_NE(DDS_DataRepresentationQosPolicy_refusal(nullptr), nullptr);
}
