/* What the QoS policy types from user data to the participant's resource
 * limits do beyond the rules every generated type follows: the bounded
 * optional strings of the persistent-storage settings (present or absent
 * by the allocation flags, room for 255, a longer copy or received text
 * refused, released by finalize and before a read), the CPU list of the
 * thread settings with room for its bound of 1024 and nothing above it
 * accepted from the wire, `propagate` of the properties off the wire, the
 * sequences that start empty and the copies that own their strings. The
 * sanitizer builds check that nothing leaks or is freed twice. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/DataModelPlugins.h"
#include "support/GeneratedFixtureType.h"
#include "vrak/inlineMemory/InlineMemory.h"

namespace {

/* The bytes the plug-in writes for a sample (XCDR, little endian). */
template <typename T>
std::vector<char> qosBytesOf(int32_t (*serialize)(char *, uint32_t *, const T *), const T *sample)
{
    // The serializer is called twice: once with a null buffer to learn the size, then with a
    // buffer of that size. EXPECT is used because the fatal ASSERT macros need a function that
    // returns void.
    uint32_t size = 0;
    EXPECT_EQ(serialize(nullptr, &size, sample), 1);
    std::vector<char> bytes(size);
    EXPECT_EQ(serialize(bytes.data(), &size, sample), 1);
    // The second call may change `size`, so the vector is cut to what was actually written; later
    // byte-for-byte comparisons depend on that.
    bytes.resize(size);
    return bytes;
}

// memcpy reads the word without needing `at` to be aligned in memory. The value comes out in host
// byte order, and nothing is checked here: the caller must keep `at + 4` within the vector.
uint32_t qosWordAt(const std::vector<char> &b, size_t at)
{
    uint32_t w = 0;
    memcpy(&w, b.data() + at, 4);
    return w;
}
void qosSetWordAt(std::vector<char> &b, size_t at, uint32_t w) { memcpy(b.data() + at, &w, 4); }

/* The offset of the first length word `word` followed by `count` bytes
 * `fill`; the size when there is none. */
size_t qosFindRun(const std::vector<char> &b, uint32_t word, size_t count, char fill)
{
    // Length words sit on 4-byte boundaries in the stream, hence the step. The bound is written as
    // a sum because `b.size() - 4 - count` would wrap around for a vector shorter than the run.
    // With 255 characters, a match needs 259 bytes from `at` on.
    for (size_t at = 0; at + 4 + count <= b.size(); at += 4) {
        if (qosWordAt(b, at) != word) continue;
        // The word alone could match some unrelated member, so the bytes after it must match as
        // well. With `count` 0 this test passes at once and the first equal word wins.
        size_t n = 0;
        while (n < count && b[at + 4 + n] == fill) ++n;
        if (n == count) return at;
    }
    // The size is no valid offset, so callers check `at < size` before they patch anything.
    return b.size();
}

/* ---- Optional strings of bound 255 ------------------------------------------- */

using QosStorage = DDS_Monitoring_PersistentStorageSettings;

// One object goes through a chain of initializations, and each step starts from the strings the
// previous one left. The steps can't be reordered without changing what the later expectations
// mean.
TEST(PersistentStorageSettings, OptionalStringsAbsentOrPresentByTheFlags)
{
    /* The default allocation record leaves optional members absent. */
    QosStorage s;
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_initialize(&s));
    EXPECT_EQ(s.file_name, nullptr);
    EXPECT_EQ(s.trace_file_name, nullptr);
    DDS_Monitoring_PersistentStorageSettings_finalize(&s);
    QosStorage *created = DDS_Monitoring_PersistentStorageSettingsPluginSupport_create_data();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->file_name, nullptr);
    DDS_Monitoring_PersistentStorageSettingsPluginSupport_destroy_data(created);

    /* With optional members: both present, empty, with room for 255. */
    const TypeAllocationParams all = {1, 1, 1};
    // The second flag asks for optional members and the third for memory. With both set, each
    // string gets its full room at once instead of at the first copy.
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_initialize_w_params(&s, &all));
    ASSERT_NE(s.file_name, nullptr);
    ASSERT_NE(s.trace_file_name, nullptr);
    EXPECT_STREQ(s.file_name, "");
    const std::string longest(255, 'f');
    // 255 characters and the terminator make 256 bytes, so this write fills the room to its last
    // byte. A buffer one byte short would show up in a sanitizer build, and the text gives the
    // next initialization something to empty.
    memcpy(s.file_name, longest.c_str(), 256);
    char *held = s.file_name;
    // One string is given up while the other stays, so the next call meets both states at once.
    // The pointer must be cleared after the free, or a later release would free it again.
    DDS_String_free(s.trace_file_name);
    s.trace_file_name = nullptr;
    /* Again without memory: a present string is emptied in place, an
     * absent one stays absent. */
    const TypeAllocationParams reuse = {1, 1, 0};
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_initialize_w_params(&s, &reuse));
    // The same address proves that the buffer was reused, not freed and allocated again.
    EXPECT_EQ(s.file_name, held);
    EXPECT_STREQ(s.file_name, "");
    EXPECT_EQ(s.trace_file_name, nullptr);
    /* Without optional members a held one is released. */
    const TypeAllocationParams none = {1, 0, 0};
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_initialize_w_params(&s, &none));
    EXPECT_EQ(s.file_name, nullptr);
    // A null record is refused with 0. The object stays usable, so the finalize that follows is
    // still valid.
    EXPECT_EQ(DDS_Monitoring_PersistentStorageSettings_initialize_w_params(&s, nullptr), 0);
    DDS_Monitoring_PersistentStorageSettings_finalize(&s);
}

