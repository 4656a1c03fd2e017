/* The operations of the distributed logger's types (initialize, copy,
 * finalize, create and destroy) and their plug-in records: key kind, key
 * holders and key hashes, and registration. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "dist_logger/dataModel/DistLoggerTestSupport.h"
#include "mig/rtps/Rtps.h"
#include "osapi/hash/Hash.h"
#include "support/AttachedTypePlugin.h"
#include "support/StreamOverBuffer.h"

namespace {

using dltest::bytesOf;
using dltest::hex;
using dltest::put;
using dltest::text;

// Held runs the type's initializer in its constructor and the finalizer in its destructor, so an
// ASSERT that leaves the test early still frees the strings. ok() reports what the initializer
// returned and has to be checked before the members are used.
TEST(DistLoggerOperations, InitializeWithMemoryGivesEveryStringItsBoundAndZeroesTheRest)
{
    dltest::LogMessage m;
    ASSERT_TRUE(m.ok());
    ASSERT_NE(m->category, nullptr);
    ASSERT_NE(m->message, nullptr);
    EXPECT_STREQ(m->category, "");
    EXPECT_STREQ(m->message, "");
    /* Room for the bound: a text of that length fits in place. */
    put(m->category, text(ORX_DL_LOG_MESSAGE_CATEGORY_BOUND));
    // put copies the terminator as well, so each buffer needs one byte more than the bound it is
    // filled to.
    put(m->message, text(ORX_DL_LOG_MESSAGE_MESSAGE_BOUND));
    dltest::CommandRequest r;
    ASSERT_TRUE(r.ok());
    // A new request selects the log-level branch, yet the print format and the pairs are checked
    // too: the members under _u each have their own storage, so the initializer must set up every
    // branch and not just the selected one.
    EXPECT_EQ(r->command._d, ORX_DL_SET_LOG_LEVEL);
    EXPECT_EQ(r->command._u.filterLevel, 0);
    EXPECT_EQ(r->command._u.printFormat, 0);
    /* The pairs: room for the bound of five, none in use. */
    EXPECT_EQ(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_length(&r->command._u.categoryAndVerbosity), 0);
    EXPECT_EQ(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_maximum(&r->command._u.categoryAndVerbosity), 5);
    EXPECT_EQ(r->command._u.categoryAndVerbosity.absolute_maximum, 5u);
    // Six is one above the absolute maximum, so the sequence must refuse the length instead of
    // growing. The fill helper stays within this limit by taking the seed modulo 6, which gives at
    // most 5.
    EXPECT_FALSE(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_set_length(&r->command._u.categoryAndVerbosity, 6));
    EXPECT_EQ(ORX_DL_LogMessage_initialize(nullptr), 0);
    // Null parameters are refused with 0. The command belongs to r, whose finalizer still runs on
    // it at the end of the test.
    EXPECT_EQ(ORX_DL_ADMIN_Command_initialize_w_params(&r->command, nullptr), 0);
}

/* Without memory a sample in use is reset: numbers to zero, an existing
 * buffer emptied in place, a null pointer left null. */
TEST(DistLoggerOperations, InitializeWithoutMemoryKeepsBuffersAndEmptiesThem)
{
    dltest::State s;
    ASSERT_TRUE(s.ok());
    // Seed 9 makes the members checked below nonzero: host 16, domain 10, state 1, verbosity (9 +
    // 4) % 6 = 1 at index 4, and print format 9 % 7 = 2. A member that the reset skips would
    // therefore show up.
    dltest::fill(s.get(), 9);
    char *const kind = s->applicationKind;
    ASSERT_TRUE(ORX_DL_ADMIN_State_initialize_ex(s.get(), 1, 0));
    // This compares the pointers, not the text: the buffer has to be the same one as before. The
    // next check then looks at its content.
    EXPECT_EQ(s->applicationKind, kind);
    EXPECT_STREQ(s->applicationKind, "");
    EXPECT_EQ(s->hostAndAppId.rtps_host_id, 0);
    EXPECT_EQ(s->administrationDomainId, 0);
    EXPECT_EQ(s->state, ORX_DL_STATE_INITIALIZING);
    EXPECT_EQ(s->orxLoggerVerbosities[4].verbosity, 0);
    EXPECT_EQ(s->orxLoggerPrintFormat, 0);

    ORX_DL_ADMIN_State bare;
    // The 0x5A pattern puts garbage into every number, so a zero afterwards proves that the
    // initializer wrote it. The string pointer has to be set to null by hand, because the reset
    // would otherwise follow the pattern as if it were the address of an existing buffer.
    memset(&bare, 0x5A, sizeof(bare));
    bare.applicationKind = nullptr;
    ASSERT_TRUE(ORX_DL_ADMIN_State_initialize_ex(&bare, 1, 0));
    EXPECT_EQ(bare.applicationKind, nullptr);
    EXPECT_EQ(bare.filterLevel, 0);
    EXPECT_EQ(bare.orxLoggerVerbosities[2].category, 0);
    // bare is a plain struct outside Held, so the test finalizes it itself; finalizing has to cope
    // with the null string.
    ORX_DL_ADMIN_State_finalize(&bare);

    dltest::CommandRequest r;
    ASSERT_TRUE(r.ok());
    // Seed 4 selects branch 4 % 3 = 1 with 4 % 6 = 4 pairs, so the reset has to bring the
    // discriminator from 1 to 0 and the length from 4 to 0.
    dltest::fill(r.get(), 4);
    ASSERT_TRUE(ORX_DL_ADMIN_CommandRequest_initialize_ex(r.get(), 1, 0));
    EXPECT_EQ(r->command._d, 0);
    EXPECT_EQ(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_length(&r->command._u.categoryAndVerbosity), 0);
}

