/*
 * Feeds altered copies of valid pairing bodies, header values, typed codes, Base64 text and a
 * sealed message to the code that reads them. Each test drives its own Mutator and sorts the
 * outcome in two: accepted input is checked by a round trip, a range or the known plain text,
 * while refused input must give an empty result or the reader's own exception type. Any other
 * exception passes the catch clauses and fails the test.
 */
#include "Platform/Base64.hpp"
#include "SyncCore/Peer/PeerCodingError.hpp"
#include "SyncCore/Secure/PairingBodies.hpp"
#include "SyncCore/Secure/PairingCode.hpp"
#include "SyncCore/Secure/SecureError.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"
#include "SyncCore/Secure/SecureSession.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// Mutations of valid inputs (byte flips, cuts, insertions, repeats) with a fixed
// seed: every reader of peer input either reads or refuses with its own error,
// never anything else, and what it reads it would write back the same way.
class Mutator {
public:
    // The C++ standard fixes the sequence of mt19937, and the draws are reduced with % because the
    // library's distributions may differ between implementations.
    explicit Mutator(std::uint32_t seed) : random_(seed) {}

    // Makes one to four edits. An edit can do nothing, for example when it erases or repeats zero
    // characters, so the result may equal the input.
    std::string mutate(std::string text) {
        const int edits = 1 + static_cast<int>(random_() % 4);
        for (int i = 0; i < edits; ++i) {
            // Empty text gets position 0, since a remainder by zero is undefined; erase, insert
            // and resize all accept 0 there.
            const std::size_t at = text.empty() ? 0 : random_() % text.size();
            switch (random_() % 5) {
            case 0:
                if (!text.empty()) text[at] = static_cast<char>(random_());
                break;
            case 1: text.erase(at, random_() % 8); break;
            case 2: text.insert(at, 1, interesting[random_() % interesting.size()]); break;
            // Copies up to 15 characters in front of themselves; substr stops at the end of the
            // text when fewer are left.
            case 3: text.insert(at, text.substr(at, random_() % 16)); break;
            default: text.resize(at); break;
            }
        }
        return text;
    }

private:
    std::mt19937 random_;
    const std::string interesting = std::string("{}[]\",:\\/=+-0189aAzZ \n\t\x00\xff\xc3", 28);
};

TEST(SecureInputFuzz, PairingBodiesReadOrRefuseCleanly) {
    const std::vector<std::string> seeds = {
        PairStartBody{PeerIdentity{MachineID("MAC-1"), "Studio", 47831, 1},
                      HandshakeOffer{std::string(32, '\xfb'), std::string(16, '\x01')}}
            .encoded(),
        PairFinishBody{MachineID("MAC-1"), std::string(32, '\x3e')}.encoded(),
        PairFinishReply{std::string(32, '\x3f')}.encoded(),
    };
    Mutator mutator(20261216);
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        // The seed and the decoder are both chosen by the round modulo 3, so each seed meets the
        // decoder of its own type. A fourth seed would break that pairing.
        const std::string input = mutator.mutate(seeds[static_cast<std::size_t>(round) % seeds.size()]);
        try {
            switch (round % 3) {
            case 0: {
                const auto body = PairStartBody::decode(input);
                EXPECT_EQ(PairStartBody::decode(body.encoded()), body);
                break;
            }
            case 1: {
                const auto body = PairFinishBody::decode(input);
                EXPECT_EQ(PairFinishBody::decode(body.encoded()), body);
                break;
            }
            default: {
                const auto body = PairFinishReply::decode(input);
                EXPECT_EQ(PairFinishReply::decode(body.encoded()), body);
                break;
            }
            }
            ++read;
        } catch (const PeerCodingError&) {
        }
    }
    // If every input were refused, the round trips above would never be checked and the test would
    // pass without testing them.
    EXPECT_GT(read, 0);
}

TEST(SecureInputFuzz, HeaderValuesAndTypedCodesNeverMisread) {
    Mutator mutator(7);
    for (int round = 0; round < 20000; ++round) {
        const std::string time = mutator.mutate("+001767225600");
        if (const auto value = SecurePeerProtocol::readRequestTime(time)) {
            EXPECT_GE(*value, 0);
            EXPECT_LE(*value, SecurePeerProtocol::maxRequestTime);
            // Only a sign and leading zeros separate a readable value from its canonical form.
            std::string digits = time;
            if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.erase(0, 1);
            // For nothing but zeros the search finds no other digit, and the minimum then keeps
            // the last one: 000 becomes 0, while 001767225600 becomes 1767225600.
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            EXPECT_EQ(digits, SecurePeerProtocol::canonicalDecimal(*value)) << time;
        }
        const std::string typed = mutator.mutate("k7m2-p9qx");
        if (const auto code = PairingCode::normalise(typed)) {
            // Normalising a second time must change nothing, so a stored code and a typed one can
            // be compared directly.
            EXPECT_EQ(PairingCode::normalise(*code), *code);
            EXPECT_EQ(code->size(), 8u);
        }
        const std::string text = mutator.mutate("Zm9vYmFyYmF6+/8=");
        if (const auto bytes = Base64::decode(text)) {
            // Strict reading accepts only what an encoder could have written,
            // apart from the unused bits of a final partial group.
            EXPECT_EQ(Base64::decode(Base64::encode(*bytes)), bytes);
            // Equal length shows that no character was skipped and no padding was missing. The
            // text itself may differ: +/9= holds the same two bytes as +/8= but would be written
            // back as the latter.
            EXPECT_EQ(Base64::encode(*bytes).size(), text.size());
        }
    }
}

TEST(SecureInputFuzz, SealedMessagesOpenOnlyUnchanged) {
    const SymmetricKey key(std::string(32, '\x21'));
    // The two sessions share a key but take opposite roles, as one end seals what the other opens.
    const SecureSession client(key, SecureSession::Role::client);
    const SecureSession server(key, SecureSession::Role::server);
    const std::string aad = "POST /v2/inventory|MAC|5|0123456789abcdef0123456789abcdef";
    const std::string sealed = client.seal("{}", aad);
    Mutator mutator(99);
    for (int round = 0; round < 5000; ++round) {
        const std::string input = mutator.mutate(sealed);
        try {
            EXPECT_EQ(server.open(input, aad), "{}");
            // A mutation may leave the message unchanged, so opening is allowed, but solely for
            // the exact bytes that were sealed.
            EXPECT_EQ(input, sealed);
        } catch (const SecureError& error) {
            EXPECT_TRUE(error.kind() == SecureError::Case::tampered || error.kind() == SecureError::Case::malformed);
        }
    }
}

}  // namespace
}  // namespace quillmere
