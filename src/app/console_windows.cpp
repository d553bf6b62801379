#include "app/console.h"

#include <cstdlib>
#include <iostream>

// The command interpreter colours the whole window and owns the key-wait prompt.
namespace console {

void paint()
{
    std::cout.flush();
    static_cast<void>(std::system("color 1f"));
}

void wait_for_key()
{
    std::cout.flush();
    static_cast<void>(std::system("pause"));
}

}  // namespace console
