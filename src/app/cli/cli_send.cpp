#include <cstdio>

#include "cli_commands.h"

namespace melotir::cli {

int runSend(int, char**) {
    std::fputs("melotir-cli send: not built yet\n", stderr);
    return 1;
}

int runResume(int, char**) {
    std::fputs("melotir-cli resume: not built yet\n", stderr);
    return 1;
}

}  // namespace melotir::cli
