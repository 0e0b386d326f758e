#pragma once

// Verification of the two gateway signatures, as the cloud gateways do it: a request whose signature
// is missing or does not match is refused before any route sees it.

#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace devbackend {

// What the gateway sees of a request. `headers` keeps every value of a name; names compare without case.
struct SeenRequest {
    std::string method;
    std::string rawPath;                             // as in the request line, not decoded
    std::string rawQuery;                            // as in the request line
    std::multimap<std::string, std::string> headers; // lower-case names
    std::string body;
};

std::vector<std::string> headerValues(const SeenRequest& r, const std::string& lowerName);

struct KeyPair {
    std::string keyId;
    std::string keySecret;
};

// Empty when the key-pair signature (HMAC-SHA1) is valid, else the reason of the refusal.
std::string checkKeyPairSignature(const SeenRequest& request, const KeyPair& key, std::time_t now);

struct SigV4Key {
    std::string accessKeyId;
    std::string secretKey;
    std::string region;
    std::string service;
};

// Empty when the AWS Signature Version 4 is valid, else the reason of the refusal.
std::string checkSigV4Signature(const SeenRequest& request, const SigV4Key& key, std::time_t now);

} // namespace devbackend
