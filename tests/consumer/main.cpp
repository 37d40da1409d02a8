/*
 * Decodes a small JSON document and prints it again through the library's canonical encoder.
 */
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/JSONValue.hpp"

#include <iostream>

int main() {
    const quillmere::JSONValue value = quillmere::CanonicalJSON::decode(R"({"b":[true,null],"a":1})");
    std::cout << quillmere::CanonicalJSON::encode(value) << '\n';
    return 0;
}
