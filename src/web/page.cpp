// The page core's exports for the worker, and the hand-over of memory between them: nothing is
// decided here (see page/page.h). The worker passes texts in buffers it takes with malloc, the
// settings as the form's text (URLSearchParams); it holds the File, the Decoding and the core's
// decoder the core made for it and frees them; the core pulls a file's bytes from the worker, a
// block at a time.
#include "blocks/blocks.h"
#include "page/list.h"
#include "page/page.h"
#include "page/settings.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <span>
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
       std::size_t tableNameSize, const char* previewName, std::size_t previewNameSize, const char* nameFault,
       std::size_t nameFaultSize),
      {
          const bytes = (at, size) => HEAPU8.slice(at, at + size);
          const text = (at, size) => new TextDecoder().decode(HEAPU8.subarray(at, at + size));
          Module.made = {
              made: made !== 0,
              alarm: alarm !== 0,
              status: text(status, statusSize),
              nameFault: text(nameFault, nameFaultSize),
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

// Adds an entry's name and label, and what is wrong with them, to Module.naming.
EM_JS(void, hand_over_naming,
      (const char* name, std::size_t nameSize, const char* nameFault, std::size_t nameFaultSize, const char* label,
       std::size_t labelSize, const char* labelFault, std::size_t labelFaultSize),
      {
          const text = (at, size) => new TextDecoder().decode(HEAPU8.subarray(at, at + size));
          Module.naming.push({
              name: text(name, nameSize),
              nameFault: text(nameFault, nameFaultSize),
              label: text(label, labelSize),
              labelFault: text(labelFault, labelFaultSize),
          });
      });

// Adds the next part of bilder.zip to Module.zip, its bytes copied.
EM_JS(void, hand_over_zip, (const std::uint8_t* part, std::size_t size), {
    Module.zip.push(HEAPU8.slice(part, part + size));
});

// Puts what bundle_of said into Module.bundle.
EM_JS(void, hand_over_bundle,
      (int written, const char* flash, std::size_t flashSize, const char* said, std::size_t saidSize, int alarm,
       int beyondFlash),
      {
          const text = (at, size) => new TextDecoder().decode(HEAPU8.subarray(at, at + size));
          Module.bundle = {
              written: written !== 0,
              flash: text(flash, flashSize),
              said: text(said, saidSize),
              alarm: alarm !== 0,
              beyondFlash: beyondFlash !== 0,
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

// bilder.zip handed to the worker a block at a time as it is written: it is never whole in the
// core's memory.
class HandedOut : public std::streambuf {
public:
    HandedOut() : block_(blocks::kBlockSize) { setp(block_.data(), block_.data() + block_.size()); }
    ~HandedOut() override { sync(); }
    HandedOut(const HandedOut&) = delete;
    HandedOut& operator=(const HandedOut&) = delete;

protected:
    int_type overflow(int_type byte) override
    {
        sync();
        if (!traits_type::eq_int_type(byte, traits_type::eof())) {
            sputc(traits_type::to_char_type(byte));
        }
        return traits_type::not_eof(byte);
    }

    int sync() override
    {
        if (pptr() > pbase()) {
            hand_over_zip(reinterpret_cast<const std::uint8_t*>(pbase()), static_cast<std::size_t>(pptr() - pbase()));
        }
        setp(block_.data(), block_.data() + block_.size());
        return 0;
    }

private:
    std::vector<char> block_;
};

page::Settings settings_of(const char* form, std::size_t size)
{
    return page::settings_of(std::string_view(form, size));
}

// The core's own decoder of the worker's file, with the file it pulls from.
struct CoreReading {
    PulledFile file;
    std::unique_ptr<decoded::Decoder> decoder;
};

}  // namespace

extern "C" {

// Reads the worker's file, named `name` (UTF-8).
EMSCRIPTEN_KEEPALIVE page::File* page_read(const char* name, std::size_t size)
{
    PulledFile file;
    std::istream in(&file);
    return new page::File(page::read_file(in, std::string(name, size)));
}

// Who reads the file's pixels: 0 the browser, 1 the core, 2 the page through an image element;
// -1 none (a bitmap bmp2s65 converts, a table, a file cut short).
EMSCRIPTEN_KEEPALIVE int page_reader(const page::File* file)
{
    constexpr int kCodes[] = {1, 0, 2};  // Core, Browser, Drawing
    const std::optional<page::Reader> reader = page::reader_of(*file);
    return reader ? kCodes[static_cast<int>(*reader)] : -1;
}

EMSCRIPTEN_KEEPALIVE void page_file_free(page::File* file) { delete file; }

EMSCRIPTEN_KEEPALIVE page::Decoding* page_decoding_new() { return new page::Decoding; }

EMSCRIPTEN_KEEPALIVE void page_decoding_free(page::Decoding* decoding) { delete decoding; }

// The core's decoder of the file from its first byte, its header read; its size into `size`.
EMSCRIPTEN_KEEPALIVE CoreReading* page_core_open(const page::File* file, std::int32_t* size)
{
    auto* reading = new CoreReading;
    reading->decoder = page::decoder_of(*file, reading->file);
    const bool header = reading->decoder->read_header();
    size[0] = header ? static_cast<std::int32_t>(reading->decoder->size().width) : 0;
    size[1] = header ? static_cast<std::int32_t>(reading->decoder->size().height) : 0;
    return reading;
}

EMSCRIPTEN_KEEPALIVE void page_core_close(CoreReading* reading) { delete reading; }

// Adds the decoder's next rows, some `pixels` worth, to the decoding; 0 once it gave its last.
EMSCRIPTEN_KEEPALIVE int page_core_read(CoreReading* reading, page::Decoding* decoding, double pixels)
{
    return decoding->read(*reading->decoder, static_cast<std::int64_t>(pixels)) ? 1 : 0;
}

// The size at which the page draws the file's SVG for the settings, into `size`.
EMSCRIPTEN_KEEPALIVE void page_drawn(const page::File* file, const char* form, std::size_t size, std::int32_t* drawn)
{
    const framing::Size wanted = page::drawn_size(*file, settings_of(form, size));
    drawn[0] = static_cast<std::int32_t>(wanted.width);
    drawn[1] = static_cast<std::int32_t>(wanted.height);
}

// 1 when the decoding holds the copy the settings want of a decoding of `width` x `height`.
EMSCRIPTEN_KEEPALIVE int page_holds(const page::Decoding* decoding, const char* form, std::size_t size,
                                    std::int32_t width, std::int32_t height)
{
    return decoding->holds(page::wanted_copy(settings_of(form, size), {width, height})) ? 1 : 0;
}

// Starts the copy the settings want of a decoding of `width` x `height` pixels (0 x 0 when the
// browser could not read the file); 0 when there is no memory for it.
EMSCRIPTEN_KEEPALIVE int page_start(page::Decoding* decoding, const char* form, std::size_t size, std::int32_t width,
                                    std::int32_t height)
{
    return decoding->start(page::wanted_copy(settings_of(form, size), {width, height})) ? 1 : 0;
}

// Adds whole rows of the browser's decoding from row `y` on, `size` bytes at `rgba`.
EMSCRIPTEN_KEEPALIVE void page_add_rows(page::Decoding* decoding, std::int32_t y, const std::uint8_t* rgba,
                                        std::size_t size)
{
    decoding->add_rows(y, std::span(rgba, size));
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
              offer.previewName.size(), result.nameFault.data(), result.nameFault.size());
}

// Each entry's name and label for the list's form (page::list_of), into Module.naming.
EMSCRIPTEN_KEEPALIVE void page_naming(const char* form, std::size_t size)
{
    for (const page::Naming& naming : page::naming_of(page::list_of(std::string_view(form, size)))) {
        hand_over_naming(naming.name.data(), naming.name.size(), naming.nameFault.data(), naming.nameFault.size(),
                         naming.label.data(), naming.label.size(), naming.labelFault.data(), naming.labelFault.size());
    }
}

// bilder.zip of the list's form and its tables, in parts into Module.zip, and what the page says
// of it into Module.bundle: entry k's table is `sizes[k]` bytes at `tables[k]`, none where the
// size is 0.
EMSCRIPTEN_KEEPALIVE void page_bundle(const char* form, std::size_t size, const std::uint8_t* const* tables,
                                      const std::int32_t* sizes)
{
    std::vector<page::ListEntry> list = page::list_of(std::string_view(form, size));
    for (std::size_t k = 0; k < list.size(); ++k) {
        list[k].table = std::string_view(reinterpret_cast<const char*>(tables[k]), static_cast<std::size_t>(sizes[k]));
    }
    page::Bundle bundle;
    {
        HandedOut parts;
        std::ostream zip(&parts);
        bundle = page::bundle_of(list, zip);
    }
    hand_over_bundle(bundle.written ? 1 : 0, bundle.flash.data(), bundle.flash.size(), bundle.said.data(),
                     bundle.said.size(), bundle.alarm ? 1 : 0, bundle.beyondFlash ? 1 : 0);
}

}  // extern "C"
