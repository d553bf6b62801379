// The page core's exports for the worker, and the hand-over of memory between them: nothing is
// decided here (see page/page.h). The worker passes texts in buffers it takes with malloc, the
// settings as the form's text (URLSearchParams); it holds the File and the Decoding the core made
// for it and frees them; the core pulls a file's bytes from the worker, a block at a time.
#include "blocks/blocks.h"
#include "page/page.h"
#include "page/settings.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// Copies up to `size` bytes of the worker's file, from `offset` on, to `into`; returns how many.
EM_JS(int, pull_from_worker, (std::uint8_t* into, int size, double offset), { return Module.pull(into, size, offset); });

// Puts what make gave into Module.made, in the worker's own terms, its bytes copied.
EM_JS(void, hand_over_made,
      (int made, int alarm, const char* status, std::size_t statusSize, const std::uint8_t* table,
       std::size_t tableSize, const std::uint8_t* preview, std::size_t previewSize, std::int32_t width,
       std::int32_t height, const std::uint8_t* source, std::size_t sourceSize, const std::uint8_t* display,
       std::size_t displaySize, int offerTable, int offerCopy, int offerPreview, const char* tableName,
       std::size_t tableNameSize, const char* previewName, std::size_t previewNameSize),
      {
          const bytes = (at, size) => HEAPU8.slice(at, at + size);
          const text = (at, size) => new TextDecoder().decode(HEAPU8.subarray(at, at + size));
          Module.made = {
              made: made !== 0,
              alarm: alarm !== 0,
              status: text(status, statusSize),
              table: bytes(table, tableSize),
              preview: bytes(preview, previewSize),
              width: width,
              height: height,
              source: sourceSize > 0 ? bytes(source, sourceSize) : null,
              display: displaySize > 0 ? bytes(display, displaySize) : null,
              offer: {
                  table: offerTable !== 0,
                  copy: offerCopy !== 0,
                  preview: offerPreview !== 0,
                  tableName: text(tableName, tableNameSize),
                  previewName: text(previewName, previewNameSize),
              },
          };
      });

namespace {

// The worker's file from its start, in blocks: only the block being read lies in the core's
// memory. It goes back to the start when asked to, as read_file does for a second reading.
class PulledFile : public std::streambuf {
public:
    PulledFile() : block_(blocks::kBlockSize) {}

protected:
    int_type underflow() override
    {
        const int got = pull_from_worker(reinterpret_cast<std::uint8_t*>(block_.data()),
                                         static_cast<int>(block_.size()), static_cast<double>(offset_));
        if (got <= 0) {
            return traits_type::eof();
        }
        offset_ += got;
        setg(block_.data(), block_.data(), block_.data() + got);
        return traits_type::to_int_type(*gptr());
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode) override
    {
        if (position != pos_type(0)) {
            return pos_type(off_type(-1));
        }
        offset_ = 0;
        setg(nullptr, nullptr, nullptr);
        return position;
    }

private:
    std::vector<char> block_;
    std::int64_t offset_ = 0;
};

page::Settings settings_of(const char* form, std::size_t size)
{
    return page::settings_of(std::string_view(form, size));
}

}  // namespace

extern "C" {

// Reads the worker's file, named `name` (UTF-8).
EMSCRIPTEN_KEEPALIVE page::File* page_read(const char* name, std::size_t size)
{
    PulledFile file;
    std::istream in(&file);
    return new page::File(page::read_file(in, std::string(name, size)));
}

// 1 when the browser is to decode the file.
EMSCRIPTEN_KEEPALIVE int page_decodes(const page::File* file) { return file->kind == page::Kind::Picture ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE void page_file_free(page::File* file) { delete file; }

EMSCRIPTEN_KEEPALIVE page::Decoding* page_decoding_new() { return new page::Decoding; }

EMSCRIPTEN_KEEPALIVE void page_decoding_free(page::Decoding* decoding) { delete decoding; }

// Writes into `wanted` the width, the height and the scaling (1 to the nearest pixel) to which the
// browser brings its decoding of `width` x `height` pixels for the settings; 0 x 0 for none.
EMSCRIPTEN_KEEPALIVE void page_wanted(const char* form, std::size_t size, std::int32_t width, std::int32_t height,
                                      std::int32_t* wanted)
{
    const page::Copy copy = page::wanted_copy(settings_of(form, size), {width, height});
    // A copy is never larger than the decoding: each side fits.
    wanted[0] = static_cast<std::int32_t>(copy.size.width);
    wanted[1] = static_cast<std::int32_t>(copy.size.height);
    wanted[2] = copy.scaling == framing::Scaling::Nearest ? 1 : 0;
}

// 1 when the decoding holds the copy the settings want of a decoding of `width` x `height`.
EMSCRIPTEN_KEEPALIVE int page_holds(const page::Decoding* decoding, const char* form, std::size_t size,
                                    std::int32_t width, std::int32_t height)
{
    const framing::Size decoded = {width, height};
    return decoding->holds(decoded, page::wanted_copy(settings_of(form, size), decoded)) ? 1 : 0;
}

// Room for the copy the settings want of the browser's decoding of `width` x `height` pixels (0 x 0
// when the browser could not read the file), which the worker fills; null when it holds none,
// also where the browser made no copy (`made` 0).
EMSCRIPTEN_KEEPALIVE std::uint8_t* page_hold(page::Decoding* decoding, const char* form, std::size_t size,
                                             std::int32_t width, std::int32_t height, int made)
{
    const framing::Size decoded = {width, height};
    const page::Copy copy = made != 0 ? page::wanted_copy(settings_of(form, size), decoded) : page::Copy{};
    return decoding->hold(decoded, copy).data();
}

// Makes what the page shows and offers of the file for the settings, into Module.made.
EMSCRIPTEN_KEEPALIVE void page_make(const page::File* file, const page::Decoding* decoding, const char* form,
                                    std::size_t size)
{
    const page::Result result = page::make(*file, *decoding, settings_of(form, size));
    const page::Offer& offer = result.offer;
    // At most 38720 pixels.
    hand_over_made(result.made, result.alarm, result.status.data(), result.status.size(),
              reinterpret_cast<const std::uint8_t*>(result.table.data()), result.table.size(),
              reinterpret_cast<const std::uint8_t*>(result.preview.data()), result.preview.size(),
              static_cast<std::int32_t>(result.size.width), static_cast<std::int32_t>(result.size.height),
              result.source.data(), result.source.size(), result.display.data(), result.display.size(), offer.table,
              offer.copy, offer.preview, offer.tableName.data(), offer.tableName.size(), offer.previewName.data(),
              offer.previewName.size());
}

}  // extern "C"