TEST(PersistentStorageSettings, CopyTakes255CharactersAndRefuses256)
{
    // `source` borrows its text from std::string objects throughout this test and is therefore not
    // finalized: that would hand memory it doesn't own to the string release. `target` owns what
    // the copies made and is finalized at the end.
    QosStorage source, target;
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_initialize(&source));
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_initialize(&target));
    std::string text(255, 'a');
    source.file_name = &text[0];
    source.writer_sample_cache_allocation.max_count = 9;
    // The destination string is absent here, so the copy has to create it, with a present source
    // string as the reason.
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_copy(&target, &source));
    ASSERT_NE(target.file_name, nullptr);
    EXPECT_EQ(std::string(target.file_name), text);
    EXPECT_EQ(target.trace_file_name, nullptr);
    EXPECT_EQ(target.writer_sample_cache_allocation.max_count, 9);
    /* The copy writes into the present string without reallocating. */
    char *held = target.file_name;
    std::string shorter = "short";
    source.file_name = &shorter[0];
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_copy(&target, &source));
    // The room for 255 made by the first copy also holds the 5 characters of "short", so the
    // address must not change.
    EXPECT_EQ(target.file_name, held);
    EXPECT_STREQ(target.file_name, "short");

    // 256 characters are one above the bound; with the terminator they would need 257 bytes where
    // 256 are held.
    std::string over(256, 'b');
    source.file_name = &over[0];
    // This member serves as a marker. It is copied after `file_name`, so finding it still 0 in the
    // target shows that the copy stopped at the refused string instead of carrying on.
    source.writer_memory_state = 1;
    EXPECT_FALSE(DDS_Monitoring_PersistentStorageSettings_copy(&target, &source));
    EXPECT_EQ(target.file_name, held) << "the string made for it stays present";
    EXPECT_EQ(target.writer_memory_state, 0) << "the members after it keep their values";

    /* An absent source releases the destination's string. */
    source.file_name = nullptr;
    // Absence is copied too: a null source string isn't skipped but frees the one held by the
    // target.
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_copy(&target, &source));
    EXPECT_EQ(target.file_name, nullptr);
    DDS_Monitoring_PersistentStorageSettings_finalize(&target);
}

TEST(PersistentStorageSettings, InlineMemoryFormsKeepTheBound)
{
    // The strings of `inArea` live in this area, not on the heap. That is why the copy and the
    // finalize use the `_w_memory_manager` forms and why the area must outlive the object's
    // strings.
    VRAKInlineMemory *area = zephtest::newChainedArea();
    ASSERT_NE(area, nullptr);
    QosStorage inArea;
    const TypeAllocationParams all = {1, 1, 1};
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_initialize_w_params_w_memory_manager(&inArea, area, &all));
    ASSERT_NE(inArea.file_name, nullptr);
    // The buffer must hold the 255 characters and the terminator, 256 bytes. The area may hand out
    // more, so the check is a lower bound.
    EXPECT_GE(VRAKInlineMemBuffer_getSize(inArea.file_name), 256);
    QosStorage source;
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_initialize(&source));
    std::string text(255, 'c');
    source.file_name = &text[0];
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_copy_w_memory_manager(&inArea, area, &source));
    EXPECT_EQ(std::string(inArea.file_name), text);
    // The string was present and empty after the initialization; the copy released it because the
    // source has none.
    EXPECT_EQ(inArea.trace_file_name, nullptr);
    std::string over(256, 'd');
    source.file_name = &over[0];
    EXPECT_FALSE(DDS_Monitoring_PersistentStorageSettings_copy_w_memory_manager(&inArea, area, &source));
    source.file_name = nullptr;
    // The roles of the two strings are swapped. One copy now has to release `file_name` and make
    // `trace_file_name` anew, both in the area.
    source.trace_file_name = &text[0];
    ASSERT_TRUE(DDS_Monitoring_PersistentStorageSettings_copy_w_memory_manager(&inArea, area, &source));
    EXPECT_EQ(inArea.file_name, nullptr);
    EXPECT_EQ(std::string(inArea.trace_file_name), text);
    // Finalizing comes before the area is deleted, because the release works on buffers that lie
    // inside it.
    DDS_Monitoring_PersistentStorageSettings_finalize_w_memory_manager(&inArea);
    EXPECT_EQ(inArea.trace_file_name, nullptr);
    VRAKInlineMemory_delete(area);
}