TEST(DistLoggerOperations, FinalizeFreesTheStringsAndAcceptsNull)
{
    // A plain struct is used because the test looks at the sample after finalizing it, and Held
    // would finalize it a second time at the end of the scope.
    ORX_DL_LogMessage m;
    ASSERT_TRUE(ORX_DL_LogMessage_initialize(&m));
    ORX_DL_LogMessage_finalize(&m);
    EXPECT_EQ(m.category, nullptr);
    EXPECT_EQ(m.message, nullptr);
    ORX_DL_LogMessage_finalize(nullptr);
    ORX_DL_ADMIN_CommandRequest_finalize(nullptr);
}

/* A string copy writes into the destination's buffer: at the bound it
 * fits, one character more fails, and so does a destination without one. */
TEST(DistLoggerOperations, CopyHoldsEveryStringToItsBound)
{
    struct Case {
        uint32_t categoryLength;
        bool ok;
    };
    // The lengths are the empty text, the longest that fits and the first that does not. The
    // message keeps the same length in each round (3 * 37 = 111 characters), so the category alone
    // decides the result.
    for (const Case c : {Case{0, true}, Case{ORX_DL_LOG_MESSAGE_CATEGORY_BOUND, true},
                         Case{ORX_DL_LOG_MESSAGE_CATEGORY_BOUND + 1, false}}) {
        SCOPED_TRACE(c.categoryLength);
        dltest::LogMessage source;
        dltest::LogMessage destination;
        ASSERT_TRUE(source.ok() && destination.ok());
        dltest::fill(source.get(), 3);
        std::string longer = text(c.categoryLength);
        // The overlong text does not fit in the sample's own buffer, so the source borrows the
        // memory of longer for the copy. Its own pointer is kept here and put back afterwards;
        // otherwise the finalizer would free memory owned by the std::string and leak the real
        // buffer.
        char *const own = source->category;
        source->category = &longer[0];
        // EXPECT rather than ASSERT matters here: a failed ASSERT would return before the borrowed
        // pointer is replaced, and the source's destructor would then free it.
        EXPECT_EQ(ORX_DL_LogMessage_copy(destination.get(), source.get()) != 0, c.ok);
        source->category = own;
        if (c.ok) {
            EXPECT_EQ(destination->category, longer);
            EXPECT_EQ(destination->messageId, source->messageId);
            EXPECT_EQ(destination->hostAndAppId.rtps_app_id, source->hostAndAppId.rtps_app_id);
        }
    }
    dltest::CommandResponse from;
    ASSERT_TRUE(from.ok());
    ORX_DL_ADMIN_CommandResponse to;
    // Zeroing leaves the message pointer null. The source's message is empty, but even an empty
    // text needs a buffer for its terminator, so the copy must fail and not allocate one.
    memset(&to, 0, sizeof(to));
    EXPECT_FALSE(ORX_DL_ADMIN_CommandResponse_copy(&to, from.get()));
    EXPECT_FALSE(ORX_DL_ADMIN_CommandResponse_copy(nullptr, from.get()));
    EXPECT_FALSE(ORX_DL_ADMIN_CommandResponse_copy(from.get(), nullptr));
}

