/*
 * Checks that a sealed message opens only for the opposite role, with the same key and the same
 * associated data, and that each kind of failure is reported as its own SecureError case. Most
 * tests go through two helpers: opened runs the copying and the in-place form on the same input
 * and demands the same outcome, and failure turns the error thrown into a value to compare. A
 * sealed message is a 12-byte nonce, the ciphertext and a 16-byte tag, and the sizes and offsets
 * below follow from that. The last test opens a sealed request with a separate Python library.
 */
#include "SyncCore/Secure/SecureError.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"
#include "SyncCore/Secure/SecureSession.hpp"
#include "SyncCore/Setup/ProcessCommandRunner.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace quillmere {
namespace {

using Role = SecureSession::Role;

// Exceptions other than SecureError pass through and end the test. If nothing is thrown, the
// failure is recorded at once and the returned case merely fills the return value.
SecureError::Case failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const SecureError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no SecureError";
    return SecureError::Case::notQuillmere;
}

// Opens with both forms, which must agree on the plaintext or on the error; a
// message that fails its tag leaves no opened bytes behind in place.
std::string opened(const SecureSession& session, const std::string& sealed, std::string_view aad) {
    // openInPlace overwrites its input, so it gets a copy and sealed stays intact for open below.
    std::string inPlace = sealed;
    std::optional<SecureError::Case> inPlaceError;
    std::string inPlaceText;
    try {
        inPlaceText = std::string(session.openInPlace(inPlace, aad));
    } catch (const SecureError& error) {
        // Kept instead of rethrown, so that the second form still runs and the two outcomes can be
        // compared.
        inPlaceError = error.kind();
    }
    try {
        std::string text = session.open(sealed, aad);
        EXPECT_EQ(inPlaceError, std::nullopt);
        EXPECT_EQ(inPlaceText, text);
        return text;
    } catch (const SecureError& error) {
        EXPECT_EQ(inPlaceError, error.kind());
        if (error.kind() == SecureError::Case::tampered) {
            // The stretch between nonce and tag starts at 12 and is size - 28 long. The
            // subtraction can't wrap, because input under 28 bytes is reported as malformed and
            // never reaches this branch.
            EXPECT_EQ(inPlace.substr(12, inPlace.size() - 28), std::string(inPlace.size() - 28, '\0'));
        }
        // Rethrown so that failure, wrapped around this call, sees the kind of error.
        throw;
    }
}

const SymmetricKey sessionKey(std::string(32, '\x5a'));
const std::string aad = SecurePeerProtocol::requestAAD(MachineID("A1"), 1'767'225'600, std::string(32, 'a'));

TEST(SecureSession, EmptyPlaintextSealsToTwentyEightBytesAndOpens) {
    const SecureSession client(sessionKey, Role::client);
    const SecureSession server(sessionKey, Role::server);
    const std::string sealed = client.seal("", aad);
    // 12 bytes of nonce and 16 of tag around no ciphertext; two bytes of plaintext make it 30
    // below.
    EXPECT_EQ(sealed.size(), 28u);
    EXPECT_EQ(opened(server, sealed, aad), "");
    EXPECT_EQ(client.seal("{}", aad).size(), 30u);
}

TEST(SecureSession, EachDirectionOpensOnlyOnTheOtherSide) {
    const SecureSession client(sessionKey, Role::client);
    const SecureSession server(sessionKey, Role::server);
    const std::string request = client.seal("{}", aad);
    EXPECT_EQ(opened(server, request, aad), "{}");
    // Each role seals with one key and opens with the other, so a side can't open its own message.
    // A request sent back to its sender therefore fails like a forged one.
    EXPECT_EQ(failure([&] { opened(client, request, aad); }), SecureError::Case::tampered);
    const std::string reply = server.seal("inventory", "reply|5|x");
    EXPECT_EQ(opened(client, reply, "reply|5|x"), "inventory");
    EXPECT_EQ(failure([&] { opened(server, reply, "reply|5|x"); }), SecureError::Case::tampered);
    // The two keys differ in the lowest bit of every byte, 5a against 5b.
    EXPECT_EQ(failure([&] { opened(SecureSession(SymmetricKey(std::string(32, '\x5b')), Role::server), request, aad); }),
              SecureError::Case::tampered);
}

TEST(SecureSession, AnyChangedByteOrOtherAssociatedDataIsTampered) {
    const SecureSession client(sessionKey, Role::client);
    const SecureSession server(sessionKey, Role::server);
    const std::string sealed = client.seal("the inventory of one Mac", aad);
    // Both ends of each part: 0 and 11 in the nonce, 12 and size - 17 in the ciphertext, size - 16
    // and size - 1 in the tag. With 24 bytes of plaintext the sealed size is 52, so the last three
    // are 35, 36 and 51.
    for (const std::size_t at : {std::size_t{0}, std::size_t{11}, std::size_t{12}, sealed.size() - 17,
                                 sealed.size() - 16, sealed.size() - 1}) {
        std::string changed = sealed;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_EQ(failure([&] { opened(server, changed, aad); }), SecureError::Case::tampered) << "byte " << at;
    }
    std::string otherAAD = aad;
    // The associated data ends with the request identifier, so this is the same message presented
    // under another identifier.
    otherAAD.back() = 'b';
    EXPECT_EQ(failure([&] { opened(server, sealed, otherAAD); }), SecureError::Case::tampered);
    // 28 bytes are just enough for a nonce and a tag, so this gets as far as the tag check; one
    // byte less is malformed, as the next test shows.
    EXPECT_EQ(failure([&] { opened(server, std::string(28, '\0'), aad); }), SecureError::Case::tampered);
}

TEST(SecureSession, ShortInputIsMalformed) {
    const SecureSession server(sessionKey, Role::server);
    EXPECT_EQ(failure([&] { opened(server, std::string(27, '\0'), aad); }), SecureError::Case::malformed);
    EXPECT_EQ(failure([&] { opened(server, "", aad); }), SecureError::Case::malformed);
}

TEST(SecureSession, AKeyOfAnotherLengthFailsEverySealAndOpen) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{16}, std::size_t{31}, std::size_t{33}, std::size_t{64}}) {
        // Building a session with a wrong key length doesn't throw. The error comes with each
        // later seal or open, and validKey tells beforehand.
        const SecureSession session(SymmetricKey(std::string(length, '\x11')), Role::client);
        EXPECT_FALSE(session.validKey());
        EXPECT_EQ(failure([&] { session.seal("x", aad); }), SecureError::Case::badKey) << length;
        // Before looking at the input: even a too-short message is badKey.
        EXPECT_EQ(failure([&] { opened(session, "", aad); }), SecureError::Case::badKey) << length;
    }
}

