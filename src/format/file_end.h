// Tells a picture file's format from its first bytes and whether the file ends before the end its
// format's structure gives, by walking that structure from the front: JPEG's segments and scans to
// the first end marker, PNG's chunks to IEND, GIF's blocks to its trailer, WebP's RIFF size, and
// the boxes of AVIF and HEIF with the image data their item locations name. It decodes no pixel,
// checks no CRC, and never reads past the end it finds; bytes after that end (data some cameras
// append after a JPEG) do not matter. BMP is left to the bitmap readers, which find its end
// themselves.
#pragma once

#include <iosfwd>

namespace format {

enum class Format {
    NotRecognised,  // none of the formats below, or a file too short to tell
    Jpeg,           // FF D8 FF
    Png,            // the 8-byte PNG signature
    Gif,            // GIF87a or GIF89a
    WebP,           // RIFF, a size, WEBP
    Avif,           // an ISOBMFF ftyp box with the brand avif or avis
    Heif,           // an ISOBMFF ftyp box with a HEIF brand: heic, heix, heim, heis, hevc, hevx, mif1, msf1
};

enum class Ending {
    Whole,      // the structure reaches its end within the file
    CutShort,   // the file ends inside the structure
    Malformed,  // the structure breaks its format's rules before the file ends
};

struct FileEnd {
    Format format = Format::NotRecognised;
    Ending ending = Ending::Whole;  // Whole for a file not recognised: nothing is said of it
};

// Reads the file from where `in` stands, up to the end of its format's structure or its own end.
// Where the format allows it, a decoder's tolerance is kept: in JPEG, bytes between segments that
// are no marker are passed over as libjpeg passes them; an ISOBMFF box whose size is 0 reaches the
// file's end.
FileEnd find_end(std::streambuf& in);

}  // namespace format