/* The union copies its discriminator, then the branch it selects; a
 * discriminator of no branch copies nothing more and succeeds. */
TEST(DistLoggerOperations, CommandCopiesOnlyTheSelectedBranch)
{
    dltest::CommandRequest source;
    dltest::CommandRequest destination;
    ASSERT_TRUE(source.ok() && destination.ok());
    dltest::fill(source.get(), 4); /* four pairs */
    // A marker in a branch that is not selected: if the copy moved all of _u, the destination's
    // filter level would become 77 instead of staying 0.
    source->command._u.filterLevel = 77;
    ASSERT_TRUE(ORX_DL_ADMIN_Command_copy(&destination->command, &source->command));
    EXPECT_EQ(destination->command._d, ORX_DL_SET_ORX_LOGGER_LEVEL);
    EXPECT_EQ(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq_get_length(&destination->command._u.categoryAndVerbosity),
              4);
    EXPECT_EQ(destination->command._u.filterLevel, 0);

    // 7 matches none of the branches 0 to 2. The source still holds filter level 77 and print
    // format 0, while the destination has 0 and 3, so copying either branch by mistake would
    // change a value checked below.
    source->command._d = 7;
    destination->command._u.printFormat = 3;
    ASSERT_TRUE(ORX_DL_ADMIN_Command_copy(&destination->command, &source->command));
    EXPECT_EQ(destination->command._d, 7);
    EXPECT_EQ(destination->command._u.printFormat, 3);
    EXPECT_EQ(destination->command._u.filterLevel, 0);
}

TEST(DistLoggerOperations, CreatedSamplesAndKeyHoldersHaveTheirBuffers)
{
    ORX_DL_LogMessage *m = ORX_DL_LogMessagePluginSupport_create_data();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->category, "");
    ORX_DL_LogMessagePluginSupport_destroy_data(m);
    // A key holder has the full sample type, so it also gets buffers for category and message,
    // although neither belongs to the key. Each holder goes back through the destroy function of
    // its own type.
    ORX_DL_LogMessage *key = ORX_DL_LogMessagePlugin_create_key();
    ASSERT_NE(key, nullptr);
    EXPECT_NE(key->category, nullptr);
    EXPECT_NE(key->message, nullptr);
    ORX_DL_LogMessagePlugin_destroy_key(key);
    ORX_DL_ADMIN_State *state = ORX_DL_ADMIN_StatePlugin_create_key();
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->applicationKind, nullptr);
    ORX_DL_ADMIN_StatePlugin_destroy_key(state);
    ORX_DL_ADMIN_CommandResponse *response = ORX_DL_ADMIN_CommandResponsePlugin_create_key();
    ASSERT_NE(response, nullptr);
    EXPECT_STREQ(response->message, "");
    EXPECT_EQ(response->commandResult, ORX_DL_COMMAND_RESULT_OK);
    ORX_DL_ADMIN_CommandResponsePlugin_destroy_key(response);
    // Destroying null must be harmless; the check is simply that the call returns.
    ORX_DL_ADMIN_CommandRequestPluginSupport_destroy_data(nullptr);
}

TEST(DistLoggerOperations, RegisteringWithoutAParticipantFails)
{
    EXPECT_EQ(ORX_DL_LogMessageTypeSupport_register_type(nullptr, ORX_DL_LOG_MESSAGE_TYPE_NAME), DDS_RETCODE_ERROR);
    EXPECT_EQ(ORX_DL_ADMIN_StateTypeSupport_register_type(nullptr, ORX_DL_ADMIN_STATE_TYPE_NAME), DDS_RETCODE_ERROR);
    EXPECT_EQ(ORX_DL_ADMIN_CommandRequestTypeSupport_register_type(nullptr, ORX_DL_ADMIN_COMMAND_REQUEST_TYPE_NAME),
              DDS_RETCODE_ERROR);
    EXPECT_EQ(ORX_DL_ADMIN_CommandResponseTypeSupport_register_type(nullptr, ORX_DL_ADMIN_COMMAND_RESPONSE_TYPE_NAME),
              DDS_RETCODE_ERROR);
    // The names are written out with double colons, where the C identifiers have underscores, and
    // match those expected of the plug-in records below.
    EXPECT_STREQ(ORX_DL_LogMessageTypeSupport_get_type_name(), "ORX::DL::LogMessage");
    EXPECT_STREQ(ORX_DL_ADMIN_CommandRequestTypeSupport_get_type_name(), "ORX::DL::ADMIN::CommandRequest");
}

