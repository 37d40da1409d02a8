#include "SyncCore/Secure/AddressLeadsHere.hpp"

#include <utility>

namespace quillmere {

namespace {

std::string text(const std::string& host, std::uint16_t port, AddressLeadsHere::Given given) {
    const std::string address = host + ":" + std::to_string(port);
    if (given == AddressLeadsHere::Given::saved) {
        // Nothing compares again by itself once the other Mac turns up at its
        // new address, so the text says what brings that about.
        return "its saved address " + address +
               " now leads to this Mac; once it has been found at its new address (or paired again), press "
               "Compare Again";
    }
    return address + " leads to this Mac itself; pair with the address the other Mac shows";
}

}  // namespace

AddressLeadsHere::AddressLeadsHere(std::string host, std::uint16_t port, Given given)
    : Error(text(host, port, given)), host_(std::move(host)), port_(port), given_(given) {}

}  // namespace quillmere
