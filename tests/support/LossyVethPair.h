/* Two network namespaces joined by a veth pair, for tests whose peers run
 * on different hosts over a lossy link: side A holds 10.232.0.1, side B
 * 10.232.0.2, and each side's nftables input hook drops a share of the
 * UDP datagrams to the given ports ("numgen random mod 100 < N drop").
 * Making it needs ip, nft and the right to create namespaces (root); a
 * test skips when make() fails. make() returns once both ends are
 * operationally up (awaitLinksUp), as a participant made on the link
 * before finds no interface. The names carry this process's id so that
 * parallel test programs do not collide. A peer runs in a side behind the
 * wrapper `ip netns exec NAME` (PeerProcess.h). partition() cuts the link
 * for every UDP datagram (a table of its own in each side, ahead of the
 * drop rule) until heal() removes the cut. */
#ifndef tests_support_LossyVethPair_h
#define tests_support_LossyVethPair_h

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/PcapTestSupport.h"
#include "support/Poll.h"

namespace testsupport {

/* Whether each link of links (a network namespace and a link in it)
 * reports "state UP", polled to the deadline of pollUntil. The kernel
 * reports a new veth link's carrier a moment after both ends are set up
 * (later on a busy machine, as other namespaces' link changes queue before
 * it), and until then the transports skip the link as not running. */
inline bool awaitLinksUp(const std::vector<std::pair<std::string, std::string>> &links)
{
    std::string show;
    for (const auto &[ns, link] : links) show += "ip -o -n " + ns + " link show " + link + ";";
    return pollUntil([&] { return pcaptest::countOf(pcaptest::run(show), " state UP ") == links.size(); });
}

class LossyVethPair {
public:
    static constexpr const char *ADDRESS_A = "10.232.0.1";
    static constexpr const char *ADDRESS_B = "10.232.0.2";
    /* The link's end in side B. */
    static constexpr const char *INTERFACE_B = "zpb0";

    /* The namespaces, the link and the drop rules for ports (UDP
     * destination ports, on both sides), waiting for both ends to be
     * operationally up; false, with nothing left behind, when any step
     * fails. */
    bool make(const std::vector<unsigned> &ports, unsigned dropPercent)
    {
        remove();
        const std::string tag = std::to_string(getpid());
        a_ = "zpA" + tag;
        b_ = "zpB" + tag;
        std::string &portList = portList_;
        portList.clear();
        for (unsigned port : ports) portList += (portList.empty() ? "" : ", ") + std::to_string(port);
        std::string setUp = "ip netns add " + a_ + " && ip netns add " + b_ + " && ip -n " + a_ +
                            " link add zpa0 type veth peer name " + INTERFACE_B + " netns " + b_ + " && ip -n " + a_ +
                            " addr add " + ADDRESS_A + "/24 dev zpa0 && ip -n " + b_ + " addr add " + ADDRESS_B +
                            "/24 dev " + INTERFACE_B;
        for (const std::string &ns : {a_, b_}) {
            const std::string in = " && ip netns exec " + ns + " ";
            setUp += " && ip -n " + ns + " link set lo up" + in + "nft add table inet zp" + in +
                     "nft add chain inet zp in '{ type filter hook input priority 0; }'" + in +
                     "nft add rule inet zp in udp dport '{ " + portList + " }' numgen random mod 100 '<' " +
                     std::to_string(dropPercent) + " drop";
        }
        setUp += " && ip -n " + a_ + " link set zpa0 up && ip -n " + b_ + " link set " + INTERFACE_B + " up";
        const std::string made = pcaptest::run("(" + setUp + ") >/dev/null 2>&1 && echo made");
        if (made.find("made") == std::string::npos) {
            remove();
            return false;
        }
        /* A link still down at the deadline is left for the test to fail
         * on, not taken for a host without namespaces. */
        (void)awaitLinksUp({{a_, "zpa0"}, {b_, INTERFACE_B}});
        return true;
    }

    /* Both sides drop every UDP datagram to the ports until heal(); false
     * when the rules could not be added (heal() then removes what was). */
    bool partition()
    {
        if (a_.empty()) return false;
        std::string cut;
        for (const std::string &ns : {a_, b_}) {
            const std::string in = (cut.empty() ? "" : " && ") + std::string("ip netns exec ") + ns + " ";
            cut += in + "nft add table inet zpcut && ip netns exec " + ns +
                   " nft add chain inet zpcut in '{ type filter hook input priority -1; }' && ip netns exec " + ns +
                   " nft add rule inet zpcut in udp dport '{ " + portList_ + " }' drop";
        }
        if (pcaptest::run("(" + cut + ") >/dev/null 2>&1 && echo cut").find("cut") == std::string::npos) {
            heal();
            return false;
        }
        return true;
    }

    void heal()
    {
        if (a_.empty()) return;
        pcaptest::run("ip netns exec " + a_ + " nft delete table inet zpcut 2>/dev/null; ip netns exec " + b_ +
                      " nft delete table inet zpcut 2>/dev/null");
    }

    /* The drop rule of side B as nft lists it, with its counters. */
    std::string ruleListing() const
    {
        return a_.empty() ? std::string() : pcaptest::run("ip netns exec " + b_ + " nft list chain inet zp in 2>&1");
    }

    void remove()
    {
        if (a_.empty()) return;
        pcaptest::run("ip netns del " + a_ + " 2>/dev/null; ip netns del " + b_ + " 2>/dev/null");
        a_.clear();
        b_.clear();
    }

    std::vector<std::string> wrapperA() const { return {"ip", "netns", "exec", a_}; }
    std::vector<std::string> wrapperB() const { return {"ip", "netns", "exec", b_}; }

    ~LossyVethPair() { remove(); }

    static constexpr const char *SKIP_REASON = "network namespaces with a veth pair and an nftables drop rule cannot "
                                               "be made here (needs ip, nft and root; scripts/setup.sh installs "
                                               "nftables)";

private:
    std::string a_, b_;
    std::string portList_; /* the ports, as an nft set's elements */
};

} // namespace testsupport

#endif /* tests_support_LossyVethPair_h */