/* ---- Plug-in records and keys ----------------------------------------------------- */

struct Record {
    // One row per topic type. What create returns must go back to the destroy of the same row.
    PRESTypePlugin *(*create)();
    void (*destroy)(PRESTypePlugin *);
    const char *name;
    // The key kind that getKeyKind must report; the test derives from it which key functions the
    // record has to carry.
    int32_t keyKind;
};

// CommandRequest is the one row without a key. A new topic type gets its record checks by adding a
// row here.
const Record kRecords[] = {
    {ORX_DL_LogMessagePlugin_new, ORX_DL_LogMessagePlugin_delete, "ORX::DL::LogMessage", PRES_TYPEPLUGIN_USER_KEY},
    {ORX_DL_ADMIN_StatePlugin_new, ORX_DL_ADMIN_StatePlugin_delete, "ORX::DL::ADMIN::State", PRES_TYPEPLUGIN_USER_KEY},
    {ORX_DL_ADMIN_CommandRequestPlugin_new, ORX_DL_ADMIN_CommandRequestPlugin_delete, "ORX::DL::ADMIN::CommandRequest",
     PRES_TYPEPLUGIN_NO_KEY},
    {ORX_DL_ADMIN_CommandResponsePlugin_new, ORX_DL_ADMIN_CommandResponsePlugin_delete,
     "ORX::DL::ADMIN::CommandResponse", PRES_TYPEPLUGIN_USER_KEY},
};

TEST(DistLoggerPlugins, RecordsAreKeyedAsTheirTypes)
{
    for (const Record &r : kRecords) {
        SCOPED_TRACE(r.name);
        // A reader and a writer are attached separately, since each kind has endpoint data of its
        // own and both must follow the type's key kind.
        for (int32_t kind : {PRES_TYPEPLUGIN_ENDPOINT_KIND_READER, PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER}) {
            typeplugintest::AttachedTypePlugin attached(r.create, r.destroy, kind);
            PRESTypePlugin *p = attached.plugin();
            ASSERT_NE(p, nullptr);
            ASSERT_NE(attached.endpoint(), nullptr);
            EXPECT_STREQ(p->endpointTypeName, r.name);
            EXPECT_STREQ(p->typeCode->name, r.name);
            EXPECT_EQ(p->typePluginKind, PRES_TYPEPLUGIN_KIND_DEFAULT);
            EXPECT_EQ(p->getKeyKind(), r.keyKind);
            const bool keyed = r.keyKind != PRES_TYPEPLUGIN_NO_KEY;
            for (bool present :
                 {p->instanceToKeyHash != nullptr, p->serializedSampleToKeyHash != nullptr, p->getKey != nullptr,
                  p->instanceToKey != nullptr, p->serializeKey != nullptr, p->deserializeKey != nullptr}) {
                // The six slots go together: all set for a keyed type, all null for one without a
                // key. Code that calls through a record can then test a slot for null before using
                // it, as the fuzz target does with instanceToKeyHash.
                EXPECT_EQ(present, keyed);
            }
            /* Only a keyed type's endpoint holds a key-hash sample. */
            auto *data = static_cast<PRESTypePluginDefaultEndpointData *>(attached.endpoint());
            // The cast to the default endpoint data fits records of the default plug-in kind,
            // which was checked above.
            EXPECT_EQ(data->keyHashSample != nullptr, keyed);
        }
    }
}

// The encapsulation id chooses the form in which the key is hashed. The type must be keyed,
// because the slot is null otherwise. A failed call gives an empty vector, which cannot equal an
// expected hash of 32 hex digits.
std::vector<uint8_t> keyHashOf(const typeplugintest::AttachedTypePlugin &attached, const void *sample, uint16_t id)
{
    MIGRtpsKeyHash hash{};
    if (!attached.plugin()->instanceToKeyHash(attached.endpoint(), &hash, sample, id)) return {};
    return std::vector<uint8_t>(hash.value, hash.value + 16);
}

/* The key hash of the bytes of the serialized sample, as a reader computes
 * it. */
