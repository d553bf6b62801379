// The conversion of a picture of the stores' full 38720 pixels, memory to memory: the whole of
// it, and the reader, the packing and the table writer each alone, so that a slow step shows.
#include "conversion/conversion.h"
#include "bitmap/bitmap_reader.h"
#include "bmp_builder.h"
#include "display/rgb565.h"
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
stores::Stores& converted_stores()
{
    static const auto stores = [] {
        auto filled = std::make_unique<stores::Stores>();
        std::istringstream fin(full_picture());
        std::ostringstream fout;
        conversion::convert(fin, fout, *filled);
        return filled;
    }();
    return *stores;
}

void FullPictureToTable(benchmark::State& state)
{
    const auto stores = std::make_unique<stores::Stores>();
    // The table's string is handed from run to run, so that its growth is not measured.
    std::string table;
    for (auto _ : state) {
        std::istringstream fin(full_picture());
        std::ostringstream fout(std::move(table));
        benchmark::DoNotOptimize(conversion::convert(fin, fout, *stores));
        table = std::move(fout).str();
        table.clear();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(full_picture().size()));
}
BENCHMARK(FullPictureToTable);

void ReadBitmap(benchmark::State& state)
{
    const auto stores = std::make_unique<stores::Stores>();
    for (auto _ : state) {
        std::istringstream fin(full_picture());
        benchmark::DoNotOptimize(bitmap::read_bitmap(fin, stores->BMPdaten, stores->p));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(full_picture().size()));
}
BENCHMARK(ReadBitmap);

void Pack(benchmark::State& state)
{
    stores::Stores& stores = converted_stores();
    for (auto _ : state) {
        display::pack(stores.p, stores.p16bit);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * stores::kMaxPixels);
}
BENCHMARK(Pack);

void WriteTable(benchmark::State& state)
{
    const stores::Stores& stores = converted_stores();
    std::string table;
    for (auto _ : state) {
        std::ostringstream fout(std::move(table));
        display::write_table(fout, {176, 220, stores::RowOrder::BottomUp}, stores.p16bit);
        table = std::move(fout).str();
        table.clear();
    }
    state.SetItemsProcessed(state.iterations() * stores::kMaxPixels);
}
BENCHMARK(WriteTable);

}  // namespace

BENCHMARK_MAIN();
