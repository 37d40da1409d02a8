/*
 * Checks the pairing handshake from both ends, with keys, nonces and identities held fixed in one
 * fixture. The fixture builds the transcript and derives keys as client or as server; the results
 * are compared with each other and with a Python script run as a child process, which needs the
 * cryptography package. Further tests pin down which error bad input gives and in what order the
 * checks run, which fields the transcript covers, and that deriving on a separate thread gives the
 * same keys. The last ones cover the comparison of confirmations and two constants of the
 * derivation.
 */
#include "SyncCore/Secure/SecureError.hpp"
#include "SyncCore/Secure/SecureHandshake.hpp"
#include "SyncCore/Secure/SecurePeerProtocol.hpp"
#include "SyncCore/Setup/ProcessCommandRunner.hpp"

#include "tests/support/PeerThreadsEnd.hpp"
#include "tests/support/HexBytes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testkit::fromHex;

using SecurePeerProtocol::hex;

// An independent computation of the whole handshake with Python's
// `cryptography` package and hashlib's scrypt: arguments are the client's and
// the server's private keys, both nonces, the code and both identities; it
// prints the transcript, the session key and both confirmations in hex.
constexpr const char* pythonHandshake = R"PY(
import sys, struct, hashlib, hmac
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives import hashes, serialization

(client_priv, server_priv, client_nonce, server_nonce, code,
 client_id, client_name, client_port, server_id, server_name, server_port) = sys.argv[1:]
raw = lambda k: k.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
client = X25519PrivateKey.from_private_bytes(bytes.fromhex(client_priv))
server = X25519PrivateKey.from_private_bytes(bytes.fromhex(server_priv))
cn, sn = bytes.fromhex(client_nonce), bytes.fromhex(server_nonce)

def field(b):
    return struct.pack('>I', len(b)) + b
fields = [client_id.encode(), client_name.encode(), struct.pack('>H', int(client_port)),
          server_id.encode(), server_name.encode(), struct.pack('>H', int(server_port)),
          raw(client), cn, raw(server), sn]
transcript = hashlib.sha256(b''.join(field(f) for f in fields)).digest()

shared = client.exchange(server.public_key())
assert shared == server.exchange(client.public_key())
stretched = hashlib.scrypt(code.encode(), salt=cn + sn, n=32768, r=8, p=1, maxmem=64 * 1024 * 1024, dklen=32)
lower, higher = sorted([raw(client), raw(server)])
okm = HKDF(algorithm=hashes.SHA256(), length=96, salt=b'Quillmere-pair-v2',
           info=lower + higher + transcript).derive(shared + stretched)
print(transcript.hex())
print(okm[:32].hex())
print(hmac.new(okm[32:64], b'client', hashlib.sha256).hexdigest())
print(hmac.new(okm[64:96], b'server', hashlib.sha256).hexdigest())
)PY";

