// s65vorschau: the display table of bmp2s65 back to a picture.
#include "platform/platform.h"
#include "vorschau/preview.h"

#include <iostream>

int main(int argc, char** argv)
{
    return vorschau::preview(platform::arguments(argc, argv), std::cout);
}
