// s65vorschau: the display table of bmp2s65 back to a picture.
#include "vorschau/preview.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vorschau::preview(arguments, std::cout);
}