// The settings are read as a member of the durability policy, so the test also covers the nested
// path: the outer reader must pass on both the release of old strings and the refusal of a long
// one.
TEST(PersistentStorageSettings, ReadingReleasesHeldStringsAndRefusesALongerText)
{
    DDS_Monitoring_DurabilityQosPolicy *sent = DDS_Monitoring_DurabilityQosPolicyPluginSupport_create_data();
    DDS_Monitoring_DurabilityQosPolicy *received = DDS_Monitoring_DurabilityQosPolicyPluginSupport_create_data();
    ASSERT_TRUE(sent != nullptr && received != nullptr);
    sent->kind = DDS_Monitoring_PERSISTENT_DURABILITY_QOS;
    sent->writer_depth = 4;
    std::string text(255, 'a');
    sent->storage_settings.file_name = &text[0];
    const std::vector<char> bytes = qosBytesOf(&DDS_Monitoring_DurabilityQosPolicyPlugin_serialize_to_cdr_buffer, sent);
    // The text belongs to the std::string. It is taken out again before `destroy_data`, which
    // would otherwise free it.
    sent->storage_settings.file_name = nullptr;

    /* Held strings are released before the read: an absent trace_file_name
     * arrives absent. */
    received->storage_settings.trace_file_name = DDS_String_alloc(255);
    ASSERT_TRUE(DDS_Monitoring_DurabilityQosPolicyPlugin_deserialize_from_cdr_buffer(received, bytes.data(),
                                                                                     (uint32_t)bytes.size()));
    EXPECT_EQ(received->kind, DDS_Monitoring_PERSISTENT_DURABILITY_QOS);
    EXPECT_EQ(received->writer_depth, 4);
    ASSERT_NE(received->storage_settings.file_name, nullptr);
    EXPECT_EQ(std::string(received->storage_settings.file_name), text);
    EXPECT_EQ(received->storage_settings.trace_file_name, nullptr);

    /* The same bytes with 259 characters (the length word and the
     * parameter's length four more, four more characters). */
    std::vector<char> over = bytes;
    // A string's length word counts the terminator, so 255 characters are announced as 256.
    const size_t at = qosFindRun(over, 256, 255, 'a');
    ASSERT_LT(at, over.size());
    // The parameter's length covers the 4-byte length word and the 256 bytes of text: 4 + 256 =
    // 260. The check makes sure that the word before the string really is that length before it
    // gets patched.
    ASSERT_EQ(qosWordAt(over, at - 4), 260u) << "the parameter's length";
    // 259 characters and the terminator give 260, and with the length word 264. Adding four
    // characters, not one, keeps everything behind the string on its 4-byte boundary.
    qosSetWordAt(over, at, 260);
    qosSetWordAt(over, at - 4, 264);
    // The insertion goes behind both patched words, so their offsets stay valid.
    over.insert(over.begin() + (long)(at + 4), 4, 'a');
    EXPECT_FALSE(DDS_Monitoring_DurabilityQosPolicyPlugin_deserialize_from_cdr_buffer(received, over.data(),
                                                                                      (uint32_t)over.size()));
    // The receiver is destroyed after a failed read, so whatever the read left behind must still
    // be in a state that can be released.
    DDS_Monitoring_DurabilityQosPolicyPluginSupport_destroy_data(received);
    DDS_Monitoring_DurabilityQosPolicyPluginSupport_destroy_data(sent);
}

