// SHA-256 by the system's cryptography API (CNG, bcrypt.dll, from Windows Vista on): the
// algorithm provider's one-call hash where it has one is Windows 10's, so the provider, a hash
// object and its data are used as every version since Vista has them.
#include <windows.h>

#include <bcrypt.h>

#include <limits>

#include "platform/Sha256.h"

namespace {

constexpr NTSTATUS kSuccess = 0;

// The provider, closed when it goes.
class Provider {
public:
    Provider() {
        if (::BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) !=
            kSuccess) {
            handle_ = nullptr;
        }
    }
    ~Provider() {
        if (handle_ != nullptr) {
            (void)::BCryptCloseAlgorithmProvider(handle_, 0);
        }
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A hash object on the provider, its state kept by the system, destroyed when it goes.
class Hash {
public:
    explicit Hash(BCRYPT_ALG_HANDLE provider) {
        if (::BCryptCreateHash(provider, &handle_, nullptr, 0, nullptr, 0, 0) != kSuccess) {
            handle_ = nullptr;
        }
    }
    ~Hash() {
        if (handle_ != nullptr) {
            (void)::BCryptDestroyHash(handle_);
        }
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    BCRYPT_HASH_HANDLE get() const { return handle_; }

private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

bool ComputeSha256(std::span<const std::uint8_t> data, Sha256Digest& digest) {
    const Provider provider;
    if (provider.get() == nullptr) {
        return false;
    }
    const Hash hash(provider.get());
    if (hash.get() == nullptr) {
        return false;
    }
    // The call takes a ULONG count; the images are far below it, but a larger block is fed in
    // parts all the same.
    constexpr std::size_t kMostPerCall = std::numeric_limits<ULONG>::max();
    std::span<const std::uint8_t> rest = data;
    while (!rest.empty()) {
        const std::size_t count = rest.size() < kMostPerCall ? rest.size() : kMostPerCall;
        // The input is only read; the parameter is not const in the declaration.
        if (::BCryptHashData(hash.get(), const_cast<PUCHAR>(rest.data()), static_cast<ULONG>(count),
                             0) != kSuccess) {
            return false;
        }
        rest = rest.subspan(count);
    }
    return ::BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) ==
           kSuccess;
}
