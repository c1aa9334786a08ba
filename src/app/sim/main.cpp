// melotir-sim: a simulated engraving machine controller on a pseudo-terminal.

#include <cstdio>

int main() {
    std::fputs("usage: melotir-sim [options]\n", stdout);
    return 0;
}