std::vector<uint8_t> keyHashOfBytes(const typeplugintest::AttachedTypePlugin &attached, std::vector<uint8_t> bytes)
{
    // The bytes are taken by value, so the stream works over a writable copy that lives until the
    // hash is done. No encapsulation id is passed, as bytesOf leaves the encapsulation header at
    // the front.
    ORXCdrStream stream = typeplugintest::streamOverBuffer((char *)bytes.data(), (uint32_t)bytes.size());
    MIGRtpsKeyHash hash{};
    if (!attached.plugin()->serializedSampleToKeyHash(attached.endpoint(), &stream, &hash, 1, nullptr)) return {};
    return std::vector<uint8_t>(hash.value, hash.value + 16);
}

// Computes the expected digest directly from the bytes, without the plug-in, so the tests compare
// against an independent result. The state must be started before the update and finished after
// it.
std::vector<uint8_t> md5(const std::vector<uint8_t> &bytes)
{
    ORXOsapiMD5State state;
    uint8_t digest[ORX_OSAPI_HASH_LENGTH_MD5];
    ORXOsapiMD5State_start(&state);
    ORXOsapiMD5State_update(&state, bytes.data(), (uint32_t)bytes.size());
    ORXOsapiMD5State_finish(&state, digest);
    return std::vector<uint8_t>(digest, digest + 16);
}

/* The key (host, application, level) big-endian: in XCDR2 (12 bytes, at
 * most 16) the hash is those bytes padded with zeros; in XCDR1, whose
 * largest serialized key (a parameter list) exceeds 16 bytes, their MD5
 * digest. A reader computes the same hash from the serialized sample. */