// `a` starts with both strings present and `b` with both absent, so the copy has to create them in
// `b` through the nested settings.
TEST(DurabilityQosPolicy, DelegatesItsOptionalStringsToTheStorageSettings)
{
    DDS_Monitoring_DurabilityQosPolicy a, b;
    const TypeAllocationParams all = {1, 1, 1};
    ASSERT_TRUE(DDS_Monitoring_DurabilityQosPolicy_initialize_w_params(&a, &all));
    ASSERT_TRUE(DDS_Monitoring_DurabilityQosPolicy_initialize(&b));
    ASSERT_NE(a.storage_settings.trace_file_name, nullptr);
    strcpy(a.storage_settings.trace_file_name, "trace");
    a.direct_communication = 1;
    ASSERT_TRUE(DDS_Monitoring_DurabilityQosPolicy_copy(&b, &a));
    EXPECT_STREQ(b.storage_settings.trace_file_name, "trace");
    // A present but empty string arrives as an empty string, not as null: the copy keeps empty and
    // absent apart.
    EXPECT_STREQ(b.storage_settings.file_name, "");
    EXPECT_EQ(b.direct_communication, 1);
    /* finalize_w_params without delete_optional_members keeps them; the
     * optional-members release frees them in every case. */
    const TypeDeallocationParams keep = {1, 0};
    // The second flag is the one for optional members. Cleared, it leaves the strings in place,
    // and the call after it must then free them or they would leak.
    DDS_Monitoring_DurabilityQosPolicy_finalize_w_params(&b, &keep);
    EXPECT_NE(b.storage_settings.trace_file_name, nullptr);
    DDS_Monitoring_DurabilityQosPolicy_finalize_optional_members(&b, 1);
    EXPECT_EQ(b.storage_settings.trace_file_name, nullptr);
    EXPECT_EQ(b.storage_settings.file_name, nullptr);
    DDS_Monitoring_DurabilityQosPolicy_finalize(&a);
    EXPECT_EQ(a.storage_settings.file_name, nullptr);
    // A null sample counts as success here, unlike a null allocation record, which the
    // initializers refuse.
    EXPECT_EQ(DDS_Monitoring_DurabilityQosPolicy_finalize_w_return(nullptr), 1);
}

/* ---- CPU lists of bound 1024 --------------------------------------------------- */

TEST(ThreadSettings, CpuListHasRoomForItsBoundAndNoMore)
{
    DDS_Monitoring_ThreadSettings_t *t = DDS_Monitoring_ThreadSettings_tPluginSupport_create_data();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(DDS_LongSeq_get_length(&t->cpu_list), 0);
    EXPECT_EQ(DDS_LongSeq_get_maximum(&t->cpu_list), 1024);
    EXPECT_EQ(t->cpu_list.absolute_maximum, 1024);
    EXPECT_EQ(t->cpu_rotation, DDS_Monitoring_THREAD_SETTINGS_CPU_NO_ROTATION);
    // The address is kept for the whole test. Every later comparison with it shows that the list
    // still uses the buffer allocated at creation.
    int32_t *buffer = DDS_LongSeq_get_contiguous_buffer(&t->cpu_list);
    ASSERT_TRUE(DDS_LongSeq_set_length(&t->cpu_list, 1024));
    EXPECT_EQ(DDS_LongSeq_get_contiguous_buffer(&t->cpu_list), buffer) << "no further allocation";
    // Setting a length doesn't grow the buffer: 1024 equals the maximum and passes, 1025 is
    // refused.
    EXPECT_FALSE(DDS_LongSeq_set_length(&t->cpu_list, 1025));
    // Each element holds its own index, so the last one reading 1023 after the round trip shows
    // that the whole list arrived in order. No element equals 1024, which the search for the
    // length word below relies on.
    for (int32_t i = 0; i < 1024; ++i) *DDS_LongSeq_get_reference(&t->cpu_list, i) = i;
    t->num_uses = 3;
    const std::vector<char> bytes = qosBytesOf(&DDS_Monitoring_ThreadSettings_tPlugin_serialize_to_cdr_buffer, t);

    /* Initialized again without memory: empty, the same buffer. */
    ASSERT_TRUE(DDS_Monitoring_ThreadSettings_t_initialize_ex(t, 1, 0));
    EXPECT_EQ(DDS_LongSeq_get_length(&t->cpu_list), 0);
    EXPECT_EQ(DDS_LongSeq_get_contiguous_buffer(&t->cpu_list), buffer);

    ASSERT_TRUE(
        DDS_Monitoring_ThreadSettings_tPlugin_deserialize_from_cdr_buffer(t, bytes.data(), (uint32_t)bytes.size()));
    EXPECT_EQ(DDS_LongSeq_get_length(&t->cpu_list), 1024);
    EXPECT_EQ(*DDS_LongSeq_get_reference(&t->cpu_list, 1023), 1023);
    EXPECT_EQ(t->num_uses, 3);

    /* 1025 numbers on the wire are refused before any is written. */
    std::vector<char> over = bytes;
    // With a run of 0 bytes the search returns the first word equal to 1024, which is the list's
    // count; the fill byte plays no part.
    const size_t at = qosFindRun(over, 1024, 0, 0);
    ASSERT_LT(at, over.size());
    qosSetWordAt(over, at, 1025);
    // One more zero element is put in front, so count and content agree: 1025 numbers are
    // announced and 1025 are there.
    over.insert(over.begin() + (long)(at + 4), 4, 0);
    ASSERT_TRUE(DDS_Monitoring_ThreadSettings_t_initialize_ex(t, 1, 0));
    EXPECT_FALSE(
        DDS_Monitoring_ThreadSettings_tPlugin_deserialize_from_cdr_buffer(t, over.data(), (uint32_t)over.size()));
    // A reader that grew the list to fit, or replaced its buffer, would fail these two checks.
    EXPECT_EQ(DDS_LongSeq_get_maximum(&t->cpu_list), 1024);
    EXPECT_EQ(DDS_LongSeq_get_contiguous_buffer(&t->cpu_list), buffer);
    DDS_Monitoring_ThreadSettings_tPluginSupport_destroy_data(t);
}

