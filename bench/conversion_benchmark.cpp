// The conversion of a picture of the stores' full 38720 pixels, memory to memory: reader,
// packing and table writer on string streams.
#include "app/conversion.h"
#include "bmp_builder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

namespace {

void FullPictureToTable(benchmark::State& state)
{
    const std::string file = testing_support::encode_bmp(testing_support::test_pattern(176, 220));
    const auto stores = std::make_unique<app::Stores>();
    // The table's string is handed from run to run, so that its growth is not measured.
    std::string table;
    for (auto _ : state) {
        std::istringstream fin(file);
        std::ostringstream fout(std::move(table));
        std::ostringstream console;
        benchmark::DoNotOptimize(app::convert(fin, fout, console, *stores));
        table = std::move(fout).str();
        table.clear();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(FullPictureToTable);

}  // namespace

BENCHMARK_MAIN();