// Default values make every Fixture equal, so a test can alter one copy and put any difference
// down to that change. The private keys are written out again in pythonDerivation and must be
// changed in both places together.
struct Fixture {
    // The result is dereferenced unchecked, which holds because the literal is a well-formed key
    // of 32 bytes.
    Crypto::X25519PrivateKey clientKey = *Crypto::X25519PrivateKey::fromRawRepresentation(
        fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    Crypto::X25519PrivateKey serverKey = *Crypto::X25519PrivateKey::fromRawRepresentation(
        fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    std::string clientNonce = fromHex("000102030405060708090a0b0c0d0e0f");
    std::string serverNonce = fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    // The curly apostrophe takes three bytes in UTF-8, so this name has 13 characters but 15
    // bytes. The Python script prefixes the byte length, and the transcripts agree only if the C++
    // side counts bytes too.
    PeerIdentity client{MachineID("6F1C2A4E-8B1D-4C55-9E0A-3B7D2F9A1C00"), "Ada’s MacBook", 47831, 1};
    PeerIdentity server{MachineID("0B3E7D21-55AA-4F0E-B6C1-9D8E7F6A5B4C"), "Studio", 50123, 1};

    HandshakeOffer clientOffer() const { return {clientKey.publicKey(), clientNonce}; }
    HandshakeOffer serverOffer() const { return {serverKey.publicKey(), serverNonce}; }
    // Identities and offers go in with the client first, whichever side is computing. Both sides
    // must hash the same order or their transcripts, and with them their keys, would differ.
    std::string transcript() const {
        return SecureHandshake::transcript(client, server, clientOffer(), serverOffer());
    }
    // Each side combines its own private key with the other's public key, which gives the same
    // shared secret. The nonces and the transcript are passed in the same order on both sides.
    HandshakeKeys clientSide(const std::string& code) const {
        return SecureHandshake::derive(code, clientKey, serverKey.publicKey(), clientNonce, serverNonce, transcript());
    }
    // Just the two keys trade places here. The nonces stay client first, because the scrypt salt
    // is the client's nonce followed by the server's.
    HandshakeKeys serverSide(const std::string& code) const {
        return SecureHandshake::derive(code, serverKey, clientKey.publicKey(), clientNonce, serverNonce, transcript());
    }
};

// getline drops the line ends and adds no empty entry after a final one, so four printed lines
// give four strings.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Runs the script and returns its output as transcript, session key, client confirmation and
// server confirmation, in that order. A failed run is recorded with its error text but does not
// stop here, so callers must check the number of lines before they index.
std::vector<std::string> pythonDerivation(const Fixture& f, const std::string& code) {
    ProcessCommandRunner runner;
    // The arguments must follow the order in which the script unpacks them: private keys, nonces,
    // code, then identifier, name and port of the client and of the server.
    const CommandResult result = runner.run(
        "/usr/bin/python3",
        {"-c", pythonHandshake, "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb", hex(f.clientNonce), hex(f.serverNonce),
         code, f.client.machineID.rawValue, f.client.name, std::to_string(f.client.port), f.server.machineID.rawValue,
         f.server.name, std::to_string(f.server.port)});
    EXPECT_EQ(result.status, 0) << result.stderrText;
    return lines(result.stdoutText);
}

TEST(SecureHandshake, MatchesAnIndependentComputationOnBothSides) {
    const Fixture f;
    const std::vector<std::string> expected = pythonDerivation(f, "K7M2P9QX");
    // Stops the test here if the script failed, since the indexing below would otherwise run past
    // the end.
    ASSERT_EQ(expected.size(), 4u);

    EXPECT_EQ(hex(f.transcript()), expected[0]);
    const HandshakeKeys client = f.clientSide("K7M2P9QX");
    const HandshakeKeys server = f.serverSide("K7M2P9QX");
    EXPECT_EQ(hex(client.sessionKey.bytes()), expected[1]);
    EXPECT_EQ(hex(client.clientConfirm), expected[2]);
    EXPECT_EQ(hex(client.serverConfirm), expected[3]);
    // The client's values were compared with Python's one by one, so equality extends that check
    // to the server's.
    EXPECT_EQ(client, server);
}

TEST(SecureHandshake, OneChangedSymbolChangesTheKeyAndBothConfirmations) {
    const Fixture f;
    const std::vector<std::string> expected = pythonDerivation(f, "K7M2P9QY");
    ASSERT_EQ(expected.size(), 4u);
    const HandshakeKeys right = f.clientSide("K7M2P9QX");
    // Both codes are well formed, so neither derivation throws. Key pairs, nonces and transcript
    // are the same on both sides, which leaves the stretched code as the sole source of the
    // difference.
    const HandshakeKeys wrong = f.serverSide("K7M2P9QY");
    EXPECT_EQ(hex(wrong.sessionKey.bytes()), expected[1]);
    EXPECT_NE(right.sessionKey, wrong.sessionKey);
    EXPECT_FALSE(SecureHandshake::confirmationsMatch(right.clientConfirm, wrong.clientConfirm));
    EXPECT_FALSE(SecureHandshake::confirmationsMatch(right.serverConfirm, wrong.serverConfirm));
}

// One bad input: the call is made for the error it throws, and its keys, if there are any, are
// discarded.
struct Refusal {
    std::string what;
    std::function<void(const Fixture&)> derive;
    SecureError::Case expected;
};

TEST(SecureHandshake, RefusesBadInputWithTheFirstFailingCheck) {
    // The lambdas below that capture by reference use this string, so it has to outlive the list.
    const std::string zeroKey(32, '\0');
    // The code must arrive in its plain form: derive neither changes case nor strips the hyphen,
    // and it refuses the letter O. Where an entry has two faults, the expected error shows which
    // check comes first.
    const std::vector<Refusal> refusals = {
        {"lower case code", [](const Fixture& f) { f.clientSide("k7m2p9qx"); }, SecureError::Case::badCode},
        {"displayed code", [](const Fixture& f) { f.clientSide("K7M2-P9QX"); }, SecureError::Case::badCode},
        {"O for zero", [](const Fixture& f) { f.clientSide("K7M2P9QO"); }, SecureError::Case::badCode},
        {"short code", [](const Fixture& f) { f.clientSide("K7M2P9Q"); }, SecureError::Case::badCode},
        {"bad code before bad transcript",
         [](const Fixture& f) {
             // The empty transcript is wrong too, so badCode shows that the code is checked before
             // the transcript's length.
             SecureHandshake::derive("nope", f.clientKey, f.serverKey.publicKey(), f.clientNonce, f.serverNonce, "");
         },
         SecureError::Case::badCode},
        {"31-byte transcript",
         [](const Fixture& f) {
             // Dropping the first byte leaves 31, and the next entry adds one to make 33, so both
             // neighbours of the right length are tried.
             SecureHandshake::derive("K7M2P9QX", f.clientKey, f.serverKey.publicKey(), f.clientNonce, f.serverNonce,
                                     f.transcript().substr(1));
         },
         SecureError::Case::malformed},
        {"33-byte transcript",
         [](const Fixture& f) {
             SecureHandshake::derive("K7M2P9QX", f.clientKey, f.serverKey.publicKey(), f.clientNonce, f.serverNonce,
                                     f.transcript() + "x");
         },
         SecureError::Case::malformed},
        {"15-byte client nonce",
         [](const Fixture& f) {
             SecureHandshake::derive("K7M2P9QX", f.clientKey, f.serverKey.publicKey(), f.clientNonce.substr(1),
                                     f.serverNonce, f.transcript());
         },
         SecureError::Case::malformed},
        {"15-byte server nonce with a bad key",
         [&](const Fixture& f) {
             // Here both the nonce and the public key are bad. The expected malformed shows that
             // lengths are checked before the key is used.
             SecureHandshake::derive("K7M2P9QX", f.clientKey, zeroKey, f.clientNonce, f.serverNonce.substr(1),
                                     f.transcript());
         },
         SecureError::Case::malformed},
        {"equal nonces",
         [](const Fixture& f) {
             SecureHandshake::derive("K7M2P9QX", f.clientKey, f.serverKey.publicKey(), f.clientNonce, f.clientNonce,
                                     f.transcript());
         },
         SecureError::Case::malformed},
        {"own public key",
         [](const Fixture& f) {
             // A side that is offered its own public key must refuse it, although the key is well
             // formed.
             SecureHandshake::derive("K7M2P9QX", f.clientKey, f.clientKey.publicKey(), f.clientNonce, f.serverNonce,
                                     f.transcript());
         },
         SecureError::Case::badKey},
        {"all-zero shared secret",
         [&](const Fixture& f) {
             // An all-zero public key has the right length, but X25519 turns it into an all-zero
             // secret whatever the private key is.
             SecureHandshake::derive("K7M2P9QX", f.clientKey, zeroKey, f.clientNonce, f.serverNonce, f.transcript());
         },
         SecureError::Case::badKey},
        {"31-byte public key",
         [](const Fixture& f) {
             // A public key of the wrong length counts as a bad key, whereas a nonce of the wrong
             // length counts as malformed.
             SecureHandshake::derive("K7M2P9QX", f.clientKey, f.serverKey.publicKey().substr(1), f.clientNonce,
                                     f.serverNonce, f.transcript());
         },
         SecureError::Case::badKey},
    };
    const Fixture f;
    for (const auto& refusal : refusals) {
        try {
            // Reaching the next line means that nothing was thrown. A SecureError of the wrong
            // kind is reported with the entry's name, and the loop goes on to the next entry.
            refusal.derive(f);
            ADD_FAILURE() << refusal.what << ": derived keys";
        } catch (const SecureError& error) {
            EXPECT_EQ(error.kind(), refusal.expected) << refusal.what << ": " << error.description();
        }
    }
}

TEST(SecureHandshake, TranscriptCoversEveryFieldButTheProtocolVersion) {
    const Fixture f;
    const std::string base = f.transcript();
    EXPECT_EQ(base.size(), SecureHandshake::transcriptLength);
    // Starts from a new Fixture for each change, so changes do not add up and each result differs
    // from the base for one reason.
    const auto with = [&](const std::function<void(Fixture&)>& change) {
        Fixture g;
        change(g);
        return g.transcript();
    };
    const std::vector<std::function<void(Fixture&)>> changes = {
        [](Fixture& g) { g.client.machineID = MachineID("X"); },
        [](Fixture& g) { g.client.name += "!"; },
        [](Fixture& g) { g.client.port = 47832; },
        [](Fixture& g) { g.server.machineID = MachineID("Y"); },
        [](Fixture& g) { g.server.name = ""; },
        [](Fixture& g) { g.server.port = 0; },
        [](Fixture& g) { g.clientKey = Crypto::X25519PrivateKey::generate(); },
        [](Fixture& g) { g.clientNonce[15] = 'x'; },
        [](Fixture& g) { g.serverKey = Crypto::X25519PrivateKey::generate(); },
        [](Fixture& g) { g.serverNonce[0] = 'x'; },
        // Field boundaries count: moving a character from one name to the next changes it.
        [](Fixture& g) {
            g.client.machineID = MachineID(g.client.machineID.rawValue + "S");
            g.client.name = g.client.name.substr(1);
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) EXPECT_NE(with(changes[i]), base) << "change " << i;
    // The version is left out of the hash, so even a negative one leaves the transcript as it was.
    EXPECT_EQ(with([](Fixture& g) { g.client.protocolVersion = 2; }), base);
    EXPECT_EQ(with([](Fixture& g) { g.server.protocolVersion = -7; }), base);
    // The identities trade places while the offers stay, so the transcript also fixes who is
    // client and who is server.
    EXPECT_NE(SecureHandshake::transcript(f.server, f.client, f.clientOffer(), f.serverOffer()), base);
}

TEST(SecureHandshake, DerivesOnAThreadOfItsOwnWithTheSameResultsAndErrors) {
    const Fixture f;
    const HandshakeKeys direct = f.clientSide("K7M2P9QX");
    EXPECT_EQ(SecureHandshake::deriveOffPool("K7M2P9QX", f.clientKey, f.serverKey.publicKey(), f.clientNonce,
                                             f.serverNonce, f.transcript()),
              direct);
    // The equal nonces make the derivation throw on its own thread; the error has to reach the
    // caller as a SecureError and must not end the process.
    EXPECT_THROW(SecureHandshake::deriveOffPool("K7M2P9QX", f.clientKey, f.serverKey.publicKey(), f.clientNonce,
                                                f.clientNonce, f.transcript()),
                 SecureError);
}

TEST(SecureHandshake, ConfirmationsMatchOnlyWhenEqual) {
    EXPECT_TRUE(SecureHandshake::confirmationsMatch("", ""));
    // One string is the start of the other, so comparing just the shared length would wrongly find
    // them equal.
    EXPECT_FALSE(SecureHandshake::confirmationsMatch("abc", "abcd"));
    // Changed in place: GCC 12 at -O2 takes `std::string(31, 'a') + "b"` for a
    // read past the string (-Warray-bounds, a false positive of that release).
    std::string lastDiffers(32, 'a');
    // The difference sits in the last byte, so a comparison that stops short of the end would miss
    // it.
    lastDiffers.back() = 'b';
    EXPECT_FALSE(SecureHandshake::confirmationsMatch(std::string(32, 'a'), lastDiffers));
    EXPECT_TRUE(SecureHandshake::confirmationsMatch(std::string(32, 'a'), std::string(32, 'a')));
}

TEST(SecureHandshake, SaltIsSeventeenASCIIBytesAndTheMemoryCeilingFitsScrypt) {
    const std::string_view salt = SecureHandshake::hkdfSalt();
    // The script's salt literal also has 17 characters: nine for the name, five for -pair and
    // three for -v2.
    EXPECT_EQ(salt.size(), 17u);
    // Leaves out spaces and control characters. A byte of 0x80 or above fails whether char is
    // signed or not: it is either negative or too large.
    for (const char c : salt) EXPECT_TRUE(c > 0x20 && c < 0x7f);
    // scrypt's large table takes 128 * N * r bytes, here 128 * 32768 * 8 = 33554432. The ceiling
    // is one memory page above that, since scrypt needs some smaller blocks besides the table.
    EXPECT_EQ(SecureHandshake::scryptMemoryCeiling(), 33'554'432u + Crypto::memoryPageSize());
}

}  // namespace
}  // namespace quillmere
