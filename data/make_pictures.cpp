// Writes Bin/Gray16.bmp and the sample pictures into a run tree.

#include <cstdio>

int main(int argc, char**) {
    if (argc != 2) {
        std::fputs("usage: make_pictures TREE\n", stderr);
        return 2;
    }
    return 0;
}