TEST(SecureSession, SealingTwiceGivesDifferentOutput) {
    const SecureSession client(sessionKey, Role::client);
    // Key, text and associated data are equal, so the difference has to come from a new nonce in
    // each seal. Repeating a nonce under one key would break the cipher's secrecy.
    EXPECT_NE(client.seal("same", aad), client.seal("same", aad));
}

// The labels are the HKDF info that separates the two directions. If they were equal, both
// directions would share one key and a side could open its own messages.
TEST(SecureSession, LabelsAreTwoDifferentSixteenByteTexts) {
    EXPECT_EQ(SecureSession::clientToServerInfo().size(), 16u);
    EXPECT_EQ(SecureSession::serverToClientInfo().size(), 16u);
    EXPECT_NE(SecureSession::clientToServerInfo(), SecureSession::serverToClientInfo());
}

// What the client seals, an independent ChaCha20-Poly1305 opens under the
// client-to-server key derived with HKDF (empty salt) from the session key.
TEST(SecureSession, SealedRequestOpensWithAnIndependentImplementation) {
    const SecureSession client(sessionKey, Role::client);
    const std::string sealed = client.seal("{}", aad);
    ProcessCommandRunner runner;
    // The four hex arguments arrive in the order the script unpacks them. HKDF with salt=None uses
    // a block of zeros, which HMAC treats the same as an empty salt, and decrypt expects the tag
    // right after the ciphertext, as seal leaves it.
    const CommandResult result = runner.run(
        "/usr/bin/python3",
        {"-c",
         "import sys\n"
         "from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
         "from cryptography.hazmat.primitives.kdf.hkdf import HKDF\n"
         "from cryptography.hazmat.primitives import hashes\n"
         "key, info, sealed, aad = (bytes.fromhex(a) for a in sys.argv[1:])\n"
         "k = HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=info).derive(key)\n"
         "print(ChaCha20Poly1305(k).decrypt(sealed[:12], sealed[12:], aad).hex())\n",
         SecurePeerProtocol::hex(sessionKey.bytes()), SecurePeerProtocol::hex(SecureSession::clientToServerInfo()),
         SecurePeerProtocol::hex(sealed), SecurePeerProtocol::hex(aad)});
    EXPECT_EQ(result.status, 0) << result.stderrText;
    // print ends its output with a newline, hence the one added here.
    EXPECT_EQ(result.stdoutText, SecurePeerProtocol::hex("{}") + "\n");
}

}  // namespace
}  // namespace quillmere
