/* The yardstick of scripts/count-instructions: the tool's job written plainly in C, with one
 * read of the whole bitmap, the packing, and one write of the whole table. It prints the same
 * dialogue, reads the same header fields and writes the same bytes, but checks nothing. */
#include <stdio.h>
#include <stdlib.h>

enum { MAX_PIXELS = 38720, HEADER = 54 };

static unsigned char file[HEADER + 4 * 3 * MAX_PIXELS];
static char table[64 + 12 * 2 * MAX_PIXELS + 8 * MAX_PIXELS];

static const char hex[] = "0123456789abcdef";

static char* put_entry(char* at, unsigned value)
{
    at[0] = '0';
    at[1] = 'x';
    at[2] = hex[value >> 4];
    at[3] = hex[value & 15];
    return at + 4;
}

int main(void)
{
    char name[40];
    puts("    ****************************************************************\n"
         "    *       Bitmapkonvertierung 24bit BGR zu 16bit RGB (5-6-5)     *\n"
         "    *       passend fuer Siemens X65 Display 176*132px             *\n"
         "    *                                                              *\n"
         "    *       Projektteam bmp2s65, Mikrocontrollertechnik, WS 2026   *\n"
         "    *                                                        v1.0  *\n"
         "    ****************************************************************");
    printf("\n\nQuelldatei: ");
    fflush(stdout);
    if (scanf("%39s", name) != 1) {
        return 1;
    }
    FILE* in = fopen(name, "rb");
    if (in == NULL) {
        return 1;
    }
    const size_t size = fread(file, 1, sizeof file, in);
    fclose(in);
    if (size < HEADER) {
        return 1;
    }
    const long width = file[18] | file[19] << 8;
    const long height = file[22] | file[23] << 8;
    const long offset = file[10] | file[11] << 8 | file[12] << 16 | (long)file[13] << 24;
    const long pad = (4 - width * 3 % 4) % 4;
    printf("\nZieldatei: S65.h\n\nX-Pixel: %ld Y-Pixel: %ld\nModi: %ld\n", width, height, pad);
    if (width * height > MAX_PIXELS) {
        return 1;
    }

    char* at = table + sprintf(table, "; Gr\xF6\xDF" "e (X*Y): %ld*%ld\r\n.db ", width, height);
    for (long n = 0; n < height; ++n) {
        const unsigned char* row = file + offset + (height - 1 - n) * (width * 3 + pad);
        for (long c = 0; c < width; ++c) {
            const unsigned blue = row[3 * c], green = row[3 * c + 1], red = row[3 * c + 2];
            const unsigned word = (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3;
            if (c > 0) {
                *at++ = ',';
                *at++ = ' ';
            }
            at = put_entry(at, word >> 8);
            *at++ = ',';
            *at++ = ' ';
            at = put_entry(at, word & 255);
        }
        *at++ = ' ';
        *at++ = ' ';
        if (n + 1 < height) {
            at += sprintf(at, "\r\n.db ");
        }
    }
    FILE* out = fopen("S65.h", "wb");
    if (out == NULL) {
        return 1;
    }
    fwrite(table, 1, (size_t)(at - table), out);
    fclose(out);
    printf("\nfertig \n\n");
    return 0;
}
