/* The simple participant discovery rig on a real participant with UDPv4
 * on loopback: the plug-in over its base, registered with a plug-in
 * manager, announcing to an initial peer that is a plain socket of the
 * test.
 *
 * Remote participants are played by that socket: it takes the
 * participant's own DATA(p), rewrites the GUID prefix (in the RTPS header,
 * the participant GUID and the key hash) and sends it back to the
 * participant's metatraffic port, as another participant would announce
 * itself. */
#ifndef tests_disc_simple_discovery_plugin_SpdpLoopbackFixture_h
#define tests_disc_simple_discovery_plugin_SpdpLoopbackFixture_h

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "disc/DiscLog.h"
#include "disc/builtin/ParticipantTypePlugin.h"
#include "disc/pluggable/PluginManager.h"
#include "disc/remoteParticipant/RemoteParticipantPurge.h"
#include "disc/simple_discovery_plugin/ParticipantStatePlugin.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "LoopbackParticipantFixture.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"
#include "support/Poll.h"
#include "vrak/database/Database.h"

namespace {

const size_t RTPS_HEADER_PREFIX_OFFSET = 8;
const size_t PREFIX_SIZE = 12;

/* The participant writes its parameters in its own byte order; the
 * announcements the test sends name that order (PL_CDR_LE) in the
 * payload's encapsulation of each DATA without inline QoS. */
inline std::string withLittleEndianPayload(std::string message)
{
    const size_t header = 20;
    for (size_t at = header; at + 4 <= message.size();) {
        const uint8_t id = (uint8_t)message[at];
        const uint8_t flags = (uint8_t)message[at + 1];
        const size_t length = (flags & 1) ? ((uint8_t)message[at + 2] | ((uint8_t)message[at + 3] << 8))
                                          : (((uint8_t)message[at + 2] << 8) | (uint8_t)message[at + 3]);
        if (id == 0x15 && (flags & 0x02) == 0 && (flags & 0x04) != 0 && at + 8 <= message.size()) {
            const size_t toInlineQos = (flags & 1) ? ((uint8_t)message[at + 6] | ((uint8_t)message[at + 7] << 8))
                                                   : (((uint8_t)message[at + 6] << 8) | (uint8_t)message[at + 7]);
            const size_t payload = at + 8 + toInlineQos;
            if (payload + 2 <= message.size()) message[payload + 1] = 0x03;
        }
        at += 4 + length;
    }
    return message;
}

/* message with every copy of `from` replaced by `to`, then the RTPS
 * header's prefix set to `sender`. */
inline std::string rewritten(std::string message, const std::string &from, const std::string &to,
                             const std::string &sender)
{
    for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + to.size())) {
        message.replace(at, from.size(), to);
    }
    message.replace(RTPS_HEADER_PREFIX_OFFSET, PREFIX_SIZE, sender);
    return withLittleEndianPayload(message);
}

/* message (an announcement as rewritten() leaves it: one DATA without
 * inline QoS, its parameters little endian) with the 4-octet parameter pid
 * set to value: overwritten where the list has it, else added before the
 * sentinel with the submessage's length grown to match. */
inline std::string withParameterWord(std::string message, uint16_t pid, uint32_t value)
{
    const size_t header = 20;
    const auto word16 = [&](size_t at) { return (size_t)((uint8_t)message[at] | ((uint8_t)message[at + 1] << 8)); };
    for (size_t at = header; at + 8 <= message.size(); at += 4 + word16(at + 2)) {
        if ((uint8_t)message[at] != 0x15 || ((uint8_t)message[at + 1] & 0x07) != 0x05) continue;
        for (size_t p = at + 8 + word16(at + 6) + 4; p + 4 <= message.size(); p += 4 + word16(p + 2)) {
            const size_t id = word16(p);
            if (id == pid && word16(p + 2) == 4 && p + 8 <= message.size()) {
                memcpy(&message[p + 4], &value, 4); /* little endian on this host */
                return message;
            }
            if (id != 1) continue;
            const uint8_t parameter[4] = {(uint8_t)pid, (uint8_t)(pid >> 8), 4, 0};
            message.insert(p, reinterpret_cast<const char *>(&value), 4);
            message.insert(p, reinterpret_cast<const char *>(parameter), 4);
            const size_t length = word16(at + 2) + 8;
            message[at + 2] = (char)(length & 0xFF);
            message[at + 3] = (char)(length >> 8);
            return message;
        }
    }
    ADD_FAILURE() << "no little-endian DATA with a parameter list in the message";
    return message;
}

