// The web page's core: every decision of the page, in three steps that keep nothing between calls.
// read_file reads a file as bmp2s65 reads a bitmap and as s65vorschau reads a table; any other
// picture the browser decodes, and wanted_copy names the copy of that decoding the core wants,
// which the caller keeps in a Decoding; make then gives everything the page shows and offers for
// the settings, as one Result. The page's glue creates the File and the Decoding and passes them
// in; a page of several pictures holds one of each for every picture.
#pragma once

#include "bitmap/bitmap_reader.h"
#include "framing/fit.h"
#include "page/settings.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace page {

// What a file is to the page.
enum class Kind {
    Picture,  // for the browser to decode: bmp2s65 does not take it, and it is no table
    Bitmap,   // a bitmap bmp2s65 converts, also one cut short
    Table,    // a display table, good or faulty, read as s65vorschau reads it
};

// What the page offers of a result, and under which names.
struct Offer {
    bool table = false;       // S65.h may be downloaded, as tableName
    bool copy = false;        // S65.h may be copied, also while its name is refused
    bool preview = false;     // the display's bitmap may be downloaded, as previewName
    std::string tableName;    // empty for a table read, which offers no S65.h
    std::string previewName;  // as s65vorschau names the picture of the table
};

// Everything the page shows and offers for a file and its settings.
struct Result {
    bool made = false;   // a table was made; for a table read, it was taken and has its picture
    bool alarm = false;  // the status tells of a fault: nothing made, or the name refused
    std::string status;  // the lines the page shows, each ending in a line end
    std::string table;   // the bytes of S65.h; empty when none was made
    std::string preview;  // the display's picture as s65vorschau writes it; empty when none
    framing::Size size;   // of both pictures; 0 x 0 when there are none
    std::vector<std::uint8_t> source;   // red, green, blue, alpha, top row first; empty for a table read
    std::vector<std::uint8_t> display;  // the same, as the display shows the table
    Offer offer;
};

// What read_file found in a file, which every result of it is made from.
struct File {
    Kind kind = Kind::Picture;
    std::string name;
    // What bmp2s65 found and said: for a Bitmap, and for a Picture that begins as a bitmap does.
    bool bitmapSignature = false;
    bitmap::Reading reading = bitmap::Reading::HeaderTooShort;
    std::string said;
    // A Bitmap's table as bmp2s65 writes it, and its pixels (red, green, blue, alpha, top row first).
    std::string converted;
    framing::Size size;
    std::vector<std::uint8_t> pixels;
    // What the page shows of a Table, whatever the settings.
    Result table;
};

// Reads the file named `name` (UTF-8) from `source`, from its first byte: as bmp2s65 converts a
// bitmap, and when it is no bitmap, once more from the start (seekg(0)) as s65vorschau reads a
// table. Only what the codecs hold of a block at a time lies in memory besides what it keeps.
File read_file(std::istream& source, std::string name);

// The picture the core wants of the browser's decoding: the decoding itself or a working copy of
// it at `size`, brought down by `scaling`; 0 x 0 when it can use none for the settings.
struct Copy {
    framing::Size size;
    framing::Scaling scaling = framing::Scaling::Area;  // Area for the decoding itself and for none

    friend bool operator==(const Copy&, const Copy&) = default;
};

// The copy wanted of a decoding of `decoded` pixels (before the turn) for the settings: none for
// "Originalgröße" of more pixels than the stores hold or a target without pixels or with too many;
// else the picture at its own size for "Originalgröße", for the others the working copy, whose
// size depends on the decoding, the target and the turn alone and whose kind on the scaling.
Copy wanted_copy(const Settings& settings, framing::Size decoded);

// The browser's decoding of a Picture as the core holds it from one make to the next: its size,
// and the copy of it the caller handed over.
class Decoding {
public:
    // Room for the copy's red, green, blue and alpha bytes, top row first, which the caller fills,
    // in place of what was held; empty when `copy` is 0 x 0 or there is no memory for it. A
    // decoding of 0 x 0: the browser could not read the file.
    std::span<std::uint8_t> hold(framing::Size decoded, const Copy& copy);

    // Whether it holds this copy of a decoding of this size, so that it need not be handed over.
    [[nodiscard]] bool holds(framing::Size decoded, const Copy& copy) const;

    [[nodiscard]] framing::Size decoded() const { return decoded_; }

    // The pixels held, if any.
    [[nodiscard]] std::optional<framing::RgbaPicture> copy() const;

private:
    framing::Size decoded_;
    Copy copy_;
    std::unique_ptr<std::uint8_t[]> pixels_;
};

// What the page shows and offers of the file for the settings; for a Picture, of what the
// decoding holds.
Result make(const File& file, const Decoding& decoding, const Settings& settings);

}  // namespace page
