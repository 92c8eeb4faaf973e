// ruvo: the desktop program. A room-join link may come as its one argument; --help prints the
// usage text.
#include "shell/startup.h"

int main(int argc, char** argv) {
    ruvo::gtk::run_program(argc, argv);
}