// The first half checks that nested thread settings don't share a buffer after creation, the
// second that a copied policy doesn't share one with its source.
TEST(ThreadSettings, EveryThreadOfAPolicyHoldsItsOwnList)
{
    DDS_Monitoring_AsynchronousPublisherQosPolicy *a =
        DDS_Monitoring_AsynchronousPublisherQosPolicyPluginSupport_create_data();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->asynchronous_batch_blocking_kind, DDS_Monitoring_SEMAPHORE_BLOCKING_KIND);
    for (DDS_Monitoring_ThreadSettings_t *t :
         {&a->thread, &a->asynchronous_batch_thread, &a->topic_query_publication_thread}) {
        EXPECT_EQ(DDS_LongSeq_get_maximum(&t->cpu_list), 1024);
    }
    EXPECT_NE(DDS_LongSeq_get_contiguous_buffer(&a->thread.cpu_list),
              DDS_LongSeq_get_contiguous_buffer(&a->topic_query_publication_thread.cpu_list));
    DDS_Monitoring_AsynchronousPublisherQosPolicyPluginSupport_destroy_data(a);

    DDS_Monitoring_DatabaseQosPolicy source, copy;
    ASSERT_TRUE(DDS_Monitoring_DatabaseQosPolicy_initialize(&source));
    ASSERT_TRUE(DDS_Monitoring_DatabaseQosPolicy_initialize(&copy));
    const int32_t cpus[] = {2, 3, 5};
    ASSERT_TRUE(DDS_LongSeq_from_array(&source.thread.cpu_list, cpus, 3));
    source.initial_weak_references = 7;
    ASSERT_TRUE(DDS_Monitoring_DatabaseQosPolicy_copy(&copy, &source));
    // The source is released before the copy is looked at. Had the copy taken over the buffer
    // pointer, the next reads would touch freed memory and the last finalize would free it twice.
    DDS_Monitoring_DatabaseQosPolicy_finalize(&source);
    ASSERT_EQ(DDS_LongSeq_get_length(&copy.thread.cpu_list), 3);
    EXPECT_EQ(*DDS_LongSeq_get_reference(&copy.thread.cpu_list, 2), 5);
    EXPECT_EQ(copy.initial_weak_references, 7);
    DDS_Monitoring_DatabaseQosPolicy_finalize(&copy);
}

/* ---- Sequences, properties and tags ------------------------------------------- */

