#include <cstdio>

#include "cli_commands.h"

namespace melotir::cli {

int runSd(int, char**) {
    std::fputs("melotir-cli sd: not built yet\n", stderr);
    return 1;
}

}  // namespace melotir::cli
