// The conversion of a picture of the stores' full 38720 pixels, memory to memory: the whole of
// it, and the reader, the packing and the table writer each alone, so that a slow step shows.
#include "app/conversion.h"
#include "bmp_builder.h"
#include "display/table_writer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

namespace {

const std::string& full_picture()
{
    static const std::string file = testing_support::encode_bmp(testing_support::test_pattern(176, 220));
    return file;
}

// Stores filled once by a whole conversion, for the steps that start from them.
app::Stores& converted_stores()
{
    static const auto stores = [] {
        auto filled = std::make_unique<app::Stores>();
        std::istringstream fin(full_picture());
        std::ostringstream fout;
        std::ostringstream console;
        app::convert(fin, fout, console, *filled);
        return filled;
    }();
    return *stores;
}

void FullPictureToTable(benchmark::State& state)
{
    const auto stores = std::make_unique<app::Stores>();
    // The table's string is handed from run to run, so that its growth is not measured.
    std::string table;
    for (auto _ : state) {
        std::istringstream fin(full_picture());
        std::ostringstream fout(std::move(table));
        std::ostringstream console;
        benchmark::DoNotOptimize(app::convert(fin, fout, console, *stores));
        table = std::move(fout).str();
        table.clear();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(full_picture().size()));
}
BENCHMARK(FullPictureToTable);

void ReadPixels(benchmark::State& state)
{
    const auto stores = std::make_unique<app::Stores>();
    bitmap::Header header;
    for (auto _ : state) {
        std::istringstream fin(full_picture());
        std::ostringstream console;
        benchmark::DoNotOptimize(bitmap::read_bitmap(fin, console, stores->BMPdaten, header, stores->p));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(full_picture().size()));
}
BENCHMARK(ReadPixels);

void Pack(benchmark::State& state)
{
    app::Stores& stores = converted_stores();
    for (auto _ : state) {
        display::pack(stores.p, stores.p16bit);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bitmap::kMaxPixels);
}
BENCHMARK(Pack);

void WriteTable(benchmark::State& state)
{
    const app::Stores& stores = converted_stores();
    std::string table;
    for (auto _ : state) {
        std::ostringstream fout(std::move(table));
        display::write_table(fout, stores.p16bit, 176, 220, display::RowOrder::BottomUp);
        table = std::move(fout).str();
        table.clear();
    }
    state.SetItemsProcessed(state.iterations() * bitmap::kMaxPixels);
}
BENCHMARK(WriteTable);

}  // namespace

BENCHMARK_MAIN();