/* One little-endian parameter: its id, its length and value, the value
 * padded to a multiple of 4. */
inline std::string parameterBytes(uint16_t pid, std::string value)
{
    while (value.size() % 4 != 0) value.push_back('\0');
    const uint8_t h[4] = {(uint8_t)pid, (uint8_t)(pid >> 8), (uint8_t)value.size(), (uint8_t)(value.size() >> 8)};
    return std::string(reinterpret_cast<const char *>(h), 4) + value;
}

/* message (as withParameterWord takes it) with the parameters (as
 * parameterBytes writes them) added before the sentinel; a parameter the
 * list already has is read again, the later value taking its place. */
inline std::string withAddedParameters(std::string message, const std::string &parameters)
{
    const size_t header = 20;
    const auto word16 = [&](size_t at) { return (size_t)((uint8_t)message[at] | ((uint8_t)message[at + 1] << 8)); };
    for (size_t at = header; at + 8 <= message.size(); at += 4 + word16(at + 2)) {
        if ((uint8_t)message[at] != 0x15 || ((uint8_t)message[at + 1] & 0x07) != 0x05) continue;
        for (size_t p = at + 8 + word16(at + 6) + 4; p + 4 <= message.size(); p += 4 + word16(p + 2)) {
            if (word16(p) != 1) continue;
            message.insert(p, parameters);
            const size_t length = word16(at + 2) + parameters.size();
            if (length > 0xFFFF) ADD_FAILURE() << "the DATA grows past its 16-bit length";
            message[at + 2] = (char)(length & 0xFF);
            message[at + 3] = (char)(length >> 8);
            return message;
        }
    }
    ADD_FAILURE() << "no little-endian DATA with a parameter list in the message";
    return message;
}

/* A DATA(p) of participant `named`, sent by it, that disposes and
 * unregisters it: no payload, its key hash and status info inline. */
inline std::string disposeMessage(const std::string &headerStart, const MIGRtpsGuidPrefix &named, uint32_t sequence)
{
    std::string m = headerStart.substr(0, 8) + prefixBytes(named.hostId, named.appId, named.instanceId);
    const char data[] = {0x15, 0x03, 52, 0,                                   /* DATA, E|Q, length */
                         0,    0,    16, 0,                                   /* extra flags, to inline QoS */
                         0,    0x01, 0,  (char)0xC7, 0, 0x01, 0, (char)0xC2}; /* reader, writer */
    m.append(data, sizeof(data));
    const uint32_t sn[2] = {0, sequence}; /* little endian on this host */
    m.append(reinterpret_cast<const char *>(sn), sizeof(sn));
    const char keyHash[] = {0x70, 0, 16, 0};
    m.append(keyHash, sizeof(keyHash));
    m += prefixBytes(named.hostId, named.appId, named.instanceId);
    const char participantOid[] = {0, 0, 0x01, (char)0xC1};
    m.append(participantOid, sizeof(participantOid));
    const char statusAndSentinel[] = {0x71, 0, 4, 0, 0, 0, 0, 3, 0x01, 0, 0, 0};
    m.append(statusAndSentinel, sizeof(statusAndSentinel));
    return m;
}

/* The DATA(p) messages among datagrams: those carrying the participant
 * announcement writer's entity id after a reader entity id (the
 * announcement reader's, or unknown). */
inline size_t countAnnouncements(const std::vector<std::string> &messages)
{
    const std::string writer("\x00\x01\x00\xC2", 4);
    size_t n = 0;
    for (const std::string &m : messages) {
        const size_t at = m.find(writer);
        if (at != std::string::npos && at >= 4 &&
            (m.compare(at - 4, 4, std::string("\x00\x01\x00\xC7", 4)) == 0 ||
             m.compare(at - 4, 4, std::string(4, '\0')) == 0)) {
            ++n;
        }
    }
    return n;
}

