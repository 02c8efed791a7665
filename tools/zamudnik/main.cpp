#include <cstring>
#include <iostream>

// The delayed-copy tool: it waits for the program to end, copies the newer copy over it and
// starts it again. Only its version answers yet.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "zamudnik " << OBNOVNIK_VERSION << '\n';
        return 0;
    }
    std::cerr << "zamudnik: not built yet\n";
    return 2;
}