TEST(DistLoggerPlugins, LogMessageKeyHashIsHostApplicationAndLevel)
{
    typeplugintest::AttachedTypePlugin writer(ORX_DL_LogMessagePlugin_new, ORX_DL_LogMessagePlugin_delete,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    typeplugintest::AttachedTypePlugin reader(ORX_DL_LogMessagePlugin_new, ORX_DL_LogMessagePlugin_delete,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_READER);
    ASSERT_NE(writer.endpoint(), nullptr);
    ASSERT_NE(reader.endpoint(), nullptr);
    dltest::LogMessage m;
    ASSERT_TRUE(m.ok());
    m->hostAndAppId.rtps_host_id = 0x01020304;
    m->hostAndAppId.rtps_app_id = 0x0A0B0C0D;
    m->level = 3;
    // The category is not part of the key; it gives the serialized sample other content that the
    // reader has to leave out of the hash.
    put(m->category, "category");
    const std::vector<uint8_t> key = {1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 3};
    std::vector<uint8_t> padded = key;
    padded.resize(16, 0);
    // The id names a little-endian encapsulation, yet the expected bytes are big-endian:
    // 0x01020304 gives 01 02 03 04. The id decides between padding and digest, not the byte order
    // of the key.
    EXPECT_EQ(hex(keyHashOf(writer, m.get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE)), hex(padded));
    // The digest covers the 12 plain key bytes, without the zero padding and without any parameter
    // headers.
    EXPECT_EQ(hex(keyHashOf(writer, m.get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE)), hex(md5(key)));
    // Here the hash starts from a whole serialized sample, so the reader has to pick the key
    // members out of the others and still arrive at the writer's value.
    EXPECT_EQ(hex(keyHashOfBytes(reader, bytesOf<ORX_DL_LogMessage>(ORX_DL_LogMessagePlugin_serialize_to_cdr_buffer_ex,
                                                                    m.get(), DDS_XCDR2_DATA_REPRESENTATION))),
              hex(padded));
    EXPECT_EQ(hex(keyHashOfBytes(reader, bytesOf<ORX_DL_LogMessage>(ORX_DL_LogMessagePlugin_serialize_to_cdr_buffer_ex,
                                                                    m.get(), DDS_XCDR_DATA_REPRESENTATION))),
              hex(md5(key)));
}

/* Same application and level: one instance whatever the text; another
 * level, another instance. */
TEST(DistLoggerPlugins, LevelTellsLogMessageInstancesApartAndTextDoesNot)
{
    typeplugintest::AttachedTypePlugin writer(ORX_DL_LogMessagePlugin_new, ORX_DL_LogMessagePlugin_delete,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    dltest::LogMessage a;
    dltest::LogMessage b;
    ASSERT_TRUE(a.ok() && b.ok());
    // The same seed makes both samples equal, with level 5; the lines below then change only
    // members outside the key.
    dltest::fill(a.get(), 5);
    dltest::fill(b.get(), 5);
    put(b->category, "other");
    put(b->message, "another text");
    b->messageId += 1000;
    for (uint16_t id : {(uint16_t)ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, (uint16_t)ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(hex(keyHashOf(writer, a.get(), id)), hex(keyHashOf(writer, b.get(), id)));
        // One key member is changed at a time and then restored, so each difference in the hash
        // has a single cause.
        b->level = a->level + 1;
        EXPECT_NE(hex(keyHashOf(writer, a.get(), id)), hex(keyHashOf(writer, b.get(), id)));
        b->level = a->level;
        b->hostAndAppId.rtps_app_id += 1;
        EXPECT_NE(hex(keyHashOf(writer, a.get(), id)), hex(keyHashOf(writer, b.get(), id)));
        // Without this step the samples would enter the second encapsulation with different keys,
        // and its first comparison would fail.
        b->hostAndAppId.rtps_app_id -= 1;
    }
}

/* State and CommandResponse are keyed by the identity alone. */
TEST(DistLoggerPlugins, StateAndResponseKeysAreTheIdentity)
{
    typeplugintest::AttachedTypePlugin state(ORX_DL_ADMIN_StatePlugin_new, ORX_DL_ADMIN_StatePlugin_delete,
                                             PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    typeplugintest::AttachedTypePlugin response(ORX_DL_ADMIN_CommandResponsePlugin_new,
                                                ORX_DL_ADMIN_CommandResponsePlugin_delete,
                                                PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    dltest::State s;
    dltest::CommandResponse r;
    ASSERT_TRUE(s.ok() && r.ok());
    dltest::fill(s.get(), 2);
    dltest::fill(r.get(), 2);
    // The two types get the same identity after the fill, so one expected string serves both,
    // whatever their other members hold.
    s->hostAndAppId = {0x11223344, 0x55667788};
    r->hostAndAppId = {0x11223344, 0x55667788};
    // Eight key bytes, host then application, followed by eight zero bytes to make up the 16 of a
    // key hash.
    const std::string identity = "112233445566778800000000"
                                 "00000000";
    EXPECT_EQ(hex(keyHashOf(state, s.get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE)), identity);
    EXPECT_EQ(hex(keyHashOf(response, r.get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE)), identity);
    // Both changes touch members outside the key: the filter level goes from 2 to 4 and the
    // originator's application from 802 to 1. The originator has the same struct type as the
    // identity, but must not enter the hash.
    s->filterLevel = 4;
    r->originatorHostAndAppId.rtps_app_id = 1;
    EXPECT_EQ(hex(keyHashOf(state, s.get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE)), identity);
    EXPECT_EQ(hex(keyHashOf(response, r.get(), ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE)), identity);
}

/* instance to key and key to instance move the key members alone. */
TEST(DistLoggerPlugins, KeyCopiesMoveOnlyTheKeyMembers)
{
    typeplugintest::AttachedTypePlugin reader(ORX_DL_LogMessagePlugin_new, ORX_DL_LogMessagePlugin_delete,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_READER);
    PRESTypePlugin *p = reader.plugin();
    dltest::LogMessage sample;
    dltest::LogMessage key;
    ASSERT_TRUE(sample.ok() && key.ok());
    // Seed 6 gives level 6, a category of six characters and a nonzero message id, so the empty
    // category and zero id found in the key afterwards prove that these were not copied.
    dltest::fill(sample.get(), 6);
    // The destination comes before the source here, and likewise in keyToInstance below. The key
    // is a fully initialized sample, so its strings are valid to read even though the call leaves
    // them alone.
    ASSERT_TRUE(p->instanceToKey(reader.endpoint(), key.get(), sample.get()));
    EXPECT_EQ(key->hostAndAppId.rtps_host_id, sample->hostAndAppId.rtps_host_id);
    EXPECT_EQ(key->hostAndAppId.rtps_app_id, sample->hostAndAppId.rtps_app_id);
    EXPECT_EQ(key->level, sample->level);
    EXPECT_STREQ(key->category, "");
    EXPECT_EQ(key->messageId, 0);
    // A fresh sample starts with zeros, so the level and application found in it afterwards can
    // only have come from the key.
    dltest::LogMessage back;
    ASSERT_TRUE(back.ok());
    ASSERT_TRUE(p->keyToInstance(reader.endpoint(), back.get(), key.get()));
    EXPECT_EQ(back->level, sample->level);
    EXPECT_EQ(back->hostAndAppId.rtps_app_id, sample->hostAndAppId.rtps_app_id);
}

} // namespace
