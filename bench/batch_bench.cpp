// Durable stores of batch records (the path an offline entry takes: record made, written and
// synced, header written) against a plain loop of write + fdatasync of lines of the same size on
// the same disk, in the same run. Prints the ratio of the store rate to the plain rate.
//
//   bench_batch [--dir DIR] [benchmark options]   (DIR: where both files go; default: the current
//   folder, so run it on the disk the browser's cache folder lives on)

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratioreporter.h"
#include "comm/batchuploader.h"

namespace {

std::string folder = ".";
constexpr int kRecords = 1000;
// A stock count as a page sends it, about 130 bytes with the system variables.
const std::string kRequest = "results?_form=counts&location=B-12&item=4006381333931&quantity=17&damaged=0";

class FixedUi : public batch::UploadUi {
  public:
    std::string SystemQuery() override { return "_si=TERM1&_ui=10.1.2.3&_gi=&_ri=12"; }
};

std::size_t RecordBytes() {
    return batch::Uploader::MakeRecord(kRequest, batch::Uploader::NewKey(), FixedUi().SystemQuery(), "120000")
               .size() +
           2;
}

void BatchStore(benchmark::State& state) {
    const std::string path = folder + "/bench-batch.rst";
    std::remove(path.c_str());
    FixedUi ui;
    batch::Uploader uploader(nullptr, path, &ui);
    for (auto _ : state) {
        if (uploader.Store("stockcount", kRequest) == 0) {
            state.SkipWithError("store failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    std::remove(path.c_str());
}

void PlainWriteSync(benchmark::State& state) {
    const std::string path = folder + "/bench-plain.dat";
    std::remove(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string line(RecordBytes() - 2, 'x');
    const std::string bytes = line + "\r\n";
    for (auto _ : state) {
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fdatasync(fd) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    ::close(fd);
    std::remove(path.c_str());
}

constexpr int kRounds = 5;

}  // namespace

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            folder = argv[++i];
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    // The disk is shared with whatever else runs: the two loops take turns, round by round, and
    // the median of the rounds' ratios is reported.
    for (int round = 0; round < kRounds; ++round) {
        for (auto [name, function] :
             {std::pair{"PlainWriteSync", &PlainWriteSync}, std::pair{"BatchStore", &BatchStore}})
            benchmark::RegisterBenchmark((std::string(name) + "/" + std::to_string(round)).c_str(), function)
                ->Iterations(kRecords)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        const std::string suffix =
            "/" + std::to_string(round) + "/iterations:" + std::to_string(kRecords) + "/real_time";
        const double ratio = reporter.Ratio("PlainWriteSync" + suffix, "BatchStore" + suffix);
        if (ratio > 0) ratios.push_back(ratio);
    }
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        std::printf(
            "batch stores per second / plain write+fdatasync per second (%zu-byte records, %s): median %.2f "
            "of %zu rounds (lowest %.2f, highest %.2f)\n",
            RecordBytes(), folder.c_str(), ratios[ratios.size() / 2], ratios.size(), ratios.front(),
            ratios.back());
    }
    benchmark::Shutdown();
    return 0;
}