TEST(PropertyQosPolicy, PropagateStaysOffTheWire)
{
    DDS_Monitoring_PropertyQosPolicy *p = DDS_Monitoring_PropertyQosPolicyPluginSupport_create_data();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(DDS_Monitoring_Property_tSeq_ensure_length(&p->value, 2, 2));
    for (int32_t i = 0; i < 2; ++i) {
        DDS_Monitoring_Property_t *e = DDS_Monitoring_Property_tSeq_get_reference(&p->value, i);
        // The replacement frees the element's old string and stores its own duplicate of the text,
        // so the literals aren't owned by the sequence.
        ASSERT_NE(DDS_String_replace(&e->name, i == 0 ? "dds.a" : "dds.b"), nullptr);
        ASSERT_NE(DDS_String_replace(&e->value, "v"), nullptr);
    }
    // These bytes are taken while `propagate` is 0 in both elements and serve as the reference.
    // Setting it in the second element must leave the output identical, byte for byte.
    const std::vector<char> clear = qosBytesOf(&DDS_Monitoring_PropertyQosPolicyPlugin_serialize_to_cdr_buffer, p);
    DDS_Monitoring_Property_tSeq_get_reference(&p->value, 1)->propagate = 1;
    EXPECT_EQ(qosBytesOf(&DDS_Monitoring_PropertyQosPolicyPlugin_serialize_to_cdr_buffer, p), clear);
    DDS_Monitoring_PropertyQosPolicy *back = DDS_Monitoring_PropertyQosPolicyPluginSupport_create_data();
    ASSERT_TRUE(
        DDS_Monitoring_PropertyQosPolicyPlugin_deserialize_from_cdr_buffer(back, clear.data(), (uint32_t)clear.size()));
    ASSERT_EQ(DDS_Monitoring_Property_tSeq_get_length(&back->value), 2);
    const DDS_Monitoring_Property_t *second = DDS_Monitoring_Property_tSeq_get_reference(&back->value, 1);
    EXPECT_STREQ(second->name, "dds.b");
    EXPECT_STREQ(second->value, "v");
    // The reader has nothing on the wire to fill this member from, so it keeps its initial 0.
    EXPECT_EQ(second->propagate, 0);
    DDS_Monitoring_PropertyQosPolicyPluginSupport_destroy_data(back);
    DDS_Monitoring_PropertyQosPolicyPluginSupport_destroy_data(p);
}

TEST(DataTagQosPolicy, ACopyOwnsItsStringsAndFinalizeEmptiesTheSequence)
{
    DDS_Monitoring_DataTagQosPolicy source, copy;
    ASSERT_TRUE(DDS_Monitoring_DataTagQosPolicy_initialize(&source));
    ASSERT_TRUE(DDS_Monitoring_DataTagQosPolicy_initialize(&copy));
    EXPECT_EQ(DDS_Monitoring_TagSeq_get_maximum(&source.tags), 0);
    // 2147483647 is the largest 32-bit signed value, so in practice the sequence has no bound.
    // Unlike the CPU list, it reserves no room up front: its maximum starts at 0.
    EXPECT_EQ(source.tags.absolute_maximum, 2147483647);
    ASSERT_TRUE(DDS_Monitoring_TagSeq_ensure_length(&source.tags, 1, 1));
    DDS_Monitoring_Tag *tag = DDS_Monitoring_TagSeq_get_reference(&source.tags, 0);
    EXPECT_STREQ(tag->name, "") << "an element starts with empty strings, not null";
    ASSERT_NE(DDS_String_replace(&tag->name, "zone"), nullptr);
    ASSERT_TRUE(DDS_Monitoring_DataTagQosPolicy_copy(&copy, &source));
    // Releasing the source first makes the check on `copy` meaningful: "zone" can be read
    // afterwards only if the copy made its own string.
    DDS_Monitoring_DataTagQosPolicy_finalize(&source);
    EXPECT_EQ(DDS_Monitoring_TagSeq_get_maximum(&source.tags), 0);
    EXPECT_STREQ(DDS_Monitoring_TagSeq_get_reference(&copy.tags, 0)->name, "zone");
    /* Initialized again without memory: length 0, the buffer kept. */
    DDS_Monitoring_Tag *buffer = DDS_Monitoring_TagSeq_get_contiguous_buffer(&copy.tags);
    ASSERT_TRUE(DDS_Monitoring_DataTagQosPolicy_initialize_ex(&copy, 1, 0));
    EXPECT_EQ(DDS_Monitoring_TagSeq_get_length(&copy.tags), 0);
    EXPECT_EQ(DDS_Monitoring_TagSeq_get_contiguous_buffer(&copy.tags), buffer);
    DDS_Monitoring_DataTagQosPolicy_finalize(&copy);
}