class SpdpLoopbackTest : public LoopbackParticipantTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LoopbackParticipantTest::SetUp());
        DISCSimpleParticipantDiscoveryPluginProperty_initialize(&spdpProperty_);
        spdpProperty_.base.participantGuidPrefix = ownPrefix();
    }

    void TearDown() override
    {
        /* As the API library ends: the manager's shutdown tells the plug-in
         * that the local participant goes (it disposes the announcement and
         * finalizes its entities); only then may the plug-in go. */
        if (manager_ != nullptr) (void)DISCPluginManager_shutdown(manager_, worker_);
        DISCSimpleParticipantDiscoveryPlugin_delete(plugin_);
        plugin_ = nullptr;
        if (participant_ != nullptr && participant_->purgeListener == purge_) participant_->purgeListener = nullptr;
        LoopbackParticipantTest::TearDown();
        /* Freed once the facade's event thread has stopped. */
        PRESRemoteParticipantPurgeListener_delete(purge_);
        purge_ = nullptr;
    }

    MIGRtpsGuidPrefix ownPrefix() const
    {
        return MIGRtpsGuidPrefix{participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId};
    }

    /* The plug-in announcing to the test's socket, enabled as the manager
     * enables it when the participant is. */
    void startPlugin()
    {
        const ORXNetioLocator peer = peerLocator();
        plugin_ = DISCSimpleParticipantDiscoveryPlugin_new(nullptr, participant_, manager_, &peer, 1, nullptr,
                                                           participantEa_, &spdpProperty_, worker_);
        ASSERT_NE(plugin_, nullptr) << logtest::allLogged();
        const PRESLocalParticipantConfigListener *l = participant_->localParticipantConfigListener;
        ASSERT_NE(l, nullptr);
        l->onAfterLocalParticipantEnabled(l, &participant_->guid, &participant_->property, worker_);
    }

    /* The purge of remote participants whose lease ran out, checked every
     * period (as the API library starts it with the participant). */
    void startPurge(const ORXNtpTime &period)
    {
        participant_->property.remoteParticipantLivelinessCheck = 1;
        participant_->property.remoteParticipantLivelinessCheckPeriod = period;
        ASSERT_EQ(PRESParticipant_startRemoteParticipantPurge(participant_, worker_), 1) << logtest::allLogged();
        purge_ = participant_->purgeListener;
    }

    /* The participant's first DATA(p), as the test's socket receives it. */
    std::string firstAnnouncement()
    {
        std::vector<std::string> received;
        testsupport::pollUntil([&] {
            for (const std::string &m : peer_.receiveAll(100)) received.push_back(m);
            return !received.empty();
        });
        return received.empty() ? std::string() : received.front();
    }

    /* The plug-in started and its first announcement kept in announcement_. */
    void startAndCapture()
    {
        ASSERT_NO_FATAL_FAILURE(startPlugin());
        announcement_ = firstAnnouncement();
        ASSERT_FALSE(announcement_.empty()) << logtest::allLogged();
    }

    /* startAndCapture, then the start-up announcements are over and the
     * peer's socket drained. */
    void startAndWaitOutStartUp()
    {
        ASSERT_NO_FATAL_FAILURE(startAndCapture());
        ASSERT_TRUE(testsupport::pollUntil([&] {
            return DISCSimpleParticipantDiscoveryBasePlugin_getRemainingParticipantWriterResendCount(plugin_->base,
                                                                                                     worker_) <= 0;
        })) << logtest::allLogged();
        (void)peer_.receiveAll(300);
    }

    /* The kept announcement as participant `named` announces itself, sent
     * in a message of participant `sender`. */
    void announceAs(const MIGRtpsGuidPrefix &named, const MIGRtpsGuidPrefix &sender)
    {
        ASSERT_NO_FATAL_FAILURE(sendToParticipant(announcementOf(named, sender)));
    }

    /* The kept announcement rewritten as announceAs sends it. */
    std::string announcementOf(const MIGRtpsGuidPrefix &named, const MIGRtpsGuidPrefix &sender) const
    {
        const MIGRtpsGuidPrefix own = ownPrefix();
        return rewritten(announcement_, prefixBytes(own.hostId, own.appId, own.instanceId),
                         prefixBytes(named.hostId, named.appId, named.instanceId),
                         prefixBytes(sender.hostId, sender.appId, sender.instanceId));
    }

    bool known(const MIGRtpsGuidPrefix &prefix)
    {
        return PRESParticipant_getRemoteParticipantMetatrafficLocators(participant_, nullptr, nullptr, &prefix,
                                                                       worker_) == 1;
    }

    DISCSimpleParticipantDiscoveryPluginProperty spdpProperty_;
    DISCSimpleParticipantDiscoveryPlugin *plugin_ = nullptr;
    std::string announcement_;
    PRESRemoteParticipantPurgeListener *purge_ = nullptr;
};

} // namespace

#endif /* tests_disc_simple_discovery_plugin_SpdpLoopbackFixture_h */
