// The digest check the update makes before its first command, on the 67,072-byte image: the
// SHA-256 of the image buffer compared with the pinned digest (goal: at most 1 ms), and the
// whole check of the image a store serves, as the command-line program runs it first.
#include <benchmark/benchmark.h>

#include <vector>

#include "resources/EmbeddedResources.h"
#include "resources/TestImage.h"
#include "update/FirmwareImages.h"
#include "update/ImageDigest.h"

namespace {

std::vector<std::uint8_t> TestImage() {
    std::vector<std::uint8_t> image(kTestImageSize);
    for (std::uint32_t i = 0; i < kTestImageSize; ++i) {
        image[i] = TestImageByte(i);
    }
    return image;
}

void BM_ImageDigestCheck(benchmark::State& state) {
    const EmbeddedResourceStore store = ProgramResourceStore();
    const std::vector<std::uint8_t> image = TestImage();
    for (auto _ : state) {
        const UpdateFailureReason reason = DigestFailureReason(store, image);
        if (reason != UpdateFailureReason::None) {
            state.SkipWithError("the test image does not match its digest");
            return;
        }
        benchmark::DoNotOptimize(reason);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTestImageSize);
}
BENCHMARK(BM_ImageDigestCheck)->Unit(benchmark::kMicrosecond);

void BM_CheckFirmwareImage(benchmark::State& state) {
    const EmbeddedResourceStore store = ProgramResourceStore();
    for (auto _ : state) {
        const UpdateFailure failure = CheckFirmwareImage(store);
        benchmark::DoNotOptimize(failure.reason);
    }
}
BENCHMARK(BM_CheckFirmwareImage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