TEST(PartitionAndDiscovery, StringSequencesStartEmptyAndCopiesOwnTheirStrings)
{
    DDS_Monitoring_PartitionQosPolicy partition;
    ASSERT_TRUE(DDS_Monitoring_PartitionQosPolicy_initialize(&partition));
    EXPECT_EQ(DDS_StringSeq_get_length(&partition.name), 0);
    EXPECT_EQ(DDS_StringSeq_get_maximum(&partition.name), 0);
    EXPECT_EQ(partition.name.absolute_maximum, 2147483647);
    // Length and maximum both become 2. The next initialization resets just the length, so a
    // maximum still at 2 tells a kept buffer from a fresh, empty sequence.
    ASSERT_TRUE(DDS_StringSeq_ensure_length(&partition.name, 2, 2));
    ASSERT_TRUE(DDS_Monitoring_PartitionQosPolicy_initialize_ex(&partition, 1, 0));
    EXPECT_EQ(DDS_StringSeq_get_length(&partition.name), 0);
    EXPECT_EQ(DDS_StringSeq_get_maximum(&partition.name), 2) << "not initialized again";
    /* A deallocation record with every flag clear still releases the
     * sequence; a null one leaves it. */
    DDS_Monitoring_PartitionQosPolicy_finalize_w_params(&partition, nullptr);
    EXPECT_EQ(DDS_StringSeq_get_maximum(&partition.name), 2);
    const TypeDeallocationParams clear = {0, 0};
    DDS_Monitoring_PartitionQosPolicy_finalize_w_params(&partition, &clear);
    EXPECT_EQ(DDS_StringSeq_get_maximum(&partition.name), 0);

    DDS_Monitoring_DiscoveryQosPolicy *source = DDS_Monitoring_DiscoveryQosPolicyPluginSupport_create_data();
    DDS_Monitoring_DiscoveryQosPolicy *copy = DDS_Monitoring_DiscoveryQosPolicyPluginSupport_create_data();
    ASSERT_TRUE(source != nullptr && copy != nullptr);
    EXPECT_EQ(source->initial_peers.absolute_maximum, 2147483647);
    // 400 characters exceed the 255 allowed for the storage file names, which shows that no such
    // bound applies to these strings.
    const std::string peer(400, 'p');
    ASSERT_TRUE(DDS_StringSeq_ensure_length(&source->initial_peers, 2, 2));
    ASSERT_NE(DDS_String_replace(DDS_StringSeq_get_reference(&source->initial_peers, 0), "udpv4://127.0.0.1"), nullptr);
    ASSERT_NE(DDS_String_replace(DDS_StringSeq_get_reference(&source->initial_peers, 1), peer.c_str()), nullptr);
    source->accept_unknown_peers = 1;
    ASSERT_TRUE(DDS_Monitoring_DiscoveryQosPolicy_copy(copy, source));
    // The bytes are taken before the source is destroyed; the copy and the bytes must each do
    // without it afterwards.
    const std::vector<char> bytes =
        qosBytesOf(&DDS_Monitoring_DiscoveryQosPolicyPlugin_serialize_to_cdr_buffer, source);
    DDS_Monitoring_DiscoveryQosPolicyPluginSupport_destroy_data(source);
    EXPECT_STREQ(*DDS_StringSeq_get_reference(&copy->initial_peers, 0), "udpv4://127.0.0.1");
    DDS_Monitoring_DiscoveryQosPolicy *back = DDS_Monitoring_DiscoveryQosPolicyPluginSupport_create_data();
    ASSERT_TRUE(DDS_Monitoring_DiscoveryQosPolicyPlugin_deserialize_from_cdr_buffer(back, bytes.data(),
                                                                                    (uint32_t)bytes.size()));
    ASSERT_EQ(DDS_StringSeq_get_length(&back->initial_peers), 2);
    EXPECT_EQ(std::string(*DDS_StringSeq_get_reference(&back->initial_peers, 1)), peer);
    EXPECT_EQ(back->accept_unknown_peers, 1);
    DDS_Monitoring_DiscoveryQosPolicyPluginSupport_destroy_data(back);
    DDS_Monitoring_DiscoveryQosPolicyPluginSupport_destroy_data(copy);
}

/* ---- Initial values --------------------------------------------------------------- */

/* A structure that owns nothing is all zero once created, whatever the
 * flags: no member starts at a standard QoS default. Compared by what it
 * writes with an all-zero record (padding holds no member). */
