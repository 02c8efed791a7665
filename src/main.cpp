#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "obnovnik " << OBNOVNIK_VERSION << '\n';
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << "Usage: obnovnik [--version] [--help]\n"
                         "Keeps an installation of the Vantor suite up to date.\n";
            return 0;
        }
    }
    std::cerr << "obnovnik: the program's window and switches are not built yet; try --version\n";
    return 2;
}
