// SHA-256 by OpenSSL's libcrypto: one EVP_Digest call over the whole block.
#include <openssl/evp.h>

#include "platform/Sha256.h"

bool ComputeSha256(std::span<const std::uint8_t> data, Sha256Digest& digest) {
    unsigned int size = 0;
    return EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) == 1 &&
           size == digest.size();
}
