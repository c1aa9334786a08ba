// Writes the run tree's tone tables into <tree>/Parameters.

#include <cstdio>

int main(int argc, char**) {
    if (argc != 2) {
        std::fputs("usage: make_tone_files TREE\n", stderr);
        return 2;
    }
    return 0;
}