struct QosZeroCase {
    // The entries are reduced to void pointers and plain function pointers so that one loop can
    // handle unrelated generated types. The pointer given to each function must be of the type the
    // entry was made for, since the wrappers cast without a check.
    const char *name;
    size_t size;
    void *(*create)();
    void (*destroy)(void *);
    int32_t (*initializeEx)(void *, int32_t, int32_t);
    std::vector<char> (*bytes)(const void *);
};
// `T` is both turned into text and pasted into function names, so it must be the bare type name.
// The lambdas capture nothing, which is what lets them convert to the function pointers of the
// structure.
#define QOS_ZERO_CASE(T)                                                                                               \
    QosZeroCase                                                                                                        \
    {                                                                                                                  \
#T,                                                                                                    \
                sizeof(T),                                                                                             \
                []() -> void * { return T##PluginSupport_create_data(); },                                             \
                [](void *x) { T##PluginSupport_destroy_data((T *)x); },                                                \
                [](void *x, int32_t a, int32_t m) { return T##_initialize_ex((T *)x, a, m); },                         \
                [](const void *x) { return qosBytesOf(&T##Plugin_serialize_to_cdr_buffer, (const T *)x); }               \
    }

TEST(QosValuePolicies, StartAllZeroWhateverTheFlags)
{
    const QosZeroCase cases[] = {
        QOS_ZERO_CASE(DDS_Monitoring_HistoryQosPolicy),
        QOS_ZERO_CASE(DDS_Monitoring_ReliabilityQosPolicy),
        QOS_ZERO_CASE(DDS_Monitoring_LivelinessQosPolicy),
        QOS_ZERO_CASE(DDS_Monitoring_EntityFactoryQosPolicy),
        QOS_ZERO_CASE(DDS_Monitoring_DurabilityServiceQosPolicy),
        QOS_ZERO_CASE(DDS_Monitoring_TypeConsistencyEnforcementQosPolicy),
        QOS_ZERO_CASE(DDS_Monitoring_BatchQosPolicy),
        QOS_ZERO_CASE(DDS_Monitoring_DataReaderResourceLimitsQosPolicy),
        QOS_ZERO_CASE(DDS_Monitoring_DataWriterResourceLimitsQosPolicy),
        QOS_ZERO_CASE(DDS_Monitoring_DataWriterProtocolQosPolicy),
        QOS_ZERO_CASE(DDS_Monitoring_DomainParticipantResourceLimitsQosPolicy),
    };
    for (const QosZeroCase &c : cases) {
        SCOPED_TRACE(c.name);
        void *x = c.create();
        ASSERT_NE(x, nullptr);
        // Whole 64-bit words give the record suitable alignment, and the extra one covers the
        // remainder of the division: a size of 20 gives 20 / 8 + 1 = 3 words, 24 bytes.
        std::vector<uint64_t> zero(c.size / 8 + 1, 0);
        const std::vector<char> zeroBytes = c.bytes(zero.data());
        EXPECT_EQ(c.bytes(x), zeroBytes);
        // The fill makes leftovers visible: a member that the initializer skips keeps 0x5A bytes
        // and the output differs from the zero record. Overwriting the sample like this is
        // possible because these types own no memory whose pointer could be lost.
        memset(x, 0x5A, c.size);
        ASSERT_TRUE(c.initializeEx(x, 0, 0));
        EXPECT_EQ(c.bytes(x), zeroBytes) << "both flags false";
        c.destroy(x);
    }
    DDS_Monitoring_HistoryQosPolicy h;
    EXPECT_EQ(DDS_Monitoring_HistoryQosPolicy_initialize_w_params(&h, nullptr), 0) << "the record is required";
}

TEST(DataRepresentationQosPolicy, RoundTripsIdsAndCompressionSettings)
{
    DDS_Monitoring_DataRepresentationQosPolicy *r =
        DDS_Monitoring_DataRepresentationQosPolicyPluginSupport_create_data();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(DDS_ShortSeq_get_maximum(&r->value), 0);
    EXPECT_EQ(r->value.absolute_maximum, 2147483647);
    // Three 2-byte ids after a 4-byte count end off a 4-byte boundary, so the settings that follow
    // also exercise the padding. The -1 and the negative threshold below check that signs survive
    // the trip.
    const int16_t ids[] = {2, 0, -1};
    ASSERT_TRUE(DDS_ShortSeq_from_array(&r->value, ids, 3));
    r->compression_settings.compression_ids = 0x7;
    r->compression_settings.writer_compression_level = 9;
    r->compression_settings.writer_compression_threshold = -5;
    const std::vector<char> bytes =
        qosBytesOf(&DDS_Monitoring_DataRepresentationQosPolicyPlugin_serialize_to_cdr_buffer, r);
    DDS_Monitoring_DataRepresentationQosPolicy *back =
        DDS_Monitoring_DataRepresentationQosPolicyPluginSupport_create_data();
    ASSERT_TRUE(DDS_Monitoring_DataRepresentationQosPolicyPlugin_deserialize_from_cdr_buffer(back, bytes.data(),
                                                                                             (uint32_t)bytes.size()));
    ASSERT_EQ(DDS_ShortSeq_get_length(&back->value), 3);
    EXPECT_EQ(*DDS_ShortSeq_get_reference(&back->value, 2), -1);
    EXPECT_EQ(back->compression_settings.compression_ids, 0x7u);
    EXPECT_EQ(back->compression_settings.writer_compression_threshold, -5);
    DDS_Monitoring_DataRepresentationQosPolicyPluginSupport_destroy_data(back);
    DDS_Monitoring_DataRepresentationQosPolicyPluginSupport_destroy_data(r);
}

} // namespace
