#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quillmere::testkit {

// An avahi-daemon of the test's own, with a D-Bus system bus of its own, in
// user, network, mount and process namespaces created for it: the daemon sees
// only the namespace's loopback interface, so nothing it sends leaves this
// machine, and it shares nothing with a daemon the machine may run. Clients
// reach it through busAddress() (DBUS_SYSTEM_BUS_ADDRESS). The D-Bus library
// reads that variable once per process, so the address is the same for every
// daemon a test process starts, one at a time. Everything in the namespaces
// ends when the object goes, or when the test process dies.
class PrivateAvahiDaemon {
public:
    // Starts the bus (not yet the daemon). Nothing, with the reason in
    // `whyNot`, where namespaces or the programs are not available.
    static std::unique_ptr<PrivateAvahiDaemon> create(const std::filesystem::path& folder, std::string& whyNot);
    ~PrivateAvahiDaemon();
    PrivateAvahiDaemon(const PrivateAvahiDaemon&) = delete;
    PrivateAvahiDaemon& operator=(const PrivateAvahiDaemon&) = delete;

    // The system bus address of this process's private daemons; nothing
    // listens there while no daemon object lives.
    static std::string busAddress();

    // Starts / stops the daemon itself; the bus keeps running.
    bool startDaemon();
    bool stopDaemon();

    // What the daemon and the namespace set-up wrote.
    std::string log() const;

private:
    PrivateAvahiDaemon() = default;
    bool command(const std::string& line, const std::string& expectedReply);
    std::string readLine(int timeoutMilliseconds);

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int control_ = -1;  // one end of a socket pair: commands go in, replies come back; also its lifeline
    std::string buffered_;
};

}  // namespace quillmere::testkit
